/*
 * Tests the campus screens against a fixture server: the group detail, talk detail and group-area
 * picker screens, and the company header's tracking. Each test opens a screen through an installed
 * feature hook or a factory method. It settles the UI, waits until the screen's data reads Loaded,
 * then compares the title and value rows against the request targets the server recorded. Failure
 * cases answer with an error, check that the error row is shown, then clear the answers and tap
 * that row to load again. TearDown resets the shared feature hooks, since installFeatureScreens
 * leaves them set for later tests.
 */
#include <gtest/gtest.h>

#include "app/campus/CampusGroupDetailController.h"
#include "app/campus/CampusTalkDetailController.h"
#include "app/campus/GroupAreaPickerController.h"
#include "app/home/FeatureScreensInstall.h"
#include "app/jobsearch/CompanyDetailHeaderView.h"
#include "app/jobsearch/FeatureScreens.h"
#include "app/shell/AppTracking.h"
#include "kit/ui/AppControllers.h"
#include "kit/ui/TitleValueCell.h"
#include "tests/app/account/ScreenServerTest.h"

namespace kavro {
namespace {

// A group job list as the job screens write one: it opens the area picker and keeps the pick.
class AreaFilterScreen : public UIBasicController, public pickerControllerDelegate {
 public:
  // Every record the picker hands over, in the order handed. The callback returns true for every
  // pick.
  std::vector<std::shared_ptr<DataItemDetail>> picked;
  bool finishPicker(PickerController&, const std::shared_ptr<DataItemDetail>& data) override {
    picked.push_back(data);
    return true;
  }
};

class CampusScreensTest : public test::ScreenServerTest {
 protected:
  void TearDown() override {
    // Clears the hooks installed by installFeatureScreens before the base teardown, so later tests
    // do not open screens through them.
    FeatureScreens::shared() = {};
    ScreenServerTest::TearDown();
  }
  static std::vector<std::pair<std::string, std::string>> rowsOf(CampusFactsController& screen) {
    // Builds the (title, value) pair of every row in list order. It assumes the facts and their
    // list exist, so it is called only after loaded() succeeded.
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : screen.facts()->listData()->dataList())
      rows.emplace_back(row->getItemTitle(), row->getItemValue());
    return rows;
  }
  bool loaded(const CampusFactsController& screen) {
    // Both conditions are needed, because facts() is null until the screen has made its data.
    return waitFor(
        [&] { return screen.facts() && screen.facts()->listViewDataStatus() == ListViewDataStatus::Loaded; });
  }
};

TEST_F(CampusScreensTest, TheGroupScreenOpensThroughItsHookFromTheMostRecentScreenAndShowsTheGroup) {
  home::installFeatureScreens();
  FeatureScreens::shared().openGroupDetail("9001", CampusGroupType::Job);
  auto screen =
      std::dynamic_pointer_cast<CampusGroupDetailController>(AppControllers::mostRecentController());
  ASSERT_TRUE(screen);
  // Settling lets the push finish before the top screen is checked.
  settle();
  EXPECT_EQ(nav->topViewController(), screen) << "pushed on the most recent screen's navigation";
  EXPECT_EQ(screen->groupId(), "9001");
  EXPECT_EQ(screen->groupType(), CampusGroupType::Job);
  // Until the answer arrives the title is the generic text; the group name from the answer
  // replaces it.
  EXPECT_EQ(screen->title(), text("campus_group_title"));

  ASSERT_TRUE(loaded(*screen));
  EXPECT_EQ(screen->title(), "浦江数据集团");
  auto calls = requestsFor("/api/campus/get_group_info.php");
  ASSERT_EQ(calls.size(), 1u);
  // CampusGroupType::Job is sent as grouptype=2; the campus-talk tests below expect grouptype=1
  // for CampusTalk.
  EXPECT_TRUE(calls[0].target.starts_with("/api/campus/get_group_info.php?groupid=9001&grouptype=2&"))
      << calls[0].target;
  auto rows = rowsOf(*screen);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], std::make_pair(text("campus_group_cotype"), std::string("民营公司")));
  EXPECT_EQ(rows[3], std::make_pair(text("campus_group_jobcount"), std::string("36")));
  // The list shows one row per fact, five here.
  EXPECT_EQ(screen->factList()->numberOfRowsInSection(0), 5);
  auto cell = std::dynamic_pointer_cast<TitleValueCell>(
      screen->factList()->cellForRowAtIndexPath(platform::IndexPath::forRow(1, 0)));
  ASSERT_TRUE(cell);
  // Row 1 is the company size, in the cell's right-hand value label.
  EXPECT_EQ(cell->rightValueLabel()->text(), "1000-5000人");
  const std::vector<std::pair<std::string, std::string>> all = {
      {text("campus_group_cotype"), "民营公司"},
      {text("campus_group_cosize"), "1000-5000人"},
      {text("campus_group_indtype"), "计算机软件"},
      {text("campus_group_jobcount"), "36"},
      {text("campus_group_groupinfo"),
       "集团下设软件、数据与咨询三家子公司，2013 年校园招聘覆盖上海、北京、成都。"}};
  EXPECT_EQ(rows, all);

  // A second load whose answer has fewer facts shows those alone: nothing of the first answer stays.
  server.setAnswer("/api/campus/get_group_info.php", 200,
                   "<responsemessage><result>1</result><resultbody><groupname>浦江二部</groupname>"
                   "<jobnum>40</jobnum></resultbody></responsemessage>");
  // A reload with the shortened answer set just above.
  screen->facts()->refreshData();
  // Waits for the second request first, since the status may still read Loaded from the first
  // answer.
  ASSERT_TRUE(waitFor([&] { return requestsFor("/api/campus/get_group_info.php").size() == 2; }));
  ASSERT_TRUE(loaded(*screen));
  EXPECT_EQ(rowsOf(*screen),
            (std::vector<std::pair<std::string, std::string>>{{text("campus_group_jobcount"), "40"}}));
  // Rows, title and detail info all come from the new answer alone: the first answer's cotype is
  // gone, not merged in.
  EXPECT_EQ(screen->factList()->numberOfRowsInSection(0), 1);
  EXPECT_EQ(screen->title(), "浦江二部");
  EXPECT_FALSE(screen->detailInfo()->hasKey("cotype"));
}

// The group of a campus talk: the group asked for is that one, the first time and again.
TEST_F(CampusScreensTest, AFailedGroupAnswerShowsTheErrorRowAndATapAsksAgain) {
  // An answer carrying an error message; the fixture serves it until clearAnswers.
  server.setAnswer("/api/campus/get_group_info.php", 200, failure("集团不存在"));
  auto screen = CampusGroupDetailController::openWithGroupId("1", CampusGroupType::CampusTalk);
  settle();
  ASSERT_TRUE(loaded(*screen));
  // The failure shows no fact rows, only its message as the error tip, and the title keeps its
  // generic text.
  EXPECT_TRUE(rowsOf(*screen).empty());
  EXPECT_EQ(screen->facts()->getErrorTipsMessage(), "集团不存在");
  EXPECT_EQ(screen->title(), text("campus_group_title"));

  server.clearAnswers();
  // Row 0 is the error row; tapping it loads again, now with the default answer.
  screen->factList()->tapRowAtIndexPath(platform::IndexPath::forRow(0, 0));
  ASSERT_TRUE(loaded(*screen));
  EXPECT_EQ(rowsOf(*screen).size(), 5u);
  auto calls = requestsFor("/api/campus/get_group_info.php");
  ASSERT_EQ(calls.size(), 2u);
  // Both requests name the same group and CampusTalk's grouptype=1.
  for (const auto& call : calls)
    EXPECT_TRUE(call.target.starts_with("/api/campus/get_group_info.php?groupid=1&grouptype=1&"))
        << call.target;
}

// Opened for the group of a campus talk, the picker asks for that group's areas.
TEST_F(CampusScreensTest, TheAreaPickerOpensThroughItsHookAndHandsThePickedAreaToItsDelegate) {
  // Pushed first so the picker has a screen to present over and a delegate to hand its pick to.
  auto filter = UIBasicController::create<AreaFilterScreen>();
  nav->pushViewController(filter, false);
  settle();
  home::installFeatureScreens();
  FeatureScreens::shared().openGroupAreaPicker("9001", CampusGroupType::CampusTalk, filter);
  auto presented = std::dynamic_pointer_cast<platform::NavigationController>(nav->presentedViewController());
  ASSERT_TRUE(presented) << "modal";
  // The presentation runs through settle: it is not yet visible right after opening.
  EXPECT_FALSE(presented->isViewVisible()) << "the picker slides up over the list";
  settle();
  EXPECT_TRUE(presented->isViewVisible());
  auto picker = std::dynamic_pointer_cast<GroupAreaPickerController>(presented->topViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->title(), text("campus_group_area_title"));

  auto list = picker->listForPicker();
  ASSERT_TRUE(waitFor([&] {
    return list->dataOfSection(0) &&
           list->dataOfSection(0)->listViewDataStatus() == ListViewDataStatus::Loaded;
  }));
  auto calls = requestsFor("/api/campus/get_group_jobarea.php");
  ASSERT_EQ(calls.size(), 1u);
  // Opened for CampusTalk, the area request carries grouptype=1.
  EXPECT_TRUE(calls[0].target.starts_with("/api/campus/get_group_jobarea.php?groupid=9001&grouptype=1&"))
      << calls[0].target;
  ASSERT_EQ(list->numberOfRowsInSection(0), 3);
  EXPECT_EQ(list->cellForRowAtIndexPath(platform::IndexPath::forRow(1, 0))->textLabel()->text(), "北京");

  // Tapping a row hands its record to the delegate and dismisses the picker.
  list->tapRowAtIndexPath(platform::IndexPath::forRow(1, 0));
  settle();
  ASSERT_EQ(filter->picked.size(), 1u);
  EXPECT_EQ(filter->picked[0]->getString("code"), "010000");
  auto beijing = DataItemDetail::newDetail();
  beijing->setString("010000", "code");
  beijing->setString("北京", "value");
  // The record compares equal to one holding only code and value, so nothing else is attached to
  // it.
  EXPECT_TRUE(filter->picked[0]->isEqualToDataItemDetail(beijing.get())) << "the whole record";
  EXPECT_EQ(nav->presentedViewController(), nullptr);
}

// A failed answer is no area: its row asks again, for the same group, and hands nobody a pick.
TEST_F(CampusScreensTest, AFailedAreaAnswerPicksNothingAndATapAsksAgain) {
  server.setAnswer("/api/campus/get_group_jobarea.php", 200, failure("集团不存在"));
  auto filter = UIBasicController::create<AreaFilterScreen>();
  nav->pushViewController(filter, false);
  settle();
  // Made directly, without the hook, for a Job group, so grouptype=2 is expected below.
  auto picker = GroupAreaPickerController::groupAreaPickerController("9001", CampusGroupType::Job, filter);
  settle();
  auto list = picker->listForPicker();
  auto section = [&] { return list->dataOfSection(0); };
  ASSERT_TRUE(
      waitFor([&] { return section() && section()->listViewDataStatus() == ListViewDataStatus::Loaded; }));
  // The failed answer leaves a single row: the error row.
  ASSERT_EQ(list->numberOfRowsInSection(0), 1);
  EXPECT_EQ(section()->getErrorTipsMessage(), "集团不存在");

  server.clearAnswers();
  // Tapping the error row loads again instead of picking, so the delegate gets nothing and the
  // picker stays open.
  list->tapRowAtIndexPath(platform::IndexPath::forRow(0, 0));
  settle();
  EXPECT_TRUE(filter->picked.empty());
  EXPECT_TRUE(nav->presentedViewController()) << "the picker stays";
  // The reload replaces the error row with the three areas of the default answer.
  ASSERT_TRUE(waitFor([&] { return list->numberOfRowsInSection(0) == 3; }));
  auto calls = requestsFor("/api/campus/get_group_jobarea.php");
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls)
    EXPECT_TRUE(call.target.starts_with("/api/campus/get_group_jobarea.php?groupid=9001&grouptype=2&"))
        << call.target;
}

TEST_F(CampusScreensTest, ThePickerWithoutAScreenForDelegateOpensFromTheMostRecentScreen) {
  // With no delegate, the picker presents itself from the most recent screen.
  auto picker =
      GroupAreaPickerController::groupAreaPickerController("9001", CampusGroupType::CampusTalk, nullptr);
  settle();
  EXPECT_TRUE(nav->presentedViewController());
  auto list = picker->listForPicker();
  ASSERT_TRUE(waitFor([&] {
    return list->dataOfSection(0) &&
           list->dataOfSection(0)->listViewDataStatus() == ListViewDataStatus::Loaded;
  }));
  list->tapRowAtIndexPath(platform::IndexPath::forRow(0, 0));
  settle();
  // A picked row still closes the picker though there is no delegate to hand it to.
  EXPECT_EQ(nav->presentedViewController(), nullptr) << "closes though nobody hears the pick";
}

TEST_F(CampusScreensTest, TheTalkScreenShowsTheTalk) {
  // Opened by its factory alone, the talk screen is pushed on top of the navigation.
  auto screen = CampusTalkDetailController::openWithExpkid("55120");
  settle();
  ASSERT_EQ(nav->topViewController(), screen);
  ASSERT_TRUE(loaded(*screen));
  EXPECT_EQ(screen->title(), "上海浦江数据科技有限公司");
  auto rows = rowsOf(*screen);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], std::make_pair(text("campus_talk_school"), std::string("复旦大学")));
  // at(0) throws rather than reading past the end if no request was made.
  EXPECT_NE(requestsFor("/api/campus/get_project_info.php").at(0).target.find("expkid=55120"),
            std::string::npos);
  const std::vector<std::pair<std::string, std::string>> all = {
      {text("campus_talk_school"), "复旦大学"},
      {text("campus_talk_address"), "邯郸校区光华楼东辅楼 102"},
      {text("campus_talk_talktime"), "2013-10-16 14:00"},
      {text("campus_talk_city"), "上海"}};
  EXPECT_EQ(rows, all);
}

// A fact the server leaves empty gets no row; the others keep their order.
TEST_F(CampusScreensTest, TheTalkScreenLeavesOutFactsTheServerLeftEmpty) {
  // The address is empty and the city is missing, so only school and talk time get rows, in that
  // order.
  server.setAnswer(
      "/api/campus/get_project_info.php", 200,
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><responsemessage><result>1</result>"
      "<status>0</status><message></message><resultbody><expkid>7</expkid><coname>某公司</coname>"
      "<school>同济大学</school><address></address><talktime>2013-10-17 09:00</talktime>"
      "</resultbody></responsemessage>");
  auto screen = CampusTalkDetailController::openWithExpkid("7");
  settle();
  ASSERT_TRUE(loaded(*screen));
  const std::vector<std::pair<std::string, std::string>> shown = {
      {text("campus_talk_school"), "同济大学"}, {text("campus_talk_talktime"), "2013-10-17 09:00"}};
  EXPECT_EQ(rowsOf(*screen), shown);
}

TEST_F(CampusScreensTest, TheCompanyHeaderOnACampusScreenCountsUnderThatScreensPoint) {
  // Logs in first, so the header's action goes through and records tracking.
  logIn();
  auto talk = UIBasicController::create<CampusTalkDetailController>();
  // Neither screen is pushed: the header reads only its owning screen to pick the tracking point,
  // one for the talk screen and one for the group screen.
  CompanyDetailHeaderView::viewForCoid("5", "某公司", talk)->openFansCoHomePage();
  auto group = UIBasicController::create<CampusGroupDetailController>();
  CompanyDetailHeaderView::viewForCoid("5", "某公司", group)->openFansCoHomePage();
  settle();
  auto data = AppTracking::getTrackingPostData();
  // The posted tracking bytes are searched as text for both point names.
  std::string all(data.begin(), data.end());
  EXPECT_NE(all.find("TRACKING_CAMPUS_TALKDETAIL_FANS"), std::string::npos) << all;
  EXPECT_NE(all.find("TRACKING_CAMPUS_GROUPINFO_FANS"), std::string::npos) << all;
}

}  // namespace
}  // namespace kavro
