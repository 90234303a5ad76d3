// The step every file a run keeps in memory and saves whole goes through (SavedFile), against a
// model: several processes on one home, each making random changes of one file and saving them,
// some killed at random points of a save. At the end the file holds, for every key, the last
// change any run had acknowledged (or one that was under way with it or after it), nothing
// removed comes back, nothing set is lost, no save was refused, and the next save leaves no copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "platform/foundation/Environment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CredentialStorage.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/system/CalendarStore.h"
#include "tests/support/TempDir.h"
#include "tools/kavro/History.h"

namespace {

using namespace platform;

constexpr int Workers = 5, Openers = 2, Ops = 30, Keys = 6, Trials = 2;
// A worker goes on with its stores, one change in this many taking a new one: a store that lives
// long holds changes it saved long ago, which a merge that replays a stale change makes again
// over what the others saved since.
constexpr unsigned Reopen = 10;
// A change of no key of the model: the save after every worker ended.
constexpr int LastKey = 1000000;
constexpr long Removed = -1;

// The changes of every worker, in memory all the processes share. A change's save started at s0
// and was acknowledged at s1 (0: never), on one clock.
struct Record {
  int key;
  long value;
  std::atomic<long> s0, s1;
};
struct Shared {
  std::atomic<long> clock;
  std::atomic<int> count;
  std::atomic<int> refused;
  // Set while the workers run.
  std::atomic<int> working;
  // Workers still making their random changes, and which of them are past those (or dead).
  std::atomic<int> racing;
  std::atomic<bool> raced[Workers];
  void done(int worker) {
    if (!raced[worker].exchange(true)) --racing;
  }
  Record records[Workers * Ops * 2];
  long tick() { return clock.fetch_add(1) + 1; }
  Record& add(int key, long value, long s0) {
    Record& r = records[count.fetch_add(1)];
    r.key = key;
    r.value = value;
    r.s0 = s0;
    r.s1 = 0;
    return r;
  }
};

// One store of one format, as a run opens it.
class Store {
 public:
  virtual ~Store() = default;
  // True when acknowledged (a store saving every change at once); value Removed removes the key.
  virtual bool change(int key, long value) = 0;
  virtual bool save() { return true; }
  // The first read of a run, which removes the copies of the file it takes for leftovers.
  virtual void look() = 0;
};

struct Format {
  std::string name;
  // The file, under the home.
  std::string file;
  // The store saves every change as it is made; else on save() alone.
  bool immediate = true;
  // Each worker has keys of its own (the calendar, whose events are known by what it gave them).
  bool ownKeys = false;
  // Only sets (the history's lines).
  bool onlySets = false;
  std::function<std::unique_ptr<Store>()> open;
  // What the file holds, read afresh.
  std::function<std::map<int, long>()> read;
};

class Preferences : public Store {
 public:
  bool change(int key, long value) override {
    if (value == Removed)
      defaults_.removeObjectForKey("k" + std::to_string(key));
    else
      defaults_.setInteger(value, "k" + std::to_string(key));
    return true;
  }
  bool save() override { return defaults_.synchronize(); }
  void look() override { defaults_.objectForKey("k0"); }

 private:
  UserDefaults defaults_;
};

std::string cookieFile() { return Environment::libraryPath() + "/Cookies/Cookies.txt"; }
std::string loginFile() { return Environment::libraryPath() + "/Credentials.txt"; }

class Cookies : public Store {
 public:
  explicit Cookies(std::mt19937& rng) : rng_(rng) {}
  bool change(int key, long value) override {
    const std::string name = "k" + std::to_string(key);
    if (value != Removed)
      jar_.setCookie(HTTPCookie::make(name, std::to_string(value), "example.com", "/", 4e9));
    else if (rng_() % 2)
      jar_.deleteCookie(HTTPCookie::make(name, "", "example.com", "/", 4e9));
    else  // a session cookie of the name takes the place of the lasting one
      jar_.setCookie(HTTPCookie::make(name, "session", "example.com", "/"));
    return true;
  }
  void look() override { jar_.cookies(); }

 private:
  std::mt19937& rng_;
  HTTPCookieStorage jar_{cookieFile()};
};

ProtectionSpace spaceOf(int key) {
  return ProtectionSpace::server("h" + std::to_string(key), 443, "https", "r");
}

class Logins : public Store {
 public:
  bool change(int key, long value) override {
    if (value == Removed)
      logins_.removeCredential({"u", "", URLCredential::Persistence::Permanent}, spaceOf(key));
    else
      logins_.setDefaultCredential({"u", std::to_string(value), URLCredential::Persistence::Permanent},
                                   spaceOf(key));
    return true;
  }
  void look() override { logins_.defaultCredentialForProtectionSpace(spaceOf(0)); }

 private:
  CredentialStorage logins_{loginFile()};
};

class Calendar : public Store {
 public:
  explicit Calendar(std::map<int, std::string>& ids) : ids_(ids) {}
  bool change(int key, long value) override {
    if (value == Removed) {
      auto it = ids_.find(key);
      if (it == ids_.end()) return true;
      const bool removed = store_.removeEvent(it->second);
      ids_.erase(it);
      return removed;
    }
    CalendarEvent event;
    event.eventIdentifier = ids_.count(key) ? ids_[key] : "";
    event.title = "k" + std::to_string(key);
    event.notes = std::to_string(value);
    event.startDate = Date(1e9);
    event.endDate = Date(1e9 + 60);
    if (!store_.saveEvent(event)) return false;
    ids_[key] = event.eventIdentifier;
    return true;
  }
  void look() override { store_.events(); }

 private:
  std::map<int, std::string>& ids_;
  CalendarStore store_;
};

std::string historyFile() { return Environment::homeRoot() + "/kavro_history"; }

class Lines : public Store {
 public:
  Lines() { history_.load(); }
  bool change(int key, long) override {
    history_.add("line" + std::to_string(key));
    return true;
  }
  void look() override {}

 private:
  kavro::runner::History history_{historyFile()};
};

long number(const std::string& text) {
  try {
    return std::stol(text);
  } catch (...) {
    return -2;
  }
}

std::vector<Format> formats(std::mt19937& rng, std::map<int, std::string>& ids) {
  std::vector<Format> all;
  all.push_back({"preferences", "Library/Preferences/" + Environment::bundleName() + ".defaults", false,
                 false, false, [] { return std::make_unique<Preferences>(); },
                 [] {
                   UserDefaults defaults;
                   std::map<int, long> held;
                   for (int key = 0; key < Keys; ++key)
                     if (!defaults.objectForKey("k" + std::to_string(key)).isNull())
                       held[key] = defaults.integerForKey("k" + std::to_string(key));
                   return held;
                 }});
  all.push_back({"cookies", "Library/Cookies/Cookies.txt", true, false, false,
                 [&rng] { return std::make_unique<Cookies>(rng); },
                 [] {
                   std::map<int, long> held;
                   for (const HTTPCookie& c : HTTPCookieStorage(cookieFile()).cookies())
                     held[std::stoi(c.name().substr(1))] = number(c.value());
                   return held;
                 }});
  all.push_back({"saved logins", "Library/Credentials.txt", true, false, false,
                 [] { return std::make_unique<Logins>(); },
                 [] {
                   std::map<int, long> held;
                   CredentialStorage logins(loginFile());
                   for (int key = 0; key < Keys; ++key)
                     if (auto c = logins.defaultCredentialForProtectionSpace(spaceOf(key)))
                       held[key] = number(c->password);
                   return held;
                 }});
  all.push_back({"calendar", "Library/Calendar/Events.archive", true, true, false,
                 [&ids] { return std::make_unique<Calendar>(ids); },
                 [] {
                   std::map<int, long> held;
                   for (const CalendarEvent& e : CalendarStore().events())
                     held[std::stoi(e.title.substr(1))] = number(e.notes);
                   return held;
                 }});
  all.push_back({"history", "kavro_history", true, false, true, [] { return std::make_unique<Lines>(); },
                 [] {
                   std::map<int, long> held;
                   std::ifstream in(historyFile());
                   for (std::string line; std::getline(in, line);)
                     if (line.rfind("line", 0) == 0) held[std::stoi(line.substr(4))] = 1;
                   return held;
                 }});
  return all;
}

// One worker: random changes and saves through two stores, as two runs of one home would (the
// history's editor list is one a process: one store), a new store now and then (a new run's first
// read, which removes the copies it takes for leftovers), and maybe killed during one of its saves.
// A store's change made over what the other saved since (a removal of a key it did not hold, a
// session cookie of a lasting one's name) is newer, not to be made again over a later save; each
// store's last change, a set, comes after every other worker's random ones.
void work(Shared& shared, const Format& format, int worker, std::mt19937& rng) {
  const int runs = format.onlySets ? 1 : 2;
  std::unique_ptr<Store> stores[2];
  std::map<int, long> pending[2];
  for (int r = 0; r < runs; ++r) stores[r] = format.open();
  const bool killed = rng() % 2 == 0;
  const int killAt = static_cast<int>(rng() % Ops);
  for (int op = 0; op < Ops + runs; ++op) {
    if (killed && op == killAt) {
      // At a random point of what follows.
      const unsigned spins = rng() % 4000;
      std::thread([spins] {
        for (unsigned i = 0; i < spins; ++i) std::this_thread::yield();
        ::kill(::getpid(), SIGKILL);
      }).detach();
    }
    const bool last = op >= Ops;
    // The last changes once every worker made its others: over all of them.
    if (op == Ops) {
      shared.done(worker);
      while (shared.racing > 0) std::this_thread::yield();
    }
    const int run = last ? op - Ops : static_cast<int>(rng() % runs);
    auto& store = stores[run];
    int key = static_cast<int>(rng() % Keys);
    if (format.ownKeys) key += worker * Keys;
    long value = worker * 100000L + op;
    if (format.onlySets) {
      // A line of its own: there, or not.
      key = static_cast<int>(value);
      value = 1;
    }
    if (!format.onlySets && !last && rng() % 3 == 0) value = Removed;
    if (format.immediate) {
      Record& record = shared.add(key, value, shared.tick());
      if (store->change(key, value))
        record.s1 = shared.tick();
      else
        ++shared.refused;
      if (rng() % Reopen == 0) store = format.open();
      continue;
    }
    store->change(key, value);
    pending[run][key] = value;
    if (rng() % 3 == 0 || last) {
      const long s0 = shared.tick();
      std::vector<Record*> records;
      for (const auto& [k, v] : pending[run]) records.push_back(&shared.add(k, v, s0));
      pending[run].clear();
      if (!store->save()) {
        ++shared.refused;
        continue;
      }
      const long s1 = shared.tick();
      for (Record* r : records) r->s1 = s1;
      if (rng() % Reopen == 0) store = format.open();
    }
  }
}

// The child's standard error goes to a file, which the parent reads: a store says each refused
// save there.
pid_t spawn(const std::string& errors, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    FILE* f = std::freopen(errors.c_str(), "a", stderr);
    if (f) body();
    std::fflush(nullptr);
    ::_exit(f ? 0 : 3);
  }
  return pid;
}

std::string textOf(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void runModel(std::size_t f) {
  auto* shared = static_cast<Shared*>(
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  CalendarStore::setAuthorizationStatus(CalendarAuthorizationStatus::Authorized);
  std::mt19937 seeds(std::random_device{}());
  const std::string before = Environment::homeRoot();
  std::mt19937 rng;
  std::map<int, std::string> ids;
  {
    for (int trial = 0; trial < Trials; ++trial) {
      kavro::test::TempDir home;
      Environment::setHomeRoot(home.path());
      const Format format = formats(rng, ids)[f];
      const unsigned seed = seeds();
      SCOPED_TRACE(format.name + ", seed " + std::to_string(seed));
      new (shared) Shared{};
      const std::string errors =
          home.path() + "/../" + std::filesystem::path(home.path()).filename().string() + ".err";
      std::vector<pid_t> pids;
      shared->working = Workers;
      shared->racing = Workers;
      for (int w = 0; w < Workers; ++w)
        pids.push_back(spawn(errors, [&, w] {
          rng.seed(seed + static_cast<unsigned>(w));
          ids.clear();
          work(*shared, format, w, rng);
        }));
      // Runs starting while the workers save, as long as they do.
      for (int o = 0; o < Openers; ++o)
        pids.push_back(spawn(errors, [&] {
          while (shared->working > 0) format.open()->look();
        }));
      int killed = 0;
      std::vector<pid_t> ended;
      for (std::size_t i = 0; i < pids.size(); ++i) {
        if (i == Workers) shared->working = 0;  // the openers stop
        // The workers in the order they end: a killed one no longer holds the others back.
        int status = 0;
        const pid_t pid = ::waitpid(i < Workers ? -1 : pids[i], &status, 0);
        const auto at = std::find(pids.begin(), pids.end(), pid);
        ASSERT_TRUE(at != pids.end() && std::find(ended.begin(), ended.end(), pid) == ended.end());
        ASSERT_TRUE(i >= Workers || at - pids.begin() < Workers) << "an opener ended first";
        ended.push_back(pid);
        if (i < Workers) shared->done(static_cast<int>(at - pids.begin()));
        killed += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) || WIFSIGNALED(status)) << status;
        ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
            << "a worker died of signal " << WTERMSIG(status);
      }
      // The next save, after the killed ones.
      const pid_t last = spawn(errors, [&] {
        ids.clear();
        format.open()->change(format.ownKeys || format.onlySets ? LastKey : 0, 7);
      });
      int status = 0;
      ASSERT_EQ(::waitpid(last, &status, 0), last);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(shared->refused.load(), 0);
      EXPECT_EQ(textOf(errors), "") << "a store said a failure";
      std::filesystem::remove(errors);

      std::map<int, long> held = format.read();
      held.erase(LastKey);
      std::map<int, std::vector<const Record*>> byKey;
      for (int i = 0; i < shared->count; ++i) byKey[shared->records[i].key].push_back(&shared->records[i]);
      if (!(format.ownKeys || format.onlySets)) {
        // The last save's change, of key 0, is the last acknowledged.
        static Record lastChange;
        lastChange.key = 0;
        lastChange.value = 7;
        lastChange.s0 = shared->tick();
        lastChange.s1 = shared->tick();
        byKey[0].push_back(&lastChange);
      }
      for (const auto& [key, records] : byKey) {
        long newest = -1;
        for (const Record* r : records)
          if (r->s1) newest = std::max(newest, r->s0.load());
        std::set<long> allowed;
        if (newest < 0) allowed.insert(Removed);
        for (const Record* r : records)
          if (!r->s1 || r->s1 > newest || r->s0 == newest) allowed.insert(r->value);
        const long now = held.count(key) ? held[key] : Removed;
        EXPECT_TRUE(allowed.count(now))
            << "key " << key << " holds " << now << ", not the last acknowledged change";
        held.erase(key);
      }
      EXPECT_TRUE(held.empty()) << "a key nobody set: " << held.begin()->first;
      // No copy outlives the next save of its file.
      const std::filesystem::path file = std::filesystem::path(home.path()) / format.file;
      const std::string prefix = "." + file.filename().string() + ".";
      for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_NE(entry.path().filename().string().rfind(prefix, 0), 0u) << entry.path();
      ::testing::Test::RecordProperty(format.name + " trial " + std::to_string(trial) + " killed", killed);
    }
  }
  Environment::setHomeRoot(before);
  ::munmap(shared, sizeof(Shared));
}

TEST(SavedFileModel, Preferences) { runModel(0); }
TEST(SavedFileModel, Cookies) { runModel(1); }
TEST(SavedFileModel, SavedLogins) { runModel(2); }
TEST(SavedFileModel, Calendar) { runModel(3); }
TEST(SavedFileModel, History) { runModel(4); }

}  // namespace
