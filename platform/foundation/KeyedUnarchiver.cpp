#include "platform/foundation/KeyedUnarchiver.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/Array.h"
#include "platform/foundation/ByteOrder.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/KeyedArchiveFormat.h"
#include "platform/foundation/Mutex.h"

namespace platform {

namespace {

platform::Mutex& registryLock() {
  static platform::Mutex m;
  return m;
}

std::map<std::string, CodingFactory, std::less<>>& registry() REQUIRES(registryLock()) {
  static std::map<std::string, CodingFactory, std::less<>> r;
  return r;
}

// Bumped by every change to the registry, so that a thread's remembered lookup knows it is stale.
std::atomic<std::uint64_t> registryChanges{1};

CodingFactory factoryFor(std::string_view className) {
  // Archives of records hold one class over and over: the last lookup is remembered per thread
  // rather than taking the lock and searching the map for each object.
  struct Last {
    std::uint64_t changes = 0;
    std::string name;
    CodingFactory factory;
  };
  thread_local Last last;
  const std::uint64_t changes = registryChanges.load(std::memory_order_acquire);
  if (last.changes == changes && last.name == className) return last.factory;
  platform::MutexLock g(registryLock());
  auto it = registry().find(className);
  CodingFactory factory = it == registry().end() ? CodingFactory() : it->second;
  // A change made since the count was read may not be in what was found: it is not remembered then.
  if (registryChanges.load(std::memory_order_relaxed) == changes) {
    last.changes = changes;
    last.name.assign(className);
    last.factory = factory;
  }
  return factory;
}

// Smallest encodings, to bound counts by the bytes left before anything is reserved.
constexpr std::size_t kMinValue = 1;             // a tag
constexpr std::size_t kMinPair = 4 + kMinValue;  // an empty key and a tag

}  // namespace

// The text of an archive's string values, side by side after this header: the values read from it
// share it rather than holding a heap block each. Its room is bounded by what is left of the
// archive (no more text than that can follow) and by kRoom, so that a long archive of other
// things keeps no large store alive for a little text.
class ArchiveText final : public TextStore {
 public:
  static constexpr std::size_t kRoom = 2048;

  static ArchiveText* make(std::size_t room) {
    return new (::operator new(sizeof(ArchiveText) + room)) ArchiveText(room);
  }

  // A string value of the n bytes, or nothing when they do not fit. Only while no other thread
  // can reach the store.
  std::optional<Value> add(const std::uint8_t* bytes, std::size_t n) {
    const std::size_t need = sizeof(Block) + ((n + alignof(Block) - 1) & ~(alignof(Block) - 1));
    if (n > room_ || need > room_ - used_) return std::nullopt;
    auto* block = new (reinterpret_cast<std::byte*>(this + 1) + used_) Block(n);
    std::memcpy(block->bytes(), bytes, n);
    used_ += need;
    retainUnshared();
    return Value::adoptingText(*this, *block);
  }
  // Drops the builder's reference, before anything else may reach the store.
  void finish() noexcept { releaseUnshared(); }

 private:
  explicit ArchiveText(std::size_t room) : room_(room) {}
  void destroy() noexcept override {
    this->~ArchiveText();
    ::operator delete(static_cast<void*>(this));
  }

  std::size_t room_;
  std::size_t used_ = 0;
};
static_assert(sizeof(ArchiveText) % alignof(TextStore::Block) == 0);

// One pass over untrusted bytes. Every read checks what is left; the first failure sticks.
class KeyedArchiveReader {
 public:
  KeyedArchiveReader(const std::uint8_t* p, std::size_t n) : p_(p), left_(n) {}
  ~KeyedArchiveReader() { finishText(); }
  KeyedArchiveReader(const KeyedArchiveReader&) = delete;
  KeyedArchiveReader& operator=(const KeyedArchiveReader&) = delete;

  bool atEnd() const { return left_ == 0; }

  bool u8(std::uint8_t& v) {
    if (left_ < 1) return false;
    v = *p_;
    advance(1);
    return true;
  }

  bool u16(std::uint16_t& v) {
    if (left_ < 2) return false;
    v = decodeFixed16(p_);
    advance(2);
    return true;
  }

  bool u32(std::uint32_t& v) {
    if (left_ < 4) return false;
    v = decodeFixed32(p_);
    advance(4);
    return true;
  }

  bool u64(std::uint64_t& v) {
    if (left_ < 8) return false;
    v = decodeFixed64(p_);
    advance(8);
    return true;
  }

  bool bytes(const std::uint8_t*& start, std::size_t& n) {
    std::uint32_t len;
    if (!u32(len) || len > left_) return false;
    start = p_;
    n = len;
    advance(len);
    return true;
  }

  // A string as it lies in the archive, valid while the archive's bytes are.
  bool view(std::string_view& s) {
    const std::uint8_t* start;
    std::size_t n;
    if (!bytes(start, n)) return false;
    s = {reinterpret_cast<const char*>(start), n};
    return true;
  }

  // A count of items each at least minSize bytes long, checked against the bytes left.
  bool count(std::uint32_t& n, std::size_t minSize) { return u32(n) && n <= left_ / minSize; }

  // Reads one value. present is false for an object that decoded to nothing; the result is false
  // only for a malformed archive.
  bool value(Value& out, bool& present, int depth) {
    present = true;
    std::uint8_t tag;
    if (!u8(tag)) return false;
    switch (tag) {
      case archive::kNull:
        out = Value();
        return true;
      case archive::kFalse:
        out = Value(false);
        return true;
      case archive::kTrue:
        out = Value(true);
        return true;
      case archive::kInt: {
        std::uint64_t v;
        if (!u64(v)) return false;
        out = Value(static_cast<long long>(static_cast<std::int64_t>(v)));
        return true;
      }
      case archive::kUInt: {
        std::uint64_t v;
        if (!u64(v)) return false;
        out = Value(static_cast<unsigned long long>(v));
        return true;
      }
      case archive::kDouble: {
        std::uint64_t v;
        if (!u64(v)) return false;
        out = Value(std::bit_cast<double>(v));
        return true;
      }
      case archive::kString:
        return string(out);
      case archive::kBytes: {
        const std::uint8_t* start;
        std::size_t n;
        if (!bytes(start, n)) return false;
        out = Value(Data(start, start + n));
        return true;
      }
      case archive::kArray:
        return array(out, depth);
      case archive::kDictionary:
        return dictionary(out, depth);
      case archive::kObject:
        return object(out, present, depth);
      default:
        return false;
    }
  }

 private:
  // A frame's values up to this many stay on the stack while its factory runs.
  static constexpr std::uint32_t kFrameInline = 4;
  static constexpr std::uint32_t kDictionaryRoom = 64;

  void advance(std::size_t n) {
    p_ += n;
    left_ -= n;
  }

  bool string(Value& out) {
    const std::uint8_t* start;
    std::size_t n;
    if (!bytes(start, n)) return false;
    std::optional<Value> text = text_ ? text_->add(start, n) : std::nullopt;
    if (!text && n + sizeof(TextStore::Block) <= ArchiveText::kRoom) {
      // A fresh store for this text and what may follow it.
      finishText();
      text_ =
          ArchiveText::make(std::min(ArchiveText::kRoom, sizeof(TextStore::Block) + n + left_ + left_ / 2));
      text = text_->add(start, n);
    }
    out = text ? std::move(*text) : Value(std::string_view(reinterpret_cast<const char*>(start), n));
    return true;
  }

  // The store's counts change without atomic steps while only this reader can reach it: it is let
  // go before a factory sees its values, and at the end (the values it gave keep it).
  void finishText() noexcept {
    if (text_) std::exchange(text_, nullptr)->finish();
  }

  bool array(Value& out, int depth) {
    std::uint32_t n;
    if (depth >= archive::kMaxDepth || !count(n, kMinValue)) return false;
    std::vector<Value> items;
    items.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      Value v;
      bool present;
      if (!value(v, present, depth + 1)) return false;
      if (present) items.push_back(std::move(v));
    }
    out = Value(MutableArray::create(std::move(items)));
    return true;
  }

  bool dictionary(Value& out, int depth) {
    std::uint32_t n;
    if (depth >= archive::kMaxDepth || !count(n, kMinPair)) return false;
    // Room for the pairs up front, within what a map of repeated keys would keep unused.
    auto dict = MutableDictionary::create(std::min<std::uint32_t>(n, kDictionaryRoom));
    for (std::uint32_t i = 0; i < n; ++i) {
      std::string_view key;
      Value v;
      bool present;
      if (!view(key) || !value(v, present, depth + 1)) return false;
      if (present) dict->setObject(std::move(v), key);
    }
    out = Value(std::move(dict));
    return true;
  }

  bool object(Value& out, bool& present, int depth) {
    std::string_view className;
    std::uint32_t n;
    if (depth >= archive::kMaxDepth || !view(className) || !count(n, kMinPair)) return false;
    std::pair<std::string_view, Value> keyedInline[kFrameInline];
    std::vector<std::pair<std::string_view, Value>> keyedSpill;
    if (n > kFrameInline) keyedSpill.resize(n);
    auto* keyed = n > kFrameInline ? keyedSpill.data() : keyedInline;
    std::size_t keyedCount = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      bool here;
      auto& pair = keyed[keyedCount];
      if (!view(pair.first) || !value(pair.second, here, depth + 1)) return false;
      if (here) ++keyedCount;
    }
    if (!count(n, kMinValue)) return false;
    Value unkeyedInline[kFrameInline];
    std::vector<Value> unkeyedSpill;
    if (n > kFrameInline) unkeyedSpill.resize(n);
    Value* unkeyed = n > kFrameInline ? unkeyedSpill.data() : unkeyedInline;
    for (std::uint32_t i = 0; i < n; ++i) {
      bool here;
      if (!value(unkeyed[i], here, depth + 1)) return false;
    }
    KeyedUnarchiver coder;
    coder.keyed_ = {keyed, keyedCount};
    coder.unkeyed_ = {unkeyed, n};
    finishText();
    // Whatever the factory makes of it, the bytes were well formed.
    ObjectPtr made;
    if (CodingFactory factory = factoryFor(className)) {
      try {
        made = factory(coder);
      } catch (const std::exception&) {
        made = nullptr;
      }
    }
    present = made != nullptr;
    out = present ? Value(std::move(made)) : Value();
    return true;
  }

  const std::uint8_t* p_;
  std::size_t left_;
  ArchiveText* text_ = nullptr;  // the store text goes to, with the builder's reference
};

std::optional<Value> KeyedUnarchiver::unarchiveObjectWithData(std::span<const std::uint8_t> data) {
  if (data.size() < archive::kHeaderSize || std::memcmp(data.data(), archive::kMagic, 4) != 0)
    return std::nullopt;
  KeyedArchiveReader reader(data.data() + 4, data.size() - 4);
  std::uint16_t version;
  if (!reader.u16(version) || version != archive::kVersion) return std::nullopt;
  Value root;
  bool present;
  if (!reader.value(root, present, 0) || !present || !reader.atEnd()) return std::nullopt;
  return root;
}

bool KeyedUnarchiver::textPairsOfObject(std::span<const std::uint8_t> data, std::string_view className,
                                        std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
  pairs.clear();
  if (data.size() < archive::kHeaderSize || std::memcmp(data.data(), archive::kMagic, 4) != 0) return false;
  KeyedArchiveReader reader(data.data() + 4, data.size() - 4);
  std::uint16_t version;
  std::uint8_t tag;
  std::string_view name;
  std::uint32_t keyed, unkeyed, n;
  if (!reader.u16(version) || version != archive::kVersion || !reader.u8(tag) || tag != archive::kObject ||
      !reader.view(name) || name != className || !reader.u32(keyed) || keyed != 0 || !reader.u32(unkeyed) ||
      unkeyed != 1 || !reader.u8(tag) || tag != archive::kDictionary || !reader.count(n, kMinPair))
    return false;
  pairs.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string_view key, text;
    if (!reader.view(key) || !reader.u8(tag) || tag != archive::kString || !reader.view(text)) {
      pairs.clear();
      return false;
    }
    pairs.emplace_back(key, text);
  }
  if (reader.atEnd()) return true;
  pairs.clear();
  return false;
}

void KeyedUnarchiver::setClass(CodingFactory factory, std::string_view className) {
  platform::MutexLock g(registryLock());
  if (factory)
    registry().insert_or_assign(std::string(className), std::move(factory));
  else if (auto it = registry().find(className); it != registry().end())
    registry().erase(it);
  registryChanges.fetch_add(1, std::memory_order_release);
}

const Value* KeyedUnarchiver::find(std::string_view key) const {
  // The last write of a key wins, as when it was encoded.
  for (auto it = keyed_.rbegin(); it != keyed_.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return find(key) != nullptr; }

Value KeyedUnarchiver::decodeObjectForKey(std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : Value();
}

std::int64_t KeyedUnarchiver::decodeIntForKey(std::string_view key, std::int64_t defaultValue) const {
  const Value* v = find(key);
  return v && (v->isNumber() || v->isBool()) ? v->intValue() : defaultValue;
}

bool KeyedUnarchiver::decodeBoolForKey(std::string_view key, bool defaultValue) const {
  const Value* v = find(key);
  return v && (v->isNumber() || v->isBool()) ? v->boolValue() : defaultValue;
}

double KeyedUnarchiver::decodeDoubleForKey(std::string_view key, double defaultValue) const {
  const Value* v = find(key);
  return v && (v->isNumber() || v->isBool()) ? v->doubleValue() : defaultValue;
}

std::string KeyedUnarchiver::decodeStringForKey(std::string_view key, std::string_view defaultValue) const {
  const Value* v = find(key);
  return v && v->isString() ? v->stringValue() : std::string(defaultValue);
}

Data KeyedUnarchiver::decodeBytesForKey(std::string_view key, const Data& defaultValue) const {
  const Value* v = find(key);
  return v && v->isBytes() ? v->bytesValue() : defaultValue;
}

Value KeyedUnarchiver::decodeObject() {
  if (next_ >= unkeyed_.size()) return Value();
  // Each is handed out once.
  return std::move(unkeyed_[next_++]);
}

}  // namespace platform
