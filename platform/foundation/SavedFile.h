#pragma once
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/FileManager.h"

namespace platform {

// What kept a save of a SavedFile from its file.
enum class SaveFailure {
  Read,    // the file is there but did not read (when first used): it is not written over
  Reread,  // the same, read again in a save: the run's changes wait
  Turn,    // the folder could not be made or locked
  Write    // the disk refused the copy or its rename: the file keeps what it held
};

// A file that a run keeps in memory and saves whole (the preferences, the cookies, the saved logins,
// the calendar, the runner's history) while other runs on the same home save it too. Every save
// goes through one step: in the folder's turn (FolderTurn), the file is read again when another
// run saved since this one last read or wrote it, and the store then makes its changes since its
// last save over what it read, in their order; the whole is written to a copy beside the file that
// stays locked until it is renamed over it (createFileAtPath, which takes over what a killed save
// left). So the last change of a key wins, whichever run made it, and a store whose changes were
// saved keeps none to make again. A link at the path stays a link: the file it names is the one
// read and replaced, written or not yet. Each failure is said once (through the store's words),
// again only after a save worked; a file that did not read is never written over. Not thread-safe:
// its store guards it.
class SavedFile {
 public:
  // The file as read: its bytes, or why there are none.
  struct Reading {
    std::optional<Data> bytes;
    // ENOENT (or ENOTDIR) when nothing is there; EINVAL when it is no regular file.
    int error = 0;
    // A tail read of a longer file: the bytes start within a line.
    bool cut = false;
    bool failed() const { return !bytes && error != ENOENT && error != ENOTDIR; }
  };
  // Says a failure: the system's error, and the file (the one a link at the path names).
  using Say = std::function<void(SaveFailure, int error, const std::string& file)>;

  // mostBytes: past them the file does not read (EFBIG), or, with tail, its last mostBytes are read.
  SavedFile(std::string path, Say say, std::size_t mostBytes = 64u << 20, bool tail = false);
  ~SavedFile();
  SavedFile(const SavedFile&) = delete;
  SavedFile& operator=(const SavedFile&) = delete;

  // The path as given (the file read and written is the one a link there names).
  const std::string& path() const { return path_; }

  // The file as it is, for a first use, outside the turn: the copies of this file that saves of
  // earlier versions left (named as names says) are removed first. A failure is said.
  Reading read(LeftoverNames names = LeftoverNames::Hidden);

  // The step. merge is given the file as read again (only when it changed since this run last read
  // or wrote it, or never read): the store takes it and makes its unsaved changes over it, false
  // when it cannot (nothing is written then). contents is the whole file as the store now holds it
  // (none: nothing changed); it is written only when it differs from what the file holds. True
  // when the file holds the store's changes (the store then forgets them); false after saying why
  // not.
  bool save(const std::function<bool(const Reading&)>& merge,
            const std::function<std::optional<Data>()>& contents);

  // Why the last save failed, and the system's error.
  SaveFailure lastFailure() const { return lastFailure_; }
  int lastError() const { return lastError_; }

  // The words of the cookie and login stores, for what (a person's name of the contents, "the
  // cookies"): a read failure once, an unsaved change once, a refused save once per cause.
  static Say storeWords(std::string what);
  // A refused write's cause in those words: "the disk is full", "the file is read-only", ...
  static std::string refusal(int error);

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };
  // The file a link at the path names, followed as far as it goes (the file need not exist).
  std::string target() const;
  Reading readTarget(const std::string& file);
  bool changed(const std::string& file) const;
  // Notes fd (-1: nothing there) as the file this run last read or wrote; held open, so that no
  // other file is given its number meanwhile.
  void note(int fd, const Data* bytes);
  void forget();
  void fail(SaveFailure failure, int error);

  std::string path_;
  Say say_;
  std::size_t mostBytes_;
  bool tail_;
  bool known_ = false;
  int seen_ = -1;
  Stamp seenStamp_;
  Data seenBytes_;
  std::string said_;
  SaveFailure lastFailure_ = SaveFailure::Write;
  int lastError_ = 0;
};

}  // namespace platform
