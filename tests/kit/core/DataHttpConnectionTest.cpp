/*
 * Tests URL building and the delegate callbacks of the HTTP connection against the local scripted
 * server of the ApiServerTest fixture. Each test starts a connection with GetUrl or PostUrl and
 * drives the event loop until a ConnectionRecorder reports done. It then checks the recorded calls
 * ("received" or "error"), the body, the reported sizes, the network indicator and the requests
 * the server saw. Some tests first change an environment setting, the resource root or the loop's
 * clock, so those calls come before the connection they affect.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/core/AppUtil.h"
#include "kit/core/DataHttpConnection.h"
#include "kit/core/DeviceUUID.h"
#include "kit/core/StoreDataTypes.h"
#include "platform/net/NetError.h"
#include "tests/kit/core/LoaderTestSupport.h"
#include "tests/support/TempDir.h"

namespace kavro {
namespace {

using test::ConnectionRecorder;
using test::ScriptedResponse;
using Calls = std::vector<std::string>;

class DataHttpConnectionTest : public test::ApiServerTest {
 protected:
  // Returns the absolute string of the built URL, or "(none)" when buildFullURL yields nothing, so
  // a failed build shows up as a plain string mismatch in EXPECT_EQ.
  std::string url(std::string_view path) {
    auto u = DataHttpConnection::buildFullURL(path);
    return u ? u->absoluteString() : "(none)";
  }
  // The query that a relative path is expected to gain: partner, device UUID and version code, in
  // that order, joined by '&'.
  std::string common() {
    return "partner=10001&uuid=" + device::getUUID() +
           "&version=" + std::to_string(AppUtil::getVersionCode());
  }
  // Pumps the loop until the recorder reports done, then runs it 0.05 seconds more so that any
  // stray second callback is recorded before the test checks the calls; the caller's shared_ptr
  // keeps the connection alive meanwhile.
  std::shared_ptr<ConnectionRecorder> run(std::shared_ptr<DataHttpConnection>& connection,
                                          const std::shared_ptr<ConnectionRecorder>& rec) {
    runUntil([&] { return rec->done(); });
    loop().runFor(0.05);
    return rec;
  }
};

TEST_F(DataHttpConnectionTest, BuildsTheFullURLWithTheCommonParameters) {
  const std::string host = server.hostUrl();
  // Absolute http and https URLs pass through unchanged, with no common parameters added.
  EXPECT_EQ(url("https://other.example/x.php?a=1"), "https://other.example/x.php?a=1");
  EXPECT_EQ(url("http://other.example/x"), "http://other.example/x");
  // A relative path gets the host plus "/api/" in front, and the common parameters follow '&'
  // because a query is already present.
  EXPECT_EQ(url("job/get_job_info.php?jobid=1"), host + "/api/job/get_job_info.php?jobid=1&" + common());
  // A leading slash means the path is taken from the host root, without the "/api" prefix.
  EXPECT_EQ(url("/util/x.php"), host + "/util/x.php?" + common());
  // A query that already ends in '&' is used as is, so no second '&' is inserted before the common
  // parameters.
  EXPECT_EQ(url("a/b.php?x=1&"), host + "/api/a/b.php?x=1&" + common());
  EXPECT_EQ(url("a/b.php"), host + "/api/a/b.php?" + common());
  // Even an empty path yields the "/api/" directory followed by '?' and the common parameters.
  EXPECT_EQ(url(""), host + "/api/?" + common());

  // The GUID goes along only when it has 32 characters.
  AppCoreInfo::getCoreDB()->setStrValue(STORE_CORE_CLIENT_VERSION_INFO, "storeKey_deviceCurrentGUID",
                                        std::string(31, 'g'));
  // A 31-character GUID stored directly in the core DB is left out of the URL.
  EXPECT_EQ(url("a/b.php"), host + "/api/a/b.php?" + common());
  AppUtil::setGUID(std::string(32, 'g'));
  // Once setGUID stores 32 characters, "&guid=" and the GUID are appended after the common
  // parameters.
  EXPECT_EQ(url("a/b.php"), host + "/api/a/b.php?" + common() + "&guid=" + std::string(32, 'g'));

  // A trailing slash on the configured host is not doubled.
  platform::Environment::setApiHostUrl(host + "/");
  // Only the prefix is compared: host.size() + 5 covers the host and "/api/", which must hold a
  // single slash after the host.
  EXPECT_EQ(url("a/b.php").substr(0, host.size() + 5), host + "/api/");

  // A host with a space in it cannot form a URL, so buildFullURL returns an empty result.
  EXPECT_FALSE(DataHttpConnection::buildFullURL("http://bad host/"));
}

TEST_F(DataHttpConnectionTest, MissingOrOddIdentityValuesAreSentEmptyOrEscaped) {
  test::TempDir resources;
  // A fresh, empty resource root has no partner file, so partner is expected as an empty value
  // rather than being left out.
  platform::Environment::setResourceRoot(resources.path());
  EXPECT_EQ(url("a.php"), server.hostUrl() + "/api/a.php?partner=&uuid=" + device::getUUID() +
                              "&version=" + std::to_string(AppUtil::getVersionCode()))
      << "no partner file";
  std::filesystem::create_directories(resources.path() + "/Config");
  // The partner value is read from Config/client.sign; its trailing newline is dropped, and the
  // space, '&' and '=' are percent-escaped, so the file's text cannot add parameters of its own.
  std::ofstream(resources.path() + "/Config/client.sign") << "10 01&x=y\n";
  std::string full = url("a.php");
  EXPECT_NE(full.find("?partner=10%2001%26x%3Dy&uuid="), std::string::npos) << full;
  // A missing value must never be rendered as the text "(null)".
  EXPECT_EQ(full.find("(null)"), std::string::npos);
}

TEST_F(DataHttpConnectionTest, GetAndPostWithTheClientsUserAgentAndNoCookies) {
  // The answer sets a cookie so that the later POST can show that no cookie is kept between
  // connections.
  server.setAnswer("/api/echo.php", 200, "<r>ok</r>", {{"Set-Cookie", "a=b"}});
  auto rec = std::make_shared<ConnectionRecorder>();
  auto c = DataHttpConnection::GetUrl("echo.php?q=1", rec);
  // requestURL reports the path as it was given, not the full built URL.
  EXPECT_EQ(c->requestURL(), "echo.php?q=1");
  // The indicator is on as soon as the connection is created, before the loop has run.
  EXPECT_TRUE(AppUtil::isNetworkIndicatorVisible());
  run(c, rec);
  EXPECT_EQ(rec->calls, Calls{"received"});
  EXPECT_EQ(rec->body, "<r>ok</r>");
  EXPECT_EQ(c->statusCode(), 200);
  // contentTotalSize is the body length: "<r>ok</r>" has 9 bytes, and the last size reported to
  // the delegate matches it.
  EXPECT_EQ(c->contentTotalSize(), 9);
  EXPECT_TRUE(c->isFinished());
  EXPECT_FALSE(AppUtil::isNetworkIndicatorVisible());
  ASSERT_FALSE(rec->sizes.empty());
  EXPECT_EQ(rec->sizes.back(), 9);

  auto rec2 = std::make_shared<ConnectionRecorder>();
  // The last argument replaces the User-Agent for this request only, and the form body is sent
  // byte for byte, with its "%E4" left as written.
  auto c2 =
      DataHttpConnection::PostUrl("echo.php", platform::dataFromString("a=1&b=%E4"), rec2, "kavro-ios-crash");
  run(c2, rec2);
  EXPECT_EQ(rec2->calls, Calls{"received"});

  auto requests = server.requests();
  // Exactly two requests reached the server, in order: the GET, then the POST.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("User-Agent"), AppUtil::getUserAgent());
  EXPECT_FALSE(requests[0].header("Cookie"));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "a=1&b=%E4");
  EXPECT_EQ(requests[1].header("User-Agent"), "kavro-ios-crash");
  EXPECT_FALSE(requests[1].header("Cookie")) << "the cookie of the first answer is not kept";
  // The POST goes out without a Content-Type header being added.
  EXPECT_FALSE(requests[1].header("Content-Type"));

  // An empty answer is a success with no bytes.
  server.setAnswer("/api/empty.php", 204, "");
  auto rec3 = std::make_shared<ConnectionRecorder>();
  auto c3 = DataHttpConnection::GetUrl("empty.php", rec3);
  run(c3, rec3);
  EXPECT_EQ(rec3->calls, Calls{"received"});
  EXPECT_EQ(rec3->body, "");
}

TEST_F(DataHttpConnectionTest, ErrorStatusesAreErrorsOfTheirOwnDomainWithoutTheBody) {
  // A 404 answer reaches the delegate only as an error carrying the status as its code; the HTML
  // body is not delivered, so no sizes are recorded.
  server.setAnswer("/api/gone.php", 404, "<html>not here</html>");
  auto rec = std::make_shared<ConnectionRecorder>();
  auto c = DataHttpConnection::GetUrl("gone.php", rec);
  run(c, rec);
  EXPECT_EQ(rec->calls, Calls{"error"});
  ASSERT_TRUE(rec->error);
  EXPECT_EQ(rec->error->domain, "DataHttpConnection");
  EXPECT_EQ(rec->error->code, 404);
  EXPECT_EQ(rec->error->localizedDescription, "未找到") << "the system's text for the status";
  EXPECT_TRUE(rec->sizes.empty());
  // statusCode still reports the answer's status after the error.
  EXPECT_EQ(c->statusCode(), 404);
  EXPECT_FALSE(AppUtil::isNetworkIndicatorVisible());

  server.setAnswer("/api/teapot.php", 418, "");
  auto rec2 = std::make_shared<ConnectionRecorder>();
  auto c2 = DataHttpConnection::GetUrl("teapot.php", rec2);
  run(c2, rec2);
  EXPECT_EQ(rec2->error->code, 418);
  // For 418 the description is the generic "client error" and not a text specific to that status.
  EXPECT_EQ(rec2->error->localizedDescription, "client error");
}

TEST_F(DataHttpConnectionTest, NetworkFailuresAndBadURLsAreReportedOnceFromTheLoop) {
  auto rec = std::make_shared<ConnectionRecorder>();
  auto c = DataHttpConnection::GetUrl("http://bad host/x", rec);
  // A bad URL is not reported from inside GetUrl: the call returns with nothing recorded, and the
  // URLErrorBadURL error arrives later from the loop.
  EXPECT_TRUE(rec->calls.empty()) << "never from inside the call that made it";
  run(c, rec);
  EXPECT_EQ(rec->calls, Calls{"error"});
  EXPECT_EQ(rec->error->domain, platform::URLErrorDomain);
  EXPECT_EQ(rec->error->code, platform::URLErrorBadURL);

  // With the server stopped, the request fails with an error in the URL error domain, and the
  // indicator goes off.
  server.stop();
  auto rec2 = std::make_shared<ConnectionRecorder>();
  auto c2 = DataHttpConnection::GetUrl("job/search_job_list.php", rec2);
  run(c2, rec2);
  EXPECT_EQ(rec2->calls, Calls{"error"});
  EXPECT_EQ(rec2->error->domain, platform::URLErrorDomain);
  EXPECT_FALSE(AppUtil::isNetworkIndicatorVisible());
}

TEST_F(DataHttpConnectionTest, CancellingTheOpenConnectionsEndsEachOnceAsCancelled) {
  // One on its way to the host and one whose URL could not be built, both not yet told.
  auto sent = std::make_shared<ConnectionRecorder>();
  auto c = DataHttpConnection::GetUrl("job/search_job_list.php", sent);
  auto refused = std::make_shared<ConnectionRecorder>();
  auto bad = DataHttpConnection::GetUrl("http://bad host/x", refused);
  // Told of its cancellation, a delegate starts the next connection it holds, as a download queue
  // does, and that one's delegate the next again: they are given up too.
  auto next = std::make_shared<ConnectionRecorder>(), last = std::make_shared<ConnectionRecorder>();
  std::shared_ptr<DataHttpConnection> nextConnection, lastConnection;
  // Each hook runs when its recorder is told of an outcome; here it opens a further connection
  // from inside the cancel, so cancelOpenConnections must also reach connections opened while it
  // runs.
  sent->hook = [&](DataHttpConnection&, const std::string&) {
    nextConnection = DataHttpConnection::GetUrl("job/search_job_list.php", next);
  };
  next->hook = [&](DataHttpConnection&, const std::string&) {
    lastConnection = DataHttpConnection::GetUrl("job/search_job_list.php", last);
  };
  DataHttpConnection::cancelOpenConnections();
  // The chain ran to its end: next's hook ran, so last's connection exists and was cancelled as
  // well.
  ASSERT_TRUE(lastConnection);
  for (const auto& rec : {sent, refused, next, last}) {
    EXPECT_EQ(rec->calls, Calls{"error"});
    ASSERT_TRUE(rec->error);
    EXPECT_EQ(rec->error->code, platform::URLErrorCancelled);
  }
  EXPECT_FALSE(AppUtil::isNetworkIndicatorVisible());
  // Neither an answer nor the refusal comes after.
  loop().runFor(0.3);
  for (const auto& rec : {sent, refused, next, last}) EXPECT_EQ(rec->calls, Calls{"error"});
  // Cancelled once: a second cancel finds nothing open.
  DataHttpConnection::cancelOpenConnections();
  EXPECT_EQ(sent->calls, Calls{"error"});
}

TEST_F(DataHttpConnectionTest, StopLoadingAndDroppingAreSilent) {
  auto rec = std::make_shared<ConnectionRecorder>();
  auto c = DataHttpConnection::GetUrl("job/search_job_list.php", rec);
  // stopLoading ends the connection with no callback at all and turns the indicator off at once.
  c->stopLoading();
  EXPECT_FALSE(AppUtil::isNetworkIndicatorVisible());
  loop().runFor(0.2);
  EXPECT_TRUE(rec->calls.empty());

  auto rec2 = std::make_shared<ConnectionRecorder>();
  auto c2 = DataHttpConnection::GetUrl("job/search_job_list.php", rec2);
  // Dropping the last reference has the same silent effect as stopLoading.
  c2.reset();
  EXPECT_FALSE(AppUtil::isNetworkIndicatorVisible());
  loop().runFor(0.2);
  EXPECT_TRUE(rec2->calls.empty());

  // Stopped after the first piece of the body: nothing more.
  ScriptedResponse chunked = ScriptedResponse::ok(std::string(8192, 'x'));
  // The 8192-byte body is sent in 1024-byte pieces 0.01 seconds apart, which leaves time to stop
  // after the first piece.
  chunked.chunkSizes = {1024};
  chunked.delayBetweenChunks = 0.01;
  server.setAnswer("/api/chunks.php", chunked);
  auto rec3 = std::make_shared<ConnectionRecorder>();
  rec3->hook = [](DataHttpConnection& conn, const std::string& what) {
    if (what == "size") conn.stopLoading();
  };
  auto c3 = DataHttpConnection::GetUrl("chunks.php", rec3);
  // runUntil returns whether its condition became true, so the assertion fails if no size ever
  // arrives.
  ASSERT_TRUE(runUntil([&] { return !rec3->sizes.empty(); }));
  loop().runFor(0.3);
  EXPECT_EQ(rec3->sizes.size(), 1u);
  EXPECT_TRUE(rec3->calls.empty());

  // The delegate may drop the connection from inside its callback.
  auto rec4 = std::make_shared<ConnectionRecorder>();
  std::shared_ptr<DataHttpConnection> c4;
  // Resetting c4 from inside the "received" callback must not cause further calls; the loop runs
  // until c4 is empty.
  rec4->hook = [&](DataHttpConnection&, const std::string& what) {
    if (what == "received") c4.reset();
  };
  c4 = DataHttpConnection::GetUrl("job/search_job_list.php", rec4);
  ASSERT_TRUE(runUntil([&] { return !c4; }));
  loop().runFor(0.05);
  EXPECT_EQ(rec4->calls, Calls{"received"});
}

TEST_F(DataHttpConnectionTest, TimesOutAfterFiftySecondsOnTheVirtualClock) {
  auto clock = std::make_shared<platform::VirtualClock>();
  // A virtual clock lets runFor advance the loop's time, so the 50-second limit is reached without
  // waiting in real time.
  loop().setClock(clock);
  ScriptedResponse held;
  // The server takes the request but never answers.
  held.holdWithoutResponse = true;
  server.setAnswer("/api/held.php", held);
  auto rec = std::make_shared<ConnectionRecorder>();
  double start = clock->now();
  auto c = DataHttpConnection::GetUrl("held.php", rec);
  // Waits up to one second for the request to arrive, so the time counted is from a request that
  // was actually sent.
  runUntil([&] { return server.requestCount() == 1; }, 1);
  // Runs until 49 seconds after start, counting the time already spent, and by then no timeout may
  // have fired.
  loop().runFor(49.0 - (clock->now() - start));
  EXPECT_TRUE(rec->calls.empty());
  ASSERT_TRUE(runUntil([&] { return rec->done(); }, 1.5));
  // The error comes within the next 1.5 seconds, 50 seconds after start to within 0.01.
  EXPECT_NEAR(clock->now() - start, 50.0, 0.01);
  EXPECT_EQ(rec->calls, Calls{"error"});
  EXPECT_EQ(rec->error->code, platform::URLErrorTimedOut);
  server.stop();
}

}  // namespace
}  // namespace kavro
