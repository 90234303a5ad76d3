/*
 * Tests LocationUtil's lookup of an area by type. A device fix from LocationDevice goes to the
 * fixture server's location call, the answer is kept per type, and the delegate gets one success
 * or failure callback per lookup. Refused use or disabled services fail at once. A device error
 * gives its own text, and a server failure gives the server's message, or a no-network text when
 * the Network provider reports the host unreachable. SetUp installs that provider and the server's
 * host, and TearDown destroys the LocationUtil and AppCoreInfo singletons so each test starts
 * afresh. Chosen areas are stored under a per-type key and win over located ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "demo/ApiFixtureServer.h"
#include "kit/core/AppCoreInfo.h"
#include "kit/core/LocationUtil.h"
#include "kit/http/ReachabilityFlagsProvider.h"
#include "platform/foundation/Environment.h"
#include "platform/net/HTTPReadStream.h"
#include "tests/support/TempHome.h"
#include "tests/support/VirtualRunLoop.h"

namespace kavro {
namespace {

using platform::AuthorizationStatus;
using platform::LocationDevice;

constexpr std::string_view LocationPath = "/api/util/get_location.php";
// Latitude comes first and longitude second, as the request check shows longitude=121.473701 and
// latitude=31.230416.
const platform::Location Shanghai{31.230416, 121.473701, 65, 0};

// The network as the device sees it: reachable or not.
struct Network : ReachabilityFlagsProvider {
  bool reachable = true;
  // Reports the reachable flag or no flags at all; the target is ignored.
  std::optional<ReachabilityFlags> flagsForTarget(const ReachabilityTarget&) override {
    return reachable ? ReachabilityFlagReachable : 0;
  }
  // No change source is given; tests flip reachable directly between lookups.
  std::unique_ptr<ReachabilityChangeSource> watchChanges(platform::RunLoop&, std::function<void()>) override {
    return nullptr;
  }
};

struct Listener : LocationUtilDelegate {
  std::vector<bool> answers;
  std::function<void()> hook;
  // Records each result in order; hook lets a test act from inside the callback.
  void locationUtil(LocationUtil&, bool isSucceed) override {
    answers.push_back(isSucceed);
    if (hook) hook();
  }
};

std::string text(std::string_view key) { return AppCoreInfo::getLocalizedString(key); }

// Device fixes and authorisation come from the location stand-in; the server's area answer from the
// API fixture server. The virtual clock never moves: the loader's time-out cannot fire while the
// server's answer is on its way.
class LocationUtilTest : public test::VirtualRunLoopTest {
 protected:
  // Resets the device before each test and points the API host at this test's server before any
  // lookup.
  void SetUp() override {
    VirtualRunLoopTest::SetUp();
    LocationDevice::reset();
    ReachabilityFlagsProvider::setShared(network);
    platform::Environment::setApiHostUrl(server.hostUrl());
  }
  // The singleton is destroyed first, before the reachability provider and the host it uses are
  // cleared, and idle HTTP connections are closed before the fixture's server member is destroyed.
  void TearDown() override {
    LocationUtil::destroyLocationUtil();
    ReachabilityFlagsProvider::setShared(nullptr);
    LocationDevice::reset();
    platform::HTTPReadStream::closeIdleConnections();
    platform::Environment::setApiHostUrl("");
    AppCoreInfo::destroyAppCoreInfo();
    VirtualRunLoopTest::TearDown();
  }

  // Turns of the main loop at the same virtual time until pred holds (bounded in real time, for the
  // server thread).
  bool settle(const std::function<bool()>& pred) {
    // Twenty seconds of real time bound the wait for the server thread, while the virtual clock is
    // checked not to have moved.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    double start = now();
    while (!pred() && std::chrono::steady_clock::now() < until) loop().runOnce(0);
    EXPECT_EQ(now(), start);
    return pred();
  }
  // Runs n turns without waiting, to show that nothing further arrives.
  void turns(int n) {
    for (int i = 0; i < n; ++i) loop().runOnce(0);
  }

  LocationUtil& util() { return LocationUtil::sharedLocationUtil(); }

  test::TempHome home;
  test::ApiFixtureServer server;
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
  std::shared_ptr<Network> network = std::make_shared<Network>();
};

TEST_F(LocationUtilTest, FindsTheAreaFromOneFixAndKeepsItForTheRun) {
  LocationDevice::setCurrentLocation(Shanghai);
  LocationUtil::getLocationForType("job", listener);
  EXPECT_TRUE(listener->answers.empty()) << "the fix comes on a later turn";
  ASSERT_TRUE(settle([&] { return !listener->answers.empty(); }));
  EXPECT_EQ(listener->answers, std::vector<bool>{true});

  // Exactly one request, carrying longitude before latitude with six decimals each; the partner
  // value is not checked.
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_TRUE(server.requests()[0].target.starts_with(
      "/api/util/get_location.php?longitude=121.473701&latitude=31.230416&partner="))
      << server.requests()[0].target;
  auto job = util().lastLocationForType("job");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->getDictCode(), "020000");
  EXPECT_EQ(job->getDictValue(), "上海");
  EXPECT_EQ(util().getErrorMessage(), "");
  EXPECT_EQ(LocationUtil::defaultLocationForType("job")->getDictCode(), "020000")
      << "nothing chosen: located";

  // The answer also covered "campus": known at once, without a fix or a request.
  LocationDevice::clearCurrentLocation();
  LocationUtil::getLocationForType("campus", listener);
  // The campus callback is already recorded on return, with no loop turn, and no second request
  // was made.
  EXPECT_EQ(listener->answers, (std::vector<bool>{true, true}));
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(LocationUtilTest, ATypeTheAnswerLacksAsksAgainWithTheKeptFixAndFailsWithTheLocationText) {
  LocationDevice::setCurrentLocation(Shanghai);
  LocationUtil::getLocationForType("job", listener);
  ASSERT_TRUE(settle([&] { return !listener->answers.empty(); }));

  // No new fix is needed (the device has none now): the kept one goes to the server again.
  LocationDevice::clearCurrentLocation();
  LocationUtil::getLocationForType("salary", listener);
  ASSERT_TRUE(settle([&] { return listener->answers.size() == 2; }));
  // salary is absent from the answer, so the second lookup fails with the location-failed text
  // even though a second request went out.
  EXPECT_FALSE(listener->answers[1]);
  EXPECT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(util().getErrorMessage(), text("location_gps_location_failed"));
  EXPECT_FALSE(util().getErrorMessage().empty());
  EXPECT_TRUE(util().lastLocationForType("job")) << "the new answer is kept as well";
}

TEST_F(LocationUtilTest, RefusedUseOrServicesOffFailAtOnceWithTheirTexts) {
  LocationDevice::setCurrentLocation(Shanghai);
  LocationDevice::setAuthorizationStatus(AuthorizationStatus::Denied);
  // getGPSEnabledStatus reads false while use is denied.
  EXPECT_FALSE(LocationUtil::getGPSEnabledStatus());
  LocationUtil::getLocationForType("job", listener);
  // The failure is reported before getLocationForType returns, without any loop turn.
  EXPECT_EQ(listener->answers, std::vector<bool>{false});
  EXPECT_FALSE(util().isGPSAuthorized());
  EXPECT_TRUE(util().isGPSError());
  EXPECT_EQ(util().getErrorMessage(), text("location_error_msg_authorized"));

  LocationDevice::setAuthorizationStatus(AuthorizationStatus::Authorized);
  LocationDevice::setLocationServicesEnabled(false);
  LocationUtil::getLocationForType("job", listener);
  EXPECT_EQ(listener->answers, (std::vector<bool>{false, false}));
  EXPECT_FALSE(util().isGPSEnabled());
  EXPECT_EQ(util().getErrorMessage(), text("location_error_msg_service_disabled"));

  // Extra turns confirm that neither failed lookup sends a late second callback or a request.
  turns(3);
  EXPECT_EQ(listener->answers.size(), 2u) << "one callback per lookup";
  EXPECT_EQ(server.requestCount(), 0u);

  LocationDevice::setLocationServicesEnabled(true);
  EXPECT_TRUE(LocationUtil::getGPSEnabledStatus());
}

TEST_F(LocationUtilTest, ServerFailuresFailWithTheirMessageOrTheNetworkText) {
  LocationDevice::setCurrentLocation(Shanghai);
  server.setAnswer(LocationPath, 500, "oops");
  LocationUtil::getLocationForType("job", listener);
  ASSERT_TRUE(settle([&] { return !listener->answers.empty(); }));
  EXPECT_FALSE(listener->answers[0]);
  // An HTTP 500 gives the request's own message rather than the location text, and isGPSError
  // stays false because the fix was obtained.
  std::string httpError = util().getErrorMessage();
  EXPECT_FALSE(httpError.empty());
  EXPECT_NE(httpError, text("location_gps_location_failed"));
  EXPECT_FALSE(util().isGPSError()) << "the device did its part";

  // The same failure without a network says so.
  network->reachable = false;
  LocationUtil::getLocationForType("job", listener);
  ASSERT_TRUE(settle([&] { return listener->answers.size() == 2; }));
  EXPECT_FALSE(listener->answers[1]);
  EXPECT_EQ(util().getErrorMessage(), text("location_error_msg_no_network"));
  network->reachable = true;

  // The server's own refusal is shown as it stands.
  server.setAnswer(
      LocationPath, 200,
      "<responsemessage><result>0</result><status>3</status><message>busy now</message><resultbody/>"
      "</responsemessage>");
  LocationUtil::getLocationForType("job", listener);
  ASSERT_TRUE(settle([&] { return listener->answers.size() == 3; }));
  EXPECT_FALSE(listener->answers[2]);
  EXPECT_EQ(util().getErrorMessage(), "busy now");

  // A network's sign-in page in place of the answer is an invalid answer, not an area.
  server.setAnswer(LocationPath, 200,
                   "<html><head><title>登录</title></head><body><p>请先登录网络</p></body></html>");
  LocationUtil::getLocationForType("job", listener);
  ASSERT_TRUE(settle([&] { return listener->answers.size() == 4; }));
  EXPECT_FALSE(listener->answers[3]);
  EXPECT_EQ(util().getErrorMessage(), "服务器的响应无效。");
  // No area is kept for job from the sign-in page.
  EXPECT_FALSE(util().lastLocationForType("job"));

  // Areas that are not located (locationtype 0) make no usable answer; without a message the
  // location text is given.
  server.setAnswer(LocationPath, 200,
                   "<responsemessage><result>1</result><resultbody><item><type>job</type><code>020000</code>"
                   "<value>上海</value><locationtype>0</locationtype></item></resultbody></responsemessage>");
  LocationUtil::getLocationForType("job", listener);
  ASSERT_TRUE(settle([&] { return listener->answers.size() == 5; }));
  EXPECT_FALSE(listener->answers[4]);
  EXPECT_EQ(util().getErrorMessage(), text("location_gps_location_failed"));
  EXPECT_FALSE(util().lastLocationForType("job"));
}

TEST_F(LocationUtilTest, ADeviceFailureFailsWithItsText) {
  LocationUtil::getLocationForType("job", listener);
  // No fix is set, so the lookup waits; two turns show that it has not failed on its own.
  turns(2);
  EXPECT_TRUE(listener->answers.empty()) << "waiting for a fix";
  // The description given here becomes getErrorMessage.
  LocationDevice::failWithError({"kCLErrorDomain", 0, "No fix to be had", nullptr, nullptr});
  ASSERT_TRUE(settle([&] { return !listener->answers.empty(); }));
  EXPECT_EQ(listener->answers, std::vector<bool>{false});
  EXPECT_TRUE(util().isGPSError());
  EXPECT_EQ(util().getErrorMessage(), "No fix to be had");

  // A fix later is no longer listened to.
  LocationDevice::setCurrentLocation(Shanghai);
  turns(3);
  EXPECT_EQ(listener->answers.size(), 1u);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(LocationUtilTest, StopOrANewLookupCutsTheRunningOneOff) {
  // Waiting for the device.
  LocationUtil::getLocationForType("job", listener);
  // Stopped before any turn, so the fix set afterwards reaches no one and no request is made.
  LocationUtil::stopLocation();
  LocationDevice::setCurrentLocation(Shanghai);
  turns(5);
  EXPECT_TRUE(listener->answers.empty());
  EXPECT_EQ(server.requestCount(), 0u);

  // Waiting for the server.
  test::ScriptedResponse held;
  // A held response keeps the request open with no answer, so the stop lands while the server is
  // awaited.
  held.holdWithoutResponse = true;
  server.setAnswer(LocationPath, held);
  LocationUtil::getLocationForType("job", listener);
  ASSERT_TRUE(settle([&] { return server.requestCount() == 1; }));
  LocationUtil::stopLocation();
  turns(5);
  EXPECT_TRUE(listener->answers.empty());

  // A new lookup takes the callback from the earlier delegate.
  server.clearAnswers();
  auto second = std::make_shared<Listener>();
  LocationUtil::getLocationForType("job", listener);
  // Starting campus before job finishes hands the callback to second, which hears back exactly
  // once.
  LocationUtil::getLocationForType("campus", second);
  ASSERT_TRUE(settle([&] { return !second->answers.empty(); }));
  turns(5);
  EXPECT_TRUE(listener->answers.empty());
  EXPECT_EQ(second->answers, std::vector<bool>{true});
}

TEST_F(LocationUtilTest, ChosenAreasAreStoredAndEachTypeHasADefault) {
  // With nothing chosen and nothing located, defaults come from localized texts, and an unknown
  // type such as other takes salary's area name.
  auto salary = LocationUtil::defaultLocationForType("salary");
  EXPECT_EQ(salary->getDictValue(), text("location_default_salary_areaname"));
  EXPECT_EQ(salary->getDictCode(), text("location_default_salary_areacode"));
  EXPECT_EQ(salary->getInt("locationtype"), 1);
  EXPECT_EQ(LocationUtil::defaultLocationForType("campus")->getDictCode(),
            text("location_default_campus_areacode"));
  EXPECT_EQ(LocationUtil::defaultLocationForType("other")->getDictValue(),
            text("location_default_salary_areaname"));
  EXPECT_FALSE(LocationUtil::defaultLocationForType("job")->getDictCode().empty());

  // The storage key is "CachedLocation-" followed by the type.
  EXPECT_EQ(LocationUtil::getCachedLocationKeyForType("job"), "CachedLocation-job");
  EXPECT_FALSE(LocationUtil::hasCachedLocationForType("job"));
  auto chosen = DataItemDetail::newDetail();
  chosen->setDictCode("040000");
  chosen->setDictValue("深圳");
  EXPECT_TRUE(LocationUtil::setDefaultLocationForType("job", *chosen));
  // Destroying the singleton drops its in-memory state, so the answers below come from what
  // setDefaultLocationForType stored, and only for job.
  LocationUtil::destroyLocationUtil();
  EXPECT_TRUE(LocationUtil::hasCachedLocationForType("job"));
  EXPECT_FALSE(LocationUtil::hasCachedLocationForType("campus"));
  EXPECT_EQ(LocationUtil::defaultLocationForType("job")->getDictValue(), "深圳");

  // A chosen area wins over a located one.
  LocationDevice::setCurrentLocation(Shanghai);
  LocationUtil::getLocationForType("job", listener);
  ASSERT_TRUE(settle([&] { return !listener->answers.empty(); }));
  // After locating, the chosen 040000 stays job's default, while campus, with nothing chosen,
  // takes the located 020000.
  EXPECT_EQ(LocationUtil::defaultLocationForType("job")->getDictCode(), "040000");
  EXPECT_EQ(LocationUtil::defaultLocationForType("campus")->getDictCode(), "020000");
}

TEST_F(LocationUtilTest, ADelegateMayStartTheNextLookupFromItsCallback) {
  LocationDevice::setCurrentLocation(Shanghai);
  auto second = std::make_shared<Listener>();
  // The hook starts campus from inside job's callback; each lookup still completes exactly once.
  listener->hook = [&] { LocationUtil::getLocationForType("campus", second); };
  LocationUtil::getLocationForType("job", listener);
  ASSERT_TRUE(settle([&] { return !second->answers.empty(); }));
  EXPECT_EQ(listener->answers, std::vector<bool>{true});
  EXPECT_EQ(second->answers, std::vector<bool>{true});
}

}  // namespace
}  // namespace kavro
