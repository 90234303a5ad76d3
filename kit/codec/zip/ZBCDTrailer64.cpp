/*
 * Reads and writes the fixed-size 64-bit central-directory trailer record. A record can be parsed
 * from a byte view, an archive path or an open descriptor. The path and descriptor forms only
 * fetch FixedLength bytes at the given offset and hand them to recordWithData at offset 0, so all
 * validation happens there. data() writes the fields back little-endian in the same order they are
 * read, so a parsed record serialises to the same layout.
 */
#include "kit/codec/zip/ZBCDTrailer64.h"

#include <fcntl.h>

#include "kit/codec/zip/ZBRecordSupport.h"
#include "platform/foundation/FileManager.h"

namespace kavro {

using platform::Data;

std::optional<ZBCDTrailer64> ZBCDTrailer64::recordWithData(zb::Bytes data, std::uint64_t offset) {
  // Input too short to hold the whole fixed record at offset is rejected before any field is read,
  // so none of the reads below can run past the end.
  if (!zb::detail::fits(data, offset, FixedLength)) return std::nullopt;
  std::uint64_t at = offset;
  ZBCDTrailer64 t;
  t.magicNumber_ = zb::hostInt32OffsetBy(data, at);
  // The signature is checked before the remaining fields are read; any other value means there is
  // no record at this offset.
  if (t.magicNumber_ != Signature) return std::nullopt;
  t.sizeOfTrailer_ = zb::hostInt64OffsetBy(data, at);
  t.versionMadeBy_ = zb::hostInt16OffsetBy(data, at);
  t.versionNeededToExtract_ = zb::hostInt16OffsetBy(data, at);
  t.thisDiskNumber_ = zb::hostInt32OffsetBy(data, at);
  t.diskNumberWithStartOfCentralDirectory_ = zb::hostInt32OffsetBy(data, at);
  t.entriesOnThisDisk_ = zb::hostInt64OffsetBy(data, at);
  t.totalEntries_ = zb::hostInt64OffsetBy(data, at);
  t.sizeOfCentralDirectory_ = zb::hostInt64OffsetBy(data, at);
  t.offsetOfStartOfCentralDirectory_ = zb::hostInt64OffsetBy(data, at);
  return t;
}

std::optional<ZBCDTrailer64> ZBCDTrailer64::recordWithArchivePath(const std::string& path,
                                                                  std::uint64_t offset) {
  zb::FileDescriptor fd(platform::FileManager::openFileForReading(path));
  if (!fd.valid()) return std::nullopt;
  return recordWithFileDescriptor(fd.get(), offset);
}

std::optional<ZBCDTrailer64> ZBCDTrailer64::recordWithFileDescriptor(int fd, std::uint64_t offset) {
  Data bytes(FixedLength);
  // A short read, such as a file that ends before FixedLength bytes, yields nullopt rather than a
  // partly filled record.
  if (zb::readFully(fd, bytes.data(), FixedLength, offset) != static_cast<std::int64_t>(FixedLength))
    return std::nullopt;
  return recordWithData(bytes, 0);
}

Data ZBCDTrailer64::data() const {
  Data out;
  out.reserve(FixedLength);
  zb::appendLittleInt32(out, magicNumber_);
  zb::appendLittleInt64(out, sizeOfTrailer_);
  zb::appendLittleInt16(out, static_cast<std::uint16_t>(versionMadeBy_));
  zb::appendLittleInt16(out, static_cast<std::uint16_t>(versionNeededToExtract_));
  zb::appendLittleInt32(out, thisDiskNumber_);
  zb::appendLittleInt32(out, diskNumberWithStartOfCentralDirectory_);
  zb::appendLittleInt64(out, entriesOnThisDisk_);
  zb::appendLittleInt64(out, totalEntries_);
  zb::appendLittleInt64(out, sizeOfCentralDirectory_);
  zb::appendLittleInt64(out, offsetOfStartOfCentralDirectory_);
  return out;
}

std::string ZBCDTrailer64::description() const {
  // Reports entriesOnThisDisk_, not totalEntries_, together with the directory's offset and size.
  return std::to_string(entriesOnThisDisk_) +
         " entries @ offset of CD: " + std::to_string(offsetOfStartOfCentralDirectory_) + " (" +
         std::to_string(sizeOfCentralDirectory_) + " bytes)";
}

}  // namespace kavro
