#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Data.h"

namespace platform {

// A table of localised texts as the bundle ships them: UTF-8 (or UTF-16 with a byte-order mark)
// entries `"key" = "value";`, with /* */ and // comments. Keys and values are quoted with the
// escapes \" \\ \n \t \r \uXXXX, or bare words of letters, digits and _ . - $ / :; `"key";` alone
// means the key is its own value. A later entry for a key replaces an earlier one.
class StringTable {
 public:
  // The development localisation: where a table is looked for when the preferred one lacks it.
  static constexpr std::string_view DevelopmentLocalization = "zh-Hans";
  static constexpr std::string_view DefaultTable = "Localizable";
  // Posted when the user's language changes: the tables are read again.
  static constexpr std::string_view LanguageChangedNotification = "languageChangedNotify";

  StringTable() = default;
  // Why a table was refused: the line (from 1) where its syntax breaks, 0 when the text was not
  // read at all (a file that cannot be read, a text too large).
  struct Failure {
    std::size_t line = 0;
    std::string reason;
    // "line 3: expected ';'", or the reason alone without a line.
    std::string description() const;
  };
  // None when the text breaks the syntax; *error then tells the line and what was wrong.
  static std::optional<StringTable> parse(std::string_view text, std::string* error = nullptr);
  static std::optional<StringTable> load(const std::string& path, std::string* error = nullptr);
  static std::optional<StringTable> parse(std::string_view text, Failure& failure);
  // A table file's bytes: UTF-8, or UTF-16 with a byte-order mark.
  static std::optional<StringTable> parseFile(const Data& bytes, Failure& failure);

  // None when absent; the text lives as long as the table.
  std::optional<std::string_view> lookup(std::string_view key) const;
  std::size_t count() const { return entries_.size(); }
  // In the order first seen; they live as long as the table.
  std::vector<std::string_view> keys() const;

  // The bundle's text for key in the named table, value when the key or the table is absent.
  // The table is "<table>.strings", taken from the first of "<preferred>.lproj/",
  // "<development>.lproj/" and the resource root that has it; a table that does not parse counts
  // as absent. Tables are read once and kept, and so is which one serves a language (any thread),
  // until clearCache() or a LanguageChangedNotification.
  static std::string localizedString(std::string_view key, std::string_view value,
                                     std::string_view table = DefaultTable);
  // The table that localizedString() reads, or nullptr.
  static std::shared_ptr<const StringTable> bundleTable(std::string_view table = DefaultTable);
  // The user's language ("zh-Hans" unless set; "" goes back to that).
  static std::string preferredLocalization();
  static void setPreferredLocalization(std::string localization);
  // Forgets the tables read so far (tests that write tables).
  static void clearCache();

 private:
  static std::shared_ptr<const StringTable> resolveTable(std::string_view table,
                                                         const std::string& preferred);
  // Places in text_, which holds every key and value unescaped: a table read at each start is a few
  // blocks, not a string and a node per entry.
  struct Entry {
    std::uint32_t keyAt, keyLength, valueAt, valueLength;
  };
  std::string_view view(std::size_t at, std::size_t length) const {
    return std::string_view(text_).substr(at, length);
  }
  // The slot holding key's entry number (from 1), or the empty slot where it goes.
  std::uint32_t& slotFor(std::string_view key);
  void growSlots();

  std::string text_;
  std::vector<Entry> entries_;        // in the order first seen
  std::vector<std::uint32_t> slots_;  // open addressing, a power of two; 0 is empty
};

}  // namespace platform
