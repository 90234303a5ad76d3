#pragma once
#include <termios.h>

#include <functional>
#include <string>

#include "tools/kavro/History.h"

namespace kavro::runner {

// Lines typed on a terminal, with the usual editing keys and the history of earlier lines (kept
// in a file between sessions). One per process.
//
// As in a shell, Ctrl-C drops the line being typed and gives a new prompt; the signals that end a
// run (Signals.h) end the reading instead of the process, so that the session ends through its
// usual way out. Every line entered is in the history file at once, so no way out (quit,
// Ctrl-D, the end of input, a signal, even a crash) loses the lines typed before it.
//
// The terminal is in the editor's mode only while a line is typed: between lines, and on every way
// out (an exit() too), it is in the mode the editor found, as a shell leaves it.
class LineEditor {
 public:
  // keep, when given, tells whether a line entered goes into the history (a password typed into a
  // field does not).
  LineEditor(std::string prompt, std::string historyFile, std::function<bool(const std::string&)> keep = {});
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // The next line, without its newline; false at the end of input (the terminal then goes on at
  // the start of a new line) or once a signal asked the run to end (Signals::ending()).
  bool read(std::string& line);

 private:
  std::string prompt_;
  History history_;
  std::function<bool(const std::string&)> keep_;
  // The terminal's mode before the editor changed it.
  termios mode_{};
  bool haveMode_ = false;
};

}  // namespace kavro::runner
