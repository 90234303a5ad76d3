#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A font file as it stands on disk: a file replaced, touched or moved is another one.
struct FontFileIdentity {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::uint32_t modifiedNanoseconds = 0;

  // The identity of the regular file at path; nullopt when there is none.
  static std::optional<FontFileIdentity> of(const std::string& path);
  bool operator==(const FontFileIdentity&) const = default;
};

// The advances one font file gave, kept in the client's caches so that a start measures its text
// without opening the font. Little-endian:
//   "KVAD", version 1 (u32), device, inode, size (u64 each), modified seconds (i64) and
//   nanoseconds (u32), the path's length (u32) and bytes, the placeholder's advance (f32), the
//   count (u32), that many pairs of a code point of the basic plane (u32, strictly increasing)
//   and its advance (f32), and FNV-1a (u64) of all the bytes before it.
// Advances are in ems, finite, from 0 to MostEms. A file that is anything else is not read.
struct AdvanceFile {
  static constexpr std::size_t MostBytes = std::size_t{1} << 20;
  static constexpr std::size_t MostPathBytes = 4096;
  static constexpr float MostEms = 64;

  FontFileIdentity font;
  float missing = 0;
  std::vector<std::pair<char32_t, float>> advances;

  static std::optional<AdvanceFile> parse(std::span<const std::uint8_t> bytes);
  // The checksum that ends a file: FNV-1a of the bytes before it.
  static std::uint64_t checksum(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> bytes() const;

  // The file at path when it can be read and parsed, within MostBytes.
  static std::optional<AdvanceFile> read(const std::string& path);
  // Replaces the file at path whole (FileManager::createFileAtPath); false when that failed.
  bool write(const std::string& path) const;
};

}  // namespace platform
