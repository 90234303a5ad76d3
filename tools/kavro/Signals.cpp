#include "tools/kavro/Signals.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <iterator>

namespace kavro::runner {

namespace {

constexpr int Taken[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Atomics, not volatile flags: a signal meant for the process runs its handler on whichever thread
// does not block it, often one of the engine's, while the main thread reads them.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler sets these");
std::atomic<int> last = 0;
std::atomic<int> endingOne = 0;
std::atomic<bool> stops = false;
std::atomic<int> inputReplacement = -1;
std::atomic<bool> inputGoesAtCtrlC = true;
std::atomic<bool> inputSwapped = false;
// The thread that took the signals: the one that reads the input and runs the commands.
std::atomic<pid_t> mainThread = 0;

extern "C" void takeSignal(int signal) {
  const int error = errno;
  // Only a read blocked on the thread the handler runs on is ended by it, then made again on
  // /dev/null. The kernel may hand the signal to another thread (under load it does): that one
  // passes it on to the main thread, which notes it.
  const pid_t main = mainThread.load();
  if (main > 0 && ::syscall(SYS_gettid) != main && ::syscall(SYS_tgkill, ::getpid(), main, signal) == 0) {
    errno = error;
    return;
  }
  last.store(signal);
  int none = 0;
  if (signal != SIGINT) endingOne.compare_exchange_strong(none, signal);
  stops.store(true);
  // A signal may come while the line editor is anywhere, not only blocked in read(): with
  // /dev/null as its input, its next read ends at once, wherever it is.
  const int replacement = inputReplacement.load();
  if (replacement >= 0 && (signal != SIGINT || inputGoesAtCtrlC.load()) &&
      ::dup2(replacement, STDIN_FILENO) >= 0)
    inputSwapped.store(true);
  errno = error;
}

// Which of the signals above the handler takes (not those ignored at the start).
bool handled[std::size(Taken)] = {};

// The handler for each signal taken. Interrupted calls go on: the waits look at what the handler
// noted, and a read of the input is ended by taking the input away; while the input is read, the
// signals that take it away interrupt the call instead (see InputRead).
void handle(bool inputRead) {
  for (std::size_t i = 0; i < std::size(Taken); ++i) {
    if (!handled[i]) continue;
    struct sigaction take {};
    take.sa_handler = takeSignal;
    sigemptyset(&take.sa_mask);
    const bool takesInput = Taken[i] != SIGINT || inputGoesAtCtrlC.load();
    take.sa_flags = inputRead && takesInput ? 0 : SA_RESTART;
    ::sigaction(Taken[i], &take, nullptr);
  }
}

}  // namespace

void Signals::take() {
  static const bool taken = [] {
    mainThread.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    for (std::size_t i = 0; i < std::size(Taken); ++i) {
      // Ignored by whoever started the run: meant to go by unheard.
      struct sigaction found {};
      handled[i] = !(::sigaction(Taken[i], nullptr, &found) == 0 && found.sa_handler == SIG_IGN);
    }
    handle(false);
    return true;
  }();
  (void)taken;
}

Signals::InputRead::InputRead() { handle(true); }

Signals::InputRead::~InputRead() { handle(false); }

int Signals::came() { return last.load(); }

int Signals::ending() { return endingOne.load(); }

bool Signals::commandStops() { return stops.load(std::memory_order_relaxed); }

// Once the run ends, nothing more is begun: the rest of a script, say, is not run.
void Signals::commandBegins() { stops.store(endingOne.load() != 0); }

void Signals::stopCommand() { stops.store(true); }

void Signals::takeInputAwayWith(int fd, bool atCtrlC) {
  inputGoesAtCtrlC.store(atCtrlC);
  inputReplacement.store(fd);
}

bool Signals::inputTakenAway() { return inputSwapped.exchange(false); }

void Signals::endAs(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  // Only a signal whose default is not to end the process gets here.
  ::_exit(128 + signal);
}

}  // namespace kavro::runner
