#pragma once
// Fixed-width numbers in the one byte order the client's own files and messages use: little-endian,
// the least significant byte first (keyed archives, NTLM messages, zip records, the map's caches and
// tile batches). Every hand-written field goes through these, so the order is said here only.
//
// encode writes a number to a pointer with room for its N bytes; put appends it to a std::string or
// a platform::Data; decode reads one from a pointer the caller has checked holds N bytes (nothing
// here checks a length: a reader of outside bytes checks what is left before it decodes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace platform {

namespace byteorder {

template <typename T>
inline void encode(std::uint8_t* dst, T v) {
  static_assert(std::is_unsigned_v<T>);
  for (std::size_t i = 0; i < sizeof(T); ++i) dst[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <typename T>
inline T decode(const std::uint8_t* p) {
  static_assert(std::is_unsigned_v<T>);
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | static_cast<T>(T{p[i]} << (8 * i)));
  return v;
}

template <typename T, typename Bytes>
inline void put(Bytes& out, T v) {
  std::uint8_t b[sizeof(T)];
  encode(b, v);
  out.insert(out.end(), b, b + sizeof(T));
}

}  // namespace byteorder

inline void encodeFixed16(std::uint8_t* dst, std::uint16_t v) { byteorder::encode(dst, v); }
inline void encodeFixed32(std::uint8_t* dst, std::uint32_t v) { byteorder::encode(dst, v); }
inline void encodeFixed64(std::uint8_t* dst, std::uint64_t v) { byteorder::encode(dst, v); }

inline void encodeFixed16(char* dst, std::uint16_t v) {
  encodeFixed16(reinterpret_cast<std::uint8_t*>(dst), v);
}
inline void encodeFixed32(char* dst, std::uint32_t v) {
  encodeFixed32(reinterpret_cast<std::uint8_t*>(dst), v);
}
inline void encodeFixed64(char* dst, std::uint64_t v) {
  encodeFixed64(reinterpret_cast<std::uint8_t*>(dst), v);
}

inline void putFixed16(std::string& out, std::uint16_t v) { byteorder::put(out, v); }
inline void putFixed32(std::string& out, std::uint32_t v) { byteorder::put(out, v); }
inline void putFixed64(std::string& out, std::uint64_t v) { byteorder::put(out, v); }
inline void putFixed16(std::vector<std::uint8_t>& out, std::uint16_t v) { byteorder::put(out, v); }
inline void putFixed32(std::vector<std::uint8_t>& out, std::uint32_t v) { byteorder::put(out, v); }
inline void putFixed64(std::vector<std::uint8_t>& out, std::uint64_t v) { byteorder::put(out, v); }

inline std::uint16_t decodeFixed16(const std::uint8_t* p) { return byteorder::decode<std::uint16_t>(p); }
inline std::uint32_t decodeFixed32(const std::uint8_t* p) { return byteorder::decode<std::uint32_t>(p); }
inline std::uint64_t decodeFixed64(const std::uint8_t* p) { return byteorder::decode<std::uint64_t>(p); }
inline std::uint16_t decodeFixed16(const char* p) {
  return decodeFixed16(reinterpret_cast<const std::uint8_t*>(p));
}
inline std::uint32_t decodeFixed32(const char* p) {
  return decodeFixed32(reinterpret_cast<const std::uint8_t*>(p));
}
inline std::uint64_t decodeFixed64(const char* p) {
  return decodeFixed64(reinterpret_cast<const std::uint8_t*>(p));
}

}  // namespace platform
