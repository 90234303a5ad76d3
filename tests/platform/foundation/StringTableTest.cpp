#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringTable.h"
#include "tests/support/TempDir.h"

namespace platform {
namespace {

TEST(StringTableTest, ParsesEntriesCommentsAndEscapes) {
  auto table = StringTable::parse(R"(
    /* a comment
       over lines */
    "plain" = "text";   // trailing comment
    "quote" = "say \"hi\"\n\tnow\\";
    "unicode" = "\u4E0A\u6D77 \uD83D\uDE00";
    "lone" = "a\uD83Db\uDE00c\uD83D";
    bare_key = bare.value;
    "self";
    "plain" = "replaced";
    "utf8" = "上海";
  )");
  ASSERT_TRUE(table);
  EXPECT_EQ(*table->lookup("plain"), "replaced");
  EXPECT_EQ(*table->lookup("quote"), "say \"hi\"\n\tnow\\");
  EXPECT_EQ(*table->lookup("unicode"), "上海 😀");
  // A half of a pair alone stands for the replacement character, wherever the text goes on.
  EXPECT_EQ(*table->lookup("lone"), "a\uFFFDb\uFFFDc\uFFFD");
  EXPECT_EQ(*table->lookup("bare_key"), "bare.value");
  EXPECT_EQ(*table->lookup("self"), "self");
  EXPECT_EQ(*table->lookup("utf8"), "上海");
  EXPECT_FALSE(table->lookup("absent"));
  EXPECT_EQ(table->keys(),
            (std::vector<std::string_view>{"plain", "quote", "unicode", "lone", "bare_key", "self", "utf8"}));
}

TEST(StringTableTest, BrokenSyntaxIsRefusedWithItsLine) {
  std::string error;
  // A missing semicolon is said on the line of the entry that lacks it, not on what follows.
  EXPECT_FALSE(StringTable::parse("\"a\" = \"b\";\n\"c\" = \"d\"\n", &error));
  EXPECT_EQ(error, "line 2: expected ';'");
  EXPECT_FALSE(StringTable::parse("\"a\" = \"b\"\n\n/* next */\n\"c\" = \"d\";\n", &error));
  EXPECT_EQ(error, "line 1: expected ';'");
  EXPECT_FALSE(StringTable::parse("\"a\" = \"b\";\n\"self\"\n\"c\" = \"d\";\n", &error));
  EXPECT_EQ(error, "line 2: expected ';'");
  StringTable::Failure failure;
  EXPECT_FALSE(StringTable::parse("\"a\" = \"b\";\n\n\"c\" = \"unterminated;\n", failure));
  EXPECT_EQ(failure.line, 3u);
  EXPECT_EQ(failure.reason, "unterminated string");
  for (const char* bad :
       {"\"a\" = \"unterminated;", "\"a\" = ;", "/* open", "\"a\" = \"\\u12G4\";", "= \"x\";"}) {
    EXPECT_FALSE(StringTable::parse(bad)) << bad;
  }
  auto empty = StringTable::parse("  // nothing here\n");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count(), 0u);
}

TEST(StringTableTest, ATableOfManyEntriesFindsEachOfThem) {
  // More entries than the index is first made for, after a comment full of semicolons that make
  // none, and values that hold semicolons and escapes of their own.
  std::string text = "/* " + std::string(5000, ';') + " */\n";
  for (int i = 0; i < 20000; ++i)
    text += "\"key" + std::to_string(i) + "\" = \"v;" + std::to_string(i) + "\\\"q\";\n";
  auto table = StringTable::parse(text);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->count(), 20000u);
  for (int i = 0; i < 20000; i += 7)
    EXPECT_EQ(*table->lookup("key" + std::to_string(i)), "v;" + std::to_string(i) + "\"q");
  EXPECT_FALSE(table->lookup("key20000"));
  // One long value of many escapes, quotation marks among them, is read whole.
  std::string escapes;
  for (int i = 0; i < 100000; ++i) escapes += i % 3 ? "\\n" : "\\\"";
  auto long_ = StringTable::parse("\"long\" = \"" + escapes + "end\";");
  ASSERT_TRUE(long_);
  const std::string_view value = *long_->lookup("long");
  EXPECT_EQ(value.size(), 100003u);
  EXPECT_EQ(std::count(value.begin(), value.end(), '"'), 33334);
  EXPECT_TRUE(value.ends_with("\n\"end"));
  ASSERT_TRUE(StringTable::parse(""));
  EXPECT_EQ(StringTable::parse("")->count(), 0u);
}

TEST(StringTableTest, BundleLookupPrefersTheUserLanguageThenDevelopmentThenRoot) {
  kavro::test::TempDir dir;
  std::string previous = Environment::setResourceRoot(dir.path());
  StringTable::clearCache();
  auto write = [&](const std::string& name, const std::string& text) {
    auto slash = name.rfind('/');
    if (slash != std::string::npos)
      FileManager::createDirectoryAtPath(dir.path() + "/" + name.substr(0, slash), true);
    std::ofstream(dir.path() + "/" + name) << text;
  };
  write("zh-Hans.lproj/Localizable.strings", "\"k\" = \"中\";");
  write("en.lproj/Localizable.strings", "\"k\" = \"en\";");
  write("fr.lproj/Localizable.strings", "\"k\" = broken");
  write("Other.strings", "\"o\" = \"root\";");
  // UTF-16 with a byte-order mark, as tables are often saved.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("\"w\" = \"wide\";")) utf16 += std::string{c, '\0'};
  write("en.lproj/Wide.strings", utf16);

  EXPECT_EQ(StringTable::localizedString("k", ""), "中");
  EXPECT_EQ(StringTable::localizedString("missing", "dflt"), "dflt");
  EXPECT_EQ(StringTable::localizedString("o", "", "Other"), "root");
  EXPECT_EQ(StringTable::localizedString("x", "none", "Absent"), "none");
  StringTable::setPreferredLocalization("en");
  EXPECT_EQ(StringTable::localizedString("k", ""), "en");
  EXPECT_EQ(StringTable::localizedString("w", "", "Wide"), "wide");
  StringTable::setPreferredLocalization("fr");  // its table is broken: the development one serves
  EXPECT_EQ(StringTable::localizedString("k", ""), "中");

  StringTable::setPreferredLocalization("");
  Environment::setResourceRoot(previous);
  StringTable::clearCache();
}

TEST(StringTableTest, TablesAreReadOnceUntilTheLanguageChanges) {
  kavro::test::TempDir dir;
  std::string previous = Environment::setResourceRoot(dir.path());
  StringTable::clearCache();
  const std::string path = dir.path() + "/zh-Hans.lproj/Localizable.strings";
  FileManager::createDirectoryAtPath(dir.path() + "/zh-Hans.lproj", true);
  std::ofstream(path) << "\"k\" = \"old\";";
  EXPECT_EQ(StringTable::localizedString("k", ""), "old");
  std::filesystem::remove(path);
  EXPECT_EQ(StringTable::localizedString("k", ""), "old") << "kept: the file is not looked at again";

  // A language change brings its tables anew.
  std::ofstream(path) << "\"k\" = \"new\";";
  NotificationCenter::defaultCenter().post(StringTable::LanguageChangedNotification);
  EXPECT_EQ(StringTable::localizedString("k", ""), "new");
  Environment::setResourceRoot(previous);
  StringTable::clearCache();
}

}  // namespace
}  // namespace platform
