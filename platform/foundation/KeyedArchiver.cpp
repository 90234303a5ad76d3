/*
 * Turns a tree of values into one byte array: a magic and a two-byte version, then each value as a
 * one-byte tag followed by its fixed-width number or its 32-bit length and bytes. An object that
 * implements Coding is written as its class name and a frame, which a child archiver fills as the
 * object's encodeWithCoder calls the encode methods; dictionaries and arrays are written as a
 * count and their items. Every archiver of one call shares a State: once its failed flag is set,
 * later writes do nothing and the whole result is empty data, and its open list holds the objects
 * being written so that a cycle fails instead of recursing. A child gathers keyed pairs in
 * keyedBytes_, with a KeyedPlace for each, and unkeyed values in unkeyedBytes_ until writeFrame
 * copies both into the parent's buffer.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>

#include "platform/foundation/Array.h"
#include "platform/foundation/ByteOrder.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/KeyedArchiveFormat.h"

namespace platform {

namespace {

// Lengths and counts are written in 32 bits, so anything longer fails instead of being cut.
constexpr std::size_t kMaxLength = std::numeric_limits<std::uint32_t>::max();

}  // namespace

void KeyedArchiver::Buffer::grow(std::size_t n) {
  // The new size is the largest of what is needed, twice the current size and 256; with 300 bytes,
  // 290 used and 20 more coming, it becomes 600.
  bytes_.resize(std::max({used_ + n, 2 * bytes_.size(), std::size_t{256}}));
}

void KeyedArchiver::Buffer::put(const void* bytes, std::size_t n) {
  if (bytes_.size() - used_ < n) [[unlikely]]
    grow(n);
  // With n zero the pointer may be null, which memcpy may not be given even for no bytes.
  if (n) std::memcpy(bytes_.data() + used_, bytes, n);
  used_ += n;
}

void KeyedArchiver::Buffer::putU32(std::uint32_t v) {
  std::uint8_t b[4];
  encodeFixed32(b, v);
  put(b, sizeof b);
}

void KeyedArchiver::Buffer::putU64(std::uint64_t v) {
  std::uint8_t b[8];
  encodeFixed64(b, v);
  put(b, sizeof b);
}

bool KeyedArchiver::Buffer::putBytes(const void* bytes, std::size_t n) {
  // Nothing is written for a length that does not fit; the caller then marks the archive failed.
  if (n > kMaxLength) return false;
  putU32(static_cast<std::uint32_t>(n));
  put(bytes, n);
  return true;
}

Data KeyedArchiver::Buffer::take() {
  // Trims the unused tail and resets the count, so the bytes handed out are exactly those written.
  bytes_.resize(used_);
  used_ = 0;
  return std::move(bytes_);
}

Data KeyedArchiver::archivedDataWithRootObject(const Value& root) {
  State state;
  KeyedArchiver top(state, 0);
  Buffer out;
  out.put(archive::kMagic, sizeof archive::kMagic);
  std::uint8_t version[2];
  encodeFixed16(version, archive::kVersion);
  out.put(version, sizeof version);
  top.writeValue(out, root, 0);
  // A failure anywhere below drops the partly written bytes.
  if (state.failed) return {};
  return out.take();
}

void KeyedArchiver::writeValue(Buffer& out, const Value& value, int depth) {
  if (state_.failed) return;
  switch (value.kind()) {
    case Value::Kind::Null:
      out.putU8(archive::kNull);
      return;
    case Value::Kind::Bool:
      out.putU8(value.boolValue() ? archive::kTrue : archive::kFalse);
      return;
    case Value::Kind::Int:
      out.putU8(archive::kInt);
      // The two's complement bits are kept: -1 is written as all ones and read back as -1.
      out.putU64(static_cast<std::uint64_t>(value.intValue()));
      return;
    case Value::Kind::UInt:
      out.putU8(archive::kUInt);
      out.putU64(value.uintValue());
      return;
    case Value::Kind::Double:
      out.putU8(archive::kDouble);
      out.putU64(std::bit_cast<std::uint64_t>(value.doubleValue()));
      return;
    case Value::Kind::String: {
      out.putU8(archive::kString);
      // A view: text kept in a store is not made into a string of its own.
      const std::string_view text = value.stringView();
      if (!out.putBytes(text.data(), text.size())) state_.failed = true;
      return;
    }
    case Value::Kind::Bytes:
      out.putU8(archive::kBytes);
      if (!out.putBytes(value.bytesValue().data(), value.bytesValue().size())) state_.failed = true;
      return;
    case Value::Kind::Object:
      break;
  }

  const Object* object = value.objectPointer();
  // Only the objects now being written are in open, so an object met again inside itself fails,
  // while the same object met twice side by side is written twice.
  if (depth >= archive::kMaxDepth ||
      std::find(state_.open.begin(), state_.open.end(), object) != state_.open.end()) {
    state_.failed = true;
    return;
  }
  state_.open.push_back(object);
  // Coding is tried first, so a type that is also a dictionary or array is written through its own
  // encoding.
  if (auto* coding = dynamic_cast<const Coding*>(object)) {
    out.putU8(archive::kObject);
    const std::string name = coding->classForCoder();
    if (!out.putBytes(name.data(), name.size())) state_.failed = true;
    KeyedArchiver child(state_, depth + 1);
    try {
      // An exception from the object's encoding marks the archive failed; writeFrame then writes
      // nothing.
      coding->encodeWithCoder(child);
    } catch (const std::exception&) {
      state_.failed = true;
    }
    child.writeFrame(out);
  } else if (auto* dict = dynamic_cast<const Dictionary*>(object)) {
    out.putU8(archive::kDictionary);
    // The count is still written after a failure; the result is discarded in any case.
    if (dict->count() > kMaxLength) state_.failed = true;
    out.putU32(static_cast<std::uint32_t>(dict->count()));
    dict->enumerate([&](const std::string& key, const Value& v) {
      if (!out.putBytes(key.data(), key.size())) state_.failed = true;
      writeValue(out, v, depth + 1);
      return !state_.failed;
    });
  } else if (auto* array = dynamic_cast<const Array*>(object)) {
    out.putU8(archive::kArray);
    std::size_t n = array->count();
    if (n > kMaxLength) state_.failed = true;
    out.putU32(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n && !state_.failed; ++i) writeValue(out, array->objectAtIndex(i), depth + 1);
  } else {
    // Objects of any other type cannot be archived.
    state_.failed = true;
  }
  state_.open.pop_back();
}

std::string_view KeyedArchiver::keyAt(const KeyedPlace& place) const {
  // The key's text starts after its 4-byte length at the front of the entry.
  return {reinterpret_cast<const char*>(keyedBytes_.data()) + place.begin + 4, place.keyLength};
}

// The frame is the keyed count, each keyed entry (key then value) in first-encoded order, then the
// unkeyed count and values; bytes of an overwritten entry stay in keyedBytes_ but are not copied.
void KeyedArchiver::writeFrame(Buffer& out) const {
  if (state_.failed) return;
  out.putU32(static_cast<std::uint32_t>(keyed_.size()));
  for (const KeyedPlace& place : keyed_) out.put(keyedBytes_.data() + place.begin, place.end - place.begin);
  out.putU32(static_cast<std::uint32_t>(unkeyedCount_));
  out.put(unkeyedBytes_.data(), unkeyedBytes_.size());
}

bool KeyedArchiver::beginKeyed(std::string_view key, std::size_t& begin) {
  if (state_.failed) return false;
  // Bounding keyed_ keeps its count within the 32 bits writeFrame gives it.
  if (key.size() > kMaxLength || keyed_.size() >= kMaxLength) {
    state_.failed = true;
    return false;
  }
  begin = keyedBytes_.size();
  keyedBytes_.putBytes(key.data(), key.size());
  return true;
}

void KeyedArchiver::endKeyed(std::size_t begin, std::string_view key) {
  // The key and its value lie side by side; a key encoded again keeps its first place with the new
  // value.
  const KeyedPlace place{begin, key.size(), keyedBytes_.size()};
  // Linear search: encoding a, b and then a again leaves a's new bytes in the first place and b in
  // the second.
  for (KeyedPlace& entry : keyed_) {
    if (keyAt(entry) == key) {
      entry = place;
      return;
    }
  }
  keyed_.push_back(place);
}

void KeyedArchiver::encodeObject(const Value& value, std::string_view key) {
  std::size_t begin;
  if (!beginKeyed(key, begin)) return;
  // depth_ already counts this object's level, so nested values go one level deeper.
  writeValue(keyedBytes_, value, depth_);
  endKeyed(begin, key);
}

void KeyedArchiver::encodeInt(std::int64_t value, std::string_view key) {
  encodeObject(Value(static_cast<long long>(value)), key);
}
void KeyedArchiver::encodeBool(bool value, std::string_view key) { encodeObject(Value(value), key); }
void KeyedArchiver::encodeDouble(double value, std::string_view key) { encodeObject(Value(value), key); }

// Text and bytes are written from where they are, without a value of their own.
void KeyedArchiver::encodeString(std::string_view value, std::string_view key) {
  encodeRaw(archive::kString, value.data(), value.size(), key);
}
void KeyedArchiver::encodeBytes(const Data& value, std::string_view key) {
  encodeRaw(archive::kBytes, value.data(), value.size(), key);
}
// The same bytes writeValue gives a string or bytes value: tag, 32-bit length, contents.
void KeyedArchiver::encodeRaw(std::uint8_t tag, const void* bytes, std::size_t n, std::string_view key) {
  std::size_t begin;
  if (!beginKeyed(key, begin)) return;
  keyedBytes_.putU8(tag);
  if (!keyedBytes_.putBytes(bytes, n)) state_.failed = true;
  endKeyed(begin, key);
}

void KeyedArchiver::encodeObject(const Value& value) {
  if (state_.failed) return;
  // Keeps the unkeyed count within the 32 bits writeFrame gives it.
  if (unkeyedCount_ >= kMaxLength) {
    state_.failed = true;
    return;
  }
  writeValue(unkeyedBytes_, value, depth_);
  ++unkeyedCount_;
}

}  // namespace platform
