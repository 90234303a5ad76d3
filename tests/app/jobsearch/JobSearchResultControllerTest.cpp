// The result list over the fixture server: pages, failures, filters, ticks and the detail pager.

#include <gtest/gtest.h>

#include <tuple>

#include "app/jobsearch/JobListSearchResultCell.h"
#include "app/jobsearch/JobOperateUtil.h"
#include "app/jobsearch/JobSearchFilterController.h"
#include "app/jobsearch/JobSearchResultController.h"
#include "app/jobsearch/JobSearchResultEmptyCell.h"
#include "kit/core/AppCoreInfo.h"
#include "kit/ui/ErrorTableCell.h"
#include "kit/ui/MoreTableCell.h"
#include "platform/graphics/Bitmap.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/TextMetrics.h"
#include "tests/app/jobsearch/JobSearchScreenTest.h"

namespace kavro::test {
namespace {

using platform::IndexPath;

// Every test searches from the same query: keyword "java", area code 020000 with its display text.
// JobSearchScreenTest supplies the fixture server, `nav`, show, settle, loaded and the request
// log.
class JobSearchResultControllerTest : public JobSearchScreenTest {
 protected:
  void SetUp() override {
    JobSearchScreenTest::SetUp();
    // A fresh query per test. The controller is built from this same object, so tests read its
    // history, page and filters afterwards to see what the screen wrote into it.
    query = JobSearchParam::create();
    query->setKeywords("java");
    query->setJobarea("020000");
    query->setText_jobarea("上海");
  }
  // The list pushed over a plain screen, its first page answered from the fixture.
  std::shared_ptr<JobSearchResultController> openWithFirstPage(std::string_view fixtureName) {
    // The answer is set before the screen exists, because the first request goes out while the
    // view is built.
    answerSearchWith(fixtureName);
    // A plain screen underneath gives the list something to pop back to.
    show(UIBasicController::create<UIBasicController>());
    auto results = JobSearchResultController::initWithParam(query);
    nav->pushViewController(results, false);
    settle();
    // EXPECT rather than ASSERT, because this helper returns a value.
    EXPECT_TRUE(loaded(results->listDataSearchResult()));
    tapGuideAway();
    return results;
  }
  // Taps the state row at the bottom and waits for its answer.
  bool tapLastRowAndWait(const std::shared_ptr<JobSearchResultController>& results) {
    auto& list = *results->listViewResult();
    // The last row is the state row, either More or Error, so tapping it asks for the next page or
    // retries the failed one. This needs at least one row.
    int rows = list.numberOfRowsInSection(0);
    list.tapRowAtIndexPath(IndexPath::forRow(rows - 1, 0));
    return loaded(results->listDataSearchResult());
  }
  static std::string lastRowClass(const std::shared_ptr<JobSearchResultController>& results) {
    auto& list = *results->listViewResult();
    // Tests tell the row kinds (more, error, empty, result) apart by the class name of the last
    // row.
    return list.cellClassAtIndexPath(IndexPath::forRow(list.numberOfRowsInSection(0) - 1, 0))->name();
  }
  // The first result row, laid out on screen.
  static std::shared_ptr<JobListSearchResultCell> firstRow(
      const std::shared_ptr<JobSearchResultController>& results) {
    auto& list = *results->listViewResult();
    // Lays the list out first, so the cell for row 0 exists with its frames set. The cast yields
    // null if row 0 is not a result row.
    list.layoutSubviews();
    return std::dynamic_pointer_cast<JobListSearchResultCell>(
        list.cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  }
  std::int64_t filedCount() const {
    auto history = query->getSearchHistory();
    // Reads the count stored with the newest history entry, item 0, so a search must have been
    // filed first.
    return history->getItem(0)->getInt(JobSearchParam::JobSearchParamCountKey);
  }

  std::shared_ptr<JobSearchParam> query;
};

TEST_F(JobSearchResultControllerTest, TheFirstPageIsAskedForAsTheScreenBuildsItsView) {
  answerSearchWith("search_job_list_page1.xml");
  show(UIBasicController::create<UIBasicController>());
  auto results = JobSearchResultController::initWithParam(query);
  settle();
  // A screen whose view is not built yet sends no search.
  EXPECT_TRUE(requestsFor(SearchPath).empty()) << "a screen not yet built asks for nothing";

  // Building the view is what sends the first request.
  results->view();
  ASSERT_TRUE(results->listViewResult()->superview()) << "the list is in the screen";
  EXPECT_TRUE(results->filterButton());
  EXPECT_EQ(results->listViewResult()->numberOfSections(), 1);
  ASSERT_TRUE(loaded(results->listDataSearchResult()));
  EXPECT_EQ(requestsFor(SearchPath).size(), 1u);
  nav->pushViewController(results, false);
  settle();
  EXPECT_EQ(requestsFor(SearchPath).size(), 1u) << "showing it asks no second time";
}

TEST_F(JobSearchResultControllerTest, PagesAppendAndTheLastPageShowsNoMoreRow) {
  auto results = openWithFirstPage("search_job_list_page1.xml");
  auto& list = *results->listViewResult();
  // The page 1 fixture gives 10 rows plus the row for more.
  EXPECT_EQ(list.numberOfRowsInSection(0), 11);
  EXPECT_EQ(lastRowClass(results), "MoreTableCell");
  // The count filed is the server's total, 13, not the 10 rows shown.
  EXPECT_EQ(filedCount(), 13) << "the first page files the search";
  EXPECT_TRUE(results->enablelandmark());

  answerSearchWith("search_job_list_page2.xml");
  ASSERT_TRUE(tapLastRowAndWait(results));
  EXPECT_EQ(results->listDataSearchResult()->count(), 13u);
  // The page 2 fixture adds 3 rows for 13 of 13, so no row for more follows.
  EXPECT_EQ(list.numberOfRowsInSection(0), 13) << "no more row after the last page";
  EXPECT_EQ(lastRowClass(results), "JobListSearchResultCell");
  EXPECT_EQ(list.dataOfIndexPath(IndexPath::forRow(12, 0))->get_jobname(), "软件工程师 13");
  auto requests = requestsFor(SearchPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("pagesize=10&pageno=2"), std::string::npos) << requests[1];
  // Each page updates the one history entry for this search instead of adding another.
  EXPECT_EQ(query->getSearchHistory()->count(), 1u) << "the next page replaces the entry";
  EXPECT_EQ(results->navTitleView()->subTitle()->text(), "共13个职位");
}

TEST_F(JobSearchResultControllerTest, AFailedPageKeepsTheRowsAndOffersItsRetry) {
  auto results = openWithFirstPage("search_job_list_page1.xml");
  // Three kinds of failure: an HTTP 500, truncated XML, and a well-formed answer whose result is
  // 0.
  for (auto [status, body] : {std::pair<int, std::string>{500, "oops"},
                              {200, "<responsemessage><result>1<"},
                              {200,
                               "<?xml version=\"1.0\"?><responsemessage><result>0</result><status>3</status>"
                               "<message>busy</message></responsemessage>"}}) {
    SCOPED_TRACE(body);
    server.setAnswer(SearchPath, status, body);
    ASSERT_TRUE(tapLastRowAndWait(results));
    EXPECT_EQ(results->listDataSearchResult()->count(), 10u) << "the rows shown stay";
    EXPECT_EQ(lastRowClass(results), "ErrorTableCell");
    EXPECT_EQ(results->navTitleView()->subTitle()->text(), "共13个职位") << "the title keeps its count";
    // The page number stays at 2 after each failure, so the retry asks for the same page and none
    // is skipped.
    EXPECT_EQ(query->pageAt(), 2);
  }
  answerSearchWith("search_job_list_page2.xml");
  // After the failures, a good answer still appends to the same 10 rows.
  ASSERT_TRUE(tapLastRowAndWait(results));
  EXPECT_EQ(results->listDataSearchResult()->count(), 13u);
  EXPECT_NE(requestsFor(SearchPath).back().find("pageno=2"), std::string::npos);
}

// A refused request, and a network's sign-in page in place of the answer, which is no result of
// none: the error row tells it, nothing is filed.
TEST_F(JobSearchResultControllerTest, AFailedFirstPageIsAnErrorNotAnEmptyResult) {
  // Each case pairs a status and body with the error text the list is expected to show.
  for (const auto& [status, body, said] :
       {std::tuple{503, "", "服务不可用"},
        std::tuple{200, "<html><head><title>登录</title></head><body><p>0</p></body></html>",
                   "服务器的响应无效。"}}) {
    SCOPED_TRACE(said);
    server.setAnswer(SearchPath, status, body);
    // A fresh base screen and list for each case, built from the same query.
    show(UIBasicController::create<UIBasicController>());
    auto results = JobSearchResultController::initWithParam(query);
    nav->pushViewController(results, false);
    settle();
    ASSERT_TRUE(loaded(results->listDataSearchResult()));
    // A failed first page shows only the error row.
    EXPECT_EQ(results->listViewResult()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(lastRowClass(results), "ErrorTableCell");
    EXPECT_EQ(results->listDataSearchResult()->getErrorTipsMessage(), said);
    EXPECT_TRUE(query->getSearchHistory()->getItem(0)->getTableCellIsEmpty()) << "a failure is not filed";
    EXPECT_FALSE(results->navTitleView()->showSubTitle());
    // No suggestion text, because a failure is not an empty result.
    EXPECT_EQ(results->suggestMessege(), "");
  }
}

TEST_F(JobSearchResultControllerTest, TheServersRefusalIsTakenAndFiledLikeAnyAnswer) {
  server.setAnswer(SearchPath, 200,
                   "<?xml version=\"1.0\"?><responsemessage><result>0</result><status>3</status>"
                   "<message>busy</message></responsemessage>");
  show(UIBasicController::create<UIBasicController>());
  auto results = JobSearchResultController::initWithParam(query);
  nav->pushViewController(results, false);
  settle();
  ASSERT_TRUE(loaded(results->listDataSearchResult()));
  EXPECT_EQ(lastRowClass(results), "ErrorTableCell") << "the list still offers the retry";
  ASSERT_FALSE(query->getSearchHistory()->getItem(0)->getTableCellIsEmpty()) << "the answer is filed";
  // The refusal is filed with a count of 0.
  EXPECT_EQ(filedCount(), 0);
  EXPECT_FALSE(results->navTitleView()->showSubTitle());
  EXPECT_EQ(results->suggestMessege(), "") << "a refusal is not an empty result";
}

TEST_F(JobSearchResultControllerTest, AnEmptyResultShowsTheSuggestionInItsRow) {
  auto results = openWithFirstPage("search_job_list_empty.xml");
  auto& list = *results->listViewResult();
  ASSERT_EQ(list.numberOfRowsInSection(0), 1);
  EXPECT_EQ(lastRowClass(results), "JobSearchResultEmptyCell");
  // The suggestion comes from the empty fixture and is shown in the empty row's label.
  EXPECT_EQ(results->suggestMessege(), "试试更短的关键字");
  list.layoutSubviews();
  auto cell = std::dynamic_pointer_cast<JobSearchResultEmptyCell>(
      list.cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->label()->text(), "试试更短的关键字");
  EXPECT_EQ(cell->button()->currentTitle(),
            AppCoreInfo::getLocalizedString("jobsearch_result_empty_button_back"));
  // The suggestion and its button stand together in the middle of the row, the button under it.
  const platform::Rect text = cell->label()->frame(), button = cell->button()->frame();
  const double rowHeight = list.rectForRowAtIndexPath(IndexPath::forRow(0, 0)).size.height;
  EXPECT_EQ(button.y(), text.maxY() + 10);
  // Centred vertically: the gap above the text equals the gap below the button, to within half a
  // point.
  EXPECT_NEAR(text.y(), rowHeight - button.maxY(), 0.5);
  EXPECT_EQ(button.size, (platform::Size{212, 40})) << "the button keeps the size of its picture";
  // Centred horizontally: on a 320-wide list the button starts at (320 - 212) / 2 = 54.
  EXPECT_EQ(button.x(), (list.bounds().size.width - 212) / 2);
  EXPECT_FALSE(results->navTitleView()->showSubTitle());
  // With no rows both the filter and the detail toggle are disabled, since nothing can be filtered
  // or expanded.
  EXPECT_FALSE(results->filterButton()->isEnabled());
  EXPECT_FALSE(results->toolbarButton(JobSearchResultController::DetailItem)->isEnabled());

  cell->buttonClicked();
  settle();
  EXPECT_NE(nav->topViewController(), results) << "the back button pops the list";
}

TEST_F(JobSearchResultControllerTest, TheEmptyRowOpensTheFiltersWhenOnAndClosesAQuickSearch) {
  // A quick search from the home screen: the list is the root of a modal navigation of its own.
  answerSearchWith("search_job_list_empty.xml");
  auto home = UIBasicController::create<UIBasicController>();
  show(home);
  // Filters are enabled before the list is built, so the empty row's button opens the filters.
  query->setEnableFilters(true);
  auto results = JobSearchResultController::initWithParam(query);
  // The list is the root of its own navigation controller, presented modally over `nav`.
  auto modal = platform::NavigationController::create(results);
  nav->presentViewController(modal, false);
  settle();
  ASSERT_TRUE(loaded(results->listDataSearchResult()));
  tapGuideAway();
  EXPECT_TRUE(results->filterButton()->isEnabled()) << "filters on: the button stays usable";
  auto& list = *results->listViewResult();
  list.layoutSubviews();
  auto cell = std::dynamic_pointer_cast<JobSearchResultEmptyCell>(
      list.cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->button()->currentTitle(),
            AppCoreInfo::getLocalizedString("jobsearch_result_empty_button_filter"));
  cell->buttonClicked();
  settle();
  // The filter screen is pushed inside the modal navigation, not on `nav`.
  EXPECT_TRUE(std::dynamic_pointer_cast<JobSearchFilterController>(modal->topViewController()));

  modal->popViewControllerAnimated(false);
  settle();
  // Filters are turned off on the shared query. The same cell is tapped again without reloading,
  // and now closes the modal.
  query->setEnableFilters(false);
  cell->buttonClicked();
  settle();
  EXPECT_FALSE(nav->presentedViewController()) << "the modal search is closed";
}

TEST_F(JobSearchResultControllerTest, ConfirmedFiltersGoIntoTheNextRequestAndMarkTheButton) {
  auto results = openWithFirstPage("search_job_list_page1.xml");
  ASSERT_TRUE(results->filterButton()->isEnabled());
  // Calls the bar button's action directly, the same thing a tap does.
  results->filterButton()->action()(*results->filterButton());
  settle();
  auto filter = std::dynamic_pointer_cast<JobSearchFilterController>(nav->topViewController());
  ASSERT_TRUE(filter);
  // The filter screen edits the very query object the list searches with.
  EXPECT_EQ(filter->curParam(), query);
  EXPECT_TRUE(filter->enablelandmarks()) << "the server offered landmarks";
  const platform::Size screen = filter->view()->bounds().size;
  // The bar is 44 points tall, so the rows are placed at y 44 and are 44 shorter than the screen.
  EXPECT_EQ(filter->listView()->frame(), platform::Rect(0, 44, screen.width, screen.height - 44))
      << "the rows fill the screen under the bar";

  // No data is passed; only the type and the filter as delegate matter for this pick.
  auto picker = DictPickerController::initWithData(nullptr, DictType::SalaryRange, filter);
  auto salary = DataItemDetail::newDetail();
  salary->setDictCode("05");
  salary->setDictValue("6000-7999");
  filter->dictPicker(*picker, salary);
  // Item 4 of the filter rows is where the salary pick lands.
  EXPECT_EQ(filter->listViewData()->listData()->getItem(4)->getItemValue(), "6000-7999");

  // Confirming pops back to the list, marks the button and starts the search again with the
  // filter.
  filter->filterDone();
  settle();
  EXPECT_EQ(nav->topViewController(), results);
  EXPECT_EQ(results->filterButton()->title(),
            AppCoreInfo::getLocalizedString("jobsearch_result_filter_success"));
  EXPECT_EQ(results->filterButton()->style(), platform::BarButtonItemStyle::Done);
  ASSERT_TRUE(loaded(results->listDataSearchResult()));
  auto requests = requestsFor(SearchPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("saltype=05"), std::string::npos) << requests[1];
  // The confirmed search starts again from page 1.
  EXPECT_NE(requests[1].find("pageno=1"), std::string::npos) << "the list starts again";
  // The first request had no salary filter, so saltype comes only from the confirmation.
  EXPECT_EQ(requests[0].find("saltype"), std::string::npos);
  EXPECT_EQ(results->listDataSearchResult()->count(), 10u);
}

// After a pick the rows are shown again by cells that showed other rows before: each lays its
// title and value out for its own texts, whole.
TEST_F(JobSearchResultControllerTest, FilterRowsShowTheirWholeTextsAfterAPick) {
  auto results = openWithFirstPage("search_job_list_page1.xml");
  results->filterClicked();
  settle();
  auto filter = std::dynamic_pointer_cast<JobSearchFilterController>(nav->topViewController());
  ASSERT_TRUE(filter);
  // Lays the windows out so the filter rows have cells before the pick reuses them.
  platform::Application::layoutWindows();
  auto picker = DictPickerController::initWithData(nullptr, DictType::WorkExperience, filter);
  auto years = DataItemDetail::newDetail();
  years->setDictCode("02");
  years->setDictValue("2年");
  filter->dictPicker(*picker, years);
  platform::Application::layoutWindows();
  auto& list = *filter->listView();
  ASSERT_EQ(list.numberOfRowsInSection(0), 8);
  for (int row = 0; row < 8; ++row) {
    auto cell = list.cellForRowAtIndexPath(IndexPath::forRow(row, 0));
    ASSERT_TRUE(cell) << row;
    for (const auto& label : {cell->textLabel(), cell->detailTextLabel()}) {
      ASSERT_TRUE(label);
      // Each label must be at least as wide as its text measured in its own font, so no text is
      // cut.
      EXPECT_GE(label->frame().width(),
                platform::TextMetrics::sizeWithFont(label->text(), label->font()).width)
          << "row " << row << " " << label->text();
    }
    EXPECT_EQ(cell->detailTextLabel()->text(),
              filter->listViewData()->listData()->getItem(row)->getItemValue())
        << row;
    // Each row names its field in dark bold and shows the value picked in blue, and opens a picker.
    EXPECT_EQ(cell->textLabel()->textColor(), platform::Color::rgba(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0))
        << row;
    EXPECT_EQ(cell->textLabel()->font().pointSize(), 16) << row;
    EXPECT_TRUE(cell->textLabel()->font().isBold()) << row;
    EXPECT_EQ(cell->detailTextLabel()->textColor(),
              platform::Color::rgba(0x1e / 255.0, 0x6f / 255.0, 0xc8 / 255.0))
        << row;
    EXPECT_EQ(cell->detailTextLabel()->font().pointSize(), 15) << row;
    EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator) << row;
  }

  // Where the area has no landmarks, the landmark row says so and the others keep their values.
  const std::string none = AppCoreInfo::getLocalizedString("searchfilter_not_landmark");
  // Turns landmarks off and reloads, so row 0 shows the localized "no landmark" text.
  filter->setEnablelandmarks(false);
  list.reloadData();
  platform::Application::layoutWindows();
  EXPECT_EQ(list.cellForRowAtIndexPath(IndexPath::forRow(0, 0))->detailTextLabel()->text(), none);
  for (int row = 1; row < 8; ++row)
    EXPECT_EQ(list.cellForRowAtIndexPath(IndexPath::forRow(row, 0))->detailTextLabel()->text(),
              filter->listViewData()->listData()->getItem(row)->getItemValue())
        << row;
}

TEST_F(JobSearchResultControllerTest, PicksLeftWithoutConfirmingStayOutOfTheRequest) {
  auto results = openWithFirstPage("search_job_list_page1.xml");
  results->filterClicked();
  settle();
  auto filter = std::dynamic_pointer_cast<JobSearchFilterController>(nav->topViewController());
  ASSERT_TRUE(filter);
  auto picker = DictPickerController::initWithData(nullptr, DictType::Education, filter);
  auto degree = DataItemDetail::newDetail();
  degree->setDictCode("04");
  degree->setDictValue("本科");
  filter->dictPicker(*picker, degree);
  // Leaves the filter by popping, without confirming.
  nav->popViewControllerAnimated(false);
  settle();

  answerSearchWith("search_job_list_page2.xml");
  // The next page still uses the old query: no degree parameter, and the button is not marked.
  ASSERT_TRUE(tapLastRowAndWait(results));
  EXPECT_EQ(requestsFor(SearchPath).back().find("degree="), std::string::npos);
  EXPECT_NE(results->filterButton()->title(),
            AppCoreInfo::getLocalizedString("jobsearch_result_filter_success"));
  auto stored = JobSearchParam::create();
  // A new query restored from the stored form sees the pick, so picks are saved even when they are
  // not applied.
  ASSERT_TRUE(stored->restoreFormData());
  EXPECT_EQ(stored->degree(), "04") << "the pick is in the stored form";
}

TEST_F(JobSearchResultControllerTest, TicksDriveTheButtonsAndStopAtThirty) {
  auto results = openWithFirstPage("search_job_list_page1.xml");
  auto& list = *results->listViewResult();
  auto cell = firstRow(results);
  ASSERT_TRUE(cell);
  auto favorite = results->toolbarButton(JobSearchResultController::FavoriteItem);
  auto apply = results->toolbarButton(JobSearchResultController::ApplyItem);
  EXPECT_FALSE(apply->isEnabled());

  // Ticking a row enables apply and favorite and locks the filter while rows are ticked.
  cell->checkView()->buttonClicked();
  EXPECT_TRUE(list.dataOfIndexPath(IndexPath::forRow(0, 0))->getTableCellIsSelected());
  EXPECT_TRUE(apply->isEnabled());
  EXPECT_TRUE(favorite->isEnabled());
  EXPECT_FALSE(results->filterButton()->isEnabled());

  cell->checkView()->buttonClicked();
  // Unticking the only ticked row restores the earlier state.
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_TRUE(results->filterButton()->isEnabled());

  // Thirty ticked already: the next one is refused with an alert.
  auto& rows = results->listDataSearchResult()->listData()->dataList();
  // Appends 30 ticked rows to the list data, making 30 ticked before row 0 is tried.
  for (int i = 0; i < 30; ++i) {
    auto row = DataItemDetail::newDetail();
    row->set_jobid(std::to_string(100 + i));
    row->setTableCellIsSelected(true);
    results->listDataSearchResult()->listData()->addItem(row);
  }
  // 10 fixture rows plus the 30 added.
  ASSERT_GE(rows.size(), 40u);
  cell->checkView()->buttonClicked();
  // The 31st tick is refused: both the box and the row's selection stay off.
  EXPECT_FALSE(cell->checkView()->checked());
  EXPECT_FALSE(list.dataOfIndexPath(IndexPath::forRow(0, 0))->getTableCellIsSelected());
  ASSERT_TRUE(platform::UIDriver::topAlert());
  // Answers the alert with its first button so no alert is left on screen.
  platform::UIDriver::answerAlert(0);
}

TEST_F(JobSearchResultControllerTest, WithTheConfirmationOnApplyingAsksAndCancelKeepsTheTicks) {
  auto reply = DataItemDetail::newDetail();
  reply->setString("1001", "accountid");
  reply->setString("k3y", "key");
  // Sign-in data with an account and a key, so applying goes through to the request.
  UserCoreInfo::setUserLoginInfo(reply.get());
  ASSERT_TRUE(JobOperateUtil::setConfirmWhileApply(true));  // as the settings switch stores it
  auto results = openWithFirstPage("search_job_list_page1.xml");
  auto cell = firstRow(results);
  ASSERT_TRUE(cell);
  // Ticks the first row through the UI driver, so the apply button becomes enabled.
  platform::UIDriver::tap(*cell->checkView());
  const std::string apply = AppCoreInfo::getLocalizedString("jobsearch_apply_jobs");
  platform::Application::layoutWindows();
  // Finds the apply button by its localized title on the laid-out screen.
  ASSERT_TRUE(platform::UIDriver::tap(apply)) << platform::UIDriver::describeScreen();
  auto alert = std::dynamic_pointer_cast<platform::AlertView>(platform::UIDriver::topAlert());
  ASSERT_TRUE(alert) << "the confirmation comes first";
  EXPECT_EQ(alert->tag(), 11128);
  EXPECT_EQ(alert->title(), AppCoreInfo::getLocalizedString("jobapply_show_tip_title"));
  EXPECT_EQ(alert->message(), AppCoreInfo::getLocalizedString("jobapply_show_tip_content"));
  platform::UIDriver::answerAlert(0);
  // Spins the loop so that any request the cancel might send has had its chance before the check
  // that none was sent.
  for (int i = 0; i < 20; ++i) loop().runOnce(0);
  EXPECT_TRUE(requestsFor("/api/user/apply_job.php").empty()) << "cancel sends nothing";
  EXPECT_TRUE(results->listViewResult()->dataOfIndexPath(IndexPath::forRow(0, 0))->getTableCellIsSelected())
      << "and keeps the ticks";
  EXPECT_TRUE(results->toolbarButton(JobSearchResultController::ApplyItem)->isEnabled());

  ASSERT_TRUE(platform::UIDriver::tap(apply)) << platform::UIDriver::describeScreen();
  ASSERT_TRUE(platform::UIDriver::topAlert());
  // Answering with the second button confirms.
  platform::UIDriver::answerAlert(1);
  // A success clears the ticks.
  ASSERT_TRUE(runUntil(
      [&] {
        return !results->listViewResult()->dataOfIndexPath(IndexPath::forRow(0, 0))->getTableCellIsSelected();
      },
      20));
  EXPECT_EQ(requestsFor("/api/user/apply_job.php").size(), 1u);
}

TEST_F(JobSearchResultControllerTest, TheDetailToggleSwitchesTheRowsBackAndForth) {
  auto results = openWithFirstPage("search_job_list_page1.xml");
  platform::Application::layoutWindows();
  ASSERT_TRUE(platform::UIDriver::tap(AppCoreInfo::getLocalizedString("jobsearch_result_more_detail")))
      << platform::UIDriver::lastError();
  EXPECT_TRUE(results->showDetail());
  platform::Application::layoutWindows();
  // The rows grow to their details and the tick box with them, then shrink back.
  auto row = firstRow(results);
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->jobsummary()->isHidden());
  // The tick box is taller than the 55 of a collapsed row.
  EXPECT_GT(row->checkView()->frame().height(), 55);
  // The details stand under the company's name, from where it starts, the summary first.
  const platform::Rect company = row->coname()->frame();
  const platform::Rect summary = row->jobsummary()->frame();
  const platform::Rect info = row->jobinfo()->frame();
  EXPECT_EQ(summary.origin.x, company.origin.x);
  EXPECT_EQ(info.origin.x, company.origin.x);
  EXPECT_GE(summary.origin.y, company.maxY());
  EXPECT_GE(info.origin.y, summary.maxY());
  // The details end within the tick box's height.
  EXPECT_LE(info.maxY(), row->checkView()->frame().maxY());
  ASSERT_TRUE(platform::UIDriver::tap(AppCoreInfo::getLocalizedString("jobsearch_result_style_list")))
      << platform::UIDriver::describeScreen();
  EXPECT_FALSE(results->showDetail());
  platform::Application::layoutWindows();
  row = firstRow(results);
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->jobsummary()->isHidden());
  // Back in list style, the tick box returns to exactly 55.
  EXPECT_EQ(row->checkView()->frame().height(), 55);
  // The toggle shows its "more detail" title again.
  EXPECT_NE(platform::UIDriver::describeScreen().find(
                AppCoreInfo::getLocalizedString("jobsearch_result_more_detail")),
            std::string::npos);
}

TEST_F(JobSearchResultControllerTest, TheBarButtonsAndTicksLookAsTheyAre) {
  auto results = openWithFirstPage("search_job_list_page1.xml");
  auto cell = firstRow(results);
  ASSERT_TRUE(cell);
  auto button = results->toolbarButton(JobSearchResultController::FavoriteItem)->customButton();
  auto pixels = [](platform::View& v) {
    auto image = platform::Snapshot::imageOfView(v, 1);
    const auto& bitmap = *image->bitmap();
    // Copies the whole bitmap, bytesPerRow times height bytes, taken at a scale of 1.
    return std::vector<std::uint8_t>(bitmap.data(), bitmap.data() + bitmap.bytesPerRow() * bitmap.height());
  };
  auto painted = [](const std::vector<std::uint8_t>& rgba) {
    // Reads every fourth byte from index 3, the alpha of each RGBA pixel; any non-zero alpha means
    // something was drawn.
    for (std::size_t i = 3; i < rgba.size(); i += 4)
      if (rgba[i] != 0) return true;
    return false;
  };
  const auto disabled = pixels(*button);
  const auto unticked = pixels(*cell->checkView());
  EXPECT_TRUE(painted(disabled)) << "the button draws its icon";
  EXPECT_TRUE(painted(unticked)) << "the tick box is drawn";
  // Ticking enables the favorite button, so both the button and the box must draw differently than
  // before.
  cell->checkView()->buttonClicked();
  ASSERT_TRUE(button->isEnabled());
  EXPECT_NE(pixels(*button), disabled) << "a disabled button does not look enabled";
  EXPECT_NE(pixels(*cell->checkView()), unticked) << "a ticked row does not look unticked";
}

TEST_F(JobSearchResultControllerTest, ARowOpensTheDetailPagerOverTheList) {
  auto results = openWithFirstPage("search_job_list_page1.xml");
  results->listViewResult()->tapRowAtIndexPath(IndexPath::forRow(2, 0));
  settle();
  auto pager = std::dynamic_pointer_cast<PageTurnController>(nav->topViewController());
  ASSERT_TRUE(pager);
  // The pager shares the list's data object instead of a copy, so it pages through the same rows.
  EXPECT_EQ(pager->pagesData(), results->listDataSearchResult());
  // Row 2 opens at page index 2, which shows the third fixture row.
  EXPECT_EQ(pager->currentPageIndex(), 2);
  EXPECT_EQ(pager->pagesClass()->name(), "StandInJobPage");
  EXPECT_EQ(pager->get_current_item()->get_jobname(), "软件工程师 3");
}

TEST_F(JobSearchResultControllerTest, ADetailClassThatMakesNoPagesOpensNothing) {
  auto results = openWithFirstPage("search_job_list_page1.xml");
  // A class, but no page class: refused rather than an empty pager.
  JobSearchResultController::setDetailPageClass(platform::classFor<ListView>());
  results->listViewResult()->tapRowAtIndexPath(IndexPath::forRow(2, 0));
  settle();
  EXPECT_EQ(nav->topViewController(), results);
}

TEST_F(JobSearchResultControllerTest, TheDetailToggleGrowsTheRows) {
  auto results = openWithFirstPage("search_job_list_page1.xml");
  auto& list = *results->listViewResult();
  // Asks the list's height callback directly, for row 0.
  auto height = [&] { return *list.heightForRowAtIndexPath(list, IndexPath::forRow(0, 0)); };
  // 55 is the collapsed row height.
  EXPECT_EQ(height(), 55);
  auto toggle = results->toolbarButton(JobSearchResultController::DetailItem);
  ASSERT_TRUE(toggle->isEnabled());
  // detailClick is what the toggle calls; each call flips between list and detail style.
  results->detailClick();
  EXPECT_TRUE(results->showDetail());
  EXPECT_GT(height(), 55);
  EXPECT_EQ(toggle->customButton()->currentTitle(),
            AppCoreInfo::getLocalizedString("jobsearch_result_style_list"));
  list.layoutSubviews();
  auto cell =
      std::dynamic_pointer_cast<JobListSearchResultCell>(list.cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->jobsummary()->isHidden());
  // The summary joins the row's fields with "  |  ".
  EXPECT_EQ(cell->jobsummary()->text(), "本科  |  3-5年  |  民营公司");
  results->detailClick();
  // A second click collapses the rows back to 55.
  EXPECT_EQ(height(), 55);
}

}  // namespace
}  // namespace kavro::test
