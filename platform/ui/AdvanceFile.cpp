/*
 * Reads and writes the advance cache format laid out in the header. Reader pulls little-endian
 * integers and floats off a byte span with bounds checks, and put appends them to a vector. parse
 * checks the trailing FNV-1a sum before it trusts any field. It then rejects a wrong version, a
 * path over MostPathBytes, a count over MostAdvances, spare or missing bytes, code points outside
 * the basic plane or out of order, and advances outside 0 to MostEms. bytes writes the same fields
 * in the order parse reads them.
 */
#include "platform/ui/AdvanceFile.h"

#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/foundation/FileManager.h"

namespace platform {

namespace {

constexpr char Magic[4] = {'K', 'V', 'A', 'D'};
constexpr std::uint32_t Version = 1;
// At most 65536 pairs, one for each code point of the basic plane.
constexpr std::uint32_t MostAdvances = 0x10000;

// Rejects NaN and infinities as well as negatives and values over MostEms.
bool saneEms(float ems) { return std::isfinite(ems) && ems >= 0 && ems <= AdvanceFile::MostEms; }

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  template <class T>
  bool take(T& value) {
    // Written as size minus position so the subtraction cannot overflow, since at_ never passes
    // the size.
    if (bytes_.size() - at_ < sizeof(T)) return false;
    std::uint64_t v = 0;
    // Byte i fills bits 8i upward. The bytes 01 02 00 00 read as 0x201 for a u32.
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t{bytes_[at_ + i]} << (8 * i);
    at_ += sizeof(T);
    // A float is rebuilt from its bit pattern, not converted. Signed types take the low bytes
    // through static_cast.
    if constexpr (std::is_same_v<T, float>)
      value = std::bit_cast<float>(static_cast<std::uint32_t>(v));
    else
      value = static_cast<T>(v);
    return true;
  }
  bool take(std::string& text, std::size_t n) {
    if (bytes_.size() - at_ < n) return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + at_), n);
    at_ += n;
    return true;
  }
  // Matches the first four bytes of the span and moves the read position past them.
  bool magic() {
    if (bytes_.size() < sizeof Magic || std::memcmp(bytes_.data(), Magic, sizeof Magic) != 0) return false;
    at_ = sizeof Magic;
    return true;
  }
  std::size_t at() const { return at_; }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

template <class T>
void put(std::vector<std::uint8_t>& out, T value) {
  std::uint64_t v;
  if constexpr (std::is_same_v<T, float>)
    v = std::bit_cast<std::uint32_t>(value);
  else
    v = static_cast<std::uint64_t>(value);
  // Writes the low byte first, mirroring Reader::take.
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::optional<FontFileIdentity> FontFileIdentity::of(const std::string& path) {
  struct stat st {};
  // A missing file, a folder or a device has no identity.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FontFileIdentity id;
  id.path = path;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  id.modifiedNanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return id;
}

std::uint64_t AdvanceFile::checksum(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  // 64-bit FNV-1a: each byte is xored in, then the hash is multiplied by the FNV prime.
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ULL;
  return h;
}

std::optional<AdvanceFile> AdvanceFile::parse(std::span<const std::uint8_t> bytes) {
  // Fewer than eight bytes cannot even hold the checksum.
  if (bytes.size() > MostBytes || bytes.size() < sizeof(std::uint64_t)) return std::nullopt;
  const std::size_t body = bytes.size() - sizeof(std::uint64_t);
  Reader sum(bytes.subspan(body));
  std::uint64_t expected = 0;
  if (!sum.take(expected) || checksum(bytes.first(body)) != expected) return std::nullopt;

  Reader r(bytes.first(body));
  AdvanceFile file;
  std::uint32_t version = 0, pathBytes = 0, count = 0;
  if (!r.magic() || !r.take(version) || version != Version) return std::nullopt;
  FontFileIdentity& id = file.font;
  if (!r.take(id.device) || !r.take(id.inode) || !r.take(id.size) || !r.take(id.modifiedSeconds) ||
      !r.take(id.modifiedNanoseconds) || !r.take(pathBytes) || pathBytes > MostPathBytes ||
      !r.take(id.path, pathBytes))
    return std::nullopt;
  if (!r.take(file.missing) || !saneEms(file.missing) || !r.take(count) || count > MostAdvances ||
      r.left() != std::size_t{count} * 8)
    return std::nullopt;
  file.advances.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t c = 0;
    float ems = 0;
    // These reads cannot fail, because the length check above left exactly 8 bytes for each pair.
    r.take(c);
    r.take(ems);
    // Code points must strictly increase, which also rejects duplicates.
    if (c >= 0x10000 || !saneEms(ems) || (!file.advances.empty() && c <= file.advances.back().first))
      return std::nullopt;
    file.advances.emplace_back(static_cast<char32_t>(c), ems);
  }
  return file;
}

std::vector<std::uint8_t> AdvanceFile::bytes() const {
  std::vector<std::uint8_t> out(std::begin(Magic), std::end(Magic));
  // 64 bytes cover the fixed fields: 4 magic, 4 version, 32 identity, 4 path length, 4 placeholder
  // advance, 4 count and 8 checksum.
  out.reserve(64 + font.path.size() + advances.size() * 8);
  put(out, Version);
  put(out, font.device);
  put(out, font.inode);
  put(out, font.size);
  put(out, font.modifiedSeconds);
  put(out, font.modifiedNanoseconds);
  put(out, static_cast<std::uint32_t>(font.path.size()));
  out.insert(out.end(), font.path.begin(), font.path.end());
  put(out, missing);
  put(out, static_cast<std::uint32_t>(advances.size()));
  for (const auto& [c, ems] : advances) {
    put(out, static_cast<std::uint32_t>(c));
    put(out, ems);
  }
  // The checksum covers everything written so far and is appended last, where parse expects it.
  put(out, checksum(out));
  return out;
}

std::optional<AdvanceFile> AdvanceFile::read(const std::string& path) {
  // The read is capped at MostBytes, the same limit parse applies.
  auto bytes = FileManager::contentsAtPath(path, nullptr, MostBytes);
  if (!bytes) return std::nullopt;
  return parse(*bytes);
}

bool AdvanceFile::write(const std::string& path) const {
  // Beyond these limits, bytes would produce a file that parse refuses or whose u32 lengths are
  // cut short.
  if (font.path.size() > MostPathBytes || advances.size() > MostAdvances) return false;
  return FileManager::createFileAtPath(path, bytes());
}

}  // namespace platform
