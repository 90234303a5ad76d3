#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "kit/core/DataAppCoreDB.h"
#include "kit/core/DataItemResult.h"
#include "kit/core/DataKavroDB.h"
#include "kit/core/DataSQLiteDB.h"
#include "kit/core/FSManager.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempHome.h"

namespace kavro {
namespace {

using platform::Value;

class DataSQLiteDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<DataSQLiteDB>("test.db");
    ASSERT_TRUE(db_->isOpen());
    ASSERT_TRUE(db_->execSQL("CREATE TABLE t(ID INTEGER PRIMARY KEY, DATA_VALUE, NAME TEXT)"));
  }
  std::shared_ptr<platform::MutableDictionary> map(
      std::initializer_list<std::pair<const char*, Value>> pairs) {
    auto m = platform::MutableDictionary::create();
    for (const auto& [k, v] : pairs) m->setObject(v, k);
    return m;
  }

  test::TempHome home_;
  std::unique_ptr<DataSQLiteDB> db_;
};

TEST_F(DataSQLiteDBTest, NumbersBindAsIntegersOrDoublesBytesAsBlobs) {
  EXPECT_EQ(db_->insert("t", *map({{"DATA_VALUE", Value(3)}})), 1);
  EXPECT_EQ(db_->insert("t", *map({{"DATA_VALUE", Value(3.5)}})), 2);
  EXPECT_EQ(db_->insert("t", *map({{"DATA_VALUE", Value(4.0)}})), 3);
  EXPECT_EQ(db_->insert("t", *map({{"DATA_VALUE", Value(std::int64_t{1} << 40)}})), 4);
  EXPECT_EQ(db_->insert("t", *map({{"DATA_VALUE", Value(platform::Data{0, 1, 2})}})), 5);
  auto types = db_->get_all("select typeof(DATA_VALUE) as k, DATA_VALUE as v from t order by ID");
  ASSERT_TRUE(types);
  ASSERT_EQ(types->size(), 5u);
  EXPECT_EQ((*types)[0]->valueForKey("k").stringValue(), "integer");
  EXPECT_EQ((*types)[1]->valueForKey("k").stringValue(), "real");
  EXPECT_EQ((*types)[1]->valueForKey("v").stringValue(), "3.5");
  EXPECT_EQ((*types)[2]->valueForKey("k").stringValue(), "integer");
  EXPECT_EQ((*types)[3]->valueForKey("v").stringValue(), "1099511627776");
  EXPECT_EQ((*types)[4]->valueForKey("k").stringValue(), "blob");
  // Anything else refuses the row.
  EXPECT_EQ(db_->insert("t", *map({{"DATA_VALUE", Value(platform::MutableDictionary::create())}})), 0);
  EXPECT_EQ(db_->insert("t", *platform::MutableDictionary::create()), 0);
  EXPECT_EQ(db_->insert("", *map({{"DATA_VALUE", Value(1)}})), 0);
}

TEST_F(DataSQLiteDBTest, WhereClausesPresentEmptyOrAbsent) {
  db_->insert("t", *map({{"NAME", Value("a")}}));
  db_->insert("t", *map({{"NAME", Value("b")}}));
  EXPECT_EQ(db_->tableRows("t", std::nullopt), 2);
  EXPECT_EQ(db_->tableRows("t", ""), 0) << "an empty clause makes the statement fail";
  EXPECT_TRUE(db_->getErrorMessage().has_value());
  EXPECT_EQ(db_->tableRows("t", "NAME=?", {Value("a")}), 1);
  EXPECT_EQ(db_->update("t", *map({{"NAME", Value("c")}}), "NAME=?", {Value("b")}), 1);
  auto rows = db_->queryStruct("t", std::nullopt, "ID desc");
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->count(), 2u);
  EXPECT_EQ(rows->getItem(0)->getString("NAME"), "c");
  EXPECT_EQ(rows->getItem(0)->getString("DATA_VALUE"), "") << "NULL reads as empty text";
  EXPECT_EQ(db_->delete_("t", "NAME=?", {Value("a")}), 1);
  EXPECT_EQ(db_->delete_("", std::nullopt), 0);
}

TEST_F(DataSQLiteDBTest, ReadsOfNoRows) {
  auto all = db_->get_all("select * from t");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  auto one = db_->get_one("select * from t");
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)->count(), 0u);
  EXPECT_FALSE(db_->get_cell("select NAME from t"));
  EXPECT_FALSE(db_->get_all("select * from missing_table"));
  EXPECT_FALSE(db_->hasTable("missing_table"));
  EXPECT_TRUE(db_->hasTable("t"));
}

TEST_F(DataSQLiteDBTest, ValuesAndNamesCannotInjectSql) {
  const char* hostile = "x'); DROP TABLE t; --";
  db_->insert("t", *map({{"NAME", Value(hostile)}}));
  EXPECT_TRUE(db_->hasTable("t"));
  EXPECT_EQ(db_->get_cell("select NAME from t"), hostile);
  EXPECT_FALSE(db_->hasTable("t' or '1'='1"));
  // A table name with a backtick is one strange name, not a way out of the quotes.
  EXPECT_EQ(db_->tableRows("t` where 1=1; --", std::nullopt), 0);
  EXPECT_EQ(DataSQLiteDB::quoteIdentifier("a`b"), "`a``b`");
}

TEST_F(DataSQLiteDBTest, TruncateTransactionsAndPreparedStatements) {
  db_->begin();
  for (int i = 0; i < 5; ++i) db_->insert("t", *map({{"NAME", Value(std::to_string(i))}}));
  EXPECT_TRUE(db_->rollback());
  EXPECT_EQ(db_->tableRows("t", std::nullopt), 0);
  db_->insert("t", *map({{"NAME", Value("x")}}));
  EXPECT_FALSE(db_->truncateTable(""));
  EXPECT_TRUE(db_->truncateTable("t"));
  EXPECT_EQ(db_->tableRows("t", std::nullopt), 0);
  EXPECT_TRUE(db_->compressDB());

  sqlite3_stmt* stmt = db_->query("select 7");
  ASSERT_NE(stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 7);
  sqlite3_finalize(stmt);
  EXPECT_EQ(db_->query("select from"), nullptr);
}

TEST_F(DataSQLiteDBTest, ChangeStampsMoveWithTheirTablesRows) {
  ASSERT_TRUE(db_->execSQL("CREATE TABLE other(ID INTEGER PRIMARY KEY, NAME TEXT)"));
  auto stamp = db_->tableChangeStamp("t");
  auto next = [&](const char* sql) {
    EXPECT_TRUE(db_->execSQL(sql)) << sql;
    auto now = db_->tableChangeStamp("t");
    bool moved = !(now == stamp);
    stamp = now;
    return moved;
  };
  EXPECT_TRUE(next("insert into t(NAME) values('a')"));
  EXPECT_FALSE(next("insert into other(NAME) values('a')"));
  EXPECT_FALSE(next("select * from t"));
  EXPECT_TRUE(next("update t set NAME='b'"));
  EXPECT_FALSE(next("update t set NAME='b' where NAME='none'"));
  EXPECT_TRUE(next("insert into t(NAME) values('c')"));
  EXPECT_TRUE(next("delete from t"));  // every row at once
  EXPECT_FALSE(next("delete from t"));
  // Statements kept and bound tell their rows to the tables they write, and to no other.
  auto moved = [&](auto write) {
    write();
    auto now = db_->tableChangeStamp("t");
    bool m = !(now == stamp);
    stamp = now;
    return m;
  };
  EXPECT_TRUE(moved([&] { EXPECT_TRUE(db_->execSQL("insert into t(NAME) values(?)", {Value("e")})); }));
  EXPECT_FALSE(moved([&] { EXPECT_EQ(db_->insert("other", *map({{"NAME", Value("f")}})), 2); }));
  EXPECT_TRUE(moved([&] {
    EXPECT_EQ(db_->update("t", *map({{"NAME", Value("g")}}), "NAME=?", {Value("e")}), 1);
  }));
  EXPECT_FALSE(moved([&] {
    EXPECT_EQ(db_->update("t", *map({{"NAME", Value("g")}}), "NAME=?", {Value("x")}), 0);
  }));
  // A trigger's writes count for the table it writes.
  ASSERT_TRUE(db_->execSQL(
      "CREATE TRIGGER copy AFTER INSERT ON other BEGIN INSERT INTO t(NAME) VALUES(new.NAME); END"));
  EXPECT_TRUE(next("insert into other(NAME) values('h')"));
  EXPECT_TRUE(moved([&] { EXPECT_EQ(db_->insert("other", *map({{"NAME", Value("i")}})), 4); }));
  // Inside a transaction the stamp moves before the commit, and the rollback moves it again: what
  // was read inside it may be gone.
  db_->begin();
  EXPECT_TRUE(next("insert into t(NAME) values('d')"));
  EXPECT_TRUE(next("ROLLBACK"));
  EXPECT_FALSE(next("select 1"));
}

TEST_F(DataSQLiteDBTest, AKeptStatementTellsTheRowsOfATriggerAddedAfterIt) {
  ASSERT_TRUE(db_->execSQL("CREATE TABLE other(ID INTEGER PRIMARY KEY, NAME TEXT)"));
  const char* insert = "insert into other(NAME) values(?)";
  ASSERT_TRUE(db_->execSQL(insert, {Value("a")}));
  ASSERT_TRUE(db_->execSQL(
      "CREATE TRIGGER copy AFTER INSERT ON other BEGIN INSERT INTO t(NAME) VALUES(new.NAME); END"));
  // The kept insert is prepared again by SQLite, now with the trigger's write to t.
  for (const char* name : {"b", "c"}) {
    const auto stamp = db_->tableChangeStamp("t");
    ASSERT_TRUE(db_->execSQL(insert, {Value(name)}));
    EXPECT_FALSE(db_->tableChangeStamp("t") == stamp) << name;
  }
  EXPECT_EQ(db_->tableRows("t", std::nullopt), 2);
}

TEST(DataSQLiteDBOpenTest, ClosedDatabaseFailsSoftly) {
  test::TempHome home;
  DataSQLiteDB db("");
  EXPECT_FALSE(db.isOpen());
  EXPECT_EQ(db.getErrorMessage(), "Open db  Error!");
  EXPECT_FALSE(db.execSQL("select 1"));
  EXPECT_EQ(db.tableRows("t", std::nullopt), 0);
  EXPECT_FALSE(db.get_all("select 1"));
  EXPECT_EQ(db.queryStruct("t", std::nullopt, std::nullopt), nullptr);
}

// Writes bytes where the database file goes.
std::string plantFile(std::string_view name, const std::string& bytes) {
  std::string path = *FSManager::getDbFullPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(DataSQLiteDBOpenTest, FileThatIsNotADatabaseIsMovedAsideAndReplaced) {
  test::TempHome home;
  std::string path = plantFile("KavroCoreData.db", std::string(4096, 'g'));
  DataAppCoreDB db;
  ASSERT_TRUE(db.isOpen());
  ASSERT_TRUE(db.damagedFileMovedTo().has_value());
  EXPECT_EQ(*db.damagedFileMovedTo(), path + ".damaged");
  EXPECT_FALSE(db.damageMoveSaid());  // found at opening: the start says it
  EXPECT_TRUE(platform::FileManager::fileExistsAtPath(path + ".damaged"));
  EXPECT_NE(db.getErrorMessage().value_or("").find("Damaged db KavroCoreData.db"), std::string::npos);
  EXPECT_TRUE(db.hasTable("USER_TRACE"));
  EXPECT_GT(db.setStrValue("T", "k", "v"), 0);
  EXPECT_EQ(db.getStrValue("T", "k"), "v");
}

// A run that set a store aside and ended (killed) before the move was said: the next opening
// tells the same move, until one run has said it.
TEST(DataSQLiteDBOpenTest, AMoveAsideNotYetSaidIsToldAgainByTheNextOpening) {
  test::TempHome home;
  std::string path = plantFile("KavroCoreData.db", std::string(4096, 'g'));
  {
    DataAppCoreDB killed;
    ASSERT_EQ(killed.damagedFileMovedTo(), path + ".damaged");
  }
  {
    DataAppCoreDB next;
    EXPECT_EQ(next.damagedFileMovedTo(), path + ".damaged");
    EXPECT_EQ(next.getStrValue("T", "k"), "");
    ASSERT_GT(next.setStrValue("T", "k", "v"), 0);
    next.damageMoveWasSaid();
  }
  DataAppCoreDB after;
  EXPECT_FALSE(after.damagedFileMovedTo().has_value());
  EXPECT_EQ(after.getStrValue("T", "k"), "v");
  EXPECT_FALSE(platform::FileManager::fileExistsAtPath(path + ".damaged-1"));
  EXPECT_TRUE(platform::FileManager::fileExistsAtPath(path + ".damaged"));
}

TEST(DataSQLiteDBOpenTest, TruncatedDatabaseIsMovedAsideAndReplaced) {
  test::TempHome home;
  std::string path;
  {
    DataKavroDB db("cut.db");
    path = db.path();
    db.begin();
    for (int i = 0; i < 400; ++i) db.setStrValue("T", std::to_string(i), std::string(200, 'x'));
    db.commit();
  }
  auto bytes = platform::FileManager::contentsAtPath(path);
  ASSERT_TRUE(bytes && bytes->size() > 8192);
  plantFile("cut.db", std::string(bytes->begin(), bytes->begin() + static_cast<long>(bytes->size() / 2)));

  DataKavroDB db("cut.db");
  ASSERT_TRUE(db.isOpen());
  EXPECT_TRUE(db.damagedFileMovedTo().has_value());
  EXPECT_EQ(db.getStrValue("T", "1"), "");
  EXPECT_GT(db.setStrValue("T", "1", "fresh"), 0);
  // A second damaged file does not overwrite the first one set aside.
  plantFile("cut.db", "garbage");
  DataKavroDB again("cut.db");
  EXPECT_EQ(again.damagedFileMovedTo(), path + ".damaged-1");
}

TEST(DataSQLiteDBOpenTest, EmptyFileIsAFreshDatabase) {
  test::TempHome home;
  plantFile("empty.db", "");
  DataKavroDB db("empty.db");
  EXPECT_TRUE(db.isOpen());
  EXPECT_FALSE(db.damagedFileMovedTo().has_value());
}

TEST(DataSQLiteDBOpenTest, StoresCommitThroughAWriteAheadLogWithoutASyncEach) {
  test::TempHome home;
  DataKavroDB db("log.db");
  ASSERT_TRUE(db.isOpen());
  EXPECT_EQ(db.get_cell("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(db.get_cell("PRAGMA synchronous"), "1");  // NORMAL: syncs at checkpoints only
}

// A store with rows over many pages, closed; returns its path.
std::string storeOfManyPages(std::string_view name) {
  DataKavroDB db(name);
  db.begin();
  for (int i = 0; i < 400; ++i) db.setStrValue("T", std::to_string(i), std::string(200, 'x'));
  db.commit();
  return db.path();
}

// Overwrites one page in the middle of the file, leaving its header and length whole.
void damageAMiddlePage(const std::string& path) {
  auto bytes = platform::FileManager::contentsAtPath(path);
  ASSERT_TRUE(bytes && bytes->size() > 8 * 4096);
  std::string damaged(bytes->begin(), bytes->end());
  std::fill(damaged.begin() + 5 * 4096, damaged.begin() + 6 * 4096, '\x5a');
  std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
}

std::string bytesOf(const std::string& path) {
  auto bytes = platform::FileManager::contentsAtPath(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Leaves the store as a session that wrote and then crashed leaves it: the files as they were
// while it was open, its log still holding the commit.
void crashAfterAWrite(std::string_view name) {
  DataKavroDB db(name);
  ASSERT_GT(db.setStrValue("Z", "last", "written before the crash"), 0);
  const std::string path = db.path();
  const std::string file = bytesOf(path), log = bytesOf(path + "-wal");
  ASSERT_FALSE(log.empty());
  db.close();
  writeBytes(path, file);
  writeBytes(path + "-wal", log);
}

TEST(DataSQLiteDBOpenTest, AfterASessionThatDidNotCloseTheStoreEveryPageIsChecked) {
  test::TempHome home;
  std::string path = storeOfManyPages("crashed.db");
  crashAfterAWrite("crashed.db");
  damageAMiddlePage(path);
  DataKavroDB db("crashed.db");
  ASSERT_TRUE(db.isOpen());
  EXPECT_EQ(db.damagedFileMovedTo(), path + ".damaged");
  EXPECT_EQ(db.getStrValue("T", "1"), "");
  EXPECT_GT(db.setStrValue("T", "1", "fresh"), 0);
}

TEST(DataSQLiteDBOpenTest, ACrashedSessionsLastCommitIsKeptWhenTheStoreIsWhole) {
  test::TempHome home;
  std::string path = storeOfManyPages("whole.db");
  crashAfterAWrite("whole.db");
  DataKavroDB db("whole.db");
  ASSERT_TRUE(db.isOpen());
  EXPECT_FALSE(db.damagedFileMovedTo().has_value());
  EXPECT_EQ(db.getStrValue("Z", "last"), "written before the crash");
  EXPECT_EQ(db.getStrValue("T", "399"), std::string(200, 'x'));
}

TEST(DataSQLiteDBOpenTest, AClosingEmptiesTheLogSoTheNextStartChecksNoPage) {
  test::TempHome home;
  std::string path;
  {
    DataKavroDB db("closed.db");
    ASSERT_GT(db.setStrValue("T", "k", "v"), 0);
    path = db.path();
    EXPECT_GT(bytesOf(path + "-wal").size(), 0u);
  }
  EXPECT_EQ(bytesOf(path + "-wal").size(), 0u);
  DataKavroDB again("closed.db");
  EXPECT_FALSE(again.damagedFileMovedTo().has_value());
  EXPECT_EQ(again.getStrValue("T", "k"), "v");
}

TEST(DataSQLiteDBOpenTest, ASecondHandleNeverSetsAsideAStoreThisProcessHasOpen) {
  test::TempHome home;
  std::string path = storeOfManyPages("shared.db");
  DataKavroDB first("shared.db");
  // The first handle's commit sits in the log, as a crashed session's would.
  ASSERT_GT(first.setStrValue("Z", "mine", "kept"), 0);
  damageAMiddlePage(path);
  DataKavroDB second("shared.db");
  ASSERT_TRUE(second.isOpen());
  EXPECT_FALSE(second.damagedFileMovedTo().has_value());
  EXPECT_TRUE(platform::FileManager::fileExistsAtPath(path));
  EXPECT_EQ(second.getStrValue("Z", "mine"), "kept");
}

TEST(DataSQLiteDBOpenTest, ReopeningFindsTheValueTablesAndTheirIndexesWithoutMakingThemAgain) {
  test::TempHome home;
  {
    DataAppCoreDB core;
    ASSERT_GT(core.setIntValue("A", "b", 7), 0);
  }
  DataAppCoreDB core;
  const std::uint64_t commitsBefore = core.commitCount();
  EXPECT_EQ(commitsBefore, 0u);  // nothing made again: no schema write at the opening
  for (const char* name :
       {"DATA_INT_VALUE", "DATA_STR_VALUE", "DATA_BIN_VALUE", "USER_TRACE", "DATA_INT_VALUE_item_time",
        "DATA_STR_VALUE_item_time", "DATA_BIN_VALUE_item_time"})
    EXPECT_EQ(core.get_cell("select count(*) from sqlite_master where name=?", {Value(name)}), "1") << name;
  EXPECT_EQ(core.getIntValue("A", "b"), 7);
}

// Another program's handle on the same store file, as a second runner on the same home holds it.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& path, int busyWaitMs = 0) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db_, busyWaitMs);
  }
  ~OtherProgram() { sqlite3_close(db_); }
  int exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  std::string cell(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(DataSQLiteDBSharedTest, ATransactionHoldsTheWritersPlaceFromItsBeginningAndAReaderBlocksNoSave) {
  test::TempHome home;
  DataKavroDB store("shared.db");
  ASSERT_GT(store.setIntValue("T", "n", 1), 0);
  OtherProgram other(store.path());

  // A reader elsewhere, its transaction open, keeps no save out.
  ASSERT_EQ(other.exec("BEGIN"), SQLITE_OK);
  ASSERT_EQ(other.cell("select DATA_VALUE from DATA_INT_VALUE"), "1");
  ASSERT_TRUE(store.begin());
  EXPECT_EQ(store.getIntValue("T", "n"), 1);
  EXPECT_GT(store.setIntValue("T", "n", 2), 0);
  EXPECT_TRUE(store.commit());
  ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);

  // A transaction that read first and writes after: a write elsewhere in between would make its
  // own write fail at once. It holds the writer's place from its beginning instead, so the other
  // program's write is what waits (here it does not wait at all: refused as busy).
  ASSERT_TRUE(store.begin());
  EXPECT_EQ(store.getIntValue("T", "n"), 2);
  EXPECT_EQ(other.exec("update DATA_INT_VALUE set DATA_VALUE=5"), SQLITE_BUSY);
  EXPECT_GT(store.setIntValue("T", "n", 3), 0);
  EXPECT_TRUE(store.commit());
  EXPECT_FALSE(store.getErrorMessage().has_value()) << *store.getErrorMessage();
  EXPECT_EQ(other.cell("select DATA_VALUE from DATA_INT_VALUE"), "3");
}

TEST(DataSQLiteDBSharedTest, ASaveWaitsForAnotherProgramsWriteToEndAndIsMade) {
  test::TempHome home;
  DataKavroDB store("shared.db");
  ASSERT_GT(store.setIntValue("T", "n", 1), 0);
  std::atomic<bool> holding{false};
  std::atomic<int> committed{-1};
  std::thread writer([&, path = store.path()] {
    OtherProgram other(path, 10000);
    if (other.exec("BEGIN IMMEDIATE") == SQLITE_OK &&
        other.exec("insert into DATA_INT_VALUE(DATA_TYPE,DATA_KEY,DATA_VALUE) values('T','other',7)") ==
            SQLITE_OK) {
      holding = true;
      // Held a while, so that the store's save most likely comes while the write is under way;
      // the outcome asserted is the same in whatever order the two come.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    committed = other.exec("COMMIT");
  });
  while (!holding && committed < 0) std::this_thread::yield();
  const bool begun = store.begin();
  const std::int64_t read = store.getIntValue("T", "n");
  const std::int64_t saved = store.setIntValue("T", "n", read + 1);
  const bool done = begun && store.commit();
  writer.join();
  EXPECT_EQ(committed, SQLITE_OK);
  EXPECT_TRUE(begun);
  EXPECT_GT(saved, 0);
  EXPECT_TRUE(done);
  EXPECT_FALSE(store.getErrorMessage().has_value()) << *store.getErrorMessage();
  EXPECT_EQ(store.getIntValue("T", "n"), 2);
  EXPECT_EQ(store.getIntValue("T", "other"), 7);
}

// Whether a thread of this process waits for a file lock another holds (a line "N: -> ..." of
// /proc/locks with this process's id).
bool waitingForALock() {
  std::ifstream locks("/proc/locks");
  const std::string pid = std::to_string(::getpid());
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") == std::string::npos) continue;
    std::istringstream words(line.substr(line.find("->") + 2));
    std::string word;
    for (int n = 0; n < 4 && words >> word; ++n) {
    }
    if (word == pid) return true;
  }
  return false;
}

// Another run making a store on a fresh home makes the store and its first journal in one turn of
// the store's folder. An opening that looks meanwhile waits for that turn: it never finds the
// journal without the store, so it never sets a live journal aside nor says it found one.
TEST(DataSQLiteDBSharedTest, AnOpeningNeverSetsAsideTheJournalOfAStoreAnotherRunIsMaking) {
  test::TempHome home;
  const std::string path = *FSManager::getDbFullPath("made.db");
  std::atomic<bool> turnHeld{false};
  std::atomic<bool> opened{false};
  std::unique_ptr<OtherProgram> other;
  std::thread maker([&] {
    const platform::FolderTurn turn(path.substr(0, path.rfind('/')));
    // The journal first: an opening that looks in between finds it without the store, whenever it looks.
    std::ofstream(path + "-wal").flush();
    turnHeld = true;
    while (!opened && !waitingForALock()) std::this_thread::yield();
    std::ofstream(path).flush();
    other = std::make_unique<OtherProgram>(path);
    EXPECT_EQ(other->exec("PRAGMA journal_mode=WAL; CREATE TABLE theirs(x); INSERT INTO theirs VALUES(1)"),
              SQLITE_OK);
  });
  while (!turnHeld) std::this_thread::yield();
  testing::internal::CaptureStderr();
  DataKavroDB store("made.db");
  opened = true;
  maker.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(platform::FileManager::fileExistsAtPath(path + ".lone-wal"));
  ASSERT_TRUE(store.isOpen());
  EXPECT_EQ(store.get_cell("select count(*) from theirs"), "1");
  ASSERT_GT(store.setIntValue("T", "n", 4), 0);
  EXPECT_EQ(other->cell("select DATA_VALUE from DATA_INT_VALUE"), "4");
}

}  // namespace
}  // namespace kavro
