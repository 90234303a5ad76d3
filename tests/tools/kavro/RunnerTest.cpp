#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/home/ios_kavroAppDelegate.h"
#include "demo/ApiFixtureServer.h"
#include "demo/LoopbackHttpServer.h"
#include "demo/LoopbackSocket.h"
#include "kit/core/AppCoreInfo.h"
#include "kit/core/DataLoadAndParser.h"
#include "kit/core/StoreDataTypes.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/ClassRef.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GlyphRenderer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempHome.h"
#include "tools/kavro/MapCommands.h"
#include "tools/kavro/Runner.h"
#include "tools/kavro/Script.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using runner::Outcome;

// A PNG of the whole screen: 640 x 960 pixels (320 x 480 points at scale 2), not one colour.
void expectScreenPicture(const std::string& path) {
  auto image = platform::Image::imageWithContentsOfFile(path);
  ASSERT_TRUE(image) << path;
  auto bitmap = image->bitmap();
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width(), 640);
  EXPECT_EQ(bitmap->height(), 960);
  std::size_t differing = 0;
  platform::Pixel first = bitmap->pixelAt(0, 0);
  for (int y = 0; y < bitmap->height(); y += 3)
    for (int x = 0; x < bitmap->width(); x += 3) differing += bitmap->pixelAt(x, y) == first ? 0 : 1;
  EXPECT_GT(differing, 1000u) << path << " is nearly blank";
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { runner_.reset(); }

  // demoRoot: the demo server's answers ("": the fixed ones alone).
  void start(std::string api = "", std::string demoRoot = "") {
    runner_.reset();
    runner::Options options;
    options.apiUrl = std::move(api);
    options.demoRoot = demoRoot.empty() ? test::ApiFixtureServer::defaultFixtureRoot() : demoRoot;
    options.snapshotDir = pictures_.path();
    runner::registerMapCommands();
    runner_ = std::make_unique<runner::Runner>(options, out_, err_);
    ASSERT_TRUE(runner_->start()) << err_.str();
  }
  Outcome script(const std::string& text) {
    std::istringstream in(text);
    return runner_->runScript(in, "steps");
  }

  test::TempHome home_;
  test::TempDir pictures_;
  std::ostringstream out_, err_;
  std::unique_ptr<runner::Runner> runner_;
};

TEST_F(RunnerTest, StartsAtTheHomeScreenAndShowsItAsATreeAndAPicture) {
  std::string tree = runner_->describeScreen();
  EXPECT_NE(tree.find("<HomeViewController>"), std::string::npos) << tree;
  EXPECT_NE(tree.find("NavigationBar"), std::string::npos) << tree;
  EXPECT_NE(tree.find("text=\"Kavro 求职\""), std::string::npos) << tree;
  // Ids are short and stay with their views.
  EXPECT_EQ(tree.rfind("#1 Window (0, 0, 320, 480)", 0), 0u) << tree;
  EXPECT_EQ(runner_->describeScreen(), tree);

  ASSERT_EQ(script("snap home.png\n"), Outcome::Done) << err_.str();
  expectScreenPicture(pictures_.path() + "/home.png");
}

TEST_F(RunnerTest, HomeEntriesOpenTheirScreensAndBackLeadsHome) {
  ASSERT_TRUE(platform::classFromString("UserLoginController"));
  ASSERT_EQ(script("tap UserLoginController\nshow\nback\nshow\n"), Outcome::Done) << err_.str();
  std::string text = out_.str();
  auto login = text.find("<UserLoginController>");
  ASSERT_NE(login, std::string::npos) << text;
  EXPECT_NE(text.find("title=\"返回首页\"", login), std::string::npos) << "opened from home: a way back home";
  EXPECT_NE(text.find("<HomeViewController>", login), std::string::npos) << text;

  // A platform kind names its subclasses too: the first button is the first entry.
  ASSERT_EQ(script("tap Button\n"), Outcome::Done) << err_.str();
  EXPECT_NE(runner_->describeScreen().find("<JobSearchController>"), std::string::npos);
}

TEST_F(RunnerTest, ACommandNamingNothingSaysWhatIsOnScreenAndTheScriptStopsThere) {
  EXPECT_EQ(script("show\n# a comment\ntap Nowhere\nshow\n"), Outcome::Failed);
  EXPECT_NE(err_.str().find("steps:3: tap: nothing on screen is \"Nowhere\"; on screen: "), std::string::npos)
      << err_.str();
  EXPECT_NE(err_.str().find("\"Kavro 求职\""), std::string::npos) << err_.str();
  const std::string errors = err_.str();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << "one line";
  EXPECT_EQ(out_.str().find("> show", out_.str().find("> tap Nowhere")), std::string::npos)
      << "nothing runs after the failure";

  // Typed one at a time, a failure does not end the session.
  std::istringstream typed("tap #999\nfly\nshow\n");
  runner_->interact(typed, false);
  EXPECT_NE(err_.str().find("no view #999 on screen"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("unknown command \"fly\""), std::string::npos) << err_.str();
  EXPECT_NE(out_.str().rfind("<HomeViewController>"), std::string::npos);
}

TEST_F(RunnerTest, MisusedCommandsAreUsageErrors) {
  for (const char* line :
       {"search java --page x", "search java --page 99999999999", "search java --page 0", "search --area",
        "tap", "tap @1", "swipe sideways", "scroll far", "wait -1", "alert one", "alert 1e308",
        "tap @1e308,0", "scroll inf", "job", "snap", "show me", "quit now"}) {
    EXPECT_EQ(runner_->execute(line), Outcome::Usage) << line;
  }
  EXPECT_NE(err_.str().find("kavro: usage: show (it takes no words)\n"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("kavro: usage: quit (it takes no words)\n"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("--page needs a whole number from 1 to 2147483647, not \"x\""),
            std::string::npos);
  // In a script every misuse is the script's failure.
  EXPECT_EQ(script("show\nsearch java --page x\n"), Outcome::Failed);
  EXPECT_NE(err_.str().find("steps:2: usage: search: --page"), std::string::npos) << err_.str();
  EXPECT_EQ(script("end\n"), Outcome::Failed);
  EXPECT_EQ(script("if Nowhere\nshow\n"), Outcome::Failed) << "an if without end";
  EXPECT_EQ(script("if\nshow\nend\n"), Outcome::Failed);
  EXPECT_NE(err_.str().find("steps:1: usage: if TARGET"), std::string::npos) << err_.str();
  EXPECT_EQ(script("if Kavro 求职\nquit\nend\nshow\n"), Outcome::Failed);
  EXPECT_EQ(script("if Nowhere\nquit\nend\nshow\n"), Outcome::Failed) << "skipped or not";
  EXPECT_NE(err_.str().find("steps:2: usage: \"quit\" inside \"if\""), std::string::npos) << err_.str();
  EXPECT_EQ(script("show\nquit\ntap Nowhere\n"), Outcome::Done);
}

TEST_F(RunnerTest, ChecksFailNamingTheLineWhatWasExpectedAndWhatIsThere) {
  EXPECT_EQ(script("expect 职位搜索\nexpect enabled 职位搜索\nexpect no 职位搜索\n"), Outcome::Failed);
  EXPECT_NE(err_.str().find("steps:3: expected no \"职位搜索\" on screen; on screen: Button \"职位搜索\""),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(script("expect Nowhere\n"), Outcome::Failed);
  EXPECT_NE(err_.str().find("steps:1: expected \"Nowhere\" on screen; on screen: \"职位搜索\""),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(script("expect disabled 登录\n"), Outcome::Failed);
  EXPECT_NE(err_.str().find("expected \"登录\" disabled; on screen: Button \"登录\" takes taps"),
            std::string::npos)
      << err_.str();

  // Requests: what was asked for against what the demo server received since the last clear.
  ASSERT_EQ(script("tap 职位搜索\ntap SearchBar\ntype java\nreturn\n"
                   "expect request /api/job/search_job_list.php keyword=java \"jobarea=020000\"\n"),
            Outcome::Done)
      << err_.str();
  EXPECT_EQ(script("expect request job/search_job_list.php keyword=python\n"), Outcome::Failed);
  EXPECT_NE(
      err_.str().find("steps:1: expected a request job/search_job_list.php keyword=\"python\"; received: "
                      "job/search_job_list.php?postchannel=0000&keyword=java&"),
      std::string::npos)
      << err_.str();
  EXPECT_EQ(script("expect no request job/search_job_list.php keyword=java\n"), Outcome::Failed);
  EXPECT_EQ(script("clear requests\nexpect no request job/search_job_list.php\n"), Outcome::Done)
      << err_.str();
  EXPECT_EQ(script("expect request job/search_job_list.php\n"), Outcome::Failed);
  EXPECT_NE(err_.str().find("received: none"), std::string::npos) << err_.str();

  for (const char* line : {"expect", "expect no", "expect request", "expect no request", "expect enabled",
                           "expect request job/x.php keyword", "clear everything"})
    EXPECT_EQ(runner_->execute(line), Outcome::Usage) << line;
}

// A request not received is answered with what was: the calls to the same path first, in the order
// they came, then the others, eight at most, and a count of those left out that is the count of
// calls received since the last "clear requests".
TEST_F(RunnerTest, ARequestNotReceivedListsTheCallsToItsPathFirstAndCountsTheRest) {
  ASSERT_EQ(script("clear requests\nsearch java\njob 45127603\nsearch python\n"), Outcome::Done)
      << err_.str();
  EXPECT_EQ(runner_->execute("expect request job/search_job_list.php keyword=c"), Outcome::Failed);
  std::string said = runner_->lastMessage();
  const std::size_t java = said.find("; received: job/search_job_list.php?postchannel=0000&keyword=java&");
  const std::size_t python = said.find(", job/search_job_list.php?postchannel=0000&keyword=python&");
  const std::size_t job = said.find(", job/get_job_info.php?jobid=45127603&");
  ASSERT_NE(java, std::string::npos) << said;
  EXPECT_LT(java, python) << said;
  EXPECT_LT(python, job) << "the other path after the same one: " << said;
  EXPECT_NE(job, std::string::npos) << said;
  EXPECT_EQ(said.find("more)"), std::string::npos) << "all three listed: " << said;
  EXPECT_EQ(said.find("get_location"), std::string::npos) << "cleared before: " << said;
  // The job's own path: the searches follow it.
  EXPECT_EQ(runner_->execute("expect request job/get_job_info.php jobid=1"), Outcome::Failed);
  said = runner_->lastMessage();
  EXPECT_LT(said.find("received: job/get_job_info.php?jobid=45127603&"),
            said.find(", job/search_job_list.php?postchannel=0000&keyword=java&"))
      << said;

  // Ten searches more: eight listed, all of the searched path, and the rest counted.
  std::string searches;
  for (int i = 0; i < 10; ++i) searches += "search k" + std::to_string(i) + "\n";
  ASSERT_EQ(script(searches), Outcome::Done) << err_.str();
  EXPECT_EQ(runner_->execute("expect request job/search_job_list.php keyword=c"), Outcome::Failed);
  said = runner_->lastMessage();
  EXPECT_EQ(said.find("get_job_info"), std::string::npos) << said;
  std::size_t listed = 0;
  for (std::size_t at = 0; (at = said.find("job/search_job_list.php?", at)) != std::string::npos; ++at)
    ++listed;
  EXPECT_EQ(listed, 8u) << said;
  EXPECT_TRUE(said.ends_with(", ... (5 more)")) << said;
  EXPECT_NE(said.find("keyword=python&"), std::string::npos) << said;
  EXPECT_EQ(said.find("keyword=k6&"), std::string::npos) << said;

  // Asked for a path no call took: the calls are listed all the same.
  ASSERT_EQ(script("clear requests\nsearch java\n"), Outcome::Done) << err_.str();
  EXPECT_EQ(runner_->execute("expect request user/login.php"), Outcome::Failed);
  said = runner_->lastMessage();
  EXPECT_NE(said.find("received: job/search_job_list.php?postchannel=0000&keyword=java&"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("more)"), std::string::npos) << said;
}

// A tap that does nothing on screen is a failure: on a disabled control, or where nothing takes
// it. A text shown by a title and by a button is the button's.
TEST_F(RunnerTest, TapsThatDoNothingFailAndATextTapsItsButtonOverATitle) {
  EXPECT_EQ(script("tap @160,420\n"), Outcome::Failed);
  EXPECT_NE(err_.str().find("steps:1: tap @160,420: nothing there takes a tap"), std::string::npos)
      << err_.str();
  // A point off the 320 x 480 screen, on any side or just past its edge, is named as such.
  for (const char* point : {"@320,10", "@10,480", "@-1,10", "@10,-0.5", "@5000,5000"}) {
    err_.str("");
    EXPECT_EQ(script(std::string("tap ") + point + "\n"), Outcome::Failed) << point;
    EXPECT_NE(
        err_.str().find(std::string("tap ") + point +
                        ": the point is off the screen of 320 x 480 points (0 <= x < 320, 0 <= y < 480)"),
        std::string::npos)
        << err_.str();
  }
  // A lone "#" or "@" names no id and no point: it is a text like any other.
  for (const char* target : {"\"#\"", "\"@\""}) {
    for (const char* command : {"tap", "expect enabled"}) {
      EXPECT_EQ(runner_->execute(std::string(command) + " " + target), Outcome::Failed) << command << target;
      EXPECT_EQ(runner_->lastMessage(),
                std::string(command) + ": nothing on screen is " + target +
                    "; on screen: \"职位搜索\", \"地图找工作\", \"登录\", \"我的简历\", \"Kavro 求职\"")
          << command << target;
    }
  }
  ASSERT_EQ(script("tap 职位搜索\ntap SearchBar\ntype java\nreturn\n"), Outcome::Done) << err_.str();
  // The first-time guide lies over the results: a finger on anything lands on it. Every command
  // that puts a finger on a target says so, naming the guide a person sees, not the clear button
  // it lays over the window; no check takes what lies under it for enabled or disabled.
  const std::pair<const char*, const char*> covered[] = {
      {"tap 筛选", "tap \"筛选\": Button \"筛选\" is covered by UITipsImageView"},
      {"expect enabled 筛选",
       "expected \"筛选\" enabled; on screen: Button \"筛选\" is covered by UITipsImageView"},
      {"expect disabled 筛选",
       "expected \"筛选\" disabled; on screen: Button \"筛选\" is covered by UITipsImageView"},
      {"swipe up ListView", "swipe: ListView is covered by UITipsImageView"},
      {"scroll 100 ListView", "scroll: ListView is covered by UITipsImageView"},
      {"scroll 100", "scroll: ListView is covered by UITipsImageView"},
  };
  for (const auto& [line, message] : covered) {
    EXPECT_EQ(runner_->execute(line), Outcome::Failed) << line;
    EXPECT_EQ(runner_->lastMessage(), message) << line;
  }
  ASSERT_EQ(script("tap @160,240\nexpect disabled 收藏职位\nexpect enabled 筛选\n"), Outcome::Done)
      << err_.str();
  EXPECT_EQ(script("tap 收藏职位\n"), Outcome::Failed);
  EXPECT_NE(err_.str().find("tap \"收藏职位\": Button \"收藏职位\" is disabled"), std::string::npos)
      << err_.str();

  // The login screen is titled 登录 above its 登录 button.
  ASSERT_EQ(script("back\nback\ntap UserLoginController\ntap 用户名/邮箱\ntype demo\ntap 密码\ntype pw\n"
                   "clear requests\ntap 登录\nexpect request user/login.php username=demo pwd=pw\n"),
            Outcome::Done)
      << err_.str();
}

// A text names the views that show it whole before those that only hold it: a label showing it
// whole is the target even where a button holding it in a longer title takes taps; a button
// showing it whole goes before a label showing it too.
TEST_F(RunnerTest, ATextNamesTheViewShowingItWholeBeforeOneHoldingIt) {
  auto window = platform::Application::sharedApplication().keyWindow();
  ASSERT_TRUE(window);
  auto panel = std::make_shared<platform::View>(platform::Rect(0, 300, 320, 100));
  auto label = std::make_shared<platform::Label>(platform::Rect(10, 10, 100, 30));
  label->setText("报名");
  auto longer = platform::Button::buttonWithType(platform::ButtonType::Custom, {10, 50, 140, 40});
  longer->setTitle("报名截止提醒");
  int longerTaps = 0;
  longer->addTarget(nullptr, platform::ControlEvent::TouchUpInside,
                    [&](platform::Control&) { ++longerTaps; });
  panel->addSubview(label);
  panel->addSubview(longer);
  window->addSubview(panel);

  EXPECT_EQ(runner_->execute("tap 报名"), Outcome::Failed);
  EXPECT_EQ(runner_->lastMessage(), "tap \"报名\": nothing there takes a tap");
  EXPECT_EQ(longerTaps, 0) << "the longer title is not what was named";
  EXPECT_EQ(runner_->execute("tap 截止"), Outcome::Done) << runner_->lastMessage();
  EXPECT_EQ(longerTaps, 1);

  // The same text on a button too: the button is the one a person taps.
  auto whole = platform::Button::buttonWithType(platform::ButtonType::Custom, {170, 50, 140, 40});
  whole->setTitle("报名");
  int wholeTaps = 0;
  whole->addTarget(nullptr, platform::ControlEvent::TouchUpInside, [&](platform::Control&) { ++wholeTaps; });
  panel->addSubview(whole);
  EXPECT_EQ(runner_->execute("tap 报名"), Outcome::Done) << runner_->lastMessage();
  EXPECT_EQ(wholeTaps, 1);
  EXPECT_EQ(longerTaps, 1);
  panel->removeFromSuperview();
}

// A finger on a view lands on the view itself, not on a control placed at its centre; a view under an
// alert is covered by the alert, named as a person sees it.
TEST_F(RunnerTest, ATapLandsOnTheViewNamedAndAnAlertOverItIsNamed) {
  auto window = platform::Application::sharedApplication().keyWindow();
  ASSERT_TRUE(window);
  auto outer =
      platform::Button::buttonWithType(platform::ButtonType::Custom, platform::Rect{40, 300, 240, 100});
  outer->setTitle("外层按钮", platform::ControlState::Normal);
  auto inner =
      platform::Button::buttonWithType(platform::ButtonType::Custom, platform::Rect{100, 30, 40, 40});
  inner->setTitle("里", platform::ControlState::Normal);
  outer->addSubview(inner);
  window->addSubview(outer);
  std::vector<std::string> tapped;
  outer->addTarget(this, platform::ControlEvent::TouchUpInside,
                   [&](platform::Control&) { tapped.push_back("outer"); });
  inner->addTarget(this, platform::ControlEvent::TouchUpInside,
                   [&](platform::Control&) { tapped.push_back("inner"); });
  ASSERT_EQ(runner_->execute("tap 外层按钮"), Outcome::Done) << runner_->lastMessage();
  EXPECT_EQ(tapped, std::vector<std::string>{"outer"});
  ASSERT_EQ(runner_->execute("tap 里"), Outcome::Done) << runner_->lastMessage();
  EXPECT_EQ(tapped, (std::vector<std::string>{"outer", "inner"}));
  // A part of a text taps the view showing it, and says which text that was.
  out_.str("");
  ASSERT_EQ(runner_->execute("tap 外层"), Outcome::Done) << runner_->lastMessage();
  EXPECT_EQ(tapped, (std::vector<std::string>{"outer", "inner", "outer"}));
  EXPECT_EQ(out_.str(), "tap: \"外层\" is part of \"外层按钮\", which it tapped\n");

  auto alert = std::make_shared<platform::AlertView>(
      "请先登录", "该功能需要登录后使用", std::weak_ptr<platform::AlertViewDelegate>(), std::string("取消"));
  alert->show();
  runner_->waitUntilIdle();
  EXPECT_EQ(runner_->execute("tap 外层按钮"), Outcome::Failed);
  EXPECT_EQ(runner_->lastMessage().substr(runner_->lastMessage().rfind(" is covered by ")),
            " is covered by AlertView \"请先登录\"");
  EXPECT_EQ(tapped.size(), 3u);
  ASSERT_EQ(runner_->execute("alert 0"), Outcome::Done) << runner_->lastMessage();
  outer->removeFromSuperview();
}

// An interrupt (Ctrl-C at a terminal) stops the waiting of the command under way, which fails
// saying so; the next command runs as usual.
TEST_F(RunnerTest, AnInterruptStopsTheCommandUnderWayAndNoOther) {
  platform::RunLoop::main().scheduleTimer(5, false, [](platform::Timer&) { runner::Runner::interrupt(); });
  const double before = platform::RunLoop::main().now();
  EXPECT_EQ(script("wait 600\n"), Outcome::Failed);
  // How long a person waited, and for what: the virtual time asked, nothing being on its way.
  EXPECT_TRUE(
      std::regex_search(err_.str(), std::regex("steps:1: wait: interrupted after [0-9.]+ s, [0-9.]+ s "
                                               "into the 600 s of virtual time it was to wait\n")))
      << err_.str();
  EXPECT_LT(platform::RunLoop::main().now() - before, 60) << "the wait stopped at the interrupt";
  EXPECT_EQ(script("wait 1\ntap 职位搜索\n"), Outcome::Done) << err_.str();
}

// What a person types replaces nothing but the selection; "clear" empties the field first. A
// long text goes in whole and at once.
TEST_F(RunnerTest, TypeAddsToTheFieldAndClearEmptiesIt) {
  ASSERT_EQ(script("tap UserLoginController\ntap 用户名/邮箱\ntype demo\ntype demo\nexpect demodemo\n"
                   "clear\nexpect no demodemo\ntype 张三\nexpect 张三\nclear\nclear\n"),
            Outcome::Done)
      << err_.str();
  // A quoted text is typed without its quotation marks: two alone type nothing, one alone is typed.
  ASSERT_EQ(script("clear\ntype \"a b\"\nexpect \"a b\"\nclear\ntype \"\"\n"), Outcome::Done) << err_.str();
  const std::string empty = runner_->describeScreen();
  ASSERT_EQ(script("type \"\n"), Outcome::Done) << err_.str();
  const std::string mark = runner_->describeScreen();
  EXPECT_NE(empty, mark) << "one quotation mark alone is typed";
  EXPECT_EQ(mark.find(R"(\"\")"), std::string::npos) << mark;
  ASSERT_EQ(script("clear\n"), Outcome::Done) << err_.str();
  EXPECT_EQ(runner_->describeScreen(), empty) << "two quotation marks alone typed nothing";
  std::string longText;
  for (int i = 0; i < 20000; ++i) longText += "职";
  ASSERT_EQ(runner_->execute("type " + longText), Outcome::Done) << err_.str();
  EXPECT_NE(runner_->describeScreen().find("text=\"职职职"), std::string::npos);
  EXPECT_EQ(script("back\nclear\n"), Outcome::Failed);
  EXPECT_NE(err_.str().find("clear: no text field is being edited"), std::string::npos) << err_.str();
}

// "clear" empties a text view as it does a field: the report form's statement, typed and cleared,
// leaves the form as it was before, its 提交 disabled again.
TEST_F(RunnerTest, ClearEmptiesATextViewToo) {
  // The login gate shows unless an earlier session of the process logged in.
  ASSERT_EQ(script("tap JobSearchController\ntap SearchBar\ntype java\nreturn\nif UITipsImageView\n"
                   "tap @160,240\nend\ntap JobListSearchResultCell\nwait 1\ntap 举报\n"
                   "if 该功能需要登录后使用\nalert 0\ntap TextField\nclear\ntype demo\nreturn\nclear\n"
                   "type demo\nreturn\nend\nwait\nexpect 举报职位\ntap UIPlaceHolderTextView\n"
                   "expect disabled 提交\nexpect 0/200\n"),
            Outcome::Done)
      << err_.str();
  ASSERT_EQ(script("type 职位信息与面试不符\nexpect enabled 提交\nexpect 9/200\nclear\n"
                   "expect no 职位信息与面试不符\nexpect disabled 提交\nexpect 0/200\nclear\n"
                   "type 与描述不符\nexpect 与描述不符\nexpect 5/200\nexpect no 职位信息\n"),
            Outcome::Done)
      << err_.str();
}

TEST_F(RunnerTest, IfBlocksRunOnlyForWhatIsOnScreen) {
  ASSERT_EQ(script("if Nowhere\ntap Nowhere\nif Kavro 求职\ntap Nowhere\nend\nend\n"
                   "if Kavro 求职\nsnap seen.png\nend\n"),
            Outcome::Done)
      << err_.str();
  EXPECT_NE(out_.str().find("(not on screen: skipped)"), std::string::npos);
  EXPECT_TRUE(fs::exists(pictures_.path() + "/seen.png"));
}

TEST_F(RunnerTest, SearchAndDetailCommandsPrintTheParsedRecords) {
  ASSERT_EQ(script("search java --area 020000  # first page\njob 45127603\n"), Outcome::Done) << err_.str();
  std::string text = out_.str();
  EXPECT_NE(text.find(": 3 jobs, page 1"), std::string::npos) << text;
  EXPECT_NE(text.find("1. 高级软件工程师（C++） | 上海浦江数据科技有限公司"), std::string::npos) << text;
  EXPECT_NE(text.find("  address: 上海市浦东新区"), std::string::npos) << text;

  // The page and the area asked for are what the server is asked for and what is printed.
  ASSERT_EQ(script("clear requests\nsearch java --page 2\nsearch java --page=3 --area 010000\n"
                   "expect request job/search_job_list.php keyword=java pageno=2 jobarea=020000\n"
                   "expect request job/search_job_list.php keyword=java pageno=3 jobarea=010000\n"
                   "expect no request job/search_job_list.php pageno=1\n"),
            Outcome::Done)
      << err_.str();
  text = out_.str();
  const std::size_t second = text.find("search \"java\" in 上海: ");
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_EQ(text.substr(text.find(" jobs, ", second), 14), " jobs, page 2\n") << text;
  const std::size_t third = text.find("search \"java\" in 010000: ");
  ASSERT_NE(third, std::string::npos) << text;
  EXPECT_EQ(text.substr(text.find(" jobs, ", third), 14), " jobs, page 3\n") << text;

  // One job is one, and none is none (the sample's answers, which the program serves).
  start("", (fs::path(KAVRO_BINARY).parent_path() / "demo" / "api").string());
  out_.str("");
  ASSERT_EQ(script("search 运维\nsearch 产品\n"), Outcome::Done) << err_.str();
  EXPECT_NE(out_.str().find("search \"运维\" in 上海: 1 job, page 1\n"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("search \"产品\" in 上海: 0 jobs, page 1\n"), std::string::npos) << out_.str();
}

TEST_F(RunnerTest, AnUnreachableServerFailsTheCallButNotTheStart) {
  start("http://127.0.0.1:1");
  EXPECT_NE(runner_->describeScreen().find("<HomeViewController>"), std::string::npos);
  EXPECT_EQ(runner_->execute("job 1"), Outcome::Failed);
  EXPECT_NE(err_.str().find("job failed: "), std::string::npos) << err_.str();
}

// An API host that takes a call and never answers: the wait for the answer gives up at the
// real-time limit (shortened here) and says how long a person waited, in real seconds, and what
// was still on its way.
TEST_F(RunnerTest, ACallNobodyAnswersSaysTheRealTimeItWaited) {
  std::uint16_t port = 0;
  const int listening = test::listenOnLoopback(16, port);
  ASSERT_GE(listening, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  struct Patience {
    Patience() { runner::Runner::setRequestPatience(0.5); }
    ~Patience() { runner::Runner::setRequestPatience(60); }
  } patience;
  // A user name and password in the address reach the host, never a message.
  platform::Environment::setApiHostUrl("http://user:secret@127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(runner_->execute("job 1"), Outcome::Failed);
  EXPECT_EQ(runner_->lastMessage().find("secret"), std::string::npos) << runner_->lastMessage();
  EXPECT_NE(runner_->lastMessage().find(" s for requests to the API host at " + url), std::string::npos)
      << runner_->lastMessage();
  // The start's own calls are answered; the calls after it go to the silent host.
  platform::Environment::setApiHostUrl(url);
  for (const char* line : {"job 1", "search java"}) {
    EXPECT_EQ(runner_->execute(line), Outcome::Failed) << line;
    const std::string said = runner_->lastMessage();
    const std::string head =
        std::string(line).substr(0, std::string(line).find(' ')) + ": still waiting after ";
    ASSERT_EQ(said.rfind(head, 0), 0u) << said;
    EXPECT_GE(std::strtod(said.c_str() + head.size(), nullptr), 0.5) << said;
    EXPECT_NE(said.find(" s for requests to the API host at " + url), std::string::npos) << said;
  }
  ::close(listening);
}

// Ctrl-C while a screen waits for a host that never answers gives the request up: the application
// hears it fail, and the next command runs at once instead of waiting for it in turn.
TEST_F(RunnerTest, AnInterruptGivesUpTheRequestItStoppedWaitingFor) {
  std::uint16_t port = 0;
  const int listening = test::listenOnLoopback(16, port);
  ASSERT_GE(listening, 0);
  ASSERT_EQ(script("tap 职位搜索\ntap SearchBar\ntype java\n"), Outcome::Done) << err_.str();
  platform::Environment::setApiHostUrl("http://127.0.0.1:" + std::to_string(port));
  // The key is pressed once the request has reached the host, which holds it unanswered.
  int taken = -1;
  std::thread key([listening, &taken] {
    taken = ::accept(listening, nullptr, nullptr);
    runner::Runner::interrupt();
  });
  EXPECT_EQ(runner_->execute("return"), Outcome::Failed);
  key.join();
  if (taken >= 0) ::close(taken);
  EXPECT_TRUE(std::regex_match(
      runner_->lastMessage(), std::regex("return: interrupted after [0-9.]+ s of waiting for requests to the "
                                         "API host at http://127\\.0\\.0\\.1:" +
                                         std::to_string(port))))
      << runner_->lastMessage();
  EXPECT_EQ(runner::Runner::openRequests(), "");
  EXPECT_EQ(runner_->execute("wait 1"), Outcome::Done) << runner_->lastMessage();
  ::close(listening);
}

// The tour writes every picture it names (on a fresh home, the first-time guides' too); one that
// missed a picture, its screen not reached or its end come before it, fails naming the first it
// missed and why. A guide's picture is written only where the guide shows.
TEST_F(RunnerTest, TheTourWalksTheBuiltScreens) {
  // The answers the program serves: the sample's jobs, which the tour walks to, with the fixed ones.
  start("", (fs::path(KAVRO_BINARY).parent_path() / "demo" / "api").string());
  std::ifstream tour(std::string(KAVRO_SOURCE_DIR) + "/tools/kavro/tour.txt");
  ASSERT_TRUE(tour);
  ASSERT_EQ(runner_->runTour(tour, "tour.txt"), Outcome::Done) << err_.str();
  expectScreenPicture(pictures_.path() + "/01-home.png");
  EXPECT_TRUE(fs::exists(pictures_.path() + "/04-results-guide.png"));

  auto tourOf = [&](const std::string& text) {
    err_.str("");
    std::istringstream in(text);
    return runner_->runTour(in, "tour");
  };
  EXPECT_EQ(tourOf("snap a.png\nif Nowhere\nsnap b.png\nsnap c.png\nend\nmap snap d.png\n"), Outcome::Failed);
  EXPECT_EQ(err_.str(),
            "kavro: tour:3: the tour did not write b.png: \"if Nowhere\" on line 2 found nothing on "
            "screen\n");
  EXPECT_EQ(tourOf("snap a.png\nquit\nsnap z.png\n"), Outcome::Failed);
  EXPECT_EQ(err_.str(),
            "kavro: tour:3: the tour did not write z.png: the tour ended at its \"quit\" on line 2\n");
  EXPECT_EQ(tourOf("snap a.png\nif UITipsImageView\nsnap a-guide.png\nend\nsnap b.png\n"), Outcome::Done)
      << err_.str();
  // A script may skip its pictures: only a tour must write them.
  std::istringstream skipping("if Nowhere\nsnap b.png\nend\n");
  EXPECT_EQ(runner_->runScript(skipping, "steps"), Outcome::Done) << err_.str();
}

// A stream that says it holds more than it gives: a file cut while it is read.
class ShrinkingFile : public std::stringbuf {
 public:
  explicit ShrinkingFile(const std::string& text) : std::stringbuf(text) {}

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override {
    pos_type at = std::stringbuf::seekoff(off, way, which);
    return way == std::ios_base::end && at != pos_type(-1) ? at + off_type(100) : at;
  }
};

// A file rewritten while it is read, at the same length: the first half of one version, the rest of
// the other.
class RewrittenFile : public std::stringbuf {
 public:
  RewrittenFile(const std::string& before, std::string after)
      : std::stringbuf(before), after_(std::move(after)) {}

 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    std::streamsize got = 0;
    while (got < n) {
      if (!rewritten_ && gptr() - eback() >= (egptr() - eback()) / 2) {
        const auto at = gptr() - eback();
        str(after_);
        setg(eback(), eback() + at, egptr());
        rewritten_ = true;
      }
      const int c = sbumpc();
      if (c == traits_type::eof()) break;
      s[got++] = static_cast<char>(c);
    }
    return got;
  }

 private:
  std::string after_;
  bool rewritten_ = false;
};

// A script file is read whole before it runs: one that is empty, ends inside a line or changed
// while read runs nothing and fails saying so; lines typed or piped run as they come.
TEST_F(RunnerTest, AScriptFileEmptyCutOrChangingRunsNothingAndFails) {
  const std::pair<std::string, std::string> bad[] = {
      {"", "kavro: steps: the script is empty\n"},
      {"\xEF\xBB\xBF\n  \n", "kavro: steps: the script is empty\n"},
      {"show\ntap 职位",
       "kavro: steps:2: the file ends inside this line, as one cut short does (every line of "
       "a script ends with a newline)\n"},
  };
  for (const auto& [text, message] : bad) {
    err_.str("");
    out_.str("");
    EXPECT_EQ(script(text), Outcome::Failed) << text;
    EXPECT_EQ(err_.str(), message) << text;
    EXPECT_EQ(out_.str(), "") << "nothing ran";
  }
  err_.str("");
  ShrinkingFile shrinking("show\n");
  std::istream changing(&shrinking);
  EXPECT_EQ(runner_->runScript(changing, "steps"), Outcome::Failed);
  EXPECT_EQ(err_.str(),
            "kavro: steps: the file changed while it was read (105 bytes, then 5); run it again once "
            "it is written\n");
  EXPECT_EQ(out_.str(), "");
  err_.str("");
  RewrittenFile rewritten("expect 职位搜索\nexpect Nowhere\n", "expect Nowhere\nexpect 职位搜索\n");
  std::istream rewriting(&rewritten);
  EXPECT_EQ(runner_->runScript(rewriting, "steps"), Outcome::Failed);
  EXPECT_EQ(err_.str(),
            "kavro: steps: the file changed while it was read (its content, at the same length of 35 "
            "bytes); run it again once it is written\n");
  EXPECT_EQ(out_.str(), "");
}

// The road through the search screens, as a person walks it. The first result list shows its
// guide picture over the window once; a tap takes it away.
TEST_F(RunnerTest, SearchFromTheHomeScreenToTheFirstJobsDetail) {
  ASSERT_EQ(script("tap JobSearchController\nshow\nsnap form.png\n"
                   "tap SearchBar\ntype java\nreturn\nshow\nsnap guide.png\n"
                   "tap @160,240\nshow\nsnap results.png\n"
                   "tap 高级软件工程师（C++）\nshow\nsnap detail.png\n"
                   "swipe left\nshow\nswipe right\nshow\n"),
            Outcome::Done)
      << err_.str();
  std::string text = out_.str();
  auto form = text.find("<JobSearchController>");
  ASSERT_NE(form, std::string::npos) << text;
  auto results = text.find("<JobSearchResultController>", form);
  ASSERT_NE(results, std::string::npos) << text;
  EXPECT_NE(text.find("row=0.0", results), std::string::npos) << text;
  EXPECT_NE(text.find("高级软件工程师（C++）", results), std::string::npos) << text;
  // The demo's three jobs are the whole answer: three rows and no row offering more.
  EXPECT_NE(text.find("共3个职位", results), std::string::npos) << text;
  EXPECT_NE(text.find("row=0.2", results), std::string::npos) << text;
  EXPECT_GT(text.find("row=0.3", results), text.find("<PageTurnController>", results)) << text;
  // The guide is a picture over the whole window, and the tap took it away.
  auto guide = text.find("UITipsImageView (0, 0, 320, 480) image=320x480", results);
  EXPECT_NE(guide, std::string::npos) << text;
  auto afterTap = text.find("<JobSearchResultController>", guide);
  ASSERT_NE(afterTap, std::string::npos) << text;
  EXPECT_GT(text.find("UITipsImageView", guide + 1), text.find("<PageTurnController>", afterTap)) << text;
  // Content starts right under the navigation bar and reaches the bottom of the screen.
  EXPECT_NE(text.find("NavigationBar (0, 20, 320, 44)", results), std::string::npos) << text;
  EXPECT_NE(text.find("ListView (0, 64, 320, 372)", results), std::string::npos) << text;
  EXPECT_NE(text.find("Toolbar (0, 436, 320, 44)", results), std::string::npos) << text;
  auto detail = text.find("<PageTurnController>", afterTap);
  ASSERT_NE(detail, std::string::npos) << text;
  EXPECT_NE(text.find("ScrollView (0, 64, 320, 416)", detail), std::string::npos) << text;
  EXPECT_NE(text.find("上海浦江数据科技有限公司", detail), std::string::npos) << text;
  // A sideways swipe turns the pager's page, whatever list the finger is on, and back.
  auto next = text.find("ScrollView (0, 64, 320, 416) offset=(320, 0)", detail);
  EXPECT_NE(next, std::string::npos) << text;
  EXPECT_NE(text.find("ScrollView (0, 64, 320, 416) offset=(0, 0)", next), std::string::npos) << text;
  for (const char* picture : {"form.png", "guide.png", "results.png", "detail.png"})
    expectScreenPicture(pictures_.path() + "/" + picture);
}

// Glyph boxes are solid; real glyphs are antialiased, so their edges take many greys between the
// black text and the white ground.
std::size_t inkLevels(const platform::Image& image) {
  std::set<int> levels;
  auto bitmap = image.bitmap();
  for (int y = 0; y < bitmap->height(); ++y)
    for (int x = 0; x < bitmap->width(); ++x) levels.insert(bitmap->pixelAt(x, y).r);
  return levels.size();
}

TEST(Snapshots, DrawRealGlyphsWhenAFontIsSetAndGlyphBoxesOtherwise) {
  auto font = platform::GlyphRenderer::systemFont();
  ASSERT_TRUE(font) << "tools/deps.sh installs fonts-wqy-microhei";
  auto label = std::make_shared<platform::Label>(platform::Rect(0, 0, 120, 30));
  label->setText("职位 Jobs");
  label->setBackgroundColor(platform::Color::white());
  platform::TextMetrics::setFont(nullptr);
  auto boxes = platform::Snapshot::imageOfView(*label, 2);
  platform::Snapshot::setGlyphRenderer(font);
  auto glyphs = platform::Snapshot::imageOfView(*label, 2);
  platform::Snapshot::setGlyphRenderer(nullptr);
  ASSERT_TRUE(boxes && glyphs);
  EXPECT_LE(inkLevels(*boxes), 2u);
  EXPECT_GT(inkLevels(*glyphs), 20u);
  EXPECT_GT(font->widthOfLine("职位", 17), font->widthOfLine("Jo", 17)) << "CJK glyphs are full width";
}

TEST(DemoServer, UnknownCallsGetTheServicesErrorAnswerWhichTheLoaderReports) {
  test::ApiFixtureServer server;
  server.setAnswerUnknownCallsAsServer(true);
  test::TempHome home;
  platform::Environment::setApiHostUrl(server.hostUrl());
  struct Report : DataLoadAndParserDelegate {
    std::shared_ptr<DataItemResult> result;
    void dataLoader(DataLoadAndParser&, const DataItemResult& r) override {
      result = std::make_shared<DataItemResult>(r);
    }
  };
  auto report = std::make_shared<Report>();
  auto loader = DataLoadAndParser::create(report);
  loader->start("nowhere/to_be_found.php?x=1");
  platform::RunLoop::main().runUntil([&] { return report->result != nullptr; }, 30);
  platform::Environment::setApiHostUrl("");
  ASSERT_TRUE(report->result);
  EXPECT_TRUE(report->result->hasError());
  EXPECT_FALSE(report->result->localError());
  EXPECT_EQ(report->result->statusCode(), 404);
  EXPECT_NE(report->result->message().find("nowhere/to_be_found.php"), std::string::npos)
      << report->result->message();
}

// The program itself: what it refuses before it starts.
struct ProgramRun {
  int code = 0;
  std::string output;
  runner::ExitStatus status() const { return static_cast<runner::ExitStatus>(code); }
};

ProgramRun shell(const std::string& command) {
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), n);
  int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// prefix: what the shell line starts with ("cd DIR && ", "NAME=VALUE ").
ProgramRun kavro(const std::string& arguments, const std::string& prefix = "") {
  return shell(prefix + std::string(KAVRO_BINARY) + " " + arguments + " 2>&1");
}

TEST(KavroProgram, RefusesWhatItCannotUseWithAMessageAndAnExitCode) {
  test::TempDir dir;
  const std::string home = "--home " + dir.path() + "/home ";
  std::ofstream(dir.path() + "/plain") << "not a folder";

  ProgramRun folder = kavro(home + "--script " + dir.path());
  EXPECT_EQ(folder.status(), runner::ExitStatus::Usage);
  EXPECT_NE(folder.output.find("cannot read the script " + dir.path() + ": it is a folder"),
            std::string::npos)
      << folder.output;

  ProgramRun missing = kavro(home + "--script " + dir.path() + "/none.txt");
  EXPECT_EQ(missing.status(), runner::ExitStatus::Usage);
  EXPECT_NE(missing.output.find("none.txt"), std::string::npos) << missing.output;

  ProgramRun page = kavro(home + "search java --page 12x");
  EXPECT_EQ(page.status(), runner::ExitStatus::Usage);
  EXPECT_NE(page.output.find("--page needs a whole number"), std::string::npos) << page.output;

  ProgramRun plainHome = kavro("--home " + dir.path() + "/plain show");
  EXPECT_EQ(plainHome.status(), runner::ExitStatus::Failed);
  EXPECT_NE(plainHome.output.find("cannot use the home folder " + dir.path() + "/plain"), std::string::npos)
      << plainHome.output;

  // A full disk is said as such, not as a folder one may not write to: the write check lands on a
  // device that is always full.
  std::filesystem::create_directories(dir.path() + "/full/Documents/kavro_client_data");
  std::filesystem::create_symlink("/dev/full",
                                  dir.path() + "/full/Documents/kavro_client_data/.kavro-write-check");
  ProgramRun fullDisk = kavro("--home " + dir.path() + "/full show");
  EXPECT_EQ(fullDisk.status(), runner::ExitStatus::Failed);
  EXPECT_NE(fullDisk.output.find("cannot use the home folder " + dir.path() + "/full: " + dir.path() +
                                 "/full/Documents/kavro_client_data: the disk is full"),
            std::string::npos)
      << fullDisk.output;
  // Any other refusal is said with the system's reason, not as a full or read-only disk.
  std::filesystem::create_directories(dir.path() + "/odd/Documents/kavro_client_data/.kavro-write-check");
  ProgramRun odd = kavro("--home " + dir.path() + "/odd show");
  EXPECT_EQ(odd.status(), runner::ExitStatus::Failed);
  EXPECT_NE(odd.output.find("/odd/Documents/kavro_client_data is not writable (" +
                            std::string(std::strerror(EISDIR)) + ")"),
            std::string::npos)
      << odd.output;

  ProgramRun api = kavro(home + "--api ftp//nowhere show");
  EXPECT_EQ(api.status(), runner::ExitStatus::Usage);
  EXPECT_NE(api.output.find("bad --api URL \"ftp//nowhere\""), std::string::npos) << api.output;

  std::ofstream(dir.path() + "/steps.txt") << "show\ntap Nowhere\n";
  ProgramRun failing = kavro(home + "--script " + dir.path() + "/steps.txt");
  EXPECT_EQ(failing.status(), runner::ExitStatus::Failed);
  EXPECT_NE(failing.output.find("steps.txt:2: tap: nothing on screen is \"Nowhere\""), std::string::npos)
      << failing.output;
}

// A pipe (or a device) where the client keeps a file in its home held the start in its open for
// good. Each is refused in one line (a folder at a store's path too), and the run goes on without it;
// `timeout` only guards the test against the hang it looks for.
TEST(KavroProgram, APipeWhereAHomeFileGoesIsSaidInOneLineAndNeverWaitedOn) {
  test::TempDir dir;
  const std::string home = dir.path() + "/home";
  std::filesystem::create_directories(home + "/Library/Preferences");
  const std::string prefs = home + "/Library/Preferences/Kavro.defaults";
  ASSERT_EQ(::mkfifo(prefs.c_str(), 0600), 0);
  ProgramRun run = kavro("--home " + home + " show", "timeout 120 ");
  EXPECT_EQ(run.status(), runner::ExitStatus::Done) << run.output;
  const std::string line = "kavro: the preferences at " + prefs +
                           " could not be read (not a regular file): the session runs without them, and "
                           "what it changes in them is not saved\n";
  const auto at = run.output.find(line);
  EXPECT_NE(at, std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(line, at + 1), std::string::npos) << run.output;
  struct stat st {};
  ASSERT_EQ(::lstat(prefs.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left as it is

  // A store's file: the run goes on without that store, said once.
  test::TempDir other;
  const std::string storeHome = other.path() + "/home";
  std::filesystem::create_directories(storeHome + "/Documents/kavro_client_data");
  const std::string store = storeHome + "/Documents/kavro_client_data/KavroCacheData.db";
  ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
  ProgramRun stores = kavro("--home " + storeHome + " show", "timeout 120 ");
  EXPECT_NE(stores.code, 124) << stores.output;
  const std::string said =
      "store KavroCacheData.db could not be opened (" + store + " is not a regular file)";
  const auto first = stores.output.find(said);
  EXPECT_NE(first, std::string::npos) << stores.output;
  EXPECT_EQ(stores.output.find(said, first + 1), std::string::npos) << stores.output;

  // A folder at a store's path is said the same way, as what stands there rather than a failed opening.
  test::TempDir third;
  const std::string folderHome = third.path() + "/home";
  const std::string folder = folderHome + "/Documents/kavro_client_data/KavroCoreData.db";
  std::filesystem::create_directories(folder);
  ProgramRun folders = kavro("--home " + folderHome + " show", "timeout 120 ");
  EXPECT_EQ(folders.status(), runner::ExitStatus::Done) << folders.output;
  const std::string told = "kavro: store KavroCoreData.db could not be opened (" + folder +
                           " is not a regular file): running without it\n";
  const auto once = folders.output.find(told);
  EXPECT_NE(once, std::string::npos) << folders.output;
  EXPECT_EQ(folders.output.find(told, once + 1), std::string::npos) << folders.output;
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tour starts on a fresh home each time (removed at its end) unless --home names one, so a
// second tour gives the same pictures as the first and the user's home is untouched.
TEST(KavroProgram, TheTourRunsOnAFreshHomeEveryTime) {
  test::TempDir dir;
  fs::create_directories(dir.path() + "/user");
  fs::create_directories(dir.path() + "/tmp");
  const std::string prefix = "cd " + dir.path() + " && env -u KAVRO_HOME HOME=" + dir.path() +
                             "/user TMPDIR=" + dir.path() + "/tmp ";
  for (const char* folder : {"first", "second"}) {
    ProgramRun tour = kavro(std::string("tour ") + folder, prefix);
    ASSERT_EQ(tour.status(), runner::ExitStatus::Done) << tour.output;
  }
  for (const char* picture : {"/05-results.png", "/12-gate-login.png", "/13-report.png", "/16-login.png"}) {
    std::string first = fileText(dir.path() + "/first" + picture);
    EXPECT_FALSE(first.empty()) << picture;
    EXPECT_TRUE(first == fileText(dir.path() + "/second" + picture)) << picture << " differs";
  }
  EXPECT_FALSE(fs::exists(dir.path() + "/user/.kavro")) << "the user's home is untouched";
  EXPECT_TRUE(fs::is_empty(dir.path() + "/tmp")) << "the tour's home is removed";
}

// On a terminal (here a pseudo-terminal from script(1)) lines are edited by the line editor: the
// up arrow brings back the line before, and the history outlives the session.
TEST(KavroProgram, OnATerminalTheUpArrowRecallsTheLineBefore) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  test::TempDir dir;
  ProgramRun run = shell("printf 'show\\n\\033[A\\nquit\\n' | script -qec '" + std::string(KAVRO_BINARY) +
                         " --home " + dir.path() + "/home' /dev/null 2>&1");
  EXPECT_EQ(run.status(), runner::ExitStatus::Done) << run.output;
  std::size_t screens = 0;
  for (std::size_t at = 0; (at = run.output.find("<HomeViewController>", at)) != std::string::npos; ++at)
    ++screens;
  EXPECT_EQ(screens, 3u) << "the greeting, show, and show again: " << run.output;
  std::string history = fileText(dir.path() + "/home/kavro_history");
  EXPECT_NE(history.find("show"), std::string::npos) << history;
  EXPECT_EQ(fs::status(dir.path() + "/home/kavro_history").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(KavroProgram, HelpNamesEveryCommandOptionAndVariable) {
  ProgramRun help = kavro("--help");
  EXPECT_EQ(help.status(), runner::ExitStatus::Done);
  for (const char* word : {"show",
                           "tap",
                           "type",
                           "clear",
                           "return",
                           "swipe",
                           "scroll",
                           "back",
                           "alert",
                           "wait",
                           "snap",
                           "expect [no] TEXT",
                           "expect enabled|disabled",
                           "expect [no] request",
                           "clear requests",
                           "search",
                           "job",
                           "map open",
                           "map pan",
                           "map zoom",
                           "map search",
                           "map route",
                           "map offline",
                           "map status",
                           "map snap",
                           "map close",
                           "map locate",
                           "map wait",
                           "map expect drawn",
                           "map expect pins",
                           "quit",
                           "if TARGET",
                           "--api",
                           "--home",
                           "--out",
                           "--script",
                           "--version",
                           "KAVRO_API_URL",
                           "KAVRO_MAP_URL",
                           "KAVRO_HOME",
                           "KAVRO_RESOURCES",
                           "KAVRO_FONT"})
    EXPECT_NE(help.output.find(word), std::string::npos) << word;
}

// The words of a command syntax ("map expect pins [N]"): literal words, [optional] ones,
// alternatives a|b and placeholders in capitals.
std::vector<std::string> syntaxWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The leading literal words of a command as the README writes it: "map traffic on|off" gives
// "map traffic", "expect no request PATH" gives "expect no request".
std::vector<std::string> literalWords(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& w : syntaxWords(text)) {
    if (w.empty() || !std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) break;
    out.push_back(w);
  }
  return out;
}

// Whether a syntax from --help takes these literal words at its start.
bool takes(const std::vector<std::string>& syntax, std::size_t at, const std::vector<std::string>& words,
           std::size_t from) {
  if (from == words.size()) return true;
  if (at == syntax.size()) return false;
  const std::string& token = syntax[at];
  if (token.size() > 2 && token.front() == '[' && token.back() == ']') {
    if (takes(syntax, at + 1, words, from)) return true;
    return token.substr(1, token.size() - 2) == words[from] && takes(syntax, at + 1, words, from + 1);
  }
  std::istringstream alternatives(token);
  for (std::string one; std::getline(alternatives, one, '|');) {
    if (one == words[from]) return takes(syntax, at + 1, words, from + 1);
  }
  return false;
}

// Every command the README names in its runner sections is one that --help lists, with the same
// words; a command added to one is added to the other.
TEST(KavroProgram, HelpListsEveryCommandTheReadmeNames) {
  ProgramRun help = kavro("--help");
  ASSERT_EQ(help.status(), runner::ExitStatus::Done);
  // The commands block: "  COMMAND SYNTAX   what it does", up to the blank line.
  std::vector<std::vector<std::string>> listed;
  std::set<std::string> firstWords;
  {
    std::istringstream lines(help.output.substr(help.output.find("\ncommands:\n") + 11));
    for (std::string line; std::getline(lines, line) && !line.empty();) {
      if (line.size() < 3 || line[2] == ' ') continue;  // a description going on
      std::string syntax = line.substr(2, line.find("  ", 2) - 2);
      listed.push_back(syntaxWords(syntax));
      firstWords.insert(listed.back().front());
    }
  }
  ASSERT_GT(listed.size(), 30u) << help.output;

  const std::string readme = fileText(std::string(KAVRO_SOURCE_DIR) + "/README.md");
  const std::size_t start = readme.find("## Running headless");
  ASSERT_NE(start, std::string::npos);
  const std::string section = readme.substr(start, readme.find("\n## ", start + 1) - start);
  std::size_t named = 0;
  for (std::size_t open = section.find('`'); open != std::string::npos;) {
    std::size_t close = section.find('`', open + 1);
    if (close == std::string::npos) break;
    std::string quoted = section.substr(open + 1, close - open - 1);
    for (char& c : quoted) c = c == '\n' ? ' ' : c;
    open = section.find('`', close + 1);
    std::vector<std::string> words = literalWords(quoted);
    // Only what starts like a command: other quoted words are files, fields and values.
    if (words.empty() || !firstWords.count(words.front())) continue;
    ++named;
    bool found = std::any_of(listed.begin(), listed.end(), [&](const std::vector<std::string>& syntax) {
      return takes(syntax, 0, words, 0);
    });
    EXPECT_TRUE(found) << "the README names `" << quoted << "`, which --help does not list";
  }
  EXPECT_GT(named, 40u) << "the README's commands were not found";
}

// Options may follow the command; relative paths are the caller's; an empty home is refused.
TEST(KavroProgram, OptionsStandAnywhereAndPathsAreTheCallers) {
  test::TempDir dir;
  ProgramRun search = kavro("search java --home " + dir.path() + "/home");
  EXPECT_EQ(search.status(), runner::ExitStatus::Done) << search.output;
  EXPECT_NE(search.output.find("search \"java\""), std::string::npos) << search.output;
  EXPECT_TRUE(fs::is_directory(dir.path() + "/home/Documents")) << "the home named after the command";

  ProgramRun empty = kavro("--home '' show");
  EXPECT_EQ(empty.status(), runner::ExitStatus::Usage);
  EXPECT_NE(empty.output.find("--home needs a value"), std::string::npos) << empty.output;
  // An option that takes a value, last on the line with none after it.
  for (const std::string option : {"--api", "--home", "--script", "--out"}) {
    ProgramRun last = kavro("show " + option);
    EXPECT_EQ(last.status(), runner::ExitStatus::Usage) << option << ": " << last.output;
    EXPECT_NE(last.output.find(option + " needs a value (kavro --help)"), std::string::npos) << last.output;
  }

  // Without a terminal and without a command, the lines come from the standard input, each run in
  // turn, up to its end.
  ProgramRun piped = kavro("--home " + dir.path() + "/home", "printf 'tap 职位搜索\\nshow\\n' | ");
  EXPECT_EQ(piped.status(), runner::ExitStatus::Done) << piped.output;
  EXPECT_NE(piped.output.find("<JobSearchController>"), std::string::npos) << piped.output;
  // Started with no standard input at all, the check of the home still writes and takes away its
  // probe, whatever descriptor the system hands it.
  ProgramRun closed = kavro("--home " + dir.path() + "/home show <&-");
  EXPECT_EQ(closed.status(), runner::ExitStatus::Done) << closed.output;
  EXPECT_FALSE(fs::exists(dir.path() + "/home/Documents/kavro_client_data/.kavro-write-check"));

  std::ofstream(dir.path() + "/steps.txt") << "snap home.png\n";
  ProgramRun relative = kavro("--home home --script steps.txt --out shots/new", "cd " + dir.path() + " && ");
  EXPECT_EQ(relative.status(), runner::ExitStatus::Done) << relative.output;
  EXPECT_TRUE(fs::exists(dir.path() + "/shots/new/home.png")) << relative.output;

  ProgramRun unreachable =
      kavro("--home " + dir.path() + "/home search java", "KAVRO_API_URL=http://127.0.0.1:1 ");
  EXPECT_EQ(unreachable.status(), runner::ExitStatus::Failed);
  EXPECT_NE(unreachable.output.find("search failed: "), std::string::npos) << unreachable.output;
  EXPECT_EQ(unreachable.output.find("Domain"), std::string::npos) << unreachable.output;
  ProgramRun badUrl = kavro("--home " + dir.path() + "/home show", "KAVRO_API_URL=nowhere ");
  EXPECT_EQ(badUrl.status(), runner::ExitStatus::Usage);
  EXPECT_NE(badUrl.output.find("bad $KAVRO_API_URL \"nowhere\""), std::string::npos) << badUrl.output;
}

// Habits a person meets at once: options written as --name=value, a byte-order mark, a block
// left open, "quit" given alone, an endless line, a picture's permissions, a snap that cannot be
// written, control characters typed into a field.
TEST(KavroProgram, SmallHabitsOfScriptsCommandsAndFiles) {
  test::TempDir dir;
  const std::string home = "--home " + dir.path() + "/home ";
  ProgramRun spaced = kavro(home + "search java --area 020000");
  ProgramRun joined = kavro(home + "search java --area=020000 --page=1");
  EXPECT_EQ(joined.status(), runner::ExitStatus::Done) << joined.output;
  EXPECT_NE(joined.output.find("search \"java\" in "), std::string::npos) << joined.output;
  EXPECT_EQ(joined.output, spaced.output);
  // An area the dictionary does not hold is refused, not searched for nothing.
  for (const std::string area : {"北京", "999999", "019900"}) {
    ProgramRun unknown = kavro(home + "search java --area " + area);
    EXPECT_EQ(unknown.status(), runner::ExitStatus::Usage) << area << ": " << unknown.output;
    EXPECT_EQ(unknown.output, "kavro: usage: search: --area \"" + area +
                                  "\" is no area code of the area dictionary (six digits, as 020000)\n");
  }
  ProgramRun district = kavro(home + "search java --area 010100");
  EXPECT_EQ(district.status(), runner::ExitStatus::Done) << district.output;

  std::ofstream(dir.path() + "/open.txt") << "show\nif 职位搜索\nshow\n";
  ProgramRun open = kavro(home + "--script " + dir.path() + "/open.txt");
  EXPECT_EQ(open.status(), runner::ExitStatus::Failed);
  EXPECT_NE(open.output.find("open.txt:2: \"if\" without \"end\""), std::string::npos) << open.output;

  std::ofstream(dir.path() + "/marked.txt") << "\xEF\xBB\xBF"
                                               "expect 职位搜索\n";
  ProgramRun marked = kavro(home + "--script " + dir.path() + "/marked.txt");
  EXPECT_EQ(marked.status(), runner::ExitStatus::Done) << marked.output;

  ProgramRun quit = kavro(home + "quit");
  EXPECT_EQ(quit.status(), runner::ExitStatus::Done) << quit.output;
  EXPECT_EQ(quit.output.find("unknown command"), std::string::npos) << quit.output;

  ProgramRun endless = kavro(home + "tap " + std::string(100000, 'x'));
  EXPECT_EQ(endless.status(), runner::ExitStatus::Failed);
  EXPECT_LT(endless.output.size(), 3000u) << "the message cuts its echo";
  EXPECT_NE(endless.output.find("bytes more"), std::string::npos) << endless.output.substr(0, 600);
  EXPECT_NE(endless.output.find("tap: nothing on screen is \"" + std::string(300, 'x')), std::string::npos)
      << "the message keeps its beginning: " << endless.output.substr(0, 600);
  // Cut once, between characters, never inside one, and the count left out is of what was typed.
  std::string wide;
  for (int i = 0; i < 1000; ++i) wide += "职";
  ProgramRun endlessWide = kavro(home + wide);
  const std::size_t more = endlessWide.output.find("... (");
  ASSERT_NE(more, std::string::npos) << endlessWide.output.substr(0, 600);
  EXPECT_EQ(endlessWide.output.substr(more - 3, 3), "职") << endlessWide.output.substr(0, 600);
  const std::size_t shown = more - endlessWide.output.find("\"职");
  const std::size_t counted = std::strtoul(endlessWide.output.c_str() + more + 5, nullptr, 10);
  EXPECT_GT(counted + shown, wide.size()) << endlessWide.output.substr(more);
  EXPECT_EQ(endlessWide.output.find("... (", more + 1), std::string::npos) << "one cut";

  std::ofstream(dir.path() + "/snaps.txt") << "snap screen.png\nmap open\nmap snap map.png\n"
                                           << "map snap " << dir.path() << "/none/map.png\n";
  // Pictures of an earlier run, left private, are written anew with the user's permissions.
  fs::create_directories(dir.path() + "/out");
  for (const char* picture : {"/out/screen.png", "/out/map.png"}) {
    std::ofstream(dir.path() + picture) << "old";
    fs::permissions(dir.path() + picture, fs::perms::owner_read | fs::perms::owner_write);
  }
  ProgramRun snaps =
      kavro(home + "--out " + dir.path() + "/out --script " + dir.path() + "/snaps.txt", "umask 022 && ");
  EXPECT_EQ(snaps.status(), runner::ExitStatus::Failed) << snaps.output;
  for (const char* picture : {"/out/screen.png", "/out/map.png"}) {
    EXPECT_EQ(fs::status(dir.path() + picture).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
        << picture;
    EXPECT_NE(fileText(dir.path() + picture), "old") << picture;
  }
  EXPECT_NE(snaps.output.find("snaps.txt:4: map snap: cannot write " + dir.path() + "/none/map.png: "),
            std::string::npos)
      << snaps.output;
  EXPECT_EQ(snaps.output.find("Domain"), std::string::npos) << snaps.output;

  std::ofstream(dir.path() + "/typed.txt") << "tap JobSearchController\ntap SearchBar\ntype a\x1b[2J"
                                              "b\nshow\n";
  ProgramRun typed = kavro(home + "--script " + dir.path() + "/typed.txt");
  EXPECT_EQ(typed.status(), runner::ExitStatus::Done) << typed.output;
  EXPECT_EQ(typed.output.find('\x1b'), std::string::npos) << "no escape reaches the terminal";
  EXPECT_NE(typed.output.find("a\\x1B[2Jb"), std::string::npos) << typed.output;
}

// A script or tour file that is empty or cut short fails (exit 1) without running a line; lines
// piped in run as they come, the last one without its newline too, but nothing at all fails.
TEST(KavroProgram, AnEmptyOrCutScriptOrTourFailsSayingSo) {
  test::TempDir dir;
  const std::string home = "--home " + dir.path() + "/home ";
  std::ofstream(dir.path() + "/empty.txt");
  ProgramRun empty = kavro(home + "--script " + dir.path() + "/empty.txt");
  EXPECT_EQ(empty.status(), runner::ExitStatus::Failed) << empty.output;
  EXPECT_NE(empty.output.find("kavro: " + dir.path() + "/empty.txt: the script is empty\n"),
            std::string::npos)
      << empty.output;
  ProgramRun emptyInput = kavro(home + "--script - </dev/null");
  EXPECT_EQ(emptyInput.status(), runner::ExitStatus::Failed) << emptyInput.output;
  EXPECT_NE(emptyInput.output.find("kavro: -: the script is empty\n"), std::string::npos)
      << emptyInput.output;
  ProgramRun emptyPipe = kavro(home + "--script -", "true | ");
  EXPECT_EQ(emptyPipe.status(), runner::ExitStatus::Failed) << emptyPipe.output;
  EXPECT_NE(emptyPipe.output.find("kavro: -: the script is empty\n"), std::string::npos) << emptyPipe.output;

  std::ofstream(dir.path() + "/cut.txt") << "expect 职位搜索\nexpect 职";
  ProgramRun cut = kavro(home + "--script " + dir.path() + "/cut.txt");
  EXPECT_EQ(cut.status(), runner::ExitStatus::Failed) << cut.output;
  EXPECT_NE(cut.output.find("cut.txt:2: the file ends inside this line"), std::string::npos) << cut.output;
  EXPECT_EQ(cut.output.find("> expect"), std::string::npos) << "nothing ran: " << cut.output;
  ProgramRun piped = kavro(home + "--script -", "printf 'expect 职位搜索\\nexpect 登录' | ");
  EXPECT_EQ(piped.status(), runner::ExitStatus::Done) << piped.output;
  EXPECT_NE(piped.output.find("> expect 登录"), std::string::npos) << piped.output;
  // Input that is no terminal is a script without --script too: a file redirected in is refused
  // empty or cut, and lines piped in stop at the first that fails.
  ProgramRun cutInput = kavro(home + "< " + dir.path() + "/cut.txt");
  EXPECT_EQ(cutInput.status(), runner::ExitStatus::Failed) << cutInput.output;
  EXPECT_NE(cutInput.output.find("kavro: -:2: the file ends inside this line"), std::string::npos)
      << cutInput.output;
  EXPECT_EQ(cutInput.output.find("> expect"), std::string::npos) << "nothing ran: " << cutInput.output;
  ProgramRun emptyInput2 = kavro(home + "< " + dir.path() + "/empty.txt");
  EXPECT_EQ(emptyInput2.status(), runner::ExitStatus::Failed) << emptyInput2.output;
  EXPECT_NE(emptyInput2.output.find("kavro: -: the script is empty\n"), std::string::npos)
      << emptyInput2.output;
  ProgramRun stops = kavro(home, "printf 'tap Nowhere\\nshow\\n' | ");
  EXPECT_EQ(stops.status(), runner::ExitStatus::Failed) << stops.output;
  EXPECT_NE(stops.output.find("kavro: -:1: tap: nothing on screen is \"Nowhere\""), std::string::npos)
      << stops.output;
  EXPECT_EQ(stops.output.find("> show"), std::string::npos) << stops.output;
  // A part of a text taps the view showing it, saying which text it was.
  ProgramRun part = kavro(home, "printf 'tap 职位搜索\\ntap 工作地\\n' | ");
  EXPECT_EQ(part.status(), runner::ExitStatus::Done) << part.output;
  EXPECT_NE(part.output.find("tap: \"工作地\" is part of \"工作地点\", which it tapped\n"), std::string::npos)
      << part.output;
  // A device that tells no size and holds no text is read as a stream, and refused at its first byte.
  ProgramRun zero = kavro(home + "--script /dev/zero");
  EXPECT_EQ(zero.status(), runner::ExitStatus::Failed) << zero.output;
  EXPECT_EQ(zero.output, "kavro: /dev/zero:1: the line holds a NUL byte: the script is no text\n");

  // The tour beside a binary of its own: found empty, it fails.
  const fs::path binary(KAVRO_BINARY);
  const fs::path own = fs::path(dir.path()) / "kavro";
  std::error_code ec;
  fs::create_hard_link(binary, own, ec);
  if (ec) fs::copy_file(binary, own, ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const char* beside : {"demo", "resources"})
    fs::create_directory_symlink(binary.parent_path() / beside, fs::path(dir.path()) / beside);
  std::ofstream(dir.path() + "/tour.txt");
  ProgramRun emptyTour = shell(own.string() + " tour " + dir.path() + "/pictures 2>&1");
  EXPECT_EQ(emptyTour.status(), runner::ExitStatus::Failed) << emptyTour.output;
  EXPECT_NE(emptyTour.output.find("kavro: tour.txt: the script is empty\n"), std::string::npos)
      << emptyTour.output;
  std::ofstream(dir.path() + "/tour.txt") << "snap 01-home.png\nsnap 02";
  ProgramRun cutTour = shell(own.string() + " tour " + dir.path() + "/pictures 2>&1");
  EXPECT_EQ(cutTour.status(), runner::ExitStatus::Failed) << cutTour.output;
  EXPECT_NE(cutTour.output.find("kavro: tour.txt:2: the file ends inside this line"), std::string::npos)
      << cutTour.output;
  EXPECT_FALSE(fs::exists(dir.path() + "/pictures/01-home.png")) << "nothing ran";

  // A tour against an API host that answers every call with 404, or refuses every connection, stops
  // where the screens left empty by it fail a step; that line ends with the host's answer to the
  // last request that failed.
  test::LoopbackHttpServer missing;
  std::uint16_t refusing = 0;
  ::close(test::listenOnLoopback(1, refusing));
  for (const std::string& api : {missing.url(""), "http://127.0.0.1:" + std::to_string(refusing)}) {
    SCOPED_TRACE(api);
    ProgramRun tour = kavro("--api " + api + " tour " + dir.path() + "/failing");
    EXPECT_EQ(tour.status(), runner::ExitStatus::Failed) << tour.output;
    std::smatch said;
    const std::string host = std::regex_replace(api, std::regex("\\."), "\\.");
    const std::string answer =
        api == missing.url("")
            ? "; the API host at " + host + " answered HTTP 404 to (/api/[^ ?]+)"
            : "; the request to the API host at " + host + " for (/api/[^ ?]+) failed: Connection refused";
    ASSERT_TRUE(std::regex_search(tour.output, said,
                                  std::regex("(^|\n)kavro: tour\\.txt:[0-9]+: [^\n]+" + answer +
                                             "( \\(the last of [0-9]+ requests that failed\\))?\n$")))
        << tour.output;
    if (api == missing.url("")) {
      // A path the host was asked for.
      const std::vector<test::RecordedRequest> asked = missing.requests();
      EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](const test::RecordedRequest& r) {
        return r.target.substr(0, r.target.find('?')) == said[2].str();
      })) << said[2];
    }
  }
}

// Lines piped in are held to the limit as they are read, a first line's byte-order mark not
// counted: a line of the limit behind a mark runs whole; a byte more is refused (exit 1) with the
// words every long line gets, as the first line behind a mark or without one, or a later line.
TEST(KavroProgram, ALineIsHeldToTheLimitBehindAByteOrderMarkToo) {
  test::TempDir dir;
  const std::string home = "--home " + dir.path() + "/home ";
  const std::string mark = "\xEF\xBB\xBF";
  const std::string comment = "#" + std::string(std::size_t(runner::ScriptLimit) - 1, 'x');
  const std::string refused = ": the line is longer than 4 MiB\n";
  struct Case {
    std::string name;
    std::string text;
    std::string said;  // "" when it runs
  };
  const std::vector<Case> cases = {
      {"marked", mark + comment + "\nexpect 职位搜索\n", ""},
      {"marked-longer", mark + comment + "x\nexpect 职位搜索\n", "kavro: -:1" + refused},
      {"longer", comment + "x\nexpect 职位搜索\n", "kavro: -:1" + refused},
      {"later-longer", mark + "expect 职位搜索\n" + comment + "x\nexpect 职位搜索\n", "kavro: -:2" + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "/" + c.name + ".txt";
    std::ofstream(path, std::ios::binary) << c.text;
    ProgramRun run = kavro(home + "--script -", "cat " + path + " | ");
    const std::string head = run.output.substr(0, 600);
    if (c.said.empty()) {
      EXPECT_EQ(run.status(), runner::ExitStatus::Done) << head;
      EXPECT_NE(run.output.find("> expect 职位搜索"), std::string::npos) << head;
      EXPECT_EQ(run.output.find("unknown command"), std::string::npos) << head;
    } else {
      EXPECT_EQ(run.status(), runner::ExitStatus::Failed) << head;
      EXPECT_TRUE(run.output.ends_with(c.said)) << head;
      EXPECT_EQ(run.output.find("xx"), std::string::npos) << "no part of the line ran: " << head;
    }
  }
}

// What the runner writes that the disk will not take fails the run, saying so; --help and --version
// take no other word; a resources folder that is not there, or empty, is said before anything runs.
TEST(KavroProgram, OutputThatCannotBeWrittenAndMissingResourcesFailTheRun) {
  test::TempDir dir;
  const std::string home = "--home " + dir.path() + "/home ";
  for (const std::string& words :
       std::vector<std::string>{"--help", "--version", home + "search java", home + "show"}) {
    ProgramRun full = shell(std::string(KAVRO_BINARY) + " " + words + " 2>&1 >/dev/full");
    EXPECT_EQ(full.status(), runner::ExitStatus::Failed) << words << ": " << full.output;
    EXPECT_EQ(full.output,
              "kavro: cannot write to standard output: " + std::string(std::strerror(ENOSPC)) + "\n")
        << words;
  }
  ProgramRun extra = kavro("--help extra");
  EXPECT_EQ(extra.status(), runner::ExitStatus::Usage) << extra.output;
  EXPECT_EQ(extra.output, "kavro: --help stands alone, not with \"extra\" (kavro --help)\n");
  ProgramRun before = kavro("show --version");
  EXPECT_EQ(before.status(), runner::ExitStatus::Usage) << before.output;
  EXPECT_EQ(before.output, "kavro: --version stands alone, not with \"show\" (kavro --help)\n");

  fs::create_directories(dir.path() + "/empty");
  std::ofstream(dir.path() + "/file") << "not a folder\n";
  for (const auto& [folder, problem] :
       std::vector<std::pair<std::string, std::string>>{{dir.path() + "/none", "not there"},
                                                        {dir.path() + "/empty", "empty"},
                                                        {dir.path() + "/file", "not a folder"}}) {
    ProgramRun blank = kavro(home + "tour " + dir.path() + "/pictures", "KAVRO_RESOURCES=" + folder + " ");
    EXPECT_EQ(blank.status(), runner::ExitStatus::Usage) << blank.output;
    EXPECT_EQ(blank.output, "kavro: $KAVRO_RESOURCES (" + folder + ") is " + problem + "\n");
    EXPECT_FALSE(fs::exists(dir.path() + "/pictures/01-home.png")) << "nothing ran";
  }
  ProgramRun secret = kavro("--api ftp://user:secret@127.0.0.1 show");
  EXPECT_EQ(secret.output, "kavro: bad --api URL \"ftp://127.0.0.1\": expected http://HOST[:PORT]\n");
  // A password may hold '/', '?', '#' or '@' as it was typed, and a URL may come without its scheme
  // or with one that is none: whichever option or variable names it, parsed or not, no message
  // shows any of the password.
  // Where the address after the '@' is good, what is refused is said to be the part before it.
  const std::string beforeAt =
      ": the user name and password before its '@' are refused (write a '/', '?', '#', '@', '%' or blank "
      "in them as %2F, %3F, %23, %40, %25 or %20)\n";
  const std::string expected = ": expected http://HOST[:PORT]\n";
  for (const auto& [url, shown, why] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"http://user:Xq/Zk@127.0.0.1:1", "http://127.0.0.1:1", beforeAt},
           {"http://user:Xq?Zk@127.0.0.1:1", "http://127.0.0.1:1", beforeAt},
           {"https://user:Xq#Zk@host/a?b#c", "https://host/a?b#c", beforeAt},
           {"http://user:Xq@Zk@127.0.0.1:1/", "http://127.0.0.1:1/", beforeAt},
           {"http://us Xq:Zk@127.0.0.1:1", "http://127.0.0.1:1", beforeAt},
           {"http://user:Xq%Zk@127.0.0.1:1", "http://127.0.0.1:1", beforeAt},
           {"http://user:Xq/Zk@127.0.0.1:x", "http://127.0.0.1:x", expected},
           {"user:Xq/Zk@127.0.0.1:1", "127.0.0.1:1", expected},
           {"Xq:Zk@127.0.0.1", "127.0.0.1", expected},
           {"user:Xq://Zk@host", "host", expected}}) {
    for (const std::string way : {"--api", "KAVRO_API_URL", "KAVRO_MAP_URL", "KAVRO_MAP_HOST"}) {
      SCOPED_TRACE(way + " " + url);
      ProgramRun run = way == "--api" ? kavro(home + "--api '" + url + "' map open")
                                      : kavro(home + "map open", way + "='" + url + "' ");
      EXPECT_EQ(run.status(), runner::ExitStatus::Usage) << run.output;
      const std::string named = way == "--api" ? "--api URL" : "$" + way;
      EXPECT_EQ(run.output, "kavro: bad " + named + " \"" + shown + "\"" + why);
      EXPECT_EQ(run.output.find("Xq"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("Zk"), std::string::npos) << run.output;
    }
  }
  // Written as asked, the same password serves: the run goes on to the host.
  ProgramRun escaped = kavro(home + "--api 'http://user:Xq%2FZk@127.0.0.1:1' show");
  EXPECT_NE(escaped.status(), runner::ExitStatus::Usage) << escaped.output;
  EXPECT_NE(escaped.output.find("<HomeViewController>"), std::string::npos) << escaped.output;
  EXPECT_EQ(escaped.output.find("Xq"), std::string::npos) << escaped.output;
}

// A resources file that is missing, cut short or does not parse would come up as blank texts, a
// home without buttons or a picture missing, with nothing said: each is said in one line, by its
// path and what is wrong (where it breaks, the first text it lacks), before anything runs.
TEST(KavroProgram, AMissingOrDamagedResourcesFileIsSaidBeforeAnythingRuns) {
  test::TempDir dir;
  const std::string resources = dir.path() + "/resources";
  fs::copy(std::string(KAVRO_SOURCE_DIR) + "/resources", resources, fs::copy_options::recursive);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto lineOf = [](const std::string& text, std::size_t at) {
    return std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  struct Damage {
    std::string file;  // in the resources folder
    std::string damaged;
    std::string place;  // after the path
    std::string reason;
  };
  std::vector<Damage> damages;
  {
    // One missing semicolon in the Chinese table, which every text of the application comes from.
    const std::string file = "zh-Hans.lproj/Localizable.strings";
    std::string text = read(resources + "/" + file);
    const std::size_t at = text.find("\"确定\";");
    ASSERT_NE(at, std::string::npos);
    damages.push_back({file, std::string(text).erase(at + 8, 1), ":" + lineOf(text, at), "expected ';'"});
  }
  {
    const std::string file = "en.lproj/System.strings";
    std::string text = read(resources + "/" + file);
    const std::size_t at = text.find('"', text.find(" = ", text.find(";") + 1));
    ASSERT_NE(at, std::string::npos);
    std::string damaged = text.substr(0, at) + "\"\\u12G4\";\n";
    damages.push_back({file, damaged, ":" + lineOf(text, at), "bad \\u escape"});
  }
  {
    // The home's skin with an end tag misspelt, and with its result turned to a failure.
    const std::string file = "Images/skin.xml";
    std::string text = read(resources + "/" + file);
    const std::size_t at = text.find("</tintColor>");
    ASSERT_NE(at, std::string::npos);
    const std::size_t column = at - text.rfind('\n', at);
    damages.push_back({file, std::string(text).replace(at, 12, "</tintColour>"),
                       ":" + lineOf(text, at) + ":" + std::to_string(column + 2), "mismatched tag"});
    const std::size_t result = text.find("<result>1</result>");
    ASSERT_NE(result, std::string::npos);
    damages.push_back({file, std::string(text).replace(result + 8, 1, "0"), "",
                       "no skin in it (a <result> of 1 and <item>s in its <resultbody>)"});
  }
  {
    const std::string file = "Images/app_home/skin.xml";
    std::string text = read(resources + "/" + file);
    damages.push_back({file, text.substr(0, text.size() / 2), ":" + lineOf(text, text.size() / 2) + ":", ""});
  }
  {
    // A picture cut short, and one with a byte of its pixels changed.
    const std::string file = "mapsdk.bundle/images/pin_red.png";
    std::string bytes = read(resources + "/" + file);
    ASSERT_GT(bytes.size(), 100u);
    const std::size_t idat = bytes.find("IDAT") - 4;
    damages.push_back({file, bytes.substr(0, idat + 20), ": byte " + std::to_string(idat),
                       "the file ends inside the IDAT chunk"});
    std::string changed = bytes;
    changed[idat + 10] = static_cast<char>(changed[idat + 10] ^ 0x01);
    damages.push_back(
        {file, changed, ": byte " + std::to_string(idat), "the IDAT chunk fails its check sum"});
  }
  damages.push_back({"Config/client.sign",
                     "100\xff"
                     "01\n",
                     ": byte 3", "not UTF-8 text"});

  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.file + damage.place);
    const std::string path = resources + "/" + damage.file;
    const std::string kept = read(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << damage.damaged;
    ProgramRun run = kavro("tour " + dir.path() + "/pictures", "KAVRO_RESOURCES=" + resources + " ");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kept;
    EXPECT_EQ(run.status(), runner::ExitStatus::Usage) << run.output;
    const std::string said = "kavro: a resources file does not parse: " + path + damage.place;
    if (damage.reason.empty()) {
      // Where a cut document ends depends on where the cut fell: the line and a column are said.
      EXPECT_EQ(run.output.rfind(said, 0), 0u) << run.output;
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    } else {
      EXPECT_EQ(run.output, said + ": " + damage.reason + "\n");
    }
    EXPECT_FALSE(fs::exists(dir.path() + "/pictures/01-home.png")) << "nothing ran";
  }

  // A table cut at a line's end still parses, and lacks the texts after the cut: the home's buttons
  // among them in the Chinese table.
  auto keysOf = [](const std::string& text) {
    auto table = platform::StringTable::parse(text);
    EXPECT_TRUE(table);
    std::vector<std::string> keys;
    for (std::string_view key : table ? table->keys() : std::vector<std::string_view>())
      keys.emplace_back(key);
    return keys;
  };
  for (const auto& [file, from] : std::vector<std::pair<std::string, std::string>>{
           {"zh-Hans.lproj/Localizable.strings", "\"home_entry_jobsearch\""},
           {"en.lproj/System.strings", ""},
           {"Localizable.Resume.EN.strings", ""}}) {
    SCOPED_TRACE(file);
    const std::string path = resources + "/" + file;
    const std::string kept = read(path);
    // From the named line, else from the last line that holds a text.
    const std::size_t at = from.empty() ? kept.rfind('\n', kept.rfind(';')) + 1 : kept.find("\n" + from) + 1;
    ASSERT_GT(at, 0u);
    const std::string cut = kept.substr(0, at);
    const std::vector<std::string> all = keysOf(kept), left = keysOf(cut);
    ASSERT_LT(left.size(), all.size());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << cut;
    ProgramRun run = kavro("tour " + dir.path() + "/pictures", "KAVRO_RESOURCES=" + resources + " ");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << kept;
    EXPECT_EQ(run.status(), runner::ExitStatus::Usage) << run.output;
    const std::size_t lacked = all.size() - left.size();
    EXPECT_EQ(run.output, "kavro: a resources file is not whole: " + path + ": it lacks the text \"" +
                              all[left.size()] + "\"" +
                              (lacked > 1 ? " and " + std::to_string(lacked - 1) + " more of the " +
                                                std::to_string(all.size()) + " it ships with"
                                          : std::string()) +
                              "\n");
    EXPECT_FALSE(fs::exists(dir.path() + "/pictures/01-home.png")) << "nothing ran";
  }

  // A file the application reads at its start gone, or something else in its place: a folder is
  // refused as a named pipe is, never walked into or waited on.
  enum class InPlace { Nothing, Folder, Pipe, FileAsFolder };
  for (const auto& [file, put, said] : std::vector<std::tuple<std::string, InPlace, std::string>>{
           {"Config/client.sign", InPlace::Nothing, "is missing: "},
           {"Images/skin.xml", InPlace::Nothing, "is missing: "},
           {"Images/button_bg@2x.png", InPlace::Nothing, "is missing: "},
           {"zh-Hans.lproj/System.strings", InPlace::Nothing, "is missing: "},
           {"mapsdk.bundle/images/pin_red.png", InPlace::Folder, "cannot be read: "},
           {"mapsdk.bundle/images/pin_red.png", InPlace::Pipe, "cannot be read: "},
           {"en.lproj/Localizable.strings", InPlace::FileAsFolder, "is missing: "}}) {
    SCOPED_TRACE(file + " " + std::to_string(static_cast<int>(put)));
    const std::string path = resources + "/" + file;
    const std::string moved = dir.path() + "/moved";
    // A file where its folder should be: the first file under that folder is the one said.
    const std::string away = put == InPlace::FileAsFolder ? fs::path(path).parent_path().string() : path;
    fs::rename(away, moved);
    if (put == InPlace::Folder) fs::create_directories(path + "/inside");
    if (put == InPlace::Pipe) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    if (put == InPlace::FileAsFolder) std::ofstream(away) << "a file\n";
    ProgramRun run = kavro("tour " + dir.path() + "/pictures", "KAVRO_RESOURCES=" + resources + " ");
    fs::remove_all(away);
    fs::rename(moved, away);
    EXPECT_EQ(run.status(), runner::ExitStatus::Usage) << run.output;
    const std::string why = put == InPlace::Folder ? ": a folder, not a regular file"
                            : put == InPlace::Pipe ? ": not a regular file"
                                                   : "";
    EXPECT_EQ(run.output, "kavro: a resources file " + said + path + why + "\n");
    EXPECT_FALSE(fs::exists(dir.path() + "/pictures/01-home.png")) << "nothing ran";
  }
  // Put back whole, the folder serves.
  ProgramRun whole = kavro("--home " + dir.path() + "/home show", "KAVRO_RESOURCES=" + resources + " ");
  EXPECT_EQ(whole.status(), runner::ExitStatus::Done) << whole.output;
}

// A $KAVRO_FONT that is no regular file does not hold the start: a named pipe no writer opens, or a
// device, is said once, in one line, and the run goes on with the installed font.
TEST(KavroProgram, AFontThatIsNoRegularFileIsSaidAndPassedOver) {
  test::TempDir dir;
  const std::string pipe = dir.path() + "/font.ttc";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& font : {pipe, std::string("/dev/zero")}) {
    ProgramRun run = kavro("--home " + dir.path() + "/home show", "KAVRO_FONT=" + font + " ");
    EXPECT_EQ(run.status(), runner::ExitStatus::Done) << run.output;
    const std::string said = "kavro: $KAVRO_FONT (" + font +
                             ") is not a font that can be loaded (not a regular file); looking for an "
                             "installed one\n";
    const std::size_t at = run.output.find(said);
    EXPECT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(said, at + 1), std::string::npos) << "said once: " << run.output;
    EXPECT_NE(run.output.find("<HomeViewController>"), std::string::npos) << run.output;
  }
}

// A signal during a tour or a script ends it as a person expects: Ctrl-C fails the command as
// interrupted and the run with it (exit 1); a termination, a hang-up or Ctrl-\ ends the process as
// that signal ends it. So during the start as well (held here by an API host that never answers);
// either way the tour's temporary home is removed.
TEST(KavroProgram, ASignalDuringATourRemovesItsTemporaryHome) {
  std::uint16_t port = 0;
  const int quietHost = test::listenOnLoopback(16, port);
  ASSERT_GE(quietHost, 0);
  for (const bool duringTheStart : {false, true}) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(duringTheStart ? "during the start, " : "during the tour, ") +
                   strsignal(signal));
      test::TempDir dir;
      fs::create_directories(dir.path() + "/tmp");
      const std::string err = dir.path() + "/err";
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::setenv("TMPDIR", (dir.path() + "/tmp").c_str(), 1);
        ::unsetenv("KAVRO_HOME");
        if (duringTheStart)
          ::setenv("KAVRO_API_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
        // Ended as Ctrl-\ ends it, with no core file left behind.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::freopen("/dev/null", "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        const std::string pictures = dir.path() + "/pictures";
        ::execl(KAVRO_BINARY, "kavro", "tour", pictures.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      ASSERT_GT(pid, 0);
      int status = 0;
      bool ended = false;
      int taken = -1;
      if (duringTheStart) {
        // Once the start has asked the host and waits for its answer.
        pollfd asked{quietHost, POLLIN, 0};
        ASSERT_EQ(::poll(&asked, 1, 60 * 1000), 1) << fileText(err);
        taken = ::accept(quietHost, nullptr, nullptr);
      } else {
        // Once the tour has written its first picture.
        while (!fs::exists(dir.path() + "/pictures/01-home.png") && !ended) {
          ended = ::waitpid(pid, &status, WNOHANG) == pid;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      ASSERT_FALSE(ended) << fileText(err);
      ::kill(pid, signal);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (taken >= 0) ::close(taken);
      // The run's other connections go too: the next run's is the one waited for.
      for (pollfd more{quietHost, POLLIN, 0}; ::poll(&more, 1, 0) == 1;)
        ::close(::accept(quietHost, nullptr, nullptr));
      if (signal == SIGINT) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(fileText(err).find("interrupted"), std::string::npos) << fileText(err);
        // The start says how long it waited, and for which host.
        if (duringTheStart) {
          EXPECT_TRUE(std::regex_search(
              fileText(err), std::regex("(^|\n)kavro: the start did not settle: interrupted after [0-9.]+ s "
                                        "of waiting for requests to the API host at "
                                        "http://127\\.0\\.0\\.1:" +
                                        std::to_string(port) + "\n")))
              << fileText(err);
        }
      } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << status << fileText(err);
        EXPECT_EQ(WTERMSIG(status), signal);
      }
      EXPECT_TRUE(fs::is_empty(dir.path() + "/tmp")) << "the tour's home is removed";
    }
  }
  ::close(quietHost);

  // A hang-up ignored by whoever started the tour (nohup) is ignored by it too: the tour goes on.
  test::TempDir dir;
  const std::string err = dir.path() + "/err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGHUP, SIG_IGN);
    std::freopen("/dev/null", "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    const std::string pictures = dir.path() + "/pictures";
    ::execl(KAVRO_BINARY, "kavro", "--home", (dir.path() + "/home").c_str(), "tour", pictures.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  auto written = [&](const std::string& picture) {
    while (!fs::exists(dir.path() + "/pictures/" + picture) && !ended) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !ended;
  };
  ASSERT_TRUE(written("01-home.png")) << fileText(err);
  ::kill(pid, SIGHUP);
  ASSERT_TRUE(written("03-area-picker.png")) << fileText(err);
  ::kill(pid, SIGTERM);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status << fileText(err);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// The runner leaves the application's data folder to the application: on a fresh home the first
// start is a first install, not an upgrade.
TEST(KavroProgram, TheFirstStartOnAFreshHomeIsAFirstInstall) {
  test::TempHome home;
  ProgramRun first = kavro("--home " + home.path() + " show");
  ASSERT_EQ(first.status(), runner::ExitStatus::Done) << first.output;
  EXPECT_EQ(AppCoreInfo::getCoreDB()->getIntValue(STORE_CORE_CLIENT_VERSION_INFO, "storeKey_isAppUpdated"),
            0);
  AppCoreInfo::destroyAppCoreInfo();
}

}  // namespace
}  // namespace kavro
