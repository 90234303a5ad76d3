// The runner started on a pseudo-terminal of its own, as a person starts it, typed at and its
// screen read back; and what it left in its history file.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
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
#include <string>
#include <utility>
#include <vector>

namespace kavro::test {

// Real seconds the runner gets to answer a line, generous for a busy machine.
constexpr int AnswerPatience = 60;

class Terminal {
 public:
  // The runner on a terminal of its own, in the locale a user's terminal has, with more words and
  // environment when given.
  Terminal(const std::string& home, const char* lang, const std::vector<std::string>& words = {},
           const std::vector<std::pair<std::string, std::string>>& environment = {},
           const std::string& answersTo = "") {
    std::vector<std::string> argv = {"kavro", "--home", home};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> args;
    for (std::string& word : argv) args.push_back(word.data());
    args.push_back(nullptr);
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::unsetenv("LC_ALL");
      ::unsetenv("LC_CTYPE");
      ::setenv("LANG", lang, 1);
      ::setenv("TERM", "xterm", 1);
      // A run ended by Ctrl-\ leaves no core file behind.
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
      if (!answersTo.empty()) {
        const int out = ::open(answersTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
      }
      ::execv(KAVRO_BINARY, args.data());
      ::_exit(127);
    }
    if (pid_ > 0) ::tcgetattr(fd_, &found_);
  }
  ~Terminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Keys as they are, without a return key.
  bool press(const std::string& keys) {
    return ::write(fd_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  // Reads the screen to the runner's end and answers its wait status; -1 when it does not end.
  int waitForExit() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(AnswerPatience);
    for (;;) {
      int status = 0;
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        drain();
        return status;
      }
      if (std::chrono::steady_clock::now() > giveUp) return -1;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buffer[4096];
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) screen_.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }

  // Reads the screen until it shows text after what was read before; false when the runner ends
  // or stays silent too long (patience seconds).
  bool waitFor(const std::string& text, int patience = AnswerPatience) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(patience);
    while (screen_.find(text, mark_) == std::string::npos) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      char buffer[4096];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
    mark_ = screen_.find(text, mark_) + text.size();
    return true;
  }
  // A line typed and its return key, then the runner's answer up to its next prompt.
  bool type(const std::string& line) {
    std::string keys = line + "\r";
    if (::write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return false;
    // The return key's new line first: the editor may draw the prompt again while a line is typed.
    return waitFor("\n") && waitFor("kavro> ");
  }
  // Whether keys go to the runner's editor as they are pressed, rather than to the terminal's own
  // line editing (a Ctrl-D there never reaches the editor as the end of input).
  bool keysGoToTheEditor() const {
    termios mode{};
    return ::tcgetattr(fd_, &mode) == 0 && !(mode.c_lflag & ICANON);
  }
  // The terminal's mode now, and as it was when the runner was started on it, in words.
  std::string mode() const {
    termios now{};
    return ::tcgetattr(fd_, &now) == 0 ? modeText(now) : "no terminal";
  }
  std::string foundMode() const { return modeText(found_); }
  // Ctrl-C until the screen shows text: one pressed before a command begins is the typed line's.
  bool interruptUntil(const std::string& text) {
    for (int press = 0; press < AnswerPatience; ++press) {
      if (!this->press("\x03")) return false;
      if (waitFor(text, 1)) return true;
    }
    return false;
  }
  // The signal sent to one of the runner's threads other than its first, as the kernel may hand a
  // signal meant for the process to any thread that does not block it; false when it has no other.
  bool signalAnotherThread(int signal) const {
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", error)) {
      const pid_t thread = std::stoi(task.path().filename().string());
      std::ifstream status(task.path() / "status");
      unsigned long long blocked = ~0ULL;
      for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigBlk:")) blocked = std::stoull(line.substr(7), nullptr, 16);
      if (thread != pid_ && !(blocked >> (signal - 1) & 1))
        return ::syscall(SYS_tgkill, pid_, thread, signal) == 0;
    }
    return false;
  }
  const std::string& screen() const { return screen_; }
  // What the screen showed since the last but one wait.
  std::string since(std::size_t from) const { return screen_.substr(from); }
  std::size_t mark() const { return mark_; }

 private:
  // What the runner wrote before it ended.
  void drain() {
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      char buffer[4096];
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  static std::string modeText(const termios& mode) {
    char text[64];
    std::snprintf(text, sizeof text, "iflag %o oflag %o cflag %o lflag %o cc", mode.c_iflag, mode.c_oflag,
                  mode.c_cflag, mode.c_lflag);
    std::string out = text;
    for (cc_t c : mode.c_cc) out += " " + std::to_string(c);
    return out;
  }

  int fd_ = -1;
  pid_t pid_ = -1;
  termios found_{};
  std::string screen_;
  std::size_t mark_ = 0;
};

// The history file's text, with the blanks that the line editor writes as \040 back as blanks.
inline std::string historyText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  for (std::size_t at; (at = text.find("\\040")) != std::string::npos;) text.replace(at, 4, " ");
  return text;
}

inline unsigned permissionsOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Where each line stands in the history file (npos when it is not there).
inline std::vector<std::size_t> placesIn(const std::string& history, const std::vector<std::string>& lines) {
  std::vector<std::size_t> at;
  for (const auto& line : lines) at.push_back(history.find(line));
  return at;
}

constexpr std::size_t Missing = std::string::npos;

// How often a line stands in the history file as a line of its own.
inline std::size_t linesOf(const std::string& history, const std::string& line) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = history.find("\n" + line + "\n", at)) != std::string::npos;
       at += line.size())
    ++n;
  return n;
}

}  // namespace kavro::test
