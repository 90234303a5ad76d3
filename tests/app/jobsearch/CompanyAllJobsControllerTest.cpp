/*
 * Tests the company all-jobs screen and its group variant against the fixture server: the title,
 * the rows and their cells, the area filter and the detail pager. SetUp replaces the group area
 * picker hook in FeatureScreens. Each call then appends the group id, the group type as an int and
 * the delegate to GroupAreaPickerController::opened, so a test can check what the group screen
 * asked for without a picker being shown. `open` builds the screen, gives it an id and a name,
 * pushes it without animation and loads its view. `loaded` waits until section 0 of the list
 * reports Loaded. TearDown empties the hook and the record before the base teardown runs.
 */
#include <gtest/gtest.h>

#include "app/community/FansEmptyCell.h"
#include "app/jobsearch/AreaPickerController.h"
#include "app/jobsearch/CompanyAllJobsController.h"
#include "app/jobsearch/FeatureScreens.h"
#include "app/jobsearch/GroupAllJobsController.h"
#include "app/jobsearch/JobDetailView.h"
#include "app/jobsearch/JobListCoAllJobsCell.h"
#include "kit/ui/PageTurnController.h"
#include "platform/foundation/Format.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/jobsearch/JobDetailViewTestSupport.h"

namespace kavro::test {

// Stand-in for the campus group's area picker (another target), reached through its hook.
struct GroupAreaPickerController {
  // One entry per hook call, in call order: index 0 is the id, 1 the group type as an int32, 2 the
  // delegate. SetUp and TearDown both clear it, so counts start from zero in each test.
  static inline std::vector<platform::Arguments> opened;
};

namespace {

class CompanyAllJobsControllerTest : public JobScreenTest {
 protected:
  void SetUp() override {
    JobScreenTest::SetUp();
    // `open` pushes onto `nav`, so the navigation is opened before any test builds a screen.
    openNavigation();
    GroupAreaPickerController::opened.clear();
    // The delegate is stored as a platform::Object so a test can compare it by pointer with the
    // screen that opened the picker.
    FeatureScreens::shared().openGroupAreaPicker =
        [](std::string_view id, CampusGroupType type,
           const std::shared_ptr<pickerControllerDelegate>& delegate) {
          GroupAreaPickerController::opened.push_back(
              {platform::Value(std::string(id)), platform::Value(static_cast<std::int32_t>(type)),
               platform::Value(std::dynamic_pointer_cast<platform::Object>(delegate))});
        };
  }
  // The picker's record holds the screen: it must not live on into the exit, past the services
  // the screen's teardown still reaches.
  void TearDown() override {
    FeatureScreens::shared() = {};
    GroupAreaPickerController::opened.clear();
    JobScreenTest::TearDown();
  }
  // Defaults to the company screen. The group tests pass GroupAllJobsController, which must be
  // creatable the same way and take the same id and name setters.
  template <class T = CompanyAllJobsController>
  std::shared_ptr<T> open(std::string_view id, std::string_view name = {}) {
    auto screen = UIBasicController::create<T>();
    screen->setIdForAllJobs(id);
    // An empty name is the default; the title rules for short names are tested below.
    screen->setTitleCompanyName(name);
    nav->pushViewController(screen, false);
    // Builds the view here, so the list exists and its first request can start before the test
    // reads anything.
    screen->view();
    return screen;
  }
  // Waits through settle. A section that does not exist yet counts as not loaded instead of
  // failing, so the wait covers the time before the list builds its data.
  bool loaded(CompanyAllJobsController& c) {
    return settle([&] {
      auto s = c.listViewAllJobs()->dataOfSection(0);
      return s && s->listViewDataStatus() == ListViewDataStatus::Loaded;
    });
  }
  // The area filter is the right bar button, and its enabled state follows whether any rows
  // arrived.
  static bool filterEnabled(CompanyAllJobsController& c) {
    return c.navigationItem()->rightBarButtonItem()->isEnabled();
  }
};

TEST_F(CompanyAllJobsControllerTest, ListsTheCompanysJobsWithTheirCountInTheTitle) {
  // A company name longer than one character is put in front of the localized all-jobs suffix.
  auto screen = open("2310486", "上海浦江数据科技有限公司");
  EXPECT_EQ(screen->titleView()->mainTitle()->text(),
            "上海浦江数据科技有限公司" + text("fans_company_all_jobs"));
  // The filter stays off until a first page with rows has arrived.
  EXPECT_FALSE(filterEnabled(*screen));
  ASSERT_TRUE(loaded(*screen));
  auto section = screen->listViewAllJobs()->dataOfSection(0);
  ASSERT_EQ(section->count(), 3u);
  EXPECT_TRUE(filterEnabled(*screen));
  EXPECT_EQ(screen->titleView()->subTitle()->text(),
            platform::format(text("common_text_total_num_format__int"), static_cast<std::int64_t>(3)));
  for (const auto& row : section->listData()->dataList()) {
    // Each row has the flag set, and set to false: the company list does not repeat the company on
    // every row.
    EXPECT_TRUE(row->hasNeedShowCompanyInfo());
    EXPECT_FALSE(row->getNeedShowCompanyInfo());
  }
  // The first request asks for page 1 of 10 with an empty area.
  auto asked = targetsOf("/api/job/get_co_alljob.php?jobarea=&coid=2310486&pageno=1&pagesize=10&");
  EXPECT_EQ(asked.size(), 1u);

  // Each row holds its name and its info line, with the margins binding gives them.
  for (int row = 0; row < 3; ++row) {
    auto cell = std::dynamic_pointer_cast<JobListCoAllJobsCell>(
        screen->listViewAllJobs()->cellForRowAtIndexPath(platform::IndexPath::forRow(row, 0)));
    ASSERT_TRUE(cell) << row;
    double height =
        JobListCoAllJobsCell::heightForCell(*screen->listViewAllJobs(), platform::IndexPath::forRow(row, 0));
    // The cell must be tall enough for the info line plus a 10-point bottom margin.
    EXPECT_GE(height, cell->jobDetail()->frame().maxY() + 10) << row;
    // Only the internship (the second row) wears the badge; none is read yet.
    EXPECT_EQ(cell->internImgView()->isHidden(), row != 1) << row;
    EXPECT_TRUE(cell->readMark()->isHidden()) << row;
  }
}

TEST_F(CompanyAllJobsControllerTest, AOneCharacterCompanyNameIsIgnoredInTheTitle) {
  auto screen = open("2310486", "浦");
  // With a one-character name the plain localized list title is used, not name plus suffix.
  EXPECT_EQ(screen->titleView()->mainTitle()->text(), text("coalljobs_list_title"));
  ASSERT_TRUE(loaded(*screen));
}

TEST_F(CompanyAllJobsControllerTest, PickingAnAreaReloadsTheFirstPageWithTheFilter) {
  auto screen = open("2310486");
  ASSERT_TRUE(loaded(*screen));
  screen->navigationItem()->rightBarButtonItem()->sendAction();
  auto picker = std::dynamic_pointer_cast<platform::NavigationController>(screen->presentedViewController());
  ASSERT_TRUE(picker);
  // The picker is presented animated, so it is not visible until the transition has run.
  EXPECT_FALSE(picker->isViewVisible()) << "the picker slides up over the list";
  auto areas = std::dynamic_pointer_cast<AreaPickerController>(picker->topViewController());
  ASSERT_TRUE(areas);
  areas->view();
  EXPECT_EQ(areas->title(), text("jobsearch_result_filter"));
  // The picker's own request for the company's areas answers with two areas.
  ASSERT_TRUE(settle([&] { return areas->listForPicker()->dataOfSection(0)->count() == 2; }));
  runFor(platform::ViewController::TransitionDuration);
  EXPECT_TRUE(picker->isViewVisible());
  EXPECT_EQ(targetsOf("/api/job/get_co_jobarea.php?coid=2310486&").size(), 1u);
  auto first = areas->listForPicker()->dataOfSection(0)->listData()->getItem(0);
  EXPECT_EQ(first->getItemTitle(), "上海");

  // Tapping the first area sets the screen's area and starts the dismissal; the picker is still in
  // the window while it slides.
  areas->listForPicker()->tapRowAtIndexPath(platform::IndexPath::forRow(0, 0));
  EXPECT_TRUE(picker->view()->window()) << "and slides down again";
  ASSERT_TRUE(screen->jobareaDetail());
  EXPECT_EQ(screen->jobareaDetail()->getDictCode(), "020000");
  // A short run lets the reload with the new area go out.
  runFor(0.1);
  ASSERT_TRUE(loaded(*screen));
  // The reload carries the picked area code, and it is sent exactly once.
  ASSERT_TRUE(settle([&] { return targetsOf("/api/job/get_co_alljob.php?jobarea=020000&").size() == 1; }));
  ASSERT_TRUE(loaded(*screen));
  // Extra loop turns let the title update once the reload has settled.
  for (int i = 0; i < 50; ++i) loop().runOnce(0);
  // The area's name, a space and the list title.
  EXPECT_EQ(screen->titleView()->mainTitle()->text(), "上海 " + text("coalljobs_list_title"));
  // The filtered reload starts over from page 1 and replaces the rows instead of appending them.
  EXPECT_EQ(screen->listViewAllJobs()->dataOfSection(0)->count(), 3u) << "page 1 again, old rows dropped";
  runFor(platform::ViewController::TransitionDuration);
  EXPECT_FALSE(picker->view()->window());
  EXPECT_TRUE(screen->isViewVisible());
}

TEST_F(CompanyAllJobsControllerTest, AnEmptyFirstPageLeavesTheFilterOffAndSaysSo) {
  // The fixture answers success with a total of 0 and no items.
  server.setAnswer("/api/job/get_co_alljob.php", 200, answer(true, 0, "", "<totalcount>0</totalcount>"));
  auto screen = open("2310486");
  ASSERT_TRUE(loaded(*screen));
  EXPECT_FALSE(filterEnabled(*screen));
  // The community's empty row, showing the company list's own text.
  auto list = screen->listViewAllJobs();
  const auto first = platform::IndexPath::forRow(0, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<FansEmptyCell>(list->cellForRowAtIndexPath(first)));
  EXPECT_EQ(FansEmptyCell::getErrorMessage(*list, first), text("fans_cell_empty_company_jobs"));
  // With no rows there is no count to show, so the subtitle is hidden.
  EXPECT_FALSE(screen->titleView()->showSubTitle());
}

TEST_F(CompanyAllJobsControllerTest, ARowOpensTheDetailPagerWithoutCompanyRows) {
  auto screen = open("2310486");
  ASSERT_TRUE(loaded(*screen));
  screen->listViewAllJobs()->tapRowAtIndexPath(platform::IndexPath::forRow(1, 0));
  // Tapping a row pushes the pager on top of the list.
  auto pager = std::dynamic_pointer_cast<PageTurnController>(nav->topViewController());
  ASSERT_TRUE(pager);
  pager->view();
  ASSERT_TRUE(settle([&] {
    auto p = std::dynamic_pointer_cast<JobDetailView>(pager->get_current_view());
    return p && p->jobDetailInfo();
  }));
  auto page = std::dynamic_pointer_cast<JobDetailView>(pager->get_current_view());
  EXPECT_EQ(page->jobid(), "45127711");
  // Opened from a company's own list, the detail leaves out the company part, leaving one section.
  EXPECT_FALSE(page->needShowCompany());
  EXPECT_EQ(page->listViewJobDetail()->numberOfSections(), 1);

  // Back on the list, the opened job is drawn as read.
  JobOperateUtil::setJobHasRead("45127711");
  nav->popViewControllerAnimated(false);
  auto cell = std::dynamic_pointer_cast<JobListCoAllJobsCell>(
      screen->listViewAllJobs()->cellForRowAtIndexPath(platform::IndexPath::forRow(1, 0)));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->readMark()->isHidden());
  EXPECT_FALSE(cell->internImgView()->isHidden()) << "an internship";
  ASSERT_TRUE(cell->internImgView()->image()) << "the badge has its picture";
  // The badge has a non-zero width, so it is laid out and not only unhidden.
  EXPECT_GT(cell->internImgView()->frame().width(), 0);
}

TEST_F(CompanyAllJobsControllerTest, TheGroupListShowsCompaniesAndUsesTheGroupsPicker) {
  auto screen = open<GroupAllJobsController>("G1");
  EXPECT_EQ(screen->titleView()->mainTitle()->text(), text("jobdetail_group_alljobs"));
  ASSERT_TRUE(loaded(*screen));
  // The group screen with no type set sends grouptype=2, and it puts pageno after pagesize.
  EXPECT_EQ(
      targetsOf("/api/campus/get_group_alljob.php?groupid=G1&jobarea=&grouptype=2&pagesize=10&pageno=1&")
          .size(),
      1u);
  auto section = screen->listViewAllJobs()->dataOfSection(0);
  ASSERT_EQ(section->count(), 2u);
  // Group lists span several companies, so each row shows its company.
  EXPECT_TRUE(section->listData()->getItem(0)->getNeedShowCompanyInfo());

  screen->navigationItem()->rightBarButtonItem()->sendAction();
  ASSERT_EQ(GroupAreaPickerController::opened.size(), 1u);
  const auto& args = GroupAreaPickerController::opened[0];
  EXPECT_EQ(args[0].stringValue(), "G1");
  EXPECT_EQ(static_cast<CampusGroupType>(args[1].intValue()), CampusGroupType::Job);
  // The screen passes itself as the picker's delegate.
  EXPECT_EQ(args[2].objectValue(), screen);

  // Rows of jobs are ruled; the first page asked again (another area) starts without rules, and an
  // empty answer leaves the empty row unruled.
  auto list = screen->listViewAllJobs();
  EXPECT_EQ(list->separatorStyle(), platform::TableViewCellSeparatorStyle::SingleLine);
  server.setAnswer("/api/campus/get_group_alljob.php", 200,
                   answer(true, 0, "", "<totalcount>0</totalcount>"));
  // Asking for the first page again drops the separators at once, before the answer arrives.
  section->refreshData();
  EXPECT_EQ(list->separatorStyle(), platform::TableViewCellSeparatorStyle::None);
  ASSERT_TRUE(settle([&] { return section->listViewDataStatus() == ListViewDataStatus::Loaded; }));
  EXPECT_EQ(section->count(), 0u);
  // An answer with no rows keeps them off, so the empty row is drawn without separators.
  EXPECT_EQ(list->separatorStyle(), platform::TableViewCellSeparatorStyle::None);

  // The group of a campus talk: its jobs and its picker are that group's.
  server.clearAnswers();
  auto talks = UIBasicController::create<GroupAllJobsController>();
  talks->setIdForAllJobs("G1");
  // CampusTalk maps to grouptype=1 in the request, and is passed through to the picker hook
  // unchanged.
  talks->setGroupType(CampusGroupType::CampusTalk);
  nav->pushViewController(talks, false);
  talks->view();
  ASSERT_TRUE(loaded(*talks));
  EXPECT_EQ(
      targetsOf("/api/campus/get_group_alljob.php?groupid=G1&jobarea=&grouptype=1&pagesize=10&pageno=1&")
          .size(),
      1u);
  talks->navigationItem()->rightBarButtonItem()->sendAction();
  ASSERT_EQ(GroupAreaPickerController::opened.size(), 2u);
  EXPECT_EQ(GroupAreaPickerController::opened[1][0].stringValue(), "G1");
  EXPECT_EQ(static_cast<CampusGroupType>(GroupAreaPickerController::opened[1][1].intValue()),
            CampusGroupType::CampusTalk);
}

TEST_F(CompanyAllJobsControllerTest, TheGroupListsNextPageKeepsTheRulesWhileItLoads) {
  // Builds ten items for job ids J0 to J9, one full page of 10.
  std::string page;
  for (int i = 0; i < 10; ++i)
    page += "<item><jobid>J" + std::to_string(i) + "</jobid><jobname>职位 " + std::to_string(i) +
            "</jobname><coid>C1</coid><coname>集团公司</coname></item>";
  server.setAnswer(
      "/api/campus/get_group_alljob.php", 200,
      answer(true, 0, "", "<totalcount>12</totalcount><pageno>1</pageno><pagesize>10</pagesize>" + page));
  auto screen = open<GroupAllJobsController>("G1");
  ASSERT_TRUE(loaded(*screen));
  auto list = screen->listViewAllJobs();
  ASSERT_EQ(list->numberOfRowsInSection(0), 11) << "ten rows and the row for more";
  EXPECT_EQ(list->separatorStyle(), platform::TableViewCellSeparatorStyle::SingleLine);
  // Only the first page starts unruled: rows already shown keep their rules while more load.
  list->tapRowAtIndexPath(platform::IndexPath::forRow(10, 0));
  // A later page keeps the separators of the rows already on screen.
  EXPECT_EQ(list->separatorStyle(), platform::TableViewCellSeparatorStyle::SingleLine);
  EXPECT_TRUE(settle([&] {
    return targetsOf("/api/campus/get_group_alljob.php?groupid=G1&jobarea=&grouptype=2&pagesize=10&pageno=2&")
               .size() == 1;
  }));
}

}  // namespace
}  // namespace kavro::test
