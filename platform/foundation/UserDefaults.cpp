/*
 * Keeps the user's preferences in a dictionary loaded lazily from a file and hands out private
 * copies of what it stores. Each set or removal lands both in that dictionary and in changes_, a
 * per-key log kept since the last save. A save gives SavedFile two callbacks: one rebuilds values_
 * from a file another process wrote and replays changes_ over it, the other archives values_.
 * settledObject places its decision between those two callbacks. Members touching values_,
 * changes_, path_ or file_ hold mutex_, and values() must run before file_ or path_ is used, since
 * it creates both.
 */
#include "platform/foundation/UserDefaults.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiveFormat.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/SavedFile.h"

namespace platform {

namespace {

// A function-local static, so the lock exists before the first caller on any thread reaches it.
platform::Mutex& instanceLock() {
  static platform::Mutex m;
  return m;
}

std::unique_ptr<UserDefaults>& instance() REQUIRES(instanceLock()) {
  static std::unique_ptr<UserDefaults> p;
  return p;
}

// A private copy of a value made only of the kinds preferences hold; nothing when it holds
// anything else.
std::optional<Value> storableCopy(const Value& v, int depth = 0) {
  // Anything that is not an object is taken as it is; only arrays and dictionaries are rebuilt, so
  // the copy shares none of the caller's collections.
  if (!v.isObject()) return v;
  // Nesting at archive::kMaxDepth or deeper counts as not storable, so a very deep or cyclic value
  // ends here instead of recursing without end.
  if (depth >= archive::kMaxDepth) return std::nullopt;
  if (auto dict = v.dictionaryValue()) {
    auto copy = MutableDictionary::create();
    bool ok = true;
    dict->enumerate([&](const std::string& key, const Value& item) {
      auto c = storableCopy(item, depth + 1);
      if (c) copy->setObject(std::move(*c), key);
      // Returning false stops the walk at the first item that cannot be stored, and the whole
      // dictionary is refused: {a: 1, b: <any other object>} copies to nothing.
      ok = c.has_value();
      return ok;
    });
    if (!ok) return std::nullopt;
    return Value(std::move(copy));
  }
  if (auto array = v.arrayValue()) {
    std::vector<Value> items;
    items.reserve(array->count());
    for (std::size_t i = 0, n = array->count(); i < n; ++i) {
      auto c = storableCopy(array->objectAtIndex(i), depth + 1);
      if (!c) return std::nullopt;
      items.push_back(std::move(*c));
    }
    return Value(MutableArray::create(std::move(items)));
  }
  // An object that is neither an array nor a dictionary cannot be stored.
  return std::nullopt;
}

// The preferences a file holds: none when it is no archive of a dictionary. What preferences
// cannot hold is dropped.
std::shared_ptr<MutableDictionary> preferencesIn(const Data& data) {
  // Starts empty, so a file that is no archive, or whose root is not a dictionary, yields an empty
  // map rather than none.
  auto values = MutableDictionary::create();
  auto root = KeyedUnarchiver::unarchiveObjectWithData(data);
  if (auto dict = root ? root->dictionaryValue() : nullptr) {
    dict->enumerate([&values](const std::string& key, const Value& v) {
      // Unlike storableCopy, each top-level key is judged alone: one unstorable entry drops only
      // that key, and returning true keeps the walk going.
      if (auto c = storableCopy(v)) values->setObject(std::move(*c), key);
      return true;
    });
  }
  return values;
}

// from_chars accepts neither leading spaces nor a plus sign, so both are cut first: "  +42"
// becomes "42".
std::string_view trimmedFront(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

std::int64_t leadingInteger(std::string_view s) {
  s = trimmedFront(s);
  std::int64_t v = 0;
  // Parses the longest integer prefix; with none, or on overflow, from_chars leaves v alone and
  // the result is 0. " 12px" gives 12, "px" gives 0.
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

double leadingDouble(std::string_view s) {
  s = trimmedFront(s);
  double v = 0;
  // The same for a double: "1.5e3x" gives 1500, text with no leading number gives 0.
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// Only a is folded to lower case, so b must already be lower-case ASCII, as boolForKey's literals
// are.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

UserDefaults& UserDefaults::standardUserDefaults() {
  platform::MutexLock g(instanceLock());
  // Made on the first call, under the lock; the reference stays valid until
  // destroyStandardUserDefaults.
  if (!instance()) instance() = std::make_unique<UserDefaults>();
  return *instance();
}

void UserDefaults::destroyStandardUserDefaults() {
  std::unique_ptr<UserDefaults> gone;
  {
    platform::MutexLock g(instanceLock());
    // Moved out under the lock and destroyed after it is dropped, so the destructor's save touches
    // the disk without holding instanceLock.
    gone = std::move(instance());
  }
}

namespace {
std::uint64_t nextStamp() {
  static std::atomic<std::uint64_t> last{0};
  // One counter for all instances, starting at 1, so no two stamps handed out in the process are
  // equal and a new instance's stamp differs from any earlier one's.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

UserDefaults::UserDefaults() : stamp_(nextStamp()) {}

UserDefaults::~UserDefaults() { synchronize(); }

std::string UserDefaults::path() const {
  platform::MutexLock g(mutex_);
  // path_ is set only by the first load, so the load is forced here.
  values();
  return path_;
}

MutableDictionary& UserDefaults::values() const {
  // Once loaded, the map is read again only inside a save's callback.
  if (values_) return *values_;
  path_ = Environment::libraryPath() + "/Preferences/" + Environment::bundleName() + ".defaults";
  values_ = MutableDictionary::create();
  auto refused = SavedFile::storeWords("the preferences");
  file_ = std::make_unique<SavedFile>(path_, [refused](SaveFailure failure, int code,
                                                       const std::string& file) {
    const std::string cause = code == EINVAL ? "not a regular file" : std::strerror(code);
    // Read and Reread failures are told here; every other failure goes to the reporter from
    // storeWords.
    if (failure == SaveFailure::Read)
      std::fprintf(stderr,
                   "kavro: the preferences at %s could not be read (%s): the session runs without them, and "
                   "what it changes in them is not saved\n",
                   file.c_str(), cause.c_str());
    else if (failure == SaveFailure::Reread)
      std::fprintf(stderr,
                   "kavro: the preferences at %s could not be read again (%s): they are kept as they are, "
                   "and the session's changes are saved when they read\n",
                   file.c_str(), cause.c_str());
    else
      refused(failure, code, file);
  });
  // Nothing there (or a file where a folder of its path goes) is no preferences yet.
  auto reading = file_->read();
  // Without bytes (no file, or one that could not be read) the empty map made above stays.
  if (reading.bytes) values_ = preferencesIn(*reading.bytes);
  return *values_;
}

Value UserDefaults::objectForKey(std::string_view key) const {
  platform::MutexLock g(mutex_);
  const Value* v = values().objectForKey(key);
  if (!v) return Value();
  // Handed back as a copy, so a caller never shares the stored collections.
  return storableCopy(*v).value_or(Value());
}

std::string UserDefaults::stringForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (v.isString()) return v.stringValue();
  // A boolean reads as "1" or "0" and a double in shortest form, as Value::description writes
  // them.
  if (v.isNumber() || v.isBool()) return v.description();
  return "";
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isString() ? leadingInteger(v.stringValue()) : v.intValue();
}

double UserDefaults::doubleForKey(std::string_view key) const {
  Value v = objectForKey(key);
  return v.isString() ? leadingDouble(v.stringValue()) : v.doubleValue();
}

bool UserDefaults::boolForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (!v.isString()) return v.boolValue();
  std::string_view s = v.stringValue();
  // "TRUE" and "Yes" are true, "7" is true, "no" is false and so is "0x1", which parses as 0.
  return equalsIgnoringCase(s, "yes") || equalsIgnoringCase(s, "true") || leadingInteger(s) != 0;
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
  Value v = objectForKey(key);
  if (!v.isBytes()) return std::nullopt;
  return v.bytesValue();
}

std::shared_ptr<Array> UserDefaults::arrayForKey(std::string_view key) const {
  // objectForKey returns a copy, so the collection given back is the caller's own.
  return objectForKey(key).arrayValue();
}

std::shared_ptr<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  return objectForKey(key).dictionaryValue();
}

bool UserDefaults::setObject(const Value& value, std::string_view key) {
  if (value.isNull()) {
    removeObjectForKey(key);
    return true;
  }
  // Copied before the lock is taken, as the walk reads only the caller's value.
  auto copy = storableCopy(value);
  if (!copy) return false;
  platform::MutexLock g(mutex_);
  values().setObject(*copy, key);
  // The latest value per key is kept for the next save, which replays it over whatever the file
  // then holds.
  changes_.insert_or_assign(std::string(key), std::move(*copy));
  dirty_ = true;
  // Release pairs with the acquire in changeStamp, so a reader that sees the new stamp sees the
  // new value.
  stamp_.store(nextStamp(), std::memory_order_release);
  return true;
}

void UserDefaults::setInteger(std::int64_t value, std::string_view key) {
  setObject(Value(static_cast<long long>(value)), key);
}
void UserDefaults::setBool(bool value, std::string_view key) { setObject(Value(value), key); }
void UserDefaults::setDouble(double value, std::string_view key) { setObject(Value(value), key); }

void UserDefaults::removeObjectForKey(std::string_view key) {
  platform::MutexLock g(mutex_);
  // Noted even when this instance does not hold it: another process may have saved it since this
  // one read, and the removal is newer.
  const bool held = values().objectForKey(key) != nullptr;
  values().removeObjectForKey(key);
  changes_.insert_or_assign(std::string(key), std::nullopt);
  dirty_ = true;
  // The stamp moves only when this instance's view changed; removing an absent key leaves what
  // readers saw intact.
  if (held) stamp_.store(nextStamp(), std::memory_order_release);
}

bool UserDefaults::synchronize() {
  platform::MutexLock g(mutex_);
  return synchronizeLocked();
}

bool UserDefaults::synchronizeLocked() { return saveLocked(nullptr); }

bool UserDefaults::saveLocked(const std::function<void()>& inTurn) {
  // A clean instance has nothing to write unless an inTurn asks for the read-and-write turn, as
  // settledObject does.
  if (!dirty_ && !inTurn) return true;
  values();
  const bool saved = file_->save(
      [this](const SavedFile::Reading& reading) REQUIRES(mutex_) {
        // Another process saved since: its keys are taken, and this one's changes made over them.
        values_ = reading.bytes ? preferencesIn(*reading.bytes) : MutableDictionary::create();
        for (const auto& [key, value] : changes_) {
          if (value)
            values_->setObject(*value, key);
          else
            values_->removeObjectForKey(key);
        }
        // values_ was replaced, so readers must see a new stamp.
        stamp_.store(nextStamp(), std::memory_order_release);
        return true;
      },
      [this, &inTurn]() REQUIRES(mutex_) {
        // Runs after the reread, so it decides on what another process may just have saved.
        if (inTurn) inTurn();
        return KeyedArchiver::archivedDataWithRootObject(Value(values_));
      });
  // On failure changes_ and dirty_ stay, so the next save replays them.
  if (!saved) return false;
  changes_.clear();
  dirty_ = false;
  return true;
}

Value UserDefaults::settledObject(const Value& value, std::string_view key,
                                  const std::function<bool(const Value&)>& keep) {
  // None when value cannot be stored; then nothing is set and whatever is held is returned.
  auto copy = storableCopy(value);
  platform::MutexLock g(mutex_);
  saveLocked([&]() REQUIRES(mutex_) {
    const Value* held = values_->objectForKey(key);
    // The held value stays when keep accepts it; an unstorable value never replaces anything.
    if ((held && keep(*held)) || !copy) return;
    values_->setObject(*copy, key);
    // Logged as a change too, so a failed write is retried with it by the next save.
    changes_.insert_or_assign(std::string(key), *copy);
    stamp_.store(nextStamp(), std::memory_order_release);
  });
  // Read after the turn, whether it kept the held value or set the new one; a failed save still
  // leaves the new value in memory.
  const Value* held = values().objectForKey(key);
  return held ? storableCopy(*held).value_or(Value()) : Value();
}

}  // namespace platform
