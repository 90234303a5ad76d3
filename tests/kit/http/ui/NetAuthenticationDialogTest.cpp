/*
 * Drives the login sheet that a NetHTTPRequest presents when it meets an authentication challenge,
 * against a loopback server and a scripted host. The fixture resets the shared application, screen
 * and device, installs the dialog, and scripts the server to answer 401 with a Basic realm chosen
 * by the path unless the exact Basic header for user:secret arrives. Tests start requests with the
 * dialog flag set and wait until NetAuthenticationDialog::currentDialog() has fully appeared. They
 * then type and tap through UIDriver and check what reached the server and the recorder. TearDown
 * resets the dialog's static state and drops pending transitions before the window goes, so one
 * test's sheet or waiting list cannot reach the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "demo/HostileAuthServer.h"
#include "kit/base64/Base64.h"
#include "kit/http/NetHTTPRequestErrors.h"
#include "kit/http/ui/NetAuthenticationDialog.h"
#include "kit/http/ui/NetAutorotatingViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SystemText.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/kit/http/HttpTestSupport.h"

using namespace httptest;
using kavro::NetAuthenticationDialog;
using platform::UIDriver;

namespace {

class NetAuthenticationDialogTest : public HttpTest {
 protected:
  // Shared singletons are torn down before the window is made, so the frames asserted later are
  // measured on a fresh portrait screen rather than one a previous test rotated or rescaled.
  void SetUp() override {
    HttpTest::SetUp();
    platform::Application::destroySharedApplication();
    platform::Screen::mainScreen().reset();
    platform::Device::currentDevice().reset();
    window = std::make_shared<platform::Window>();
    window->makeKeyAndVisible();
    // Installed before any request starts, so the first challenge already finds the dialog;
    // TearDown undoes it with resetForTesting.
    NetAuthenticationDialog::install();
    // Answers 401 (realm by path) unless the request carries Basic credentials for user:secret.
    std::string good = "Basic " + *kavro::base64EncodeData(platform::dataFromString("user:secret"));
    // The expected header is captured by value because the handler outlives SetUp. Example: a
    // request to /other/page without credentials gets realm "other", one to /secret gets realm
    // "kavro", and only the exact "Basic " + base64("user:secret") header gets "welcome".
    server.setHandler([good](const RecordedRequest& r) {
      if (r.header("Authorization") == good) return ScriptedResponse::ok("welcome");
      std::string realm = r.target.starts_with("/other") ? "other" : "kavro";
      return ScriptedResponse::challenge(401, "Basic realm=\"" + realm + "\"");
    });
  }
  void TearDown() override {
    // The dialog state is reset first and queued transitions are discarded next, so no
    // presentation scheduled by the test runs against a window that is about to be released.
    NetAuthenticationDialog::resetForTesting();
    platform::ViewController::discardPendingTransitions();
    window.reset();
    platform::Application::destroySharedApplication();
    platform::Device::currentDevice().reset();
    HttpTest::TearDown();
  }
  // The dialog flag has to be set before startAsynchronous, because the 401 can be handled as soon
  // as the request is running.
  std::shared_ptr<NetHTTPRequest> start(const std::string& path, std::shared_ptr<Recorder> recorder) {
    auto r = make(path, recorder);
    r->setShouldPresentAuthenticationDialog(true);
    r->startAsynchronous();
    return r;
  }
  // A shown sheet, once its presentation has finished.
  bool waitForDialog() {
    // Appeared, not mere existence, is awaited because first-responder checks and UIDriver taps
    // only work on a sheet whose presentation has finished.
    return wait([] {
      auto d = NetAuthenticationDialog::currentDialog();
      return d && d->appearState() == platform::ViewController::AppearState::Appeared;
    });
  }
  // Builds and shows a dialog with no network challenge behind it; finishPendingTransitions
  // completes the presentation at once, so layout can be asserted without waiting.
  static std::shared_ptr<NetAuthenticationDialog> showFor(std::shared_ptr<NetHTTPRequest> r,
                                                          NetAuthenticationDialog::Type type) {
    auto dialog = NetAuthenticationDialog::create(std::move(r), type);
    dialog->show();
    platform::ViewController::finishPendingTransitions();
    return dialog;
  }
  // The footer is read from the last section because an NTLM sheet adds a second section for the
  // domain; value_or turns "no footer" into a string that compares in EXPECT_EQ.
  static std::string footer(const std::shared_ptr<NetAuthenticationDialog>& d) {
    auto& tv = *d->tableView();
    return d->titleForFooterInSection(tv, tv.numberOfSections() - 1).value_or("(none)");
  }

  std::shared_ptr<platform::Window> window;
};

// One full round: a 401 shows the sheet, typed credentials are sent on a retry, the request
// finishes, and the sheet and its invisible host are released.
TEST_F(NetAuthenticationDialogTest, LoginRetriesWithTheTypedCredentials) {
  auto rec = std::make_shared<Recorder>();
  auto r = start("/secret", rec);
  ASSERT_TRUE(waitForDialog());
  auto dialog = NetAuthenticationDialog::currentDialog();
  // The 401 came from the origin server, not a proxy, so the sheet is of the server type.
  EXPECT_EQ(dialog->type(), NetAuthenticationDialog::ServerAuthentication);

  // Presented modally from an invisible controller in the first window.
  auto presenting = dialog->presentingViewController();
  ASSERT_TRUE(presenting);
  EXPECT_EQ(presenting->presentedViewController(), dialog);
  EXPECT_TRUE(dialog->shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation::LandscapeLeft));
  // The sheet is presented from a zero-sized controller that ignores touches, so it neither covers
  // nor intercepts the application's own views while it hosts the sheet.
  ASSERT_TRUE(std::dynamic_pointer_cast<kavro::NetAutorotatingViewController>(presenting));
  EXPECT_TRUE(
      presenting->shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation::LandscapeRight));
  EXPECT_EQ(presenting->view()->frame(), platform::Rect());
  EXPECT_FALSE(presenting->view()->isUserInteractionEnabled());
  EXPECT_EQ(dialog->view()->window(), window);
  // 20 + 460 = 480: the sheet fills the screen below the 20-point status bar.
  EXPECT_EQ(dialog->view()->frame(), platform::Rect(0, 20, 320, 460));

  // The bar: the prompt above the host, Cancel at the left, "Login" at the right.
  auto bar = dialog->navigationBar();
  auto item = bar->topItem();
  EXPECT_EQ(item->prompt(), "Login to this secure server.");
  EXPECT_EQ(item->title(), "127.0.0.1");
  EXPECT_EQ(item->leftBarButtonItem()->systemItem(), platform::BarButtonSystemItem::Cancel);
  EXPECT_EQ(item->rightBarButtonItem()->title(), "Login");
  EXPECT_EQ(item->rightBarButtonItem()->style(), platform::BarButtonItemStyle::Done);
  // 74 is the 44-point bar plus 30 points for the prompt; the orientation test shows the bar at 44
  // once the prompt is hidden.
  EXPECT_EQ(bar->frame(), platform::Rect(0, 0, 320, 74));
  EXPECT_EQ(UIDriver::findView("Login to this secure server.")->frame().origin.y, 0);

  // The table below it: the realm above the two fields, the warning below them.
  auto tv = dialog->tableView();
  EXPECT_EQ(tv->style(), platform::TableViewStyle::Grouped);
  // The table starts where the bar ends and takes the rest: 460 − 74 = 386.
  EXPECT_EQ(tv->frame(), platform::Rect(0, 74, 320, 386));
  ASSERT_EQ(tv->numberOfSections(), 1);
  EXPECT_EQ(tv->numberOfRowsInSection(0), 2);
  EXPECT_EQ(dialog->titleForHeaderInSection(*tv, 0), "kavro");
  EXPECT_EQ(tv->rectForHeaderInSection(0).size.height, 30);
  // Basic over plain http, so the footer warns that the password goes in the clear.
  EXPECT_EQ(footer(dialog), "Password will be sent in the clear.");
  EXPECT_EQ(tv->rectForFooterInSection(0).size.height, 30);
  EXPECT_EQ(dialog->usernameField()->placeholder(), "User");
  EXPECT_EQ(dialog->passwordField()->placeholder(), "Password");
  EXPECT_TRUE(dialog->passwordField()->isSecureTextEntry());
  EXPECT_FALSE(dialog->usernameField()->isSecureTextEntry());
  EXPECT_FALSE(dialog->domainField()) << "Basic asks for no domain";
  EXPECT_EQ(dialog->usernameField()->autocapitalizationType(), platform::TextAutocapitalizationType::None);
  EXPECT_EQ(dialog->usernameField()->autocorrectionType(), platform::TextAutocorrectionType::No);
  // The field fills its cell's content less 10 points on every side.
  auto content = dialog->usernameField()->superview()->bounds();
  // Worked: for a content bounds of w × h, the field is (10, 10, w − 20, h − 20).
  EXPECT_EQ(dialog->usernameField()->frame(),
            platform::Rect(10, 10, content.size.width - 20, content.size.height - 20));
  EXPECT_FALSE(tv->tapRowAtIndexPath({0, 0})) << "rows cannot be selected";

  // The user name field has the keyboard; the table leaves room for it.
  EXPECT_TRUE(dialog->usernameField()->isFirstResponder());
  // A bottom inset the size of the keyboard, on both content and indicators, lets the fields
  // scroll clear of it.
  EXPECT_EQ(tv->contentInset().bottom, platform::Keyboard::Height);
  EXPECT_EQ(tv->scrollIndicatorInsets().bottom, platform::Keyboard::Height);
  // A keyboard that says nothing of its frame leaves the room as it is.
  platform::NotificationCenter::defaultCenter().post(platform::KeyboardWillShowNotification);
  EXPECT_EQ(tv->contentInset().bottom, platform::Keyboard::Height);
  EXPECT_EQ(tv->scrollIndicatorInsets().bottom, platform::Keyboard::Height);

  // Typing goes to the first responder, the user name field; the password field has to be tapped
  // to take focus before its text is typed.
  ASSERT_TRUE(UIDriver::type("user"));
  ASSERT_TRUE(UIDriver::tap(*dialog->passwordField()));
  ASSERT_TRUE(UIDriver::type("secret"));
  ASSERT_TRUE(UIDriver::tap("Login"));
  ASSERT_TRUE(wait([&] { return rec->done(); }));
  EXPECT_EQ(rec->finished, 1);
  EXPECT_EQ(r->responseString(), "welcome");
  EXPECT_EQ(r->username(), "user");
  // Two requests: the first unauthenticated one that drew the 401, and the retry with the typed
  // credentials.
  EXPECT_EQ(server.requestCount(), 2u);
  // Gone once its view has disappeared, the invisible controller with it.
  ASSERT_TRUE(wait([&] { return !NetAuthenticationDialog::currentDialog(); }));
  EXPECT_FALSE(dialog->presentingViewController());
  EXPECT_FALSE(UIDriver::findView("Login to this secure server."));
  // The test drops its own references and runs the main loop briefly so deferred releases can
  // happen; the weak pointer then shows that nothing else kept the invisible controller alive.
  std::weak_ptr<platform::ViewController> invisible = presenting;
  presenting.reset();
  dialog.reset();
  platform::RunLoop::main().runFor(0.01);
  EXPECT_TRUE(invisible.expired());
  EXPECT_EQ(window->subviews().size(), 0u) << "the invisible controller's view left the window";
}

// Cancel ends the request with the authentication error and sends nothing more; the next
// challenged request gets a new sheet whose fields start empty.
TEST_F(NetAuthenticationDialogTest, CancelFailsWithTheAuthenticationError) {
  auto rec = std::make_shared<Recorder>();
  auto r = start("/secret", rec);
  ASSERT_TRUE(waitForDialog());
  ASSERT_TRUE(UIDriver::tap(platform::systemText("Cancel")));
  ASSERT_TRUE(wait([&] { return rec->done(); }));
  EXPECT_EQ(rec->failed, 1);
  ASSERT_TRUE(r->error());
  EXPECT_EQ(r->error()->code, kavro::NetAuthenticationErrorType);
  // Only the first, unauthenticated request reached the server; Cancel caused no retry.
  EXPECT_EQ(server.requestCount(), 1u);
  ASSERT_TRUE(wait([&] { return !NetAuthenticationDialog::currentDialog(); }));

  // A second request gets a fresh sheet, empty.
  auto again = std::make_shared<Recorder>();
  start("/secret", again);
  ASSERT_TRUE(waitForDialog());
  EXPECT_EQ(NetAuthenticationDialog::currentDialog()->usernameField()->text(), "");
  ASSERT_TRUE(UIDriver::tap(platform::systemText("Cancel")));
  ASSERT_TRUE(wait([&] { return again->done(); }));
  EXPECT_EQ(again->failed, 1);
}

// A person who types the same refused credentials into the sheet again and again, against a host
// that challenges whatever it is sent (server or proxy), has them sent each time and gets the sheet
// back each time: the bound is on what goes out again without a person (the request's own
// credentials, or a host that says "stale" sending them back once more), after which the sheet
// asks. Cancel then ends the request.
TEST_F(NetAuthenticationDialogTest, EachTryAtTheSheetIsSentAndTheSheetComesBack) {
  // The host answers every request with a challenge, so each Login is refused and the sheet comes
  // back; only the count of credentialed requests the host saw is measured.
  kavro::test::HostileAuthServer host;
  // sentBeforeTheSheet counts the credentialed requests made before the first sheet; sentPerTry
  // counts those after each Login. Example: /digest-stale/y with its own wrong credentials sends
  // them once, is told "stale", sends them once more, and only then shows the sheet, so 2 before
  // it and 2 per try.
  struct Case {
    std::string url;
    bool proxy;
    bool ownCredentials;
    std::size_t sentBeforeTheSheet;
    std::size_t sentPerTry;
  };
  // The two far.example cases go through a proxy at the host's own port, so the host plays the
  // proxy and the sheet is of the proxy type.
  for (const Case& c :
       {Case{host.url("/basic/x"), false, false, 0, 1}, Case{host.url("/basic/y"), false, true, 1, 1},
        Case{host.url("/digest-stale/x"), false, false, 0, 2},
        Case{host.url("/digest-stale/y"), false, true, 2, 2}, Case{host.url("/ntlm/x"), false, false, 0, 1},
        Case{"http://far.example/page", true, false, 0, 2},
        Case{"http://far.example/other", true, true, 2, 2}}) {
    SCOPED_TRACE(c.url + (c.ownCredentials ? " with its own credentials" : ""));
    // Cleared so that credentials stored by an earlier case are not sent on their own and do not
    // skew the counts.
    NetHTTPRequest::clearSession();
    // The host's counter accumulates over all cases, so every count here is a difference from this
    // starting value.
    const std::size_t sentAtStart = host.requestsWithCredentials();
    auto rec = std::make_shared<Recorder>();
    auto r = NetHTTPRequest::requestWithURL(url(c.url));
    r->setDelegate(rec);
    r->setShouldPresentAuthenticationDialog(true);
    if (c.proxy) {
      r->setProxyHost("127.0.0.1");
      r->setProxyPort(host.port());
    }
    // Wrong credentials are set on the proxy or on the server side, matching who challenges in
    // that case.
    if (c.ownCredentials && c.proxy) {
      r->setProxyUsername("user");
      r->setProxyPassword("wrong");
    } else if (c.ownCredentials) {
      r->setUsername("user");
      r->setPassword("wrong");
    }
    r->startAsynchronous();
    std::shared_ptr<NetAuthenticationDialog> previous;
    // The first sheet is expected once the request's own credentials have gone out, so the
    // difference seen at the first sheet is 0.
    std::size_t sentBefore = sentAtStart + c.sentBeforeTheSheet;
    bool first = true;
    // Four tries, and the sheet a fifth time.
    for (int sheet = 1; sheet <= 5; ++sheet) {
      SCOPED_TRACE(sheet);
      // d != previous requires a new dialog object for each try; the same sheet staying up would
      // time the wait out.
      ASSERT_TRUE(wait([&] {
        auto d = NetAuthenticationDialog::currentDialog();
        return d && d != previous && d->appearState() == platform::ViewController::AppearState::Appeared;
      }));
      previous = NetAuthenticationDialog::currentDialog();
      EXPECT_EQ(previous->request(), r);
      EXPECT_EQ(previous->type(), c.proxy ? NetAuthenticationDialog::ProxyAuthentication
                                          : NetAuthenticationDialog::ServerAuthentication);
      EXPECT_FALSE(rec->done());
      // Example: for /basic/x, each Login sends exactly one credentialed request before the next
      // sheet appears.
      EXPECT_EQ(host.requestsWithCredentials() - sentBefore, first ? 0 : c.sentPerTry);
      first = false;
      // The fifth sheet is left open without typing so that Cancel can end the request.
      if (sheet == 5) break;
      sentBefore = host.requestsWithCredentials();
      ASSERT_TRUE(UIDriver::type("user"));
      // The password is set directly because UIDriver::type writes into the user name field, which
      // has focus on each new sheet.
      previous->passwordField()->setText("wrong");
      ASSERT_TRUE(UIDriver::tap("Login"));
    }
    ASSERT_TRUE(UIDriver::tap(platform::systemText("Cancel")));
    ASSERT_TRUE(wait([&] { return rec->done(); }));
    EXPECT_EQ(rec->failed, 1);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, kavro::NetAuthenticationErrorType);
    ASSERT_TRUE(wait([] { return !NetAuthenticationDialog::currentDialog(); }));
  }
}

// Requests that share a realm share the open sheet; a request for another realm waits and gets its
// own sheet once the first has gone.
TEST_F(NetAuthenticationDialogTest, OneDialogForMatchingRequestsAnotherRealmWaits) {
  auto first = std::make_shared<Recorder>(), second = std::make_shared<Recorder>(),
       other = std::make_shared<Recorder>();
  start("/secret", first);
  ASSERT_TRUE(waitForDialog());
  auto dialog = NetAuthenticationDialog::currentDialog();
  start("/secret2", second);
  start("/other", other);
  // Both later requests wait: /secret2 on the open sheet, /other in the queue for a later one.
  ASSERT_TRUE(wait([] { return NetAuthenticationDialog::waitingRequests().size() == 2; }));
  EXPECT_EQ(NetAuthenticationDialog::currentDialog(), dialog) << "one dialog at a time";
  // /secret and /secret2 share realm "kavro", so one Login answers both.
  EXPECT_EQ(dialog->requestsRequiringTheseCredentials().size(), 2u);

  ASSERT_TRUE(UIDriver::type("user"));
  dialog->passwordField()->setText("secret");
  ASSERT_TRUE(UIDriver::tap("Login"));
  ASSERT_TRUE(wait([&] { return first->done() && second->done(); }));
  EXPECT_EQ(first->finished + second->finished, 2) << "both retried with the credentials";
  // Only the /other request is left waiting after the Login.
  EXPECT_EQ(NetAuthenticationDialog::waitingRequests().size(), 1u);

  // The other realm's request gets its own dialog once the first has gone.
  ASSERT_TRUE(wait([&] {
    auto d = NetAuthenticationDialog::currentDialog();
    return d && d != dialog && d->appearState() == platform::ViewController::AppearState::Appeared;
  }));
  // The first sheet has fully disappeared before the next one appears; the two are never shown
  // together.
  EXPECT_EQ(dialog->appearState(), platform::ViewController::AppearState::Disappeared);
  auto next = NetAuthenticationDialog::currentDialog();
  EXPECT_EQ(next->titleForHeaderInSection(*next->tableView(), 0), "other");
  EXPECT_TRUE(NetAuthenticationDialog::waitingRequests().empty());
  EXPECT_TRUE(next->usernameField()->isFirstResponder());
  ASSERT_TRUE(UIDriver::tap(platform::systemText("Cancel")));
  ASSERT_TRUE(wait([&] { return other->done(); }));
  EXPECT_EQ(other->failed, 1);
  EXPECT_EQ(first->failed + second->failed, 0);
}

// A request cancelled while it waits for its turn leaves the list: no sheet opens for it and a
// Login sends it nowhere. Cancelled while its own sheet is shown, the sheet goes.
TEST_F(NetAuthenticationDialogTest, ACancelledRequestGetsNoSheetAndSendsNothing) {
  // /secret2 shares the open sheet's realm and /other does not, so one cancelled request is tied
  // to the open sheet and one is waiting for a sheet of its own.
  auto first = std::make_shared<Recorder>(), other = std::make_shared<Recorder>(),
       sameRealm = std::make_shared<Recorder>();
  auto shown = start("/secret", first);
  ASSERT_TRUE(waitForDialog());
  auto dialog = NetAuthenticationDialog::currentDialog();
  auto otherRealm = start("/other", other);
  auto matching = start("/secret2", sameRealm);
  ASSERT_TRUE(wait([] { return NetAuthenticationDialog::waitingRequests().size() == 2; }));
  otherRealm->cancel();
  matching->cancel();
  ASSERT_TRUE(wait([&] { return other->done() && sameRealm->done(); }));
  // Both cancelled requests fail with the cancelled error, not the authentication error.
  for (const auto& r : {otherRealm, matching}) {
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, kavro::NetRequestCancelledErrorType);
  }
  EXPECT_TRUE(NetAuthenticationDialog::waitingRequests().empty());
  // The open sheet now answers only the request it was shown for.
  EXPECT_EQ(dialog->requestsRequiringTheseCredentials(), std::vector{shown});

  ASSERT_TRUE(UIDriver::type("user"));
  dialog->passwordField()->setText("secret");
  ASSERT_TRUE(UIDriver::tap("Login"));
  ASSERT_TRUE(wait([&] { return first->done(); }));
  EXPECT_EQ(first->finished, 1);
  ASSERT_TRUE(wait([] { return !NetAuthenticationDialog::currentDialog(); }));
  // Gives any sheet that might still be queued time to appear before the check below.
  platform::RunLoop::main().runFor(0.05);
  EXPECT_FALSE(NetAuthenticationDialog::currentDialog()) << "no sheet for the cancelled requests";
  // Sorted because the requests ran concurrently. The expected list shows that each cancelled
  // request made only its first, unauthenticated request, and that only /secret was retried with
  // credentials.
  std::vector<std::string> seen;
  for (const auto& r : server.requests())
    seen.push_back(r.target + (r.header("Authorization") ? " with credentials" : ""));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"/other", "/secret", "/secret with credentials", "/secret2"}));

  // Cancelled while its sheet is shown: the sheet goes, and the request sends nothing more.
  NetHTTPRequest::clearSession();
  auto late = std::make_shared<Recorder>();
  auto r = start("/other", late);
  ASSERT_TRUE(waitForDialog());
  std::size_t before = server.requestCount();
  r->cancel();
  ASSERT_TRUE(wait([&] { return late->done() && !NetAuthenticationDialog::currentDialog(); }));
  EXPECT_EQ(r->error()->code, kavro::NetRequestCancelledErrorType);
  // No request reached the server after the cancel.
  EXPECT_EQ(server.requestCount(), before);
}

// As many requests as the queue runs at once wait for an answer (two for the sheet, one for its
// delegate's credentials, one for its delegate to confirm a redirect): a request to another host
// still goes at once, and each goes on when answered.
TEST_F(NetAuthenticationDialogTest, RequestsWaitingForAnAnswerHoldNoPlaceInTheQueue) {
  // /from redirects to /landing, and /landing answers without credentials, so the redirect request
  // needs only a confirmation, never a login.
  std::string good = "Basic " + *kavro::base64EncodeData(platform::dataFromString("user:secret"));
  server.setHandler([good](const RecordedRequest& r) {
    if (r.target == "/from") return ScriptedResponse::redirect(302, "/landing");
    if (r.target == "/landing" || r.header("Authorization") == good) return ScriptedResponse::ok("welcome");
    return ScriptedResponse::challenge(401, "Basic realm=\"kavro\"");
  });
  // Four is the number of requests about to be parked; if they still held their places, no request
  // could run.
  ASSERT_EQ(NetHTTPRequest::sharedQueue()->maxConcurrentOperationCount(), 4);
  auto sheet1 = std::make_shared<Recorder>(), sheet2 = std::make_shared<Recorder>();
  start("/secret", sheet1);
  ASSERT_TRUE(waitForDialog());
  start("/secret2", sheet2);
  auto asked = std::make_shared<AuthenticatingRecorder>();
  NetHTTPRequest* askedRequest = nullptr;
  // The callback stores the request so the test can answer it later; until then the request waits
  // on its delegate.
  asked->onAuthenticationNeeded = [&](NetHTTPRequest& r) { askedRequest = &r; };
  auto credentials = make("/secret3", asked);
  credentials->startAsynchronous();
  auto confirming = std::make_shared<ConfirmingRecorder>();
  auto redirect = make("/from", confirming);
  redirect->startAsynchronous();
  // Waits until all four are parked: one request shows the sheet, one waits on it, one waits for
  // its delegate's credentials, and one waits for the redirect to be confirmed.
  ASSERT_TRUE(wait([&] {
    return NetAuthenticationDialog::waitingRequests().size() == 1 && askedRequest &&
           !confirming->calls.empty() && confirming->calls.back().starts_with("confirm");
  }));

  LoopbackHttpServer elsewhere;
  elsewhere.setHandler([](const RecordedRequest&) { return ScriptedResponse::ok("elsewhere"); });
  auto fifth = NetHTTPRequest::requestWithURL(url(elsewhere.url("/")));
  // A fifth request, to another server, runs to completion while the four wait, so waiting
  // requests cannot be holding the queue's places.
  auto rec = run(fifth);
  EXPECT_EQ(rec->finished, 1);
  EXPECT_EQ(fifth->responseString(), "elsewhere");

  // Answered, each goes on; the queue takes back what it lent.
  ASSERT_TRUE(UIDriver::type("user"));
  NetAuthenticationDialog::currentDialog()->passwordField()->setText("secret");
  ASSERT_TRUE(UIDriver::tap("Login"));
  // Credentials are supplied to the delegate-driven request, and retryUsingSuppliedCredentials
  // resumes it.
  credentials->setUsername("user");
  credentials->setPassword("secret");
  credentials->retryUsingSuppliedCredentials();
  // Answers the pending confirmation by sending the request on to /landing.
  redirect->redirectToURL(url(server.url("/landing")));
  ASSERT_TRUE(wait([&] { return sheet1->done() && sheet2->done() && asked->done() && confirming->done(); }));
  EXPECT_EQ(sheet1->finished + sheet2->finished + asked->finished + confirming->finished, 4);
  // Awaited rather than checked, because the count is back at 4 only after the resumed requests
  // have left their waiting state.
  EXPECT_TRUE(wait([] { return NetHTTPRequest::sharedQueue()->maxConcurrentOperationCount() == 4; }));
}

// Sheets built directly for a request show the domain field only for NTLM, and the footer follows
// the scheme and URL of the request.
TEST_F(NetAuthenticationDialogTest, NTLMAsksForTheDomainAndTheFooterFollowsTheRequestsScheme) {
  auto r = NetHTTPRequest::requestWithURL(url("https://example.test/"));
  r->setAuthenticationScheme("NTLM");
  auto dialog = showFor(r, NetAuthenticationDialog::ServerAuthentication);
  auto tv = dialog->tableView();
  // NTLM adds a second section holding the single domain row.
  ASSERT_EQ(tv->numberOfSections(), 2);
  EXPECT_EQ(tv->numberOfRowsInSection(1), 1);
  auto domain = dialog->domainField();
  ASSERT_TRUE(domain);
  EXPECT_EQ(domain->placeholder(), "Domain");
  EXPECT_EQ(UIDriver::findView("Domain"), domain);
  // NTLM challenges carry no realm, so the first section has no header, and the second section has
  // none either (height 0).
  EXPECT_EQ(dialog->titleForHeaderInSection(*tv, 0), std::nullopt) << "NTLM has no realm";
  EXPECT_EQ(tv->rectForHeaderInSection(1).size.height, 0);
  EXPECT_EQ(tv->rectForFooterInSection(0).size.height, 0);
  EXPECT_EQ(dialog->titleForFooterInSection(*tv, 0), std::nullopt);
  // The footer moves to the last section, the domain one, and says "securely" because the URL is
  // https.
  EXPECT_EQ(footer(dialog), "Password will be sent securely.");
  EXPECT_EQ(tv->rectForFooterInSection(1).size.height, 30);
  EXPECT_EQ(dialog->navigationBar()->topItem()->title(), "example.test");
  // Each sheet is dismissed without animation before the next one is shown for the same request.
  dialog->dismissViewControllerAnimated(false);

  // Basic over https, and Digest over http, are secure too.
  r->setAuthenticationScheme("Basic");
  auto basic = showFor(r, NetAuthenticationDialog::ServerAuthentication);
  EXPECT_FALSE(basic->domainField());
  EXPECT_EQ(footer(basic), "Password will be sent securely.");
  basic->dismissViewControllerAnimated(false);
  // Digest does not send the password itself, so even over http the footer says "securely".
  auto digest = NetHTTPRequest::requestWithURL(url("http://example.test/"));
  digest->setAuthenticationScheme("Digest");
  auto d = showFor(digest, NetAuthenticationDialog::ServerAuthentication);
  EXPECT_EQ(d->tableView()->numberOfSections(), 1);
  EXPECT_EQ(footer(d), "Password will be sent securely.");
  d->dismissViewControllerAnimated(false);

  // A proxy's sheet: the proxy host, its own prompt, the domain by the proxy's scheme, and the
  // footer by the request's own scheme and URL.
  auto viaProxy = NetHTTPRequest::requestWithURL(url("http://far.example/page"));
  viaProxy->setProxyHost("proxy.example");
  viaProxy->setAuthenticationScheme("NTLM");
  auto proxy = showFor(viaProxy, NetAuthenticationDialog::ProxyAuthentication);
  EXPECT_EQ(proxy->navigationBar()->topItem()->prompt(), "Login to this secure proxy server.");
  EXPECT_EQ(proxy->navigationBar()->topItem()->title(), "proxy.example");
  EXPECT_FALSE(proxy->domainField()) << "the proxy asked for no NTLM";
  EXPECT_EQ(footer(proxy), "Password will be sent securely.");
  proxy->dismissViewControllerAnimated(false);
  viaProxy->setAuthenticationScheme("Basic");
  auto both = showFor(viaProxy, NetAuthenticationDialog::ProxyAuthentication);
  // With Basic as the request's scheme and a plain http URL, the footer warns again, whatever the
  // proxy does.
  EXPECT_EQ(footer(both), "Password will be sent in the clear.");
  both->dismissViewControllerAnimated(false);
}

// Rotating hides the prompt in landscape and brings it back in either portrait; the sheet turns
// device orientation notifications on while it lives and off again afterwards.
TEST_F(NetAuthenticationDialogTest, ThePromptShowsInPortraitOnly) {
  auto& device = platform::Device::currentDevice();
  ASSERT_FALSE(device.isGeneratingDeviceOrientationNotifications());
  auto r = NetHTTPRequest::requestWithURL(url("http://example.test/"));
  {
    auto dialog = showFor(r, NetAuthenticationDialog::ServerAuthentication);
    // Showing the sheet turned the notifications on, since the assertion above found them off.
    EXPECT_TRUE(device.isGeneratingDeviceOrientationNotifications());
    device.setOrientation(platform::DeviceOrientation::LandscapeLeft);
    // In landscape the prompt is emptied and the bar shrinks to 44, the table moves up to 44, and
    // the bounds swap to 460 × 320.
    EXPECT_EQ(dialog->navigationBar()->topItem()->prompt(), "");
    EXPECT_EQ(dialog->navigationBar()->frame().size.height, 44);
    EXPECT_EQ(dialog->tableView()->frame().origin.y, 44);
    EXPECT_EQ(dialog->tableView()->frame().size.height, dialog->view()->bounds().size.height - 44);
    EXPECT_EQ(dialog->view()->bounds().size, (platform::Size{460, 320}));
    device.setOrientation(platform::DeviceOrientation::PortraitUpsideDown);
    // Upside-down portrait counts as portrait: the prompt returns and the 74-point bar layout is
    // restored.
    EXPECT_EQ(dialog->navigationBar()->topItem()->prompt(), "Login to this secure server.");
    EXPECT_EQ(dialog->navigationBar()->frame().size.height, 74);
    EXPECT_EQ(dialog->tableView()->frame(), platform::Rect(0, 74, 320, 386));
    dialog->dismissViewControllerAnimated(false);
  }
  // The sheet is released at the end of the block; running the loop briefly lets the release
  // switch the notifications back off, as they were found.
  platform::RunLoop::main().runFor(0.01);
  EXPECT_FALSE(device.isGeneratingDeviceOrientationNotifications()) << "switched off as it was found";
}

}  // namespace
