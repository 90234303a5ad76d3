#pragma once

namespace kavro::runner {

// The signals that end a run, in one place: which came, whether the command under way stops and
// whether the run ends. One handler takes them all; the line editor, the runner's waits and the
// program's end read what it noted.
//
//   SIGINT (Ctrl-C)           the command under way stops and fails as interrupted; a script stops
//   SIGTERM, SIGHUP,          the same, and the run ends: once it is closed (its temporary home
//   SIGQUIT (Ctrl-\)          removed, the terminal given back) the process ends as that signal
//                             ends it
//
// A signal ignored when the process started stays ignored (a run under nohup, a shell's job in the
// background). Everything here may be called from the handler's side: atomics, no locks.
class Signals {
 public:
  // From here on the handler takes the signals above. Done once; later calls change nothing.
  static void take();

  // The last signal that came, 0 while none came.
  static int came();
  // The first signal that asked the run to end (SIGTERM, SIGHUP or SIGQUIT), 0 while none did.
  static int ending();
  // A signal came since the command under way began: its waits give up, and it fails as
  // interrupted. Once the run ends, every command stops.
  static bool commandStops();
  // A command (or a script) begins: a Ctrl-C before it was meant for what came before it.
  static void commandBegins();
  // As a Ctrl-C does to the command under way, without a signal (tests, another thread).
  static void stopCommand();

  // While fd is not -1, every signal (Ctrl-C too when atCtrlC) puts it (/dev/null) in standard
  // input's place, so that a read of the input, wherever it is made, ends at once: the line editor
  // gives up the line being typed, and a line typed without it is not waited for once the run ends.
  static void takeInputAwayWith(int fd, bool atCtrlC = true);
  // Whether a signal took the input away since the last call; answered once.
  static bool inputTakenAway();

  // While one lives, the main thread reads the input: the signals that take it away interrupt the
  // call they come during instead of letting it go on, so that a read blocked there ends also
  // where the handler runs only once the call returns (as under a race detector's runtime).
  class InputRead {
   public:
    InputRead();
    ~InputRead();
    InputRead(const InputRead&) = delete;
    InputRead& operator=(const InputRead&) = delete;
  };

  // Ends the process as the signal ends it, its default action restored: nothing of the process
  // runs after it (no destructor, no exit handler), so the run is closed before.
  [[noreturn]] static void endAs(int signal);
};

}  // namespace kavro::runner
