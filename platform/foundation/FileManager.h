#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace platform {

// Domain of the errors the file operations report; the code is the errno value.

enum class FileType { Regular, Directory, SymbolicLink, Other };

// How the saves of earlier versions named the copies they left beside a file NAME: ".NAME." and six
// letters or digits; the runner's history's also "NAME." and six.
enum class LeftoverNames { Hidden, HiddenAndPlain };

// What the file system says about one item (links are not followed).
struct FileAttributes {
  FileType type = FileType::Other;
  std::int64_t size = 0;
  // Seconds since 1970-01-01 00:00:00 UTC.
  double modificationDate = 0;
  // The birth time where the file system keeps one, else the last status change.
  double creationDate = 0;
  // The permission bits (07777).
  std::uint32_t posixPermissions = 0;
};

// The file operations of the platform, on UTF-8 paths. Stateless and safe from any thread.
// Failures are values: false or an empty optional, with the reason in *error when one is given.
// What the client's files and folders are created with: its data is its owner's alone.
inline constexpr unsigned PrivateFileMode = 0600;
inline constexpr unsigned PrivateFolderMode = 0700;

class FileManager {
 public:
  // Anything at the path (links followed: a dangling link answers false). *isDirectory tells
  // whether it is a folder.
  static bool fileExistsAtPath(std::string_view path, bool* isDirectory = nullptr);
  static std::optional<FileAttributes> attributesOfItemAtPath(std::string_view path, Error* error = nullptr);
  static bool isReadableFileAtPath(std::string_view path);
  static bool isWritableFileAtPath(std::string_view path);
  // The item exists and its folder lets it be removed.
  static bool isDeletableFileAtPath(std::string_view path);

  // A folder that already exists is success only with intermediate folders allowed. Folders made
  // here are private to their owner (PrivateFolderMode), those made on the way too.
  static bool createDirectoryAtPath(std::string_view path, bool withIntermediateDirectories,
                                    Error* error = nullptr);
  // Removes a file, a link (not its target) or a whole folder tree. Nothing there is a failure.
  static bool removeItemAtPath(std::string_view path, Error* error = nullptr);
  // Both refuse to replace an existing destination. A move across file systems copies, then
  // removes the source.
  static bool moveItemAtPath(std::string_view path, std::string_view toPath, Error* error = nullptr);
  static bool copyItemAtPath(std::string_view path, std::string_view toPath, Error* error = nullptr);

  // Names of the entries directly inside a folder, sorted by byte order.
  static std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(std::string_view path,
                                                                           Error* error = nullptr);
  // Paths relative to the folder of everything below it, depth first, each folder's entries sorted;
  // a folder comes before its contents. Links are listed but not followed.
  static std::optional<std::vector<std::string>> subpathsOfDirectoryAtPath(std::string_view path,
                                                                           Error* error = nullptr);

  // A descriptor for reading the regular file at path (links followed), opened so that nothing
  // there can block: a pipe, device or socket (or a folder) is refused, with "not a regular file"
  // (EINVAL; EISDIR for a folder) in *error. -1 on failure; the caller closes it. Every file the
  // client reads from its home or from a path it is given opens through here.
  static int openFileForReading(std::string_view path, Error* error = nullptr);
  // The whole content of a regular file (links followed), opened as openFileForReading does; a file of more
  // than mostBytes is refused (EFBIG), also when it grows past them while it is read.
  static std::optional<Data> contentsAtPath(std::string_view path, Error* error = nullptr,
                                            std::size_t mostBytes = SIZE_MAX);
  // Replaces the file at path atomically: the bytes go to a temporary file in the same folder,
  // are flushed to disk and renamed over the target, so the target holds either its old content
  // or the new one, never a part. A new file is private to its owner (PrivateFileMode); an existing
  // one keeps its owner's permissions and loses any others. Only a regular file is replaced: a
  // folder, device, pipe or socket at path (or a link to one) is refused.
  // The folder must exist. The temporary file is ".NAME.saving", locked until it is renamed; one
  // left by a save that was killed before its rename is taken over by the next save of the file,
  // which never looks through the folder for it.
  static bool createFileAtPath(std::string_view path, const Data& contents, Error* error = nullptr);
  // Removes the temporary files that saves of path killed before their rename left beside it
  // (".NAME." and six letters or digits: those of earlier versions had random ones; with Plain,
  // "NAME." and six too), and nothing else: a copy a save is still writing is locked, and kept. A
  // leftover may hold what the file no longer does (a password removed since): a file's owner calls
  // this when it first reads the file.
  static void removeLeftoverCopies(std::string_view path, LeftoverNames names = LeftoverNames::Hidden);
};

// An exclusive lock on a folder (flock), held from construction to destruction, so that the
// processes that save a file in it take turns: one that reads the file again, merges its own
// changes and writes it in one turn loses none of another's. The renames of createFileAtPath
// leave the lock in place. A signal does not end the wait. Not held (with errno set) when the
// folder cannot be opened or locked. A process holding a folder's turn takes no other turn of that
// folder: the second would wait for good.
class FolderTurn {
 public:
  explicit FolderTurn(const std::string& folder);
  ~FolderTurn();
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace platform
