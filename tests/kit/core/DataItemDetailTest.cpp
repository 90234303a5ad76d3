/*
 * Tests the record type DataItemDetail, its result container DataItemResult and the ordered map
 * NSMutableSortedDictionary. Records are read and written through typed getters and setters that
 * sit on the ordered map returned by dictData(). Archiving with toData and FromData keeps only
 * text values, and the tests check exact bytes built with ArchiveBytes. Several tests compare
 * against a reference under seeded random changes: the platform's own dictionary, a std::map with
 * an order list, or the full decoder against the list reader. They assert after every step, so a
 * failure prints the step at which the two first differ.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kit/core/DataItemDetail.h"
#include "kit/core/DataLoadAndParser.h"
#include "kit/core/NSMutableSortedDictionary.h"
#include "platform/foundation/Array.h"
#include "platform/foundation/KeyedArchiver.h"
#include "tests/support/ArchiveBytes.h"

namespace kavro {
namespace {

using platform::Value;
using test::ArchiveBytes;

// The record's map against the platform's own map under the same random changes: the same pairs
// in the same order at every step, short maps and long ones alike.
TEST(DataItemDetailTest, TheMapKeepsThePlatformMapsOrderThroughEveryChange) {
  // Key universes of 6, 40 and 300 cover small maps and large ones.
  for (int keys : {6, 40, 300}) {
    auto d = DataItemDetail::newDetail();
    auto& ours = *d->dictData();
    auto theirs = platform::MutableDictionary::create();
    std::uint32_t x = 7;
    // A linear congruential generator with a fixed seed, so every run makes the same steps; each
    // call updates x and returns it.
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    // Collects the pairs in enumeration order, so order is compared as well as content.
    auto pairs = [](const platform::Dictionary& m) {
      std::vector<std::pair<std::string, std::string>> out;
      m.enumerate([&](const std::string& k, const Value& v) {
        out.emplace_back(k, v.stringValue());
        return true;
      });
      return out;
    };
    for (int step = 0; step < 3000; ++step) {
      // Short keys and keys too long to sit inside a string.
      auto keyOf = [](std::uint32_t n) {
        // When n is divisible by 3 the key gets the long prefix, otherwise "k": n=3 gives the long
        // form, n=4 gives "k4".
        return (n % 3 ? "k" : "a key longer than a short string ") + std::to_string(n);
      };
      const std::string key = keyOf(next() % keys);
      // Of eight outcomes, two remove a key, one clears everything once in 50 tries, and the other
      // five set a value.
      switch (next() % 8) {
        case 0:
        case 1:
          ours.removeObjectForKey(key);
          theirs->removeObjectForKey(key);
          break;
        case 2:
          if (next() % 50 == 0) {
            ours.removeAllObjects();
            theirs->removeAllObjects();
          }
          break;
        default: {
          const std::string value = "a value long enough to live on the heap " + std::to_string(step);
          ours.setObject(Value(value), key);
          theirs->setObject(Value(value), key);
        }
      }
      ASSERT_EQ(ours.count(), theirs->count()) << step;
      ASSERT_EQ(pairs(ours), pairs(*theirs)) << step;
      // The key just touched must be found in both maps or missing from both, with the same value.
      const Value* a = ours.objectForKey(key);
      const Value* b = theirs->objectForKey(key);
      ASSERT_EQ(a == nullptr, b == nullptr);
      if (a) {
        ASSERT_EQ(a->stringValue(), b->stringValue());
      }
      // Every 50 steps each key of the universe is looked up in both maps, which also covers keys
      // that were never set.
      if (step % 50 == 0) {
        for (int n = 0; n < keys; ++n) {
          const Value* ourValue = ours.objectForKey(keyOf(n));
          const Value* theirValue = theirs->objectForKey(keyOf(n));
          ASSERT_EQ(ourValue == nullptr, theirValue == nullptr) << step << " " << keyOf(n);
          if (ourValue) {
            ASSERT_EQ(ourValue->stringValue(), theirValue->stringValue());
          }
        }
      }
    }
  }
}

TEST(DataItemDetailTest, ReadsOfTheWrongKindFallBackToEmptyValues) {
  auto d = DataItemDetail::newDetail();
  d->setObject(Value(42), "number");
  d->setObject(Value(platform::MutableArray::create()), "list");
  d->setString("12abc", "text");
  d->setString("  -7", "negative");

  // A number is not text, so getString yields "" while getInt still reads 42.
  EXPECT_EQ(d->getString("number"), "");
  EXPECT_EQ(d->getInt("number"), 42);
  EXPECT_EQ(d->getString("list"), "");
  EXPECT_EQ(d->getInt("list"), 0);
  EXPECT_FALSE(d->getBool("list"));
  // getInt reads a leading number from text: "12abc" gives 12, and leading spaces are skipped, so
  // "  -7" gives -7.
  EXPECT_EQ(d->getInt("text"), 12);
  EXPECT_EQ(d->getInt("negative"), -7);
  EXPECT_EQ(d->getInt("missing"), 0);
  EXPECT_EQ(d->getString("missing"), "");
  EXPECT_TRUE(d->getObject("missing").isNull());
  // An empty key is no key: nothing is read or written under it.
  EXPECT_FALSE(d->setString("x", ""));
  EXPECT_EQ(d->count(), 4u);
  // Saturates rather than wrapping.
  d->setString("99999999999999999999", "huge");
  // A number beyond the 64-bit range gives INT64_MAX.
  EXPECT_EQ(d->getInt("huge"), INT64_MAX);
}

TEST(DataItemDetailTest, BooleanReadingOfTextAndNumbers) {
  auto d = DataItemDetail::newDetail();
  // Text reads as true when it is a yes, true or on word in any letter case, or a nonzero number,
  // negatives included.
  for (const char* yes : {"TRUE", "Yes", "On", "y", "2", "-1"}) {
    d->setString(yes, "k");
    EXPECT_TRUE(d->getBool("k")) << yes;
  }
  // Zero, empty text and the no, false and off words read as false.
  for (const char* no : {"0", "no", "false", "", "off", "n"}) {
    d->setString(no, "k");
    EXPECT_FALSE(d->getBool("k")) << no;
  }
  d->setObject(Value(0), "k");
  EXPECT_FALSE(d->getBool("k"));
  d->setObject(Value(3.5), "k");
  EXPECT_TRUE(d->getBool("k"));
  // setBool and setInt store text: true becomes "1" and -12 becomes "-12".
  d->setBool(true, "k");
  EXPECT_EQ(d->getString("k"), "1");
  d->setInt(-12, "k");
  EXPECT_EQ(d->getString("k"), "-12");
}

TEST(DataItemDetailTest, AttributesAndTextShorthands) {
  auto d = DataItemDetail::newDetail();
  EXPECT_TRUE(d->setItemAttribute("id", "77"));
  // Item attributes are stored under "item." plus the name, so "id" sits at key "item.id", and
  // getAttribute("id", "item") reads the same entry.
  EXPECT_EQ(d->getString("item.id"), "77");
  EXPECT_EQ(d->getAttribute("id", "item"), "77");
  EXPECT_EQ(d->getItemIntAttribute("id"), 77);
  EXPECT_TRUE(d->hasAttribute("id", "item", "77"));
  // An empty attribute name or an empty node is refused, and reading with an empty node yields "".
  EXPECT_FALSE(d->setAttribute("", "v", "node"));
  EXPECT_FALSE(d->setAttribute("a", "v", ""));
  EXPECT_EQ(d->getAttribute("id", ""), "");
  d->setItemText("hello");
  // setItemText stores under the key "text".
  EXPECT_EQ(d->getString("text"), "hello");
  EXPECT_TRUE(d->hasKey("text", "hello"));
  d->setObject(Value(1), "one");
  EXPECT_FALSE(d->hasKey("one", "1")) << "only text compares equal to text";
}

TEST(DataItemDetailTest, ParameterRenderingKeepsOrderEscapesAndSkipsNonText) {
  auto d = DataItemDetail::newDetail();
  d->setString("1", "a");
  d->setObject(Value(5), "n");
  // Both keys and values are percent-escaped, UTF-8 bytes included: "é" becomes %C3%A9 and the
  // space in "b c" becomes %20.
  d->setString("x y&z=é", "b c");
  d->setString("2", "a");  // replacing keeps the place
  // The number under "n" is left out, and "a" keeps its first place although it was set again.
  EXPECT_EQ(d->getParamString(), "a=2&b%20c=x%20y%26z%3D%C3%A9");
  // getParamData holds the same bytes as getParamString.
  EXPECT_EQ(platform::stringFromData(d->getParamData()), d->getParamString());

  auto onlyNumber = DataItemDetail::newDetail();
  onlyNumber->setObject(Value(3), "n");
  // A record that holds only non-text values renders as an empty string.
  EXPECT_EQ(onlyNumber->getParamString(), "");
}

TEST(DataItemDetailTest, CopyEqualityAndAppend) {
  auto cellClass = platform::MutableArray::create();  // any object stands in for a class
  auto d = DataItemDetail::newDetail();
  d->setString("v", "k");
  d->setCellClass(cellClass);
  EXPECT_TRUE(d->hasCellClass());
  EXPECT_EQ(d->getCellClass(), cellClass);

  // The copy keeps the fact that a cell class was set, but not the object itself, and no text can
  // be read under keyCellClass.
  auto copy = d->dataItemDetailCopy();
  EXPECT_EQ(copy->getString("k"), "v");
  EXPECT_TRUE(copy->hasCellClass());
  EXPECT_EQ(copy->getCellClass(), nullptr);
  EXPECT_EQ(copy->getString(DataItemDetail::keyCellClass()), "");
  EXPECT_TRUE(d->isEqualToDataItemDetail(copy.get())) << "compares getString() of each key";
  // Comparing with null gives false, while two empty records compare equal.
  EXPECT_FALSE(d->isEqualToDataItemDetail(nullptr));
  EXPECT_TRUE(DataItemDetail::newDetail()->isEqualToDataItemDetail(DataItemDetail::newDetail().get()));

  auto target = DataItemDetail::newDetail();
  target->setString("old", "k");
  // append copies the source's pairs over the target's, so "old" becomes "v", and it carries the
  // cell class object across.
  target->append(d.get());
  EXPECT_EQ(target->getString("k"), "v");
  EXPECT_EQ(target->getCellClass(), cellClass);
  target->append(target.get());  // appending itself changes nothing
  // Appending the record to itself leaves the count at 2.
  EXPECT_EQ(target->count(), 2u);
}

TEST(DataItemDetailTest, ArchiveRoundTripKeepsTextAndDropsObjects) {
  auto d = DataItemDetail::newDetail();
  d->setString("上海", "city");
  d->setString("", "empty");
  d->setInt(5, "n");
  d->setCellClass(platform::MutableArray::create());
  d->setObject(Value(7), "number");

  // After the round trip only text survives: the cell class and the number 7 are dropped, leaving
  // city, empty and n, since setInt stores text.
  auto back = DataItemDetail::FromData(d->toData());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->count(), 3u);
  EXPECT_EQ(back->getString("city"), "上海");
  EXPECT_FALSE(back->hasCellClass());
  EXPECT_FALSE(back->hasKey("number"));
  // The keys that remain keep the order in which they were set.
  EXPECT_EQ(back->dictData()->allKeys(), (std::vector<std::string>{"city", "empty", "n"}));

  auto textOnly = DataItemDetail::newDetail();
  textOnly->setString("1", "a");
  textOnly->setString("2", "b");
  EXPECT_TRUE(textOnly->isEqualToDataItemDetail(DataItemDetail::FromData(textOnly->toData()).get()));
  // A record of text alone is stored in the very bytes of one whose other entries were dropped.
  auto mixed = DataItemDetail::newDetail();
  mixed->setString("1", "a");
  mixed->setObject(Value(7), "number");
  mixed->setString("2", "b");
  EXPECT_EQ(textOnly->toData(), mixed->toData());
}

TEST(DataItemDetailTest, ArchiveBytesOfAKnownRecordStayTheSame) {
  auto d = DataItemDetail::newDetail();
  d->setString("45000001", "jobid");
  d->setString("软件工程师", "jobname");
  d->setCellClass(platform::MutableArray::create());  // never archived
  d->setString("", "empty");
  d->setString("x", "jobid");  // replaced in its place

  ArchiveBytes expected;
  // The expected bytes are built by hand: jobid keeps its first place although its value was
  // replaced with "x", and the empty value is written like any other text.
  expected.u8(10).text("DataItemDetail").u32(0).u32(1);  // an object: no keyed values, one unkeyed
  expected.u8(9).u32(3);                                 // its map of three pairs, in order
  expected.text("jobid").u8(6).text("x");
  expected.text("jobname").u8(6).text("软件工程师");
  expected.text("empty").u8(6).text("");
  EXPECT_EQ(d->toData(), expected.bytes);

  // A record an answer was read into is stored the same way.
  auto loaded = DataLoadAndParser::initWithData(
                    std::string_view("<responsemessage><result>1</result><resultbody><item><jobid>x</jobid>"
                                     "<jobname>软件工程师</jobname><empty></empty></item></resultbody>"
                                     "</responsemessage>"))
                    ->getResult();
  // The parsed answer yields a single item whose archive equals the hand-built record.
  ASSERT_EQ(loaded->count(), 1u);
  EXPECT_EQ(loaded->getItem(0)->toData(), expected.bytes);
}

// Records of every size come back from an archive with their pairs in order, and what is read back
// is a whole record: replacing keeps a key's place, removal keeps the rest's order, a new key goes
// last, and archiving it again gives the same bytes.
TEST(DataItemDetailTest, ArchivesOfManyKeysRoundTripAsWholeRecords) {
  // Sizes from one key to 300 are round-tripped.
  for (int keys : {1, 9, 17, 40, 300}) {
    auto d = DataItemDetail::newDetail();
    std::vector<std::string> order;
    for (int i = 0; i < keys; ++i) {
      // Three key forms by i mod 3: a short "k" key, a long key with multibyte and markup
      // characters, and a key of more than 300 characters.
      std::string key = i % 3 == 0 ? "k" + std::to_string(i)
                        : i % 3 == 1
                            ? "职位名称<&" + std::to_string(i) + "&> a key too long for a short string"
                            : std::string(300, 'x') + std::to_string(i);
      // Odd i gets non-empty text that grows with i; even i gets empty text.
      d->setString(i % 2 ? "上海" + std::string(static_cast<std::size_t>(i), '8') : "", key);
      order.push_back(key);
    }
    const platform::Data bytes = d->toData();
    auto back = DataItemDetail::FromData(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->dictData()->allKeys(), order) << keys;
    EXPECT_TRUE(back->isEqualToDataItemDetail(d.get()));
    // Archiving the decoded record again gives the same bytes.
    EXPECT_EQ(back->toData(), bytes);

    // The decoded record must behave like any other: a replaced key stays in place, a removed key
    // leaves the others in order, and a new key goes last.
    back->setString("replaced", order.front());
    back->setInt(7, "new");
    if (keys > 1) back->dictData()->removeObjectForKey(order[1]);
    std::vector<std::string> expected = order;
    if (keys > 1) expected.erase(expected.begin() + 1);
    expected.push_back("new");
    EXPECT_EQ(back->dictData()->allKeys(), expected) << keys;
    EXPECT_EQ(back->getString(order.front()), "replaced");
    EXPECT_EQ(back->getInt("new"), 7);
    EXPECT_FALSE(keys > 1 && back->hasKey(order[1]));
    auto again = DataItemDetail::FromData(back->toData());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->dictData()->allKeys(), expected);
  }
}

// A list's reader of many records against the full decode of each, over random archives of a
// record's own shape and of others near it (empty or repeated keys, other kinds and classes, more
// or fewer values, cut short, bytes changed): the same records or none, the same pairs in the same
// order, and the same after the same changes, read many to one reader and kept after it is gone.
TEST(DataItemDetailTest, AListsReaderAgreesWithTheFullDecode) {
  // The fixed seed 4242 makes the random archives the same on every run.
  std::mt19937 rng(4242);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The texts are empty, one character, multibyte, 15 and 16 characters, and 3000 characters long.
  const std::string texts[] = {
      "", "x", "上海", std::string(15, 'a'), std::string(16, 'b'), std::string(3000, 'c')};
  auto archive = [&] {
    ArchiveBytes b;
    // Shape 0 and the unused cases give a well-formed record. Shape 1 changes the first byte to 9,
    // 2 the class name, 3 adds a keyed value, 4 and 5 change the unkeyed count, and 6 the map's
    // byte. Shape 7 adds empty keys, 8 repeated keys, 9 non-text values, 10 cuts the bytes short,
    // and 11 alters one byte.
    const int shape = pick(12);
    b.u8(shape == 1 ? 9 : 10).text(shape == 2 ? "DataItemResult" : "DataItemDetail");
    if (shape == 3) {
      b.u32(1).text("k").u8(6).text("v");
    } else {
      b.u32(0);
    }
    b.u32(shape == 4 ? 2 : shape == 5 ? 0 : 1);
    // One archive in four gets up to 49 pairs, the others up to 5.
    const int n = pick(4) == 0 ? pick(50) : pick(6);
    b.u8(shape == 6 ? 8 : 9).u32(static_cast<std::uint32_t>(n));
    for (int i = 0; i < n; ++i) {
      const int k = pick(40);
      // Shape 8 uses k % 3, so at most three keys exist and they repeat; otherwise k + 100 * i
      // keeps every key distinct, since k stays below 40.
      b.text(shape == 7 && k == 0 ? "" : "key" + std::to_string(shape == 8 ? k % 3 : k + 100 * i));
      if (shape == 9 && k < 4)
        b.u8(static_cast<std::uint8_t>(k == 0 ? 0 : k == 1 ? 3 : k == 2 ? 9 : 10)).u32(0);
      else
        b.u8(6).text(texts[pick(6)]);
    }
    // Shape 4 announces two unkeyed values but adds only a single extra byte for the second.
    if (shape == 4) b.u8(0);
    // Shape 10 cuts the archive to a random shorter length, but only when it has more than seven
    // bytes.
    if (shape == 10 && b.bytes.size() > 7)
      b.bytes.resize(static_cast<std::size_t>(pick(static_cast<int>(b.bytes.size()))));
    // XOR with a value from 1 to 255 always changes the chosen byte.
    if (shape == 11)
      b.bytes[static_cast<std::size_t>(pick(static_cast<int>(b.bytes.size())))] ^=
          static_cast<std::uint8_t>(1 + pick(255));
    // One archive in 20 gets a stray zero byte at its end.
    if (pick(20) == 0) b.u8(0);
    return b.bytes;
  };
  // Two decodes agree when both are null, or when they have the same key order, the same text and
  // the same archive bytes.
  auto same = [](const DataItemDetail* a, const DataItemDetail* b) {
    if (!a || !b) return a == b;
    return a->dictData()->allKeys() == b->dictData()->allKeys() && a->isEqualToDataItemDetail(b) &&
           a->toData() == b->toData();
  };
  int records = 0;
  for (int list = 0; list < 60; ++list) {
    std::vector<std::shared_ptr<DataItemDetail>> listed, whole;
    {
      // The reader lives only in this block, so the records it returned are checked after it has
      // been destroyed.
      DataItemDetail::ArchiveReader reader;
      for (int row = 0; row < 20; ++row) {
        const platform::Data bytes = archive();
        listed.push_back(reader.read(bytes));
        whole.push_back(DataItemDetail::FromData(bytes));
      }
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
      ASSERT_TRUE(same(listed[i].get(), whole[i].get())) << list << "/" << i;
      if (!listed[i]) continue;
      ++records;
      // The same edits are made to both copies, and they must still agree, so the reader's records
      // are fully usable and not only readable.
      for (auto* d : {listed[i].get(), whole[i].get()}) {
        const auto keys = d->dictData()->allKeys();
        if (!keys.empty()) d->setString("changed", keys.back());
        if (keys.size() > 1) d->dictData()->removeObjectForKey(keys.front());
        d->setString("added", "new key");
      }
      EXPECT_TRUE(same(listed[i].get(), whole[i].get())) << list << "/" << i;
    }
  }
  // More than 300 of the 1200 rows must decode, so the comparison is not mostly between nulls.
  EXPECT_GT(records, 300);
}

TEST(DataItemResultTest, ArchiveBytesOfAKnownResultStayTheSame) {
  auto r = DataItemResult::create();
  r->setStatusCode(-4);
  r->setHasError(true);
  r->setMessage("网络");
  r->detailInfo()->setString("d", "k");
  auto row = DataItemDetail::newDetail();
  row->setString("1", "id");
  r->addItem(row);
  r->addItem(DataItemDetail::newDetail());

  // Builds the expected bytes of one record holding the given text pairs, laid out as in the
  // record test above.
  auto record = [](std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    ArchiveBytes b;
    b.u8(10).text("DataItemDetail").u32(0).u32(1).u8(9).u32(static_cast<std::uint32_t>(pairs.size()));
    for (auto [key, value] : pairs) b.text(key).u8(6).text(value);
    return b.bytes;
  };
  const platform::Data detail = record({{"k", "d"}}), first = record({{"id", "1"}}), second = record({});
  ArchiveBytes expected;
  // The result is written as an object with eight keyed values, in this fixed order.
  expected.u8(10).text("DataItemResult").u32(8);
  // With two rows added, maxCount is written as 2.
  expected.text("maxCount").u8(3).u64(2);
  // The status -4 is written as its 64-bit two's-complement bit pattern.
  expected.text("statusCode").u8(3).u64(static_cast<std::uint64_t>(-4));
  expected.text("hasError").u8(2);
  expected.text("parserError").u8(1);
  expected.text("itemUniqueKeyName").u8(6).text("");
  expected.text("errorMessage").u8(6).text("网络");
  // A nested record is written as its length followed by its own bytes; the two rows of dataList
  // follow the same form.
  expected.text("detailInfo").u8(7).u32(static_cast<std::uint32_t>(detail.size())).raw(detail);
  expected.text("dataList").u8(8).u32(2);
  expected.u8(7).u32(static_cast<std::uint32_t>(first.size())).raw(first);
  expected.u8(7).u32(static_cast<std::uint32_t>(second.size())).raw(second);
  expected.u32(0);
  EXPECT_EQ(r->toData(), expected.bytes);
}

TEST(DataItemDetailTest, DamagedArchivesDecodeToNothing) {
  auto d = DataItemDetail::newDetail();
  d->setString("value", "key");
  platform::Data good = d->toData();
  // An empty buffer decodes to null.
  EXPECT_EQ(DataItemDetail::FromData({}), nullptr);
  // Cuts after the first byte, at half the length and one byte short of the end must all fail.
  for (std::size_t cut : {std::size_t{1}, good.size() / 2, good.size() - 1}) {
    EXPECT_EQ(DataItemDetail::FromData(platform::Data(good.begin(), good.begin() + static_cast<long>(cut))),
              nullptr)
        << "cut at " << cut;
  }
  EXPECT_EQ(DataItemDetail::FromData(platform::dataFromString("not an archive at all")), nullptr);
  // A whole archive of something else is not a record.
  auto other = platform::KeyedArchiver::archivedDataWithRootObject(Value("text"));
  EXPECT_EQ(DataItemDetail::FromData(other), nullptr);
}

TEST(DataItemDetailTest, FormCellFields) {
  auto d = DataItemDetail::newDetail();
  // With no tag set, the tag reads 0 and hasTableCellTag is false.
  EXPECT_EQ(d->getTableCellTag(), 0);
  EXPECT_FALSE(d->hasTableCellTag());
  d->setTableCellTag(5);
  EXPECT_EQ(d->getTableCellTag(), 5);
  EXPECT_TRUE(d->hasTableCellTag());
  EXPECT_EQ(DataItemDetail::keyInputValue(), "<&InputValue&>");
  d->setInputIsPassword(true);
  // The password flag is stored as the text "1" under its marker key.
  EXPECT_EQ(d->getString("<&InputIsPassword&>"), "1");
  d->setItemTitle("title");
  EXPECT_EQ(d->getItemTitle(), "title");
  // When unset, the maximum count reads 0.
  EXPECT_EQ(d->getInputMaxChineseWordsCount(), 0);
}

TEST(NSMutableSortedDictionaryTest, KeepsTheOrderKeysWereLastSet) {
  auto d = NSMutableSortedDictionary::dictionary();
  d->setObject(Value("1"), "a");
  d->setObject(Value("2"), "b");
  d->setObject(Value("3"), "a");
  // Setting "a" again moves it after "b": this map follows the last set, unlike a record, where a
  // replaced key keeps its place.
  EXPECT_EQ(d->allKeys(), (std::vector<std::string>{"b", "a"}));
  // An empty separator falls back to ",".
  EXPECT_EQ(d->joinAllKeysBySeparator(""), "b,a");
  EXPECT_EQ(d->joinAllValuesBySeparator("-"), "2-3");
  EXPECT_EQ(d->getDictionary()->allKeys(), d->allKeys());

  d->setObject(Value(), "c");
  // Setting a null value stores nothing, so the count stays 2.
  EXPECT_EQ(d->count(), 2u);
  d->removeObjectForKey("b");
  // Removing a key that is absent changes nothing.
  d->removeObjectForKey("absent");
  EXPECT_EQ(d->allKeys(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(d->objectForKey("a").stringValue(), "3");
  // A missing key reads as a null Value.
  EXPECT_TRUE(d->objectForKey("b").isNull());
}

TEST(NSMutableSortedDictionaryTest, JoinKeepsPositionsOfNonTextValues) {
  auto d = NSMutableSortedDictionary::dictionary();
  d->setObject(Value("x"), "1");
  d->setObject(Value(5), "2");
  d->setObject(Value("y"), "3");
  // A non-text value adds an empty slot, so the positions stay aligned: "x||y".
  EXPECT_EQ(d->joinAllValuesBySeparator("|"), "x||y");
  EXPECT_EQ(d->allValues().size(), 3u);

  auto plain = platform::MutableDictionary::create();
  plain->setObject(Value("p"), "k1");
  plain->setObject(Value("q"), "k2");
  // setDictionary replaces the contents with the plain map's pairs, in that map's order.
  d->setDictionary(*plain);
  EXPECT_EQ(d->joinAllKeysBySeparator(";"), "k1;k2");
  d->setDictionary(*d->getDictionary());  // its own map: unchanged
  EXPECT_EQ(d->count(), 2u);
  d->removeAllObjects();
  // An empty map joins to "".
  EXPECT_EQ(d->joinAllKeysBySeparator(","), "");
}

// The ordered map against a plain model (a std::map for the pairs, a list for the order) under
// seeded random mixes of every change: after each step the keys, the values, their order, the
// joins and the plain map beside it agree with the model. Values are text (empty too), numbers
// whose bits all vary, and nulls that must store nothing.
TEST(NSMutableSortedDictionaryTest, AgreesWithAPlainModelThroughRandomChanges) {
  for (std::uint64_t seed : {1u, 29u, 4099u}) {
    std::mt19937_64 random(seed);
    auto d = NSMutableSortedDictionary::dictionary();
    std::map<std::string, Value> values;
    std::vector<std::string> order;
    // The key universe depends on the seed: seed 1 gives 4 keys, 29 gives 15 and 4099 gives 5.
    const int universe = 3 + static_cast<int>(seed % 17);
    // Key 0 is the empty string, so empty keys are exercised too.
    auto keyOf = [](std::uint64_t n) { return n == 0 ? std::string() : "key" + std::to_string(n); };
    auto valueOf = [&]() -> Value {
      switch (random() % 5) {
        case 0:
          return Value();
        case 1:
          return Value(static_cast<long long>(random()));
        case 2:
          return Value("");
        default:
          return Value("v" + std::to_string(random()));
      }
    };
    // In the model, a null value changes nothing; any other value moves its key to the end.
    auto modelSet = [&](const std::string& key, const Value& value) {
      if (value.isNull()) return;
      order.erase(std::remove(order.begin(), order.end(), key), order.end());
      order.push_back(key);
      values[key] = value;
    };
    auto modelRemove = [&](const std::string& key) {
      order.erase(std::remove(order.begin(), order.end(), key), order.end());
      values.erase(key);
    };
    // The model's join uses "," when the separator is empty and writes non-text values as empty
    // text.
    auto join = [&](bool keys, const std::string& separator) {
      std::string out;
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i) out += separator.empty() ? "," : separator;
        const Value& v = values.at(order[i]);
        out += keys ? order[i] : (v.isString() ? v.stringValue() : "");
      }
      return out;
    };
    for (int step = 0; step < 2000; ++step) {
      const std::string key = keyOf(random() % universe);
      // Of ten outcomes, two remove one key, one removes a batch, one merges or replaces from
      // another map, one clears everything once in 40 tries, and five set a single value.
      switch (random() % 10) {
        case 0:
        case 1: {
          d->removeObjectForKey(key);
          modelRemove(key);
          break;
        }
        case 2: {
          std::vector<std::string> some;
          for (int n = static_cast<int>(random() % 4); n > 0; --n) some.push_back(keyOf(random() % universe));
          d->removeObjectsForKeys(some);
          for (const auto& k : some) modelRemove(k);
          break;
        }
        case 3: {
          // Another map's pairs, in its order, each moving to the end; nulls in it store nothing.
          auto other = platform::MutableDictionary::create();
          std::vector<std::pair<std::string, Value>> added;
          for (int n = static_cast<int>(random() % 5); n > 0; --n) {
            const std::string k = keyOf(random() % universe);
            const Value v = valueOf();
            if (v.isNull()) continue;
            other->setObject(v, k);
          }
          // The model replays the other map's own enumeration order, which is the order in which
          // its pairs must arrive.
          other->enumerate([&](const std::string& k, const Value& v) {
            added.emplace_back(k, v);
            return true;
          });
          // One time in four the other map replaces everything: the model is cleared first and
          // then given the same pairs.
          if (random() % 4 == 0) {
            d->setDictionary(*other);
            order.clear();
            values.clear();
          } else {
            d->addEntriesFromDictionary(*other);
          }
          for (const auto& [k, v] : added) modelSet(k, v);
          break;
        }
        case 4:
          if (random() % 40 == 0) {
            d->removeAllObjects();
            order.clear();
            values.clear();
          }
          break;
        default: {
          const Value v = valueOf();
          // setObject and setValue must behave the same, so they are picked at random against a
          // single model.
          if (random() % 2) {
            d->setObject(v, key);
          } else {
            d->setValue(v, key);
          }
          modelSet(key, v);
        }
      }
      ASSERT_EQ(d->count(), values.size()) << seed << " " << step;
      ASSERT_EQ(d->allKeys(), order) << seed << " " << step;
      std::vector<Value> expected;
      for (const auto& k : order) expected.push_back(values.at(k));
      ASSERT_EQ(d->allValues(), expected) << seed << " " << step;
      std::vector<std::string> plainKeys;
      // The plain dictionary view must enumerate in the same order and with the same values.
      d->getDictionary()->enumerate([&](const std::string& k, const Value& v) {
        plainKeys.push_back(k);
        EXPECT_EQ(v, values.at(k));
        return true;
      });
      ASSERT_EQ(plainKeys, order) << seed << " " << step;
      // Every possible key is looked up, so absent and removed keys are checked as well.
      for (int n = 0; n < universe; ++n) {
        const auto it = values.find(keyOf(n));
        ASSERT_EQ(d->objectForKey(keyOf(n)), it == values.end() ? Value() : it->second)
            << seed << " " << step;
      }
      ASSERT_EQ(d->joinAllKeysBySeparator(""), join(true, "")) << seed << " " << step;
      ASSERT_EQ(d->joinAllKeysBySeparator(" / "), join(true, " / ")) << seed << " " << step;
      ASSERT_EQ(d->joinAllValuesBySeparator(""), join(false, "")) << seed << " " << step;
      ASSERT_EQ(d->joinAllValuesBySeparator("|"), join(false, "|")) << seed << " " << step;
    }
  }
}

}  // namespace
}  // namespace kavro
