/*
 * Holds one answer as a header, a detail record and a vector of shared rows, and refuses a row
 * whose unique-key value is already held. Duplicate checks use a cached KeyIndex, which
 * currentIndex() trusts only while the key name, the edits_ counter and DataItemDetail's
 * record-change counter all match what it stored. Appending rows leaves edits_ alone, so addItem()
 * and appendItems() must enter each new value into the index themselves. Every other change to the
 * rows bumps edits_, which forces a rebuild on the next check. Archiving writes the header fields,
 * the detail record and each row as bytes, and reading back fails as a whole on any damaged part.
 */
#include "kit/core/DataItemResult.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/foundation/Array.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

namespace kavro {

namespace {

// The row's text under key as getString() reads it, without a copy: valid while the row is
// unchanged.
std::string_view textOf(const DataItemDetail& row, std::string_view key) {
  const platform::Value* value = row.dictData()->objectForKey(key);
  return value ? value->stringView() : std::string_view();
}

}  // namespace

// Each result starts with its own empty detail record; the counts, the status and the flags start
// at their zero defaults.
DataItemResult::DataItemResult() : detailInfo_(DataItemDetail::newDetail()) {}

// Copies every field except the index. Bumping edits_ makes the next duplicate check rebuild the
// index from the new rows instead of trusting values gathered from the old ones.
DataItemResult& DataItemResult::operator=(const DataItemResult& other) {
  if (this == &other) return *this;
  maxCount_ = other.maxCount_;
  statusCode_ = other.statusCode_;
  hasError_ = other.hasError_;
  localError_ = other.localError_;
  message_ = other.message_;
  itemUniqueKeyName_ = other.itemUniqueKeyName_;
  detailInfo_ = other.detailInfo_;
  dataList_ = other.dataList_;
  ++edits_;
  return *this;
}

// Keeps maxCount at least the row count, clamped to UINT32_MAX. A larger server total is left
// alone: 50 with 3 rows stays 50, while 2 with 3 rows becomes 3.
void DataItemResult::raiseMaxCountToRows() {
  if (maxCount_ < dataList_.size()) {
    maxCount_ = static_cast<std::uint32_t>(std::min<std::size_t>(dataList_.size(), UINT32_MAX));
  }
}

// Subtracts without wrapping: a maxCount of 3 lowered by 5 gives 0, and lowered by 1 gives 2.
void DataItemResult::lowerMaxCount(std::size_t by) {
  maxCount_ = by >= maxCount_ ? 0 : maxCount_ - static_cast<std::uint32_t>(by);
}

// Bumps edits_ only when a row actually went, so a removal that matches nothing leaves a kept
// index usable. Returns how many rows were dropped.
template <typename Pred>
std::size_t DataItemResult::eraseRowsIf(Pred pred) {
  const std::size_t before = dataList_.size();
  std::erase_if(dataList_, pred);
  const std::size_t removed = before - dataList_.size();
  if (removed > 0) ++edits_;
  return removed;
}

// Reuses index_ while nothing it depends on has moved; otherwise it recounts every row's value. A
// null row, or one whose record cannot report its changes, ends the rebuild with null and leaves
// index_ invalid, so the next call tries again.
DataItemResult::KeyIndex* DataItemResult::currentIndex() {
  if (index_.valid && index_.key == itemUniqueKeyName_ && index_.rowEdits == edits_ &&
      index_.recordChanges == DataItemDetail::indexedRecordChanges())
    return &index_;
  index_.valid = false;
  index_.values.clear();
  for (const auto& row : dataList_) {
    if (!row || !row->markIndexed()) return nullptr;
    // A row with no value under the key counts under the empty string, since textOf() then yields
    // an empty view.
    ++index_.values[std::string(textOf(*row, itemUniqueKeyName_))];
  }
  index_.key = itemUniqueKeyName_;
  index_.rowEdits = edits_;
  index_.recordChanges = DataItemDetail::indexedRecordChanges();
  index_.valid = true;
  return &index_;
}

bool DataItemResult::addItem(Row item) {
  if (!item) return false;
  // A row taken while no key is set is not in the index.
  if (itemUniqueKeyName_.empty()) index_.valid = false;
  if (!itemUniqueKeyName_.empty()) {
    const std::string_view value = textOf(*item, itemUniqueKeyName_);
    // The index is used only when the new row can report its later changes. Otherwise the held
    // rows are scanned one by one, and the index is dropped because this row would sit in it
    // unwatched.
    KeyIndex* index = item->markIndexed() ? currentIndex() : nullptr;
    if (index) {
      if (index->values.count(std::string(value))) return false;
      // Appending does not bump edits_, so the kept index stays current only because the new value
      // is entered here before the push.
      ++index->values[std::string(value)];
    } else {
      index_.valid = false;
      for (const auto& row : dataList_)
        if (textOf(*row, itemUniqueKeyName_) == value) return false;
    }
  }
  dataList_.push_back(std::move(item));
  raiseMaxCountToRows();
  return true;
}

bool DataItemResult::appendItems(const DataItemResult* other) {
  if (!other || other->hasError_) return false;
  // The other's total overwrites this one's before the rows are counted, so maxCount ends as the
  // larger of the other's total and the new row count.
  maxCount_ = other->maxCount_;
  statusCode_ = other->statusCode_;
  // Skipped when appending a result to itself, whose detail pairs are already present.
  if (other != this) detailInfo_->append(other->detailInfo_.get());
  // A snapshot: the other may be this very result, which the loop grows.
  const std::vector<Row> rows = other->dataList_;
  bool all = true;
  // There are three paths. With no key, every non-null row goes in. When every incoming row can be
  // indexed and the index can be had, the index answers. Otherwise one pass over the held rows
  // finds the values that are still free.
  if (itemUniqueKeyName_.empty()) {
    for (const auto& row : rows) all = addItem(row) && all;
  } else if (std::all_of(rows.begin(), rows.end(),
                         [](const Row& row) { return !row || row->markIndexed(); }) &&
             currentIndex()) {
    for (const auto& row : rows) {
      // emplace fails for a value already held, or for one that an earlier row of this same answer
      // entered: an answer with rows A, B, A takes A and B and returns false.
      if (!row || !index_.values.emplace(textOf(*row, itemUniqueKeyName_), 1).second) {
        all = false;
        continue;
      }
      dataList_.push_back(row);
    }
  } else {
    // The answer's values that no row holds now: each held row is read once for the whole answer,
    // and each of the answer's rows takes its value out as it goes in. Nothing changes a row
    // meanwhile, so the views stay valid.
    index_.valid = false;
    std::unordered_set<std::string_view> free;
    free.reserve(rows.size());
    for (const auto& row : rows)
      if (row) free.insert(textOf(*row, itemUniqueKeyName_));
    for (const auto& row : dataList_) {
      if (free.empty()) break;
      free.erase(textOf(*row, itemUniqueKeyName_));
    }
    for (const auto& row : rows) {
      // Each value can be taken out only once, so a second incoming row with the same value finds
      // it gone and is refused, as on the index path.
      if (!row || free.erase(textOf(*row, itemUniqueKeyName_)) == 0) {
        all = false;
        continue;
      }
      dataList_.push_back(row);
    }
  }
  raiseMaxCountToRows();
  return all;
}

DataItemResult::Row DataItemResult::getItem(std::size_t index) const {
  return index < dataList_.size() ? dataList_[index] : nullptr;
}

// Lowers maxCount by one on success. An index at or past the end changes nothing and gives false.
bool DataItemResult::removeByIndex(std::size_t index) {
  if (index >= dataList_.size()) return false;
  dataList_.erase(dataList_.begin() + static_cast<std::ptrdiff_t>(index));
  ++edits_;
  lowerMaxCount(1);
  return true;
}

std::size_t DataItemResult::removeItem(const DataItemDetail* item) {
  if (!item) return 0;
  // Compares pointers, not contents, so a different record with equal values stays.
  const std::size_t removed = eraseRowsIf([item](const Row& row) { return row.get() == item; });
  lowerMaxCount(removed);
  return removed;
}

bool DataItemResult::removeItemsWithKey(std::string_view key, std::string_view value) {
  // Returns true for any non-empty list, whether or not a row matched.
  if (dataList_.empty()) return false;
  eraseRowsIf([&](const Row& row) { return row->hasKey(key, value); });
  return true;
}

bool DataItemResult::removeItemsWithTrueValue(std::string_view key) {
  // Always true; an empty list erases nothing and leaves edits_ alone.
  eraseRowsIf([&](const Row& row) { return row->getBool(key); });
  return true;
}

bool DataItemResult::setAllItemsKeyWithString(std::string_view key, std::string_view value) {
  if (dataList_.empty()) return true;
  // Bumped before the writes, because values changed in place would otherwise leave the index
  // holding the old values.
  ++edits_;
  for (const auto& row : dataList_) row->setString(value, key);
  return true;
}

bool DataItemResult::setAllItemsKeyWithBool(std::string_view key, bool value) {
  if (dataList_.empty()) return true;
  ++edits_;
  for (const auto& row : dataList_) row->setBool(value, key);
  return true;
}

void DataItemResult::syncSourceKey(std::string_view sourceKey, std::string_view targetKey) {
  if (sourceKey.empty() || targetKey.empty() || dataList_.empty()) return;
  ++edits_;
  // Each row reads its own source value and writes it under targetKey. When targetKey is the
  // unique key, the bump above makes later checks see the copied values.
  for (const auto& row : dataList_) row->setString(row->getString(sourceKey), targetKey);
}

std::size_t DataItemResult::countItemsWithBoolKey(std::string_view key, bool value) const {
  return static_cast<std::size_t>(std::count_if(dataList_.begin(), dataList_.end(),
                                                [&](const Row& row) { return row->getBool(key) == value; }));
}

std::string DataItemResult::getItemsIDWithBoolKey(std::string_view key, bool value) const {
  std::string out;
  // Empty when no unique key is set. Rows with ids a, b and c, where only b reads the other bool,
  // give "a,c".
  if (dataList_.empty() || itemUniqueKeyName_.empty()) return out;
  for (const auto& row : dataList_) {
    if (row->getBool(key) != value) continue;
    std::string id = row->getString(itemUniqueKeyName_);
    if (id.empty()) continue;
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

std::vector<std::shared_ptr<platform::MutableDictionary>> DataItemResult::getItemsDictArray() const {
  std::vector<std::shared_ptr<platform::MutableDictionary>> maps;
  maps.reserve(dataList_.size());
  for (const auto& row : dataList_) maps.push_back(row->dictData());
  return maps;
}

std::string DataItemResult::getServerErrorMessage() const {
  return hasError_ && !localError_ ? message_ : std::string();
}

std::uint32_t DataItemResult::getTotalPage(std::uint32_t pageSize) const {
  if (pageSize == 0 || maxCount_ == 0) return 0;
  // Rounds up: a maxCount of 25 with a page size of 10 gives 2 + 1 = 3, while 20 gives exactly 2.
  return maxCount_ / pageSize + (maxCount_ % pageSize ? 1 : 0);
}

void DataItemResult::clear() {
  // The detail record is emptied in place, so copies of this result that share it see it empty
  // too.
  detailInfo_->clear();
  // Clearing an already empty list keeps edits_, so a valid index with no values stays usable.
  if (!dataList_.empty()) ++edits_;
  dataList_.clear();
  statusCode_ = 0;
  maxCount_ = 0;
  hasError_ = false;
  localError_ = false;
  message_.clear();
}

void DataItemResult::encodeWithCoder(platform::KeyedArchiver& coder) const {
  coder.encodeInt(maxCount_, "maxCount");
  coder.encodeInt(statusCode_, "statusCode");
  coder.encodeBool(hasError_, "hasError");
  // localError_ is stored under "parserError", and initWithCoder() reads it back from that same
  // key.
  coder.encodeBool(localError_, "parserError");
  coder.encodeString(itemUniqueKeyName_, "itemUniqueKeyName");
  coder.encodeString(message_, "errorMessage");
  coder.encodeBytes(detailInfo_->toData(), "detailInfo");
  auto rows = platform::MutableArray::create();
  // Each row goes in as its own bytes, and initWithCoder() decodes them one by one.
  for (const auto& row : dataList_) rows->addObject(platform::Value(row->toData()));
  coder.encodeObject(platform::Value(rows), "dataList");
}

std::shared_ptr<DataItemResult> DataItemResult::initWithCoder(platform::KeyedUnarchiver& coder) {
  auto result = create();
  std::int64_t maxCount = coder.decodeIntForKey("maxCount");
  // Out-of-range integers are clamped, so a stored -5 becomes a maxCount of 0.
  result->maxCount_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(maxCount, 0, UINT32_MAX));
  result->statusCode_ = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(coder.decodeIntForKey("statusCode"), INT32_MIN, INT32_MAX));
  result->hasError_ = coder.decodeBoolForKey("hasError");
  result->localError_ = coder.decodeBoolForKey("parserError");
  result->itemUniqueKeyName_ = coder.decodeStringForKey("itemUniqueKeyName");
  result->message_ = coder.decodeStringForKey("errorMessage");
  // A part that is there but does not decode means a damaged archive: the whole result is lost.
  if (coder.containsValueForKey("detailInfo")) {
    auto detail = DataItemDetail::FromData(coder.decodeBytesForKey("detailInfo"));
    if (!detail) return nullptr;
    result->detailInfo_ = std::move(detail);
  }
  // Missing parts are allowed. Without "detailInfo", the empty record from create() stays; without
  // "dataList", the result has no rows.
  if (coder.containsValueForKey("dataList")) {
    auto rows = coder.decodeObjectForKey("dataList").arrayValue();
    if (!rows) return nullptr;
    for (std::size_t i = 0; i < rows->count(); ++i) {
      const platform::Value& bytes = rows->objectAtIndex(i);
      // An entry that is not bytes counts as damage, just like one that does not decode.
      auto row = bytes.isBytes() ? DataItemDetail::FromData(bytes.bytesValue()) : nullptr;
      if (!row) return nullptr;
      result->dataList_.push_back(std::move(row));
    }
  }
  return result;
}

void DataItemResult::registerCoding() {
  // Runs once per process. The row class is registered first so that rows inside an archive can be
  // read.
  static std::once_flag once;
  std::call_once(once, [] {
    DataItemDetail::registerCoding();
    platform::KeyedUnarchiver::setClass(
        [](platform::KeyedUnarchiver& coder) -> platform::ObjectPtr { return initWithCoder(coder); },
        "DataItemResult");
  });
}

platform::Data DataItemResult::toData() const {
  // The archiver takes a shared object: this result, under a pointer that owns nothing (the
  // caller's hold lasts the call), so results held any way are written as they are.
  return platform::KeyedArchiver::archivedDataWithRootObject(
      platform::Value(platform::ObjectPtr(platform::ObjectPtr(), const_cast<DataItemResult*>(this))));
}

std::shared_ptr<DataItemResult> DataItemResult::FromData(std::span<const std::uint8_t> data) {
  if (data.empty()) return nullptr;
  // Registration must come before unarchiving, so reading works even when no result was archived
  // earlier in the process.
  registerCoding();
  auto root = platform::KeyedUnarchiver::unarchiveObjectWithData(data);
  if (!root) return nullptr;
  return root->as<DataItemResult>();
}

}  // namespace kavro
