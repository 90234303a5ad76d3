/*
 * Tests the tagged Value type, the insertion-ordered Dictionary, and how text, bytes and objects
 * are shared and counted. Several tests run a fixed-seed random sequence of changes and compare
 * the result after each step with a plain model: a vector of pairs for dictionaries, a
 * std::variant per slot for values. OneTextStore is a TextStore subclass that flags its own
 * destruction, so tests can watch when borrowed text finally releases its store. One test copies
 * shared text, bytes and archive-decoded text across four threads and checks each thread's total
 * afterward.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/TextStore.h"

using namespace platform;

TEST(Value, WrongKindReadsAsEmpty) {
  Value s("12");
  // Text is not parsed by intValue; "12" reads as 0.
  EXPECT_EQ(s.intValue(), 0);
  EXPECT_FALSE(s.boolValue());
  Value n(42);
  EXPECT_EQ(n.stringValue(), "");
  // description() formats a number even though stringValue() is empty for it.
  EXPECT_EQ(n.description(), "42");
  EXPECT_DOUBLE_EQ(n.doubleValue(), 42.0);
  EXPECT_EQ(Value().objectValue(), nullptr);
  // A double converts by dropping its fraction: 3.5 gives 3.
  EXPECT_EQ(Value(3.5).intValue(), 3);
  // A double beyond the int64 range clamps to INT64_MAX.
  EXPECT_EQ(Value(1e300).intValue(), INT64_MAX);
}

TEST(Value, NumbersCompareAcrossKinds) {
  // Numbers compare by value whatever their kind: int 1, double 1.0 and unsigned 1 are equal.
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value(1), Value(1ull));
  // -1 and UINT64_MAX share a bit pattern but are different numbers.
  EXPECT_NE(Value(-1), Value(UINT64_MAX));
  EXPECT_NE(Value("1"), Value(1));
  // Equal values of different kinds must hash alike, or lookups by value would miss.
  EXPECT_EQ(Value(2).hash(), Value(2.0).hash());
}

TEST(Dictionary, KeepsInsertionOrderAcrossReplaceAndRemove) {
  auto d = MutableDictionary::create();
  for (int i = 0; i < 40; ++i) d->setObject(i, "k" + std::to_string(i));
  // Replacing a value keeps the key where it was.
  d->setObject("x", "k3");
  // Removes k10 to k29, leaving 20 keys.
  for (int i = 10; i < 30; ++i) d->removeObjectForKey("k" + std::to_string(i));
  auto keys = d->allKeys();
  ASSERT_EQ(keys.size(), 20u);
  EXPECT_EQ(keys[0], "k0");
  EXPECT_EQ(keys[3], "k3");
  // k0 to k9 fill positions 0 to 9, so k30 comes next at 10.
  EXPECT_EQ(keys[10], "k30");
  EXPECT_EQ(d->valueForKey("k3").stringValue(), "x");
  EXPECT_EQ(d->objectForKey("k15"), nullptr);
  // A removed key set again goes to the end, not back to its old place.
  d->setObject(1, "k15");
  EXPECT_EQ(d->allKeys().back(), "k15");
}

// Against a plain list of pairs under random changes: short maps (searched in place) and long ones
// (indexed, compacted after many removals) keep the same pairs in the same order, and find each.
TEST(Dictionary, BehavesAsAnOrderedListOfPairsAtEverySize) {
  // The number of distinct keys, which decides how large each map can grow.
  for (int keys : {5, 12, 60, 500}) {
    auto d = MutableDictionary::create();
    std::vector<std::pair<std::string, std::string>> model;
    // Linear search over the model, the plain reference the map is checked against.
    auto at = [&](const std::string& key) {
      return std::find_if(model.begin(), model.end(), [&](const auto& p) { return p.first == key; });
    };
    // A fixed seed makes every run, and any failure, repeat exactly.
    std::uint32_t x = 11;
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    // Short keys, keys too long for a short string, keys of one length differing only at the end,
    // and text beyond ASCII.
    auto keyOf = [](std::uint32_t n) {
      // n % 4 picks the key's shape: n = 6 gives "键6", and n = 23 gives "2x3".
      switch (n % 4) {
        case 0:
          return "k" + std::to_string(n);
        case 1:
          return "a key longer than a short string " + std::to_string(n);
        case 2:
          return "键" + std::to_string(n);
        default:
          return std::to_string(n / 10) + "x" + std::to_string(n % 10);
      }
    };
    for (int step = 0; step < 4000; ++step) {
      // Keys come from a bounded range, so the same keys are removed and set again many times.
      const std::string key = keyOf(next() % static_cast<std::uint32_t>(keys));
      // Values 0 to 2 remove, about 30%. Value 3 clears the map when a further draw hits 1 in 100,
      // and otherwise sets. Everything else sets.
      const std::uint32_t op = next() % 10;
      if (op < 3) {
        d->removeObjectForKey(key);
        if (auto it = at(key); it != model.end()) model.erase(it);
      } else if (op == 3 && next() % 100 == 0) {
        d->removeAllObjects();
        model.clear();
      } else {
        const std::string value = "v" + std::to_string(step);
        d->setObject(value, key);
        if (auto it = at(key); it != model.end())
          it->second = value;
        else
          model.emplace_back(key, value);
      }
      // The count is checked after every step.
      ASSERT_EQ(d->count(), model.size()) << keys << " " << step;
      // The full walk and every lookup run every 97 steps and on the last one.
      if (step % 97 == 0 || step == 3999) {
        std::vector<std::pair<std::string, std::string>> pairs;
        // The callback returns true for every pair, and the walk is expected to yield all pairs in
        // model order.
        d->enumerate([&](const std::string& k, const Value& v) {
          pairs.emplace_back(k, v.stringValue());
          return true;
        });
        ASSERT_EQ(pairs, model) << keys << " " << step;
        // Every possible key is looked up, so keys the model lacks must also be missing from the
        // map.
        for (int n = 0; n < keys; ++n) {
          const Value* v = d->objectForKey(keyOf(static_cast<std::uint32_t>(n)));
          auto it = at(keyOf(static_cast<std::uint32_t>(n)));
          ASSERT_EQ(v != nullptr, it != model.end()) << keyOf(static_cast<std::uint32_t>(n));
          if (v) {
            ASSERT_EQ(v->stringValue(), it->second);
          }
        }
      }
    }
  }
}

TEST(Collections, CompareByContent) {
  auto a = MutableArray::create({1, "two"});
  auto b = MutableArray::create({1, "two"});
  // Two arrays created separately compare equal by content.
  EXPECT_EQ(Value(a), Value(b));
  auto d1 = MutableDictionary::create();
  d1->setObject(a, "list");
  auto d2 = MutableDictionary::create();
  d2->setObject(b, "list");
  EXPECT_EQ(Value(d1), Value(d2));
  // Index 2 is past the two elements, so objectAtIndex throws.
  EXPECT_THROW(a->objectAtIndex(2), RangeException);
}

TEST(Value, CopiesMovesAndAssignmentsOfEveryKind) {
  // Covers every kind, including text of 40 characters as well as short text.
  const std::vector<Value> samples = {Value(),     Value(true),          Value(-7),
                                      Value(7ull), Value(2.5),           Value(std::string(40, 's')),
                                      Value("s"),  Value(Data{1, 2, 3}), Value(MutableArray::create({1}))};
  for (const Value& a : samples) {
    Value copy = a;
    EXPECT_EQ(copy, a);
    Value moved = std::move(copy);
    EXPECT_EQ(moved, a);
    EXPECT_TRUE(copy.isNull());  // NOLINT(bugprone-use-after-move): moved-from values are null
    // Assigning a over each b covers every change from one kind to another.
    for (const Value& b : samples) {
      Value target = b;
      target = a;
      EXPECT_EQ(target, a);
      Value source = a;
      target = b;
      // Move assignment is also tried over a target of every kind.
      target = std::move(source);
      EXPECT_EQ(target, a);
    }
    Value self = a;
    // Self-assignment through *& must leave the value as it was.
    self = *&self;
    EXPECT_EQ(self, a);
  }
}

// The same bits: one kind and one payload, so equal numbers of other kinds and equal texts stored
// apart are not the same; a copy or a move of a value is, whatever it holds.
TEST(Value, SameBitsTellsCopiesFromEqualValues) {
  // The last sample is a separate array with equal content, so only its pointer differs from the
  // array held in `array`.
  const auto array = MutableArray::create({1});
  const std::vector<Value> samples = {Value(),      Value(true),
                                      Value(false), Value(0),
                                      Value(-7),    Value(7),
                                      Value(7ull),  Value(7.0),
                                      Value(0.0),   Value(-0.0),
                                      Value("s"),   Value(Data{1, 2}),
                                      Value(array), Value(MutableArray::create({1}))};
  // Each sample must differ from every other one in sameBits and bitsWord; 0.0 and -0.0 differ,
  // and so do 7, 7ull and 7.0.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Value& a = samples[i];
    Value copy = a;
    EXPECT_TRUE(copy.sameBits(a)) << i;
    EXPECT_EQ(copy.bitsWord(), a.bitsWord()) << i;
    Value moved = std::move(copy);
    EXPECT_TRUE(moved.sameBits(a)) << i;
    for (std::size_t j = 0; j < samples.size(); ++j) {
      if (j == i) continue;
      EXPECT_FALSE(a.sameBits(samples[j])) << i << " " << j;
      EXPECT_NE(a.bitsWord(), samples[j].bitsWord()) << i << " " << j;
    }
  }
  // Equal, but not the same.
  EXPECT_EQ(Value(7), Value(7.0));
  // Two equal texts stored apart are equal in value but not in bits.
  EXPECT_FALSE(Value("s").sameBits(Value("s")));
  // Two values holding the same array pointer have the same bits.
  EXPECT_TRUE(Value(array).sameBits(Value(array)));
}

TEST(Value, AssigningWhatTheValueItselfHolds) {
  // The array is held only by v: taking its element must not read it after it is gone.
  Value v(MutableArray::create({Value(std::string(50, 'e'))}));
  // v alone keeps the array alive. Assigning the element into v drops the array, and the element's
  // text must still arrive intact.
  v = v.arrayValue()->objectAtIndex(0);
  EXPECT_EQ(v.stringValue(), std::string(50, 'e'));
  Value w(MutableArray::create({Value(MutableArray::create({3}))}));
  // The same holds when the element is itself an array.
  w = Value(w.arrayValue()->objectAtIndex(0));
  EXPECT_EQ(w.arrayValue()->objectAtIndex(0).intValue(), 3);
}

// A borrowed object takes no count of its own; its copies count on the owner, whose lifetime
// they then extend.
TEST(Value, BorrowedObjectsCountOnTheirOwner) {
  auto list = MutableArray::create({Value(4)});
  // A shared int serves only as a count the test can read with use_count.
  auto owner = std::make_shared<int>(0);
  // The handle shares owner's count but points at nothing, so it tracks only owner's lifetime.
  std::weak_ptr<Object> ownerHandle = ObjectPtr(owner, static_cast<Object*>(nullptr));
  std::weak_ptr<int> watch = owner;
  {
    Value borrowed = Value::borrowingObject(ownerHandle, list.get());
    // Borrowing leaves the count at 1.
    EXPECT_EQ(owner.use_count(), 1);
    EXPECT_TRUE(borrowed.isObject());
    EXPECT_FALSE(borrowed.ownsSomething());
    EXPECT_EQ(borrowed.objectPointer(), list.get());
    EXPECT_EQ(borrowed.arrayValue()->objectAtIndex(0).intValue(), 4);
    EXPECT_EQ(owner.use_count(), 1);
    {
      // Pointers handed out count on the owner too.
      ObjectPtr counted = borrowed.objectValue();
      EXPECT_EQ(counted.get(), list.get());
      EXPECT_EQ(owner.use_count(), 2);
      auto array = borrowed.as<Array>();
      EXPECT_EQ(owner.use_count(), 3);
    }
    // Both pointers are gone, so the count is back to 1.
    EXPECT_EQ(owner.use_count(), 1);
    // A copy of a borrowed value owns a count (2) yet compares and hashes the same.
    Value copy = borrowed;
    EXPECT_TRUE(copy.ownsSomething());
    EXPECT_EQ(copy, borrowed);
    EXPECT_EQ(copy.hash(), borrowed.hash());
    EXPECT_EQ(owner.use_count(), 2);
    // A move keeps the value borrowed, so the count stays at 2; copying it into `assigned` raises
    // it to 3.
    Value moved = std::move(borrowed);
    EXPECT_EQ(owner.use_count(), 2);
    Value assigned;
    assigned = moved;
    EXPECT_EQ(owner.use_count(), 3);
    // With owner's own pointer reset, the counted copies alone keep its int alive.
    owner.reset();
    EXPECT_FALSE(watch.expired());
    copy = Value();
    EXPECT_FALSE(watch.expired());
    assigned = Value();
  }
  // Only borrowed values remain, and they take no count, so the int is gone once the scope ends.
  EXPECT_TRUE(watch.expired());

  // Asked of a value about to go, an owned object's count is handed over rather than taken again;
  // a cast that fails leaves the value as it was.
  auto made = MutableArray::create();
  Value owned(made);
  // One count is held by made and one by owned.
  EXPECT_EQ(made.use_count(), 2);
  // A failed cast on an rvalue leaves owned holding the array.
  EXPECT_FALSE(std::move(owned).as<Dictionary>());
  EXPECT_TRUE(owned.isObject());
  // A successful cast hands over owned's count: owned becomes null and the total stays at 2.
  auto taken = std::move(owned).as<MutableArray>();
  EXPECT_EQ(taken, made);
  EXPECT_TRUE(owned.isNull());
  EXPECT_EQ(made.use_count(), 2);
}

// A value is 16 bytes of payload and a tag: text and bytes it owns live behind one pointer.
static_assert(sizeof(void*) != 8 || sizeof(Value) == 24);

namespace {

// A store holding one text, that says when its last reference goes.
class OneTextStore final : public TextStore {
 public:
  // Allocates the store and builds a Block for the text inside bytes_, then copies the text in
  // through bytes().
  static OneTextStore* make(std::string_view text, bool& gone) {
    auto* store = new OneTextStore(gone);
    store->block_ = new (store->bytes_) Block(text.size());
    std::memcpy(store->block_->bytes(), text.data(), text.size());
    return store;
  }
  // The Block that borrowingText is given, together with the store.
  const Block& block() const { return *block_; }

 private:
  // Private so that make() alone creates stores, always on the heap that destroy() deletes from.
  explicit OneTextStore(bool& gone) : gone_(gone) {}
  // Records the destruction through gone_ before deleting, so the flag must outlive the store.
  void destroy() noexcept override {
    gone_ = true;
    delete this;
  }
  bool& gone_;
  Block* block_ = nullptr;
  // Room for one Block plus 64 bytes; the text used in the tests is 48 bytes long.
  alignas(Block) unsigned char bytes_[sizeof(Block) + 64];
};

}  // namespace

// Copies of text and bytes share what the first value made and keep it when the first goes; a
// move hands it over and leaves the source null.
TEST(Value, CopiesShareTextAndBytesAndOutliveTheOriginal) {
  const std::string longText(100, 'x');
  // Long, short and empty text, each stored in its own way.
  for (const std::string& text : {longText, std::string("short"), std::string()}) {
    // Held in a unique_ptr so the original can be destroyed partway through.
    auto original = std::make_unique<Value>(text);
    Value copy = *original;
    Value assigned(7);
    assigned = *original;
    // The copy and the assigned value point at the original's own string, not at new ones.
    EXPECT_EQ(copy.stringView().data(), original->stringView().data());
    EXPECT_EQ(&copy.stringValue(), &original->stringValue());
    EXPECT_EQ(&assigned.stringValue(), &original->stringValue());
    // The address is kept, to show that a move hands the same storage on.
    const std::string* held = &original->stringValue();
    // With the original gone, its copies still hold the text.
    original.reset();
    EXPECT_EQ(copy.stringValue(), text);
    EXPECT_EQ(copy.description(), text);
    Value moved = std::move(copy);
    EXPECT_TRUE(copy.isNull());  // NOLINT(bugprone-use-after-move): moved-from values are null
    EXPECT_EQ(&moved.stringValue(), held);
    EXPECT_EQ(moved, assigned);
    // A shared string hashes like a freshly made value with the same text.
    EXPECT_EQ(moved.hash(), Value(text).hash());
    EXPECT_EQ(moved.stringValue(), text);
  }

  auto bytes = std::make_unique<Value>(Data{0xde, 0xad, 0xbe, 0xef, 1});
  Value bytesCopy = *bytes;
  // Bytes are shared between copies in the same way as text.
  EXPECT_EQ(&bytesCopy.bytesValue(), &bytes->bytesValue());
  bytes.reset();
  EXPECT_EQ(bytesCopy.bytesValue(), (Data{0xde, 0xad, 0xbe, 0xef, 1}));
  // description() renders the bytes as hex inside angle brackets.
  EXPECT_EQ(bytesCopy.description(), "<deadbeef 01>");
  EXPECT_EQ(bytesCopy, Value(Data{0xde, 0xad, 0xbe, 0xef, 1}));
  EXPECT_NE(bytesCopy, Value(Data{0xde, 0xad}));
  // Bytes never equal text, even when the content is the same.
  EXPECT_NE(bytesCopy, Value("\xde\xad\xbe\xef\x01"));

  // Every constructor of text makes the same value.
  const char* none = nullptr;
  // A null char pointer makes the empty string, not a null value.
  EXPECT_EQ(Value(none), Value(""));
  EXPECT_EQ(Value(none).stringValue(), "");
  EXPECT_EQ(Value(std::string_view("abc").substr(1)), Value("bc"));
  // Empty text still has the string kind.
  EXPECT_TRUE(Value("").isString());
}

// Random assignments between slots holding every kind of value, checked against a plain model
// of what each slot should hold.
TEST(Value, AssignmentsBetweenEveryKindMatchAPlainModel) {
  using Expected = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Data,
                                const Object*>;
  bool storeGone = false;
  // make() leaves one reference, held by the test; it is dropped at the end with release().
  OneTextStore* store = OneTextStore::make("text kept in a store, longer than a short string", storeGone);
  const std::string storedText(store->block().view());
  auto owner = std::make_shared<int>(0);
  // The same ownerless handle as in the borrowing test, for the borrowed object in the last case
  // of make.
  std::weak_ptr<Object> ownerHandle = ObjectPtr(owner, static_cast<Object*>(nullptr));
  auto list = MutableArray::create({Value(1), Value("one")});
  auto borrowedList = MutableArray::create({Value(2)});

  // A fixed seed, so each run repeats the same 20000 steps.
  std::uint32_t x = 1234567;
  auto next = [&] { return x = x * 1664525u + 1013904223u; };
  // n % 14 picks what to build and returns the value with its model. For example, n = 17 gives
  // case 3, an unsigned 17 << 32; in case 1, n = 1 gives true and n = 15 gives false.
  auto make = [&](std::uint32_t n) -> std::pair<Value, Expected> {
    switch (n % 14) {
      case 0:
        return {Value(), std::monostate()};
      case 1:
        return {Value(n % 28 < 14), n % 28 < 14};
      case 2:
        return {Value(-static_cast<long long>(n)), -static_cast<std::int64_t>(n)};
      case 3:
        return {Value(static_cast<unsigned long long>(n) << 32), static_cast<std::uint64_t>(n) << 32};
      case 4:
        return {Value(n / 7.0), n / 7.0};
      case 5:
        return {Value("s" + std::to_string(n)), "s" + std::to_string(n)};
      case 6: {
        std::string text(40 + n % 50, static_cast<char>('a' + n % 26));
        return {Value(std::string_view(text)), text};
      }
      case 7:
        return {Value("literal"), std::string("literal")};
      case 8: {
        Data d(n % 40, static_cast<std::uint8_t>(n));
        return {Value(d), d};
      }
      case 9:
        return {Value(Data()), Data()};
      case 10:
        return {Value(list), list.get()};
      case 11:
        // Borrowed text takes no count on the store.
        return {Value::borrowingText(*store, store->block()), storedText};
      case 12: {
        Value borrowed = Value::borrowingText(*store, store->block());
        return {Value(borrowed), storedText};  // a counted copy
      }
      default:
        return {Value::borrowingObject(ownerHandle, borrowedList.get()), borrowedList.get()};
    }
  };
  // For each model kind, checks the value's kind and content, and also that reads of a different
  // kind come back empty.
  auto check = [](const Value& v, const Expected& e) {
    switch (e.index()) {
      case 0:
        return v.isNull() && v.stringValue().empty() && v.bytesValue().empty() && v == Value();
      case 1:
        return v.kind() == Value::Kind::Bool && v.boolValue() == std::get<bool>(e);
      case 2:
        return v.kind() == Value::Kind::Int && v.intValue() == std::get<std::int64_t>(e);
      case 3:
        return v.kind() == Value::Kind::UInt && v.uintValue() == std::get<std::uint64_t>(e);
      case 4:
        return v.kind() == Value::Kind::Double && v.doubleValue() == std::get<double>(e);
      case 5: {
        const std::string& s = std::get<std::string>(e);
        return v.isString() && v.stringValue() == s && v.stringView() == s && v.description() == s &&
               v == Value(s) && v.hash() == Value(s).hash() && v.bytesValue().empty() && v.intValue() == 0;
      }
      case 6: {
        const Data& d = std::get<Data>(e);
        return v.isBytes() && v.bytesValue() == d && v == Value(d) && v.hash() == Value(d).hash() &&
               v.stringView().empty();
      }
      default:
        return v.isObject() && v.objectPointer() == std::get<const Object*>(e) && v.stringView().empty();
    }
  };

  // A few slots make i == j and reuse of the same slot common.
  constexpr std::size_t kSlots = 8;
  std::vector<Value> slots(kSlots);
  std::vector<Expected> model(kSlots);
  for (int step = 0; step < 20000; ++step) {
    const std::size_t i = next() % kSlots;
    const std::size_t j = next() % kSlots;
    // The seven cases are: move in a new value, copy one in, copy between slots, move between
    // slots, copy through a temporary, move through a temporary, and self-assignment.
    switch (next() % 7) {
      case 0: {
        auto [value, expected] = make(next());
        slots[i] = std::move(value);
        model[i] = expected;
        break;
      }
      case 1: {
        auto [value, expected] = make(next());
        slots[i] = value;
        model[i] = expected;
        break;
      }
      case 2:
        slots[i] = slots[j];
        model[i] = model[j];
        break;
      // When i == j the self-move must leave the slot unchanged, so the model is left alone.
      case 3:
        slots[i] = std::move(slots[j]);
        if (i != j) {
          model[i] = model[j];
          model[j] = std::monostate();
        }
        break;
      case 4: {
        Value copy(slots[j]);
        slots[i] = copy;
        model[i] = model[j];
        // The temporary copy must still match the source after being assigned on.
        ASSERT_TRUE(check(copy, model[j])) << step;
        break;
      }
      case 5: {
        Value moved(std::move(slots[j]));
        model[i] = model[j];
        if (i != j) model[j] = std::monostate();
        slots[i] = std::move(moved);
        break;
      }
      default:
        slots[i] = *&slots[i];
        break;
    }
    // Both slots touched are checked after every step.
    ASSERT_TRUE(check(slots[i], model[i])) << "step " << step << " slot " << i;
    ASSERT_TRUE(check(slots[j], model[j])) << "step " << step << " slot " << j;
  }
  for (std::size_t n = 0; n < kSlots; ++n) ASSERT_TRUE(check(slots[n], model[n])) << n;

  // The builder's reference goes; counted copies of stored text keep the store.
  const Value borrowed = Value::borrowingText(*store, store->block());
  // borrowed takes no count; kept is a counted copy of it.
  Value kept(borrowed);
  // Clearing drops every counted copy held in the slots.
  slots.clear();
  // With the builder's reference gone, kept holds the last count, so the store stays.
  store->release();
  EXPECT_FALSE(storeGone);
  EXPECT_EQ(kept.stringValue(), storedText);
  // The last counted copy goes, and the store destroys itself.
  kept = Value();
  EXPECT_TRUE(storeGone);
  // No borrowed object left a count on owner.
  EXPECT_EQ(owner.use_count(), 1);
}

// Copies of one text and of one run of bytes made and dropped on several threads at once, and
// the last reference dropped on whichever thread ends last.
TEST(Value, CountedTextAndBytesCrossThreads) {
  constexpr int kThreads = 4;
  const std::string text(200, 't');
  const Data bytes(64, 0x5a);
  // Shared by every thread, which only copy from them.
  const Value common(text);
  const Value commonBytes(bytes);
  // Text read from an archive lives in a store its values share.
  const Value decoded = *KeyedUnarchiver::unarchiveObjectWithData(
      KeyedArchiver::archivedDataWithRootObject(MutableArray::create({Value(text), Value("x")})));
  std::vector<Value> handed;
  {
    // lone is copied four times and then destroyed at the end of the scope, so the copies become
    // its only owners.
    Value lone(std::string(300, 'l'));
    for (int k = 0; k < kThreads; ++k) handed.push_back(lone);
    auto list = decoded.arrayValue();
    // The copies alternate between element 0, the long text, and element 1, "x".
    for (int k = 0; k < kThreads; ++k) handed.push_back(list->objectAtIndex(static_cast<std::size_t>(k % 2)));
  }
  std::vector<std::size_t> seen(kThreads);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      std::vector<Value> kept;
      std::size_t total = 0;
      for (int n = 0; n < 3000; ++n) {
        Value copy = common;
        total += copy.stringView().size();
        Value bytesCopy(commonBytes);
        total += bytesCopy.bytesValue().size();
        Value decodedCopy = decoded.arrayValue()->objectAtIndex(0);
        // Subtracting the expected length adds 0 while the decoded text is intact.
        total += decodedCopy.stringView().size() - text.size();
        // Some copies live on between iterations, and every 100th iteration drops them all, so
        // releases happen at mixed times.
        if (n % 5 == k) kept.push_back(std::move(copy));
        if (n % 100 == 0) kept.clear();
      }
      // Each thread moves out its own two handed values, so the last reference to them goes on
      // whichever thread finishes last.
      Value mine = std::move(handed[static_cast<std::size_t>(k)]);
      total += mine.stringValue().size();
      Value fromArchive = std::move(handed[static_cast<std::size_t>(kThreads + k)]);
      // Subtracting the length expected for that element adds 0: 1 for "x" on odd threads, 200
      // otherwise.
      total += fromArchive.stringValue().size() - (k % 2 ? 1 : text.size());
      seen[static_cast<std::size_t>(k)] = total;
    });
  }
  for (std::thread& t : threads) t.join();
  // 3000 rounds × (200 + 64) = 792000, plus 300 from the lone text, gives 792300.
  for (std::size_t total : seen) EXPECT_EQ(total, 3000u * (200 + 64) + 300);
  EXPECT_EQ(common.stringValue(), text);
  EXPECT_EQ(commonBytes.bytesValue(), bytes);
}

TEST(Dictionary, CopiesAreDeepAndEmptyOnesAnswer) {
  auto empty = MutableDictionary::create();
  EXPECT_EQ(empty->count(), 0u);
  // An empty map answers lookups and removals without failing.
  EXPECT_EQ(empty->objectForKey("x"), nullptr);
  EXPECT_TRUE(empty->allKeys().empty());
  empty->removeObjectForKey("x");
  auto d = MutableDictionary::create();
  d->setObject(1, "a");
  d->setObject("two", "b");
  // The copy is independent: adding to it leaves the original at 2 pairs.
  MutableDictionary copy = *d;
  copy.setObject(3, "c");
  EXPECT_EQ(d->count(), 2u);
  EXPECT_EQ(copy.count(), 3u);
  *d = copy;
  EXPECT_EQ(d->allKeys(), (std::vector<std::string>{"a", "b", "c"}));
  d->removeAllObjects();
  EXPECT_EQ(d->count(), 0u);
  d->setObject(4, "d");
  EXPECT_EQ(d->valueForKey("d").intValue(), 4);
  // After the move, the moved-to map holds copy's pairs.
  MutableDictionary moved = std::move(copy);
  EXPECT_EQ(moved.valueForKey("b").stringValue(), "two");
}

// The pairs as a reader walks them: a removed one keeps its place, not live, until so many are
// removed that the map compacts; a copy keeps them as they are.
TEST(Dictionary, EntriesKeepRemovedPairsInPlaceUntilCompacted) {
  auto d = MutableDictionary::create();
  // Collects keys by position, either live ones or removed ones, directly from entries().
  auto keysOf = [](const MutableDictionary& m, bool live) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < m.entries().size(); ++i)
      if (m.isLive(i) == live) keys.push_back(m.entries()[i].key);
    return keys;
  };
  for (int i = 0; i < 40; ++i) d->setObject("v" + std::to_string(i), "k" + std::to_string(i));
  d->removeObjectForKey("k1");
  d->removeObjectForKey("k5");
  // Removing keeps the entry, so all 40 remain.
  ASSERT_EQ(d->entries().size(), 40u);
  EXPECT_EQ(keysOf(*d, false), (std::vector<std::string>{"k1", "k5"}));
  // A removed entry's value reads as null.
  EXPECT_TRUE(d->entries()[1].value.isNull());
  EXPECT_EQ(d->entries()[2].value.stringValue(), "v2");

  // A copy keeps the removed entries in place too.
  MutableDictionary copy = *d;
  EXPECT_EQ(keysOf(copy, false), (std::vector<std::string>{"k1", "k5"}));
  // A removed key set again is appended at the end instead of reviving its old entry.
  copy.setObject("again", "k1");
  EXPECT_EQ(copy.entries().back().key, "k1");
  // 40 − 2 removed + 1 added = 39 live pairs.
  EXPECT_EQ(copy.count(), 39u);
  EXPECT_EQ(keysOf(*d, false).size(), 2u);

  // More than half of them removed: the twenty-first removal compacts the map.
  for (int i = 10; i < 28; ++i) d->removeObjectForKey("k" + std::to_string(i));
  // 20 removed out of 40 is not yet more than half.
  EXPECT_EQ(keysOf(*d, false).size(), 20u);
  // The 21st removal passes half, so the map compacts: 40 − 21 = 19 entries, none of them removed
  // ones.
  d->removeObjectForKey("k28");
  EXPECT_EQ(d->entries().size(), 19u);
  EXPECT_TRUE(keysOf(*d, false).empty());
  EXPECT_EQ(keysOf(*d, true).front(), "k0");
  EXPECT_EQ(keysOf(*d, true).back(), "k39");
  EXPECT_EQ(d->valueForKey("k30").stringValue(), "v30");
  EXPECT_EQ(d->objectForKey("k1"), nullptr);
}

// Pairs added while the map is walked, the map growing under the walk, and keys taken from the
// map's own pairs.
TEST(Dictionary, GrowsUnderAWalkAndTakesKeysFromItself) {
  auto d = MutableDictionary::create();
  d->setObject(0, "a key longer than a short string");
  std::vector<std::string> seen;
  // Each key visited adds a key one "+" longer, and the walk also visits pairs added during it.
  // That stops at 30 keys, once seen reaches 30.
  d->enumerate([&](const std::string& key, const Value&) {
    seen.push_back(key);
    if (seen.size() < 30) d->setObject(1, key + "+");
    return true;
  });
  ASSERT_EQ(seen.size(), 30u);
  EXPECT_EQ(seen.back(), seen.front() + std::string(29, '+'));
  EXPECT_EQ(d->count(), 30u);

  // A full map: the new pair moves the others while its key still points into one of them.
  auto small = MutableDictionary::create();
  // Starts one eight-character key; each later key is a prefix of the last one added.
  small->setObject(8, "abcdefgh");
  // The key is a view into the map's own last entry, so it must still be valid after the insert
  // grows and moves the entries. For n = 7 it is "abcdefg".
  for (int n = 7; n > 0; --n)
    small->setObject(n, std::string_view(small->entries().back().key).substr(0, static_cast<std::size_t>(n)));
  EXPECT_EQ(small->allKeys(),
            (std::vector<std::string>{"abcdefgh", "abcdefg", "abcdef", "abcde", "abcd", "abc", "ab", "a"}));
  // "abcd" was set when n was 4.
  EXPECT_EQ(small->valueForKey("abcd").intValue(), 4);
}
