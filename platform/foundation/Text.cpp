/*
 * Gives UTF-8 strings the indexing of UTF-16 text: lengths, single units, byte offsets,
 * substrings, replacements and search results are counted in UTF-16 units. These counts come from
 * walking the bytes from the start with decodeAt on each call, so each call costs a pass over the
 * string. Several calls first test for all-ASCII text, where bytes and units are the same. A cut
 * between the two halves of a surrogate pair yields U+FFFD for the half. Conversions to and from
 * UTF-16, ICU case mapping in the root locale, and trimming complete the set.
 */
#include "platform/foundation/Text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "platform/foundation/Error.h"

namespace platform {

namespace {

using detail::decodeAt;
using detail::Decoded;

inline const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Encodes one code point in one to four bytes chosen by its size: U+00E9 is below 0x800, so it
// becomes 0xC3 0xA9. It encodes surrogates and values above 0x10FFFF as given; toUtf8(char32_t)
// replaces those first.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

[[noreturn]] void throwRange(Range r, std::size_t len) {
  throw RangeException("range {" + std::to_string(r.location) + ", " + std::to_string(r.length) +
                       "} out of bounds; string length " + std::to_string(len));
}

// Byte offsets of a UTF-16 range; a boundary inside a surrogate pair is reported through the flags.
struct Cut {
  std::size_t begin, end;
  bool beginSplit, endSplit;  // begin falls after a high surrogate / end falls after one
  // beginCharEnd is the byte just past the pair that begin splits; endCharBegin is the byte where
  // the pair that end splits starts.
  std::size_t beginCharEnd, endCharBegin;
};

// Counts units character by character and sets begin and end at the first boundaries at or past
// location and location+length. A boundary at the second unit of a four-byte character is set at
// that character's start and flagged. In "a😀b" with {2,2}: a is unit 0 and 😀 is units 1–2, so
// begin=1, beginSplit and beginCharEnd=5; b brings the count to 4, so end=6.
Cut cut16(std::string_view s, Range r) {
  const unsigned char* p = bytes(s);
  std::size_t n = s.size(), unit = 0, i = 0;
  Cut c{n, n, false, false, n, n};
  bool haveBegin = false;
  std::size_t endUnit = r.location + r.length;
  while (true) {
    if (!haveBegin && unit >= r.location) {
      c.begin = i;
      haveBegin = true;
    }
    if (haveBegin && unit >= endUnit) {
      c.end = i;
      return c;
    }
    // Out of bytes: a range reaching the string's end ends at n below.
    if (i >= n) break;
    Decoded d = decodeAt(p + i, n - i);
    std::size_t units = d.cp >= 0x10000 ? 2 : 1;
    if (units == 2) {
      if (!haveBegin && unit + 1 == r.location) {
        c.begin = i;
        c.beginSplit = true;
        c.beginCharEnd = i + d.len;
        haveBegin = true;
      }
      if (haveBegin && unit + 1 == endUnit) {
        c.end = i;
        c.endSplit = true;
        c.endCharBegin = i;
        return c;
      }
    }
    unit += units;
    i += d.len;
  }
  c.end = n;
  return c;
}

}  // namespace

// A character decoded as above 0xFFFF counts two units, any other one; ASCII bytes are counted
// without decoding.
std::size_t utf16Length(std::string_view s) {
  const unsigned char* p = bytes(s);
  std::size_t n = s.size(), i = 0, units = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      ++units;
      continue;
    }
    Decoded d = decodeAt(p + i, n - i);
    units += d.cp >= 0x10000 ? 2 : 1;
    i += d.len;
  }
  return units;
}

bool isValidUtf8(std::string_view s) { return invalidUtf8At(s) == std::string_view::npos; }

// The byte offset of the first sequence decodeAt marks invalid, or npos when there is none.
std::size_t invalidUtf8At(std::string_view s) {
  const unsigned char* p = bytes(s);
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    Decoded d = decodeAt(p + i, n - i);
    if (!d.valid) return i;
    i += d.len;
  }
  return std::string_view::npos;
}

std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const unsigned char* p = bytes(s);
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    Decoded d = decodeAt(p + i, n - i);
    // Splits into surrogates: U+1F600 gives v=0xF600, so 0xD83D then 0xDE00.
    if (d.cp >= 0x10000) {
      char32_t v = d.cp - 0x10000;
      out += char16_t(0xD800 + (v >> 10));
      out += char16_t(0xDC00 + (v & 0x3FF));
    } else {
      out += char16_t(d.cp);
    }
    i += d.len;
  }
  return out;
}

std::string toUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Only a high surrogate followed by a low one joins into one code point; any other surrogate
    // becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::string toUtf8(char32_t c) {
  std::string out;
  // Surrogates and values past 0x10FFFF become U+FFFD before encoding.
  appendUtf8(out, (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? 0xFFFD : c);
  return out;
}

// An index at the second unit of a pair returns its low surrogate. An index at or past the length
// throws, with the length counted in the message.
char16_t characterAt16(std::string_view s, std::size_t index) {
  const unsigned char* p = bytes(s);
  std::size_t n = s.size(), i = 0, unit = 0;
  while (i < n) {
    Decoded d = decodeAt(p + i, n - i);
    if (d.cp >= 0x10000) {
      char32_t v = d.cp - 0x10000;
      if (unit == index) return char16_t(0xD800 + (v >> 10));
      if (unit + 1 == index) return char16_t(0xDC00 + (v & 0x3FF));
      unit += 2;
    } else {
      if (unit == index) return char16_t(d.cp);
      ++unit;
    }
    i += d.len;
  }
  throw RangeException("index " + std::to_string(index) + " beyond bounds; string length " +
                       std::to_string(unit));
}

// An index inside a pair returns the byte where that pair starts; an index equal to the length
// returns s.size(), and one past it throws.
std::size_t byteOffset16(std::string_view s, std::size_t index) {
  const unsigned char* p = bytes(s);
  std::size_t n = s.size(), i = 0, unit = 0;
  while (unit < index) {
    if (i >= n) throw RangeException("index " + std::to_string(index) + " beyond bounds");
    Decoded d = decodeAt(p + i, n - i);
    std::size_t units = d.cp >= 0x10000 ? 2 : 1;
    if (unit + units > index) return i;  // inside a surrogate pair
    unit += units;
    i += d.len;
  }
  return i;
}

// For ASCII the range is checked against the byte size and cut directly. Otherwise a half pair at
// either edge becomes U+FFFD (bytes EF BF BD): {2,2} of "a😀b" gives U+FFFD then "b".
std::string substring16(std::string_view s, Range r) {
  if (isAscii(s)) {
    if (r.location > s.size() || r.length > s.size() - r.location) throwRange(r, s.size());
    return std::string(s.substr(r.location, r.length));
  }
  std::size_t len = utf16Length(s);
  if (r.location > len || r.length > len - r.location) throwRange(r, len);
  // An empty range returns before cut16.
  if (r.length == 0) return "";
  Cut c = cut16(s, r);
  std::string out;
  if (c.beginSplit) {
    out += "\xEF\xBF\xBD";
    if (c.endSplit && c.endCharBegin == c.begin) return out;  // both cuts inside one pair
    std::size_t from = c.beginCharEnd;
    out.append(s.substr(from, (c.endSplit ? c.endCharBegin : c.end) - from));
  } else {
    out.append(s.substr(c.begin, c.end - c.begin));
  }
  if (c.endSplit) out += "\xEF\xBF\xBD";
  return out;
}

std::string substringFrom16(std::string_view s, std::size_t from) {
  std::size_t len = isAscii(s) ? s.size() : utf16Length(s);
  if (from > len) throwRange(Range{from, 0}, len);
  return substring16(s, Range{from, len - from});
}

std::string substringTo16(std::string_view s, std::size_t to) { return substring16(s, Range{0, to}); }

std::string replace16(std::string_view s, Range r, std::string_view with) {
  std::size_t len = isAscii(s) ? s.size() : utf16Length(s);
  if (r.location > len || r.length > len - r.location) throwRange(r, len);
  // Both sides are cut with substring16, so an edge inside a pair leaves U+FFFD there.
  std::string out = substring16(s, Range{0, r.location});
  out.append(with);
  out += substring16(s, Range{r.max(), len - r.max()});
  return out;
}

// Searches the bytes, then converts the byte position and the needle's length to units; backwards
// finds the last match. An empty needle or string gives NotFoundRange.
Range rangeOfString(std::string_view s, std::string_view needle, bool backwards) {
  if (needle.empty() || s.empty()) return NotFoundRange;
  std::size_t pos = backwards ? s.rfind(needle) : s.find(needle);
  if (pos == std::string_view::npos) return NotFoundRange;
  return Range{utf16Length(s.substr(0, pos)), utf16Length(needle)};
}

// Matches are replaced left to right without overlap; the search resumes after each match, so a
// replacement that contains target is not searched again. An empty target returns s unchanged.
std::string replaceAll(std::string_view s, std::string_view target, std::string_view with) {
  if (target.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;
  while (true) {
    std::size_t pos = s.find(target, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start));
    out.append(with);
    start = pos + target.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string lowercase(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }
  // ICU's root locale applies no language's own rules, and the result may differ in length from
  // the input.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
  std::string out;
  u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string uppercase(std::string_view s) {
  if (isAscii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
  }
  // Full case mapping can lengthen text: ß becomes SS.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), int32_t(s.size())));
  std::string out;
  u.toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string capitalizedFirst(std::string_view s) {
  if (s.empty()) return "";
  // Only the first character, as long as decodeAt reports it, is uppercased; the rest is copied
  // byte for byte.
  Decoded d = decodeAt(bytes(s), s.size());
  return uppercase(s.substr(0, d.len)) + std::string(s.substr(d.len));
}

// Tab and horizontal spaces only; line breaks belong to isNewline.
bool isWhitespace(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// LF, VT, FF, CR, NEL and the Unicode line and paragraph separators.
bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

namespace {
template <class Pred>
std::string trimBy(std::string_view s, Pred drop) {
  const unsigned char* p = bytes(s);
  std::size_t n = s.size(), b = 0, e = n;
  while (b < n) {
    Decoded d = decodeAt(p + b, n - b);
    if (!d.valid || !drop(d.cp)) break;
    b += d.len;
  }
  while (e > b) {
    std::size_t start = e - 1;
    while (start > b && (p[start] & 0xC0) == 0x80 && e - start < 4) --start;
    Decoded d = decodeAt(p + start, e - start);
    // The character must end exactly at e; otherwise the tail is no whole character and trimming
    // stops.
    if (!d.valid || start + d.len != e || !drop(d.cp)) break;
    e = start;
  }
  return std::string(s.substr(b, e - b));
}
}  // namespace

std::string trimWhitespace(std::string_view s) {
  return trimBy(s, [](char32_t c) { return isWhitespace(c); });
}

std::string trimWhitespaceAndNewlines(std::string_view s) {
  return trimBy(s, [](char32_t c) { return isWhitespace(c) || isNewline(c); });
}

// An empty prefix gives false.
bool hasPrefix(std::string_view s, std::string_view prefix) {
  return !prefix.empty() && s.substr(0, prefix.size()) == prefix;
}

// An empty suffix gives false.
bool hasSuffix(std::string_view s, std::string_view suffix) {
  return !suffix.empty() && s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace platform
