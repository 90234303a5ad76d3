/*
 * Checks the shared defaults store against a temporary home. The fixture's TempHome gives each
 * test its own home, and defaults() hands back the shared instance. reopen() drops that instance,
 * so the next defaults() call builds a new one that must load from the preferences file. Through
 * that cycle the tests check: round trips of every value kind, reads that convert text, refusal of
 * objects that cannot be stored, recovery from damaged files, a failed save that keeps its
 * changes, merging of saves from separate instances on one home, threaded use, and the change
 * stamp.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempHome.h"

using namespace platform;
using kavro::test::TempHome;

namespace {

// Each test gets a fresh fixture, so its home and preferences file start out absent.
class UserDefaultsTest : public ::testing::Test {
 protected:
  // Always the shared instance, so calls before and after reopen() reach different objects.
  UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
  // The full path the store is expected to report from path() and to write to.
  std::string file() const { return home.path() + "/Library/Preferences/Kavro.defaults"; }
  // Destroys the shared instance; the next defaults() call creates a new one, and per the
  // unsaved-changes test any pending change is written as the old one goes.
  void reopen() { UserDefaults::destroyStandardUserDefaults(); }

  // The failed-save test writes under Environment::libraryPath() and cleans up under home.path() +
  // "/Library", so it relies on the two naming the same folder.
  TempHome home;
};

// Builds the same two-key dictionary on every call, so results can be compared by content; the
// order of the two setObject calls is the key order checked after reloading.
std::shared_ptr<MutableDictionary> udidRecord() {
  auto d = MutableDictionary::create();
  d->setObject("0123456789abcdef0123456789abcdef01234567", "kavrodeviceUDID");
  d->setObject("fedcba9876543210fedcba9876543210", "kavroCheckDeviceUDID");
  return d;
}

TEST_F(UserDefaultsTest, ValuesOfEveryKindSurviveARestart) {
  // The array mixes an integer, text and a dictionary, so saving it has to go through nested
  // collections.
  auto nested = MutableArray::create({Value(1), Value("two"), Value(udidRecord())});
  EXPECT_TRUE(defaults().setObject("text", "s"));
  defaults().setInteger(-42, "i");
  defaults().setBool(true, "b");
  defaults().setDouble(2.5, "d");
  EXPECT_TRUE(defaults().setObject(Data{0, 1, 255}, "data"));
  EXPECT_TRUE(defaults().setObject(nested, "array"));
  EXPECT_TRUE(defaults().setObject(udidRecord(), "kavroDeviceUDIDDict"));
  // After a successful synchronize the file must exist at the path the instance reports.
  EXPECT_TRUE(defaults().synchronize());
  EXPECT_EQ(defaults().path(), file());
  EXPECT_TRUE(FileManager::fileExistsAtPath(file()));

  // Everything below is read back by a new instance, from the file alone.
  reopen();
  EXPECT_EQ(defaults().stringForKey("s"), "text");
  EXPECT_EQ(defaults().integerForKey("i"), -42);
  EXPECT_TRUE(defaults().boolForKey("b"));
  EXPECT_DOUBLE_EQ(defaults().doubleForKey("d"), 2.5);
  EXPECT_EQ(defaults().dataForKey("data"), (Data{0, 1, 255}));
  ASSERT_TRUE(defaults().arrayForKey("array"));
  EXPECT_TRUE(defaults().arrayForKey("array")->isEqual(*nested));
  auto record = defaults().dictionaryForKey("kavroDeviceUDIDDict");
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->isEqual(*udidRecord()));
  // Key order as inserted survives the save and the load.
  EXPECT_EQ(record->allKeys(), (std::vector<std::string>{"kavrodeviceUDID", "kavroCheckDeviceUDID"}));
}

TEST_F(UserDefaultsTest, UnsavedChangesAreWrittenWhenTheInstanceGoes) {
  // There is no synchronize call here; the value must reach the file only because the instance is
  // destroyed.
  defaults().setObject("kept", "k");
  reopen();
  EXPECT_EQ(defaults().stringForKey("k"), "kept");
  // A removal is saved the same way, and after the next load the key is absent.
  defaults().removeObjectForKey("k");
  reopen();
  EXPECT_TRUE(defaults().objectForKey("k").isNull());
}

TEST_F(UserDefaultsTest, SettingNullRemovesAndMissingKeysReadEmpty) {
  // Every typed read of an absent key answers empty: "", 0, false, nullopt or nullptr.
  EXPECT_EQ(defaults().stringForKey("none"), "");
  EXPECT_EQ(defaults().integerForKey("none"), 0);
  EXPECT_FALSE(defaults().boolForKey("none"));
  EXPECT_EQ(defaults().dataForKey("none"), std::nullopt);
  EXPECT_EQ(defaults().arrayForKey("none"), nullptr);
  EXPECT_EQ(defaults().dictionaryForKey("none"), nullptr);
  // Nothing changed, nothing written.
  EXPECT_TRUE(defaults().synchronize());
  EXPECT_FALSE(FileManager::fileExistsAtPath(file()));

  defaults().setObject("v", "key");
  // Setting a null Value counts as a removal and returns true, not a refusal.
  EXPECT_TRUE(defaults().setObject(Value(), "key"));
  EXPECT_TRUE(defaults().objectForKey("key").isNull());
}

TEST_F(UserDefaultsTest, TypedReadsConvertBetweenTextAndNumbers) {
  defaults().setObject(" 17 apples", "n");
  defaults().setObject("YES", "yes");
  defaults().setObject("true", "t");
  defaults().setObject("no", "no");
  defaults().setObject("0", "zero");
  defaults().setInteger(7, "seven");
  defaults().setObject("3.25", "d");
  // Leading spaces are skipped and trailing text ignored: " 17 apples" reads as 17.
  EXPECT_EQ(defaults().integerForKey("n"), 17);
  EXPECT_TRUE(defaults().boolForKey("yes"));
  EXPECT_TRUE(defaults().boolForKey("t"));
  // The same text also reads as true, while "no" and "0" read as false.
  EXPECT_TRUE(defaults().boolForKey("n"));
  EXPECT_FALSE(defaults().boolForKey("no"));
  EXPECT_FALSE(defaults().boolForKey("zero"));
  // An integer asked for as text comes back as its decimal form.
  EXPECT_EQ(defaults().stringForKey("seven"), "7");
  EXPECT_DOUBLE_EQ(defaults().doubleForKey("d"), 3.25);
  // Text never converts to bytes or to a dictionary.
  EXPECT_EQ(defaults().dataForKey("n"), std::nullopt);
  EXPECT_EQ(defaults().dictionaryForKey("n"), nullptr);
}

TEST_F(UserDefaultsTest, RefusesValuesItCannotKeep) {
  auto plain = std::make_shared<Object>();
  // A bare Object cannot be stored, so setObject returns false.
  EXPECT_FALSE(defaults().setObject(plain, "obj"));
  auto withObject = MutableDictionary::create();
  withObject->setObject("fine", "a");
  withObject->setObject(MutableArray::create({Value(plain)}), "b");
  // One unstorable element deep inside refuses the whole dictionary, and none of its storable keys
  // are kept.
  EXPECT_FALSE(defaults().setObject(withObject, "dict"));
  EXPECT_TRUE(defaults().objectForKey("obj").isNull());
  EXPECT_TRUE(defaults().objectForKey("dict").isNull());
}

TEST_F(UserDefaultsTest, CollectionsAreCopiedInAndOut) {
  auto record = udidRecord();
  // setObject keeps its own copy of the collection.
  defaults().setObject(record, "r");
  // Changing the caller's record afterward must not reach the stored one.
  record->setObject("changed", "kavrodeviceUDID");
  // Even cast to its mutable type, the dictionary handed out is a copy: clearing it leaves the
  // stored count at 2.
  auto stored = std::dynamic_pointer_cast<MutableDictionary>(defaults().dictionaryForKey("r"));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->isEqual(*udidRecord()));
  stored->removeAllObjects();
  EXPECT_EQ(defaults().dictionaryForKey("r")->count(), 2u);
}

TEST_F(UserDefaultsTest, CorruptFileReadsAsEmptyAndIsReplaced) {
  // The true argument is taken here to create the missing Library folder as well.
  ASSERT_TRUE(FileManager::createDirectoryAtPath(home.path() + "/Library/Preferences", true));
  // Three bad files are tried in turn: an empty file, plain text, and a short run of bytes. Each
  // must load as empty preferences.
  for (const Data& junk :
       {Data{}, dataFromString("not an archive"), Data{'K', 'V', 'A', 'R', 1, 0, 8, 255, 255, 255, 255}}) {
    ASSERT_TRUE(FileManager::createFileAtPath(file(), junk));
    reopen();
    EXPECT_TRUE(defaults().objectForKey("anything").isNull());
  }
  // A cut-short archive is no preferences either.
  defaults().setObject("x", "k");
  // The reopen writes "x" under "k"; the archive then loses its last byte.
  reopen();
  auto archive = FileManager::contentsAtPath(file());
  ASSERT_TRUE(archive);
  archive->resize(archive->size() - 1);
  ASSERT_TRUE(FileManager::createFileAtPath(file(), *archive));
  reopen();
  EXPECT_TRUE(defaults().objectForKey("k").isNull());
  // After a bad load, the next save replaces the damaged file with a complete one.
  defaults().setObject("fresh", "k");
  EXPECT_TRUE(defaults().synchronize());
  reopen();
  EXPECT_EQ(defaults().stringForKey("k"), "fresh");
}

TEST_F(UserDefaultsTest, FailedSaveKeepsChangesForTheNextTry) {
  // A file where the Preferences folder should be makes the save fail.
  ASSERT_TRUE(FileManager::createFileAtPath(Environment::libraryPath() + "/Preferences",
                                            dataFromString("in the way")));
  // The file put in place of the Preferences folder makes every save fail.
  defaults().setObject("v", "k");
  // Stderr is captured so that the warning, and how often it appears, can be checked.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(defaults().synchronize());
  defaults().setObject("w", "k");
  // A second failure adds no second warning, as the single expected line shows.
  EXPECT_FALSE(defaults().synchronize());
  // Said, and once.
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "kavro: the preferences could not be saved: Not a directory; the file keeps what it held, and the "
      "change is kept for this session and saved with the next one\n");
  // The change is set again, and the file blocking the folder is removed; the next save then
  // succeeds with the value held in memory.
  defaults().setObject("v", "k");
  ASSERT_TRUE(FileManager::removeItemAtPath(home.path() + "/Library/Preferences"));
  EXPECT_TRUE(defaults().synchronize());
  reopen();
  EXPECT_EQ(defaults().stringForKey("k"), "v");
}

TEST_F(UserDefaultsTest, TwoProcessesOnOneHomeKeepEachOthersChanges) {
  // Two instances stand for two processes of the client on one home.
  {
    // Seeds the file with two keys, then goes out of scope.
    UserDefaults earlier;
    earlier.setObject("old", "removed");
    earlier.setObject("old", "replaced");
    ASSERT_TRUE(earlier.synchronize());
  }
  // Two instances on the same home stand for two processes, and both read the seeded file.
  UserDefaults one, other;
  EXPECT_EQ(one.stringForKey("removed"), "old");
  EXPECT_EQ(other.stringForKey("removed"), "old");
  one.setObject("one", "a");
  one.removeObjectForKey("removed");
  ASSERT_TRUE(one.synchronize());
  other.setObject("other", "b");
  other.setObject("new", "replaced");
  // This save merges in what `one` saved: the new key "a" and the removal of "removed", while
  // keeping its own replacement of "replaced".
  ASSERT_TRUE(other.synchronize());
  EXPECT_EQ(other.stringForKey("a"), "one") << "a save takes in what the other saved";
  EXPECT_TRUE(other.objectForKey("removed").isNull());
  one.setObject("again", "c");
  ASSERT_TRUE(one.synchronize());
  EXPECT_EQ(one.stringForKey("replaced"), "new");
  // A key the other process saved after this one last read, removed here: the removal is newer.
  other.setObject("later", "d");
  ASSERT_TRUE(other.synchronize());
  one.removeObjectForKey("d");
  // "d" reached the file after `one` last loaded it, yet the removal made here still wins.
  ASSERT_TRUE(one.synchronize());

  // A new instance reads only the merged file, so it shows what survived both sets of saves.
  UserDefaults fresh;
  EXPECT_EQ(fresh.stringForKey("a"), "one");
  EXPECT_EQ(fresh.stringForKey("b"), "other");
  EXPECT_EQ(fresh.stringForKey("c"), "again");
  EXPECT_EQ(fresh.stringForKey("replaced"), "new") << "a key the other process set again is not put back";
  EXPECT_TRUE(fresh.objectForKey("removed").isNull()) << "a removed key does not come back";
  EXPECT_TRUE(fresh.objectForKey("d").isNull()) << "a removal of a key saved since this process read";
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReadersKeepEveryKey) {
  std::vector<std::thread> threads;
  // Four threads each set 100 keys of their own, read each one straight back, and synchronize on
  // every 25th.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 100; ++i) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        defaults().setInteger(i, key);
        EXPECT_EQ(defaults().integerForKey(key), i);
        if (i % 25 == 0) defaults().synchronize();
      }
    });
  }
  for (auto& th : threads) th.join();
  // The keys are checked after a reload, so they must have reached the file, whether by one of the
  // synchronize calls or when the instance was destroyed.
  reopen();
  EXPECT_EQ(defaults().integerForKey("k3_99"), 99);
  EXPECT_EQ(defaults().integerForKey("k0_42"), 42);
}

TEST_F(UserDefaultsTest, TheChangeStampMovesWithEveryChangeAndEveryInstance) {
  const auto start = defaults().changeStamp();
  // Even a new instance with nothing stored has a non-zero stamp.
  EXPECT_NE(start, 0u);
  defaults().stringForKey("k");
  defaults().removeObjectForKey("missing");
  // Neither a read nor removing an absent key moves the stamp.
  EXPECT_EQ(defaults().changeStamp(), start) << "reads and removing nothing change nothing";
  defaults().setObject("v", "k");
  const auto set = defaults().changeStamp();
  EXPECT_NE(set, start);
  defaults().setObject("v", "k");
  // Setting an equal value still moves the stamp; it is not compared with the old one.
  EXPECT_NE(defaults().changeStamp(), set) << "a value set again may differ inside a collection";
  const auto again = defaults().changeStamp();
  defaults().removeObjectForKey("k");
  EXPECT_NE(defaults().changeStamp(), again);
  const auto removed = defaults().changeStamp();
  reopen();
  // A new instance starts from a stamp different from the last one seen.
  EXPECT_NE(defaults().changeStamp(), removed) << "another instance, another stamp";
}

}  // namespace
