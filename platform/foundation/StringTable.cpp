#include "platform/foundation/StringTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"

namespace platform {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Appends each entry's key and value, unescaped, to out and calls entry(key, value) with their
  // places in it, in order; false when the text breaks the syntax.
  template <typename Entry>
  bool run(std::string& out, Entry&& entry) {
    while (true) {
      if (!skipBlanksAndComments()) return false;
      if (pos_ >= s_.size()) return true;
      const std::size_t keyAt = out.size();
      if (!token(out)) return false;
      const std::size_t keyEnd = out.size();
      const std::size_t keyTextEnd = pos_;
      if (!skipBlanksAndComments()) return false;
      std::size_t valueAt = keyAt, valueEnd = keyEnd;
      std::size_t entryEnd = keyTextEnd;
      if (peek() == '=') {
        ++pos_;
        if (!skipBlanksAndComments()) return false;
        valueAt = out.size();
        if (!token(out)) return false;
        valueEnd = out.size();
        entryEnd = pos_;
        if (!skipBlanksAndComments()) return false;
      }
      // A missing semicolon is said where the entry ends, not at whatever follows it.
      if (peek() != ';') return failAt(entryEnd, "expected ';'");
      ++pos_;
      entry(keyAt, keyEnd - keyAt, valueAt, valueEnd - valueAt);
    }
  }

  StringTable::Failure failure() const { return {line(), error_}; }

 private:
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

  bool fail(std::string what) { return failAt(pos_, std::move(what)); }
  bool failAt(std::size_t at, std::string what) {
    errorAt_ = at;
    error_ = std::move(what);
    return false;
  }

  std::size_t line() const {
    std::size_t n = 1;
    for (std::size_t i = 0; i < errorAt_ && i < s_.size(); ++i) n += s_[i] == '\n';
    return n;
  }

  bool skipBlanksAndComments() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (s_.compare(pos_, 2, "//") == 0) {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (s_.compare(pos_, 2, "/*") == 0) {
        std::size_t end = s_.find("*/", pos_ + 2);
        // Said where it opens, as a string that does not end is.
        if (end == std::string_view::npos) return failAt(pos_, "unterminated comment");
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  static bool isBareChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-' || c == '$' || c == '/' || c == ':';
  }

  bool token(std::string& out) {
    if (peek() == '"') return quoted(out);
    std::size_t start = pos_;
    while (pos_ < s_.size() && isBareChar(s_[pos_])) ++pos_;
    if (pos_ == start) return fail(pos_ < s_.size() ? "unexpected character" : "unexpected end of table");
    out.append(s_.substr(start, pos_ - start));
    return true;
  }

  bool hex(std::size_t digits, char32_t& out) {
    out = 0;
    for (std::size_t i = 0; i < digits; ++i, ++pos_) {
      char c = peek();
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return fail("bad \\u escape");
      out = out * 16 + static_cast<char32_t>(d);
    }
    return true;
  }

  // The first quotation mark or backslash from `from` on, else the end: searches of the C library,
  // which read many bytes at a time. The quotation mark found is kept until the text is read past
  // it, so that a long string of many escapes is searched once, not again after each escape.
  std::size_t stopAt(std::size_t from) {
    if (!quoteKnown_ || quoteAt_ < from) {
      const auto* quote = static_cast<const char*>(std::memchr(s_.data() + from, '"', s_.size() - from));
      quoteAt_ = quote ? static_cast<std::size_t>(quote - s_.data()) : s_.size();
      quoteKnown_ = true;
    }
    const auto* escape = static_cast<const char*>(std::memchr(s_.data() + from, '\\', quoteAt_ - from));
    return escape ? static_cast<std::size_t>(escape - s_.data()) : quoteAt_;
  }

  bool quoted(std::string& out) {
    const std::size_t opening = pos_;
    ++pos_;
    char16_t pendingHigh = 0;
    auto flushHigh = [&] {
      if (pendingHigh) out += toUtf8(char32_t{0xFFFD});
      pendingHigh = 0;
    };
    while (true) {
      // Text between escapes is taken as one run.
      std::size_t run = stopAt(pos_);
      if (run > pos_) {
        flushHigh();
        out.append(s_.data() + pos_, run - pos_);
        pos_ = run;
      }
      if (pos_ >= s_.size()) return failAt(opening, "unterminated string");
      char c = s_[pos_++];
      if (c == '"') break;
      if (pos_ >= s_.size()) return failAt(opening, "unterminated string");
      char e = s_[pos_++];
      if (e == 'u' || e == 'U') {
        char32_t unit;
        if (!hex(4, unit)) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          flushHigh();
          pendingHigh = static_cast<char16_t>(unit);
        } else if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh) {
          out += toUtf8(0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) + (unit - 0xDC00));
          pendingHigh = 0;
        } else {
          flushHigh();
          out += toUtf8(unit >= 0xDC00 && unit <= 0xDFFF ? char32_t{0xFFFD} : unit);
        }
        continue;
      }
      flushHigh();
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'f':
          out += '\f';
          break;
        case 'v':
          out += '\v';
          break;
        case 'a':
          out += '\a';
          break;
        case 'b':
          out += '\b';
          break;
        default:
          out += e;
          break;  // \" \\ \' \/ and any other character stand for themselves
      }
    }
    flushHigh();
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  // The first quotation mark at or after the last place stopAt() looked from (the end if none).
  std::size_t quoteAt_ = 0;
  bool quoteKnown_ = false;
  std::size_t errorAt_ = 0;
  std::string error_;
};

// UTF-16 with a byte-order mark becomes UTF-8 in converted; UTF-8 is read where it lies, its mark
// skipped.
std::string_view decodeText(const Data& bytes, std::string& converted) {
  if (bytes.size() >= 2 &&
      ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    bool little = bytes[0] == 0xFF;
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units += little ? static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8))
                      : static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]);
    }
    converted = toUtf8(units);
    return converted;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text;
}

struct Bundle {
  platform::Mutex mutex;
  std::string preferred GUARDED_BY(mutex);
  // By full path; nullptr for a table that is missing or does not parse.
  std::unordered_map<std::string, std::shared_ptr<const StringTable>> tables GUARDED_BY(mutex);
  // The table a lookup found, by resource root, language and table name: a text asked for again
  // touches no file.
  std::unordered_map<std::string, std::shared_ptr<const StringTable>> found GUARDED_BY(mutex);
  std::string foundKey GUARDED_BY(mutex);  // the buffer a lookup's key is built in
};

Bundle& bundle() {
  // Kept to the end: the observer may be called while the process exits.
  static Bundle* b = [] {
    auto* made = new Bundle();
    // A language change may bring tables anew (a downloaded language): read them again.
    NotificationCenter::defaultCenter().addObserver(StringTable::LanguageChangedNotification, nullptr,
                                                    [](const Notification&) { StringTable::clearCache(); });
    return made;
  }();
  return *b;
}

}  // namespace

std::string StringTable::Failure::description() const {
  return line ? "line " + std::to_string(line) + ": " + reason : reason;
}

std::optional<StringTable> StringTable::parse(std::string_view text, std::string* error) {
  Failure failure;
  auto table = parse(text, failure);
  if (!table && error) *error = failure.description();
  return table;
}

std::optional<StringTable> StringTable::parse(std::string_view text, Failure& failure) {
  StringTable table;
  // The entries' places are kept in 32 bits.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    failure = {0, "the table is larger than 4 GiB"};
    return std::nullopt;
  }
  // Unescaped, an entry never takes more bytes than its text: one buffer holds them all. Each entry
  // ends in a semicolon, so their count bounds the entries, and the index is made at that size once
  // (up to a size any bundle's table stays under: semicolons in comments do not make entries).
  table.text_.reserve(text.size());
  constexpr std::size_t MostPresized = 4096;
  std::size_t semicolons = 0;
  for (std::size_t at = text.find(';'); at != std::string_view::npos && semicolons < MostPresized;
       at = text.find(';', at + 1))
    ++semicolons;
  table.entries_.reserve(semicolons);
  table.slots_.assign(std::bit_ceil(std::max<std::size_t>(16, 2 * semicolons + 2)), 0);
  Parser parser(text);
  const bool parsed = parser.run(table.text_, [&](std::size_t keyAt, std::size_t keyLength,
                                                  std::size_t valueAt, std::size_t valueLength) {
    Entry entry{static_cast<std::uint32_t>(keyAt), static_cast<std::uint32_t>(keyLength),
                static_cast<std::uint32_t>(valueAt), static_cast<std::uint32_t>(valueLength)};
    std::uint32_t& slot = table.slotFor(table.view(keyAt, keyLength));
    if (slot) {
      Entry& first = table.entries_[slot - 1];
      first.valueAt = entry.valueAt;
      first.valueLength = entry.valueLength;
      return;
    }
    table.entries_.push_back(entry);
    slot = static_cast<std::uint32_t>(table.entries_.size());
    if (table.entries_.size() * 2 > table.slots_.size()) table.growSlots();
  });
  if (!parsed) {
    failure = parser.failure();
    return std::nullopt;
  }
  return table;
}

std::uint32_t& StringTable::slotFor(std::string_view key) {
  if (slots_.empty()) slots_.assign(16, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>()(key) & mask;; i = (i + 1) & mask) {
    std::uint32_t& slot = slots_[i];
    if (!slot) return slot;
    const Entry& e = entries_[slot - 1];
    if (view(e.keyAt, e.keyLength) == key) return slot;
  }
}

void StringTable::growSlots() {
  std::vector<std::uint32_t> old(slots_.size() * 2, 0);
  old.swap(slots_);
  for (std::uint32_t index : old) {
    if (!index) continue;
    const Entry& e = entries_[index - 1];
    slotFor(view(e.keyAt, e.keyLength)) = index;
  }
}

std::optional<StringTable> StringTable::parseFile(const Data& bytes, Failure& failure) {
  std::string converted;
  return parse(decodeText(bytes, converted), failure);
}

std::optional<StringTable> StringTable::load(const std::string& path, std::string* error) {
  Error readError;
  auto bytes = FileManager::contentsAtPath(path, &readError);
  if (!bytes) {
    if (error) *error = readError.description();
    return std::nullopt;
  }
  Failure failure;
  auto table = parseFile(*bytes, failure);
  if (!table && error) *error = failure.description();
  return table;
}

std::optional<std::string_view> StringTable::lookup(std::string_view key) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>()(key) & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (!slot) return std::nullopt;
    const Entry& e = entries_[slot - 1];
    if (view(e.keyAt, e.keyLength) == key) return view(e.valueAt, e.valueLength);
  }
}

std::vector<std::string_view> StringTable::keys() const {
  std::vector<std::string_view> keys;
  keys.reserve(entries_.size());
  for (const Entry& e : entries_) keys.push_back(view(e.keyAt, e.keyLength));
  return keys;
}

std::string StringTable::preferredLocalization() {
  platform::MutexLock lock(bundle().mutex);
  return bundle().preferred.empty() ? std::string(DevelopmentLocalization) : bundle().preferred;
}

void StringTable::setPreferredLocalization(std::string localization) {
  platform::MutexLock lock(bundle().mutex);
  bundle().preferred = std::move(localization);
}

void StringTable::clearCache() {
  platform::MutexLock lock(bundle().mutex);
  bundle().tables.clear();
  bundle().found.clear();
}

std::shared_ptr<const StringTable> StringTable::bundleTable(std::string_view table) {
  if (table.empty()) return nullptr;
  Bundle& b = bundle();
  std::string preferred, foundKey;
  {
    // Every localised text comes this way: one lock, and a key built in a kept buffer.
    platform::MutexLock lock(b.mutex);
    std::string& key = b.foundKey;
    key.clear();
    Environment::appendResourceRoot(key);
    key += '\0';
    preferred = b.preferred.empty() ? std::string(DevelopmentLocalization) : b.preferred;
    key += preferred;
    key += '\0';
    key += table;
    if (auto it = b.found.find(key); it != b.found.end()) return it->second;
    foundKey = key;
  }
  auto result = resolveTable(table, preferred);
  // A missing table is looked for again: it may be written later.
  if (!result) return nullptr;
  platform::MutexLock lock(b.mutex);
  b.found.emplace(std::move(foundKey), result);
  return result;
}

std::shared_ptr<const StringTable> StringTable::resolveTable(std::string_view table,
                                                             const std::string& preferred) {
  const std::string file = std::string(table) + ".strings";
  std::vector<std::string> names{preferred + ".lproj/" + file};
  if (preferred != DevelopmentLocalization)
    names.push_back(std::string(DevelopmentLocalization) + ".lproj/" + file);
  names.push_back(file);
  for (const auto& name : names) {
    auto path = Environment::resourcePath(name);
    if (!path) continue;
    std::shared_ptr<const StringTable> found;
    bool known = false;
    {
      platform::MutexLock lock(bundle().mutex);
      auto it = bundle().tables.find(*path);
      if (it != bundle().tables.end()) {
        known = true;
        found = it->second;
      }
    }
    if (!known) {
      if (auto parsed = load(*path)) found = std::make_shared<const StringTable>(std::move(*parsed));
      platform::MutexLock lock(bundle().mutex);
      bundle().tables.emplace(*path, found);
    }
    if (found) return found;
  }
  return nullptr;
}

std::string StringTable::localizedString(std::string_view key, std::string_view value,
                                         std::string_view table) {
  auto strings = bundleTable(table);
  auto text = strings ? strings->lookup(key) : std::nullopt;
  return std::string(text ? *text : value);
}

}  // namespace platform
