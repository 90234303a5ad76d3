/*
 * Holds Value's slow paths: copying, assignment and release of the tags that own something (shared
 * string and byte boxes, object pointers, text in a TextStore), conversions between numeric kinds,
 * text forms, and equality and hashing that agree across number kinds. Array and Dictionary get
 * their generic members from count, objectAtIndex and enumerate. MutableDictionary keeps its pairs
 * in one heap block, a Table header followed by entries in insertion order. A removal marks its
 * place in Extra instead of moving pairs, and compact later drops the marked places. Past eight
 * pairs, lookups go through a hash index that find, add and compact keep in step with the places.
 */
#include "platform/foundation/Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/DictionaryIndex.h"
#include "platform/foundation/Error.h"

namespace platform {

namespace {
// Returned by reference when the tag does not match, so accessors can return const references
// without storage of their own.
const std::string kEmptyString;
const Data kEmptyData;
const Value kNullValue;

std::string formatDouble(double d) {
  // NaN and infinities are spelled out here rather than left to to_chars.
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  // The shortest text that reads back as the same double; 64 bytes is more than any double needs.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}
}  // namespace

std::string Object::description() const {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, reinterpret_cast<std::uintptr_t>(this), 16);
  return "<Object 0x" + std::string(buf, r.ptr) + ">";
}

Value& Value::assignSlow(const Value& other) {
  if (this != &other) {
    Value copy(other);  // other may live inside what this value holds
    destroy();
    moveFrom(copy);
  }
  return *this;
}

Value& Value::assignSlow(Value&& other) noexcept {
  if (this != &other) {
    // Moved out first for the same reason: other may live inside what destroy frees.
    Value moved(std::move(other));
    destroy();
    moveFrom(moved);
  }
  return *this;
}

void Value::copySlow(const Value& other) {
  // Switches on this value's tag but reads other's payload, so tag_ must already hold other's tag.
  switch (tag_) {
    case Tag::String:
      u_.s = other.u_.s;
      retain(u_.s);
      break;
    case Tag::Bytes:
      u_.data = other.u_.data;
      retain(u_.data);
      break;
    case Tag::BorrowedObject:
      // A borrowed object becomes an owning one, built from the locked owner and the object
      // pointer, so the copy keeps the owner alive.
      tag_ = Tag::Object;
      new (&u_.o) ObjectPtr(other.u_.bo.owner->lock(), other.u_.bo.object);
      break;
    case Tag::Object:
      new (&u_.o) ObjectPtr(other.u_.o);
      break;
    case Tag::Text:
      u_.t = other.u_.t;
      // The store gains a reference; the copy keeps the whole store alive.
      u_.t.store->retain();
      break;
    default:
      // Tags with nothing to count are copied as plain data.
      copyPayload(other);
      break;
  }
}

void Value::destroySlow() noexcept {
  switch (tag_) {
    case Tag::String:
      release(u_.s);
      break;
    case Tag::Bytes:
      release(u_.data);
      break;
    case Tag::Object:
      u_.o.~ObjectPtr();
      break;
    case Tag::Text:
      u_.t.store->release();
      break;
    // Borrowed tags own nothing here, so there is nothing to release.
    default:
      break;
  }
}

bool Value::boolConverted() const {
  switch (tag_) {
    case Tag::Bool:
      return u_.b;
    case Tag::Int:
      return u_.i != 0;
    case Tag::UInt:
      return u_.u != 0;
    case Tag::Double:
      return u_.d != 0.0;
    // Every other kind reads as false.
    default:
      return false;
  }
}

std::int64_t Value::intConverted() const {
  switch (tag_) {
    case Tag::Bool:
      return u_.b ? 1 : 0;
    case Tag::Int:
      return u_.i;
    case Tag::UInt:
      return static_cast<std::int64_t>(u_.u);
    case Tag::Double: {
      const double d = u_.d;
      if (std::isnan(d)) return 0;
      // 9.2233720368547758e18 is 2^63: doubles at or past either end saturate instead of being
      // cast out of range. 1e19 gives INT64_MAX, -1.9 truncates to -1 and NaN gives 0.
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<std::int64_t>(d);
    }
    default:
      return 0;
  }
}

std::uint64_t Value::uintConverted() const {
  switch (tag_) {
    case Tag::UInt:
      return u_.u;
    case Tag::Double: {
      const double d = u_.d;
      // A double of -1 or less goes through intValue and wraps: -3.0 gives 2^64 - 3. NaN and
      // doubles above -1 up to 0 give 0.
      if (std::isnan(d) || d <= 0) return d <= -1 ? static_cast<std::uint64_t>(intValue()) : 0;
      // 1.8446744073709552e19 is 2^64, the first double past UINT64_MAX.
      if (d >= 1.8446744073709552e19) return UINT64_MAX;
      return static_cast<std::uint64_t>(d);
    }
    default:
      // Other kinds go through intValue, so Int -1 gives UINT64_MAX.
      return static_cast<std::uint64_t>(intValue());
  }
}

double Value::doubleConverted() const {
  switch (tag_) {
    case Tag::Bool:
      return u_.b ? 1.0 : 0.0;
    case Tag::Int:
      return static_cast<double>(u_.i);
    case Tag::UInt:
      return static_cast<double>(u_.u);
    case Tag::Double:
      return u_.d;
    default:
      return 0.0;
  }
}

const std::string& Value::stringValue() const {
  switch (tag_) {
    case Tag::String:
      return u_.s->item;
    case Tag::Text:
    case Tag::BorrowedText:
      // Text in a TextStore gets its std::string from the store, made on first use and kept as
      // long as the store.
      return u_.t.store->stringFor(*u_.t.block);
    default:
      return kEmptyString;
  }
}

const Data& Value::bytesValue() const { return tag_ == Tag::Bytes ? u_.data->item : kEmptyData; }

ObjectPtr Value::objectValue() const {
  if (tag_ == Tag::Object) return u_.o;
  // The borrowed object comes back as a pointer that keeps its owner alive.
  if (tag_ == Tag::BorrowedObject) return ObjectPtr(u_.bo.owner->lock(), u_.bo.object);
  return nullptr;
}

std::shared_ptr<Array> Value::arrayValue() const { return as<Array>(); }
std::shared_ptr<Dictionary> Value::dictionaryValue() const { return as<Dictionary>(); }

std::string Value::description() const {
  switch (kind()) {
    case Kind::Null:
      return "";
    case Kind::Bool:
      return u_.b ? "1" : "0";
    case Kind::Int:
      return std::to_string(u_.i);
    case Kind::UInt:
      return std::to_string(u_.u);
    case Kind::Double:
      return formatDouble(u_.d);
    case Kind::String:
      return std::string(stringView());
    case Kind::Bytes: {
      static const char* hex = "0123456789abcdef";
      const Data& d = u_.data->item;
      std::string out = "<";
      for (std::size_t i = 0; i < d.size(); ++i) {
        // Bytes are grouped by four: 01 02 03 04 05 prints as "<01020304 05>".
        if (i && i % 4 == 0) out += ' ';
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
      }
      return out + ">";
    }
    case Kind::Object:
      return objectPointer()->description();
  }
  return "";
}

bool Value::operator==(const Value& other) const {
  if (isNumber() && other.isNumber()) {
    // Any double makes the comparison a double one, so Int 1 equals Double 1.0.
    if (kind() == Kind::Double || other.kind() == Kind::Double) return doubleValue() == other.doubleValue();
    if (kind() == Kind::Int && other.kind() == Kind::Int) return intValue() == other.intValue();
    if (kind() == Kind::UInt && other.kind() == Kind::UInt) return uintValue() == other.uintValue();
    const Value& s = kind() == Kind::Int ? *this : other;
    const Value& u = kind() == Kind::Int ? other : *this;
    // With an Int and a UInt, a negative int never matches: Int -1 is not UInt UINT64_MAX though
    // their bits agree, while Int 5 equals UInt 5.
    return s.intValue() >= 0 && static_cast<std::uint64_t>(s.intValue()) == u.uintValue();
  }
  // Apart from numbers, values of different kinds are never equal.
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return u_.b == other.u_.b;
    case Kind::String:
      return stringView() == other.stringView();
    case Kind::Bytes:
      return u_.data == other.u_.data || u_.data->item == other.u_.data->item;
    case Kind::Object:
      // The same object, or objects whose isEqual says so.
      return objectPointer() == other.objectPointer() || objectPointer()->isEqual(*other.objectPointer());
    default:
      return false;
  }
}

std::size_t Value::hash() const {
  switch (kind()) {
    case Kind::Null:
      return 0;
    case Kind::Bool:
    case Kind::Int:
    case Kind::UInt:
    case Kind::Double: {
      double d = doubleValue();
      // Whole values hash as int64 so that Int 3, UInt 3 and Double 3.0, which compare equal, hash
      // alike; the 9e18 bound keeps the cast within int64.
      if (d == std::floor(d) && std::fabs(d) < 9e18)
        return std::hash<std::int64_t>()(static_cast<std::int64_t>(d));
      return std::hash<double>()(d);
    }
    case Kind::String:
      return std::hash<std::string_view>()(stringView());
    case Kind::Bytes:
      return std::hash<std::string_view>()(viewOfData(u_.data->item));
    case Kind::Object:
      return objectPointer()->hash();
  }
  return 0;
}

// ---- Array ----

bool Array::containsObject(const Value& v) const {
  for (std::size_t i = 0, n = count(); i < n; ++i)
    if (objectAtIndex(i) == v) return true;
  return false;
}

std::vector<Value> Array::toVector() const {
  std::vector<Value> out;
  out.reserve(count());
  for (std::size_t i = 0, n = count(); i < n; ++i) out.push_back(objectAtIndex(i));
  return out;
}

std::string Array::description() const {
  std::string out = "(";
  for (std::size_t i = 0, n = count(); i < n; ++i) {
    out += i ? ", " : "";
    out += objectAtIndex(i).description();
  }
  return out + ")";
}

bool Array::isEqual(const Object& other) const {
  auto* a = dynamic_cast<const Array*>(&other);
  if (!a) return false;
  if (a == this) return true;
  if (a->count() != count()) return false;
  for (std::size_t i = 0, n = count(); i < n; ++i)
    if (objectAtIndex(i) != a->objectAtIndex(i)) return false;
  return true;
}

// Only the count: equal arrays have equal counts, which is all hash must keep.
std::size_t Array::hash() const { return count(); }

const Value& MutableArray::objectAtIndex(std::size_t index) const {
  const std::size_t n = count();
  // Checked here because operator[] below does not check.
  if (index >= n)
    throw RangeException("index " + std::to_string(index) + " beyond bounds [0 .. " + std::to_string(n) +
                         ")");
  return (*items_)[index];
}

void MutableArray::insertObject(Value v, std::size_t index) {
  // An index equal to count appends.
  if (index > count()) throw RangeException("index " + std::to_string(index) + " beyond bounds");
  std::vector<Value>& items = own();
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(v));
}

void MutableArray::removeObjectAtIndex(std::size_t index) {
  if (index >= count()) throw RangeException("index " + std::to_string(index) + " beyond bounds");
  items_->erase(items_->begin() + static_cast<std::ptrdiff_t>(index));
}

void MutableArray::replaceObjectAtIndex(std::size_t index, Value v) {
  if (index >= count()) throw RangeException("index " + std::to_string(index) + " beyond bounds");
  (*items_)[index] = std::move(v);
}

// ---- Dictionary ----

const Value& Dictionary::valueForKey(std::string_view key) const {
  const Value* v = objectForKey(key);
  // A missing key reads as one shared null value.
  return v ? *v : kNullValue;
}

std::vector<std::string> Dictionary::allKeys() const {
  std::vector<std::string> keys;
  keys.reserve(count());
  // Keys come in enumerate's order, which for a MutableDictionary is insertion order.
  enumerate([&](const std::string& k, const Value&) {
    keys.push_back(k);
    return true;
  });
  return keys;
}

std::string Dictionary::description() const {
  std::string out = "{";
  bool first = true;
  enumerate([&](const std::string& k, const Value& v) {
    out += first ? "" : "; ";
    first = false;
    out += k + " = " + v.description();
    return true;
  });
  return out + "}";
}

bool Dictionary::isEqual(const Object& other) const {
  auto* d = dynamic_cast<const Dictionary*>(&other);
  if (!d) return false;
  if (d == this) return true;
  // With equal counts, every key of this map found in the other with an equal value makes the maps
  // equal; the walk stops at the first miss.
  if (d->count() != count()) return false;
  bool same = true;
  enumerate([&](const std::string& k, const Value& v) {
    const Value* o = d->objectForKey(k);
    same = o && *o == v;
    return same;
  });
  return same;
}

std::size_t Dictionary::hash() const { return count(); }

// The pairs in insertion order, each key held once. Most maps hold a handful of pairs and are
// searched in place; a longer one gains an index of places by hash.
struct MutableDictionary::Extra {
  // Built once the map passes kSearchedInPlace pairs, and empty before that.
  DictionaryIndex index;
  std::vector<bool> removed;  // by place, while some pair is removed; places past its end are live
};

namespace {
constexpr std::size_t kMissing = DictionaryIndex::Missing;
constexpr std::size_t kSearchedInPlace = 8;
// The first table's capacity; each grow doubles it, giving 4, 8, 16 and so on.
constexpr std::size_t kFirstCapacity = 4;
}  // namespace

MutableDictionary::Table* MutableDictionary::makeTable(std::size_t capacity) {
  if (capacity > UINT32_MAX) throw std::length_error("dictionary too large");
  // Header and entries share one allocation, the entries right after the header; no entry is
  // constructed yet.
  auto* raw = static_cast<std::byte*>(::operator new(sizeof(Table) + capacity * sizeof(Entry)));
  Table* t = new (raw) Table;
  t->entries = reinterpret_cast<Entry*>(raw + sizeof(Table));
  t->capacity = static_cast<std::uint32_t>(capacity);
  return t;
}

void MutableDictionary::freeTable(Table* t) noexcept {
  if (!t) return;
  // Destroys every place up to count, removed ones included, as they still hold a key.
  std::destroy_n(t->entries, t->count);
  delete t->extra;
  t->~Table();
  ::operator delete(static_cast<void*>(t));
}

MutableDictionary::Table* MutableDictionary::copyTable(const Table& from) {
  Table* t = makeTable(from.capacity);
  try {
    if (from.extra) t->extra = new Extra(*from.extra);
    // count rises with each entry built, so if a copy throws, freeTable destroys only those.
    for (; t->count < from.count; ++t->count) new (t->entries + t->count) Entry(from.entries[t->count]);
  } catch (...) {
    freeTable(t);
    throw;
  }
  t->erased = from.erased;
  t->shapes = from.shapes;
  return t;
}

bool MutableDictionary::liveAt(std::size_t place) const {
  const Extra* x = table_->extra;
  // removed may be shorter than count: places added after the last removal lie past its end and
  // are live.
  return !x || place >= x->removed.size() || !x->removed[place];
}

// The place of key, or kMissing; hash is the key's hash when the map is indexed (it is then reused
// when the key is added).
std::size_t MutableDictionary::find(std::string_view key, std::size_t& hash) const {
  // hash stays 0 unless the map is indexed; an unindexed map that add indexes is hashed afresh by
  // reindex.
  hash = 0;
  if (!table_) return kMissing;
  const Table& t = *table_;
  if (t.extra && !t.extra->index.empty()) {
    hash = DictionaryIndex::hashOf(key);
    // Removed pairs stay in the index, so a match must also be live.
    return t.extra->index.find(hash, [&](std::size_t i) { return t.entries[i].key == key && isLive(i); });
  }
  // shapes is the union of shapeOf for every key added, cleared only by removeAllObjects; a key
  // with bits outside it cannot be present, so the scan is skipped. Removed keys leave their bits,
  // which costs only a scan.
  if (!(t.shapes & DictionaryIndex::shapeOf(key))) return kMissing;
  for (std::size_t i = 0; i < t.count; ++i)
    if (t.entries[i].key == key && isLive(i)) return i;
  return kMissing;
}

void MutableDictionary::reindex() {
  Table& t = *table_;
  if (!t.extra) t.extra = new Extra;
  t.extra->index.rebuild(t.count,
                         [this](std::size_t i) { return isLive(i) ? &table_->entries[i].key : nullptr; });
}

std::shared_ptr<MutableDictionary> MutableDictionary::create(std::size_t n) {
  // Held as a member rather than made shared itself: a reader makes these by the thousand, and the
  // weak reference a shared object keeps to itself costs atomic counting at making and freeing.
  struct Held {
    explicit Held(Token t) : map(t) {}
    MutableDictionary map;
  };
  auto held = std::make_shared<Held>(Token());
  MutableDictionary* map = &held->map;
  // n pre-sizes the table so n pairs fit without regrowing.
  if (n > 0) map->grow(n);
  return std::shared_ptr<MutableDictionary>(std::move(held), map);
}

void MutableDictionary::grow(std::size_t capacity) {
  Table* grown = makeTable(capacity);
  if (Table* old = table_) {
    // Places keep their numbers, so the index and the removed marks stay valid.
    std::uninitialized_move_n(old->entries, old->count, grown->entries);
    grown->count = old->count;
    grown->erased = old->erased;
    grown->shapes = old->shapes;
    // Taken over, so freeing the old table does not delete the index.
    grown->extra = std::exchange(old->extra, nullptr);
    freeTable(old);
  }
  table_ = grown;
}

void MutableDictionary::add(std::string_view key, Value&& value, std::size_t hash) {
  // Made before the pairs may move: key may be one of theirs.
  Entry entry{std::string(key), std::move(value)};
  if (!table_ || table_->count == table_->capacity)
    grow(table_ ? 2 * std::size_t{table_->capacity} : kFirstCapacity);
  Table& t = *table_;
  new (t.entries + t.count) Entry(std::move(entry));
  ++t.count;
  t.shapes |= DictionaryIndex::shapeOf(t.entries[t.count - 1].key);
  // An existing index learns the new place, reusing the hash find computed; an unindexed map
  // builds its index when its ninth pair arrives.
  if (t.extra && !t.extra->index.empty())
    t.extra->index.added(t.count - 1, hash, t.count,
                         [this](std::size_t i) { return isLive(i) ? &table_->entries[i].key : nullptr; });
  else if (t.count > kSearchedInPlace)
    reindex();
}

void MutableDictionary::compact() {
  Table* old = table_;
  // Sized to the live pairs, at least kFirstCapacity. For example, 40 places with 21 removed pass
  // the threshold (21 > 16, 42 > 40) and become 19 places.
  Table* kept = makeTable(std::max<std::size_t>(old->count - old->erased, kFirstCapacity));
  for (std::size_t i = 0; i < old->count; ++i)
    if (isLive(i)) new (kept->entries + kept->count++) Entry(std::move(old->entries[i]));
  kept->shapes = old->shapes;
  table_ = kept;
  freeTable(old);
  // The old index held old places, so a map still past kSearchedInPlace is indexed afresh.
  if (kept->count > kSearchedInPlace) reindex();
}

MutableDictionary::MutableDictionary(const MutableDictionary& other)
    : Dictionary(other), table_(other.table_ ? copyTable(*other.table_) : nullptr) {}

MutableDictionary& MutableDictionary::operator=(const MutableDictionary& other) {
  if (this != &other) {
    // The copy is made first, so a throwing copy leaves this map as it was.
    Table* copy = other.table_ ? copyTable(*other.table_) : nullptr;
    freeTable(std::exchange(table_, copy));
  }
  return *this;
}

MutableDictionary::MutableDictionary(MutableDictionary&& other) noexcept
    : Dictionary(other), table_(std::exchange(other.table_, nullptr)) {}

MutableDictionary& MutableDictionary::operator=(MutableDictionary&& other) noexcept {
  if (this != &other) freeTable(std::exchange(table_, std::exchange(other.table_, nullptr)));
  return *this;
}

MutableDictionary::MutableDictionary() = default;
MutableDictionary::~MutableDictionary() { freeTable(table_); }

// Removed pairs still occupy places, so they are subtracted.
std::size_t MutableDictionary::count() const { return table_ ? table_->count - table_->erased : 0; }

const Value* MutableDictionary::objectForKey(std::string_view key) const {
  std::size_t hash;
  const std::size_t i = find(key, hash);
  // Points into the table: an add that grows it, or a compaction, moves the value.
  return i == kMissing ? nullptr : &table_->entries[i].value;
}

void MutableDictionary::enumerate(const std::function<bool(const std::string&, const Value&)>& fn) const {
  // The table and its size are read afresh: fn may change the map.
  for (std::size_t i = 0; table_ && i < table_->count; ++i) {
    // Pairs added by fn are visited too, as the count is read each turn.
    if (!isLive(i)) continue;
    const Entry& e = table_->entries[i];
    if (!fn(e.key, e.value)) return;
  }
}

void MutableDictionary::setObject(Value value, std::string_view key) {
  std::size_t hash;
  if (const std::size_t i = find(key, hash); i != kMissing) {
    // An existing key keeps its place, so insertion order is unchanged.
    table_->entries[i].value = std::move(value);
    return;
  }
  add(key, std::move(value), hash);
}

void MutableDictionary::removeObjectForKey(std::string_view key) {
  std::size_t hash;
  const std::size_t i = find(key, hash);
  if (i == kMissing) return;
  // The pair stays, not live, in its place (and in the index) until the map is compacted.
  Table& t = *table_;
  if (!t.extra) t.extra = new Extra;
  if (t.extra->removed.size() < t.count) t.extra->removed.resize(t.count);
  t.extra->removed[i] = true;
  // The value is released now; the key stays in its place until compaction.
  t.entries[i].value = Value();
  ++t.erased;
  // Compacted once more than 16 pairs are removed and they make up over half the places.
  if (t.erased > 16 && t.erased * 2 > t.count) compact();
}

void MutableDictionary::removeAllObjects() {
  if (!table_) return;
  // Emptied rather than freed: an enumeration may be under way.
  Table& t = *table_;
  // The table block and its Extra stay for reuse.
  std::destroy_n(t.entries, t.count);
  t.count = 0;
  t.erased = 0;
  t.shapes = 0;
  if (t.extra) {
    t.extra->index.clear();
    t.extra->removed.clear();
  }
}

// ---- Error ----

std::string Error::description() const {
  return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
}

// what() reads "name: reason".
Exception::Exception(std::string name, std::string reason, std::shared_ptr<const Dictionary> userInfo)
    : std::runtime_error(name + ": " + reason),
      name_(std::move(name)),
      reason_(std::move(reason)),
      userInfo_(std::move(userInfo)) {}

}  // namespace platform
