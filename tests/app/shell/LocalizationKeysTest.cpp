/*
 * Checks the localized text tables against the code and against each other. Source folders are
 * scanned for keys passed as literals to getLocalizedString, and each key must exist in both the
 * zh-Hans and the en table. The two main tables must hold the same set of keys, and the English
 * resume table may use only keys the Chinese table has. No Chinese text may be empty.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/foundation/StringTable.h"

namespace {

namespace fs = std::filesystem;

// Every key the code looks up with a literal: getLocalizedString("key").
std::set<std::string> keysUsedInCode() {
  // Only literals with no quotation mark or backslash, passed directly, are matched, and group 1
  // is the key; keys built at run time or held in variables are not found.
  const std::regex call(R"(getLocalizedString\(\s*"([^"\\]+)\"\s*\))");
  std::set<std::string> keys;
  for (const char* folder : {"kit", "app", "mapsdk", "tools"}) {
    fs::path root = fs::path(KAVRO_SOURCE_DIR) / folder;
    // Folders missing from the source tree are skipped rather than failing the scan.
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      std::string source = text.str();
      for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
        keys.insert((*it)[1]);
    }
  }
  return keys;
}

platform::StringTable table(const std::string& relative) {
  std::string error;
  // A load failure is recorded with its error, but an empty table is still returned so the test
  // goes on; every lookup in it then fails key by key.
  auto t = platform::StringTable::load(std::string(KAVRO_SOURCE_DIR) + "/resources/" + relative, &error);
  EXPECT_TRUE(t) << relative << ": " << error;
  return t.value_or(platform::StringTable());
}

TEST(LocalizationKeysTest, EveryKeyUsedInCodeHasATextInEveryLanguage) {
  auto chinese = table("zh-Hans.lproj/Localizable.strings");
  auto english = table("en.lproj/Localizable.strings");
  for (const auto& key : keysUsedInCode()) {
    EXPECT_TRUE(chinese.lookup(key)) << "zh-Hans lacks " << key;
    EXPECT_TRUE(english.lookup(key)) << "en lacks " << key;
  }
}

TEST(LocalizationKeysTest, TablesAgreeOnTheirKeys) {
  auto chinese = table("zh-Hans.lproj/Localizable.strings");
  auto english = table("en.lproj/Localizable.strings");
  auto resume = table("Localizable.Resume.EN.strings");
  const auto chineseKeys = chinese.keys(), englishKeys = english.keys();
  // Comparing sets means key order and repeated keys within a table do not matter.
  EXPECT_EQ(std::set<std::string_view>(chineseKeys.begin(), chineseKeys.end()),
            std::set<std::string_view>(englishKeys.begin(), englishKeys.end()));
  for (const auto& key : resume.keys()) {
    EXPECT_TRUE(chinese.lookup(key)) << "the English resume table has a key the default table lacks: " << key;
  }
  // The lookup is dereferenced without a check because every key comes from the table's own
  // keys().
  for (const auto& key : chinese.keys()) EXPECT_FALSE(chinese.lookup(key)->empty()) << key;
}

}  // namespace
