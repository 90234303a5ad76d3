/*
 * Keeps typed values (integers, text and bytes) in three SQLite tables, where each row is
 * addressed by a data type and a key and carries a local-time text stamp. Record caches live in
 * the bytes table under "item." plus the key, and result caches under "items." plus the key,
 * archived through DataItemDetail and DataItemResult. Writes try an update first and insert only
 * when no row matched, stamping the row with the handle's current time text. Housekeeping trims a
 * type to its newest rows and deletes rows dated ahead of the clock. typeStates_ remembers, per
 * type, an upper bound on its row count and whether it was pruned, trusted only while the table's
 * change stamp matches the one recorded.
 */
#include "kit/core/DataKavroDB.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <span>

#include "platform/foundation/RunLoop.h"

namespace kavro {

namespace {

// The unique (DATA_TYPE, DATA_KEY) index allows one row per pair, which the update-then-insert
// writes and "insert or replace" rely on. The three tables differ only in name and in the type of
// the value column.
constexpr std::string_view CreateIntTable =
    "CREATE TABLE [DATA_INT_VALUE]([ID] INTEGER PRIMARY KEY, [DATA_TYPE] CHAR(100) NOT NULL, [DATA_KEY] "
    "CHAR(200) "
    "NOT NULL, [DATA_VALUE] INTEGER, [DATA_ADDTIME] TIMESTAMP NOT NULL DEFAULT (datetime(CURRENT_TIMESTAMP, "
    "'localtime'))); CREATE UNIQUE INDEX [DATA_INT_VALUE_unique_key] ON [DATA_INT_VALUE] ([DATA_TYPE], "
    "[DATA_KEY]);";
constexpr std::string_view CreateStrTable =
    "CREATE TABLE [DATA_STR_VALUE]([ID] INTEGER PRIMARY KEY, [DATA_TYPE] CHAR(100) NOT NULL, [DATA_KEY] "
    "CHAR(200) "
    "NOT NULL, [DATA_VALUE] TEXT, [DATA_ADDTIME] TIMESTAMP NOT NULL DEFAULT (datetime(CURRENT_TIMESTAMP, "
    "'localtime'))); CREATE UNIQUE INDEX [DATA_STR_VALUE_unique_key] ON [DATA_STR_VALUE] ([DATA_TYPE], "
    "[DATA_KEY]);";
constexpr std::string_view CreateBinTable =
    "CREATE TABLE [DATA_BIN_VALUE]([ID] INTEGER PRIMARY KEY, [DATA_TYPE] CHAR(100) NOT NULL, [DATA_KEY] "
    "CHAR(200) "
    "NOT NULL, [DATA_VALUE] BLOB, [DATA_ADDTIME] TIMESTAMP NOT NULL DEFAULT (datetime(CURRENT_TIMESTAMP, "
    "'localtime'))); CREATE UNIQUE INDEX [DATA_BIN_VALUE_unique_key] ON [DATA_BIN_VALUE] ([DATA_TYPE], "
    "[DATA_KEY]);";

// Bound as type, then key. In sqlText the Update statement puts it after two set values, so there
// the type is parameter 3 and the key is parameter 4.
constexpr std::string_view TypeAndKey = "`DATA_TYPE`=? and `DATA_KEY`=?";
constexpr std::string_view ItemPrefix = "item.";
// substr() rather than LIKE: "item." must match exactly, and "items." must not. Queries use this
// very text, which the partial time index is made with.
constexpr std::string_view IsItemKey = "substr(`DATA_KEY`,1,5)='item.'";
constexpr std::string_view ItemsPrefix = "items.";

platform::Value text(std::string_view s) { return platform::Value(s); }

// prefixed("item.", "42") gives "item.42".
std::string prefixed(std::string_view prefix, std::string_view key) {
  std::string out(prefix);
  out += key;
  return out;
}

}  // namespace

// tables_ must be filled before createValueTables(), which walks it to add each table's time
// index.
DataKavroDB::DataKavroDB(std::string_view name) : DataSQLiteDB(name) {
  tables_[IntTable] = makeTableSql(TABLE_INT_VALUE());
  tables_[StrTable] = makeTableSql(TABLE_STR_VALUE());
  tables_[BinTable] = makeTableSql(TABLE_BIN_VALUE());
  createValueTables();
}

void DataKavroDB::madeAnew() {
  // What typeStates_ knew stays true or goes stale by the table stamps, which the replacement moved.
  createValueTables();
}

void DataKavroDB::createValueTables() {
  const bool tablesMade[] = {createTableIfMissing(TABLE_INT_VALUE(), CreateIntTable),
                             createTableIfMissing(TABLE_STR_VALUE(), CreateStrTable),
                             createTableIfMissing(TABLE_BIN_VALUE(), CreateBinTable)};
  // Newest-first record lists read a type's "item." rows in time order; files made before the
  // index existed gain it here. Partial, so that writing other values does not maintain it. Made
  // only when the schema read at opening lacks it: a start spends no statement on it.
  for (std::size_t i = 0; i < std::size(tables_); ++i) {
    const TableSql& t = tables_[i];
    // A table whose creation step reported false gets no index step either.
    if (!tablesMade[i]) continue;
    const std::string index = t.name + "_item_time";
    createIfMissing(index, "CREATE INDEX IF NOT EXISTS " + quoteIdentifier(index) + " ON " +
                               quoteIdentifier(t.name) + " (`DATA_TYPE`, `DATA_ADDTIME`) WHERE " +
                               std::string(IsItemKey));
  }
}

bool DataKavroDB::createTableIfMissing(std::string_view table, std::string_view createSql) {
  return createIfMissing(table, createSql);
}

DataKavroDB::TableSql DataKavroDB::makeTableSql(std::string_view name) {
  TableSql t;
  t.name = std::string(name);
  return t;
}

// Placeholder order by kind: Select, Remove and Exists take type, key; Update takes value, time,
// type, key; Insert and Replace take type, key, value, time; RemoveOldest takes the type twice,
// then the count; NewestItems takes the type, a latest time and the limit.
std::string DataKavroDB::sqlText(std::string_view table, SqlKind kind) {
  const std::string q = quoteIdentifier(table);
  const std::string where = " where " + std::string(TypeAndKey);
  switch (kind) {
    case Select:
      return "select `DATA_VALUE` from " + q + where;
    case Update:
      return "update " + q + " set `DATA_VALUE`=?,`DATA_ADDTIME`=?" + where;
    case Insert:
    case Replace:
      // A replaced row is deleted and the new one inserted with a new id, on the unique
      // (type, key) index.
      return std::string(kind == Replace ? "insert or replace into " : "insert into ") + q +
             "(`DATA_TYPE`,`DATA_KEY`,`DATA_VALUE`,`DATA_ADDTIME`) values (?,?,?,?)";
    case Remove:
      return "delete from " + q + where;
    case Exists:
      return "select 1 from " + q + where + " limit 1";
    case ExistsType:
      return "select 1 from " + q + " where `DATA_TYPE`=? limit 1";
    case ClearType:
      return "delete from " + q + " where `DATA_TYPE`=?";
    case CountType:
      return "select count(*) from " + q + " where `DATA_TYPE`=?";
    case RemoveFuture:
      return "delete from " + q + " where `DATA_TYPE`=? and `DATA_ADDTIME`>?";
    case RemoveOldest:
      return "delete from " + q + " where `DATA_TYPE`=? and `ID` in (select `ID` from " + q +
             " where `DATA_TYPE`=? order by `DATA_ADDTIME` asc, `ID` asc limit ?)";
    case NewestItems:
      return "select `DATA_VALUE` from " + q + " where `DATA_TYPE`=? and " + std::string(IsItemKey) +
             " and `DATA_ADDTIME`<=? order by `DATA_ADDTIME` desc, `ID` desc limit ?";
    // Not a statement kind; it yields empty SQL.
    case SqlKinds:
      break;
  }
  return {};
}

DataSQLiteDB::Statement DataKavroDB::prepareFor(std::string_view table, SqlKind kind) {
  // Tables in tables_ take the per-table path; any other name builds its SQL text on every call.
  if (const TableSql* t = sqlFor(table)) return prepareFor(*t, kind);
  return prepare(sqlText(table, kind));
}

const DataKavroDB::TableSql* DataKavroDB::sqlFor(std::string_view table) const {
  for (const auto& t : tables_) {
    if (t.name == table) return &t;
  }
  return nullptr;
}

// An injected clock takes precedence over the main run loop's clock.
double DataKavroDB::nowSeconds() const { return (clock_ ? clock_ : mainLoop_.clock())->recordNow(); }

std::int64_t DataKavroDB::clockWholeSeconds() const {
  // Floors the time, so 12.9 gives 12 and -0.5 gives -1.
  return static_cast<std::int64_t>(std::floor(clock_->recordNow()));
}

const std::string& DataKavroDB::timeTextFor(std::int64_t second) const {
  // Caches one second's text and keeps latestTime_ as the greatest text handed out. The
  // zero-padded "%Y-%m-%d %H:%M:%S" text sorts in time order when compared as text.
  cachedTime_ = localTimeText(second);
  cachedSecond_ = second;
  // Text, not seconds: local time text goes back at the end of summer time too.
  if (cachedTime_ > latestTime_) latestTime_ = cachedTime_;
  return cachedTime_;
}

std::string DataKavroDB::localTimeText(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // Converts in the process's local zone; the buffer holds the format's 19 characters.
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

std::string DataKavroDB::timeText(std::int64_t offsetSeconds) const {
  // Offset 0 goes through currentTimeText(). Other offsets use the floored whole seconds plus the
  // offset, so -3600 gives the local time one hour ago, and they are never recorded in
  // latestTime_.
  if (offsetSeconds == 0) return currentTimeText();
  return localTimeText(static_cast<std::int64_t>(std::floor(nowSeconds())) + offsetSeconds);
}

// ---- Any table ----

bool DataKavroDB::hasTypeItem(std::string_view table, std::string_view dataType) {
  if (table.empty() || dataType.empty()) return false;
  // Known tables stop at the first matching row; other names count all the type's rows through
  // tableRows().
  if (const TableSql* t = sqlFor(table)) {
    Statement stmt = prepareFor(*t, ExistsType);
    return stmt && bind(stmt, 1, Bound::ofText(dataType)) && sqlite3_step(stmt.get()) == SQLITE_ROW;
  }
  return tableRows(table, "`DATA_TYPE`=?", {text(dataType)}) > 0;
}

bool DataKavroDB::hasTypeItem(std::string_view table, std::string_view dataType, std::string_view dataKey) {
  if (table.empty() || dataType.empty() || dataKey.empty()) return false;
  if (const TableSql* t = sqlFor(table)) return hasValue(*t, dataType, dataKey);
  return tableRows(table, TypeAndKey, {text(dataType), text(dataKey)}) > 0;
}

std::int64_t DataKavroDB::removeTypeItem(std::string_view table, std::string_view dataType,
                                         std::string_view dataKey) {
  if (table.empty() || dataType.empty() || dataKey.empty()) return 0;
  if (const TableSql* t = sqlFor(table)) return deleteValue(*t, dataType, dataKey);
  return delete_(table, TypeAndKey, {text(dataType), text(dataKey)});
}

std::int64_t DataKavroDB::clearAnyTypeData(std::string_view table, std::string_view dataType) {
  if (table.empty() || dataType.empty()) return 0;
  // Deletes every row of the type, whatever its key, and returns what delete_() reports.
  return delete_(table, "`DATA_TYPE`=?", {text(dataType)});
}

bool DataKavroDB::refreshTypeTime(std::string_view table, std::string_view dataType,
                                  std::string_view dataKey) {
  if (table.empty() || dataType.empty() || dataKey.empty()) return false;
  // Moving a row's time to now also moves it to the newest end of time-ordered reads, away from
  // the oldest-first trimming.
  return execSQL(
      "update " + quoteIdentifier(table) + " set `DATA_ADDTIME`=? where " + std::string(TypeAndKey),
      {text(timeText()), text(dataType), text(dataKey)});
}

std::int64_t DataKavroDB::setItemValue(std::string_view table, std::string_view dataType,
                                       std::string_view dataKey, const platform::Dictionary* data) {
  // Column names come from the dictionary's keys, so an empty dictionary writes nothing.
  if (table.empty() || dataType.empty() || dataKey.empty() || !data || data->empty()) return 0;
  const std::string now = timeText();
  // Update first: an existing row keeps its id, gets the values and the time in one statement.
  auto values = platform::MutableDictionary::create();
  data->enumerate([&](const std::string& key, const platform::Value& value) {
    values->setObject(value, key);
    return true;
  });
  values->setObject(text(now), "DATA_ADDTIME");
  std::int64_t changed = update(table, *values, TypeAndKey, {text(dataType), text(dataKey)});
  if (changed > 0) return changed;
  // Type and key are matched in the update's where clause, so they join the values only for the
  // insert.
  values->setObject(text(dataType), "DATA_TYPE");
  values->setObject(text(dataKey), "DATA_KEY");
  return insert(table, *values);
}

// Every store write runs this. The update of an existing row is laid out straight, with the failures
// and the rest out of its way: SQLite's own code fills the instruction cache, so each line this adds
// is fetched anew on every write.
std::int64_t DataKavroDB::writeValue(const TableSql& t, std::string_view dataType, std::string_view dataKey,
                                     const Bound& value, bool replace) {
  if (dataType.empty() || dataKey.empty() || !isOpen()) [[unlikely]]
    return 0;
  // Reading the stamp costs a call, so it is skipped while no type state exists to check it
  // against.
  const ChangeStamp before = typeStates_.empty() ? ChangeStamp{} : tableChangeStamp(t.name);
  // A replace skips the update and goes straight to the insert, where any old row is deleted and
  // the new one gets a new id.
  if (!replace) [[likely]] {
    std::int64_t updated = 0;
    {
      const std::string& now = currentTimeText();
      Statement stmt = prepareFor(t, Update);
      if (!stmt || !bind(stmt, 1, value) || !bind(stmt, 2, Bound::ofText(now)) ||
          !bind(stmt, 3, Bound::ofText(dataType)) || !bind(stmt, 4, Bound::ofText(dataKey)) ||
          !stepDone(stmt.get())) [[unlikely]] {
        return 0;
      }
      // A count of zero means no row had this type and key, so the code falls through to the
      // insert.
      updated = changes();
      stmt.tellRows(updated);
    }
    if (updated > 0) [[likely]] {
      // An update adds no row, so bounds only adopt the new stamp.
      if (!typeStates_.empty()) noteRowWritten(idOf(t), dataType, false, before);
      return updated;
    }
  }
  return insertValue(t, dataType, dataKey, value, replace, before);
}

std::int64_t DataKavroDB::insertValue(const TableSql& t, std::string_view dataType, std::string_view dataKey,
                                      const Bound& value, bool replace, const ChangeStamp& before) {
  {
    const std::string& now = currentTimeText();
    Statement stmt = prepareFor(t, replace ? Replace : Insert);
    if (!stmt || !bindTypeAndKey(stmt, dataType, dataKey) || !bind(stmt, 3, value) ||
        !bind(stmt, 4, Bound::ofText(now)) || !stepDone(stmt.get())) {
      return 0;
    }
    stmt.tellRows(changes());
  }
  // added is true even for a replace that removed a row. The bound can therefore only overcount,
  // which keeps it an upper bound.
  noteRowWritten(idOf(t), dataType, true, before);
  // Returns the new row's id, not a count as on the update path.
  return lastInsertRowId();
}

std::int64_t DataKavroDB::deleteValue(const TableSql& t, std::string_view dataType,
                                      std::string_view dataKey) {
  if (dataType.empty() || dataKey.empty()) return 0;
  Statement stmt = prepareFor(t, Remove);
  if (!stmt || !bindTypeAndKey(stmt, dataType, dataKey) || !stepDone(stmt.get())) return 0;
  // No type state is told of a delete. Because the table stamp moved, the next check of any bound
  // on this table recounts.
  const std::int64_t removed = changes();
  stmt.tellRows(removed);
  return removed;
}

bool DataKavroDB::hasValue(const TableSql& t, std::string_view dataType, std::string_view dataKey) {
  if (dataType.empty() || dataKey.empty()) return false;
  Statement stmt = prepareFor(t, Exists);
  return stmt && bindTypeAndKey(stmt, dataType, dataKey) && sqlite3_step(stmt.get()) == SQLITE_ROW;
}

// ---- Integers ----

std::int64_t DataKavroDB::getIntValue(std::string_view dataType, std::string_view dataKey) {
  if (dataType.empty() || dataKey.empty()) return 0;
  Statement stmt = prepareFor(tables_[IntTable], Select);
  if (!stmt || !bindTypeAndKey(stmt, dataType, dataKey)) return 0;
  // A missing row and a stored 0 both give 0; hasIntItem() tells them apart.
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(stmt.get(), 0);
}

std::int64_t DataKavroDB::deleteIntValue(std::string_view dataType, std::string_view dataKey) {
  return deleteValue(tables_[IntTable], dataType, dataKey);
}

bool DataKavroDB::hasIntItem(std::string_view dataType, std::string_view dataKey) {
  return hasValue(tables_[IntTable], dataType, dataKey);
}

std::optional<std::vector<std::string>> DataKavroDB::intItemKeys(std::string_view dataType,
                                                                 std::size_t limit) {
  Statement stmt = prepare("select `DATA_KEY` from `DATA_INT_VALUE` where `DATA_TYPE`=? limit ?");
  // Asks for one row more than the limit so that overflow is seen. With a limit of 2 and three
  // keys, the third row arrives when two are held, and the answer is nullopt.
  if (!stmt || !bindArgs(stmt.get(), {text(dataType), platform::Value(limit + 1)})) return std::nullopt;
  std::vector<std::string> keys;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    if (keys.size() == limit) return std::nullopt;
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt.get(), 0));
    // The key is copied by its byte length.
    keys.emplace_back(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
  }
  return keys;
}

std::int64_t DataKavroDB::clearIntData(std::string_view dataType) {
  return clearAnyTypeData(TABLE_INT_VALUE(), dataType);
}

bool DataKavroDB::clearIntDataType(std::string_view dataType, std::string_view dataKey,
                                   std::int64_t inSeconds) {
  return clearDataWithTable(TABLE_INT_VALUE(), dataType, dataKey, inSeconds);
}

// ---- Text ----

std::int64_t DataKavroDB::deleteStrValue(std::string_view dataType, std::string_view dataKey) {
  return deleteValue(tables_[StrTable], dataType, dataKey);
}

bool DataKavroDB::hasStrItem(std::string_view dataType, std::string_view dataKey) {
  return hasValue(tables_[StrTable], dataType, dataKey);
}

std::int64_t DataKavroDB::clearStrData(std::string_view dataType) {
  return clearAnyTypeData(TABLE_STR_VALUE(), dataType);
}

bool DataKavroDB::clearStrDataType(std::string_view dataType, std::string_view dataKey,
                                   std::int64_t inSeconds) {
  return clearDataWithTable(TABLE_STR_VALUE(), dataType, dataKey, inSeconds);
}

// ---- Bytes ----

std::int64_t DataKavroDB::deleteBinValue(std::string_view dataType, std::string_view dataKey) {
  return deleteValue(tables_[BinTable], dataType, dataKey);
}

bool DataKavroDB::hasBinItem(std::string_view dataType, std::string_view dataKey) {
  return hasValue(tables_[BinTable], dataType, dataKey);
}

bool DataKavroDB::hasBinItem(std::string_view dataType) { return hasTypeItem(TABLE_BIN_VALUE(), dataType); }

std::int64_t DataKavroDB::clearBinData(std::string_view dataType) {
  return clearAnyTypeData(TABLE_BIN_VALUE(), dataType);
}

bool DataKavroDB::clearBinDataType(std::string_view dataType, std::string_view dataKey,
                                   std::int64_t inSeconds) {
  return clearDataWithTable(TABLE_BIN_VALUE(), dataType, dataKey, inSeconds);
}

// ---- Record and result caches ----

bool DataKavroDB::saveItemCache(std::string_view dataType, std::string_view dataKey,
                                const DataItemDetail& data) {
  if (dataKey.empty()) return false;
  // Record caches share the bytes table under "item." plus the key, so a record keyed "42" is
  // stored under "item.42".
  return setBinValue(dataType, prefixed(ItemPrefix, dataKey), data.toData()) > 0;
}

std::shared_ptr<DataItemDetail> DataKavroDB::getItemCache(std::string_view dataType,
                                                          std::string_view dataKey) {
  if (dataKey.empty()) return nullptr;
  auto bytes = getBinValue(dataType, prefixed(ItemPrefix, dataKey));
  return bytes ? DataItemDetail::FromData(*bytes) : nullptr;
}

std::int64_t DataKavroDB::removeItemCache(std::string_view dataType, std::string_view dataKey) {
  if (dataKey.empty()) return 0;
  return deleteBinValue(dataType, prefixed(ItemPrefix, dataKey));
}

bool DataKavroDB::saveItemCacheAsNewest(std::string_view dataType, std::string_view dataKey,
                                        const DataItemDetail& data) {
  if (dataKey.empty()) return false;
  const platform::Data value = data.toData();
  // Replace gives the row a new, highest id. Among rows stamped in the same second, NewestItems'
  // tie-break on id descending then lists this row first.
  return setValue(tables_[BinTable], dataType, prefixed(ItemPrefix, dataKey), bytes(value), true) > 0;
}

bool DataKavroDB::saveItemsCache(std::string_view dataType, std::string_view dataKey,
                                 const DataItemResult& data) {
  if (dataKey.empty()) return false;
  return setBinValue(dataType, prefixed(ItemsPrefix, dataKey), data.toData()) > 0;
}

std::shared_ptr<DataItemResult> DataKavroDB::getItemsCache(std::string_view dataType,
                                                           std::string_view dataKey) {
  if (dataKey.empty()) return nullptr;
  auto bytes = getBinValue(dataType, prefixed(ItemsPrefix, dataKey));
  return bytes ? DataItemResult::FromData(*bytes) : nullptr;
}

std::int64_t DataKavroDB::removeItemsCache(std::string_view dataType, std::string_view dataKey) {
  if (dataKey.empty()) return 0;
  return deleteBinValue(dataType, prefixed(ItemsPrefix, dataKey));
}

bool DataKavroDB::clearItemDataType(std::string_view dataType, std::string_view dataKey,
                                    std::int64_t inSeconds) {
  // "item.%" is not a LIKE pattern. clearDataWithTable matches it by prefix, so "items." rows,
  // whose fifth character is 's', stay.
  return clearDataWithTable(TABLE_BIN_VALUE(), dataType,
                            dataKey.empty() ? "item.%" : prefixed(ItemPrefix, dataKey), inSeconds);
}

bool DataKavroDB::clearItemsDataType(std::string_view dataType, std::string_view dataKey,
                                     std::int64_t inSeconds) {
  return clearDataWithTable(TABLE_BIN_VALUE(), dataType,
                            dataKey.empty() ? "items.%" : prefixed(ItemsPrefix, dataKey), inSeconds);
}

std::shared_ptr<DataItemResult> DataKavroDB::getNewestItemCacheList(std::string_view table,
                                                                    std::string_view dataType,
                                                                    std::int64_t fetchMaxCount) {
  auto result = DataItemResult::create();
  // Bad arguments and failed statements give an empty result, not null.
  if (table.empty() || dataType.empty() || fetchMaxCount <= 0) return result;
  Statement stmt = prepareFor(table, NewestItems);
  // Rows dated after the current time text are left out; the rest come newest first, with ties
  // broken by the higher id.
  if (!stmt || !bind(stmt, 1, Bound::ofText(dataType)) || !bind(stmt, 2, Bound::ofText(currentTimeText())) ||
      !bind(stmt, 3, Bound::ofInteger(fetchMaxCount))) {
    return result;
  }
  DataItemDetail::ArchiveReader reader;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt.get(), 0));
    if (!bytes) continue;
    // Read where the row lies, valid until the next step.
    const std::span<const std::uint8_t> data(bytes,
                                             static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
    // The result has no unique key, so every decodable row is kept. Null values and undecodable
    // rows are skipped, so the list may hold fewer than fetchMaxCount rows.
    if (auto detail = reader.read(data)) result->addItem(std::move(detail));
  }
  return result;
}

std::optional<platform::Data> DataKavroDB::getFirstBinItem(std::string_view dataType) {
  if (dataType.empty()) return std::nullopt;
  // Reads the oldest row of the type across all keys, excluding rows dated in the future. A NULL
  // value gives empty data.
  Statement stmt = prepare(
      "select `DATA_VALUE` from `DATA_BIN_VALUE` where `DATA_TYPE`=? and `DATA_ADDTIME`<=?"
      " order by `DATA_ADDTIME` asc, `ID` asc limit 1");
  if (!stmt || !bindArgs(stmt.get(), {text(dataType), text(timeText())})) return std::nullopt;
  if (sqlite3_step(stmt.get()) != SQLITE_ROW) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt.get(), 0));
  auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0));
  return bytes ? platform::Data(bytes, bytes + size) : platform::Data();
}

// ---- Housekeeping ----

DataKavroDB::TypeState& DataKavroDB::typeState(TableId table, std::string_view dataType) {
  // Linear search; a pair not yet seen gets a new default entry, so typeStates_ is non-empty from
  // then on.
  for (TypeState& s : typeStates_) {
    if (s.table == table && s.type == dataType) return s;
  }
  TypeState& s = typeStates_.emplace_back();
  s.table = table;
  s.type = dataType;
  return s;
}

void DataKavroDB::noteRowWritten(TableId table, std::string_view dataType, bool added,
                                 const ChangeStamp& before) {
  if (typeStates_.empty()) return;
  const ChangeStamp now = tableChangeStamp(tables_[table].name);
  for (TypeState& s : typeStates_) {
    // Only states on the written table that hold a bound take part.
    if (s.table != table || !s.atMost) continue;
    if (s.stamp != before) {
      s.atMost.reset();  // something else changed the table in between
      continue;
    }
    // Adopting the new stamp keeps other types' bounds valid, since the only change in between was
    // this one row.
    s.stamp = now;
    if (added && s.type == dataType) ++*s.atMost;
  }
}

bool DataKavroDB::keepItemsWithOnlyNewest(std::string_view table, std::string_view dataType,
                                          std::int64_t maxNewestCount) {
  if (table.empty() || dataType.empty()) return false;
  const TableSql* t = sqlFor(table);
  TypeState* state = t ? &typeState(idOf(*t), dataType) : nullptr;
  // Skips the count when the remembered bound already fits and nothing has changed the table since
  // it was recorded.
  if (state && state->atMost && *state->atMost <= maxNewestCount && state->stamp == tableChangeStamp(table)) {
    return true;
  }
  // A count that fails trims nothing, and says so.
  std::int64_t count = 0;
  {
    Statement stmt = prepareFor(table, CountType);
    if (!stmt || !bind(stmt, 1, Bound::ofText(dataType))) return false;
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
      setErrorCString(sqlite3_errmsg(handle()));
      return false;
    }
    count = sqlite3_column_int64(stmt.get(), 0);
  }
  const std::int64_t kept = std::max<std::int64_t>(maxNewestCount, 0);
  bool ok = true;
  // With 12 rows and a maxNewestCount of 10, the 2 oldest go, ordered by time and then id; a
  // negative maximum keeps none. The count covers every key of the type, not only "item." rows.
  if (count > maxNewestCount) {
    Statement stmt = prepareFor(table, RemoveOldest);
    ok = stmt && bind(stmt, 1, Bound::ofText(dataType)) && bind(stmt, 2, Bound::ofText(dataType)) &&
         bind(stmt, 3, Bound::ofInteger(count - kept)) && stepDone(stmt.get());
  }
  if (state && ok) {
    // After trimming, at most min(count, kept) rows remain: min(12, 10) = 10.
    state->atMost = std::min(count, kept);
    state->stamp = tableChangeStamp(table);
  }
  return ok;
}

bool DataKavroDB::removeInvalidItems(std::string_view table, std::string_view dataType) {
  if (table.empty() || dataType.empty() || !isOpen()) return false;
  const std::string& now = currentTimeText();
  const TableSql* t = sqlFor(table);
  // Every row this handle stamps carries a time it used; while no such time is ahead of the
  // clock, a type pruned once on this handle has no rows dated in the future.
  if (t && now >= latestTime_ && typeState(idOf(*t), dataType).pruned) return true;
  Statement stmt = prepareFor(table, RemoveFuture);
  if (!stmt || !bind(stmt, 1, Bound::ofText(dataType)) || !bind(stmt, 2, Bound::ofText(now)) ||
      !stepDone(stmt.get()))
    return false;
  // Recorded only after the delete succeeded.
  if (t) typeState(idOf(*t), dataType).pruned = true;
  return true;
}

void DataKavroDB::cleanAllDataWithDataType(std::string_view dataType) {
  clearBinData(dataType);
  clearIntData(dataType);
  clearStrData(dataType);
}

std::int64_t DataKavroDB::getBinSize(std::string_view dataType, std::string_view dataKey) {
  if (dataType.empty()) return 0;
  // length(ID) is the length of the id as text, so 123 counts 3. total() gives 0.0 rather than
  // NULL when no row matches.
  std::string sql =
      "select total(length(`ID`)+length(`DATA_TYPE`)+length(`DATA_VALUE`)+length(`DATA_KEY`)) from "
      "`DATA_BIN_VALUE`"
      " where `DATA_TYPE`=?";
  SqlArgs args{text(dataType)};
  if (!dataKey.empty()) {
    sql += " and `DATA_KEY`=?";
    args.push_back(text(dataKey));
  }
  Statement stmt = prepare(sql);
  if (!stmt || !bindArgs(stmt.get(), args) || sqlite3_step(stmt.get()) != SQLITE_ROW) return 0;
  return static_cast<std::int64_t>(sqlite3_column_double(stmt.get(), 0));
}

std::int64_t DataKavroDB::getSizeOfTable(std::string_view table) {
  if (table.empty()) return 0;
  Statement stmt = prepare("select count(*), total(length(`DATA_VALUE`)) from " + quoteIdentifier(table));
  if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW) return 0;
  // Each row counts as 352 plus its value's length: 3 rows holding 100 value bytes in all give
  // 3*352+100 = 1156.
  return sqlite3_column_int64(stmt.get(), 0) * 352 +
         static_cast<std::int64_t>(sqlite3_column_double(stmt.get(), 1));
}

bool DataKavroDB::clearDataWithTable(std::string_view table, std::string_view dataType,
                                     std::string_view dataKey, std::int64_t inSeconds) {
  if (table.empty() || dataType.empty()) return false;
  std::string where = "`DATA_TYPE`=?";
  SqlArgs args{text(dataType)};
  if (!dataKey.empty()) {
    // The two cache patterns match by prefix; any other key matches exactly.
    if (dataKey == "item.%" || dataKey == "items.%") {
      where += " and substr(`DATA_KEY`,1,?)=?";
      // Drops the trailing '%': "item.%" gives the prefix "item." with length 5.
      std::string_view prefix = dataKey.substr(0, dataKey.size() - 1);
      args.push_back(platform::Value(static_cast<long long>(prefix.size())));
      args.push_back(text(prefix));
    } else {
      where += " and `DATA_KEY`=?";
      args.push_back(text(dataKey));
    }
  }
  // With inSeconds of 1 or more, rows dated after now or older than now minus inSeconds are
  // deleted, so rows from the last inSeconds stay. Below 1, every matching row goes.
  if (inSeconds >= 1) {
    where += " and (`DATA_ADDTIME`>? or `DATA_ADDTIME`<?)";
    args.push_back(text(timeText()));
    args.push_back(text(timeText(-inSeconds)));
  }
  // Checked after the SQL text is built; a closed handle deletes nothing.
  if (!isOpen()) return false;
  return execSQL("delete from " + quoteIdentifier(table) + " where " + where, args);
}

}  // namespace kavro
