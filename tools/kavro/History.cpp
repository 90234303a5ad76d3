#include "tools/kavro/History.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/FileManager.h"

namespace kavro::runner {

namespace {

// What is read of a history file: its last MiB, lines of at most 4 KiB (four times that in the
// editor's escaped form).
constexpr off_t ReadBytes = 1 << 20;
constexpr std::size_t LineBytes = 4096;
// The first line of the line editor's own history format.
constexpr std::string_view Cookie = "_HiStOrY_V2_";

enum class Found { Text, Nothing, NotAFile, Failed };

struct Tail {
  Found found = Found::Failed;
  std::string text;
  bool cut = false;   // the text starts within a line
  bool ours = false;  // the editor's own format
  // The file read, still open, and what it was when it was read.
  int fd = -1;
  struct stat info {};
};

// What the file at path holds, its last ReadBytes. Nothing but a regular file is opened, and that
// so that nothing put there since makes the session wait (a named pipe); it is read with the calls
// that say every failure, so that a file that did not read is never taken for an empty one.
Tail readTail(const std::string& path) {
  Tail tail;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    tail.found = errno == ENOENT ? Found::Nothing : Found::Failed;
    return tail;
  }
  if (!S_ISREG(info.st_mode)) {
    tail.found = Found::NotAFile;
    return tail;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    tail.found = fd >= 0 && !S_ISREG(info.st_mode) ? Found::NotAFile
                 : error == ENOENT                 ? Found::Nothing
                                                   : Found::Failed;
    if (fd >= 0) ::close(fd);
    errno = error;
    return tail;
  }
  const off_t from = info.st_size > ReadBytes ? info.st_size - ReadBytes : 0;
  tail.cut = from > 0;
  char head[Cookie.size() + 1];
  ssize_t n = 0;
  do n = ::pread(fd, head, sizeof head, 0);
  while (n < 0 && errno == EINTR);
  tail.ours = n == ssize_t(sizeof head) && std::string_view(head, Cookie.size()) == Cookie &&
              (head[Cookie.size()] == '\n' || head[Cookie.size()] == '\r');
  tail.text.resize(n < 0 ? 0 : std::size_t(info.st_size - from));
  std::size_t have = 0;
  while (n >= 0 && have < tail.text.size()) {
    n = ::pread(fd, tail.text.data() + have, tail.text.size() - have, from + off_t(have));
    if (n < 0 && errno == EINTR)
      n = 0;
    else if (n == 0)
      break;  // cut short since
    if (n > 0) have += std::size_t(n);
  }
  tail.text.resize(have);
  tail.found = n < 0 ? Found::Failed : Found::Text;
  if (n < 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
  } else {
    tail.fd = fd;
    tail.info = info;
  }
  return tail;
}

bool repeatsLast(const std::string& line) {
  HIST_ENTRY* last = history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
  return last && line == last->line;
}

// The editor's list made the tail's lines. A file the editor did not write (lines of another
// program's history, say) is read a line an entry, and kept so: the next save writes them back.
// The editor's own file holds its lines in an escaped form that only the editor's own reading
// undoes: the lines kept go to it through a file in memory.
bool fillList(const Tail& tail) {
  std::deque<std::string_view> lines;
  const std::size_t limit = tail.ours ? 4 * LineBytes : LineBytes;
  for (std::size_t at = 0, first = 1; at < tail.text.size(); first = 0) {
    std::size_t end = tail.text.find('\n', at);
    if (end == std::string::npos) end = tail.text.size();
    std::string_view text(tail.text.data() + at, end - at);
    at = end + 1;
    // The first line of a cut file may be the end of a longer one.
    if ((first && tail.cut) || text == Cookie) continue;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.size() > limit || text.find('\0') != std::string_view::npos ||
        text.find_first_not_of(" \t") == std::string_view::npos)
      continue;
    lines.push_back(text);
    if (lines.size() > std::size_t(History::Lines)) lines.pop_front();
  }
  clear_history();
  if (!tail.ours) {
    for (std::string_view text : lines) add_history(std::string(text).c_str());
    return true;
  }
  std::string text = std::string(Cookie) + "\n";
  for (std::string_view line : lines) (text += line) += '\n';
  const int fd = ::memfd_create("history", MFD_CLOEXEC);
  bool filled = fd >= 0;
  for (std::size_t put = 0; filled && put < text.size();) {
    const ssize_t n = ::write(fd, text.data() + put, text.size() - put);
    if (n > 0) put += std::size_t(n);
    filled = n > 0 || (n < 0 && errno == EINTR);
  }
  filled = filled && read_history(("/proc/self/fd/" + std::to_string(fd)).c_str()) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  errno = error;
  return filled;
}

// The editor's own save answers success even when the disk did not take what it wrote (it checks
// none of its writes): put in place, such a file would cut the history of every earlier session.
// It writes a first line of its own and then each entry as one line (a new line in it escaped).
bool holdsWholeHistory(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::size_t lines = 0;
  char last = '\n';
  for (std::istreambuf_iterator<char> at(in), end; at != end; ++at) {
    last = *at;
    if (last == '\n') ++lines;
  }
  return !in.bad() && last == '\n' && lines == static_cast<std::size_t>(history_length) + 1;
}

}  // namespace

History::History(std::string file) : file_(std::move(file)) {}

History::Stamp History::stampOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

History::~History() { forget(); }

void History::load() {
  // A link to a history kept elsewhere (with the user's other settings) stays a link: the file it
  // names is the one read and replaced, and its folder the one locked.
  struct stat info {};
  if (::lstat(file_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    const std::unique_ptr<char, decltype(&std::free)> target(::realpath(file_.c_str(), nullptr), &std::free);
    if (target) file_ = target.get();
  }
  using_history();
  stifle_history(Lines);
  reload();
}

void History::forget() {
  if (seen_ >= 0) ::close(seen_);
  seen_ = -1;
  known_ = false;
}

void History::note(int fd) {
  forget();
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) != 0) {
    ::close(fd);
    return;
  }
  seen_ = fd;
  if (fd >= 0) seenStamp_ = stampOf(info);
  known_ = true;
}

// Another session's save puts a new file in the place of the one noted, which is held open so that
// the new one cannot be given its number; another program may write in it.
bool History::changed() const {
  if (!known_) return true;
  struct stat info {};
  if (::stat(file_.c_str(), &info) != 0) return !(errno == ENOENT && seen_ < 0);
  return seen_ < 0 || !(stampOf(info) == seenStamp_);
}

bool History::reload() {
  forget();
  Tail tail = readTail(file_);
  switch (tail.found) {
    case Found::Nothing:
      clear_history();
      note(-1);
      return true;
    case Found::NotAFile:
      sayOnce("it is not a regular file; it is left as it is");
      return false;
    case Found::Failed:
      sayOnce(std::string("it did not read (") + std::strerror(errno) + "); it is left as it is");
      return false;
    case Found::Text:
      break;
  }
  if (fillList(tail)) {
    forget();
    seen_ = tail.fd;
    seenStamp_ = stampOf(tail.info);
    known_ = true;
    return true;
  }
  const int error = errno;
  ::close(tail.fd);
  sayOnce(std::string("its lines could not be taken in (") + std::strerror(error) + "); it is left as it is");
  return false;
}

void History::add(const std::string& line) {
  if (line.find_first_not_of(" \t") == std::string::npos || repeatsLast(line)) return;
  add_history(line.c_str());
  unsaved_.push_back(line);
  if (unsaved_.size() > std::size_t(Lines)) unsaved_.pop_front();
  save();
}

// What was typed may hold names and passwords: the file is the user's alone, as the rest of the
// home, whatever the permissions of the file it replaces. Read again when another session saved,
// added to, written beside it, renamed over it and noted, all in one turn, a save neither misses
// another session's lines nor is found half done.
void History::save() {
  const std::size_t slash = file_.find_last_of('/');
  // Sessions on one home take turns at the file: a lock on its folder, which the renames leave in
  // place. A Ctrl-C while another session holds it does not end the wait: a save without the turn
  // would write over what the other one saves. No session holds it longer than one save.
  const platform::FolderTurn turn(slash == std::string::npos ? "." : file_.substr(0, slash + 1));
  if (!turn.held()) {
    sayOnce(std::string("its folder cannot be locked (") + std::strerror(errno) + ")");
    return;
  }
  // Read again only when another session saved since: the lines held are otherwise the file's.
  if (changed()) {
    if (!reload()) return;
    for (const std::string& line : unsaved_)
      if (!repeatsLast(line)) add_history(line.c_str());
  }
  std::string temporary = file_ + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  bool saved = fd >= 0;
  if (saved) {
    errno = 0;
    saved = write_history(temporary.c_str()) == 0;
    const int writeError = errno;
    if (saved && !holdsWholeHistory(temporary)) {
      saved = false;
      errno = writeError ? writeError : EIO;
    }
    saved = saved && ::chmod(temporary.c_str(), S_IRUSR | S_IWUSR) == 0 &&
            std::rename(temporary.c_str(), file_.c_str()) == 0;
    const int error = errno;
    if (saved) {
      // Noted in the turn: the file as this session wrote it, whatever another one saves next.
      note(fd);
    } else {
      ::close(fd);
      ::unlink(temporary.c_str());
    }
    errno = error;
  }
  if (saved)
    unsaved_.clear();
  else
    sayOnce(std::strerror(errno));
}

void History::sayOnce(const std::string& why) {
  if (said_) return;
  said_ = true;
  std::fprintf(stderr, "kavro: cannot keep the history in %s: %s\n", file_.c_str(), why.c_str());
}

}  // namespace kavro::runner
