/*
 * Tests the calendar store against a temporary home and a virtual run loop: access is asked once
 * and answered on the loop, events go to one archive file under the library path that every store
 * object reads, and errors cover denied access, inverted dates, unknown identifiers and unwritable
 * files. Authorization is static state shared by all stores, so the fixture resets it before and
 * after each test. The last test holds an exclusive lock on the calendar folder from outside the
 * store and checks that a save blocks on it and then keeps what was written meanwhile.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/system/CalendarStore.h"
#include "tests/support/TempHome.h"
#include "tests/support/VirtualRunLoop.h"

namespace platform {
namespace {

class CalendarStoreTest : public kavro::test::VirtualRunLoopTest {
 protected:
  void SetUp() override {
    VirtualRunLoopTest::SetUp();
    CalendarStore::resetAuthorization();
  }
  void TearDown() override {
    CalendarStore::resetAuthorization();
    VirtualRunLoopTest::TearDown();
  }

  // The end is start plus length, so a negative length makes an inverted event: talk("Backwards",
  // 100, -1) ends at 99.
  CalendarEvent talk(std::string title, double start, double length) {
    CalendarEvent e;
    e.title = std::move(title);
    e.location = "Hall 3";
    e.startDate = Date(start);
    e.endDate = Date(start + length);
    e.alarmOffsets = {-3600};
    return e;
  }

  kavro::test::TempHome home_;
};

TEST_F(CalendarStoreTest, AccessIsAskedOnceAndAnsweredOnTheMainLoop) {
  CalendarStore store;
  CalendarEvent e = talk("Campus talk", 1000, 3600);
  Error error;
  // Before any answer the status is not authorized, so saving fails with AccessDenied.
  EXPECT_FALSE(store.saveEvent(e, &error));
  EXPECT_EQ(error.domain, CalendarErrorDomain);
  EXPECT_EQ(error.code, static_cast<int>(CalendarError::AccessDenied));

  CalendarStore::setAccessAnswer(false);
  std::optional<bool> answer;
  store.requestAccessToEvents([&](bool granted, std::optional<Error>) { answer = granted; });
  // The answer is posted to the run loop, and runFor(0) below delivers it.
  EXPECT_FALSE(answer);  // never from inside the call
  runFor(0);
  EXPECT_EQ(answer, false);
  EXPECT_EQ(CalendarStore::authorizationStatus(), CalendarAuthorizationStatus::Denied);
  // Asked again, the user is not: the status stands.
  CalendarStore::setAccessAnswer(true);
  // Once Denied, asking again does not use the new access answer, so the callback still gets
  // false.
  store.requestAccessToEvents([&](bool granted, std::optional<Error>) { answer = granted; });
  runFor(0);
  EXPECT_EQ(answer, false);

  CalendarStore::setAuthorizationStatus(CalendarAuthorizationStatus::Authorized);
  EXPECT_TRUE(store.saveEvent(e));
}

TEST_F(CalendarStoreTest, EventsAreSavedUnderTheHomeRootAndFoundAgain) {
  CalendarStore::setAuthorizationStatus(CalendarAuthorizationStatus::Authorized);
  CalendarStore store;
  CalendarEvent late = talk("Late", 5000, 600), early = talk("Early", 1000, 600);
  ASSERT_TRUE(store.saveEvent(late));
  ASSERT_TRUE(store.saveEvent(early));
  // saveEvent writes the new identifier back into the event it was given.
  EXPECT_FALSE(late.eventIdentifier.empty());
  EXPECT_NE(late.eventIdentifier, early.eventIdentifier);
  EXPECT_TRUE(FileManager::fileExistsAtPath(Environment::libraryPath() + "/Calendar/Events.archive"));

  // Another store object reads the same file.
  CalendarStore other;
  auto all = other.events();
  ASSERT_EQ(all.size(), 2u);
  // events() comes back in start order: early (1000) before late (5000), though early was saved
  // second.
  EXPECT_EQ(all[0], early);
  EXPECT_EQ(all[1], late);
  // Late (5000 to 5600) starts inside 1700 to 5001 and matches, while early, starting exactly at
  // the range end of 1000, does not.
  EXPECT_EQ(other.eventsMatching(Date(1700), Date(5001)).size(), 1u);
  EXPECT_EQ(other.eventsMatching(Date(0), Date(1000)).size(), 0u);

  late.title = "Later";
  // A save with a known identifier replaces that event, so the count stays 2.
  ASSERT_TRUE(other.saveEvent(late));
  EXPECT_EQ(store.eventWithIdentifier(late.eventIdentifier)->title, "Later");
  EXPECT_EQ(store.events().size(), 2u);

  CalendarEvent inverted = talk("Backwards", 100, -1);
  Error error;
  EXPECT_FALSE(store.saveEvent(inverted, &error));
  EXPECT_EQ(error.code, static_cast<int>(CalendarError::DatesInverted));

  std::string removed = early.eventIdentifier;
  EXPECT_TRUE(store.removeEvent(removed));
  EXPECT_FALSE(store.removeEvent(removed, &error));
  EXPECT_EQ(error.code, static_cast<int>(CalendarError::NoSuchEvent));
  // Identifiers are not given twice.
  CalendarEvent next = talk("Next", 10, 10);
  ASSERT_TRUE(store.saveEvent(next));
  // A removed identifier is not handed out again.
  EXPECT_NE(next.eventIdentifier, removed);
  EXPECT_EQ(CalendarStore().events(), (std::vector<CalendarEvent>{next, late}));

  CalendarStore::setAuthorizationStatus(CalendarAuthorizationStatus::Denied);
  // Without access, reads give nothing rather than an error.
  EXPECT_TRUE(store.events().empty());
  EXPECT_FALSE(store.eventWithIdentifier(next.eventIdentifier));
  EXPECT_FALSE(store.removeEvent(next.eventIdentifier, &error));
  EXPECT_EQ(error.code, static_cast<int>(CalendarError::AccessDenied));
  CalendarStore::setAuthorizationStatus(CalendarAuthorizationStatus::Authorized);
  EXPECT_TRUE(store.eventWithIdentifier(next.eventIdentifier)) << "a refused removal removes nothing";

  // A calendar that cannot be written: saving says so and gives no identifier.
  const std::string folder = Environment::libraryPath() + "/Calendar";
  ASSERT_TRUE(FileManager::removeItemAtPath(folder));
  // A folder standing where the archive file should be makes the write fail.
  ASSERT_TRUE(FileManager::createDirectoryAtPath(folder + "/Events.archive/in the way", true));
  CalendarEvent unsaved = talk("Unsaved", 20, 10);
  EXPECT_FALSE(store.saveEvent(unsaved, &error));
  EXPECT_EQ(error.code, static_cast<int>(CalendarError::WriteFailed));
  EXPECT_TRUE(unsaved.eventIdentifier.empty());
  EXPECT_TRUE(store.events().empty());
}

// The system call a thread of this process is in (-1 when it is gone).
long waitingIn(long tid) {
  // The first field of this proc file is the number of the system call the thread is blocked in.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long call = -1;
  return in >> call ? call : -1;
}

// Another runner on the same home saving meanwhile: a change waits for its turn at the calendar,
// and keeps what the other saved while it waited.
TEST_F(CalendarStoreTest, AChangeWaitsForAnotherRunnersSaveAndKeepsIt) {
  CalendarStore::setAuthorizationStatus(CalendarAuthorizationStatus::Authorized);
  CalendarStore store;
  CalendarEvent first = talk("First", 1000, 60), theirs = talk("Theirs", 2000, 60);
  ASSERT_TRUE(store.saveEvent(first));
  ASSERT_TRUE(store.saveEvent(theirs));
  const std::string file = Environment::libraryPath() + "/Calendar/Events.archive";
  const auto withTheirs = FileManager::contentsAtPath(file);
  ASSERT_TRUE(withTheirs);
  ASSERT_TRUE(store.removeEvent(theirs.eventIdentifier));

  // The other runner holds the turn: the change waits for it.
  const int turn =
      ::open((Environment::libraryPath() + "/Calendar").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(turn, 0);
  // Holds the folder's exclusive lock, as another runner saving would.
  ASSERT_EQ(::flock(turn, LOCK_EX), 0);
  std::atomic<long> tid{0};
  std::atomic<bool> done{false};
  CalendarEvent mine = talk("Mine", 3000, 60);
  std::thread saver([&] {
    tid = ::syscall(SYS_gettid);
    EXPECT_TRUE(store.saveEvent(mine));
    done = true;
  });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Spins until the saver is done, is seen blocked in flock, or 60 seconds pass.
  while (!done && (tid == 0 || waitingIn(tid) != SYS_flock) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  // Counts as waiting only if the saver is still blocked in flock and has not finished.
  const bool waited = !done && waitingIn(tid) == SYS_flock;
  // Its save, then its turn ends.
  EXPECT_TRUE(FileManager::createFileAtPath(file, *withTheirs));
  ::close(turn);
  saver.join();
  EXPECT_TRUE(waited) << "the change did not wait for its turn";

  std::set<std::string> titles;
  for (const CalendarEvent& e : CalendarStore().events()) titles.insert(e.title);
  // All three titles are present only if the saver read the file after taking the lock, instead of
  // writing its own copy that lacked Theirs.
  EXPECT_EQ(titles, (std::set<std::string>{"First", "Theirs", "Mine"}));
}

}  // namespace
}  // namespace platform
