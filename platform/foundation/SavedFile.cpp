/*
 * Keeps one file on disk in step with this run while other runs may save it too. read loads the
 * file, refusing one larger than mostBytes_ or keeping only its last mostBytes_ when tail_ is set,
 * and save writes new contents while holding a per-folder turn, first rereading and merging when
 * the file differs from what was last noted. A note is the open descriptor, a stamp of device,
 * inode, size and modification time, and the bytes read or written; changed compares the path's
 * current stat to that stamp. Failures pass through fail, which records them and reports each new
 * one through say_; storeWords builds such a reporter that prints to stderr.
 */
#include "platform/foundation/SavedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"

namespace platform {

namespace {

// "a/b/c" gives "a/b", "c" gives "." and "/c" gives "/".
std::string folderOf(const std::string& file) {
  const std::size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// EINVAL and EIO get words of their own here; other codes use the system's text.
std::string causeOf(int error) {
  if (error == EINVAL) return "not a regular file";
  if (error == EIO) return "an I/O error";
  return std::strerror(error);
}

}  // namespace

SavedFile::SavedFile(std::string path, Say say, std::size_t mostBytes, bool tail)
    : path_(std::move(path)), say_(std::move(say)), mostBytes_(mostBytes), tail_(tail) {}

SavedFile::~SavedFile() { forget(); }

std::string SavedFile::target() const {
  std::string file = path_;
  // As the system follows links, at most as many.
  for (int hop = 0; hop < 40; ++hop) {
    char named[PATH_MAX];
    const ssize_t n = ::readlink(file.c_str(), named, sizeof named - 1);
    // readlink fails on a path that is not a link, ending the walk at the real file.
    if (n <= 0) break;
    std::string next(named, static_cast<std::size_t>(n));
    // A relative link is taken from the link's own folder: "/home/u/f" naming "../x" gives
    // "/home/u/../x".
    file = next.front() == '/' ? next : folderOf(file) + "/" + next;
  }
  return file;
}

void SavedFile::forget() {
  // Afterwards nothing is known, so changed() reports true.
  if (seen_ >= 0) ::close(seen_);
  seen_ = -1;
  known_ = false;
  seenBytes_.clear();
}

// Takes ownership of fd; -1 records the file as absent, which changed() then accepts while it
// stays absent.
void SavedFile::note(int fd, const Data* bytes) {
  forget();
  struct stat info {};
  // If the descriptor cannot be examined it is closed and nothing stays known.
  if (fd >= 0 && ::fstat(fd, &info) != 0) {
    ::close(fd);
    return;
  }
  seen_ = fd;
  seenStamp_ = {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  if (bytes) seenBytes_ = *bytes;
  known_ = true;
}

// Another run's save puts a new file in the place of the one noted (held open, so that the new one
// cannot be given its number); another program may write in it.
bool SavedFile::changed(const std::string& file) const {
  if (!known_) return true;
  struct stat info {};
  // A missing file counts as unchanged only when it was noted as missing.
  if (::stat(file.c_str(), &info) != 0) return !(errno == ENOENT && seen_ < 0);
  const Stamp now{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
  return seen_ < 0 || !(now == seenStamp_);
}

SavedFile::Reading SavedFile::readTarget(const std::string& file) {
  Reading reading;
  forget();
  Error error;
  const int fd = FileManager::openFileForReading(file, &error);
  if (fd < 0) {
    // An error without a code is reported as EIO.
    reading.error = error.code ? static_cast<int>(error.code) : EIO;
    // A missing file is noted as absent, so a save before anything creates it needs no reread.
    if (reading.error == ENOENT || reading.error == ENOTDIR) note(-1, nullptr);
    return reading;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    reading.error = errno;
    ::close(fd);
    return reading;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size > mostBytes_ && !tail_) {
    reading.error = EFBIG;
    ::close(fd);
    return reading;
  }
  // With 1000 bytes and mostBytes_ 600, bytes 400 to 999 are read and the reading is marked cut.
  const std::size_t from = size > mostBytes_ ? size - mostBytes_ : 0;
  reading.cut = from > 0;
  Data bytes(size - from);
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(from + have));
    // Interrupted reads are retried, and short reads continue at the next offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reading.error = errno;
      ::close(fd);
      return reading;
    }
    if (n == 0) break;  // cut short since
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  // The descriptor stays open in the note.
  note(fd, &bytes);
  reading.bytes = std::move(bytes);
  return reading;
}

// A code of zero is recorded as EIO; a failure kind and code pair equal to the last one reported
// is not reported again until a save succeeds clears said_.
void SavedFile::fail(SaveFailure failure, int error) {
  lastFailure_ = failure;
  lastError_ = error ? error : EIO;
  const std::string cause = std::to_string(static_cast<int>(failure)) + ":" + std::to_string(lastError_);
  if (cause == said_) return;
  said_ = cause;
  if (say_) say_(failure, lastError_, target());
}

SavedFile::Reading SavedFile::read(LeftoverNames names) {
  const std::string file = target();
  // A leftover copy may hold what the file no longer does (a login removed since).
  FileManager::removeLeftoverCopies(file, names);
  // readTarget replaces the note, so the next save compares against this reading.
  Reading reading = readTarget(file);
  if (reading.failed()) fail(SaveFailure::Read, reading.error);
  return reading;
}

bool SavedFile::save(const std::function<bool(const Reading&)>& merge,
                     const std::function<std::optional<Data>()>& contents) {
  const std::string file = target();
  const std::string folder = folderOf(file);
  Error made;
  // The folder must exist before its turn can be taken.
  if (!FileManager::createDirectoryAtPath(folder, true, &made)) {
    fail(SaveFailure::Turn, static_cast<int>(made.code));
    return false;
  }
  // Waits for any other run's save of a file of the folder; a Ctrl-C does not end the wait: a save
  // without the turn would write over what the other one saves.
  const FolderTurn turn(folder);
  if (!turn.held()) {
    fail(SaveFailure::Turn, errno);
    return false;
  }
  // Only a file that differs from the note is reread and merged before writing.
  if (changed(file)) {
    const Reading reading = readTarget(file);
    if (reading.failed()) {
      fail(SaveFailure::Reread, reading.error);
      return false;
    }
    if (!merge(reading)) {
      // A refused merge drops the note, so the next save rereads.
      forget();
      fail(SaveFailure::Reread, reading.error ? reading.error : EIO);
      return false;
    }
  }
  const std::optional<Data> bytes = contents();
  // No contents, or contents equal to the noted bytes, write nothing and still count as a success.
  if (bytes && !(known_ && *bytes == seenBytes_)) {
    Error written;
    if (!FileManager::createFileAtPath(file, *bytes, &written)) {
      // A code from outside the POSIX domain is reported as EIO.
      fail(SaveFailure::Write, written.domain == POSIXErrorDomain ? static_cast<int>(written.code) : EIO);
      return false;
    }
    // Noted in the turn: the file as this run wrote it, whatever another one saves next.
    note(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), &*bytes);
  }
  // Clears the last report, so the same failure is reported again if it comes back.
  said_.clear();
  return true;
}

SavedFile::Say SavedFile::storeWords(std::string what) {
  // The flags are shared by every copy of the returned reporter: the read failure is printed once
  // and the unsaved-change message once for its whole life, while save failures print each time
  // fail passes them on.
  auto readSaid = std::make_shared<bool>(false);
  auto unsavedSaid = std::make_shared<bool>(false);
  return [what = std::move(what), readSaid, unsavedSaid](SaveFailure failure, int error,
                                                         const std::string& file) {
    if (failure == SaveFailure::Read || failure == SaveFailure::Reread) {
      if (!*readSaid)
        std::fprintf(
            stderr,
            "kavro: %s could not be read from %s (%s): none are used, and the file is kept as it is, "
            "tried again at each use\n",
            what.c_str(), file.c_str(), causeOf(error).c_str());
      *readSaid = true;
      if (failure == SaveFailure::Reread && !*unsavedSaid)
        std::fprintf(stderr, "kavro: a change to %s was not saved: their file could not be read\n",
                     what.c_str());
      *unsavedSaid = *unsavedSaid || failure == SaveFailure::Reread;
      return;
    }
    std::fprintf(stderr,
                 "kavro: %s could not be saved: %s; the file keeps what it held, and the change is kept for "
                 "this session and saved with the next one\n",
                 what.c_str(), SavedFile::refusal(error).c_str());
  };
}

std::string SavedFile::refusal(int error) {
  // Common refusals get plain words; other codes use the system's text.
  if (error == ENOSPC || error == EDQUOT) return "the disk is full";
  if (error == EROFS || error == EACCES || error == EPERM) return "the file is read-only";
  if (error == EIO) return "an I/O error";
  return std::strerror(error);
}

}  // namespace platform
