#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <deque>
#include <string>

namespace kavro::runner {

// The lines typed at the terminal, kept in a file of the home between sessions: the line editor's
// list of earlier lines (its up arrow) is filled from the file and every line entered goes into it
// at once, so no way out of a session loses what was typed before it.
//
// Any number of sessions may share one home. They take turns at the file under a lock on its
// folder, and each save, all in its turn, reads the file again when another session saved since it
// was last read or written, adds this session's lines not yet in it, puts the whole back by rename
// and notes the file it put there: every line of every session is kept, whatever the timing, and
// the file is never found half written. It is the user's alone (0600).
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
  // Which file stood at the path and when it was last written.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stampOf(const struct stat& info);

  // The file's lines (of its last MiB) into the editor's list, in place of what it held; false, and
  // said, when the file could not be read.
  bool reload();
  void save();
  // Whether the file is other than this session last read or wrote it.
  bool changed() const;
  // The file as read or written, held open (fd, or -1 when there was none); forget() drops it.
  void note(int fd);
  void forget();
  void sayOnce(const std::string& why);

  std::string file_;
  // Lines entered and not yet in the file.
  std::deque<std::string> unsaved_;
  bool said_ = false;
  // The file as this session last read or wrote it, when known.
  bool known_ = false;
  int seen_ = -1;
  Stamp seenStamp_;
};

}  // namespace kavro::runner
