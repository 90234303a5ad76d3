/*
 * Computes the MD4 digest of a byte span: md4 pads the input into 64-byte blocks and feeds them,
 * in order, to md4Block, which mixes each into a four-word state over three rounds of sixteen
 * steps. Words are read, and the digest written, through ByteOrder's little-endian helpers.
 */
#include "platform/crypto/Md4.h"

#include <array>
#include <cstring>

#include "platform/foundation/ByteOrder.h"

namespace platform {

namespace {

// s is 3 to 19 here, so neither shift reaches 32.
inline std::uint32_t rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

void md4Block(std::array<std::uint32_t, 4>& h, const std::uint8_t* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = decodeFixed32(block + i * 4);
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  auto f = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); };
  auto g = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); };
  auto hh = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; };
  static const int r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
  for (int i = 0; i < 16; ++i) {
    std::uint32_t t = rotl(a + f(b, c, d) + x[i], r1[i % 4]);
    // Shifts the registers so each step's result becomes b and the old d the next a.
    a = d, d = c, c = b, b = t;
  }
  static const int o2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  for (int i = 0; i < 16; ++i) {
    std::uint32_t t = rotl(a + g(b, c, d) + x[o2[i]] + 0x5A827999u, r2[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  static const int o3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int i = 0; i < 16; ++i) {
    std::uint32_t t = rotl(a + hh(b, c, d) + x[o3[i]] + 0x6ED9EBA1u, r3[i % 4]);
    a = d, d = c, c = b, b = t;
  }
  // Adds the block's result into the chaining state.
  h[0] += a, h[1] += b, h[2] += c, h[3] += d;
}

}  // namespace

Data md4(std::span<const std::uint8_t> bytes) {
  std::array<std::uint32_t, 4> h = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
  std::size_t full = bytes.size() / 64;
  for (std::size_t i = 0; i < full; ++i) md4Block(h, bytes.data() + i * 64);
  // Room for two blocks: rest ≥ 56 leaves no space for the 8-byte length, so padding spills over.
  // E.g. rest 60: marker at 60, length at 120..127; rest 10: length at 56..63.
  std::uint8_t tail[128] = {};
  std::size_t rest = bytes.size() - full * 64;
  if (rest) std::memcpy(tail, bytes.data() + full * 64, rest);
  tail[rest] = 0x80;
  std::size_t tailBlocks = rest < 56 ? 1 : 2;
  // Length in bits, modulo 2^64.
  std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  encodeFixed64(tail + tailBlocks * 64 - 8, bits);
  for (std::size_t i = 0; i < tailBlocks; ++i) md4Block(h, tail + i * 64);
  Data out(16);
  for (int i = 0; i < 4; ++i) encodeFixed32(out.data() + i * 4, h[i]);
  return out;
}

}  // namespace platform
