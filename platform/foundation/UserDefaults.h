#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/Value.h"

namespace platform {

class Array;
class Dictionary;
class MutableDictionary;
class SavedFile;

// The user's preferences: values by key, kept in Library/Preferences/<bundle name>.defaults under
// the home root as a keyed archive. Loaded on first use (a missing or corrupt file reads as no
// preferences); written by synchronize() and when the instance is destroyed. Another process on
// the same home may save the file too: every save goes through SavedFile's step, which reads the
// file again when another process saved since, makes this instance's changes since its last save
// over it (keys set and removed, the removal of a key this instance never held too) and writes
// that, so the last change of a key wins, whichever process made it. A file that is there but
// cannot be read (a failing disk, no permission, a pipe or a device in its place) reads as no
// preferences too, said once on standard error, and is never written over: the session's changes
// wait, and are made over it once it reads. A save the disk refuses is said, once per cause.
// Values are text,
// numbers, booleans, bytes, and arrays and dictionaries of these; collections are copied on the
// way in and out, so nobody shares them. Safe from any thread.
class UserDefaults {
 public:
  static UserDefaults& standardUserDefaults();
  // Saves what is unsaved and forgets the instance (tests; the next call makes a new one).
  static void destroyStandardUserDefaults();

  // Null when absent.
  Value objectForKey(std::string_view key) const;
  // Text as it is, a number or boolean as its text; "" otherwise.
  std::string stringForKey(std::string_view key) const;
  // Numbers and booleans, and text that starts with a number; 0 otherwise.
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  // Numbers; text "yes"/"true" (any case) or a non-zero number; false otherwise.
  bool boolForKey(std::string_view key) const;
  std::optional<Data> dataForKey(std::string_view key) const;
  std::shared_ptr<Array> arrayForKey(std::string_view key) const;
  std::shared_ptr<Dictionary> dictionaryForKey(std::string_view key) const;

  // Stores a copy of value; a null value removes the key. False (and nothing stored) for a value
  // that holds anything else than the kinds above.
  bool setObject(const Value& value, std::string_view key);
  void setInteger(std::int64_t value, std::string_view key);
  void setBool(bool value, std::string_view key);
  void setDouble(double value, std::string_view key);
  void removeObjectForKey(std::string_view key);

  // Changes whenever a value is set or removed, and differs between instances: what was read when
  // the stamp had the same value is still what the preferences hold.
  std::uint64_t changeStamp() const { return stamp_.load(std::memory_order_acquire); }

  // Writes unsaved changes to disk atomically. True when nothing was unsaved or the write succeeded.
  bool synchronize();
  // What the file holds under key, when keep says it is to be kept, else value, set and saved: the
  // file is read and written in one turn, so that of processes starting on one home at once, all
  // take what the first one saved (an identifier made once per home).
  Value settledObject(const Value& value, std::string_view key,
                      const std::function<bool(const Value&)>& keep);
  // Where the preferences are kept.
  std::string path() const;

  UserDefaults();
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

 private:
  // Loads on first use. Caller holds mutex_.
  MutableDictionary& values() const REQUIRES(mutex_);
  bool synchronizeLocked() REQUIRES(mutex_);
  // Saves; inTurn runs in the folder's turn, after the file was read again, before it is written.
  bool saveLocked(const std::function<void()>& inTurn) REQUIRES(mutex_);

  mutable platform::Mutex mutex_;
  mutable std::shared_ptr<MutableDictionary> values_ GUARDED_BY(mutex_);
  mutable std::string path_ GUARDED_BY(mutex_);
  bool dirty_ GUARDED_BY(mutex_) = false;
  mutable std::unique_ptr<SavedFile> file_ GUARDED_BY(mutex_);
  // What this instance set (a value) or removed (none) since its last load or save, by key.
  std::map<std::string, std::optional<Value>, std::less<>> changes_ GUARDED_BY(mutex_);
  std::atomic<std::uint64_t> stamp_;
};

}  // namespace platform
