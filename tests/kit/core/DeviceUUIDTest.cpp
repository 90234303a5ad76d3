/*
 * Tests the device identifier, which is kept in two places: the standard user defaults under
 * DeviceUDIDDefaultsKey, and a named pasteboard that holds a keyed-archived dictionary. Each
 * record pairs the identifier with its checkValueOf value. getUDID accepts only records whose
 * check matches, copies a valid pasteboard record back into the defaults, and writes a new
 * identifier to both places when neither holds one. getUUID is the hex MD5 of the identifier
 * getUDID returns. Every test first opens a TempHome, and the last one forks processes to show
 * that simultaneous first starts agree on a single identifier.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "kit/core/DeviceUUID.h"
#include "platform/crypto/Digest.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Pasteboard.h"
#include "tests/support/TempHome.h"

namespace kavro::device {
namespace {

// Returns true when every character is a lowercase hex digit; an empty view also passes, so the
// length is asserted separately.
bool isLowerHex(std::string_view s) {
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

// Builds the dictionary shape that both places store; a check computed from a different identifier
// makes a record that getUDID must reject.
std::shared_ptr<platform::MutableDictionary> record(std::string_view udid, std::string_view check) {
  auto r = platform::MutableDictionary::create();
  r->setObject(platform::Value(udid), DeviceUDIDKey);
  r->setObject(platform::Value(check), DeviceUDIDCheckKey);
  return r;
}

// Archives the value with KeyedArchiver under the identifier's pasteboard type, the same form
// getUDID reads back.
void putOnPasteboard(const platform::Value& value) {
  platform::Pasteboard::pasteboardWithName(DeviceUDIDPasteboardName, true)
      ->setData(platform::KeyedArchiver::archivedDataWithRootObject(value), DeviceUDIDPasteboardType);
}

TEST(DeviceUUIDTest, FreshIdentifierHasItsFormatAndIsStable) {
  test::TempHome home;
  std::string udid = getUDID();
  // The identifier is 40 lowercase hex digits, the uuid 32, and each stays the same across calls,
  // while createNewUDID differs on every call.
  ASSERT_EQ(udid.size(), 40u);
  EXPECT_TRUE(isLowerHex(udid));
  EXPECT_EQ(getUDID(), udid);
  EXPECT_EQ(getUUID().size(), 32u);
  EXPECT_TRUE(isLowerHex(getUUID()));
  EXPECT_EQ(getUUID(), getUUID());
  EXPECT_NE(createNewUDID(), createNewUDID());
  EXPECT_EQ(checkValueOf(udid).size(), 32u);
}

TEST(DeviceUUIDTest, SurvivesTheLossOfEitherHome) {
  test::TempHome home;
  std::string udid = getUDID();

  // Once the defaults record is gone, only the pasteboard can answer, and its record is written
  // back into the defaults.
  defaults().removeObjectForKey(DeviceUDIDDefaultsKey);
  EXPECT_EQ(getUDID(), udid) << "restored from the pasteboard";
  auto copied = defaults().dictionaryForKey(DeviceUDIDDefaultsKey);
  ASSERT_NE(copied, nullptr) << "and copied back into the defaults";
  EXPECT_EQ(copied->valueForKey(DeviceUDIDKey).stringValue(), udid);

  // With the pasteboard removed, the restored defaults record is the only source left, and it
  // still gives the same identifier.
  platform::Pasteboard::removePasteboardWithName(DeviceUDIDPasteboardName);
  EXPECT_EQ(getUDID(), udid) << "the defaults alone suffice";
}

TEST(DeviceUUIDTest, RecordsFailingTheCheckAreIgnored) {
  test::TempHome home;
  std::string good = createNewUDID();
  std::string other = createNewUDID();
  // Tampered defaults, valid pasteboard: the pasteboard's identifier wins and replaces the defaults.
  defaults().setObject(platform::Value(record(other, checkValueOf(good))), DeviceUDIDDefaultsKey);
  putOnPasteboard(platform::Value(record(good, checkValueOf(good))));
  EXPECT_EQ(getUDID(), good);
  EXPECT_EQ(defaults().dictionaryForKey(DeviceUDIDDefaultsKey)->valueForKey(DeviceUDIDKey).stringValue(),
            good);

  // Neither place valid: a new identifier goes to both.
  defaults().setObject(platform::Value("not a map"), DeviceUDIDDefaultsKey);
  putOnPasteboard(platform::Value(record(good, "0000")));
  std::string fresh = getUDID();
  EXPECT_NE(fresh, good);
  // Removing the defaults leaves only the pasteboard, so getting fresh again shows that the new
  // identifier went there as well.
  defaults().removeObjectForKey(DeviceUDIDDefaultsKey);
  EXPECT_EQ(getUDID(), fresh);

  // Garbage on the pasteboard counts as nothing.
  defaults().removeObjectForKey(DeviceUDIDDefaultsKey);
  platform::Pasteboard::pasteboardWithName(DeviceUDIDPasteboardName, true)
      ->setData(platform::dataFromString("junk"), DeviceUDIDPasteboardType);
  // With no defaults and pasteboard data that cannot be unarchived, getUDID makes yet another
  // identifier instead of failing.
  EXPECT_NE(getUDID(), fresh);
}

TEST(DeviceUUIDTest, AChangedRecordGivesItsIdentifier) {
  test::TempHome home;
  std::string first = getUDID();
  std::string firstUuid = getUUID();
  ASSERT_EQ(getUDID(), first);

  std::string second = createNewUDID();
  // getUDID rereads the defaults on each call rather than keeping its first answer, and getUUID
  // follows whichever identifier it returns.
  defaults().setObject(platform::Value(record(second, checkValueOf(second))), DeviceUDIDDefaultsKey);
  EXPECT_EQ(getUDID(), second);
  EXPECT_NE(getUUID(), firstUuid);
  EXPECT_EQ(getUUID(), platform::hexString(platform::md5(second)));

  // The identifier seen before, under a check that does not hold: ignored, the pasteboard's wins.
  defaults().setObject(platform::Value(record(second, checkValueOf(first))), DeviceUDIDDefaultsKey);
  // first comes back, so accepting second from the defaults left the pasteboard's record
  // untouched.
  EXPECT_EQ(getUDID(), first);
  EXPECT_EQ(getUUID(), firstUuid);

  // A reset of the defaults and of the pasteboard: a new identifier, and its own uuid.
  defaults().removeObjectForKey(DeviceUDIDDefaultsKey);
  platform::Pasteboard::removePasteboardWithName(DeviceUDIDPasteboardName);
  std::string fresh = getUDID();
  EXPECT_NE(fresh, first);
  EXPECT_NE(fresh, second);
  EXPECT_EQ(getUUID(), platform::hexString(platform::md5(fresh)));
}

}  // namespace
TEST(DeviceUUIDTest, PreferencesLoadedAnewAreReadAgain) {
  test::TempHome home;
  std::string first = getUDID();
  std::string second = createNewUDID();
  defaults().setObject(platform::Value(record(second, checkValueOf(second))), DeviceUDIDDefaultsKey);
  defaults().synchronize();
  // synchronize writes the record to the preferences file, and destroying the shared instance
  // forces the next defaults() to load that file rather than the remembered record.
  platform::UserDefaults::destroyStandardUserDefaults();
  EXPECT_EQ(getUDID(), second) << "the record in the file, not the one remembered";
  EXPECT_EQ(getUUID(), platform::hexString(platform::md5(second)));
  EXPECT_NE(first, second);
}

// Runs starting at once on a new home (processes, let go together): every one takes the same
// identifier, the preferences and the pasteboard both hold it, and no copy of either file is left.
TEST(DeviceUUIDTest, FirstStartsAtOnceOnANewHomeAllTakeOneIdentifier) {
  // Twelve processes in each of four trials, each trial on a new home, to make a race between
  // first starts likely.
  constexpr int Starts = 12, Trials = 4;
  for (int trial = 0; trial < Trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    test::TempHome home;
    // Each child blocks reading go until the parent closes its write end, which ends every read at
    // once; answers collects one line per child.
    int go[2], answers[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(answers), 0);
    std::vector<pid_t> starts;
    for (int s = 0; s < Starts; ++s) {
      const pid_t pid = ::fork();
      // The child closes its copy of go's write end so that the parent's close is the last one and
      // the read sees end of file.
      if (pid == 0) {
        ::close(go[1]);
        char none;
        // Until the parent lets all go at once.
        while (::read(go[0], &none, 1) < 0) {
        }
        const std::string line = getUDID() + "\n";
        // One short write to a pipe is never interleaved with another.
        const bool told = ::write(answers[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
        ::_exit(told ? 0 : 1);
      }
      ASSERT_GT(pid, 0);
      starts.push_back(pid);
    }
    ::close(go[0]);
    ::close(answers[1]);
    ::close(go[1]);
    // With the parent's end of answers closed, the read loop ends only when every child has
    // exited, and closing go's write end above is the release.
    std::string told;
    char buffer[512];
    // A negative read is skipped and retried; only 0, end of file, stops the loop.
    for (ssize_t n; (n = ::read(answers[0], buffer, sizeof buffer)) != 0;)
      if (n > 0) told.append(buffer, static_cast<std::size_t>(n));
    ::close(answers[0]);
    for (pid_t pid : starts) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // A zero exit status means the child wrote its whole line.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::istringstream lines(told);
    std::vector<std::string> udids;
    for (std::string line; std::getline(lines, line);) udids.push_back(line);
    // Exactly one line per child; a child that failed before writing leaves one missing.
    ASSERT_EQ(udids.size(), std::size_t(Starts)) << told;
    for (const std::string& udid : udids) EXPECT_EQ(udid, udids.front()) << "two identifiers of one home";

    // Reloading from disk shows what the children left in the preferences file, not this process's
    // cached copy.
    platform::UserDefaults::destroyStandardUserDefaults();
    auto kept = defaults().dictionaryForKey(DeviceUDIDDefaultsKey);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->valueForKey(DeviceUDIDKey).stringValue(), udids.front()) << "the preferences";
    auto pasteboard = platform::Pasteboard::pasteboardWithName(DeviceUDIDPasteboardName, false);
    ASSERT_NE(pasteboard, nullptr);
    auto data = pasteboard->dataForPasteboardType(DeviceUDIDPasteboardType);
    ASSERT_TRUE(data.has_value());
    auto root = platform::KeyedUnarchiver::unarchiveObjectWithData(*data);
    ASSERT_TRUE(root && root->dictionaryValue());
    EXPECT_EQ(root->dictionaryValue()->valueForKey(DeviceUDIDKey).stringValue(), udids.front())
        << "the pasteboard";
    // Any entry under the library path whose name starts with a dot counts as a leftover copy of a
    // file.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(platform::Environment::libraryPath()))
      EXPECT_NE(entry.path().filename().string().front(), '.') << "a copy left: " << entry.path();
  }
}

}  // namespace kavro::device
