// The history through the runner on a terminal: the lines typed are kept between sessions, whatever
// the file found there, the disk under it and the sessions sharing it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/FaultShim.h"
#include "tests/support/TempDir.h"
#include "tests/tools/kavro/Terminal.h"

namespace {

using namespace kavro::test;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A session on home that types one line ("show") and quits.
void typeOneLineAndQuit(const std::string& home) {
  Terminal terminal(home, "C.UTF-8");
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
  ASSERT_TRUE(terminal.type("show")) << terminal.screen();
  ASSERT_TRUE(terminal.press("quit\r"));
  int status = terminal.waitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
}

// How often text stands on the screen.
std::size_t timesOn(const std::string& screen, const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = screen.find(text, at)) != std::string::npos; at += text.size()) ++n;
  return n;
}

// Many sessions on one home typing at once, each line entered in every session before any answer
// is awaited, half of them started while the others save: every line of every session is in the
// history afterwards, however their starts and saves met.
TEST(HistoryTest, ManySessionsOnOneHomeKeepEveryLineOfEach) {
  constexpr int Sessions = 10, Rounds = 24, LateFrom = 2;
  kavro::test::TempDir home;
  std::vector<std::unique_ptr<Terminal>> sessions;
  const auto start = [&] {
    sessions.push_back(std::make_unique<Terminal>(home.path(), "C.UTF-8"));
    return sessions.back()->started();
  };
  for (int s = 0; s < Sessions / 2; ++s) ASSERT_TRUE(start());
  for (auto& session : sessions) ASSERT_TRUE(session->waitFor("kavro> ")) << session->screen();
  const auto line = [](std::size_t s, int n) {
    return "#s" + std::to_string(s) + "-line" + std::to_string(n);
  };
  std::vector<int> typed(Sessions, 0);
  for (int round = 0; round < Rounds; ++round) {
    for (std::size_t s = 0; s < sessions.size(); ++s)
      ASSERT_TRUE(sessions[s]->press(line(s, typed[s]++) + "\r"));
    std::size_t answering = sessions.size();
    while (round == LateFrom && sessions.size() < std::size_t(Sessions)) {
      ASSERT_TRUE(start());
    }
    for (std::size_t s = 0; s < sessions.size(); ++s)
      ASSERT_TRUE(s < answering ? sessions[s]->waitFor("\n") && sessions[s]->waitFor("kavro> ")
                                : sessions[s]->waitFor("kavro> "))
          << sessions[s]->screen();
  }
  for (auto& session : sessions) {
    ASSERT_TRUE(session->press("\x04"));
    const int status = session->waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(session->screen().find("kavro: "), std::string::npos) << session->screen();
  }
  const std::string kept = historyText(home.path() + "/kavro_history");
  int lost = 0;
  for (std::size_t s = 0; s < sessions.size(); ++s)
    for (int n = 0; n < typed[s]; ++n) {
      EXPECT_LE(linesOf(kept, line(s, n)), 1u) << line(s, n);
      lost += linesOf(kept, line(s, n)) == 0;
      // Each session's lines in the order it typed them.
      if (n > 0) {
        EXPECT_LT(kept.find("\n" + line(s, n - 1) + "\n"), kept.find("\n" + line(s, n) + "\n")) << line(s, n);
      }
    }
  EXPECT_EQ(lost, 0) << kept;
}

// A history file that does not read (a failing disk; the fault shim fails every read of it) is
// left as it is, however many lines are typed, and said once; so is one that is no regular file
// (a named pipe), which is neither read nor waited on nor replaced.
TEST(HistoryTest, AFileThatDoesNotReadOrIsNoFileIsLeftAsItIsAndSaidOnce) {
  const std::vector<std::pair<std::string, std::string>> failingReads = {
      {"LD_PRELOAD", kavro::test::FaultShim::preloadFor(KAVRO_FAULT_SHIM)},
      {"KAVRO_FAULT_PATH", "kavro_history$"},
      {"KAVRO_FAULT_CALLS", "read"},
      {"KAVRO_FAULT_TIMES", "0"}};
  // Lines another program wrote, and lines of an earlier session, in the editor's own form.
  for (const std::string before : {"old one\nold two\n", "_HiStOrY_V2_\nold\\040one\nold\\040two\n", ""}) {
    SCOPED_TRACE(before);
    const bool pipe = before.empty();
    kavro::test::TempDir home;
    const std::string history = home.path() + "/kavro_history";
    if (pipe)
      ASSERT_EQ(::mkfifo(history.c_str(), 0600), 0);
    else
      std::ofstream(history, std::ios::binary) << before;
    Terminal terminal(home.path(), "C.UTF-8", {}, pipe ? decltype(failingReads){} : failingReads);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    for (const char* line : {"show", "wait 0.01", "#third"})
      ASSERT_TRUE(terminal.type(line)) << terminal.screen();
    ASSERT_TRUE(terminal.press("quit\r"));
    const int status = terminal.waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status << terminal.screen();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(timesOn(terminal.screen(), "kavro: cannot keep the history in " + history), 1u)
        << terminal.screen();
    EXPECT_EQ(timesOn(terminal.screen(), "kavro: "), 1u) << terminal.screen();
    struct stat info {};
    ASSERT_EQ(::lstat(history.c_str(), &info), 0);
    if (pipe)
      EXPECT_TRUE(S_ISFIFO(info.st_mode));
    else
      EXPECT_EQ(fileText(history), before);
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
      EXPECT_FALSE(entry.path().filename().string().find("kavro_history.") <= 1) << entry.path();
  }
}

// The main thread's state, from /proc: the system call it waits in (-1 while it runs) and whether
// a SIGINT waits for it.
long waitingIn(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
  long call = -1;
  return in >> call ? call : -1;
}
bool interruptPending(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("SigPnd:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
  return false;
}

// A Ctrl-C while a save waits for its turn at the file (another session holds it) does not make
// it save without its turn: it goes on waiting, and saves when the other is done, keeping what the
// other saved meanwhile.
TEST(HistoryTest, ACtrlCWhileASaveWaitsForItsTurnDoesNotSaveWithoutIt) {
  kavro::test::TempDir home;
  const std::string history = home.path() + "/kavro_history";
  Terminal terminal(home.path(), "C.UTF-8");
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
  ASSERT_TRUE(terminal.type("#first")) << terminal.screen();
  if (!std::ifstream("/proc/" + std::to_string(terminal.pid()) + "/syscall"))
    GTEST_SKIP() << "no way to see what the runner waits in";
  const int turn = ::open(home.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(turn, LOCK_EX), 0);
  ASSERT_TRUE(terminal.press("#waiting\r"));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kavro::test::AnswerPatience);
  while (waitingIn(terminal.pid()) != SYS_flock && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  ASSERT_EQ(waitingIn(terminal.pid()), SYS_flock);
  // To the thread that waits, as a Ctrl-C that lands there; once it is taken, the save waits again.
  ASSERT_EQ(::syscall(SYS_tgkill, terminal.pid(), terminal.pid(), SIGINT), 0);
  while ((interruptPending(terminal.pid()) || waitingIn(terminal.pid()) != SYS_flock) &&
         std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  EXPECT_EQ(waitingIn(terminal.pid()), SYS_flock) << "the save no longer waits for its turn";
  EXPECT_EQ(historyText(history).find("#waiting"), Missing) << "saved without its turn";
  // Another session's save meanwhile.
  std::ofstream(history, std::ios::binary | std::ios::app) << "#other\n";
  ::close(turn);
  ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
  ASSERT_TRUE(terminal.press("quit\r"));
  ASSERT_NE(terminal.waitForExit(), -1);
  const auto at = placesIn(historyText(history), {"#first\n", "#other\n", "#waiting\n"});
  EXPECT_NE(at[0], Missing);
  EXPECT_LT(at[0], at[1]);
  EXPECT_LT(at[1], at[2]);
}

// Two sessions on one home at once, their lines typed in turn: the history keeps both sessions'
// lines, in the order they were entered, whichever session ends last.
TEST(HistoryTest, TwoSessionsOnOneHomeBothKeepTheirLines) {
  kavro::test::TempDir home;
  const std::string history = home.path() + "/kavro_history";
  Terminal first(home.path(), "C.UTF-8");
  Terminal second(home.path(), "C.UTF-8");
  ASSERT_TRUE(first.started() && second.started());
  ASSERT_TRUE(first.waitFor("kavro> ")) << first.screen();
  ASSERT_TRUE(second.waitFor("kavro> ")) << second.screen();
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(first.type("wait 0." + std::to_string(n))) << first.screen();
    ASSERT_TRUE(second.type("wait 0.0" + std::to_string(n))) << second.screen();
  }
  // The up arrow in a session recalls its own line before, whatever the other saved since.
  ASSERT_TRUE(first.press("\x1b[A\r"));
  ASSERT_TRUE(first.waitFor("kavro> ")) << first.screen();
  for (Terminal* session : {&second, &first}) {
    ASSERT_TRUE(session->press("quit\r"));
    const int status = session->waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
  }
  const std::string kept = historyText(history);
  const auto at =
      placesIn(kept, {"wait 0.1\n", "wait 0.01\n", "wait 0.2\n", "wait 0.02\n", "wait 0.3\n", "wait 0.03\n"});
  for (std::size_t i = 0; i < at.size(); ++i) {
    EXPECT_NE(at[i], Missing) << i << ": " << kept;
    if (i > 0) {
      EXPECT_LT(at[i - 1], at[i]) << i << ": " << kept;
    }
  }
}

// A history file that is there already, written by something else and open to others, and a link
// to one kept elsewhere: its lines stay (and can be recalled) up to 4 KiB each, from the first line
// typed the file is the user's alone, and the link stays a link.
TEST(HistoryTest, AHistoryFileFoundThereKeepsItsLinesAndBecomesPrivate) {
  kavro::test::TempDir home;
  const std::string history = home.path() + "/kavro_history";
  const std::string longest(4096, 'k'), tooLong(4097, 'l');
  std::filesystem::create_directory(home.path() + "/elsewhere");
  std::ofstream(home.path() + "/elsewhere/history") << longest << "\n"
                                                    << tooLong << "\ntap 职位搜索\r\n\nold two\n";
  ::chmod((home.path() + "/elsewhere/history").c_str(), 0644);
  std::filesystem::create_symlink("elsewhere/history", history);
  {
    Terminal terminal(home.path(), "C.UTF-8");
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    // The up arrow twice: the first line of the file.
    ASSERT_TRUE(terminal.press("\x1b[A\x1b[A\r"));
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    std::size_t from = terminal.mark();
    ASSERT_TRUE(terminal.type("show")) << terminal.screen();
    EXPECT_NE(terminal.since(from).find("<JobSearchController>"), std::string::npos) << terminal.since(from);
    ASSERT_TRUE(terminal.press("quit\r"));
    int status = terminal.waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::string kept = historyText(history);
  auto at = placesIn(kept, {"old two", "show"});
  EXPECT_EQ(linesOf(kept, longest), 1u);
  EXPECT_EQ(kept.find(tooLong), Missing);
  EXPECT_NE(kept.find("\u804C\u4F4D\u641C\u7D22"), Missing) << kept;
  EXPECT_NE(at[0], Missing) << kept;
  EXPECT_LT(at[0], at[1]) << kept;
  EXPECT_EQ(permissionsOf(history), 0600u);
  EXPECT_TRUE(std::filesystem::is_symlink(history));

  // A link to a file not written yet stays a link too: the first line typed makes the file.
  std::filesystem::remove(history);
  std::filesystem::create_symlink("elsewhere/not yet", history);
  ASSERT_NO_FATAL_FAILURE(typeOneLineAndQuit(home.path()));
  EXPECT_TRUE(std::filesystem::is_symlink(history));
  EXPECT_NE(historyText(home.path() + "/elsewhere/not yet").find("show"), Missing);
}

// A line typed again right after itself, or a blank one, does not fill the history; the same
// line after another is kept again.
TEST(HistoryTest, RepeatsOfTheLineBeforeAndBlankLinesDoNotFillTheHistory) {
  kavro::test::TempDir home;
  const std::string history = home.path() + "/kavro_history";
  Terminal terminal(home.path(), "C.UTF-8");
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
  for (const char* line : {"wait 1", "wait 1", "", "   ", "wait 1", "show", "wait 1"})
    ASSERT_TRUE(terminal.type(line)) << terminal.screen();
  ASSERT_TRUE(terminal.press("quit\r"));
  int status = terminal.waitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  const std::string kept = historyText(history);
  EXPECT_EQ(linesOf(kept, "wait 1"), 2u) << kept;
  EXPECT_EQ(linesOf(kept, "show"), 1u) << kept;
  EXPECT_EQ(linesOf(kept, ""), 0u) << kept;
  EXPECT_EQ(linesOf(kept, "   "), 0u) << kept;
}

// Of a history file found there, the last MiB is read: a file of just that size is read whole,
// its first line too; one byte more and the first line read is the end of a longer one, left out.
TEST(HistoryTest, AHistoryFileIsReadWholeUpToAMebibyte) {
  for (const std::size_t extra : {std::size_t(0), std::size_t(1)}) {
    SCOPED_TRACE(extra);
    kavro::test::TempDir home;
    const std::string history = home.path() + "/kavro_history";
    std::string text = std::string(extra, 'x') + "first of the file\n";
    const std::string filler = "wait 0 " + std::string(1993, 'f') + "\n";
    while (text.size() + filler.size() < (1u << 20)) text += filler;
    text += "wait 0 " + std::string((1u << 20) + extra - text.size() - 8, 'g') + "\n";
    ASSERT_EQ(text.size(), (1u << 20) + extra);
    std::ofstream(history, std::ios::binary) << text;
    ASSERT_NO_FATAL_FAILURE(typeOneLineAndQuit(home.path()));
    const std::string kept = historyText(history);
    EXPECT_EQ(linesOf(kept, "first of the file"), extra == 0 ? 1u : 0u) << kept.substr(0, 200);
    EXPECT_EQ(linesOf(kept, "x" + std::string("first of the file")), 0u);
    EXPECT_NE(kept.find("wait 0 " + std::string(1993, 'f')), std::string::npos);
    EXPECT_NE(kept.find("\nshow\n"), std::string::npos);
  }
}

// A disk that will not take the history file whole (a limit on file size stands in for a full
// one): the session goes on, says so once, and the history of the sessions before stays as it was,
// not cut to what the disk took. The copies that killed sessions left, of this version or of earlier
// ones, are gone; a copy another session still writes (locked) and other files are not.
TEST(HistoryTest, AHistoryTheDiskWillNotTakeIsSaidOnceAndTheOneBeforeKept) {
  kavro::test::TempDir home;
  const std::string history = home.path() + "/kavro_history";
  std::string before;
  for (int n = 0; n < 600; ++n) before += std::to_string(n) + std::string(1000, 'x') + "\n";
  std::ofstream(history, std::ios::binary) << before;
  for (const char* left : {"kavro_history.k3Xq9Z", "kavro_history.000000", ".kavro_history.Ab12cd"})
    std::ofstream(home.path() + "/" + left) << "#a copy left\n";
  const std::vector<std::string> kept = {home.path() + "/kavro_history.wR1t3s",
                                         home.path() + "/kavro_history.notes",
                                         home.path() + "/kavro_history.k3Xq9Z7"};
  for (const std::string& other : kept) std::ofstream(other) << "#kept\n";
  const int writing = ::open(kept[0].c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(writing, LOCK_EX), 0);
  {
    // Set for the runner alone: the limit and the signal's disposition go with it through exec.
    rlimit found{};
    ::getrlimit(RLIMIT_FSIZE, &found);
    rlimit limit = found;
    limit.rlim_cur = 256 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto* disposition = ::signal(SIGXFSZ, SIG_IGN);
    Terminal terminal(home.path(), "C.UTF-8");
    ::signal(SIGXFSZ, disposition);
    ::setrlimit(RLIMIT_FSIZE, &found);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    ASSERT_TRUE(terminal.type("show")) << terminal.screen();
    ASSERT_TRUE(terminal.type("wait 1")) << terminal.screen();
    ASSERT_TRUE(terminal.press("\x04"));
    const int status = terminal.waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status << terminal.screen();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string& screen = terminal.screen();
    const std::string said = "kavro: cannot keep the history in " + history;
    const std::size_t at = screen.find(said);
    EXPECT_NE(at, std::string::npos) << screen;
    EXPECT_EQ(screen.find(said, at + 1), std::string::npos) << "said once: " << screen;
  }
  std::ifstream in(history, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == before) << "the history was changed";
  ::close(writing);
  for (const std::string& other : kept) EXPECT_TRUE(std::filesystem::remove(other)) << other;
  for (const auto& entry : std::filesystem::directory_iterator(home.path()))
    EXPECT_FALSE(entry.path().filename().string().find("kavro_history.") <= 1) << entry.path();
}

}  // namespace
