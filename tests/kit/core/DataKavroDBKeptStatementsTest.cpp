// The store's value statements are prepared once and kept: a use that failed, a table that went
// away and came back, a nested use of the same statement and a closed database must all leave the
// values right.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kit/core/DataKavroDB.h"
#include "tests/support/TempHome.h"
#include "tests/support/VirtualRunLoop.h"

namespace kavro {
namespace {

constexpr std::string_view Type = "STORE_KEPT";

using DataKavroDBKeptStatementsTest = test::VirtualRunLoopTest;

// A trigger aborts any update of the row keyed 'locked'. Three rounds check two things: each
// failed use leaves the kept statement ready for the next key, and the message is the trigger's
// own text.
TEST_F(DataKavroDBKeptStatementsTest, AFailedWriteLeavesTheStatementUsableAndOtherValuesIntact) {
  test::TempHome home;
  auto db_ = std::make_unique<DataKavroDB>("kept.db");
  ASSERT_TRUE(db_->isOpen());
  // The row is inserted before the trigger exists. The assertions read a positive return as
  // success and 0 as failure.
  ASSERT_GT(db_->setIntValue(Type, "locked", 1), 0);
  ASSERT_TRUE(
      db_->execSQL("CREATE TRIGGER lock_row BEFORE UPDATE ON DATA_INT_VALUE WHEN OLD.DATA_KEY='locked' "
                   "BEGIN SELECT RAISE(ABORT, 'row is locked'); END"));
  for (int round = 0; round < 3; ++round) {
    // Only the trigger raises 'row is locked', so this write reached an UPDATE of the existing
    // row. Had it gone through, it would have stored 2, 3 or 4.
    EXPECT_EQ(db_->setIntValue(Type, "locked", 2 + round), 0);
    EXPECT_EQ(db_->getErrorMessage(), "row is locked");
    // The keys free0, free1 and free2 are new rows, which an update trigger never fires on. Each
    // must succeed right after the failed use.
    EXPECT_GT(db_->setIntValue(Type, "free" + std::to_string(round), 10 + round), 0);
  }
  // The value is still 1 because none of the three aborted updates changed the row.
  EXPECT_EQ(db_->getIntValue(Type, "locked"), 1);
  EXPECT_EQ(db_->getIntValue(Type, "free0"), 10);
  EXPECT_EQ(db_->getIntValue(Type, "free2"), 12);
}

// The table is dropped under a kept statement. Writes and reads must fail softly until the table
// is made again, and then work as before.
TEST_F(DataKavroDBKeptStatementsTest, ATableDroppedAndMadeAgainIsWrittenAndReadAgain) {
  test::TempHome home;
  auto db_ = std::make_unique<DataKavroDB>("kept.db");
  ASSERT_TRUE(db_->isOpen());
  const std::string value(300, 's');
  ASSERT_GT(db_->setStrValue(Type, "k", value), 0);
  ASSERT_EQ(db_->getStrValue(Type, "k"), value);
  ASSERT_TRUE(db_->execSQL("DROP TABLE DATA_STR_VALUE"));

  // With the table gone, the write returns 0 and the SQLite message names the missing table. Reads
  // answer empty and false rather than failing.
  EXPECT_EQ(db_->setStrValue(Type, "k", "lost"), 0);
  EXPECT_NE(db_->getErrorMessage().value_or("").find("no such table"), std::string::npos);
  EXPECT_EQ(db_->getStrValue(Type, "k"), "");
  EXPECT_FALSE(db_->hasStrItem(Type, "k"));

  // The table is made again with the same columns. Two writes to one key must leave a single row,
  // so the second one updates rather than adds.
  ASSERT_TRUE(
      db_->execSQL("CREATE TABLE [DATA_STR_VALUE]([ID] INTEGER PRIMARY KEY, [DATA_TYPE] CHAR(100) NOT NULL, "
                   "[DATA_KEY] CHAR(200) NOT NULL, [DATA_VALUE] TEXT, [DATA_ADDTIME] TIMESTAMP NOT NULL)"));
  EXPECT_GT(db_->setStrValue(Type, "k", "back"), 0);
  EXPECT_GT(db_->setStrValue(Type, "k", "again"), 0);
  EXPECT_EQ(db_->getStrValue(Type, "k"), "again");
  EXPECT_EQ(db_->tableRows("DATA_STR_VALUE", std::nullopt), 1);
}

TEST_F(DataKavroDBKeptStatementsTest, ValuesBoundWithoutACopyDoNotReachTheNextUse) {
  test::TempHome home;
  auto db_ = std::make_unique<DataKavroDB>("kept.db");
  ASSERT_TRUE(db_->isOpen());
  {
    // This string and the bytes below die at the block's end. The later reads of "a" match only if
    // the stored values came from these writes, not from dead memory.
    std::string passing = "first value, gone after this block";
    platform::Data bytes(64, 0x11);
    ASSERT_GT(db_->setStrValue(Type, "a", passing), 0);
    ASSERT_GT(db_->setBinValue(Type, "a", bytes), 0);
  }
  // The next uses bind every parameter afresh: another key, an empty value, a read.
  EXPECT_GT(db_->setStrValue(Type, "b", ""), 0);
  // An empty Data is stored as a zero-length blob, not NULL, as the typeof query shows.
  // getBinValue then gives a present but empty value.
  EXPECT_GT(db_->setBinValue(Type, "b", platform::Data()), 0);
  EXPECT_EQ(db_->getStrValue(Type, "a"), "first value, gone after this block");
  EXPECT_EQ(db_->getStrValue(Type, "b"), "");
  EXPECT_EQ(db_->getBinValue(Type, "a"), platform::Data(64, 0x11));
  ASSERT_TRUE(db_->getBinValue(Type, "b").has_value());
  EXPECT_TRUE(db_->getBinValue(Type, "b")->empty());
  EXPECT_EQ(db_->get_cell("select typeof(DATA_VALUE) from DATA_BIN_VALUE where DATA_KEY='b'"), "blob");
  // deleteStrValue returns the number of rows removed: here the one row of key "a", while "b"
  // stays.
  EXPECT_EQ(db_->deleteStrValue(Type, "a"), 1);
  EXPECT_FALSE(db_->hasStrItem(Type, "a"));
  EXPECT_TRUE(db_->hasStrItem(Type, "b"));
}

// After close, every call returns its empty, false or zero answer instead of failing hard.
TEST_F(DataKavroDBKeptStatementsTest, AClosedStoreFailsSoftlyAndReopeningReadsWhatWasWritten) {
  test::TempHome home;
  auto db_ = std::make_unique<DataKavroDB>("kept.db");
  ASSERT_TRUE(db_->isOpen());
  ASSERT_GT(db_->setStrValue(Type, "k", "kept"), 0);
  ASSERT_GT(db_->setIntValue(Type, "n", 7), 0);
  db_->close();
  EXPECT_EQ(db_->getStrValue(Type, "k"), "");
  EXPECT_EQ(db_->setIntValue(Type, "n", 8), 0);
  EXPECT_FALSE(db_->hasIntItem(Type, "n"));
  EXPECT_EQ(db_->deleteStrValue(Type, "k"), 0);

  // A new store on the same file reads the values written before close. The refused write of 8
  // left 7 in place.
  db_ = std::make_unique<DataKavroDB>("kept.db");
  EXPECT_EQ(db_->getStrValue(Type, "k"), "kept");
  EXPECT_EQ(db_->getIntValue(Type, "n"), 7);
}

// A kept statement binds only what differs from its last use. Two stores get the same random calls:
// one through buffers rewritten in place (the same place and length holding new text, which
// SQLite must read anew at each step), the other through strings that nothing else ever occupied,
// so every one of its values is bound afresh. Refused and failing calls, transactions, new seconds
// and reopened stores included: every answer, message, stamp and stored row must agree.
TEST_F(DataKavroDBKeptStatementsTest, ValuesRewrittenInPlaceAnswerAsValuesBoundAfresh) {
  test::TempHome home;
  // Two stores on separate files get the same call each step. Store 0 is fed through reused
  // buffers and store 1 through fresh strings.
  std::unique_ptr<DataKavroDB> stores[2];
  const char* files[2] = {"in_place.db", "afresh.db"};
  // Each store is dropped before it is made again. A reopen mid-run therefore also checks that no
  // kept statement outlives its database.
  auto open = [&] {
    for (int s = 0; s < 2; ++s) {
      stores[s].reset();
      stores[s] = std::make_unique<DataKavroDB>(files[s]);
      ASSERT_TRUE(stores[s]->isOpen());
    }
  };
  open();
  // The extra table and triggers go into both stores alike, so their answers can still agree.
  for (auto& db : stores) {
    // A table of the values' shape that is none of theirs: its statements are kept by their text.
    ASSERT_TRUE(db->execSQL(
        "CREATE TABLE OTHER_VALUE(ID INTEGER PRIMARY KEY, DATA_TYPE NOT NULL, DATA_KEY NOT NULL, DATA_VALUE, "
        "DATA_ADDTIME NOT NULL)"));
    // The triggers refuse inserts and updates of key 'k013' in the string table. That key comes
    // from k == 3 ("k0" + "13"), so some string writes fail with 'refused' on both stores.
    for (const char* event : {"INSERT", "UPDATE"})
      ASSERT_TRUE(db->execSQL(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
                              " ON DATA_STR_VALUE WHEN NEW.DATA_KEY='k013' BEGIN SELECT RAISE(ABORT, "
                              "'refused'); END"));
  }

  // Slots 0, 1 and 2 hold store 0's type, key and text. Each slot is one buffer reused call after
  // call.
  std::string inPlace[3];  // type, key, text
  platform::Data bytesInPlace;
  // A deque never moves its elements on emplace_back, so each string stays alive at its own
  // address for the whole test.
  std::deque<std::string> afresh;  // never freed: no value is where another was
  // The text as store s takes it.
  auto arg = [&](int s, int slot, const std::string& text) -> std::string_view {
    if (s == 1) return afresh.emplace_back(text);
    std::string& buf = inPlace[slot];
    if (buf.size() == text.size())
      buf.replace(0, text.size(), text);
    else
      buf = text;
    return buf;
  };
  std::deque<platform::Data> bytesAfresh;
  // Bytes follow the same rule: store 0 copies into one Data in place when lengths match, and
  // store 1 gets a new Data each time.
  auto bytesArg = [&](int s, const std::string& text) -> const platform::Data& {
    if (s == 1) return bytesAfresh.emplace_back(text.begin(), text.end());
    if (bytesInPlace.size() == text.size())
      std::copy(text.begin(), text.end(), bytesInPlace.begin());
    else
      bytesInPlace.assign(text.begin(), text.end());
    return bytesInPlace;
  };

  // A fixed seed keeps the run repeatable, and pick(n) yields 0 to n-1 by remainder.
  std::mt19937 rng(20261212);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto randomText = [&](int size) {
    std::string t(static_cast<std::size_t>(size), ' ');
    for (char& c : t) c = static_cast<char>('a' + pick(26));
    return t;
  };
  const std::string_view tables[] = {"DATA_INT_VALUE", "DATA_STR_VALUE", "DATA_BIN_VALUE", "OTHER_VALUE"};
  // Each row of the four tables is dumped as text, ordered by ID. quote() keeps blobs, NULLs and
  // texts distinct, and a failed query counts as no rows.
  auto rows = [&](DataKavroDB& db) {
    std::string all;
    for (auto table : tables) {
      for (const auto& row : db.get_all("select ID || ' ' || DATA_TYPE || ' ' || DATA_KEY || ' ' || "
                                        "quote(DATA_VALUE) || ' ' || DATA_ADDTIME as r from " +
                                        std::string(table) + " order by ID")
                                 .value_or(std::vector<SqlRow>{}))
        all += row->objectForKey("r")->stringValue() + "\n";
    }
    return all;
  };

  for (int step = 0; step < 1500; ++step) {
    // Every draw before either store is called. Mostly three types and twenty keys of one length
    // each; now and then none, or a longer one.
    const int t = pick(20);
    // t == 0 gives an empty type and t == 1 the longer one. Otherwise t % 3 picks TYPE_A, TYPE_B
    // or TYPE_C; for example, t == 5 gives "TYPE_C".
    const std::string type = t == 0 ? "" : t == 1 ? "TYPE_LONGER" : "TYPE_" + std::string(1, 'A' + t % 3);
    const int k = pick(25);
    // k == 24 gives an empty key, and 20 to 23 give "key-20" to "key-23". 0 to 19 give "k010" to
    // "k029", all four characters long.
    const std::string key = k == 24   ? ""
                            : k >= 20 ? "key-" + std::to_string(k)
                                      : "k0" + std::to_string(10 + k);
    // Text is mostly 8 characters long. One draw in ten gives 0, 150 or 300 instead.
    const int size = pick(10) == 0 ? pick(3) * 150 : 8;
    const std::string text = randomText(size);
    // op runs from 0 to 19, and 15 to 19 fall to the default string write. String writes are
    // therefore 7 of the 20 ops.
    const int op = pick(20);
    const std::string_view table = tables[pick(4)];
    const bool asNewest = pick(2);
    std::string answers[2];
    for (int s = 0; s < 2; ++s) {
      DataKavroDB& db = *stores[s];
      std::string& out = answers[s];
      // ty and ke call arg anew each time. In op 7, the type passes through its buffer four times
      // in one step.
      const auto ty = [&] { return arg(s, 0, type); };
      const auto ke = [&] { return arg(s, 1, key); };
      switch (op) {
        case 0:
          // The stored int encodes size and t. For example, size 150 and t 7 store 150007.
          out = std::to_string(db.setIntValue(ty(), ke(), size * 1000 + t));
          break;
        case 1:
          out = std::to_string(db.getIntValue(ty(), ke()));
          break;
        case 2:
        case 3:
          out = std::to_string(db.setStrValue(ty(), ke(), arg(s, 2, text)));
          break;
        case 4:
          out = db.getStrValue(ty(), ke());
          break;
        case 5:
          out = std::to_string(db.setBinValue(ty(), ke(), bytesArg(s, text)));
          break;
        case 6: {
          const auto v = db.getBinValue(ty(), ke());
          out = v ? std::string(v->begin(), v->end()) : "none";
          break;
        }
        case 7:
          out = std::to_string(db.hasIntItem(ty(), ke())) + std::to_string(db.hasStrItem(ty(), ke())) +
                std::to_string(db.hasBinItem(ty(), ke())) + std::to_string(db.hasTypeItem(table, ty()));
          break;
        case 8:
          out = std::to_string(db.removeTypeItem(table, ty(), ke()));
          break;
        case 9: {
          auto record = DataItemDetail::newDetail();
          record->setString(text, "body");
          out = std::to_string(asNewest ? db.saveItemCacheAsNewest(ty(), ke(), *record)
                                        : db.saveItemCache(ty(), ke(), *record));
          break;
        }
        case 10: {
          const auto record = db.getItemCache(ty(), ke());
          out = record ? record->getString("body") : "none";
          break;
        }
        case 11: {
          const auto list = db.getNewestItemCacheList(table, ty(), 1 + size % 5);
          for (const auto& row : list->dataList()) out += row->getString("body") + ",";
          break;
        }
        case 12:
          out = std::to_string(db.keepItemsWithOnlyNewest(table, ty(), t % 4)) +
                std::to_string(db.removeInvalidItems(table, ty()));
          break;
        case 13:
          // t % 3 picks begin, commit or rollback. Transactions thus open and close at random, and
          // a commit or rollback may come with none open.
          out = std::to_string(t % 3 == 0 ? db.begin() : t % 3 == 1 ? db.commit() : db.rollback());
          break;
        case 14: {  // a record, for that table's newest list
          auto record = DataItemDetail::newDetail();
          record->setString(text, "body");
          auto values = platform::MutableDictionary::create();
          values->setObject(platform::Value(record->toData()), "DATA_VALUE");
          // The record's data goes into OTHER_VALUE under key "item." + key, passed through the
          // key's slot.
          out = std::to_string(db.setItemValue("OTHER_VALUE", ty(), arg(s, 1, "item." + key), values.get()));
          break;
        }
        default:
          out = std::to_string(db.setStrValue(ty(), ke(), arg(s, 2, text)));
          break;
      }
      // Each answer also carries the error message, the commit count and every table's change
      // stamp, so side effects must match as well as results.
      out += "|" + db.getErrorMessage().value_or("") + "|" + std::to_string(db.commitCount());
      for (auto name : tables) {
        const auto stamp = db.tableChangeStamp(name);
        out += " " + std::to_string(stamp.rows) + "/" + std::to_string(stamp.untold) + "/" +
               std::to_string(stamp.rollbacks);
      }
      // The message is cleared after it is read so that one step's error does not show up in the
      // next answer.
      db.setErrorMessage(std::nullopt);
    }
    ASSERT_EQ(answers[0], answers[1]) << "step " << step << " op " << op;
    if (step % 100 == 99) {
      // Every hundred steps, the full contents of all four tables are compared too.
      ASSERT_EQ(rows(*stores[0]), rows(*stores[1])) << "step " << step;
    }
    // One step in eight advances the virtual clock by 0 to 1.75 seconds (0.25 × 7), so
    // DATA_ADDTIME differs between writes.
    if (pick(8) == 0) clock().advance(0.25 * pick(8));
    // Both stores reopen after steps 499, 999 and 1499.
    if (step % 500 == 499) open();
  }
  EXPECT_EQ(rows(*stores[0]), rows(*stores[1]));
  // This guards against agreement by both stores being empty.
  EXPECT_NE(rows(*stores[0]), "");
}

// A subclass's own statement asked for again while a use still holds it.
class SlotProbe : public DataSQLiteDB {
 public:
  using DataSQLiteDB::DataSQLiteDB;
  // Slot 0 is held across a nested once() on the same slot. The nested call must get its own
  // statement so the outer binding survives; for example, 3 and 4 give 3004.
  std::int64_t twice(std::int64_t outer, std::int64_t inner) {
    Statement held = prepareSlot(0, "select ?");
    // -1 stands for any failure: no statement, a bind error or no row.
    if (!held || sqlite3_bind_int64(held.get(), 1, outer) != SQLITE_OK) return -1;
    std::int64_t nested = once(inner);
    if (sqlite3_step(held.get()) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(held.get(), 0) * 1000 + nested;
  }
  std::int64_t once(std::int64_t v) {
    Statement stmt = prepareSlot(0, "select ?");
    if (!stmt || sqlite3_bind_int64(stmt.get(), 1, v) != SQLITE_OK || sqlite3_step(stmt.get()) != SQLITE_ROW)
      return -1;
    return sqlite3_column_int64(stmt.get(), 0);
  }
  // SlotCount lies outside the slots in use, and the test expects prepareSlot to give an empty
  // Statement for it.
  bool outOfRange() { return !prepareSlot(SlotCount, "select 1"); }
};

TEST(DataSQLiteDBSlotTest, ASlotInUseGivesANestedCallItsOwnStatement) {
  test::TempHome home;
  SlotProbe db("slots.db");
  ASSERT_TRUE(db.isOpen());
  // The third call reuses slot 0 after the nested use, so the statement given back must still bind
  // and step correctly.
  EXPECT_EQ(db.once(5), 5);
  EXPECT_EQ(db.twice(3, 4), 3004);
  EXPECT_EQ(db.once(6), 6);
  EXPECT_TRUE(db.outOfRange());
  db.close();
  // After close, prepareSlot yields nothing, so once returns -1 rather than touching a closed
  // database.
  EXPECT_EQ(db.once(1), -1);
}

}  // namespace
}  // namespace kavro
