// Two roads of the application against the work they cannot avoid, side by side; prints the times
// and the ratios client / unavoidable work.
// - The start as a person meets it: a fresh process of the built client (tools/kavro) started on a
//   warm home (an earlier start made its stores) up to the home screen idle, the opening count it
//   writes once the first screen has settled included; timed from the process's start to the
//   first byte it writes after its start (the runner answers a "help" waiting on its standard
//   input once the start has settled). The peer: a fresh process (shell_bare_start) doing what no
//   start can avoid: bare SQLite opening the same three store files (schema read, same journal and
//   sync mode), one round trip of the start's call on a new connection, on a plain socket, and
//   the same counter row written, timed the same way. Both ask the same local server; a client
//   start and a bare one alternate, so that both meet the same load of the shared machine.
// - A tap on the search form's search button up to the first result row laid out: the result
//   screen is pushed, asks the server for the first page and lays out its rows; on the way the
//   form is saved and the search filed in the history (one transaction of the cache store; the
//   tap's count waits for the next write of the counts, batched outside the window, while the
//   peer writes it in its transaction). The peer: one round trip
//   of the same calls on a kept-alive connection and one SQLite transaction writing the same rows
//   (counter, form record, history and keyword records of the same bytes) into the same files.
//   A person's tap follows a pause, in which the machine's caches go cold: a client search and a
//   bare one alternate, each after the same 0.1 s of idle.
// Outside the clocks, every start's output must show the home screen (the bare start's, its
// "ready") and every search's result screen must hold the rows of the server's answer in its order,
// the first shown by its cell; a repetition of either that fails fails its row, whatever the
// others measured.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "app/home/ios_kavroAppDelegate.h"
#include "app/jobsearch/JobListSearchResultCell.h"
#include "app/jobsearch/JobSearchResultController.h"
#include "bench/BareStore.h"
#include "bench/Ratio.h"
#include "demo/ApiFixtureServer.h"
#include "demo/MapFixtureServer.h"
#include "kit/core/AppUtil.h"
#include "kit/core/DataAppCacheDB.h"
#include "kit/core/DataAppCoreDB.h"
#include "kit/core/DataAppDictDB.h"
#include "kit/core/DataLoadAndParser.h"
#include "kit/core/FSManager.h"
#include "kit/ui/AppControllers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/location/LocationManager.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"

namespace {

namespace fs = std::filesystem;
using kavro::bench::countPoint;
using kavro::bench::openBare;

constexpr int Starts = 20;  // a side, per repetition
constexpr int Searches = 50;
// The pause before each timed search, the client's and the bare one's.
constexpr std::chrono::milliseconds IdleBeforeTap{100};
// The start's own call, as the server saw it (filled by the start benchmark).
std::string startCall;
// The calls one search made, as the server saw them (filled by the search benchmark).
std::vector<std::string> searchCalls;

std::map<std::string, double> seconds;  // per start, by benchmark: the best repetition's

// Keeps the best (smallest) figure of the repetitions, so that the ratios compare best with best.
void keepBest(const std::string& key, double value) {
  auto it = seconds.find(key);
  if (it == seconds.end() || value < it->second) seconds[key] = value;
}

kavro::test::ApiFixtureServer& server() {
  static auto* s = new kavro::test::ApiFixtureServer();
  return *s;
}

std::string home() {
  static std::string path = [] {
    auto dir = fs::temp_directory_path() / ("kavro-shell-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir.string();
  }();
  return path;
}

bool homeIdle(const kavro::ios_kavroAppDelegate& delegate) {
  auto window = delegate.window();
  if (!window || kavro::AppUtil::isNetworkIndicatorVisible()) return false;
  auto nav = std::dynamic_pointer_cast<platform::NavigationController>(window->rootViewController());
  return nav && nav->topViewController() && nav->topViewController()->isViewVisible();
}

// Sets the client up on the bench's home and server; says why not when the source tree the build
// names, whose fixtures the server answers with and whose resources the screens show, is not
// there (the program run outside the paths it was built at): every row would fail for a reason
// that hides this one.
std::string setUpClient() {
  const fs::path fixtures = kavro::test::ApiFixtureServer::defaultFixtureRoot();
  // The repository's resources, beside its fixtures.
  const fs::path resources = fixtures / ".." / ".." / ".." / "resources";
  std::error_code ec;
  for (const auto& dir : {fixtures, resources})
    if (!fs::is_directory(dir, ec) || fs::is_empty(dir, ec))
      return "no " + dir.lexically_normal().string() + ": run where the build put the source tree";
  platform::Environment::setHomeRoot(home());
  platform::Environment::setResourceRoot(resources.string());
  platform::Environment::setApiHostUrl(server().hostUrl());
  platform::LocationDevice::setCurrentLocation({31.2, 121.5, 10, platform::Clock::real()->now()});
  return "";
}

std::shared_ptr<platform::TextField> firstTextField(const std::shared_ptr<platform::View>& v) {
  if (auto field = std::dynamic_pointer_cast<platform::TextField>(v)) return field;
  for (const auto& sub : v->subviews()) {
    if (auto field = firstTextField(sub)) return field;
  }
  return nullptr;
}

// The result screen on top, its first data row laid out (not the loading row). Asked after every
// pass inside the client's window, so it looks at the classes themselves: a class name is spelt
// out of the type's mangled name, which would put the probe's own work on the client's time.
bool firstRowLaidOut(const platform::NavigationController& nav) {
  auto top = nav.topViewController();
  if (!top || !top->isViewLoaded()) return false;
  const platform::ViewController& screen = *top;
  if (typeid(screen) != typeid(kavro::JobSearchResultController)) return false;
  platform::Application::layoutWindows();
  for (const auto& sub : top->view()->subviews()) {
    auto* table = dynamic_cast<platform::TableView*>(sub.get());
    if (!table) continue;
    for (const auto& cell : table->visibleCells()) {
      if (dynamic_cast<const kavro::JobListSearchResultCell*>(cell.get())) return true;
    }
  }
  return false;
}

std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }
std::size_t keep(char* bytes, std::size_t size, std::size_t n, void* body) {
  static_cast<std::string*>(body)->append(bytes, size * n);
  return size * n;
}

// A libcurl handle whose connection stays alive between calls, as the client's does.
struct KeptAlive {
  CURL* curl = curl_easy_init();
  KeptAlive() {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 50L);
  }
  ~KeptAlive() { curl_easy_cleanup(curl); }
  bool get(const std::string& call) {
    std::string url = server().hostUrl() + call;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    long status = 0;
    return curl_easy_perform(curl) == CURLE_OK &&
           curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  }
  // The answer's body; nothing unless a 200.
  std::optional<std::string> body(const std::string& call) {
    std::string body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const bool ok = get(call);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    return ok ? std::optional<std::string>(std::move(body)) : std::nullopt;
  }
};

// The job ids and names of the rows of a search's answer, in their order, read from the calls the
// search made (the one whose answer lists jobs).
struct AnswerRows {
  std::vector<std::string> ids, names;
};
std::optional<AnswerRows> answerRows(const std::vector<std::string>& calls) {
  KeptAlive http;
  for (const auto& call : calls) {
    const auto body = http.body(call);
    if (!body) return std::nullopt;
    const auto result = kavro::DataLoadAndParser::initWithData(*body)->getResult();
    if (result->hasError() || result->count() == 0 || result->getItem(0)->getString("jobid").empty())
      continue;
    AnswerRows rows;
    for (std::size_t i = 0; i < result->count(); ++i) {
      rows.ids.push_back(result->getItem(i)->getString("jobid"));
      rows.names.push_back(result->getItem(i)->getString("jobname"));
    }
    return rows;
  }
  return std::nullopt;
}

// Why the result screen on top does not hold the answer's rows in order, its first row's cell
// showing the first job's name, or empty.
std::string resultDiffers(const platform::NavigationController& nav, const AnswerRows& answer) {
  auto screen = std::dynamic_pointer_cast<kavro::JobSearchResultController>(nav.topViewController());
  if (!screen) return "no result screen";
  const auto& rows = *screen->listDataSearchResult()->listData();
  if (rows.count() != answer.ids.size())
    return "the result screen holds " + std::to_string(rows.count()) + " rows of the answer's " +
           std::to_string(answer.ids.size());
  for (std::size_t i = 0; i < rows.count(); ++i)
    if (rows.getItem(i)->getString("jobid") != answer.ids[i])
      return "result row " + std::to_string(i) + " is not the answer's";
  auto first = std::dynamic_pointer_cast<kavro::JobListSearchResultCell>(
      screen->listViewResult()->cellForRowAtIndexPath(platform::IndexPath::forRow(0, 0)));
  if (!first || first->jobname()->text() != answer.names.front())
    return "the first result row does not show \"" + answer.names.front() + "\"";
  return "";
}

std::string storePath(std::string_view name) { return kavro::FSManager::getDbFullPath(name).value_or(""); }

// The rows the last search wrote to the cache store (form, history entry, keyword entry: the newest
// of each), as the client left them: the peer writes the same bytes under the same keys.
struct CacheRow {
  std::string type, key;
  std::string value;
};
std::vector<CacheRow> searchRows;

bool readSearchRows() {
  searchRows.clear();
  sqlite3* db = openBare(storePath(kavro::DataAppCacheDB::FileName));
  if (!db) return false;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(
      db,
      "select DATA_TYPE, DATA_KEY, DATA_VALUE from DATA_BIN_VALUE where ID in (select max(ID) from "
      "DATA_BIN_VALUE where DATA_TYPE in "
      "('STORE_CACHE_JOBSEARCH_FORM','STORE_CACHE_JOBSEARCH_HISTORY','STORE_CACHE_KEYWORDS_HISTORY') "
      "group by DATA_TYPE)",
      -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto text = [&](int c) {
      return std::string(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
    };
    searchRows.push_back({text(0), text(1), text(2)});
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return !searchRows.empty();
}

// The search's unavoidable work: its calls on a kept-alive connection, and one transaction over
// the core and cache files counting the tap and replacing the search's rows.
class BareSearch {
 public:
  ~BareSearch() {
    sqlite3_finalize(remove_);
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  // Reads the rows the client's last search wrote and readies the connection and statements.
  bool setUp() {
    if (!readSearchRows()) return false;
    for (const auto& call : searchCalls)
      if (!http_.get(call)) return false;
    db_ = openBare(storePath(kavro::DataAppCoreDB::FileName));
    if (!db_) return false;
    const std::string attach =
        "attach database '" + storePath(kavro::DataAppCacheDB::FileName) + "' as cache";
    return sqlite3_exec(db_, attach.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_exec(db_, "PRAGMA cache.synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db_, "delete from cache.DATA_BIN_VALUE where DATA_TYPE=? and DATA_KEY=?", -1,
                              &remove_, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db_,
                              "insert into cache.DATA_BIN_VALUE(DATA_TYPE,DATA_KEY,DATA_VALUE,DATA_ADDTIME) "
                              "values(?,?,?,datetime('now','localtime'))",
                              -1, &insert_, nullptr) == SQLITE_OK;
  }
  // One search; adds its time to *elapsed.
  bool once(double* elapsed) {
    auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (const auto& call : searchCalls) ok = ok && http_.get(call);
    ok = ok && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
         countPoint(db_, "TRACKING_JOBSEARCH_HOMEPAGE_SEARCHBUTTON");
    for (const auto& row : searchRows) {
      if (!ok) break;
      for (sqlite3_stmt* stmt : {remove_, insert_}) {
        sqlite3_bind_text(stmt, 1, row.type.data(), static_cast<int>(row.type.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, row.key.data(), static_cast<int>(row.key.size()), SQLITE_STATIC);
        if (stmt == insert_)
          sqlite3_bind_blob(stmt, 3, row.value.data(), static_cast<int>(row.value.size()), SQLITE_STATIC);
        ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
      }
    }
    ok = ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    *elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok;
  }

 private:
  KeptAlive http_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

void BM_SearchTapToFirstRow(benchmark::State& state) {
  if (const std::string why = setUpClient(); !why.empty()) return state.SkipWithError(why.c_str());
  auto delegate = std::make_shared<kavro::ios_kavroAppDelegate>();
  auto& app = platform::Application::sharedApplication();
  app.setDelegate(delegate);
  auto& loop = platform::RunLoop::main();
  auto fail = [&](const char* why) {
    state.SkipWithError(why);
    kavro::ios_kavroAppDelegate::destroySharedServices();
  };
  if (!app.launch() || !loop.runUntil([&] { return homeIdle(*delegate); }, 30)) return fail("no home screen");
  // The form, opened from the home screen, with a keyword typed.
  using platform::UIDriver;
  if (!UIDriver::tap("JobSearchController") ||
      !loop.runUntil([] { return UIDriver::findView("搜索") != nullptr; }, 30))
    return fail("no search form");
  auto form = kavro::AppControllers::mostRecentController();
  auto nav = form ? form->navigationController() : nullptr;
  if (!nav) return fail("the form has no navigation");
  loop.runFor(0.5);
  auto field = firstTextField(form->view());
  if (!field || !UIDriver::tap(*field) || !UIDriver::type("java")) return fail("cannot type the keyword");
  // The search key of the keyboard starts the search; the field takes the focus again before the
  // clock starts.
  std::chrono::steady_clock::time_point tapped;
  auto search = [&] {
    if (!field->isFirstResponder() && !UIDriver::tap(*field)) return false;
    loop.runFor(std::chrono::duration<double>(IdleBeforeTap).count());
    tapped = std::chrono::steady_clock::now();
    return UIDriver::pressReturn() && loop.runUntil([&] { return firstRowLaidOut(*nav); }, 30);
  };
  // One search away from the clock: the first result screen shows its guide once, which a tap
  // takes away.
  auto backToForm = [&] {
    nav->popViewControllerAnimated(false);
    return loop.runUntil([&] { return nav->topViewController() == form && form->isViewVisible(); }, 30);
  };
  if (!search()) return fail("no result row");
  loop.runFor(1);
  UIDriver::tapAt({160, 240});
  loop.runFor(1);
  if (!backToForm()) return fail("not back at the form");
  // One more search away from the clock: the calls and rows of a steady search, which the bare
  // search replays.
  std::size_t before = server().requestCount();
  if (!search() || !backToForm()) return fail("no result row");
  searchCalls.clear();
  auto requests = server().requests();
  for (std::size_t r = before; r < requests.size(); ++r) searchCalls.push_back(requests[r].target);
  const std::optional<AnswerRows> answer = answerRows(searchCalls);
  if (!answer) return fail("the search's calls list no jobs");
  BareSearch bare;
  if (!bare.setUp()) return fail("the bare search cannot start");
  for (auto _ : state) {
    double total = 0, bareTotal = 0;
    for (int i = 0; i < Searches; ++i) {
      if (!search()) return fail("no result row");
      total += std::chrono::duration<double>(std::chrono::steady_clock::now() - tapped).count();
      // What the search showed, off the clock.
      if (const std::string why = resultDiffers(*nav, *answer); !why.empty()) return fail(why.c_str());
      if (!backToForm()) return fail("not back at the form");
      std::this_thread::sleep_for(IdleBeforeTap);
      if (!bare.once(&bareTotal)) return fail("the bare search failed");
    }
    keepBest("search", total / Searches);
    keepBest("bare search", bareTotal / Searches);
  }
  state.counters["ms/search"] = seconds["search"] * 1000;
  state.counters["ms/bare search"] = seconds["bare search"] * 1000;
  state.counters["calls"] = static_cast<double>(searchCalls.size());
  state.counters["rows"] = static_cast<double>(searchRows.size() + 1);
  kavro::ios_kavroAppDelegate::destroySharedServices();
  platform::HTTPReadStream::closeIdleConnections();
}

// The programs of this build: build/bench/bench/shell_bare_start beside this one, and
// build/bench/tools/kavro/kavro.
fs::path buildProgram(const fs::path& relative) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / relative;
}

// The longest a fresh process may take to start, work and end, and the most it may write.
constexpr std::chrono::seconds ProcessDeadline{60};
constexpr std::size_t MaxOutput = 1 << 20;

// One fresh process with `input` waiting on its standard input: the seconds from its start to the
// first byte on its standard output; then its output is read to the end and the process waited
// for, outside the time. Fails when it did not start, wrote nothing, wrote more than MaxOutput,
// did not end within ProcessDeadline (it is then killed) or did not end with status 0.
// `onOutput` runs once the first byte has come, while the process goes on. *output: all it wrote.
bool timeToFirstOutput(const std::vector<std::string>& args, std::string_view input, double* seconds,
                       std::string* output, const std::function<void()>& onOutput = {}) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  // The few bytes of input fit in the pipe: the child finds them when it reads.
  bool ok = ::write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  ::close(in[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  ok = ok && ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // A process that hangs (a call never answered) is ended at the deadline and fails.
  const auto deadline = start + ProcessDeadline;
  auto readSome = [&](char* into, std::size_t size) -> ssize_t {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) return -1;
    return ::read(out[0], into, size);
  };
  char buffer[4096];
  ok = ok && readSome(buffer, 1) == 1;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  output->assign(buffer, ok ? 1 : 0);
  if (ok && onOutput) onOutput();
  ssize_t n = 0;
  while (ok && (n = readSome(buffer, sizeof buffer)) > 0 && output->size() < MaxOutput)
    output->append(buffer, static_cast<std::size_t>(n));
  ok = ok && n == 0;
  ::close(out[0]);
  if (!ok && pid > 0) ::kill(pid, SIGKILL);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The opening count in the core store (-1 when it cannot be read).
long openingCount() {
  // Read while the client may be closing its stores (emptying the log takes the file for a
  // moment): the read waits for that.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(storePath(kavro::DataAppCoreDB::FileName).c_str(), &db, SQLITE_OPEN_READWRITE,
                      nullptr) != SQLITE_OK ||
      sqlite3_busy_timeout(db, 10000) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  sqlite3_stmt* stmt = nullptr;
  long count = -1;
  if (sqlite3_prepare_v2(db, "select TRACE_COUNT from USER_TRACE where TRACE_POINT=?", -1, &stmt, nullptr) ==
      SQLITE_OK) {
    const auto point = kavro::ios_kavroAppDelegate::OpenClientTrackingPoint;
    sqlite3_bind_text(stmt, 1, point.data(), static_cast<int>(point.size()), SQLITE_STATIC);
    const int step = sqlite3_step(stmt);
    count = step == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : step == SQLITE_DONE ? 0 : -1;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return count;
}

// Whether a start's output, the runner's echo of "show" ("> show") and the tree it printed, shows
// the home screen: a button of each of its four entries, named by the screen it opens (written
// out here, so that an entry dropped from the home's own list is caught too).
bool showsHome(std::string_view output) {
  if (!output.starts_with("> show\n")) return false;
  for (std::string_view screen :
       {"JobSearchController", "JobGeoMapController", "UserLoginController", "MyResumeListController"})
    if (output.find(screen) == std::string_view::npos) return false;
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The client's fresh starts and the bare ones alternate, so that both meet the same load of the
// shared machine; a repetition's figure per side is the median of its starts (a fresh process now
// and then waits for a processor on the shared machine), the best repetition is kept.
void BM_StartToHomeIdle(benchmark::State& state) {
  auto fail = [&](const char* why) { state.SkipWithError(why); };
  if (const std::string why = setUpClient(); !why.empty()) return fail(why.c_str());
  // The map service the client is given (it asks nothing of it at its start).
  static kavro::test::MapFixtureServer mapService;
  ::setenv("KAVRO_MAP_URL", mapService.hostUrl().c_str(), 1);
  const std::vector<std::string> client = {buildProgram("tools/kavro/kavro").string(), "--api",
                                           server().hostUrl(), "--home", home()};
  // Input that is no terminal is a script: the runner echoes its first line once its start has
  // settled, and ends with status 0 only when every line is a command it knows.
  constexpr std::string_view Input = "show\nquit\n";
  // A start away from the clock makes the warm home; its call is the bare start's.
  double elapsed = 0;
  std::string output;
  std::size_t before = server().requestCount();
  if (!timeToFirstOutput(client, Input, &elapsed, &output)) return fail("the client did not start");
  if (!showsHome(output)) return fail("the client's start does not show the home screen");
  auto requests = server().requests();
  if (requests.size() != before + 1) return fail("the start made other than one call");
  // The bare start makes the same call, and fails unless it is answered.
  if (!KeptAlive().get(requests.back().target)) return fail("the server does not answer the start's call");
  startCall = server().hostUrl() + requests.back().target;
  const std::vector<std::string> bare = {buildProgram("bench/shell_bare_start").string(),
                                         storePath(kavro::DataAppCoreDB::FileName),
                                         storePath(kavro::DataAppCacheDB::FileName),
                                         storePath(kavro::DataAppDictDB::FileName),
                                         startCall,
                                         std::string(kavro::ios_kavroAppDelegate::OpenClientTrackingPoint)};
  for (auto _ : state) {
    std::vector<double> ours, theirs;
    const long counted = openingCount();
    const int starts = kavro::bench::quickRun() ? 5 : Starts;
    bool countedInTime = true;
    for (int i = 0; i < starts; ++i) {
      // The client's opening is counted by the time it answers.
      auto check = [&] { countedInTime = countedInTime && openingCount() == counted + 2 * i + 1; };
      if (!timeToFirstOutput(client, Input, &elapsed, &output, check))
        return fail("the client did not start");
      if (!showsHome(output)) return fail("a client's start does not show the home screen");
      ours.push_back(elapsed);
      if (!timeToFirstOutput(bare, "", &elapsed, &output) || output != "ready\n")
        return fail("the bare start failed");
      theirs.push_back(elapsed);
    }
    // Each start on either side counted its opening, the client's before it answered.
    if (!countedInTime || openingCount() != counted + 2 * starts)
      return fail("a start did not count its opening");
    keepBest("start", median(ours));
    keepBest("bare start", median(theirs));
  }
  state.counters["ms/start"] = seconds["start"] * 1000;
  state.counters["ms/bare start"] = seconds["bare start"] * 1000;
}

// Best of five repetitions of 20 starts a side: a start's disk syncs vary with the shared disk.
void registerBenchmarks() {
  benchmark::RegisterBenchmark("BM_StartToHomeIdle", BM_StartToHomeIdle)
      ->Iterations(1)
      ->Repetitions(kavro::bench::repetitions(5))
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SearchTapToFirstRow", BM_SearchTapToFirstRow)
      ->Iterations(1)
      ->Repetitions(kavro::bench::repetitions(3))
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  kavro::bench::takeQuickFlag(argc, argv);
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  kavro::bench::BestOfReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A repetition that failed fails its row, whatever the others measured.
  std::printf("\n");
  for (const auto& [name, message] : reporter.errors()) kavro::bench::reportFailure(name, message);
  // For the summary, higher is better: unavoidable work / client time; the start's goal "at most
  // 2.5x the unavoidable work" is a ratio of 0.4 (bench/README.md says what it was measured at). The search tap is shown as measured, with no
  // goal: the client's search does what its screens say, in their order.
  using kavro::bench::figure;
  // A side that did not run, or a repetition that failed, gives no ratio, which fails the row.
  auto ratio = [&](const char* benchmark, const char* peer, const char* ours) {
    return !reporter.failed(benchmark) && seconds.count(peer) && seconds.count(ours)
               ? seconds[peer] / seconds[ours]
               : 0.0;
  };
  kavro::bench::reportRatio("start to home screen idle, fresh process", figure(seconds["start"] * 1000, "ms"),
                            "3 SQLite opens+trip+write " + figure(seconds["bare start"] * 1000, "ms"),
                            ratio("BM_StartToHomeIdle", "bare start", "start"), 0.4);
  kavro::bench::reportRatio("tap on search to first result row", figure(seconds["search"] * 1000, "ms"),
                            "kept-alive trip+1 SQLite txn " + figure(seconds["bare search"] * 1000, "ms"),
                            ratio("BM_SearchTapToFirstRow", "bare search", "search"), std::nullopt);
  curl_global_cleanup();
  std::error_code ec;
  fs::remove_all(home(), ec);
  return 0;
}
