/*
 * Tests ListView and ListViewData using a ScriptedController on a virtual run loop. The controller
 * records each requested page and answers only when the test calls deliverAll or deliverOne, so a
 * test can inspect the list while a page is in flight. By default each answer holds `total`
 * records in pages of the section's page size, with jobid numbered from 1. Tests load a section
 * and deliver answers. They then check the row count, the state row at the end of the section
 * (loading, more, error or empty), and what starts the next page: taps, scrolling to the bottom,
 * or a list too short to fill its frame. Cell layout, reuse and the controller hooks are checked
 * too.
 */
#include <gtest/gtest.h>

#include "kit/core/AppCoreInfo.h"
#include "kit/ui/EmptyTableCell.h"
#include "kit/ui/ErrorTableCell.h"
#include "kit/ui/FullEmptyNotClickTableCell.h"
#include "kit/ui/FullLoadingTableCell.h"
#include "kit/ui/ListView.h"
#include "kit/ui/LoadingTableCell.h"
#include "kit/ui/MoreTableCell.h"
#include "kit/ui/TitleCell.h"
#include "kit/ui/TitleValueCell.h"
#include "tests/kit/ui/ListTestSupport.h"
#include "tests/support/TempHome.h"
#include "tests/support/VirtualRunLoop.h"

namespace kavro::test {
namespace {

using platform::IndexPath;

// A row class that counts how it is built and bound.
class CountingCell : public DataTableCell {
 public:
  using DataTableCell::DataTableCell;
  // The counters are static inline, so they live for the whole test run; the test that uses this
  // class compares them with each other and with earlier readings, not with fixed numbers.
  static inline int built = 0;
  static inline int boundNew = 0;
  static inline int boundReused = 0;
  void initCellView() override { ++built; }
  // The reused flag picks the counter, so a count of reused bindings shows cells came from the
  // pool rather than being built.
  void bindCellData(bool reused) override { ++(reused ? boundReused : boundNew); }
};

}  // namespace
}  // namespace kavro::test

namespace kavro::test {
KAVRO_CELL_CLASS(CountingCell, DataTableCell);
}

namespace kavro::test {
namespace {

class ListViewTest : public VirtualRunLoopTest {
 protected:
  TempHome home;
  void SetUp() override {
    VirtualRunLoopTest::SetUp();
    ctrl = std::make_shared<ScriptedController>();
    // Page p starts at jobid (p - 1) * pageSize + 1, so with 10 per page page 2 gives jobid 11 to
    // 20; total is read when the answer is made, so a test can change it before delivering.
    ctrl->answer = [this](ListViewData& s) {
      int first = static_cast<int>((s.pageAt() - 1) * s.pageSize()) + 1;
      return pageXml(total, ids(first, static_cast<int>(s.pageSize()), total));
    };
    // A section added with TitleCell as its data cell class; other sections in a test are added
    // the same way after it.
    list = ListView::plainListViewForDelegate(ctrl);
    list->setFrame(platform::Rect(0, 0, 320, height));
    section = ListViewData::newDataOnListView(*list, platform::classFor<TitleCell>());
  }
  void TearDown() override {
    // Loading is stopped before AppCoreInfo goes, so no answer reaches a store that has already
    // been destroyed.
    list->stopLoading();
    // The stores the list opened stand in this test's home, which goes with the test.
    AppCoreInfo::destroyAppCoreInfo();
    VirtualRunLoopTest::TearDown();
  }
  int rows() { return list->numberOfRowsInSection(0); }
  // The last row is laid out and scrolled to the bottom so the list has built a cell for it before
  // that cell is asked for.
  std::shared_ptr<platform::TableViewCell> lastCell() {
    list->layoutIfNeeded();
    IndexPath ip = IndexPath::forRow(rows() - 1, 0);
    list->scrollToRowAtIndexPath(ip, platform::TableViewScrollPosition::Bottom, false);
    return list->cellForRowAtIndexPath(ip);
  }

  // With 35 records and 10 per page, paging ends on a page of 5, which tests the last, partial
  // page.
  int total = 35;
  double height = 480;
  std::shared_ptr<ScriptedController> ctrl;
  std::shared_ptr<ListView> list;
  std::shared_ptr<ListViewData> section;
};

TEST_F(ListViewTest, PagesWithALoadingRowThenAMoreRowUntilTheTotalIsReached) {
  section->loadData();
  EXPECT_EQ(section->listViewDataStatus(), ListViewDataStatus::Loading);
  // While page 1 is in flight the section shows only its loading row.
  EXPECT_EQ(rows(), 1);
  auto loading = std::dynamic_pointer_cast<LoadingTableCell>(lastCell());
  ASSERT_TRUE(loading);
  EXPECT_EQ(shownTexts(*loading), std::vector<std::string>{"正在加载..."});
  EXPECT_FALSE(loading->loadingView()->isHidden()) << "the row says that it loads";
  list->tapRowAtIndexPath(IndexPath::forRow(0, 0));  // the loading row does not react
  EXPECT_EQ(section->listViewDataStatus(), ListViewDataStatus::Loading);
  EXPECT_EQ(ctrl->requestedPages, (std::vector<std::uint32_t>{1}));

  ctrl->deliverAll();
  // Ten records plus the more row; the section still has pages left, so it is not finished.
  EXPECT_EQ(rows(), 11);
  EXPECT_TRUE(section->hasNextPage());
  EXPECT_FALSE(section->loadFinished());
  auto more = std::dynamic_pointer_cast<MoreTableCell>(lastCell());
  ASSERT_TRUE(more);
  EXPECT_EQ(shownTexts(*more), std::vector<std::string>{"显示下10条"});
  EXPECT_EQ(ctrl->requestedPages.size(), 1u);  // 11 rows do not fit 480 points: no paging by itself

  // Row 10 is the more row, and tapping it requests page 2.
  list->tapRowAtIndexPath(IndexPath::forRow(10, 0));
  EXPECT_EQ(ctrl->requestedPages, (std::vector<std::uint32_t>{1, 2}));
  ctrl->deliverAll();

  // The next page comes while a row is selected and the list stands scrolled: the rows held keep
  // their places, cells and the selection, the page's rows follow them in order, and all lie as a
  // reload of the whole list lays them out. The screen hears of each reload as before.
  list->setContentOffset({0, 30});
  // The list is scrolled and row 2 selected before page 3 arrives, so the checks below can show
  // that the append keeps both.
  list->layoutSubviews();
  list->selectRowAtIndexPath(IndexPath::forRow(2, 0), false, platform::TableViewScrollPosition::None);
  const int reloads = ctrl->reloads;
  section->loadDataforNextPage();
  // Twenty records plus the loading row while page 3 is in flight.
  EXPECT_EQ(rows(), 21);
  EXPECT_TRUE(std::dynamic_pointer_cast<LoadingTableCell>(lastCell()));
  list->setContentOffset({0, 30});
  list->layoutSubviews();
  const auto third = list->cellForRowAtIndexPath(IndexPath::forRow(2, 0));
  ASSERT_TRUE(third);
  ctrl->deliverAll();
  // The controller counts two reloads for this one delivered page.
  EXPECT_EQ(ctrl->reloads, reloads + 2);
  // Thirty records plus the more row, with total 35 not yet reached.
  EXPECT_EQ(rows(), 31);
  EXPECT_EQ(list->contentOffset().y, 30);
  EXPECT_EQ(list->indexPathForSelectedRow(), IndexPath::forRow(2, 0));
  EXPECT_EQ(list->cellForRowAtIndexPath(IndexPath::forRow(2, 0)), third);
  std::vector<platform::Rect> laidOut;
  // The rect of every row is saved, so the frames of visible cells can be compared with it at
  // three scroll positions and again after a full reload.
  for (int r = 0; r < rows(); ++r) laidOut.push_back(list->rectForRowAtIndexPath(IndexPath::forRow(r, 0)));
  const platform::Size size = list->contentSize();
  // The three offsets are the top, the middle, and size.height - 480, which is the last position
  // of a 480-point list.
  for (double y : {30.0, 600.0, size.height - 480}) {
    list->setContentOffset({0, y});
    list->layoutSubviews();
    for (const IndexPath& ip : list->indexPathsForVisibleRows()) {
      auto cell = std::dynamic_pointer_cast<DataTableCell>(list->cellForRowAtIndexPath(ip));
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->frame(), laidOut[static_cast<std::size_t>(ip.row)]);
      // Rows 0 to 29 hold jobid row + 1; the only other row is the more row at 30.
      if (ip.row < 30)
        EXPECT_EQ(cell->detail()->getString("jobid"), std::to_string(ip.row + 1));
      else if (auto moreRow = std::dynamic_pointer_cast<MoreTableCell>(cell))
        EXPECT_EQ(shownTexts(*moreRow), std::vector<std::string>{"显示下10条"})
            << "a page's rows, not the 30 held";
      else
        ADD_FAILURE() << "the last row is the row for more";
    }
  }
  // A full reload must give the same content size and row rects as the in-place append, or the
  // appended layout differed from a reload's.
  list->reloadData();
  EXPECT_EQ(list->contentSize(), size);
  for (int r = 0; r < rows(); ++r)
    EXPECT_EQ(list->rectForRowAtIndexPath(IndexPath::forRow(r, 0)), laidOut[static_cast<std::size_t>(r)]);
  // Page 4 brings jobid 31 to 35, so the total is reached: no next page, no more row, and exactly
  // 35 rows.
  section->loadDataforNextPage();
  ctrl->deliverAll();
  EXPECT_EQ(section->pageAt(), 4u);
  EXPECT_EQ(section->count(), 35u);
  EXPECT_FALSE(section->hasNextPage());
  EXPECT_TRUE(section->loadFinished());
  EXPECT_EQ(rows(), 35);
  // Once finished, asking for the next page sends nothing, and the request count stays at four.
  section->loadDataforNextPage();
  EXPECT_EQ(ctrl->requestedPages.size(), 4u);

  // A tap on a data row goes to the controller's selection hook; row 3 holds jobid 4.
  list->tapRowAtIndexPath(IndexPath::forRow(3, 0));
  ASSERT_EQ(ctrl->selected.size(), 1u);
  EXPECT_EQ(ctrl->selected[0], IndexPath::forRow(3, 0));
  EXPECT_EQ(list->dataOfIndexPath(IndexPath::forRow(3, 0))->getString("jobid"), "4");
}

TEST_F(ListViewTest, AListShorterThanItsFrameFetchesPagesByItselfAndAtTheBottomAfterScrolling) {
  // In a 2000-point frame the rows never fill the list, so the list keeps asking for pages by
  // itself until all four are in.
  list->setFrame(platform::Rect(0, 0, 320, 2000));
  section->loadData();
  ctrl->deliverAll();
  EXPECT_EQ(ctrl->requestedPages, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(section->count(), 35u);

  // A taller total: after the first screenful, paging waits for the user to reach the bottom.
  total = 100;
  list->setFrame(platform::Rect(0, 0, 320, 480));
  section->refreshData();
  ctrl->deliverAll();
  // Back at 480 points, only page 1 is requested after the refresh, because its rows already fill
  // the frame.
  EXPECT_EQ(section->count(), 10u);
  // Scrolling to the last offset and ending deceleration is what asks for page 2.
  list->setContentOffset({0, list->contentSize().height - 480});
  list->scrollViewDidEndDecelerating(*list);
  EXPECT_EQ(section->pageAt(), 2u);
}

TEST_F(ListViewTest, AFailedPageShowsTheErrorRowAndATapAsksForTheSamePageAgain) {
  section->loadData();
  ctrl->deliverAll();
  // From here every answer fails with this message, so the next page fails.
  ctrl->answer = [](ListViewData&) { return pageXml(0, {}, false, "server busy"); };
  section->loadDataforNextPage();
  ctrl->deliverAll();
  // The failed page leaves the first 10 records in place; the error row takes the more row's
  // place, so there are still 11 rows.
  EXPECT_FALSE(section->isLoadDataOK());
  EXPECT_EQ(section->count(), 10u);
  EXPECT_EQ(rows(), 11);
  auto error = std::dynamic_pointer_cast<ErrorTableCell>(lastCell());
  ASSERT_TRUE(error);
  EXPECT_EQ(shownTexts(*error), std::vector<std::string>{"server busy"});
  EXPECT_EQ(error->label()->frame().size.height, 24);

  // At the bottom after the failure, the failed page is not asked for again by itself...
  EXPECT_EQ(ctrl->requestedPages, (std::vector<std::uint32_t>{1, 2}));
  // ...but a tap on the error row asks again for page 2.
  list->tapRowAtIndexPath(IndexPath::forRow(10, 0));
  // The tap reaches the controller's loadDataTaps; the controller does not handle it, so the list
  // asks for page 2 again itself.
  EXPECT_EQ(ctrl->loadDataTaps, 1);
  EXPECT_EQ(ctrl->requestedPages, (std::vector<std::uint32_t>{1, 2, 2}));
  ctrl->deliverAll();

  // With handleLoadData set, the controller takes the tap and the list sends nothing, so the
  // request count stays at 3.
  ctrl->handleLoadData = true;
  list->tapRowAtIndexPath(IndexPath::forRow(10, 0));
  EXPECT_EQ(ctrl->loadDataTaps, 2);
  EXPECT_EQ(ctrl->requestedPages.size(), 3u);
}

TEST_F(ListViewTest, AFailedLastPageIsAskedForAgainAfterTheNextAnswerOfAnotherSection) {
  // Two sections: the first short and done, the last failing its second page.
  auto last = ListViewData::newDataOnListView(*list, platform::classFor<TitleCell>());
  bool failing = false;
  ctrl->answer = [&](ListViewData& s) {
    // The first section always gets 3 of 3 records, so it is finished after one page and only the
    // last section pages.
    if (&s == section.get()) return pageXml(3, ids(1, 3, 3));
    if (failing) return pageXml(0, {}, false, "server busy");
    int first = static_cast<int>((s.pageAt() - 1) * s.pageSize()) + 1;
    return pageXml(total, ids(first, static_cast<int>(s.pageSize()), total));
  };
  // Scrolls to the last row of section 1, which is the last row of the whole list.
  auto toBottom = [&] {
    list->layoutIfNeeded();
    IndexPath ip = IndexPath::forRow(list->numberOfRowsInSection(1) - 1, 1);
    list->scrollToRowAtIndexPath(ip, platform::TableViewScrollPosition::Bottom, false);
  };
  section->loadData();
  last->loadData();
  ctrl->deliverAll();
  toBottom();  // on the more row
  // Earlier requests are cleared so only those made after the failure are counted.
  ctrl->requestedPages.clear();
  failing = true;
  last->loadDataforNextPage();
  ctrl->deliverAll();
  toBottom();  // on the error row
  ASSERT_TRUE(list->isAtBottom());
  // Its own failure does not ask again (that would repeat for as long as the server fails).
  EXPECT_FALSE(last->isLoadDataOK());
  EXPECT_EQ(ctrl->requestedPages, (std::vector<std::uint32_t>{2}));

  // The next answer, of the other section, finds the list at its bottom: the page is asked again.
  failing = false;
  // Refreshing the first section requests its page 1; delivering just that answer finds the list
  // still at its bottom and asks the last section for page 2 again, giving 2, 1, 2.
  section->refreshData();
  ctrl->deliverOne();
  EXPECT_EQ(ctrl->requestedPages, (std::vector<std::uint32_t>{2, 1, 2}));
  ctrl->deliverAll();
  EXPECT_TRUE(last->isLoadDataOK());
  // At least 20, since further pages may load once the list is again at its bottom.
  EXPECT_GE(last->count(), 20u);
}

TEST_F(ListViewTest, AFailedFirstPageShowsOnlyTheErrorRowWithTheDefaultText) {
  // The failing answer gives no message, so the error row falls back to its default text.
  ctrl->answer = [](ListViewData&) { return pageXml(0, {}, false); };
  section->loadData();
  ctrl->deliverAll();
  // A failed first page leaves the section finished, with no next page and only the error row.
  EXPECT_TRUE(section->loadFinished());
  EXPECT_FALSE(section->hasNextPage());
  EXPECT_EQ(rows(), 1);
  auto error = std::dynamic_pointer_cast<ErrorTableCell>(lastCell());
  ASSERT_TRUE(error);
  EXPECT_EQ(shownTexts(*error), std::vector<std::string>{"加载失败，点击重试"});
  section->setErrorTipsMessage("try later");
  EXPECT_EQ(section->getErrorTipsMessage(), "try later");
}

TEST_F(ListViewTest, AnEmptySectionShowsTheEmptyRowAndATapRefreshesFromPageOne) {
  // Zero records give a section with one row, the empty row.
  total = 0;
  section->loadData();
  ctrl->deliverAll();
  EXPECT_EQ(rows(), 1);
  auto empty = std::dynamic_pointer_cast<EmptyTableCell>(lastCell());
  ASSERT_TRUE(empty);
  EXPECT_EQ(shownTexts(*empty), std::vector<std::string>{"暂无数据"});
  list->tapRowAtIndexPath(IndexPath::forRow(0, 0));
  // Tapping the empty row starts again from page 1, so page 1 appears twice.
  EXPECT_EQ(ctrl->requestedPages, (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(section->listViewDataStatus(), ListViewDataStatus::Loading);
}

TEST_F(ListViewTest, RepeatedRowsAcrossPagesAreRefusedByTheUniqueKey) {
  // With jobid as the unique key, page 2 (jobid 6 to 15) repeats 6 to 10; only 11 to 15 are added,
  // giving 15 records.
  section->listData()->setItemUniqueKeyName("jobid");
  ctrl->answer = [](ListViewData& s) {
    return s.pageAt() == 1 ? pageXml(30, ids(1, 10, 30)) : pageXml(30, ids(6, 10, 30));
  };
  section->loadData();
  ctrl->deliverAll();
  section->loadDataforNextPage();
  ctrl->deliverAll();
  EXPECT_EQ(section->count(), 15u);
  EXPECT_EQ(list->indexPathsForKey("jobid", "6").size(), 1u);
}

TEST_F(ListViewTest, RefreshStartsAgainFromPageOneAndIsRefusedWhileLoading) {
  section->loadData();
  ctrl->deliverAll();
  section->loadDataforNextPage();
  ctrl->deliverAll();
  EXPECT_EQ(section->count(), 20u);
  // Refresh goes back to page 1 and empties the section at once, before the answer comes.
  section->refreshData();
  EXPECT_EQ(section->pageAt(), 1u);
  EXPECT_EQ(section->count(), 0u);  // a plain list empties the section first
  section->refreshData();           // refused while loading
  // The second refresh was refused, so the only requests are pages 1, 2 and one more page 1.
  EXPECT_EQ(ctrl->requestedPages, (std::vector<std::uint32_t>{1, 2, 1}));
  ctrl->deliverAll();
  EXPECT_EQ(section->count(), 10u);
  // Clearing returns the section to Idle, and it shows no rows at all, not even a state row.
  section->clearData();
  EXPECT_EQ(section->listViewDataStatus(), ListViewDataStatus::Idle);
  EXPECT_EQ(rows(), 0);
}

TEST_F(ListViewTest, EachRecordIsDrawnByItsOwnCellClassOrTheSectionsAndCellsAreReusedPerClass) {
  // CountingCell becomes the section's default cell class; record 1 then overrides it with its own
  // class.
  section->setMDataCellClass(platform::classFor<CountingCell>());
  section->loadData();
  ctrl->deliverAll();
  section->listData()->getItem(1)->setCellClass(platform::classFor<TitleValueCell>());
  list->reloadData();
  list->layoutIfNeeded();
  EXPECT_EQ(list->cellClassAtIndexPath(IndexPath::forRow(1, 0))->name(), "TitleValueCell");
  EXPECT_TRUE(
      std::dynamic_pointer_cast<TitleValueCell>(list->cellForRowAtIndexPath(IndexPath::forRow(1, 0))));
  auto first = std::dynamic_pointer_cast<CountingCell>(list->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->detail()->getString("jobid"), "1");
  // The reuse identifier is built from the class name, so each cell class has its own pool.
  EXPECT_EQ(first->reuseIdentifier(), "cellclass-CountingCell");
  // On the first pass every CountingCell built is bound once as new.
  EXPECT_EQ(CountingCell::built, CountingCell::boundNew);
  int built = CountingCell::built;
  list->reloadData();
  list->layoutIfNeeded();
  EXPECT_EQ(CountingCell::built, built);  // the second pass takes every cell from the pool
  EXPECT_GT(CountingCell::boundReused, 0);
  // Out-of-range sections, -1 and 1 when there is only section 0, give null.
  EXPECT_EQ(list->dataOfSection(-1), nullptr);
  EXPECT_EQ(list->dataOfSection(1), nullptr);
}

TEST_F(ListViewTest, FlagSetsAreReadOnceAReloadAndTooLargeOnesPerRow) {
  int setReads = 0, rowReads = 0;
  // The set reader lists the flagged keys; the row reader is what the list falls back to for a set
  // that is too large.
  auto marked = [&]() -> ListView::FlagKeys {
    ++setReads;
    return std::vector<std::string>{"1", "3"};
  };
  auto tooMany = [&]() -> ListView::FlagKeys {
    ++setReads;
    return std::nullopt;
  };
  auto row = [&] {
    ++rowReads;
    return true;
  };
  EXPECT_TRUE(list->rowFlagInSet("read", "1", marked, row));
  EXPECT_FALSE(list->rowFlagInSet("read", "2", marked, row));
  EXPECT_TRUE(list->rowFlagInSet("read", "3", marked, row));
  // Three lookups under "read" read the set once, and none of them calls the row reader.
  EXPECT_EQ(setReads, 1);
  EXPECT_EQ(rowReads, 0);
  list->reloadData();
  EXPECT_TRUE(list->rowFlagInSet("read", "1", marked, row));
  EXPECT_EQ(setReads, 2) << "a reload reads the set again";

  // A nullopt set sends the lookup to the row reader; the set is read once more for "big" and not
  // again, and the row result for "2" is kept, so the second lookup makes no call.
  EXPECT_TRUE(list->rowFlagInSet("big", "2", tooMany, row));
  EXPECT_TRUE(list->rowFlagInSet("big", "2", tooMany, row));
  EXPECT_EQ(setReads, 3);
  EXPECT_EQ(rowReads, 1) << "each row read once";
}

// A controller that answers from a cache; it appends each result to the section itself and records
// whether the result came from the cache.
class CachingController : public ScriptedController {
 public:
  std::shared_ptr<DataItemResult> cache;
  bool cachedFlag = false;
  std::optional<std::shared_ptr<DataItemResult>> dataCacheForSection(ListViewData&) override { return cache; }
  bool dataLoadedForSection(ListViewData& s, const DataItemResult& r, bool cached) override {
    cachedFlag = cached;
    s.listData()->appendItems(&r);
    return true;
  }
};

// The section takes the cached result: no page is requested, the controller sees cached set, and
// the three records finish the section with no state row.
TEST_F(ListViewTest, ACachedAnswerIsTakenWithoutALoader) {
  auto caching = std::make_shared<CachingController>();
  caching->cache = DataLoadAndParser::initWithData(pageXml(3, {1, 2, 3}))->getResult();
  list->setCtrl(caching);
  section->loadData();
  EXPECT_TRUE(caching->requestedPages.empty());
  EXPECT_TRUE(caching->cachedFlag);
  EXPECT_EQ(section->count(), 3u);
  EXPECT_TRUE(section->loadFinished());
  EXPECT_EQ(rows(), 3);
}

TEST_F(ListViewTest, DeletingRowsLowersTheTotalAndTheLastRowReloadsTheList) {
  total = 2;
  list->setAllowEditCell(true);
  section->loadData();
  ctrl->deliverAll();
  list->layoutIfNeeded();
  // With editing allowed, data rows report that they can be edited.
  EXPECT_TRUE(list->canEditRowAtIndexPath(*list, IndexPath::forRow(0, 0)).value_or(false));
  // Deleting a row lowers both the count and maxCount by one, and the number removed is kept in
  // the section's detail info.
  list->deleteRowsAtIndexPaths({IndexPath::forRow(0, 0)}, platform::TableViewRowAnimation::Fade);
  EXPECT_EQ(section->count(), 1u);
  EXPECT_EQ(section->listData()->maxCount(), 1u);
  EXPECT_EQ(section->listData()->detailInfo()->getInt(ListViewData::RemovedSectionItemCountKey), 1);
  // Deleting the last record leaves the empty row, which cannot be edited.
  list->deleteRowsAtIndexPaths({IndexPath::forRow(0, 0)}, platform::TableViewRowAnimation::Fade);
  EXPECT_EQ(rows(), 1);  // the empty row
  EXPECT_FALSE(list->canEditRowAtIndexPath(*list, IndexPath::forRow(0, 0)).value_or(true));
}

TEST_F(ListViewTest, BurstsOfDelayedReloadsGiveOneReload) {
  struct Counting : ScriptedController {
    int reloads = 0;
    bool listViewOnReloaded(ListView&) override {
      ++reloads;
      return true;
    }
  };
  auto counting = std::make_shared<Counting>();
  list->setCtrl(counting);
  // Five delayed reloads within the 0.1 that follows give the controller one reload.
  for (int i = 0; i < 5; ++i) list->delayReloadData();
  runFor(0.1);
  EXPECT_EQ(counting->reloads, 1);
}

TEST_F(ListViewTest, ErrorRowsGrowWithTheirTextAndTitleValueRowsCapTheValue) {
  // A 300-character error message makes the error row taller than 44.
  ctrl->answer = [](ListViewData&) { return pageXml(0, {}, false, std::string(300, 'x')); };
  section->loadData();
  ctrl->deliverAll();
  double h = list->heightForRowAtIndexPath(*list, IndexPath::forRow(0, 0)).value_or(0);
  EXPECT_GT(h, 44);

  // A second section holds one title-value record whose 100-character value is capped at width 160
  // and placed at x = 320 - 10 - 160 = 150, while the row stays 44 high.
  auto form = ListViewData::newDataOnListView(*list, platform::classFor<TitleValueCell>());
  auto record = DataItemDetail::newDetail();
  record->setItemTitle("Title");
  record->setItemValue(std::string(100, 'v'));
  form->listData()->addItem(record);
  list->reloadData();
  list->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<TitleValueCell>(list->cellForRowAtIndexPath(IndexPath::forRow(0, 1)));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->rightValueLabel()->frame().size.width, 160);
  EXPECT_EQ(cell->rightValueLabel()->frame().origin.x, 320 - 10 - 160);
  EXPECT_EQ(list->heightForRowAtIndexPath(*list, IndexPath::forRow(0, 1)).value_or(0), 44);
}

}  // namespace
}  // namespace kavro::test

namespace kavro::test {
namespace {

TEST_F(ListViewTest, SectionHeadersComeFromTheTitleOrFromAHeaderClass) {
  // With the header shown, a title alone gives a 44-point header and that title.
  section->setShowHeader(true);
  section->setTitle("Jobs near you");
  EXPECT_EQ(list->heightForHeaderInSection(*list, 0).value_or(-1), 44);
  EXPECT_EQ(list->titleForHeaderInSection(*list, 0).value_or(""), "Jobs near you");
  // Setting a header view class replaces the title with a view; the header height then follows the
  // view's height, and its first subview sits at x 10.
  section->setMHeaderViewClass(platform::classFor<ListView>());
  EXPECT_FALSE(list->titleForHeaderInSection(*list, 0));
  auto header = list->viewForHeaderInSection(*list, 0);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->subviews().front()->frame().origin.x, 10);
  EXPECT_EQ(list->heightForHeaderInSection(*list, 0).value_or(-1), header->frame().size.height);
  EXPECT_GT(header->frame().size.height, 20);
  // Hiding the header makes its height 0; the footer is 0 as well.
  section->setShowHeader(false);
  EXPECT_EQ(list->heightForHeaderInSection(*list, 0).value_or(-1), 0);
  EXPECT_EQ(list->heightForFooterInSection(*list, 0).value_or(-1), 0);
}

}  // namespace
}  // namespace kavro::test

namespace kavro::test {
namespace {

TEST_F(ListViewTest, FullSizeStateRowsFillTheListAndTheMoreRowNamesThePageSize) {
  // With 20 per page and 50 records, the more row names 20 instead of 10.
  section->setPageSize(20);
  total = 50;
  section->loadData();
  ctrl->deliverAll();
  auto more = std::dynamic_pointer_cast<MoreTableCell>(lastCell());
  ASSERT_TRUE(more);
  EXPECT_EQ(shownTexts(*more), std::vector<std::string>{"显示下20条"});

  // A second section uses full-size state rows; total is set to 0 before it loads, so its answer
  // will be empty.
  auto empty = ListViewData::newDataOnListView(*list, platform::classFor<TitleCell>());
  empty->setMEmtpyCellClass(platform::classFor<FullEmptyNotClickTableCell>());
  empty->setMLoadingCellClass(platform::classFor<FullLoadingTableCell>());
  total = 0;
  empty->loadData();
  IndexPath ip = IndexPath::forRow(0, 1);
  // While loading, the full-size row is as tall as the 480-point list.
  EXPECT_EQ(list->heightForRowAtIndexPath(*list, ip).value_or(0), 480);
  // While it loads, the row filling the list says so, across the list and down to its end.
  list->reloadData();
  list->layoutIfNeeded();
  list->scrollToRowAtIndexPath(ip, platform::TableViewScrollPosition::Top, false);
  auto loading = std::dynamic_pointer_cast<FullLoadingTableCell>(list->cellForRowAtIndexPath(ip));
  ASSERT_TRUE(loading);
  EXPECT_EQ(shownTexts(*loading), std::vector<std::string>{"正在加载..."});
  EXPECT_FALSE(loading->loadingView()->isHidden());
  // The loading view is inset 20 at the sides and 10 at top and bottom: 320 - 40 = 280 wide and
  // 480 - 20 = 460 high.
  EXPECT_EQ(loading->loadingView()->frame(), platform::Rect(20, 10, 280, 460));
  ctrl->deliverAll();
  EXPECT_EQ(list->heightForRowAtIndexPath(*list, ip).value_or(0), 480);
  // An explicit section height replaces the list height for the full-size row.
  empty->setSectionHeight(300);
  EXPECT_EQ(list->heightForRowAtIndexPath(*list, ip).value_or(0), 300);
  list->reloadData();
  list->layoutIfNeeded();
  list->scrollToRowAtIndexPath(ip, platform::TableViewScrollPosition::Top, false);
  auto cell = std::dynamic_pointer_cast<FullEmptyNotClickTableCell>(list->cellForRowAtIndexPath(ip));
  ASSERT_TRUE(cell);
  // The empty row's button covers the whole 320x300 row and is its last, topmost subview; the
  // label keeps the same insets, so it is 300 - 20 = 280 high.
  EXPECT_EQ(cell->customButton()->frame(), platform::Rect(0, 0, 320, 300));
  EXPECT_EQ(cell->subviews().back(), cell->customButton());
  EXPECT_EQ(cell->label()->frame(), platform::Rect(20, 10, 280, 280));
}

}  // namespace
}  // namespace kavro::test
