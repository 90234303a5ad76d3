// The headless runner as a person starts it: the built kavro program, run to its end, its wall
// time beside the processor time it used (user and system, all its threads). Waiting costs wall
// time without processor time, so the two side by side show how much of a run is spent waiting
// (on the disk, on sockets, on sleeps) rather than working.
// - `kavro search java`: the start on a warm home, one search against the built-in demo server,
//   the rows printed.
// - `kavro tour DIR`: the whole tour on a fresh temporary home, one picture per screen.
// Each with the home on the disk and in memory (/dev/shm): see workFolder().
// Printed: wall and processor time per run and the ratio processor / wall (goal: 0.5 or more,
// that is the wall time at most twice the processor time).
// Every run is checked outside its time: the search must print the rows of the demo server's
// answer, the tour must leave a PNG picture of every screen its script names; a run that ends
// otherwise, or a repetition with such a run, fails its row.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/Ratio.h"

namespace {

namespace fs = std::filesystem;

// One run of the program: wall and processor seconds; false when it did not end well; what it
// wrote on its standard output.
struct Run {
  double wall = 0;
  double cpu = 0;
  bool ok = false;
  std::string output;
};

// The program of the same build: build/bench/bench/bench_runner beside build/bench/tools/kavro/kavro.
std::string kavroProgram() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "tools" / "kavro" / "kavro").string();
}

// temporaryFolder: the child's $TMPDIR, when given.
Run runKavro(const std::vector<std::string>& args, const std::string& temporaryFolder = "") {
  std::vector<char*> argv;
  std::string program = kavroProgram();
  argv.push_back(program.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  Run run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(out[1], 1);
    ::dup2(null, 2);
    if (!temporaryFolder.empty()) ::setenv("TMPDIR", temporaryFolder.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buffer[4096];
  for (ssize_t n; pid > 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::string makeFolder(const fs::path& parent) {
  std::string pattern = (parent / "kavro-runner-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data()) ? pattern : "";
}

// Folders for the benchmark's homes and pictures, removed at the end.
const std::string& diskFolder() {
  static const std::string path = makeFolder(fs::temp_directory_path());
  return path;
}
const std::string& memoryFolder() {
  static const std::string path = fs::is_directory("/dev/shm") ? makeFolder("/dev/shm") : "";
  return path;
}

// The pictures the tour's script names ("snap FILE", "map snap FILE"), from tour.txt beside the
// program.
std::vector<std::string> tourPictures() {
  std::vector<std::string> names;
  std::ifstream script(fs::path(kavroProgram()).parent_path() / "tour.txt");
  for (std::string line; std::getline(script, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string command, name;
    words >> command;
    if (command == "map") words >> command;
    if (command == "snap" && words >> name) names.push_back(name);
  }
  return names;
}

// Why the folder lacks a PNG picture of a screen the tour names, or empty.
std::string picturesMissing(const std::string& folder) {
  static const std::vector<std::string> names = tourPictures();
  if (names.empty()) return "tour.txt names no pictures";
  for (const std::string& name : names) {
    std::ifstream picture(fs::path(folder) / name, std::ios::binary);
    char signature[8] = {};
    if (!picture.read(signature, sizeof signature) || std::string_view(signature, 8) != "\x89PNG\r\n\x1a\n")
      return "the tour wrote no picture " + name;
  }
  return "";
}

// The rows a search asks for, a page of the client's.
constexpr int PageRows = 10;

// Why a search's output is not the answer's first page: a line `search "java" in AREA: N jobs, page
// 1`, then min(N, a page) rows "  K. NAME | COMPANY | AREA | SALARY | DATE [JOBID]", numbered from 1,
// each with a name and its own id; or empty. `first`: the first run's output, which every later run
// must repeat.
std::string searchDiffers(const std::string& output, const std::string& first) {
  std::istringstream lines(output);
  std::string line;
  long total = -1;
  if (!std::getline(lines, line) || !line.starts_with("search \"java\" in ") ||
      std::sscanf(line.c_str() + line.find(": ") + 2, "%ld job", &total) != 1 || total <= 0)
    return "the search printed no total of jobs";
  std::vector<std::string> ids;
  for (int k = 1; std::getline(lines, line); ++k) {
    const std::string number = "  " + std::to_string(k) + ". ";
    const std::size_t open = line.rfind(" ["), bar = line.find(" | ");
    if (!line.starts_with(number) || bar <= number.size() || open == std::string::npos ||
        !line.ends_with("]"))
      return "the search's row " + std::to_string(k) + " is not a job";
    ids.push_back(line.substr(open + 2, line.size() - open - 3));
    if (ids.back().empty() || std::count(ids.begin(), ids.end(), ids.back()) != 1)
      return "the search's row " + std::to_string(k) + " has no id of its own";
  }
  if (ids.size() != static_cast<std::size_t>(std::min<long>(total, PageRows)))
    return "the search printed " + std::to_string(ids.size()) + " rows of " + std::to_string(total) + " jobs";
  if (!first.empty() && output != first) return "a search printed other rows than the first";
  return "";
}

// Per benchmark, each repetition's wall and processor seconds in total.
std::map<std::string, std::vector<std::pair<double, double>>>& repetitions() {
  static std::map<std::string, std::vector<std::pair<double, double>>> all;
  return all;
}

// Wall time is the benchmark's time; processor time and the ratio are counters. `wrong(run)`: why a
// run's output is not what it must be, or empty; `before()` readies a run, off its time.
template <typename Wrong, typename Before>
void measure(benchmark::State& state, const std::string& name, const std::vector<std::string>& args,
             const std::string& temporaryFolder, Wrong wrong, Before before) {
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    before();
    Run run = runKavro(args, temporaryFolder);
    if (!run.ok) {
      state.SkipWithError("kavro did not end well");
      return;
    }
    if (const std::string why = wrong(run); !why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(run.wall);
    wall += run.wall;
    cpu += run.cpu;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / double(state.iterations()));
  state.counters["cpu_per_wall"] = benchmark::Counter(wall > 0 ? cpu / wall : 0);
  repetitions()[name].emplace_back(wall / double(state.iterations()), cpu / double(state.iterations()));
}

// The homes live on the disk (the temporary folder) or in memory (/dev/shm): a start writes one
// record to the store (the count of starts), which the disk makes durable at the cost of a few
// syncs; in memory the runner's own waiting is left.
std::string workFolder(bool inMemory) { return inMemory ? memoryFolder() : diskFolder(); }

void BM_SearchJava(benchmark::State& state) {
  const bool inMemory = state.range(0) == 1;
  if (workFolder(inMemory).empty()) {
    state.SkipWithError("no folder for the home");
    return;
  }
  const std::string home = workFolder(inMemory) + "/home";
  // A warm home, as a person has after the first start.
  if (!runKavro({"--home", home, "wait"}).ok) {
    state.SkipWithError("kavro does not start");
    return;
  }
  // The first run's rows, which every run must print again.
  static std::string firstRows;
  measure(
      state, inMemory ? "search/memory" : "search/disk", {"--home", home, "search", "java"}, "",
      [&](const Run& run) {
        std::string why = searchDiffers(run.output, firstRows);
        if (why.empty() && firstRows.empty()) firstRows = run.output;
        return why;
      },
      [] {});
}
BENCHMARK(BM_SearchJava)
    ->ArgName("home_in_memory")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The tour makes its own fresh home in the temporary folder ($TMPDIR).
void BM_Tour(benchmark::State& state) {
  const bool inMemory = state.range(0) == 1;
  if (workFolder(inMemory).empty()) {
    state.SkipWithError("no folder for the home");
    return;
  }
  const std::string pictures = workFolder(inMemory) + "/tour";
  // Each tour into an empty folder, so that every picture found is one it wrote.
  measure(
      state, inMemory ? "tour/memory" : "tour/disk", {"tour", pictures}, workFolder(inMemory),
      [&](const Run&) { return picturesMissing(pictures); },
      [&] {
        std::error_code ec;
        fs::remove_all(pictures, ec);
      });
}
BENCHMARK(BM_Tour)
    ->ArgName("home_in_memory")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kavro::bench::BestOfReporter reporter;
  kavro::bench::runBestOf(argc, argv, reporter, 3);
  // The repetition least disturbed by the other programs on the machine: the best ratio.
  const std::pair<const char*, const char*> lines[] = {
      {"search/disk", "kavro search java, home on disk: wall (ours) / CPU (peer)"},
      {"search/memory", "kavro search java, home in memory: wall / CPU"},
      {"tour/disk", "kavro tour, home on disk: wall (ours) / CPU (peer)"},
      {"tour/memory", "kavro tour, home in memory: wall / CPU"}};
  for (const auto& [name, path] : lines) {
    auto it = repetitions().find(name);
    // A repetition that failed fails the row, whatever the others measured.
    const std::string benchmark = std::string(name).starts_with("search") ? "BM_SearchJava" : "BM_Tour";
    const bool inMemory = std::string_view(name).ends_with("memory");
    if (it == repetitions().end() ||
        reporter.failed(benchmark + "/home_in_memory:" + (inMemory ? "1" : "0"))) {
      kavro::bench::reportFailure(path, "a run failed or none ran");
      continue;
    }
    std::pair<double, double> best{0, 0};
    for (const auto& rep : it->second)
      if (rep.first > 0 && (best.first == 0 || rep.second / rep.first > best.second / best.first)) best = rep;
    if (best.first <= 0 || best.second <= 0) {
      kavro::bench::reportFailure(path, "no time measured");
      continue;
    }
    const double wallMs = best.first * 1e3, cpuMs = best.second * 1e3;
    std::printf("kavro %s: wall %.1f ms, CPU %.1f ms, wall / CPU %.2f\n", name, wallMs, cpuMs,
                wallMs / cpuMs);
    kavro::bench::reportRatio(path, kavro::bench::figure(wallMs, "ms"), kavro::bench::figure(cpuMs, "ms CPU"),
                              cpuMs / wallMs, 0.5);
  }
  std::error_code ec;
  for (const std::string& folder : {diskFolder(), memoryFolder()})
    if (!folder.empty()) fs::remove_all(folder, ec);
  return 0;
}
