#include "tools/kavro/LineEditor.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "tools/kavro/Signals.h"

namespace kavro::runner {

namespace {

int nullInput = -1;
int terminalInput = -1;
// The terminal's mode when the editor came, given back between lines and on every way out.
termios foundMode{};
bool haveFoundMode = false;

void giveModeBack() {
  if (haveFoundMode && terminalInput >= 0) ::tcsetattr(terminalInput, TCSADRAIN, &foundMode);
}

// An exit() from anywhere (a command's fatal error) gives the terminal back too.
extern "C" void giveModeBackAtExit() { giveModeBack(); }

// The terminal back as standard input, in the mode it had before the editor, which could not set
// it back through /dev/null. Whether a signal had taken it away.
bool restoreInput(const termios* mode) {
  if (!Signals::inputTakenAway()) return false;
  ::dup2(terminalInput, STDIN_FILENO);
  if (mode) ::tcsetattr(STDIN_FILENO, TCSADRAIN, mode);
  return true;
}

// The editor prints its prompt before it takes the terminal out of line mode, so a key pressed
// as soon as the prompt shows would meet the terminal's own line editing: a Ctrl-D there is taken
// as the end of a line, reaches the editor as a NUL, and the session never ends. Line mode ends
// here, before the prompt; a terminal already out of it (the editor's own mode, kept after a
// signal) is left as it is, and the editor sets its own mode over this one; the mode found is
// given back after the line.
void keysAsTheEditorReadsThem() {
  termios now{};
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &now) != 0 || !(now.c_lflag & ICANON)) return;
  now.c_lflag &= ~(ICANON | ECHO | ECHONL);
  now.c_cc[VMIN] = 1;
  now.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &now);
}

}  // namespace

LineEditor::LineEditor(std::string prompt, std::string historyFile,
                       std::function<bool(const std::string&)> keep)
    : prompt_(std::move(prompt)), history_(std::move(historyFile)), keep_(std::move(keep)) {
  // The editor's own handlers would end the process (and signal its whole group); the runner's end
  // the read: a signal takes the editor's input away, and the editor gives the line up.
  rl_catch_signals = 0;
  Signals::take();
  nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  terminalInput = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  haveMode_ = ::tcgetattr(STDIN_FILENO, &mode_) == 0;
  foundMode = mode_;
  haveFoundMode = haveMode_;
  static const bool atExit = std::atexit(giveModeBackAtExit) == 0;
  (void)atExit;
  Signals::takeInputAwayWith(nullInput);
  history_.load();
}

LineEditor::~LineEditor() {
  Signals::takeInputAwayWith(-1);
  restoreInput(haveMode_ ? &mode_ : nullptr);
  giveModeBack();
  haveFoundMode = false;
  for (int* fd : {&nullInput, &terminalInput}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

bool LineEditor::read(std::string& line) {
  for (;;) {
    if (Signals::ending()) return false;
    // A Ctrl-C while a command ran was the command's.
    restoreInput(nullptr);
    Signals::commandBegins();
    keysAsTheEditorReadsThem();
    std::unique_ptr<char, decltype(&std::free)> text(nullptr, &std::free);
    {
      const Signals::InputRead reading;
      text.reset(readline(prompt_.c_str()));
    }
    // A signal that took the editor's input away left the terminal in the editor's mode, as the
    // editor knows it (its next line goes on in it); a session that ends sets the mode back. A line
    // ended by its own keys gives the terminal back as it was found: the editor leaves it in a mode
    // of its own, without line editing and echo.
    const bool ending = Signals::ending();
    const bool signalled = restoreInput(ending && haveMode_ ? &mode_ : nullptr);
    if (!signalled) giveModeBack();
    if (ending) {
      // The line being typed is given up; the shell's prompt comes on a line of its own.
      std::fputs("\n", stdout);
      std::fflush(stdout);
      return false;
    }
    if (!text && Signals::commandStops()) {
      // The terminal shows the key itself when it echoes control keys.
      termios now{};
      const bool shown =
          ::tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ECHO) && (now.c_lflag & ECHOCTL);
      std::fputs(shown ? "\n" : "^C\n", stdout);
      std::fflush(stdout);
      continue;
    }
    if (!text) {
      // Ctrl-D or the end of input: the shell's prompt comes on a new line.
      std::fputs("\n", stdout);
      std::fflush(stdout);
      return false;
    }
    line = text.get();
    // Lines the caller keeps out (a password) do not fill the history.
    if (!keep_ || keep_(line)) history_.add(line);
    return true;
  }
}

}  // namespace kavro::runner
