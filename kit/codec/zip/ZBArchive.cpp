/*
 * Holds one zip archive's central directory and end record: it reads them from memory or an open
 * file, and writes them back out as bytes. readDirectoryFrom runs one search over either
 * BlockSource or FileSource: find the end record, follow a Zip64 locator sitting just before it,
 * then read the headers back to back from the directory start. directoryBytes refreshes the end
 * record's counts, size and offset from the headers in memory before writing. Events go through
 * deliver, which calls the delegate directly on the main run loop thread or posts to it. A
 * background thread totals sizes through that same path.
 */
#include "kit/codec/zip/ZBArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "kit/codec/zip/ZBCDTrailer64.h"
#include "kit/codec/zip/ZBCDTrailer64Locator.h"
#include "kit/codec/zip/ZBLFHeader.h"
#include "kit/codec/zip/ZBLog.h"
#include "kit/codec/zip/ZBRecordSupport.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"

namespace kavro {

namespace fs = std::filesystem;
using platform::Data;

namespace {

// lstat does not follow links, so a dangling symlink counts as existing and its name is never
// handed out as free.
bool existsAt(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Where the central directory is and how many headers it holds, from the end records.
struct DirectoryLocation {
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
};

// Record access over a block in memory.
struct BlockSource {
  zb::Bytes data;
  std::optional<ZBCDTrailer> trailer(std::uint64_t* at) const {
    return ZBCDTrailer::recordWithData(data, at);
  }
  std::optional<ZBCDTrailer64Locator> locator(std::uint64_t at) const {
    return ZBCDTrailer64Locator::recordWithData(data, at);
  }
  std::optional<ZBCDTrailer64> trailer64(std::uint64_t at) const {
    return ZBCDTrailer64::recordWithData(data, at);
  }
  std::optional<ZBCDHeader> header(std::uint64_t at) const { return ZBCDHeader::recordWithData(data, at); }
};

// Record access over an open file.
struct FileSource {
  int fd;
  std::optional<ZBCDTrailer> trailer(std::uint64_t* at) const {
    return ZBCDTrailer::recordWithFileDescriptor(fd, at);
  }
  std::optional<ZBCDTrailer64Locator> locator(std::uint64_t at) const {
    // Reads exactly one locator's worth of bytes at the offset and parses it at 0; a short read,
    // such as past the end of the file, gives nullopt rather than a partial record.
    Data bytes(ZBCDTrailer64Locator::FixedLength);
    if (zb::readFully(fd, bytes.data(), bytes.size(), at) != static_cast<std::int64_t>(bytes.size()))
      return std::nullopt;
    return ZBCDTrailer64Locator::recordWithData(bytes, 0);
  }
  std::optional<ZBCDTrailer64> trailer64(std::uint64_t at) const {
    return ZBCDTrailer64::recordWithFileDescriptor(fd, at);
  }
  std::optional<ZBCDHeader> header(std::uint64_t at) const {
    return ZBCDHeader::recordWithFileDescriptor(fd, at);
  }
};

}  // namespace

ZBArchive::ZBArchive(std::string archivePath) : archivePath_(std::move(archivePath)) {}

ZBArchive::~ZBArchive() {
  // The worker lambda captures this, so it must finish before the members it touches are
  // destroyed.
  if (sizeThread_.joinable()) sizeThread_.join();
}

bool ZBArchive::validArchiveAtPath(const std::string& path) {
  zb::FileDescriptor fd(platform::FileManager::openFileForReading(path));
  if (!fd.valid()) return false;
  std::uint8_t head[4];
  // Only the first four bytes are checked; a file shorter than that is rejected.
  if (zb::readFully(fd.get(), head, 4, 0) != 4) return false;
  return validArchiveForData(zb::Bytes(head, 4));
}

bool ZBArchive::validArchiveForData(zb::Bytes data) {
  // An archive is accepted only when it opens with a local file header signature.
  return data.size() >= 4 && platform::decodeFixed32(data.data()) == ZBLFHeader::Signature;
}

// Keeps the path if nothing is there; otherwise inserts " 2", " 3", and so on before the
// extension. For example, with "/a/report.txt" taken, the result is "/a/report 2.txt". The loop
// has no upper bound.
std::string ZBArchive::uniquify(const std::string& path) {
  if (!existsAt(path)) return path;
  fs::path p(path);
  fs::path folder = p.parent_path();
  std::string stem = p.stem().string();
  std::string extension = p.extension().string();
  for (unsigned n = 2;; ++n) {
    std::string candidate = (folder / (stem + " " + std::to_string(n) + extension)).string();
    if (!existsAt(candidate)) return candidate;
  }
}

// Tries ".ZipBox", then ".ZipBox 1", ".ZipBox 2", and so on. Numbering starts at 1 here but at 2
// in uniquify.
std::string ZBArchive::uniqueExpansionDirectoryIn(const std::string& enclosingDirectory) {
  fs::path folder(enclosingDirectory);
  std::string candidate = (folder / ".ZipBox").string();
  for (unsigned n = 1; existsAt(candidate); ++n)
    candidate = (folder / (".ZipBox " + std::to_string(n))).string();
  return candidate;
}

// Moves every top-level item of the expansion folder up into its parent, renaming clashes through
// uniquify. Listing errors end the listing early, and rename errors are kept in ec and not
// reported.
void ZBArchive::cleanUpExpansionDirectory(const std::string& expansionDirectory) {
  fs::path expansion(expansionDirectory);
  fs::path enclosing = expansion.parent_path();
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(expansion, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Sorting fixes the order in which clashing names are given " 2", " 3" suffixes, whatever order
  // the directory lists them in.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name == "__MACOSX") continue;
    std::string target = uniquify((enclosing / name).string());
    fs::rename(expansion / name, target, ec);
  }
  // Deletes the expansion folder along with anything still inside it, including the skipped
  // __MACOSX folder.
  fs::remove_all(expansion, ec);
}

// Runs on the worker thread. The results are posted to the main run loop holding only a weak_ptr,
// so an archive destroyed meanwhile gets no callbacks. If the archive is not owned by a
// shared_ptr, weak_from_this is empty and nothing is reported.
void ZBArchive::calculateSizeAndItemCount(const std::vector<std::string>& paths, bool usingResourceFork) {
  zb::ZBTotals totals;
  for (const std::string& path : paths) {
    zb::ZBTotals t = zb::totalSizeAndItemCountAtPath(path, usingResourceFork);
    totals.totalFileSize += t.totalFileSize;
    totals.itemCount += t.itemCount;
  }
  std::weak_ptr<ZBArchive> weak = weak_from_this();
  platform::RunLoop::main().performOnMain([weak, totals] {
    if (std::shared_ptr<ZBArchive> archive = weak.lock()) {
      archive->didUpdateTotalSize(totals.totalFileSize);
      archive->didUpdateTotalCount(totals.itemCount);
    }
  });
}

void ZBArchive::startSizeCalculation(std::vector<std::string> paths, bool usingResourceFork) {
  // Joining any earlier run keeps at most one worker. Assigning to a still-joinable std::thread
  // would call std::terminate.
  if (sizeThread_.joinable()) sizeThread_.join();
  // Settles which thread is the main one before the worker can ask.
  platform::RunLoop::main();
  // The paths are moved into the lambda, so the worker owns its own list.
  sizeThread_ = std::thread([this, paths = std::move(paths), usingResourceFork] {
    calculateSizeAndItemCount(paths, usingResourceFork);
  });
}

void ZBArchive::setComment(std::string comment) {
  // ZBCDTrailer::setComment recomputes the length only when it is 0, so it is zeroed first;
  // otherwise the previous comment's length would remain.
  cdTrailer_.setCommentLength(0);
  cdTrailer_.setComment(std::move(comment));
}

std::weak_ptr<ZBArchiveDelegate> ZBArchive::delegate() const {
  // delegate_ and invoker_ are guarded by mutex_ because deliver and isCancelled read them from
  // any thread while setters may run on another.
  platform::MutexLock guard(mutex_);
  return delegate_;
}

void ZBArchive::setDelegate(std::weak_ptr<ZBArchiveDelegate> delegate) {
  // Whether sizes are wanted is asked once, when the delegate is set; an expired delegate gives
  // false.
  std::shared_ptr<ZBArchiveDelegate> strong = delegate.lock();
  wantsSizes_.store(strong && strong->zbDelegateWantsSizes());
  platform::MutexLock guard(mutex_);
  delegate_ = std::move(delegate);
}

std::weak_ptr<const ZBInvoker> ZBArchive::invoker() const {
  platform::MutexLock guard(mutex_);
  return invoker_;
}

void ZBArchive::setInvoker(std::weak_ptr<const ZBInvoker> invoker) {
  platform::MutexLock guard(mutex_);
  invoker_ = std::move(invoker);
}

std::string ZBArchive::description() const {
  std::string out = archivePath_ + "\n\ttrailer:" + cdTrailer_.description() + "\n\tcentral directory:(";
  for (const ZBCDHeader& h : centralDirectory_) out += "\n\t\t" + h.description();
  return out + "\n\t)";
}

// With alwaysPost false on the main run loop thread, the callback runs at once. Otherwise a
// closure is posted that holds the archive strongly but the delegate only weakly, so a delegate
// freed before delivery is skipped. Off-main events are dropped when the archive is not owned by a
// shared_ptr.
void ZBArchive::deliver(DelegateCall call, bool alwaysPost) {
  std::weak_ptr<ZBArchiveDelegate> weak = delegate();
  if (weak.expired()) return;
  platform::RunLoop& loop = platform::RunLoop::main();
  if (!alwaysPost && loop.isCurrentThread()) {
    if (std::shared_ptr<ZBArchiveDelegate> d = weak.lock()) call(*d, *this);
    return;
  }
  // The posted call keeps the archive alive until it has been delivered.
  std::shared_ptr<ZBArchive> self = weak_from_this().lock();
  if (!self) return;
  loop.performOnMain([weak, self, call = std::move(call)] {
    if (std::shared_ptr<ZBArchiveDelegate> d = weak.lock()) call(*d, *self);
  });
}

void ZBArchive::didBeginZip() {
  deliver([](ZBArchiveDelegate& d, ZBArchive& a) { d.onZBArchiveDidBeginZip(a); });
}
void ZBArchive::didBeginUnzip() {
  deliver([](ZBArchiveDelegate& d, ZBArchive& a) { d.onZBArchiveDidBeginUnzip(a); });
}
void ZBArchive::willZipPath(const std::string& path) {
  // path is captured by value because a posted call may run after the caller's string is gone.
  deliver([path](ZBArchiveDelegate& d, ZBArchive& a) { d.onZBArchiveWillZipPath(a, path); });
}
void ZBArchive::willUnzipPath(const std::string& path) {
  deliver([path](ZBArchiveDelegate& d, ZBArchive& a) { d.onZBArchiveWillUnzipPath(a, path); });
}
void ZBArchive::didEndZip() {
  deliver([](ZBArchiveDelegate& d, ZBArchive& a) { d.onZBArchiveDidEndZip(a); });
}
void ZBArchive::didEndUnzip() {
  deliver([](ZBArchiveDelegate& d, ZBArchive& a) { d.onZBArchiveDidEndUnzip(a); });
}
void ZBArchive::didCancel() {
  deliver([](ZBArchiveDelegate& d, ZBArchive& a) { d.onZBArchiveDidCancel(a); });
}
void ZBArchive::didFail() {
  deliver([](ZBArchiveDelegate& d, ZBArchive& a) { d.onZBArchiveDidFail(a); });
}
void ZBArchive::didUpdateTotalSize(std::uint64_t size) {
  deliver([size](ZBArchiveDelegate& d, ZBArchive& a) { d.onZBArchiveDidUpdateTotalSize(a, size); });
}
void ZBArchive::didUpdateTotalCount(std::uint64_t count) {
  deliver([count](ZBArchiveDelegate& d, ZBArchive& a) { d.onZBArchiveDidUpdateTotalCount(a, count); });
}
void ZBArchive::didUpdateBytesWritten(std::uint64_t bytes) {
  deliver([bytes](ZBArchiveDelegate& d, ZBArchive& a) { d.onZBArchiveDidUpdateBytesWritten(a, bytes); });
}

template <class Source>
bool ZBArchive::readDirectoryFrom(const Source& source) {
  // The directory is emptied first, so after a failed read it stays empty while cdTrailer_ keeps
  // its earlier value.
  centralDirectory_.clear();
  std::uint64_t trailerAt = 0;
  std::optional<ZBCDTrailer> trailer = source.trailer(&trailerAt);
  if (!trailer) return false;
  std::uint64_t offset = trailer->offsetOfStartOfCentralDirectory();
  std::uint64_t count = trailer->totalNumberOfCentralDirectoryEntries();
  // A Zip64 locator, if present, ends exactly where the end record starts. This check keeps
  // trailerAt - FixedLength from wrapping when the end record lies near offset 0.
  if (trailerAt >= ZBCDTrailer64Locator::FixedLength) {
    if (std::optional<ZBCDTrailer64Locator> locator =
            source.locator(trailerAt - ZBCDTrailer64Locator::FixedLength)) {
      if (std::optional<ZBCDTrailer64> trailer64 =
              source.trailer64(locator->offsetOfStartOfCentralDirectoryTrailer64())) {
        // The Zip64 offset and size always replace the 32-bit ones, but the entry count is
        // replaced only when the 16-bit field holds Max16. Copying them into trailer keeps
        // cdTrailer_ consistent with what was used.
        offset = trailer64->offsetOfStartOfCentralDirectory();
        trailer->setOffsetOfStartOfCentralDirectory(offset);
        trailer->setSizeOfCentralDirectory(trailer64->sizeOfCentralDirectory());
        if (count == zb::detail::Max16) {
          count = trailer64->totalNumberOfCentralDirectoryEntries();
          trailer->setTotalNumberOfCentralDirectoryEntries(count);
          trailer->setNumberOfCentralDirectoryEntriesOnThisDisk(
              trailer64->numberOfCentralDirectoryEntriesOnThisDisk());
        }
      }
    }
  }
  std::vector<ZBCDHeader> headers;
  // Each header starts where the previous one ended. One unreadable header fails the whole read,
  // and no partial directory is kept.
  for (std::uint64_t i = 0; i < count; ++i) {
    std::optional<ZBCDHeader> header = source.header(offset);
    if (!header) return false;
    offset += header->length();
    headers.push_back(std::move(*header));
  }
  centralDirectory_ = std::move(headers);
  cdTrailer_ = std::move(*trailer);
  return true;
}

bool ZBArchive::readDirectory(zb::Bytes data) { return readDirectoryFrom(BlockSource{data}); }
bool ZBArchive::readDirectory(int fd) { return readDirectoryFrom(FileSource{fd}); }

// cdOffset is where the caller places the directory. The Zip64 end record follows the headers
// directly, so the locator points at cdOffset + size. For example, a 300-byte directory at 1000
// puts the Zip64 record at 1300.
Data ZBArchive::directoryBytes(std::uint64_t cdOffset, bool forceZip64) {
  Data out;
  bool zip64 = forceZip64;
  for (const ZBCDHeader& h : centralDirectory_) {
    const Data& bytes = h.data();
    out.insert(out.end(), bytes.begin(), bytes.end());
    zip64 = zip64 || h.useZip64Extensions();
  }
  std::uint64_t size = out.size();
  std::uint64_t count = centralDirectory_.size();
  // These fields are set before the check below, because the trailer's useZip64Extensions reads
  // them.
  cdTrailer_.setNumberOfCentralDirectoryEntriesOnThisDisk(count);
  cdTrailer_.setTotalNumberOfCentralDirectoryEntries(count);
  cdTrailer_.setSizeOfCentralDirectory(size);
  cdTrailer_.setOffsetOfStartOfCentralDirectory(cdOffset);
  if (zip64 || cdTrailer_.useZip64Extensions()) {
    ZBCDTrailer64 trailer64;
    trailer64.setNumberOfCentralDirectoryEntriesOnThisDisk(count);
    trailer64.setTotalNumberOfCentralDirectoryEntries(count);
    trailer64.setSizeOfCentralDirectory(size);
    trailer64.setOffsetOfStartOfCentralDirectory(cdOffset);
    ZBCDTrailer64Locator locator;
    locator.setOffsetOfStartOfCentralDirectoryTrailer64(cdOffset + size);
    Data t64 = trailer64.data(), loc = locator.data();
    out.insert(out.end(), t64.begin(), t64.end());
    out.insert(out.end(), loc.begin(), loc.end());
  }
  Data end = cdTrailer_.data();
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// Strips base, normalized to one trailing slash, then any leading slashes. With base "/u/a/",
// "/u/a/docs/x" gives "docs/x". A path outside base only loses its leading slashes: "/tmp/y" gives
// "tmp/y". A name that is all slashes gives "".
std::string ZBArchive::entryName(const std::string& path, const std::string& base) {
  std::string prefix = base;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  if (!prefix.empty()) prefix += '/';
  std::string name =
      !prefix.empty() && path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
  std::size_t start = name.find_first_not_of('/');
  return start == std::string::npos ? std::string() : name.substr(start);
}

bool ZBArchive::isCancelled() const {
  // With no invoker, or one already freed, the work counts as not cancelled.
  std::shared_ptr<const ZBInvoker> inv = invoker().lock();
  return inv && inv->isCancelled();
}

void ZBArchive::throttle() const {
  double seconds = throttleThreadSleepTime();
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Reports every 100th block. For example, 250 blocks report after blocks 100 and 200, and the last
// 50 blocks' bytes wait for flush. With wants_ false, nothing is counted.
void ZBArchive::Progress::block(std::uint64_t bytes) {
  if (!wants_) return;
  pending_ += bytes;
  if (++blocks_ % 100 == 0) {
    archive_.didUpdateBytesWritten(pending_);
    pending_ = 0;
  }
}

void ZBArchive::Progress::flush() {
  if (!wants_ || pending_ == 0) return;
  archive_.didUpdateBytesWritten(pending_);
  pending_ = 0;
}

// Walks the tree depth first in sorted order, passing each child to deflateFile before its
// contents. A result of 1 continues; any other value stops the walk and is returned unchanged.
// Symlinks to folders are passed on but not followed, and a folder that cannot be listed gives -1.
int ZBArchive::deflateTree(const std::string& path, const DeflateFile& deflateFile) {
  std::error_code ec;
  std::vector<fs::path> children;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    children.push_back(it->path());
  if (ec) return -1;
  std::sort(children.begin(), children.end());
  for (const fs::path& child : children) {
    std::string childPath = child.string();
    int result = deflateFile(childPath);
    if (result != 1) return result;
    if (!zb::isSymLinkAtPath(childPath) && zb::isDirAtPath(childPath)) {
      result = deflateTree(childPath, deflateFile);
      if (result != 1) return result;
    }
  }
  return 1;
}

// The folder itself goes first, so its entry comes before its contents.
int ZBArchive::deflateDirectoryWith(const std::string& path, const DeflateFile& deflateFile) {
  int result = deflateFile(path);
  if (result != 1) return result;
  return deflateTree(path, deflateFile);
}

int ZBArchive::deflateFilesWith(const std::vector<std::string>& paths, const DeflateFile& deflateFile) {
  for (const std::string& path : paths) {
    int result = !zb::isSymLinkAtPath(path) && zb::isDirAtPath(path) ? deflateDirectoryWith(path, deflateFile)
                                                                     : deflateFile(path);
    if (result != 1) return result;
  }
  return 1;
}

std::uint64_t ZBArchive::expandedSize() const {
  std::uint64_t total = 0;
  for (const ZBCDHeader& header : centralDirectory_) {
    std::uint64_t size = header.uncompressedSize();
    // Saturates instead of wrapping: with total at UINT64_MAX - 5, adding 10 gives UINT64_MAX.
    total = size > UINT64_MAX - total ? UINT64_MAX : total + size;
  }
  return total;
}

// Refuses when the expanded size is over maxExpandedSize or over the free space in the target. An
// empty folder skips the space check.
bool ZBArchive::expansionFits(const std::string& folder) const {
  std::uint64_t needed = expandedSize();
  if (needed > maxExpandedSize()) {
    ZBLOG_ERROR("Refusing to expand " + archivePath_ + ": " + std::to_string(needed) + " bytes");
    return false;
  }
  if (folder.empty()) return true;
  // The nearest folder that exists is where the space will be taken from.
  std::filesystem::path at(folder);
  std::error_code ec;
  // The target may not exist yet, so this climbs to the nearest existing ancestor. For example, a
  // missing "/Vol/x/new/sub" is checked at "/Vol/x".
  while (!at.empty() && !std::filesystem::exists(at, ec) && at.has_parent_path() && at.parent_path() != at)
    at = at.parent_path();
  struct statvfs fs {};
  // When the free space cannot be learned, expansion is allowed.
  if (at.empty() || ::statvfs(at.c_str(), &fs) != 0) return true;
  // Blocks available to unprivileged users, times the fragment size.
  std::uint64_t available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (needed > available) {
    ZBLOG_ERROR("Not enough space to expand " + archivePath_);
    return false;
  }
  return true;
}

}  // namespace kavro
