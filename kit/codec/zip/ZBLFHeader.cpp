/*
 * Reads and writes the local file header that precedes each zip entry's data: the fixed fields,
 * then the name, then the extra field. parse bounds-checks the bytes and checks the signature
 * before decoding the fields in order, then lifts Zip64 sizes out of the extra field. The
 * file-reading entry points fetch exactly the fixed part plus the two variable lengths before
 * handing the bytes to parse. The size setters and setReservesZip64 keep versionNeededToExtract_
 * in step with whether Zip64 is needed, which data() and length() also consult when writing and
 * measuring.
 */
#include "kit/codec/zip/ZBLFHeader.h"

#include <fcntl.h>

#include <algorithm>

#include "kit/codec/zip/ZBRecordSupport.h"
#include "platform/foundation/FileManager.h"

namespace kavro {

using platform::Data;
using zb::detail::fits;
using zb::detail::Max32;
using zb::detail::needsZip64;

ZBLFHeader::ZBLFHeader() : lastModDate_(platform::Date::now()) {}

std::optional<ZBLFHeader> ZBLFHeader::parse(zb::Bytes data, std::uint64_t offset, bool lenientNames) {
  // Every fixed field is read without further checks, so the whole fixed part must be present
  // first; short input yields nothing.
  if (!fits(data, offset, FixedLength)) return std::nullopt;
  std::uint64_t at = offset;
  ZBLFHeader h;
  // Makes length() count the extra field as read rather than as data() would write it.
  h.parsed_ = true;
  h.magicNumber_ = zb::hostInt32OffsetBy(data, at);
  // Bytes that are not a local header are refused before any other field is trusted.
  if (h.magicNumber_ != Signature) return std::nullopt;
  h.versionNeededToExtract_ = zb::hostInt16OffsetBy(data, at);
  h.generalPurposeBitFlag_ = zb::hostInt16OffsetBy(data, at);
  h.compressionMethod_ = zb::hostInt16OffsetBy(data, at);
  // The default constructor stamped the current date; clearing it makes data() write back the DOS
  // date that was read.
  h.lastModDate_.reset();
  h.dosDate_ = zb::hostInt32OffsetBy(data, at);
  h.crc_ = zb::hostInt32OffsetBy(data, at);
  h.compressedSize_ = zb::hostInt32OffsetBy(data, at);
  h.uncompressedSize_ = zb::hostInt32OffsetBy(data, at);
  h.filenameLength_ = zb::hostInt16OffsetBy(data, at);
  h.extraFieldLength_ = zb::hostInt16OffsetBy(data, at);
  // The name and the extra field must both lie inside data; the sum is taken in 64 bits so two
  // 16-bit lengths cannot wrap.
  if (!fits(data, at, std::uint64_t{h.filenameLength_} + h.extraFieldLength_)) return std::nullopt;
  // decodeText advances at past the name, so the extra field is taken from the bytes right after
  // it.
  if (h.filenameLength_ > 0) h.filename_ = zb::detail::decodeText(data, at, h.filenameLength_, lenientNames);
  if (h.extraFieldLength_ > 0) {
    h.extraField_.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(at + h.extraFieldLength_));
    // Replaces any 32-bit size that reads as the Zip64 sentinel with its 64-bit value.
    h.parseZip64ExtraField();
  }
  return h;
}

std::optional<ZBLFHeader> ZBLFHeader::recordWithData(zb::Bytes data, std::uint64_t offset) {
  // Lenient, so an invalid UTF-8 name reads with "?" for each high byte instead of as "".
  return parse(data, offset, true);
}

std::optional<ZBLFHeader> ZBLFHeader::recordWithArchivePath(const std::string& path, std::uint64_t offset) {
  zb::FileDescriptor fd(platform::FileManager::openFileForReading(path));
  if (!fd.valid()) return std::nullopt;
  return recordWithFileDescriptor(fd.get(), offset);
}

std::optional<ZBLFHeader> ZBLFHeader::recordWithFileDescriptor(int fd, std::uint64_t offset) {
  std::optional<Data> bytes =
      zb::detail::readRecord(fd, offset, FixedLength, [](zb::Bytes fixed) -> std::optional<std::uint64_t> {
        if (platform::decodeFixed32(fixed.data()) != Signature) return std::nullopt;
        return std::uint64_t{platform::decodeFixed16(fixed.data() + 26)} +
               platform::decodeFixed16(fixed.data() + 28);
      });
  if (!bytes) return std::nullopt;
  // Strict decoding here: a name that is not valid UTF-8 reads as "".
  return parse(*bytes, 0, false);
}

void ZBLFHeader::setCompressedSize(std::uint64_t v) {
  compressedSize_ = v;
  // 45 when either size needs Zip64 or a Zip64 block is reserved, else 20; for example a
  // compressed size of 0x100000000, or exactly 0xFFFFFFFF, gives 45.
  versionNeededToExtract_ = useZip64Extensions() ? 45 : 20;
}

void ZBLFHeader::setUncompressedSize(std::uint64_t v) {
  uncompressedSize_ = v;
  versionNeededToExtract_ = useZip64Extensions() ? 45 : 20;
}

void ZBLFHeader::setFilename(std::string name) {
  filename_ = std::move(name);
  // Names beyond ASCII are marked as UTF-8, or other readers take them for their own code page.
  bool ascii = std::all_of(filename_.begin(), filename_.end(), [](char c) { return (c & 0x80) == 0; });
  if (!ascii) generalPurposeBitFlag_ |= zb::detail::UTF8Names;
  // Only filled while unset, and measured on the precomposed form that data() writes.
  if (filenameLength_ == 0)
    filenameLength_ = static_cast<std::uint32_t>(zb::precomposedUTF8Length(filename_));
}

void ZBLFHeader::setExtraField(Data extra) {
  extraField_ = std::move(extra);
  if (extraFieldLength_ == 0) extraFieldLength_ = static_cast<std::uint32_t>(extraField_.size());
}

void ZBLFHeader::setReservesZip64(bool reserve) {
  reservesZip64_ = reserve;
  versionNeededToExtract_ = useZip64Extensions() ? 45 : 20;
}

bool ZBLFHeader::useZip64Extensions() const {
  // reservesZip64_ lets a writer ask for the Zip64 block before the final sizes are known.
  return reservesZip64_ || needsZip64(compressedSize_) || needsZip64(uncompressedSize_);
}

Data ZBLFHeader::zip64ExtraField() const {
  Data extra;
  if (!useZip64Extensions()) return extra;
  // Header id 1 and 16 data bytes: the uncompressed size, then the compressed size, 8 bytes each,
  // for 20 bytes in all.
  zb::appendLittleInt16(extra, 1);
  zb::appendLittleInt16(extra, 16);
  zb::appendLittleInt64(extra, uncompressedSize_);
  zb::appendLittleInt64(extra, compressedSize_);
  return extra;
}

void ZBLFHeader::parseZip64ExtraField() {
  if (extraFieldLength_ == 0) return;
  std::optional<zb::Bytes> block = zb::detail::zip64Block(extraField_);
  if (!block) return;
  std::uint64_t at = 0;
  // Only sizes stored as the sentinel are in the block, uncompressed first; at advances, so when
  // only the compressed size is the sentinel its value is the block's first 8 bytes.
  if (uncompressedSize_ == Max32 && fits(*block, at, 8))
    uncompressedSize_ = zb::hostInt64OffsetBy(*block, at);
  if (compressedSize_ == Max32 && fits(*block, at, 8)) compressedSize_ = zb::hostInt64OffsetBy(*block, at);
}

Data ZBLFHeader::data() const {
  Data extra = zip64ExtraField();
  bool zip64 = useZip64Extensions();
  std::string name = zb::precomposedUTF8String(filename_);
  Data out;
  out.reserve(FixedLength + name.size() + extra.size());
  zb::appendLittleInt32(out, magicNumber_);
  zb::appendLittleInt16(out, static_cast<std::uint16_t>(versionNeededToExtract_));
  zb::appendLittleInt16(out, static_cast<std::uint16_t>(generalPurposeBitFlag_));
  zb::appendLittleInt16(out, static_cast<std::uint16_t>(compressionMethod_));
  // A date that was set wins; a parsed header writes its DOS date back unchanged.
  zb::appendLittleInt32(out, lastModDate_ ? zb::dosDate(*lastModDate_) : dosDate_);
  zb::appendLittleInt32(out, crc_);
  // With Zip64 both 32-bit sizes are written as the sentinel, and the real values go in the extra
  // field.
  zb::appendLittleInt32(
      out, zip64 ? static_cast<std::uint32_t>(Max32) : static_cast<std::uint32_t>(compressedSize_));
  zb::appendLittleInt32(
      out, zip64 ? static_cast<std::uint32_t>(Max32) : static_cast<std::uint32_t>(uncompressedSize_));
  zb::appendLittleInt16(out, static_cast<std::uint16_t>(filenameLength_));
  // The extra length written is that of the generated Zip64 block, which is the only extra data
  // appended.
  zb::appendLittleInt16(out, static_cast<std::uint16_t>(extra.size()));
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

std::uint64_t ZBLFHeader::length() const {
  // A parsed header measures what was read: its data starts right after it.
  std::uint64_t extra = parsed_ || !extraField_.empty() ? extraField_.size() : zip64ExtraField().size();
  return FixedLength + filenameLength_ + extra;
}

std::string ZBLFHeader::description() const {
  return filename_ + " modified " + zb::detail::describeDate(lastModDate()) + ", " +
         std::to_string(uncompressedSize_) + " bytes (" + std::to_string(compressedSize_) + " compressed)";
}

}  // namespace kavro
