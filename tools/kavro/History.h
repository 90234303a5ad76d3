#pragma once
#include <deque>
#include <string>

#include "platform/foundation/SavedFile.h"

namespace kavro::runner {

// The lines typed at the terminal, kept in a file of the home between sessions: the line editor's
// list of earlier lines (its up arrow) is filled from the file and every line entered goes into it
// at once, so no way out of a session loses what was typed before it.
//
// Any number of sessions may share one home. The file is saved as every file a run saves whole
// (SavedFile): in the turn of its folder, read again when another session saved since this one
// last read or wrote it, this session's lines not yet in it added, and the whole put back by
// rename: every line of every session is kept, whatever the timing, and the file is never found
// half written. It is the user's alone (0600). A link at the path stays a link, written or not.
//
// Nothing at the path makes a session wait or lose lines: a file that cannot be read (a failing
// disk), one that is not a regular file (a named pipe, a device) or a folder that cannot be locked
// leaves the file as it is; so does a disk that does not take the new file whole. Each is said once,
// on standard error, and the lines wait for the next save.
class History {
 public:
  // The editor's list holds this many lines; so does the file.
  static constexpr int Lines = 1000;

  explicit History(std::string file);
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // The lines of the sessions before into the editor's list, at the start of a session.
  void load();
  // A line entered, into the editor's list and into the file. A blank line or one that repeats the
  // line before does not fill either.
  void add(const std::string& line);

 private:
  // The file's lines into the editor's list, in place of what it held; false, and said, when they
  // could not be taken in.
  bool take(const platform::SavedFile::Reading& reading);
  void save();
  void sayOnce(const std::string& why);

  std::string file_;
  // Lines entered and not yet in the file.
  std::deque<std::string> unsaved_;
  bool said_ = false;
  platform::SavedFile saved_;
};

}  // namespace kavro::runner
