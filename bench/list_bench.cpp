// A job result list of 1,000 and 10,000 rows scrolled from top to bottom through the headless
// table view:
// every row that comes into view gets a cell from the reuse pool (or a new one), its layout and
// its record bound, as the list framework does it (row class from the record or the section,
// class height function, JobListSearchResultCell's build and bind). The peer is the same table
// view with a bare data source of plain TableViewCells, two labels set per row. The rows are the
// records of parsed answers of one page each, as the list holds them after a scroll through the
// results. Reports the list's rows per second as a share of the plain cells' through
// bench/Ratio.h, and how the cost of one row grows with the list's length (the same list at 1,000
// rows, scrolled as many times, is the peer of the longer one; the four tables take turns), also
// for the table view alone: plain cells of a few fixed texts, which cost the same at any length.
// What a list costs on the main thread as a person pages it, pages of 10 to 1,000 rows (a person's
// hundred page turns) and to 10,000: the search answers taken into a result that refuses a second
// row of a job, a result list shown page by page, and the job search result screen paged by its
// own controller. Each reports what its last pages cost against its first: at most twice.
// Every row checks what it timed, outside the timing: a table is scrolled through once as the
// timing scrolls it and must show each of its rows once, each cell the text of its own row; a list
// paged to its end must hold every row in order and show the last at its bottom; the rows held must
// be the answers'. A repetition that shows otherwise fails its rows.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/jobquery/JobSearchParam.h"
#include "app/jobsearch/JobListSearchResultCell.h"
#include "app/jobsearch/JobSearchResultController.h"
#include "bench/Ratio.h"
#include "kit/core/DataItemResult.h"
#include "kit/core/DataLoadAndParser.h"
#include "kit/ui/ListView.h"
#include "kit/ui/ListViewData.h"
#include "kit/ui/ListViewDelegate.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace {

using platform::IndexPath;

constexpr double RowHeight = 55;

// One page of the search's answer, parsed by the loader the list uses: rows first..first+count-1.
std::shared_ptr<kavro::DataItemResult> page(int first, int count) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><responsemessage><result>1</result><status>0</status>"
      "<resultbody>";
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    xml += "<item><jobid>" + std::to_string(900000 + i) + "</jobid><jobname>软件工程师 " + n +
           "</jobname><coname>上海数据科技有限公司</coname><jobarea>上海-浦东新区</jobarea>"
           "<issuedate>2013-05-20</issuedate><isintern>" +
           (i % 5 == 0 ? "1" : "0") + "</isintern></item>";
  }
  return kavro::DataLoadAndParser::initWithData(xml + "</resultbody></responsemessage>")->getResult();
}

// The rows of the result list after pages of the list's page size came in one by one.
template <typename Take>
void pages(int rows, std::uint32_t pageSize, Take take) {
  for (int first = 0; first < rows; first += static_cast<int>(pageSize))
    take(*page(first, std::min(static_cast<int>(pageSize), rows - first)));
}

// The job name of row i of the answers.
std::string jobName(int i) { return "软件工程师 " + std::to_string(i); }

// Why the rows of a result are not rows first.. of the answers, in order, or empty.
std::string rowsDiffer(const kavro::DataItemResult& result, int first, int rows) {
  if (result.count() != static_cast<std::size_t>(rows))
    return std::to_string(result.count()) + " rows of " + std::to_string(rows);
  for (int i = 0; i < rows; ++i) {
    const auto row = result.getItem(static_cast<std::size_t>(i));
    if (row->getString("jobid") != std::to_string(900000 + first + i) ||
        row->getString("jobname") != jobName(first + i))
      return "row " + std::to_string(first + i) + " is not the answers'";
  }
  return "";
}

// Scrolls the table's whole content by a row at a time, laying out each position; `atEach` looks at
// the table at each position.
template <typename AtEach>
void scrollThrough(platform::TableView& table, AtEach atEach) {
  table.setContentOffset({0, 0});
  table.layoutSubviews();
  atEach();
  double bottom = table.contentSize().height - table.bounds().size.height;
  for (double y = 0; y < bottom; y += RowHeight) {
    table.setContentOffset({0, y});
    table.layoutSubviews();
    atEach();
  }
}
void scrollThrough(platform::TableView& table) {
  scrollThrough(table, [] {});
}

// The rows a table shows and the text each shows. `shown(cell)`: the text a row's cell shows,
// nothing for a cell of no row (the list's row that says more are coming); `wanted(row)`: the
// text row `row` must show.
struct Showing {
  std::function<std::optional<std::string>(platform::TableViewCell&)> shown;
  std::function<std::string(int)> wanted;
  std::vector<bool> seen;
  std::string why;  // the first thing shown wrong

  // Looks at the rows in view: each a cell in the table showing its own row's text, past the last
  // row only a cell of no row.
  void look(platform::TableView& table, int rows) {
    seen.resize(static_cast<std::size_t>(rows));
    for (const IndexPath& ip : table.indexPathsForVisibleRows()) {
      const auto cell = table.cellForRowAtIndexPath(ip);
      if (!why.empty()) return;
      if (ip.section != 0 || ip.row < 0 || !cell || cell->superview().get() != &table) {
        why = "row " + std::to_string(ip.row) + " has no cell in the table";
      } else if (ip.row >= rows) {
        if (ip.row > rows || shown(*cell)) why = "a row past the last: " + std::to_string(ip.row);
      } else if (const auto text = shown(*cell); text != wanted(ip.row)) {
        why = "row " + std::to_string(ip.row) + " shows \"" + text.value_or("no row") + "\" for \"" +
              wanted(ip.row) + "\"";
      } else {
        seen[static_cast<std::size_t>(ip.row)] = true;
      }
    }
  }
  std::size_t seenCount() const {
    return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), true));
  }
};

// Why one scroll through the table, as the timing scrolls it, does not show each of its `rows`
// rows with its own text, or empty.
std::string scrollDiffers(platform::TableView& table, int rows, Showing showing) {
  scrollThrough(table, [&] { showing.look(table, rows); });
  if (!showing.why.empty()) return showing.why;
  if (showing.seenCount() != static_cast<std::size_t>(rows))
    return "a scroll through showed " + std::to_string(showing.seenCount()) + " of " + std::to_string(rows) +
           " rows";
  return "";
}

// Why a list at its bottom does not show its last row, each row in view with its own text, or empty.
std::string bottomDiffers(platform::TableView& table, int rows, Showing showing) {
  table.setContentOffset({0, std::max(0.0, table.contentSize().height - table.bounds().size.height)});
  table.layoutSubviews();
  showing.look(table, rows);
  if (!showing.why.empty()) return showing.why;
  if (rows == 0 || !showing.seen.back()) return "the list at its bottom does not show its last row";
  return "";
}

// A job row's name, as the result list's cells show it.
Showing jobRows() {
  return {[](platform::TableViewCell& cell) -> std::optional<std::string> {
            if (auto* row = dynamic_cast<kavro::JobListBasicCell*>(&cell)) return row->jobname()->text();
            return std::nullopt;
          },
          jobName,
          {},
          {}};
}
// The name a plain cell shows.
Showing plainRows(std::function<std::string(int)> wanted) {
  return {
      [](platform::TableViewCell& cell) -> std::optional<std::string> { return cell.textLabel()->text(); },
      std::move(wanted),
      {},
      {}};
}

// ---- The result list ----

struct ResultList {
  std::shared_ptr<kavro::ListViewDelegate> ctrl = std::make_shared<kavro::ListViewDelegate>();
  std::shared_ptr<kavro::ListView> list = kavro::ListView::plainListViewForDelegate(ctrl);
  explicit ResultList(int rows) {
    list->setFrame(platform::Rect(0, 0, 320, 416));
    auto section =
        kavro::ListViewData::newDataOnListView(*list, platform::classFor<kavro::JobListSearchResultCell>());
    pages(rows, section->pageSize(),
          [&](const kavro::DataItemResult& p) { section->listData()->appendItems(&p); });
    list->reloadData();
  }
};

// ---- Plain cells ----

class PlainSource : public platform::TableViewDataSource, public platform::TableViewDelegate {
 public:
  std::vector<std::shared_ptr<kavro::DataItemDetail>> rows;
  int numberOfRowsInSection(platform::TableView&, int) override { return static_cast<int>(rows.size()); }
  std::shared_ptr<platform::TableViewCell> cellForRowAtIndexPath(platform::TableView& tv,
                                                                 const IndexPath& ip) override {
    auto cell = tv.dequeueReusableCellWithIdentifier("plain");
    if (!cell)
      cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Subtitle, "plain");
    const auto& r = rows[static_cast<std::size_t>(ip.row)];
    cell->textLabel()->setText(r->get_jobname());
    cell->detailTextLabel()->setText(r->get_coname());
    return cell;
  }
  std::optional<double> heightForRowAtIndexPath(platform::TableView&, const IndexPath&) override {
    return RowHeight;
  }
};

// Plain cells bound to the same records as the result list's.
struct PlainTable {
  std::shared_ptr<PlainSource> source = std::make_shared<PlainSource>();
  std::shared_ptr<platform::TableView> table =
      std::make_shared<platform::TableView>(platform::Rect(0, 0, 320, 416), platform::TableViewStyle::Plain);
  explicit PlainTable(int rows) {
    pages(rows, kavro::ListViewData::create()->pageSize(), [&](const kavro::DataItemResult& p) {
      for (std::size_t i = 0; i < p.count(); ++i) source->rows.push_back(p.getItem(i));
    });
    table->setDataSource(source);
    table->setDelegate(source);
    table->reloadData();
  }
};

// ---- The table view alone ----

// Plain cells whose two labels take one of a few texts by the row's number: the rows cost the same
// whatever the list's length, so what grows with it is the table view's own.
class FixedTextSource : public platform::TableViewDataSource, public platform::TableViewDelegate {
 public:
  explicit FixedTextSource(int rows) : rows_(rows) {}
  int numberOfRowsInSection(platform::TableView&, int) override { return rows_; }
  std::shared_ptr<platform::TableViewCell> cellForRowAtIndexPath(platform::TableView& tv,
                                                                 const IndexPath& ip) override {
    auto cell = tv.dequeueReusableCellWithIdentifier("plain");
    if (!cell)
      cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Subtitle, "plain");
    cell->textLabel()->setText(name(ip.row));
    cell->detailTextLabel()->setText(ip.row % 2 ? "上海数据科技有限公司" : "上海瑞丰通信技术有限公司");
    return cell;
  }
  std::optional<double> heightForRowAtIndexPath(platform::TableView&, const IndexPath&) override {
    return RowHeight;
  }
  static const std::string& name(int row) {
    static const std::string names[] = {"软件工程师 1", "Java开发工程师", "Web前端工程师", "产品经理"};
    return names[row % 4];
  }

 private:
  int rows_;
};

struct FixedRowsTable {
  std::shared_ptr<FixedTextSource> source;
  std::shared_ptr<platform::TableView> table =
      std::make_shared<platform::TableView>(platform::Rect(0, 0, 320, 416), platform::TableViewStyle::Plain);
  explicit FixedRowsTable(int rows) : source(std::make_shared<FixedTextSource>(rows)) {
    table->setDataSource(source);
    table->setDelegate(source);
    table->reloadData();
  }
};

// Sides that take turns within each iteration, in an order that rotates, each keeping its fastest
// turn (seconds): timed in repetitions of their own, the spells of a shared machine each fell in
// would decide a ratio near even.
template <std::size_t N, typename Side>
std::array<double, N> fastestInTurns(benchmark::State& state, Side side) {
  std::array<double, N> fastest;
  fastest.fill(1e300);
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < N; ++k) {
      const std::size_t which = (round + k) % N;
      fastest[which] = std::min(fastest[which], side(which));
    }
    ++round;
  }
  return fastest;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of scrolling a table through `times` times.
double scrollTimes(platform::TableView& table, int times) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i) scrollThrough(table);
  return secondsSince(start);
}

// The table view's per-row cost at a length against 1,000 rows: the two take turns, the short one
// scrolled as many times as make the long one's rows (rows per second in the counters "long" and
// "short"). Their goal is within 10 % of even.
void Table_PerRowInTurns(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  FixedRowsTable shortTable(1000), longTable(rows);
  const Showing fixed = plainRows([](int row) { return FixedTextSource::name(row); });
  std::string why = scrollDiffers(*shortTable.table, 1000, fixed);
  if (why.empty()) why = scrollDiffers(*longTable.table, rows, fixed);
  if (!why.empty()) return state.SkipWithError(why.c_str());
  const auto fastest = fastestInTurns<2>(state, [&](std::size_t isLong) {
    return isLong ? scrollTimes(*longTable.table, 1) : scrollTimes(*shortTable.table, rows / 1000);
  });
  state.counters["long"] = rows / fastest[1];
  state.counters["short"] = rows / fastest[0];
}

// The result list and plain cells bound to its records, each at a length and at 1,000 rows, the
// four taking turns, the short ones scrolled as many times as make the long one's rows (rows per
// second in "list", "list short", "plain" and "plain short"): the list against plain cells and a
// long table's per-row cost against a short one's are each read within the same spells.
void Scroll_InTurns(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  ResultList list(rows), shortList(1000);
  PlainTable plain(rows), shortPlain(1000);
  std::string why = scrollDiffers(*list.list, rows, jobRows());
  if (why.empty()) why = scrollDiffers(*shortList.list, 1000, jobRows());
  if (why.empty()) why = scrollDiffers(*plain.table, rows, plainRows(jobName));
  if (why.empty()) why = scrollDiffers(*shortPlain.table, 1000, plainRows(jobName));
  if (!why.empty()) return state.SkipWithError(why.c_str());
  const auto fastest = fastestInTurns<4>(state, [&](std::size_t side) {
    switch (side) {
      case 0:
        return scrollTimes(*list.list, 1);
      case 1:
        return scrollTimes(*shortList.list, rows / 1000);
      case 2:
        return scrollTimes(*plain.table, 1);
      default:
        return scrollTimes(*shortPlain.table, rows / 1000);
    }
  });
  state.counters["list"] = rows / fastest[0];
  state.counters["list short"] = rows / fastest[1];
  state.counters["plain"] = rows / fastest[2];
  state.counters["plain short"] = rows / fastest[3];
}

// ---- Growing: a list paged by 10 ----

constexpr std::uint32_t PageSize = 10;

// rows of search answers, pages of PageSize, parsed once.
std::vector<std::shared_ptr<kavro::DataItemResult>> answers(int rows) {
  std::vector<std::shared_ptr<kavro::DataItemResult>> out;
  for (int first = 0; first < rows; first += static_cast<int>(PageSize)) {
    out.push_back(page(first, std::min(static_cast<int>(PageSize), rows - first)));
    out.back()->setMaxCount(static_cast<std::uint32_t>(rows));
  }
  return out;
}

// The first and the last pages of a list paged to its end: seconds a page, the mean of a few pages
// at each end, each end keeping its fastest fill.
constexpr std::size_t PagesAtEachEnd = 10;
struct PageCosts {
  double first = 1e300;
  double last = 1e300;
  // Keeps a fill's seconds per page; false when it had too few pages to tell its ends apart.
  bool keep(const std::vector<double>& perPage) {
    if (perPage.size() < 2 * PagesAtEachEnd) return false;
    double head = 0, tail = 0;
    for (std::size_t i = 0; i < PagesAtEachEnd; ++i) {
      head += perPage[i];
      tail += perPage[perPage.size() - 1 - i];
    }
    first = std::min(first, head / PagesAtEachEnd);
    last = std::min(last, tail / PagesAtEachEnd);
    return true;
  }
  // As pages a second, so that the reporter's best of the repetitions is the highest.
  void count(benchmark::State& state) const {
    state.counters["first pages/s"] = 1 / first;
    state.counters["last pages/s"] = 1 / last;
  }
};

// Pages of a search's answers taken one by one by a result keyed by the job, as the result list's
// is; each page's taking timed.
void Answer_Pages(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto all = answers(rows);
  PageCosts costs;
  for (auto _ : state) {
    auto into = kavro::DataItemResult::create();
    into->setItemUniqueKeyName("jobid");
    std::vector<double> perPage;
    for (const auto& p : all) {
      const auto start = std::chrono::steady_clock::now();
      into->appendItems(p.get());
      perPage.push_back(secondsSince(start));
    }
    if (const std::string why = rowsDiffer(*into, 0, rows); !why.empty())
      return state.SkipWithError(why.c_str());
    if (!costs.keep(perPage)) return state.SkipWithError("too few pages");
  }
  costs.count(state);
}

// A controller whose section takes its pages from a cache, as a list of saved answers does.
class PagedSource : public kavro::ListViewDelegate {
 public:
  std::vector<std::shared_ptr<kavro::DataItemResult>> pages;
  std::optional<std::shared_ptr<kavro::DataItemResult>> dataCacheForSection(kavro::ListViewData& s) override {
    return pages[std::min<std::size_t>(s.pageAt(), pages.size()) - 1];
  }
};

// Pages to the end of a list: the list scrolled to its bottom, the next page asked for, each step
// timed.
template <typename Step>
std::vector<double> pageThrough(kavro::ListView& list, kavro::ListViewData& section, Step nextPage) {
  std::vector<double> perPage;
  do {
    const auto start = std::chrono::steady_clock::now();
    list.setContentOffset({0, std::max(0.0, list.contentSize().height - list.bounds().size.height)});
    list.layoutSubviews();
    nextPage(section);
    perPage.push_back(secondsSince(start));
  } while (section.hasNextPage());
  return perPage;
}

// A result list filled page by page, as a person scrolling it to its bottom meets it: each page
// shown as it comes, the list then scrolled to its new bottom.
struct PagedList {
  std::shared_ptr<PagedSource> ctrl = std::make_shared<PagedSource>();
  std::shared_ptr<kavro::ListView> list = kavro::ListView::plainListViewForDelegate(ctrl);
  std::shared_ptr<kavro::ListViewData> section;
  explicit PagedList(const std::vector<std::shared_ptr<kavro::DataItemResult>>& all) {
    ctrl->pages = all;
    list->setFrame(platform::Rect(0, 0, 320, 416));
    section =
        kavro::ListViewData::newDataOnListView(*list, platform::classFor<kavro::JobListSearchResultCell>());
    section->setPageSize(PageSize);
    section->listData()->setItemUniqueKeyName("jobid");
    list->layoutSubviews();
  }
  std::vector<double> fill() {
    section->loadData();
    return pageThrough(*list, *section, [](kavro::ListViewData& s) { s.loadDataforNextPage(); });
  }
};

void List_Pages(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto all = answers(rows);
  PageCosts costs;
  for (auto _ : state) {
    state.PauseTiming();
    PagedList list(all);
    state.ResumeTiming();
    const auto perPage = list.fill();
    std::string why = rowsDiffer(*list.section->listData(), 0, rows);
    if (why.empty()) why = bottomDiffers(*list.list, rows, jobRows());
    if (!why.empty()) return state.SkipWithError(why.c_str());
    if (!costs.keep(perPage)) return state.SkipWithError("too few pages");
  }
  costs.count(state);
}

// The job search result screen, its pages of 10 taken by its own controller as they arrive (title,
// search filed, the buttons set by the rows ticked), the list scrolled to its new bottom after
// each. The pages come from memory rather than the network: what grows with the list is the
// screen's, not the answer's. A query without terms files nothing, so no store is written.
class PagedResultScreen : public kavro::JobSearchResultController {
 public:
  std::vector<std::shared_ptr<kavro::DataItemResult>> pages;
  std::optional<std::shared_ptr<kavro::DataItemResult>> dataCacheForSection(kavro::ListViewData& s) override {
    return pages[std::min<std::size_t>(s.pageAt(), pages.size()) - 1];
  }

 protected:
  friend class kavro::UIBasicController;
  PagedResultScreen() = default;
};

struct PagedScreen {
  std::shared_ptr<PagedResultScreen> screen;
  explicit PagedScreen(const std::vector<std::shared_ptr<kavro::DataItemResult>>& all) {
    screen =
        kavro::JobSearchResultController::initWithParam<PagedResultScreen>(kavro::JobSearchParam::create());
    screen->pages = all;
  }
  // The screen built (its first page taken as it builds), then paged to the end.
  std::vector<double> fill() {
    screen->view();
    return pageThrough(*screen->listViewResult(), *screen->listDataSearchResult(),
                       [](kavro::ListViewData& s) { s.loadDataforNextPage(); });
  }
};

void Screen_Pages(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto all = answers(rows);
  PageCosts costs;
  for (auto _ : state) {
    state.PauseTiming();
    PagedScreen screen(all);
    state.ResumeTiming();
    const auto perPage = screen.fill();
    std::string why = rowsDiffer(*screen.screen->listDataSearchResult()->listData(), 0, rows);
    if (why.empty()) why = bottomDiffers(*screen.screen->listViewResult(), rows, jobRows());
    if (!why.empty()) return state.SkipWithError(why.c_str());
    if (!costs.keep(perPage)) return state.SkipWithError("too few pages");
  }
  costs.count(state);
}

// ---- Memory: rows as their pages brought them ----

// Bytes in use per row of answers of `pageSize` rows each (10,000 rows), the answers kept in `held`:
// what a list paged on holds for its rows.
double bytesPerRow(int pageSize, std::vector<std::shared_ptr<kavro::DataItemResult>>& held) {
  constexpr int rows = 10000;
  const std::size_t before = kavro::bench::bytesInUse();
  for (int first = 0; first < rows; first += pageSize)
    held.push_back(page(first, std::min(pageSize, rows - first)));
  const std::size_t after = kavro::bench::bytesInUse();
  return after > before ? static_cast<double>(after - before) / rows : 0;
}

BENCHMARK(Scroll_InTurns)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Table_PerRowInTurns)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Answer_Pages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(List_Pages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Screen_Pages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

constexpr const char* HeldRow = "result rows held, pages of 10";

}  // namespace

int main(int argc, char** argv) {
  // Before anything is timed, each side kept meanwhile: freed memory kept for reuse would be taken
  // for nothing.
  std::vector<std::shared_ptr<kavro::DataItemResult>> held;
  const double wholeBytes = bytesPerRow(1000, held),
               pagedBytes = bytesPerRow(static_cast<int>(PageSize), held);
  // What was held: the 10,000 rows twice over, as ten answers of 1,000 and then as pages of 10.
  std::string heldWhy = held.size() == 10 + 1000 ? "" : "not the answers' pages";
  for (std::size_t k = 0; k < held.size() && heldWhy.empty(); ++k) {
    const int rows = k < 10 ? 1000 : 10;
    heldWhy = rowsDiffer(*held[k], static_cast<int>(k < 10 ? k * 1000 : (k - 10) * 10), rows);
  }
  kavro::bench::checkOutput(HeldRow, heldWhy.empty(), heldWhy);
  held.clear();
  kavro::bench::BestOfReporter reporter;
  // Nine: a scroll of 1,000 rows takes a millisecond, and spells of a shared machine as long decide
  // a best of five.
  kavro::bench::runBestOf(argc, argv, reporter, 9, kavro::bench::Order::Shuffled);
  // Also ends the console reporter's last coloured line, which a summary line must not share.
  std::printf("\nThe result list's scrolling speed as a share of plain cells', best of the turns\n");
  using kavro::bench::figure;
  // A ratio of two counters of one benchmark, timed in turns; 0 when it did not run.
  auto inTurnsRatio = [&](const std::string& benchmark, const char* ours, const char* peer) {
    const double o = reporter.counter(benchmark, ours), p = reporter.counter(benchmark, peer);
    return o > 0 && p > 0 ? o / p : 0.0;
  };
  // The 1,000-row lists are the short sides of the 10,000-row turns.
  struct Scroll {
    const char* rows;
    const char* list;
    const char* plain;
  };
  for (const Scroll& s : {Scroll{"1000", "list short", "plain short"}, Scroll{"10000", "list", "plain"}})
    kavro::bench::reportRatio(
        "result list scroll, " + std::string(s.rows) + " rows",
        figure(reporter.counter("Scroll_InTurns/10000", s.list) / 1e3, "k rows/s"),
        "plain cells " + figure(reporter.counter("Scroll_InTurns/10000", s.plain) / 1e3, "k rows/s"),
        inTurnsRatio("Scroll_InTurns/10000", s.list, s.plain), 0.5);
  // Growth, as a person would feel it: at ten times the application's sizes, a row, or a page, costs
  // at most twice what it costs at their own (a ratio of 0.5). A long table's per-row cost against a
  // short one's, timed in turns: the table view alone, plain cells bound to the records, and the
  // whole result list.
  auto perRowRow = [&](const std::string& what, const std::string& benchmark, const char* longSide,
                       const char* shortSide) {
    const double perRow = reporter.counter(benchmark, longSide),
                 basePerRow = reporter.counter(benchmark, shortSide);
    kavro::bench::reportRatio(what, figure(perRow > 0 ? 1e6 / perRow : 0, "us/row"),
                              "same at 1,000 rows " + figure(basePerRow > 0 ? 1e6 / basePerRow : 0, "us/row"),
                              basePerRow > 0 ? perRow / basePerRow : 0, 0.5);
  };
  perRowRow("table view per-row cost, 10000 rows", "Table_PerRowInTurns/10000", "long", "short");
  perRowRow("plain cells per-row cost, 10000 rows", "Scroll_InTurns/10000", "plain", "plain short");
  perRowRow("result list per-row cost, 10000 rows", "Scroll_InTurns/10000", "list", "list short");
  // Paged by 10: the last pages against the first, at 1,000 and 10,000 rows. The result screen looks
  // through every row at each page for a ticked one (its buttons), so a page costs more the longer
  // the list: its 10,000 rows, a thousand page turns, are shown without a goal.
  for (const char* what : {"search answer taken", "result list by pages", "job result screen by pages"}) {
    const std::string benchmark = std::string_view(what) == "search answer taken"    ? "Answer_Pages/"
                                  : std::string_view(what) == "result list by pages" ? "List_Pages/"
                                                                                     : "Screen_Pages/";
    for (const char* rows : {"1000", "10000"}) {
      const double first = reporter.counter(benchmark + rows, "first pages/s"),
                   last = reporter.counter(benchmark + rows, "last pages/s");
      kavro::bench::reportRatio(
          std::string(what) + ", last page of " + rows + " rows",
          figure(last > 0 ? 1e6 / last : 0, "us/page"),
          "first pages " + figure(first > 0 ? 1e6 / first : 0, "us/page"), first > 0 ? last / first : 0,
          benchmark == "Screen_Pages/" && std::string_view(rows) == "10000" ? std::nullopt
                                                                            : std::optional<double>(0.5));
    }
  }
  // Rows kept as the pages of a list brought them, against the same rows as answers of 1,000: pages
  // that outgrow an answer's first block of memory hold no more than twice as much a row.
  kavro::bench::reportRatio(HeldRow, figure(pagedBytes, "B/row"),
                            "answers of 1,000 " + figure(wholeBytes, "B/row"),
                            pagedBytes > 0 ? wholeBytes / pagedBytes : 0, 0.5);
  return 0;
}
