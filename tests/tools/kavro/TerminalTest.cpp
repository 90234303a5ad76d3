// The runner as a person uses it at a terminal: started on a pseudo-terminal, typed at, its screen
// read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "demo/LoopbackSocket.h"
#include "tests/support/TempDir.h"
#include "tests/tools/kavro/Terminal.h"

namespace {

using namespace kavro::test;

TEST(TerminalTest, ChineseTypedAtThePromptReachesTheCommands) {
  kavro::test::TempDir home;
  for (const char* lang : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(lang);
    Terminal terminal(home.path(), lang);
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();

    std::size_t from = terminal.mark();
    ASSERT_TRUE(terminal.type("tap 职位搜索")) << terminal.screen();
    ASSERT_TRUE(terminal.type("tap SearchBar")) << terminal.screen();
    ASSERT_TRUE(terminal.type("type 上海")) << terminal.screen();
    ASSERT_TRUE(terminal.type("show")) << terminal.screen();
    std::string answer = terminal.since(from);
    EXPECT_EQ(answer.find("usage:"), std::string::npos) << answer;
    EXPECT_NE(answer.find("<JobSearchController>"), std::string::npos) << answer;
    EXPECT_NE(answer.find("text=\"上海\""), std::string::npos) << answer;

    // Pasted: several lines arrive at once.
    from = terminal.mark();
    ASSERT_TRUE(terminal.type("expect 上海\rexpect \"工作地点\"")) << terminal.screen();
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    answer = terminal.since(from);
    EXPECT_EQ(answer.find("kavro: "), std::string::npos) << answer;
  }
}

}  // namespace

namespace {

// Ctrl-C at the prompt drops the line being typed and prompts again, as a shell does; every way
// out of the session (Ctrl-D, a hang-up, a termination) keeps the lines typed in the history, for
// the user alone, and leaves the shell's prompt at the start of a line.
TEST(TerminalTest, CtrlCDropsTheLineAndEveryWayOutKeepsTheHistory) {
  kavro::test::TempDir home;
  const std::string history = home.path() + "/kavro_history";
  {
    Terminal terminal(home.path(), "C.UTF-8");
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    ASSERT_TRUE(terminal.type("show")) << terminal.screen();
    // Half a line, then Ctrl-C: a new prompt, and the half line is gone.
    ASSERT_TRUE(terminal.press("tap Nowh"));
    ASSERT_TRUE(terminal.waitFor("tap Nowh")) << terminal.screen();
    ASSERT_TRUE(terminal.press("\x03"));
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    ASSERT_TRUE(terminal.press("\x03"));  // on an empty line too
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    // The same when the kernel hands the signal to another of the runner's threads.
    ASSERT_TRUE(terminal.press("tap Nowh"));
    ASSERT_TRUE(terminal.waitFor("tap Nowh")) << terminal.screen();
    ASSERT_TRUE(terminal.signalAnotherThread(SIGINT));
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    std::size_t from = terminal.mark();
    ASSERT_TRUE(terminal.type("wait 1")) << terminal.screen();
    EXPECT_EQ(terminal.since(from).find("tap Nowh"), std::string::npos) << terminal.since(from);
    EXPECT_EQ(terminal.since(from).find("kavro: "), std::string::npos) << terminal.since(from);
    ASSERT_TRUE(terminal.type("中文 行")) << terminal.screen();  // a failing command is kept too
    // Ctrl-D, pressed as soon as the prompt shows, ends the session, and the shell's prompt starts
    // on a line of its own.
    EXPECT_TRUE(terminal.keysGoToTheEditor());
    from = terminal.mark();
    ASSERT_TRUE(terminal.press("\x04"));
    int status = terminal.waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << status << terminal.screen();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string last = terminal.since(from);
    EXPECT_TRUE(last.ends_with("\n")) << "[" << last << "]";
  }
  std::string kept = historyText(history);
  auto at = placesIn(kept, {"show", "wait 1", "中文"});
  EXPECT_NE(at[0], Missing) << kept;
  EXPECT_LT(at[0], at[1]) << kept;
  EXPECT_LT(at[1], at[2]) << kept;
  EXPECT_EQ(kept.find("Nowh"), Missing) << kept;
  EXPECT_EQ(permissionsOf(history), 0600u);

  // A signal that ends the process ends the session the same way; the process then ends as that
  // signal ends it, and the lines of this session follow those of the one before.
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string line = signal == SIGTERM ? "wait 2" : "wait 3";
    Terminal terminal(home.path(), "C.UTF-8");
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    ASSERT_TRUE(terminal.type(line)) << terminal.screen();
    ASSERT_TRUE(terminal.press("half"));
    ASSERT_TRUE(terminal.waitFor("half")) << terminal.screen();
    // A hang-up as the kernel may hand it, to a thread other than the one reading the line.
    if (signal == SIGHUP)
      ASSERT_TRUE(terminal.signalAnotherThread(signal));
    else
      ::kill(terminal.pid(), signal);
    int status = terminal.waitForExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status << terminal.screen();
    EXPECT_EQ(WTERMSIG(status), signal);
    kept = historyText(history);
    at = placesIn(kept, {"show", "wait 1", line});
    EXPECT_NE(at[0], Missing) << kept;
    EXPECT_LT(at[1], at[2]) << kept;
    EXPECT_NE(at[2], Missing) << kept;
    EXPECT_EQ(kept.find("half"), Missing) << kept;
    EXPECT_EQ(permissionsOf(history), 0600u);
  }
}

}  // namespace

namespace {

// The process's main thread is blocked reading its standard input.
bool readsItsInput(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long call = -1;
  std::string fd;
  return in >> call >> fd && call == SYS_read && fd == "0x0";
}

// Every way out of the runner on a terminal gives the terminal back in the mode it was found in,
// as a shell leaves it: a line typed after it is edited and echoed by the terminal again.
TEST(TerminalTest, EveryWayOutGivesTheTerminalBackAsItWasFound) {
  kavro::test::TempDir home;
  const std::string script = home.path() + "/steps.txt", failing = home.path() + "/failing.txt";
  std::ofstream(script) << "show\n";
  std::ofstream(failing) << "tap Nowhere\n";
  struct Way {
    const char* name;
    std::vector<std::string> words;
    // Keys pressed at the prompt one after the other, each once the screen shows what it waits for
    // (the first: the prompt); then the signal that ends the runner, if any.
    std::vector<std::pair<std::string, std::string>> steps;
    int signal = 0;
    bool ctrlCAtStart = false;
    // The signal the runner ends as, when it ends so.
    int endsAs = 0;
  };
  const std::vector<Way> ways = {
      {"quit", {}, {{"kavro> ", "quit\r"}}},
      {"Ctrl-D", {}, {{"kavro> ", "\x04"}}},
      {"Ctrl-C at the prompt, then quit", {}, {{"kavro> ", "half"}, {"half", "\x03"}, {"kavro> ", "quit\r"}}},
      {"a failed command, then Ctrl-D", {}, {{"kavro> ", "tap Nowhere\r"}, {"kavro> ", "\x04"}}},
      {"a command, then Ctrl-C while it runs, then quit",
       {},
       {{"kavro> ", "wait 600\r"}, {"\n", "\x03"}, {"", "quit\r"}}},
      {"SIGTERM", {}, {{"kavro> ", "half"}, {"half", ""}}, SIGTERM, false, SIGTERM},
      {"SIGHUP while a command runs", {}, {{"kavro> ", "wait 600\r"}, {"\n", ""}}, SIGHUP, false, SIGHUP},
      {"Ctrl-\\ at the prompt", {}, {{"kavro> ", "half"}, {"half", "\x1c"}}, 0, false, SIGQUIT},
      {"Ctrl-\\ while a command runs", {}, {{"kavro> ", "wait 600\r"}, {"\n", "\x1c"}}, 0, false, SIGQUIT},
      {"Ctrl-C during the start", {}, {}, 0, true},
      {"a script's end", {"--script", script}, {}},
      {"a script's failure", {"--script", failing}, {}},
      {"an error exit", {"--api", "nowhere"}, {}},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Terminal terminal(home.path(), "C.UTF-8", way.words);
    ASSERT_TRUE(terminal.started());
    if (way.ctrlCAtStart) {
      // Once the runner is running, before its first prompt (its start takes a while).
      const std::string exe = "/proc/" + std::to_string(terminal.pid()) + "/exe";
      for (int i = 0; i < 6000 && std::filesystem::read_symlink(exe).filename() != "kavro"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(terminal.press("\x03"));
      // A machine too busy to look in time may find the start over: the key then drops the
      // prompt's line, and the end of input ends the runner.
      if (terminal.waitFor("kavro> ", 2)) {
        ASSERT_TRUE(terminal.press("\x04"));
      }
    }
    for (const auto& [shown, keys] : way.steps) {
      ASSERT_TRUE(terminal.waitFor(shown)) << terminal.screen();
      // Ctrl-C for a command that runs: pressed until it stops it, as one pressed before the
      // command begins (on a busy machine) is still the typed line's.
      if (shown == "\n" && keys == "\x03") {
        ASSERT_TRUE(terminal.interruptUntil("kavro> ")) << terminal.screen();
        continue;
      }
      ASSERT_TRUE(terminal.press(keys));
    }
    if (way.signal) ::kill(terminal.pid(), way.signal);
    const int status = terminal.waitForExit();
    ASSERT_NE(status, -1) << terminal.screen();
    EXPECT_EQ(terminal.mode(), terminal.foundMode()) << terminal.screen();
    if (way.endsAs) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way.endsAs) << status << terminal.screen();
    }
  }
}

// While a command runs the terminal is in the mode it was found in (a key pressed then is the
// terminal's, as under a shell); at the next prompt keys go to the editor again. A script run on a
// terminal stops at Ctrl-C with the command it interrupted, as a failure (exit 1), not silently.
// Typed at a terminal whose answers go to a file: the file holds the answers alone, without the
// screen and commands a person at the terminal is greeted with, or a prompt.
TEST(TerminalTest, AnswersSentToAFileHoldNoGreetingOrPrompt) {
  kavro::test::TempDir home;
  const std::string answers = home.path() + "/answers.txt";
  Terminal terminal(home.path(), "C.UTF-8", {}, {}, answers);
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.press("help\r"));
  ASSERT_TRUE(terminal.press("quit\r"));
  const int status = terminal.waitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status << terminal.screen();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(answers);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("tap "), std::string::npos) << text;
  EXPECT_EQ(text.find("Commands: "), std::string::npos) << text;
  EXPECT_EQ(text.find("kavro> "), std::string::npos) << text;
  EXPECT_EQ(terminal.screen().find("kavro> "), std::string::npos) << terminal.screen();

  // A termination while it waits for the next line ends it then, as that signal ends it, whichever of
  // its threads the kernel hands it to.
  Terminal waiting(home.path(), "C.UTF-8", {}, {}, answers);
  ASSERT_TRUE(waiting.started());
  ASSERT_TRUE(waiting.press("tap Nowhere\r"));
  ASSERT_TRUE(waiting.waitFor("nothing on screen")) << waiting.screen();
  // Once it reads its input again (looked at until it shows).
  for (int look = 0; look < AnswerPatience * 100 && !readsItsInput(waiting.pid()); ++look)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(waiting.signalAnotherThread(SIGTERM));
  const int ended = waiting.waitForExit();
  ASSERT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM) << ended << waiting.screen();
}

TEST(TerminalTest, BetweenLinesTheTerminalIsAsFoundAndCtrlCStopsAScript) {
  kavro::test::TempDir home;
  {
    Terminal terminal(home.path(), "C.UTF-8");
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    ASSERT_TRUE(terminal.keysGoToTheEditor());
    ASSERT_TRUE(terminal.press("wait 86400\r"));
    ASSERT_TRUE(terminal.waitFor("\n")) << terminal.screen();
    // The editor gives the mode back as it hands the line over: looked at until it shows.
    for (int look = 0; look < AnswerPatience * 100 && terminal.mode() != terminal.foundMode(); ++look)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(terminal.mode(), terminal.foundMode());
    EXPECT_EQ(terminal.screen().find("kavro> ", terminal.mark()), std::string::npos)
        << "the command still runs";
    ASSERT_TRUE(terminal.interruptUntil("wait: interrupted")) << terminal.screen();
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    EXPECT_TRUE(terminal.keysGoToTheEditor());
    // A Ctrl-C at the prompt takes the editor's input away; the line after it still hands the
    // terminal back as found while its command runs.
    ASSERT_TRUE(terminal.press("\x03"));
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    ASSERT_TRUE(terminal.press("wait 86400\r"));
    ASSERT_TRUE(terminal.waitFor("\n")) << terminal.screen();
    for (int look = 0; look < AnswerPatience * 100 && terminal.mode() != terminal.foundMode(); ++look)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(terminal.mode(), terminal.foundMode()) << "after a Ctrl-C at the prompt";
    ASSERT_TRUE(terminal.interruptUntil("wait: interrupted")) << terminal.screen();
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    const std::size_t from = terminal.mark();
    ASSERT_TRUE(terminal.type("expect 职位搜索")) << terminal.screen();
    EXPECT_EQ(terminal.since(from).find("kavro: "), std::string::npos) << terminal.since(from);
    ASSERT_TRUE(terminal.press("quit\r"));
    ASSERT_NE(terminal.waitForExit(), -1);
  }
  const std::string steps = home.path() + "/steps.txt";
  std::ofstream(steps) << "expect 职位搜索\nwait 86400\nshow\n";
  Terminal terminal(home.path(), "C.UTF-8", {"--script", steps});
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("> wait 86400")) << terminal.screen();
  ASSERT_TRUE(terminal.interruptUntil(steps + ":2: wait: interrupted")) << terminal.screen();
  // How long a person waited, and for what.
  ASSERT_TRUE(terminal.waitFor(" of virtual time it was to wait")) << terminal.screen();
  EXPECT_TRUE(std::regex_search(
      terminal.screen(), std::regex(":2: wait: interrupted after [0-9.]+ s, [0-9.]+ s into the 86400 s "
                                    "of virtual time it was to wait\r?\n")))
      << terminal.screen();
  const int status = terminal.waitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status << terminal.screen();
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(terminal.screen().find("> show"), std::string::npos) << terminal.screen();
  EXPECT_EQ(terminal.mode(), terminal.foundMode());
}

// A map host that takes connections and never answers (the kernel queues them; nobody reads).
class QuietMapHost {
 public:
  QuietMapHost() : fd_(kavro::test::listenOnLoopback(64, port_)) {}
  ~QuietMapHost() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::uint16_t port_ = 0;
  int fd_;
};

// Ctrl-C stops the map's waits as it stops the others: a map host that never answers holds the
// command only until the key, and a city's download stops where it is, to be taken up from there
// by the next "map offline".
TEST(TerminalTest, CtrlCStopsTheMapsWaitsAndPausesADownload) {
  kavro::test::TempDir home;
  {
    QuietMapHost quiet;
    Terminal terminal(home.path(), "C.UTF-8", {}, {{"KAVRO_MAP_URL", quiet.url()}});
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    for (const std::string line : {"map open", "map wait"}) {
      ASSERT_TRUE(terminal.press(line + "\r"));
      ASSERT_TRUE(terminal.waitFor("\n")) << terminal.screen();
      ASSERT_TRUE(terminal.interruptUntil(line + ": interrupted after ")) << terminal.screen();
      ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    }
    ASSERT_TRUE(terminal.press("quit\r"));
    EXPECT_NE(terminal.waitForExit(), -1);
  }

  Terminal terminal(home.path(), "C.UTF-8");
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
  ASSERT_TRUE(terminal.type("map open")) << terminal.screen();
  ASSERT_TRUE(terminal.press("map offline\r"));
  // A step past the start, however slow the machine: the progress comes as the tiles do.
  ASSERT_TRUE(terminal.waitFor("map offline: 5%", 10 * AnswerPatience)) << terminal.screen();
  ASSERT_TRUE(terminal.interruptUntil("map offline: interrupted after ")) << terminal.screen();
  ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
  const std::string stopped = terminal.screen().substr(terminal.screen().rfind("map offline: interrupted"));
  int at = -1;
  const std::size_t percentAt = stopped.find(" s at ");
  ASSERT_NE(percentAt, std::string::npos) << stopped;
  ASSERT_EQ(std::sscanf(stopped.c_str() + percentAt, " s at %d%%", &at), 1) << stopped;
  EXPECT_LT(at, 100) << stopped;
  EXPECT_EQ(terminal.screen().find("map offline: 100%"), std::string::npos) << terminal.screen();
  // Time runs on: the download does not. The next "map offline" goes on from where it stopped.
  ASSERT_TRUE(terminal.type("wait 30")) << terminal.screen();
  const std::size_t from = terminal.mark();
  ASSERT_TRUE(terminal.press("map offline\r"));
  ASSERT_TRUE(terminal.waitFor("map offline: downloading")) << terminal.screen();
  ASSERT_TRUE(terminal.waitFor("% (")) << terminal.screen();
  ASSERT_TRUE(terminal.interruptUntil("map offline: interrupted after ")) << terminal.screen();
  ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
  const std::string resumed = terminal.since(from);
  int first = -1;
  const std::size_t firstAt = resumed.find("map offline: ", resumed.find("downloading"));
  ASSERT_NE(firstAt, std::string::npos) << resumed;
  ASSERT_EQ(std::sscanf(resumed.c_str() + firstAt, "map offline: %d%%", &first), 1) << resumed;
  EXPECT_GE(first, at) << resumed;
  EXPECT_LE(first, at + 1) << resumed;
  ASSERT_TRUE(terminal.press("quit\r"));
  EXPECT_NE(terminal.waitForExit(), -1);
}

// What is typed into a field that hides it (the password at login) is not kept in the history;
// the other lines of the login are.
TEST(TerminalTest, APasswordTypedIsNotKeptInTheHistory) {
  kavro::test::TempDir home;
  const std::string history = home.path() + "/kavro_history";
  {
    Terminal terminal(home.path(), "C.UTF-8");
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("kavro> ")) << terminal.screen();
    for (const char* line : {"tap 登录", "tap 用户名/邮箱", "clear", "type demo", "return", "clear",
                             "type hidden-word", "expect no hidden-word", "tap 登录"})
      ASSERT_TRUE(terminal.type(line)) << terminal.screen();
    ASSERT_TRUE(terminal.press("quit\r"));
    ASSERT_NE(terminal.waitForExit(), -1);
  }
  const std::string kept = historyText(history);
  EXPECT_EQ(linesOf(kept, "type demo"), 1u) << kept;
  EXPECT_EQ(linesOf(kept, "expect no hidden-word"), 1u) << kept;
  EXPECT_EQ(linesOf(kept, "type hidden-word"), 0u) << kept;
}

}  // namespace
