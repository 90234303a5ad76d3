#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/ByteOrder.h"

namespace kavro::test {
namespace {

using namespace platform;

// The order is the files' and messages' own: the least significant byte first, at every width,
// whether written in place or appended, to bytes or to text; and every value reads back as itself,
// from bytes or text, top bits included.
TEST(ByteOrderTest, NumbersAreWrittenLeastSignificantByteFirstAndReadBackWhole) {
  std::vector<std::uint8_t> out = {0xEE};
  putFixed16(out, 0x0102);
  putFixed32(out, 0x03040506);
  putFixed64(out, 0x0708090A0B0C0D0EULL);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xEE, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x0E, 0x0D, 0x0C, 0x0B,
                                            0x0A, 0x09, 0x08, 0x07}));
  std::string text = "x";
  putFixed16(text, 0x0102);
  putFixed32(text, 0x03040506);
  putFixed64(text, 0x0708090A0B0C0D0EULL);
  EXPECT_EQ(text, std::string(out.begin(), out.end()).replace(0, 1, "x"));

  std::uint8_t place[8] = {};
  encodeFixed16(place, 0xBEEF);
  EXPECT_EQ(place[0], 0xEF);
  EXPECT_EQ(place[1], 0xBE);
  encodeFixed32(place, 0xDEADBEEF);
  EXPECT_EQ(std::vector<std::uint8_t>(place, place + 4), (std::vector<std::uint8_t>{0xEF, 0xBE, 0xAD, 0xDE}));

  for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0x80}, std::uint64_t{0xFF},
                          std::uint64_t{0x8000}, std::uint64_t{0xFFFF}, std::uint64_t{0x80000000},
                          std::uint64_t{0xFFFFFFFF}, std::uint64_t{0x8000000000000000}, ~std::uint64_t{0}}) {
    SCOPED_TRACE(v);
    std::string s;
    putFixed16(s, static_cast<std::uint16_t>(v));
    putFixed32(s, static_cast<std::uint32_t>(v));
    putFixed64(s, v);
    EXPECT_EQ(decodeFixed16(s.data()), static_cast<std::uint16_t>(v));
    EXPECT_EQ(decodeFixed32(s.data() + 2), static_cast<std::uint32_t>(v));
    EXPECT_EQ(decodeFixed64(s.data() + 6), v);
    std::uint8_t bytes[8];
    encodeFixed64(bytes, v);
    EXPECT_EQ(decodeFixed64(bytes), v);
    encodeFixed32(bytes, static_cast<std::uint32_t>(v));
    EXPECT_EQ(decodeFixed32(bytes), static_cast<std::uint32_t>(v));
  }
}

}  // namespace
}  // namespace kavro::test
