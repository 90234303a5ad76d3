/*
 * Keeps calendar events in a keyed archive under the library folder and guards access with a
 * process-wide authorization status. Reads load the whole file each time. Writes go through
 * change, which rereads the file inside SavedFile's save and applies the edit to what it finds.
 * Each public read and write first checks that the status is Authorized. requestAccessToEvents
 * settles a NotDetermined status to Authorized or Denied from the stored answer and reports the
 * outcome on the main run loop. Events are stored as dictionaries with dates as seconds since
 * 1970, and identifiers come from a counter kept in the same file.
 */
#include "platform/system/CalendarStore.h"

#include <algorithm>
#include <cerrno>

#include "platform/foundation/Array.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SavedFile.h"

namespace platform {

namespace {

struct Authorization {
  platform::Mutex mutex;
  CalendarAuthorizationStatus status GUARDED_BY(mutex) = CalendarAuthorizationStatus::NotDetermined;
  // The outcome requestAccessToEvents settles on while the status is still NotDetermined. It stays
  // true until setAccessAnswer changes it.
  bool answer GUARDED_BY(mutex) = true;
};

Authorization& authorization() {
  static Authorization a;
  return a;
}

bool authorized() { return CalendarStore::authorizationStatus() == CalendarAuthorizationStatus::Authorized; }

// Fills *error only when the caller passed one. The error code is the CalendarError's integer
// value.
void fail(Error* error, CalendarError code, std::string text) {
  if (error)
    *error = Error{CalendarErrorDomain, static_cast<std::int64_t>(code), std::move(text), nullptr, nullptr};
}

std::string folder() { return Environment::libraryPath() + "/Calendar"; }
std::string file() { return folder() + "/Events.archive"; }

struct Stored {
  // The number used for the next "event-N" identifier.
  std::int64_t nextIdentifier = 1;
  std::vector<CalendarEvent> events;
};

CalendarEvent eventFrom(const Dictionary& d) {
  CalendarEvent e;
  e.eventIdentifier = d.valueForKey("identifier").stringValue();
  e.title = d.valueForKey("title").stringValue();
  e.location = d.valueForKey("location").stringValue();
  e.notes = d.valueForKey("notes").stringValue();
  e.url = d.valueForKey("url").stringValue();
  e.startDate = Date(d.valueForKey("start").doubleValue());
  e.endDate = Date(d.valueForKey("end").doubleValue());
  e.allDay = d.valueForKey("allDay").boolValue();
  // Alarms are read only when the key holds an array.
  if (auto alarms = d.valueForKey("alarms").arrayValue())
    for (const Value& v : alarms->toVector()) e.alarmOffsets.push_back(v.doubleValue());
  return e;
}

Value valueOf(const CalendarEvent& e) {
  auto d = MutableDictionary::create();
  d->setObject(e.eventIdentifier, "identifier");
  d->setObject(e.title, "title");
  d->setObject(e.location, "location");
  d->setObject(e.notes, "notes");
  d->setObject(e.url, "url");
  // Dates are stored as seconds since 1970.
  d->setObject(e.startDate.timeIntervalSince1970(), "start");
  d->setObject(e.endDate.timeIntervalSince1970(), "end");
  d->setObject(e.allDay, "allDay");
  auto alarms = MutableArray::create();
  for (double a : e.alarmOffsets) alarms->addObject(a);
  d->setObject(alarms, "alarms");
  return d;
}

// A damaged file reads as an empty calendar, which the next save replaces.
Stored storedIn(const Data& data) {
  Stored s;
  auto root = KeyedUnarchiver::unarchiveObjectWithData(data);
  auto dict = root ? root->dictionaryValue() : nullptr;
  if (!dict) return s;
  // Clamped to at least 1, so a missing, zero or negative counter never hands out "event-0" or a
  // negative number.
  s.nextIdentifier = std::max<std::int64_t>(1, dict->valueForKey("nextIdentifier").intValue());
  if (auto list = dict->valueForKey("events").arrayValue()) {
    // Entries that are not dictionaries are skipped, and the rest keep their file order.
    for (const Value& v : list->toVector())
      if (auto d = v.dictionaryValue()) s.events.push_back(eventFrom(*d));
  }
  return s;
}

Stored load() {
  auto data = FileManager::contentsAtPath(file());
  // No file yet reads as an empty calendar with its counter at 1.
  return data ? storedIn(*data) : Stored{};
}

Data archived(const Stored& s) {
  auto root = MutableDictionary::create();
  root->setObject(s.nextIdentifier, "nextIdentifier");
  auto list = MutableArray::create();
  for (const CalendarEvent& e : s.events) list->addObject(valueOf(e));
  root->setObject(list, "events");
  return KeyedArchiver::archivedDataWithRootObject(Value(root));
}

// Runners on one home take turns at the calendar: a change goes through SavedFile's step, which
// reads the file in the folder's turn, and is made over what it holds, so that none undoes
// another's. make changes the calendar read, false (and *error) when it refuses; a file that could
// not be read is not written over.
bool change(const std::function<bool(Stored&)>& make, Error* error) {
  SavedFile saved(file(), nullptr);
  Stored s;
  bool made = false;
  // A save that succeeds still returns false when make refused. The error is then whatever make
  // set.
  if (saved.save(
          [&](const SavedFile::Reading& reading) {
            // With no bytes, because there is no file yet, s stays empty and the first event gets
            // "event-1".
            if (reading.bytes) s = storedIn(*reading.bytes);
            made = make(s);
            return true;
          },
          [&]() -> std::optional<Data> {
            // A refused change gives SavedFile nothing to write.
            if (!made) return std::nullopt;
            return archived(s);
          }))
    return made;
  // Something else standing at the file's path (a folder) is no calendar: the save that meets it
  // fails.
  if (saved.lastFailure() == SaveFailure::Reread && saved.lastError() != EISDIR)
    fail(error, CalendarError::ReadFailed, "The calendar could not be read.");
  else
    fail(error, CalendarError::WriteFailed, "The calendar could not be written.");
  return false;
}

void sortEvents(std::vector<CalendarEvent>& events) {
  // Sorts by start date, then by identifier as a string, so at the same start "event-10" comes
  // before "event-2". The sort is stable, so equal events keep their file order.
  std::stable_sort(events.begin(), events.end(), [](const CalendarEvent& a, const CalendarEvent& b) {
    if (a.startDate != b.startDate) return a.startDate < b.startDate;
    return a.eventIdentifier < b.eventIdentifier;
  });
}

}  // namespace

CalendarAuthorizationStatus CalendarStore::authorizationStatus() {
  platform::MutexLock lock(authorization().mutex);
  return authorization().status;
}

void CalendarStore::setAuthorizationStatus(CalendarAuthorizationStatus status) {
  platform::MutexLock lock(authorization().mutex);
  authorization().status = status;
}

void CalendarStore::setAccessAnswer(bool granted) {
  platform::MutexLock lock(authorization().mutex);
  authorization().answer = granted;
}

void CalendarStore::resetAuthorization() {
  platform::MutexLock lock(authorization().mutex);
  authorization().status = CalendarAuthorizationStatus::NotDetermined;
  authorization().answer = true;
}

void CalendarStore::requestAccessToEvents(std::function<void(bool, std::optional<Error>)> completion) {
  bool granted;
  {
    Authorization& a = authorization();
    platform::MutexLock lock(a.mutex);
    if (a.status == CalendarAuthorizationStatus::NotDetermined)
      a.status = a.answer ? CalendarAuthorizationStatus::Authorized : CalendarAuthorizationStatus::Denied;
    granted = a.status == CalendarAuthorizationStatus::Authorized;
  }
  // The status is settled even when no completion is given.
  if (!completion) return;
  // The completion runs later on the main run loop, never inside this call, and is always given no
  // error.
  RunLoop::main().performOnMain(
      [completion = std::move(completion), granted] { completion(granted, std::nullopt); });
}

bool CalendarStore::saveEvent(CalendarEvent& event, Error* error) {
  if (!authorized()) {
    fail(error, CalendarError::AccessDenied, "Access to the calendar has not been granted.");
    return false;
  }
  // Equal start and end dates are allowed, giving an event of no length.
  if (event.endDate < event.startDate) {
    fail(error, CalendarError::DatesInverted, "The event ends before it starts.");
    return false;
  }
  std::string identifier;
  if (!change(
          [&](Stored& s) {
            auto it = std::find_if(s.events.begin(), s.events.end(), [&](const CalendarEvent& e) {
              // An empty identifier matches nothing, so such an event is always added as new.
              return !event.eventIdentifier.empty() && e.eventIdentifier == event.eventIdentifier;
            });
            // The stored copy gets the new identifier. The caller's event is updated only after
            // change succeeds.
            CalendarEvent saved = event;
            if (it == s.events.end()) {
              // With the counter at 3, the event gets "event-3" and the counter becomes 4. The new
              // counter is kept only if the archive is written.
              saved.eventIdentifier = "event-" + std::to_string(s.nextIdentifier++);
              s.events.push_back(saved);
            } else {
              *it = saved;
            }
            identifier = saved.eventIdentifier;
            return true;
          },
          error))
    return false;
  event.eventIdentifier = identifier;
  return true;
}

bool CalendarStore::removeEvent(std::string_view eventIdentifier, Error* error) {
  if (!authorized()) {
    fail(error, CalendarError::AccessDenied, "Access to the calendar has not been granted.");
    return false;
  }
  return change(
      [&](Stored& s) {
        auto it = std::find_if(s.events.begin(), s.events.end(),
                               [&](const CalendarEvent& e) { return e.eventIdentifier == eventIdentifier; });
        if (it == s.events.end()) {
          // Sets NoSuchEvent and refuses, so change has nothing to write.
          fail(error, CalendarError::NoSuchEvent, "The event is not in the calendar.");
          return false;
        }
        s.events.erase(it);
        return true;
      },
      error);
}

std::optional<CalendarEvent> CalendarStore::eventWithIdentifier(std::string_view eventIdentifier) const {
  // An empty identifier returns nothing at once.
  if (!authorized() || eventIdentifier.empty()) return std::nullopt;
  for (CalendarEvent& e : load().events)
    if (e.eventIdentifier == eventIdentifier) return e;
  return std::nullopt;
}

std::vector<CalendarEvent> CalendarStore::events() const {
  if (!authorized()) return {};
  // Callers without access get an empty list rather than an error.
  std::vector<CalendarEvent> all = load().events;
  sortEvents(all);
  return all;
}

std::vector<CalendarEvent> CalendarStore::eventsMatching(Date start, Date end) const {
  std::vector<CalendarEvent> out;
  // events() already checks access and sorts, so matches come out in start order.
  for (CalendarEvent& e : events()) {
    // An event of no length counts when it starts inside the range.
    bool overlaps =
        e.startDate < end && (e.endDate > start || (e.endDate == e.startDate && e.startDate >= start));
    if (overlaps) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace platform
