#include "platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string str(std::string_view s) { return std::string(s); }

bool fail(Error* error, int code, std::string_view what, std::string_view path) {
  if (error) {
    *error = Error{};
    error->domain = POSIXErrorDomain;
    error->code = code;
    error->localizedDescription =
        std::string(what) + " \"" + std::string(path) + "\": " + std::strerror(code);
  }
  return false;
}

bool fail(Error* error, const std::error_code& ec, std::string_view what, std::string_view path) {
  return fail(error, ec.value() ? ec.value() : EIO, what, path);
}

double seconds(const struct statx_timestamp& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool lstatExists(const std::string& path, struct stat* st = nullptr) {
  struct stat local;
  return ::lstat(path.c_str(), st ? st : &local) == 0;
}

std::string parentOf(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

bool writeAll(int fd, const Data& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Entry names of one folder, sorted; nullopt with errno set when it cannot be read.
std::optional<std::vector<std::string>> listFolder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  int readError = errno;
  ::closedir(dir);
  if (readError) {
    errno = readError;
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The name of createFileAtPath's temporary files for target, up to the six characters mkstemp fills in.
std::string copyPrefix(const std::string& target) {
  return "." + fs::path(target).filename().string().substr(0, 200) + ".";
}

bool isCopyOf(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

void FileManager::removeLeftoverCopies(std::string_view path, LeftoverNames copies) {
  const std::string target = str(path);
  if (target.empty() || fs::path(target).filename().empty()) return;
  const std::string folder = parentOf(target);
  const std::string prefix = copyPrefix(target);
  auto names = listFolder(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!isCopyOf(name, prefix) &&
        !(copies == LeftoverNames::HiddenAndPlain && isCopyOf(name, std::string_view(prefix).substr(1))))
      continue;
    const std::string copy = folder + "/" + name;
    // Without blocking on whatever is there, and only a regular file.
    const int fd = ::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    // A save under way holds its copy's lock until it has renamed it: its copy is not a leftover.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(copy.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      ::unlink(copy.c_str());
    ::close(fd);
  }
}

bool FileManager::fileExistsAtPath(std::string_view path, bool* isDirectory) {
  struct stat st;
  bool exists = !path.empty() && ::stat(str(path).c_str(), &st) == 0;
  if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
  return exists;
}

std::optional<FileAttributes> FileManager::attributesOfItemAtPath(std::string_view path, Error* error) {
  if (path.empty()) {
    fail(error, ENOENT, "Could not read the attributes of", path);
    return std::nullopt;
  }
  struct statx stx;
  if (::statx(AT_FDCWD, str(path).c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
    fail(error, errno, "Could not read the attributes of", path);
    return std::nullopt;
  }
  FileAttributes a;
  if (S_ISREG(stx.stx_mode))
    a.type = FileType::Regular;
  else if (S_ISDIR(stx.stx_mode))
    a.type = FileType::Directory;
  else if (S_ISLNK(stx.stx_mode))
    a.type = FileType::SymbolicLink;
  a.size = static_cast<std::int64_t>(stx.stx_size);
  a.modificationDate = seconds(stx.stx_mtime);
  a.creationDate = (stx.stx_mask & STATX_BTIME) ? seconds(stx.stx_btime) : seconds(stx.stx_ctime);
  a.posixPermissions = stx.stx_mode & 07777;
  return a;
}

bool FileManager::isReadableFileAtPath(std::string_view path) {
  return !path.empty() && ::access(str(path).c_str(), R_OK) == 0;
}

bool FileManager::isWritableFileAtPath(std::string_view path) {
  return !path.empty() && ::access(str(path).c_str(), W_OK) == 0;
}

bool FileManager::isDeletableFileAtPath(std::string_view path) {
  std::string p = str(path);
  struct stat item, folder;
  if (p.empty() || !lstatExists(p, &item)) return false;
  std::string parent = parentOf(p);
  if (::access(parent.c_str(), W_OK | X_OK) != 0 || ::stat(parent.c_str(), &folder) != 0) return false;
  // In a sticky folder only the owners (or the superuser) may remove an entry.
  if (folder.st_mode & S_ISVTX) {
    uid_t me = ::geteuid();
    return me == 0 || me == item.st_uid || me == folder.st_uid;
  }
  return true;
}

bool FileManager::createDirectoryAtPath(std::string_view path, bool withIntermediateDirectories,
                                        Error* error) {
  const char* what = "Could not create the folder";
  if (path.empty()) return fail(error, ENOENT, what, path);
  std::string p = str(path);
  if (!withIntermediateDirectories) {
    if (::mkdir(p.c_str(), PrivateFolderMode) != 0) return fail(error, errno, what, path);
    return true;
  }
  // Every folder made on the way is private too: component by component, not create_directories
  // (which makes them 0777 less the umask).
  fs::path whole = fs::path(p).lexically_normal();
  fs::path made;
  for (const auto& part : whole) {
    made /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(made.c_str(), PrivateFolderMode) != 0 && errno != EEXIST)
      return fail(error, errno, what, path);
  }
  bool isDir = false;
  if (!fileExistsAtPath(p, &isDir) || !isDir) return fail(error, ENOTDIR, what, path);
  return true;
}

bool FileManager::removeItemAtPath(std::string_view path, Error* error) {
  const char* what = "Could not remove";
  std::string p = str(path);
  if (p.empty() || !lstatExists(p)) return fail(error, ENOENT, what, path);
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return fail(error, ec, what, path);
  return true;
}

bool FileManager::moveItemAtPath(std::string_view path, std::string_view toPath, Error* error) {
  const char* what = "Could not move";
  std::string from = str(path), to = str(toPath);
  if (from.empty() || !lstatExists(from)) return fail(error, ENOENT, what, path);
  if (to.empty()) return fail(error, ENOENT, what, toPath);
  if (lstatExists(to)) return fail(error, EEXIST, what, toPath);
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return fail(error, errno, what, path);
  if (!copyItemAtPath(from, to, error)) return false;
  return removeItemAtPath(from, error);
}

bool FileManager::copyItemAtPath(std::string_view path, std::string_view toPath, Error* error) {
  const char* what = "Could not copy";
  std::string from = str(path), to = str(toPath);
  if (from.empty() || !lstatExists(from)) return fail(error, ENOENT, what, path);
  if (to.empty()) return fail(error, ENOENT, what, toPath);
  if (lstatExists(to)) return fail(error, EEXIST, what, toPath);
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    // No half copy left behind.
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return fail(error, ec, what, path);
  }
  return true;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectoryAtPath(std::string_view path,
                                                                               Error* error) {
  auto names = listFolder(str(path));
  if (!names) fail(error, errno, "Could not list the folder", path);
  return names;
}

std::optional<std::vector<std::string>> FileManager::subpathsOfDirectoryAtPath(std::string_view path,
                                                                               Error* error) {
  const char* what = "Could not list the folder";
  std::string root = str(path);
  auto top = listFolder(root);
  if (!top) {
    fail(error, errno, what, path);
    return std::nullopt;
  }
  std::vector<std::string> out;
  // Pending relative paths, last to visit first.
  std::vector<std::string> pending(top->rbegin(), top->rend());
  while (!pending.empty()) {
    std::string rel = std::move(pending.back());
    pending.pop_back();
    struct stat st;
    std::string full = root + "/" + rel;
    bool isFolder = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    out.push_back(rel);
    if (!isFolder) continue;
    auto names = listFolder(full);
    if (!names) {
      fail(error, errno, what, full);
      return std::nullopt;
    }
    for (auto it = names->rbegin(); it != names->rend(); ++it) pending.push_back(rel + "/" + *it);
  }
  return out;
}

int FileManager::openFileForReading(std::string_view path, Error* error) {
  const char* what = "Could not read";
  if (path.empty()) {
    fail(error, ENOENT, what, path);
    errno = ENOENT;
    return -1;
  }
  // Non-blocking: the open of a named pipe waits for a writer, and a device's may wait for ever.
  const int fd = ::open(str(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    fail(error, code, what, path);
    errno = code;
    return -1;
  }
  struct stat st;
  const int statCode = ::fstat(fd, &st) != 0 ? errno : 0;
  if (statCode || !S_ISREG(st.st_mode)) {
    ::close(fd);
    const int code = statCode ? statCode : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    fail(error, code, what, path);
    errno = code;  // for callers that read errno, as after a failed open
    if (error && !statCode && !S_ISDIR(st.st_mode))
      error->localizedDescription = std::string(what) + " \"" + str(path) + "\": not a regular file";
    return -1;
  }
  // A regular file's reads never wait anyway; cleared so that the descriptor reads as any other.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::optional<Data> FileManager::contentsAtPath(std::string_view path, Error* error, std::size_t mostBytes) {
  const char* what = "Could not read";
  if (path.empty()) {
    fail(error, ENOENT, what, path);
    return std::nullopt;
  }
  int fd = openFileForReading(path, error);
  if (fd < 0) return std::nullopt;
  struct stat st;
  int statCode = ::fstat(fd, &st) != 0 ? errno : 0;
  if (statCode || static_cast<std::uint64_t>(st.st_size) > mostBytes) {
    ::close(fd);
    fail(error, statCode ? statCode : EFBIG, what, path);
    return std::nullopt;
  }
  // Read straight into the result, a byte beyond the size for the end to show: a buffer on the
  // stack would touch fresh stack pages that nothing else needs.
  Data data(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == data.size()) data.resize(data.size() * 2);  // grown since it was looked at
    ssize_t n = ::read(fd, data.data() + have, data.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      fail(error, code, what, path);
      return std::nullopt;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > mostBytes) {
      ::close(fd);
      fail(error, EFBIG, what, path);
      return std::nullopt;
    }
  }
  ::close(fd);
  data.resize(have);
  return data;
}

bool FileManager::createFileAtPath(std::string_view path, const Data& contents, Error* error) {
  const char* what = "Could not write";
  std::string target = str(path);
  if (target.empty()) return fail(error, ENOENT, what, path);
  mode_t mode = PrivateFileMode;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(error, EISDIR, what, path);
    // The rename would put a file in the place of a device, a pipe or a socket ("/dev/full").
    if (!S_ISREG(st.st_mode)) {
      fail(error, EINVAL, what, path);
      if (error) error->localizedDescription = std::string(what) + " \"" + target + "\": not a regular file";
      return false;
    }
    // A file written again keeps what its owner may do, and is private from then on.
    mode = st.st_mode & 0700;
  }
  std::string folder = parentOf(target);
  // One name for the copy of each file (shortened to stay within the name limit), so that a save
  // finds what a killed save left without looking through the folder: it takes that copy over,
  // and renames it away. Saves of one file take turns at the copy's lock, held until the copy is
  // renamed; a save that waited finds the name gone (renamed by the one before it, or removed as a
  // leftover by an opening) and makes it anew.
  const std::string tmp = folder + "/" + copyPrefix(target) + "saving";
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, PrivateFileMode);
    if (fd < 0) return fail(error, errno, what, path);
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat made {
    }, named{};
    if (::fstat(fd, &made) == 0 && S_ISREG(made.st_mode) && ::lstat(tmp.c_str(), &named) == 0 &&
        named.st_dev == made.st_dev && named.st_ino == made.st_ino)
      break;
    ::close(fd);
    fd = -1;
    if (attempt == 64) return fail(error, EAGAIN, what, path);
  }
  // What a killed save left in it goes; the copy is the owner's alone before anything is written.
  bool ok = ::fchmod(fd, mode) == 0 && ::ftruncate(fd, 0) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
  int code = errno;
  // Renamed while still locked: unlocked, it would be any opening's leftover to remove.
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) ::unlink(tmp.c_str());
  ::close(fd);
  if (!ok) return fail(error, code ? code : EIO, what, path);
  // Make the rename itself durable.
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

FolderTurn::FolderTurn(const std::string& folder)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    errno = error;
  }
}

FolderTurn::~FolderTurn() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
