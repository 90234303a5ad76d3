/*
 * Gives read and write access to a zip archive held either in memory (data_) or at a path
 * (archivePath_). Opening parses the central directory into centralDirectory_ and cdTrailer_. Each
 * entry's stored bytes are then located through its local header and decoded and CRC-checked by
 * decodeEntry. inflateAll decodes every entry into inflatedFiles_, and inflateInFolder writes
 * those records out through a ZBExpansion. Writing always works on the whole archive in data_:
 * loadForWriting loads it, and appendEntry cuts off the old central directory, appends the new
 * local header and payload, and rebuilds the directory after them.
 */
#include "kit/codec/zip/ZBDataArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "kit/codec/zip/ZBExpansion.h"
#include "kit/codec/zip/ZBLFHeader.h"
#include "kit/codec/zip/ZBLog.h"
#include "kit/codec/zip/ZBRecordSupport.h"
#include "platform/foundation/FileManager.h"

namespace kavro {

namespace fs = std::filesystem;
using platform::Data;
using zb::ZBFileAttributes;
using zb::detail::Deflated;
using zb::detail::Encrypted;
using zb::detail::Stored;

namespace {

// Where an entry's stored bytes begin: after its local header's name and extra field.
std::optional<std::uint64_t> dataStart(zb::Bytes localHeader) {
  // A buffer shorter than the fixed header, or one without the local-header signature, gives no
  // start. The result is relative to the header's first byte.
  if (localHeader.size() < ZBLFHeader::FixedLength ||
      platform::decodeFixed32(localHeader.data()) != ZBLFHeader::Signature)
    return std::nullopt;
  // For example, a name length of 8 and an extra length of 4 put the data FixedLength + 12 bytes
  // after the header's start.
  return ZBLFHeader::FixedLength + platform::decodeFixed16(localHeader.data() + 26) +
         platform::decodeFixed16(localHeader.data() + 28);
}

// Decodes stored bytes and checks them against the central directory.
std::optional<Data> decodeEntry(const ZBCDHeader& header, const Data& stored) {
  // Encrypted entries are refused outright; no decoding is attempted.
  if (header.generalPurposeBitFlag() & Encrypted) return std::nullopt;
  std::optional<Data> content;
  if (header.compressionMethod() == Stored) {
    // A stored entry is accepted only when its length equals the declared uncompressed size.
    // Otherwise content stays empty and the check below returns nullopt.
    if (stored.size() == header.uncompressedSize()) content = stored;
  } else if (header.compressionMethod() == Deflated) {
    content = zb::inflate(stored, header.uncompressedSize());
  } else {
    ZBLOG_ERROR("Unknown compression method " + std::to_string(header.compressionMethod()) + " for " +
                header.filename());
    return std::nullopt;
  }
  // A failed decode and a CRC mismatch both yield nullopt, so callers never receive unverified
  // bytes.
  if (!content || zb::crc32(*content) != header.crc()) return std::nullopt;
  return content;
}

ZBFileAttributes attributesOf(const ZBCDHeader& header) {
  ZBFileAttributes a;
  // The link test comes first, so a header that reports both link and directory is treated as a
  // link.
  a.fileType = header.isSymLink()     ? ZBFileAttributes::FileType::SymbolicLink
               : header.isDirectory() ? ZBFileAttributes::FileType::Directory
                                      : ZBFileAttributes::FileType::Regular;
  a.posixPermissions = header.posixPermissions();
  // Zip headers carry one timestamp, so creation and modification dates are both set from it.
  a.creationDate = a.modificationDate = header.lastModDate();
  return a;
}

std::optional<Data> readWholeFile(const std::string& path) {
  // O_NOFOLLOW makes a link at path fail to open instead of being followed. O_NONBLOCK keeps the
  // open from stalling on a FIFO, which the S_ISREG test then rejects.
  zb::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Data bytes(static_cast<std::size_t>(st.st_size));
  // The buffer is sized from fstat, so a file that shrinks before the read comes back short and is
  // rejected.
  if (zb::readFully(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<std::int64_t>(bytes.size()))
    return std::nullopt;
  return bytes;
}

}  // namespace

std::shared_ptr<ZBDataArchive> ZBDataArchive::create() {
  // Starts with no path and no data, so loadForWriting has nothing to load and every entry is
  // built in data_.
  return std::shared_ptr<ZBDataArchive>(new ZBDataArchive({}));
}

std::shared_ptr<ZBDataArchive> ZBDataArchive::archiveWithArchivePath(const std::string& path) {
  std::shared_ptr<ZBDataArchive> archive(new ZBDataArchive(path));
  zb::FileDescriptor fd(platform::FileManager::openFileForReading(path));
  // Returns nullptr when the file cannot be opened or its directory does not parse. data_ stays
  // empty, so storedBytes later reopens the path for each entry.
  if (!fd.valid() || !archive->readDirectory(fd.get())) return nullptr;
  return archive;
}

std::shared_ptr<ZBDataArchive> ZBDataArchive::archiveWithArchiveData(Data data) {
  std::shared_ptr<ZBDataArchive> archive(new ZBDataArchive({}));
  // The data is moved in first so that the directory is parsed from the archive's own buffer,
  // which storedBytes later reads from.
  archive->data_ = std::move(data);
  if (!archive->readDirectory(zb::Bytes(archive->data_))) return nullptr;
  return archive;
}

// Linear search in directory order: with duplicate names only the first header is reachable, and
// an empty name never matches.
const ZBCDHeader* ZBDataArchive::headerNamed(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (const ZBCDHeader& h : centralDirectory_)
    if (h.filename() == name) return &h;
  return nullptr;
}

bool ZBDataArchive::file_exists(std::string_view name) const { return headerNamed(name) != nullptr; }

bool ZBDataArchive::is_dir(std::string_view name) const {
  const ZBCDHeader* h = headerNamed(name);
  return h && h->isDirectory();
}

bool ZBDataArchive::is_link(std::string_view name) const {
  const ZBCDHeader* h = headerNamed(name);
  return h && h->isSymLink();
}

bool ZBDataArchive::is_file(std::string_view name) const {
  const ZBCDHeader* h = headerNamed(name);
  // Anything that is neither a directory nor a link counts as a file.
  return h && !h->isDirectory() && !h->isSymLink();
}

std::optional<Data> ZBDataArchive::file_get_contents(std::string_view name) const {
  const ZBCDHeader* h = headerNamed(name);
  // Directories and links have no contents here; files go through entryBytes and so are decoded
  // and CRC-checked.
  if (!h || h->isDirectory() || h->isSymLink()) return std::nullopt;
  return entryBytes(*h);
}

std::vector<std::string> ZBDataArchive::files_name_list() const {
  std::vector<std::string> names;
  names.reserve(centralDirectory_.size());
  for (const ZBCDHeader& h : centralDirectory_)
    if (!h.filename().empty()) names.push_back(h.filename());
  return names;
}

// Returns only the entry's compressed bytes, taken from data_ when it is loaded and otherwise read
// from archivePath_. In both cases the fixed local header is checked before its name and extra
// lengths are used, and the compressed length is bounds-checked against the source.
std::optional<Data> ZBDataArchive::storedBytes(const ZBCDHeader& header) const {
  std::uint64_t offset = header.localHeaderOffset();
  std::uint64_t length = header.compressedSize();
  if (!data_.empty()) {
    if (!zb::detail::fits(data_, offset, ZBLFHeader::FixedLength)) return std::nullopt;
    std::optional<std::uint64_t> start = dataStart(zb::Bytes(data_).subspan(offset, ZBLFHeader::FixedLength));
    // The data start depends on lengths read from the archive, so the payload range is checked
    // again after adding it.
    if (!start || !zb::detail::fits(data_, offset + *start, length)) return std::nullopt;
    auto from = data_.begin() + static_cast<std::ptrdiff_t>(offset + *start);
    return Data(from, from + static_cast<std::ptrdiff_t>(length));
  }
  zb::FileDescriptor fd(platform::FileManager::openFileForReading(archivePath_));
  if (!fd.valid()) return std::nullopt;
  std::uint8_t fixed[ZBLFHeader::FixedLength];
  if (zb::readFully(fd.get(), fixed, sizeof fixed, offset) != static_cast<std::int64_t>(sizeof fixed))
    return std::nullopt;
  std::optional<std::uint64_t> start = dataStart(zb::Bytes(fixed, sizeof fixed));
  struct stat st;
  if (!start || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // Each comparison guards the subtraction after it. With size 100, offset 90 and start 20, the
  // test start > 10 rejects the entry instead of computing 100 - 90 - 20, which would wrap.
  if (offset > size || *start > size - offset || length > size - offset - *start) return std::nullopt;
  Data bytes(static_cast<std::size_t>(length));
  if (zb::readFully(fd.get(), bytes.data(), length, offset + *start) != static_cast<std::int64_t>(length))
    return std::nullopt;
  return bytes;
}

std::optional<Data> ZBDataArchive::entryBytes(const ZBCDHeader& header) const {
  std::optional<Data> stored = storedBytes(header);
  if (!stored) return std::nullopt;
  return decodeEntry(header, *stored);
}

std::optional<Data> ZBDataArchive::inflateFile(const ZBCDHeader& header, ZBFileAttributes* attributes) const {
  std::optional<Data> bytes;
  // A directory's content is its own filename, so directories never read from the archive.
  if (header.isDirectory())
    bytes = platform::dataFromString(header.filename());
  else
    bytes = entryBytes(header);
  // Attributes are filled only when bytes were produced.
  if (bytes && attributes) *attributes = attributesOf(header);
  return bytes;
}

int ZBDataArchive::inflateAll() {
  // Earlier results are dropped first. A failure returns -1 and leaves inflatedFiles_ holding only
  // the entries decoded before it.
  inflatedFiles_.clear();
  // The empty path asks expansionFits about the archive alone, before any entry is decoded.
  if (!expansionFits({})) return -1;
  for (const ZBCDHeader& header : centralDirectory_) {
    ZBInflatedFile record;
    std::optional<Data> bytes = inflateFile(header, &record.fileAttributes);
    if (!bytes) return -1;
    record.path = header.filename();
    if (record.fileAttributes.fileType != ZBFileAttributes::FileType::Directory)
      record.fileData = std::move(bytes);
    inflatedFiles_.push_back(std::move(record));
  }
  return 1;
}

int ZBDataArchive::inflateInFolder(const std::string& folder, const std::string&, bool) {
  // Every entry is decoded in memory before anything touches the disk, so a corrupt entry stops
  // extraction before any file is written.
  if (!expansionFits(folder) || inflateAll() != 1) return -1;
  // An archive with no entries succeeds without creating any directory.
  if (inflatedFiles_.empty()) return 1;
  if (!zb::isDirAtPath(folder)) return -1;
  // Entries go into a fresh uniquely named directory inside folder, never straight into folder
  // itself.
  std::string expansionPath = uniqueExpansionDirectoryIn(folder);
  std::error_code ec;
  fs::create_directories(expansionPath, ec);
  std::optional<ZBExpansion> expansion = ZBExpansion::open(expansionPath);
  if (ec || !expansion) return -1;

  int result = 1;
  std::vector<std::pair<std::string, const ZBInflatedFile*>> written;
  for (const ZBInflatedFile& record : inflatedFiles_) {
    std::optional<std::string> relative = ZBExpansion::safeRelativePath(record.path);
    // Each entry must map to a safe relative path that has not been claimed yet. The first refusal
    // stops the whole extraction.
    if (!relative || !expansion->claim(*relative)) {
      ZBLOG_ERROR("Refusing entry " + record.path);
      result = -1;
      break;
    }
    bool ok = false;
    switch (record.fileAttributes.fileType) {
      case ZBFileAttributes::FileType::Directory:
        ok = expansion->createDirectory(*relative);
        break;
      case ZBFileAttributes::FileType::SymbolicLink:
        // For a link record, fileData holds the destination text that was stored as the entry's
        // payload.
        ok = expansion->createLink(*relative, platform::stringFromData(*record.fileData));
        break;
      default: {
        zb::FileDescriptor out = expansion->createFile(*relative);
        ok = out.valid() && zb::writeFully(out.get(), *record.fileData, 0);
        // reset() runs even after a failed write, and a failure while closing also counts as a
        // write failure.
        ok = out.reset() && ok;
        break;
      }
    }
    if (!ok) {
      ZBLOG_ERROR("Cannot write " + expansionPath + "/" + *relative);
      result = -1;
      break;
    }
    // The pointers into inflatedFiles_ stay valid because that vector is not changed during this
    // loop.
    written.emplace_back(*relative, &record);
  }
  // Innermost first, so that a folder's own permissions cannot lock its contents out.
  for (auto it = written.rbegin(); it != written.rend(); ++it)
    expansion->setAttributes(it->first, it->second->fileAttributes.posixPermissions,
                             it->second->fileAttributes.modificationDate);
  // Cleanup runs whether the loop finished or stopped early.
  cleanUpExpansionDirectory(expansionPath);
  return result;
}

bool ZBDataArchive::loadForWriting() {
  // Data already in memory, or an archive with no path, needs no loading.
  if (!data_.empty()) return true;
  if (archivePath_.empty()) return true;
  // The whole file is needed because appendEntry rewrites the directory inside data_.
  std::optional<Data> bytes = readWholeFile(archivePath_);
  if (!bytes) return false;
  // The file may have changed since it was opened: take the directory it has now.
  Data previous = std::move(data_);
  data_ = std::move(*bytes);
  if (!readDirectory(zb::Bytes(data_))) {
    // If the fresh bytes do not parse, the previous buffer is put back and the write is refused.
    data_ = std::move(previous);
    return false;
  }
  return true;
}

// Appends one entry by overwriting the old central directory. For example, with the directory at
// 500 in a 620-byte buffer, data_ is cut to 500, a 40-byte header and a 60-byte payload follow,
// and the rebuilt directory starts at 600.
int ZBDataArchive::appendEntry(const Data& localHeader, const Data& payload, ZBCDHeader header) {
  std::uint64_t offset = cdTrailer_.offsetOfStartOfCentralDirectory();
  // An offset past the buffer cannot be cut to, so the entry is refused before data_ changes.
  if (offset > data_.size()) return -1;
  data_.resize(static_cast<std::size_t>(offset));
  // The version chosen for the entry (10 for folders and links) stays unless the offset needs Zip64.
  std::uint32_t version = header.versionNeededToExtract();
  header.setLocalHeaderOffset(offset);
  if (!header.useZip64Extensions()) header.setVersionNeededToExtract(version);
  data_.insert(data_.end(), localHeader.begin(), localHeader.end());
  data_.insert(data_.end(), payload.begin(), payload.end());
  centralDirectory_.push_back(std::move(header));
  // The new directory starts right after the payload just added.
  std::uint64_t cdOffset = data_.size();
  Data directory = directoryBytes(cdOffset, false);
  data_.insert(data_.end(), directory.begin(), directory.end());
  return 1;
}

int ZBDataArchive::deflateData(const Data& data, const std::string& filename,
                               const std::optional<ZBFileAttributes>& attributes) {
  // Empty names are rejected, as are names whose precomposed UTF-8 length exceeds Max16.
  if (filename.empty() || zb::precomposedUTF8Length(filename) > zb::detail::Max16) return -1;
  // Compression runs before the archive is loaded, so a compression failure leaves data_
  // untouched.
  std::optional<Data> compressed = zb::deflate(data);
  if (!compressed) return -1;
  if (!loadForWriting() || cdTrailer_.offsetOfStartOfCentralDirectory() > data_.size()) return -1;

  ZBLFHeader local;
  local.setGeneralPurposeBitFlag(0);
  local.setUncompressedSize(data.size());
  local.setFilename(filename);
  local.setCrc(zb::crc32(data));
  local.setCompressedSize(compressed->size());
  local.setCompressionMethod(Deflated);
  if (attributes) local.setLastModDate(attributes->modificationDate);
  // The central header copies name, sizes, CRC and method from the local header just filled in.
  ZBCDHeader header = ZBCDHeader::headerFromLocalHeader(local);
  // Without attributes the entry is a plain 0644 file: a zero word extracts as mode 000 elsewhere.
  header.setExternalFileAttributes(
      zb::externalFileAttributesFor(attributes ? *attributes : ZBFileAttributes{}));
  return appendEntry(local.data(), *compressed, std::move(header));
}

int ZBDataArchive::deflateFile(const std::string& path, const std::string& relativeToPath, bool) {
  std::optional<ZBFileAttributes> attributes = zb::fileAttributesAtPath(path);
  if (!attributes) return -1;
  bool isLink = attributes->fileType == ZBFileAttributes::FileType::SymbolicLink;
  bool isDir = attributes->fileType == ZBFileAttributes::FileType::Directory;
  // Directory paths get a trailing slash so that entryName yields a folder-style entry name.
  std::string entryPath = isDir && (path.empty() || path.back() != '/') ? path + "/" : path;
  std::string name = entryName(entryPath, relativeToPath);
  // The base folder itself produces no entry and counts as success.
  if (isDir && name.empty()) return 1;  // the base folder itself
  if (name.empty()) return -1;

  // Regular files go through deflateData and are compressed. Links and directories below are
  // stored uncompressed, with a link's destination as its payload.
  if (!isLink && !isDir) {
    std::optional<Data> bytes = readWholeFile(path);
    if (!bytes) return -1;
    return deflateData(*bytes, name, attributes);
  }
  if (zb::precomposedUTF8Length(name) > zb::detail::Max16) return -1;
  Data payload;
  if (isLink) {
    std::optional<std::string> destination = zb::linkDestination(path);
    if (!destination) return -1;
    payload = platform::dataFromString(*destination);
  }
  if (!loadForWriting() || cdTrailer_.offsetOfStartOfCentralDirectory() > data_.size()) return -1;
  ZBLFHeader local;
  local.setLastModDate(attributes->modificationDate);
  local.setFilename(name);
  local.setUncompressedSize(payload.size());
  local.setCompressedSize(payload.size());
  // The CRC of an empty payload is set to 0 without calling crc32.
  local.setCrc(payload.empty() ? 0 : zb::crc32(payload));
  local.setCompressionMethod(Stored);
  local.setVersionNeededToExtract(10);
  ZBCDHeader header = ZBCDHeader::headerFromLocalHeader(local);
  header.setExternalFileAttributes(zb::externalFileAttributesFor(*attributes));
  return appendEntry(local.data(), payload, std::move(header));
}

int ZBDataArchive::deflateDirectory(const std::string& path, const std::string& relativeToPath, bool) {
  // Walking the folder is left to deflateDirectoryWith; each path it yields is added through
  // deflateFile with the same base.
  return deflateDirectoryWith(path, [&](const std::string& p) { return deflateFile(p, relativeToPath); });
}

int ZBDataArchive::deflateFiles(const std::vector<std::string>& paths, const std::string& relativeToPath,
                                bool) {
  return deflateFilesWith(paths, [&](const std::string& p) { return deflateFile(p, relativeToPath); });
}

}  // namespace kavro
