/*
 * Checks each fast UTF-8 routine in UTF8Conversion.h against a slow reference built from smaller
 * pieces. convertSingleCodePointInUTF8 is tied to legalSequenceLength, and that length then serves
 * as the yardstick for the scans, the legality checks and the string copies. Random texts are
 * assembled from fixed byte pieces with a seeded std::mt19937, so a failing round number
 * reproduces the same text. Most comparisons repeat at start offsets 0 to 3, which moves every
 * byte to a different position within whatever blocks the fast routines read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

#include "kit/codec/json/UTF8Conversion.h"

namespace kavro::json {
namespace {

// The fast check agrees with the full conversion on every lead and second byte, with a spread of
// third and fourth bytes, and at every cut-off length.
TEST(UTF8Conversion, FastCheckAgreesWithConversion) {
  // Holds ASCII bytes, the continuation bytes at both edges of 0x80..0xBF and at the 0x8F/0x90 and
  // 0x9F/0xA0 splits, and the non-continuation bytes 0xC0 and 0xFF.
  const std::uint8_t tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8E, 0x8F, 0x90,
                                0x9F, 0xA0, 0xB7, 0xBE, 0xBF, 0xC0, 0xFF};
  // Only non-ASCII lead bytes are looped over. The loops give 128 × 256 × 14 × 14 × 4 = 25,690,112
  // calls of each routine.
  for (unsigned b0 = 0x80; b0 < 0x100; ++b0)
    for (unsigned b1 = 0; b1 < 0x100; ++b1)
      for (std::uint8_t b2 : tails)
        for (std::uint8_t b3 : tails)
          for (std::size_t len = 1; len <= 4; ++len) {
            // The buffer always holds four bytes, but only the first len are passed. A sequence
            // that needs more than len bytes must therefore be refused by both routines rather
            // than read past s + len.
            const std::uint8_t s[4] = {static_cast<std::uint8_t>(b0), static_cast<std::uint8_t>(b1), b2, b3};
            const std::uint8_t* next;
            char32_t cp;
            // Both sourceIllegal and sourceExhausted count as a refusal here.
            const bool ok = convertSingleCodePointInUTF8(s, s + len, &next, &cp) == ConversionResult::ok;
            const std::size_t n = legalSequenceLength(s, s + len);
            // legalSequenceLength signals refusal with 0, so the two routines must accept exactly
            // the same inputs.
            ASSERT_EQ(n != 0, ok) << std::hex << b0 << " " << b1 << " " << +b2 << " " << +b3 << " len "
                                  << len;
            if (ok) {
              // On acceptance, the distance the conversion advances next must equal the length
              // legalSequenceLength reports.
              ASSERT_EQ(static_cast<std::size_t>(next - s), n);
            }
          }
}

TEST(UTF8Conversion, IllFormedSequencesConsumeWhatTheirLeadDeclares) {
  // Copies the bytes into a vector so that data() gives a real pointer range. The lambda returns
  // the result and writes how many bytes the conversion moved past.
  auto run = [](std::initializer_list<std::uint8_t> bytes, std::size_t* consumed) {
    std::vector<std::uint8_t> v(bytes);
    const std::uint8_t* next;
    char32_t cp;
    ConversionResult r = convertSingleCodePointInUTF8(v.data(), v.data() + v.size(), &next, &cp);
    *consumed = static_cast<std::size_t>(next - v.data());
    // Every input in this test is rejected, and each rejection must still store U+FFFD in cp.
    EXPECT_EQ(cp, 0xFFFDu);
    return r;
  };
  std::size_t n;
  // The second byte 0x80 is below what E0 allows, yet all three bytes are consumed, leaving 0x41
  // as the next byte to read.
  EXPECT_EQ(run({0xE0, 0x80, 0x80, 0x41}, &n), ConversionResult::sourceIllegal);
  EXPECT_EQ(n, 3u);
  // A stray continuation byte consumes only itself.
  EXPECT_EQ(run({0x80, 0x80}, &n), ConversionResult::sourceIllegal);
  EXPECT_EQ(n, 1u);
  // Because 0x41 is not a continuation byte, only the lead C3 is consumed, and 0x41 is read next
  // as 'A'.
  EXPECT_EQ(run({0xC3, 0x41}, &n), ConversionResult::sourceIllegal);
  EXPECT_EQ(n, 1u);
  // Running out of input is reported as sourceExhausted rather than sourceIllegal, and both bytes
  // given are consumed.
  EXPECT_EQ(run({0xE4, 0xB8}, &n), ConversionResult::sourceExhausted);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(run({0xC0}, &n), ConversionResult::sourceIllegal);
  // The shape is complete, but the sequence is still refused, and all three bytes are consumed.
  EXPECT_EQ(run({0xEF, 0xBF, 0xBE}, &n), ConversionResult::sourceIllegal);
  EXPECT_EQ(n, 3u);
  // Only seven of the nine bytes are consumed, so the last two continuation bytes are left to be
  // read one at a time.
  EXPECT_EQ(run({0xFE, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, &n), ConversionResult::sourceIllegal);
  EXPECT_EQ(n, 7u);
}

TEST(UTF8Conversion, WellFormedness) {
  // Wraps a string_view as a byte range for isWellFormedUTF8.
  auto wf = [](std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    return isWellFormedUTF8(p, p + s.size());
  };
  EXPECT_TRUE(wf(""));
  EXPECT_TRUE(wf("plain ascii text, longer than eight bytes"));
  // EF BF BF is accepted here, although the conversion refuses the neighbouring EF BF BE.
  EXPECT_TRUE(wf("中文 é \xF0\x9F\x98\x80 \xEF\xBF\xBF"));
  // The explicit length keeps the embedded NUL in the view, and a NUL byte is well-formed.
  EXPECT_TRUE(wf(std::string_view("a\0b", 3)));
  // The bad byte follows eight ASCII bytes, so a check that reads eight bytes at a time must still
  // catch it in its tail.
  EXPECT_FALSE(wf("abcdefgh\xFF"));
  // A0 lies past the second-byte range that ED allows.
  EXPECT_FALSE(wf("\xED\xA0\x80"));
  // A sequence cut short by the end of the text fails.
  EXPECT_FALSE(wf("\xE4\xB8"));
  // Both sides of every lead byte's second-byte range, which keeps out overlong forms,
  // surrogates and code points past U+10FFFF.
  EXPECT_TRUE(wf("\xF4\x8F\xBF\xBF"));  // U+10FFFF
  EXPECT_TRUE(wf("\xF4\x80\x80\x80"));
  EXPECT_FALSE(wf("\xF4\x90\x80\x80"));  // U+110000
  EXPECT_FALSE(wf("\xF4\xBF\xBF\xBF"));
  // 0x7F is not a continuation byte, so it sits below F4's range.
  EXPECT_FALSE(wf("\xF4\x7F\x80\x80"));
  EXPECT_TRUE(wf("\xF3\xBF\xBF\xBF"));
  EXPECT_TRUE(wf("\xF0\x90\x80\x80"));   // U+10000
  EXPECT_FALSE(wf("\xF0\x8F\xBF\xBF"));  // overlong
  // F5 is refused as a lead whatever follows it.
  EXPECT_FALSE(wf("\xF5\x80\x80\x80"));
  EXPECT_TRUE(wf("\xE0\xA0\x80"));  // U+0800
  // The second byte 9F is just below E0's range, so this is an overlong form.
  EXPECT_FALSE(wf("\xE0\x9F\xBF"));
  EXPECT_TRUE(wf("\xED\x9F\xBF"));  // U+D7FF
  EXPECT_TRUE(wf("\xEE\x80\x80"));  // U+E000
  EXPECT_TRUE(wf("\xC2\x80"));
  // C1 can lead only overlong forms, so it is refused.
  EXPECT_FALSE(wf("\xC1\xBF"));
  // 0xC0 is not a continuation byte.
  EXPECT_FALSE(wf("\xC2\xC0"));
  // A third byte of ASCII breaks the sequence.
  EXPECT_FALSE(wf("\xE4\xB8\x41"));
  // A fourth byte of ASCII breaks the sequence.
  EXPECT_FALSE(wf("\xF1\x80\x80\x7F"));
}

// The many-bytes-at-a-time scan stops exactly where a byte-by-byte one does, whatever the bytes
// and wherever they fall in its blocks.
TEST(UTF8Conversion, PlainTextScanAgreesWithByteByByte) {
  // Reference scan. It steps over printable ASCII other than '"' and '\\', and over any non-ASCII
  // sequence legalSequenceLength accepts. It stops at control bytes, quotes, backslashes and
  // refused sequences, and returns where it stopped.
  auto byteByByte = [](const std::uint8_t* p, const std::uint8_t* end) {
    while (p < end) {
      const std::uint8_t c = *p;
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++p;
      } else if (c >= 0x80) {
        // A sequence cut by end gives 0 here, so the scan stops before its lead byte.
        const std::size_t n = legalSequenceLength(p, end);
        if (n == 0) break;
        p += n;
      } else {
        break;
      }
    }
    return p;
  };
  // Plain text, CJK and other sequences, and the bytes that need a closer look.
  const std::vector<std::vector<std::uint8_t>> pieces = {{'a'},
                                                         {'Z'},
                                                         {0x7F},
                                                         {' '},
                                                         {0xE4, 0xB8, 0xAD},
                                                         {0xE5, 0x9B, 0xBD},
                                                         {0xEF, 0xBC, 0x8C},
                                                         {0xC3, 0xA9},
                                                         {0xEE, 0x80, 0x80},
                                                         {0xE0, 0xA0, 0x80},
                                                         {0xED, 0x9F, 0xBF},
                                                         {0xF0, 0x9F, 0x98, 0x80},
                                                         {0xEF, 0xB7, 0x90},
                                                         {0xEF, 0xBF, 0xBE},
                                                         {0xEF, 0xB7, 0x80},
                                                         {0xED, 0xA0, 0x80},
                                                         {0xE0, 0x80, 0x80},
                                                         {0xC0, 0x80},
                                                         {0xC1},
                                                         {0x80},
                                                         {0xBF},
                                                         {0xE4, 0xB8},
                                                         {0xE4},
                                                         {0xF4, 0x90, 0x80, 0x80},
                                                         {0xF8},
                                                         {0xF4, 0x8F, 0xBF, 0xBF},
                                                         {0xF4, 0x90, 0x80, 0x80},
                                                         {0xED, 0xBF, 0xBF},
                                                         {0xC2, 0xC2, 0x80},
                                                         {0xE4, 0xE4, 0xB8, 0xAD},
                                                         {'"'},
                                                         {'\\'},
                                                         {0x1F},
                                                         {0x00},
                                                         {'\n'}};
  // A fixed seed makes each round's text the same on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::uint8_t> text;
    // Mostly text that the scan takes, with now and then one piece that stops it.
    const std::size_t count = rng() % 40;
    for (std::size_t i = 0; i < count; ++i) {
      // One pick in eight comes from all pieces. The others come from the first nine, which are
      // the ones the scan steps over.
      const std::size_t pick = rng() % 8 == 0 ? rng() % pieces.size() : rng() % 9;
      text.insert(text.end(), pieces[pick].begin(), pieces[pick].end());
    }
    // The cut can fall inside a multi-byte piece, and the scans must then stop at that piece's
    // lead.
    const std::size_t cut = text.empty() ? 0 : rng() % (text.size() + 1);
    // Keeping start at or below cut means b never passes e, even for short texts.
    for (std::size_t start = 0; start <= std::min<std::size_t>(cut, 3); ++start) {
      const std::uint8_t* b = text.data() + start;
      const std::uint8_t* e = text.data() + cut;
      const auto expected = byteByByte(b, e) - b;
      // The fast scan and its baseline must both stop at the reference's byte.
      ASSERT_EQ(scanPlainText(b, e) - b, expected) << "round " << round << " start " << start;
      ASSERT_EQ(scanPlainTextBaseline(b, e) - b, expected) << "round " << round << " start " << start;
    }
  }
}

// Whether every non-ASCII byte belongs to a sequence legalSequenceLength accepts, read one
// sequence at a time; with plainOnly, four-byte sequences and those led by EF B7 or EF BF fail.
bool legalSequences(const std::uint8_t* p, const std::uint8_t* end, bool plainOnly) {
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    // The end - p >= 2 test guards the read of p[1]. A lone EF at the end falls through to
    // legalSequenceLength instead.
    if (plainOnly && (*p >= 0xF0 || (*p == 0xEF && end - p >= 2 && (p[1] == 0xB7 || p[1] == 0xBF))))
      return false;
    const std::size_t n = legalSequenceLength(p, end);
    // Any refused sequence, including one cut by the end of the text, fails the whole text.
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// The check that takes the legal sequences isPlainUTF8 declines too (four bytes, and those led
// by EF B7 or EF BF) against a byte-by-byte answer, on texts long enough that its stretches cut
// them at every kind of byte: ASCII, leading and continuation bytes of each length.
TEST(UTF8Conversion, LegalUTF8CheckAgreesWithByteByByte) {
  // The accepted pieces include '"' and 0x01, because isLegalUTF8 judges only sequences and not
  // JSON characters. Several sit right beside pieces in the illegal list, so the checks must draw
  // the same line as legalSequenceLength.
  const std::vector<std::vector<std::uint8_t>> legal = {{'a'},
                                                        {'"'},
                                                        {0x01},
                                                        {0xC3, 0xA9},
                                                        {0xE4, 0xB8, 0xAD},
                                                        {0xF0, 0x9F, 0x98, 0x80},
                                                        {0xF4, 0x8F, 0xBF, 0xBD},
                                                        {0xEF, 0xBF, 0xBD},
                                                        {0xEF, 0xB7, 0xB0},
                                                        {0xF0, 0x90, 0x80, 0x80},
                                                        {0xEF, 0xB8, 0x80},
                                                        {0xEF, 0xB7, 0x8F},
                                                        {0xEF, 0xB7, 0xBF},
                                                        {0xEF, 0xBF, 0xBC},
                                                        {0xF1, 0x8F, 0xBF, 0xBD},
                                                        {0xF3, 0xBE, 0xBF, 0xBF},
                                                        {0xE0, 0xA0, 0x80},
                                                        {0xED, 0x9F, 0xBF},
                                                        {0xC2, 0x80}};
  // Besides refused sequences, this list holds stray continuation bytes, truncations and a
  // four-byte sequence with one continuation byte too many.
  const std::vector<std::vector<std::uint8_t>> illegal = {{0xF0, 0x9F, 0xBF, 0xBE},
                                                          {0xEF, 0xB7, 0x90},
                                                          {0xEF, 0xBF, 0xBF},
                                                          {0xF4, 0x90, 0x80, 0x80},
                                                          {0xF0, 0x8F, 0xBF, 0xBF},
                                                          {0xF8},
                                                          {0x80},
                                                          {0xF0, 0x9F, 0x98},
                                                          {0xED, 0xA0, 0x80},
                                                          {0x80, 0x80, 0x80, 0x80},
                                                          {0xEF, 0xB7, 0xAF},
                                                          {0xEF, 0xBF, 0xBE},
                                                          {0xF1, 0x8F, 0xBF, 0xBF},
                                                          {0xF4, 0x8F, 0xBF, 0xBE},
                                                          {0xF5, 0x80, 0x80, 0x80},
                                                          {0xC0, 0x80},
                                                          {0xC1, 0xBF},
                                                          {0xE0, 0x9F, 0xBF},
                                                          {0xE4, 0xB8},
                                                          {0xF0, 0x9F, 0x98, 0x80, 0x80}};
  std::mt19937 rng(29);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> text;
    // Up to 699 pieces make texts long enough to span many 32- and 64-byte steps.
    for (std::size_t i = 0, count = rng() % 700; i < count; ++i) {
      // Only one piece in 200 is illegal, so many texts pass and the rest fail at a random depth.
      const auto& piece = rng() % 200 == 0 ? illegal[rng() % illegal.size()] : legal[rng() % legal.size()];
      text.insert(text.end(), piece.begin(), piece.end());
    }
    // A start above 0 can land inside a multi-byte piece. legalSequences then sees a stray
    // continuation byte and expects false.
    for (std::size_t start = 0; start <= std::min<std::size_t>(text.size(), 3); ++start) {
      const std::uint8_t* b = text.data() + start;
      const std::uint8_t* e = text.data() + text.size();
      const bool legal = legalSequences(b, e, false);
      ASSERT_EQ(isLegalUTF8(b, e), legal) << "round " << round << " start " << start;
      // Every alternative implementation listed by isLegalUTF8Forms must agree with the reference
      // as well.
      for (const UTF8Check check : isLegalUTF8Forms())
        ASSERT_EQ(check(b, e), legal) << "round " << round << " start " << start;
    }
  }
}

// Each sequence, whole and cut short, at every place in ASCII text: a sequence cut by the end of
// a 32- or 64-byte step, or by the end of the text, is judged with what follows it, by every form.
TEST(UTF8Conversion, LegalUTF8CheckJudgesSequencesAtEveryPlace) {
  // Mixes sequences the legality check accepts with some it refuses, and with some only
  // isPlainUTF8 refuses.
  const std::vector<std::vector<std::uint8_t>> sequences = {
      {0xC3, 0xA9},       {0xE4, 0xB8, 0xAD}, {0xF0, 0x9F, 0x98, 0x80}, {0xF4, 0x8F, 0xBF, 0xBD},
      {0xEF, 0xBF, 0xBD}, {0xEF, 0xBF, 0xBF}, {0xEF, 0xB7, 0x90},       {0xF2, 0xAF, 0xBF, 0xBE},
      {0xED, 0xA0, 0x80}};
  for (const auto& whole : sequences) {
    // Any kept shorter than the whole sequence leaves a truncated prefix, which legalSequences
    // always refuses.
    for (std::size_t kept = 1; kept <= whole.size(); ++kept) {
      // Offsets reach 133, so the sequence is placed across every byte of two 64-byte steps and
      // four 32-byte ones.
      for (std::size_t at = 0; at < 134; ++at) {
        // With 0, the sequence ends the text; with 1, one byte follows it; with 40, enough follows
        // that the next step is full.
        for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
          std::vector<std::uint8_t> text(at, 'a');
          text.insert(text.end(), whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept));
          text.insert(text.end(), after, 'b');
          const std::uint8_t* b = text.data();
          const std::uint8_t* e = b + text.size();
          const bool legal = legalSequences(b, e, false);
          ASSERT_EQ(isLegalUTF8(b, e), legal)
              << "sequence of " << kept << " at " << at << ", " << after << " after";
          for (const UTF8Check check : isLegalUTF8Forms())
            ASSERT_EQ(check(b, e), legal) << "sequence of " << kept << " at " << at;
          // The plain check refuses everything the legality check refuses, plus four-byte
          // sequences and those led by EF B7 or EF BF.
          const bool plain = legalSequences(b, e, true);
          ASSERT_EQ(isPlainUTF8(b, e), plain)
              << "sequence of " << kept << " at " << at << ", " << after << " after";
          for (const UTF8Check check : isPlainUTF8Forms())
            ASSERT_EQ(check(b, e), plain) << "sequence of " << kept << " at " << at;
        }
      }
    }
  }
}

// The whole-text check and the copy of a string's text made for text it passes, in each of their
// forms, against byte-by-byte answers, with sequences cut by the 32- and 64-byte steps at every
// offset.
TEST(UTF8Conversion, PlainUTF8CheckAndStringCopyAgreeWithByteByByte) {
  // Every piece here passes isPlainUTF8 and is copied byte for byte. EF B6 BF and EF B8 80 sit on
  // either side of the refused EF B7 lead.
  const std::vector<std::vector<std::uint8_t>> good = {{'a'},
                                                       {' '},
                                                       {0x7F},
                                                       {0xE4, 0xB8, 0xAD},
                                                       {0xEF, 0xBC, 0x8C},
                                                       {0xC3, 0xA9},
                                                       {0xDF, 0xBF},
                                                       {0xEE, 0x80, 0x80},
                                                       {0xE0, 0xA0, 0x80},
                                                       {0xED, 0x9F, 0xBF},
                                                       {0xEF, 0xB6, 0xBF},
                                                       {0xEF, 0xB8, 0x80},
                                                       {0xC2, 0x80},
                                                       {0xE1, 0x80, 0x80},
                                                       {0xEC, 0xBF, 0xBF},
                                                       {0xED, 0x80, 0x80}};
  // Holds sequences isPlainUTF8 refuses, plus quotes, backslash escapes and control bytes.
  // legalSequences ignores the ASCII entries, which matter only to the copy.
  const std::vector<std::vector<std::uint8_t>> other = {{0xF0, 0x9F, 0x98, 0x80},
                                                        {0xEF, 0xB7, 0x90},
                                                        {0xEF, 0xBF, 0xBD},
                                                        {0xEF, 0xBF, 0xBE},
                                                        {0xED, 0xA0, 0x80},
                                                        {0xE0, 0x80, 0x80},
                                                        {0xE0, 0x9F, 0xBF},
                                                        {0xC0, 0x80},
                                                        {0xC1, 0xBF},
                                                        {0x80},
                                                        {0xBF},
                                                        {0xE4, 0xB8},
                                                        {0xE4},
                                                        {0xC3},
                                                        {0xF8},
                                                        {0xF4, 0x8F, 0xBF, 0xBF},
                                                        {0xF4, 0x90, 0x80, 0x80},
                                                        {0xED, 0xBF, 0xBF},
                                                        {0xC2, 0xC2, 0x80},
                                                        {0xE4, 0xE4, 0xB8, 0xAD},
                                                        {0xFF},
                                                        {0xE4, 'a', 0x80},
                                                        {'"'},
                                                        {'\\'},
                                                        {'\\', 'n'},
                                                        {'\\', '/'},
                                                        {'\\', 'u', '4', 'e', '2', 'd'},
                                                        {'\\', '\\'},
                                                        {0x1F},
                                                        {0x00},
                                                        {'\n'}};
  std::mt19937 rng(17);
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::uint8_t> text;
    // Up to 69 pieces, with one in 20 drawn from the other list.
    const std::size_t count = rng() % 70;
    for (std::size_t i = 0; i < count; ++i) {
      const auto& piece = rng() % 20 == 0 ? other[rng() % other.size()] : good[rng() % good.size()];
      text.insert(text.end(), piece.begin(), piece.end());
    }
    for (std::size_t start = 0; start <= std::min<std::size_t>(text.size(), 3); ++start) {
      const std::uint8_t* b = text.data() + start;
      const std::uint8_t* e = text.data() + text.size();
      // Quotes, backslashes and control bytes leave this answer unchanged because legalSequences
      // skips all ASCII.
      const bool plain = legalSequences(b, e, true);
      ASSERT_EQ(isPlainUTF8(b, e), plain) << "round " << round << " start " << start;
      for (const UTF8Check check : isPlainUTF8Forms())
        ASSERT_EQ(check(b, e), plain) << "round " << round << " start " << start;
      // The copy stops where a byte-by-byte copy that writes escapes of one character as their
      // byte stops, or where its room ends; it writes what that copy writes, and nothing past its
      // room.
      std::vector<CopyStringRun> copies = copyStringRunForms();
      // The default copyStringRun is checked alongside each of its alternative forms.
      copies.push_back(copyStringRun);
      for (const auto copy : copies) {
        // In two rounds of three, room exceeds the text so it never limits the copy. In the third
        // it is random and may be 0, so the copy must stop at its room.
        const std::size_t room = round % 3 ? text.size() + 1 : rng() % (text.size() + 1);
        std::string expected;
        const std::uint8_t* q = b;
        for (;;) {
          // Non-ASCII bytes are copied as they are, whatever the plain check said about the text.
          while (q < e && expected.size() < room && *q != '"' && *q != '\\' && *q >= 0x20)
            expected += static_cast<char>(*q++);
          // An escape whose second byte has a nonzero kSimpleEscapes entry writes that single byte
          // and skips two source bytes. A trailing backslash, or one whose entry is zero, ends the
          // copy at the backslash.
          if (q < e && expected.size() < room && *q == '\\' && e - q >= 2 && kSimpleEscapes[q[1]] != 0) {
            expected += static_cast<char>(kSimpleEscapes[q[1]]);
            q += 2;
            continue;
          }
          break;
        }
        // The buffer is filled with '#' and is 40 bytes longer than the text, so any write at or
        // beyond room shows up.
        std::vector<char> out(text.size() + 40, '#');
        char* written = out.data();
        // The copy returns where it stopped in the source and advances written through its
        // reference parameter to just past its last byte.
        ASSERT_EQ(copy(b, e, written, out.data() + room), q) << "round " << round;
        ASSERT_EQ(std::string(out.data(), written), expected) << "round " << round;
        // Every byte from room onward must still be '#'.
        ASSERT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(room), out.end(),
                                [](char c) { return c == '#'; }))
            << "round " << round;
        // A start past the end (where an escape read on past the checked text leaves a string)
        // copies nothing.
        if (e - b >= 4) {
          char* none = out.data();
          // The call must return the start unchanged and leave the output pointer where it was.
          ASSERT_EQ(copy(b + 3, b + 1, none, out.data() + out.size()), b + 3) << "round " << round;
          ASSERT_EQ(none, out.data()) << "round " << round;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kavro::json
