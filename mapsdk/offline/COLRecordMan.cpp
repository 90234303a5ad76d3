/*
 * Keeps the offline map records behind one mutex. Each public command takes the lock, rereads any
 * record file that earlier failed to read, then hands off to a private worker. The worker changes
 * the update list and the download and removal queues, posts engine or UI messages through the
 * dispatcher, and writes the update file. Init creates the mutex and must run before any other
 * command. The download queue is seeded from the update list, drained by TakeNextCity and refilled
 * by Start and Store, while Remove feeds the removal queue that TakeNextRemoved drains.
 */
#include "mapsdk/offline/COLRecordMan.h"

#include "mapsdk/engine/CVMapEngine.h"
#include "mapsdk/engine/CVMsgDispatcher.h"
#include "mapsdk/engine/EngineTypes.h"
#include "mapsdk/offline/COfflineMapMan.h"
#include "mapsdk/offline/CVerDatsetMan.h"
#include "mapsdk/offline/OLRecordFile.h"
#include "mapsdk/search/CAppSearch.h"

namespace gmengine {

namespace {
const char* const kVersionFile = "OfflineVersion.dat";

}  // namespace

COLRecordMan::COLRecordMan(CVMsgDispatcher* dispatcher, bool highDensityScreen)
    : dispatcher_(dispatcher), highDensity_(highDensityScreen) {}

COLRecordMan::~COLRecordMan() {
  // An empty folder means Init never ran, so there is nothing to write.
  if (!folder_.IsEmpty()) updateList_.Write();
}

int COLRecordMan::Init(const CVString& folder) {
  // Every other command locks this mutex, which is why Init must come first.
  mutex_.Create();
  platform::MutexLock lock(mutex_);
  folder_ = folder;
  hotcities_.SetFolder(folder);
  hotcities_.SetHighDensity(highDensity_);
  searchList_.SetFolder(folder);
  searchList_.SetHighDensity(highDensity_);
  updateList_.SetFolder(folder);
  updateList_.SetSeedQueue(&downloadQueue_);
  wifilog_.SetFolder(folder);
  olrecord::FileRead versionRead = olrecord::FileRead::Done;
  version_.Read(folder + CVString(kVersionFile), &versionRead);
  // Only a failed read marks the version unread; SetVersion then refuses to overwrite the file
  // until ReadAgain manages to read it.
  versionUnread_ = versionRead == olrecord::FileRead::Failed;
  hotcities_.Read();
  searchList_.Read();
  updateList_.Read();
  CVArray<COLUpdateRecord> seed;
  // The seed is built from the records just read, so the queue starts out holding the downloads
  // that were under way.
  updateList_.BuildQueueSeed(seed);
  downloadQueue_.Append(seed);
  return 1;
}

void COLRecordMan::OnPartInstalled(EngineSlot slot, EnginePart& part) {
  if (slot == EngineSlot::VerDatsetMan) versions_ = dynamic_cast<CVerDatsetMan*>(&part);
  if (slot == EngineSlot::Search) search_ = dynamic_cast<CAppSearch*>(&part);
}

void COLRecordMan::OnPartRemoved(EngineSlot slot) {
  if (slot == EngineSlot::VerDatsetMan) versions_ = nullptr;
  if (slot == EngineSlot::Search) search_ = nullptr;
}

void COLRecordMan::AttachMapMan(COfflineMapMan* man) { mapMan_ = man; }

// Clears the pointer only if it still names this manager, so a manager attached later is not lost.
void COLRecordMan::DetachMapMan(COfflineMapMan* man) { mapMan_.compare_exchange_strong(man, nullptr); }

int COLRecordMan::StartCity(int id) {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  return Start(id);
}

int COLRecordMan::StopCity(int id) {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  return Stop(id);
}

int COLRecordMan::RemoveCity(int id) {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  return Remove(id);
}

// A copy is returned so the caller can read it after the lock is released.
CVArray<COLUpdateRecord> COLRecordMan::GetUpdateList() {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  CVArray<COLUpdateRecord> copy;
  copy.Copy(updateList_.Records());
  return copy;
}

std::optional<COLUpdateRecord> COLRecordMan::GetUpdateRecord(int id) {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  int index = updateList_.FindLocal(id);
  if (index < 0) return std::nullopt;
  return updateList_.Records()[index];
}

int COLRecordMan::StoreRecord(COLUpdateRecord& record) {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  return Store(record);
}

int COLRecordMan::ReportProgress(const COLUpdateRecord& record) {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  return Progress(record);
}

int COLRecordMan::TakeNextCity(COLUpdateRecord& record) {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  return NextCity(record);
}

int COLRecordMan::PackageCount(const CVString& name) {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  return updateList_.GetNameCount(name);
}

// Unlike most commands, this one reads the in-memory list without calling ReadAgain first;
// TakeNextRemoved and LogWifi do the same.
CVArray<COLSearchRecord> COLRecordMan::GetHotcities() {
  platform::MutexLock lock(mutex_);
  CVArray<COLSearchRecord> copy;
  copy.Copy(hotcities_.GetList());
  return copy;
}

CVArray<COLSearchRecord> COLRecordMan::SearchCities(const CVString& key) {
  platform::MutexLock lock(mutex_);
  CVArray<COLSearchRecord> copy;
  copy.Copy(searchList_.Search(key));
  return copy;
}

int COLRecordMan::TakeNextRemoved(COLUpdateRecord& record) {
  platform::MutexLock lock(mutex_);
  return NextRemoved(record);
}

int COLRecordMan::LogWifi(int id) {
  platform::MutexLock lock(mutex_);
  return WifiLog(id);
}

int COLRecordMan::StoreVersion(const COLVersionInfo& version) {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  return SetVersion(version);
}

COLVersionInfo COLRecordMan::GetVersion() {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  return version_;
}

int COLRecordMan::MergeCities(CVArray<COLUpdateRecord>& list) {
  platform::MutexLock lock(mutex_);
  ReadAgain();
  return MergeCityList(list);
}

// The lock is taken twice here, once by GetVersion and once by MergeCities, so the stamped
// versions are the ones read by the first call.
int COLRecordMan::MergeOfferedCities(CVArray<COLUpdateRecord>& list) {
  // The city list carries only city versions: data and map versions are the catalogue's.
  const COLVersionInfo catalogue = GetVersion();
  for (COLUpdateRecord& r : list) {
    r.server.dataVersion = catalogue.d;
    r.server.mapVersion = catalogue.m;
  }
  return MergeCities(list);
}

int COLRecordMan::StoreHotcities(const char* bytes, int length) {
  // Null input returns 0 without taking the lock.
  if (!bytes) return 0;
  platform::MutexLock lock(mutex_);
  return hotcities_.Store(bytes, length);
}

int COLRecordMan::StoreSearchList(const char* bytes, int length) {
  if (!bytes) return 0;
  platform::MutexLock lock(mutex_);
  int result = searchList_.Store(bytes, length);
  if (result) {
    // The version manager is told only after a successful store, and only while it is installed;
    // the atomic is read once into a local.
    if (CVerDatsetMan* versions = versions_) versions->UpdateLocalVersion(CVString("OfflineSearch.dat"));
  }
  return result;
}

int COLRecordMan::ClearAllRecords() {
  int result;
  {
    platform::MutexLock lock(mutex_);
    result = ClearAll();
  }
  // The map manager is told after the record lock is let go: its own lock always comes first
  // (its timer reports progress into the records while holding it).
  if (COfflineMapMan* mapMan = mapMan_) mapMan->OnCommand(OfflineCommand::Cancel, 0);
  return result;
}

bool COLRecordMan::HasCity(int id) {
  platform::MutexLock lock(mutex_);
  return searchList_.Contains(id) != 0;
}

int COLRecordMan::RemoveFromQueue(int id) {
  // Removes only the first queued entry with this id; returns 1 if one was found.
  for (int i = 0; i < downloadQueue_.GetSize(); ++i) {
    if (downloadQueue_[i].local.id == id) {
      downloadQueue_.RemoveAt(i);
      return 1;
    }
  }
  return 0;
}

void COLRecordMan::ReadAgain() {
  if (versionUnread_) {
    olrecord::FileRead read = olrecord::FileRead::Done;
    COLVersionInfo stored;
    stored.Read(folder_ + CVString(kVersionFile), &read);
    if (read != olrecord::FileRead::Failed) {
      version_ = stored;
      versionUnread_ = false;
    }
  }
  // The update list's own reread runs on every call, whatever the version file's state.
  updateList_.ReadAgain();
}

// Returns 0 for an id that has no update record; otherwise the record is marked Queued and put on
// the download queue, and the file is written.
int COLRecordMan::Start(int id) {
  int index = updateList_.FindLocal(id);
  if (index < 0) return 0;
  COLUpdateRecord& record = updateList_.Records()[index];
  record.local.state = OfflineCityState::Queued;
  downloadQueue_.Add(record);
  olrecord::PostEngineMessage(dispatcher_, CVMsgDispatcher::kEngineQueue, EngineMsg::OfflineCommand,
                              ToInt(OfflineCommand::StartNext), 0);
  // Asking for a download is what switches downloading on.
  olrecord::PostEngineMessage(dispatcher_, CVMsgDispatcher::kEngineQueue, EngineMsg::OfflineCommand,
                              ToInt(OfflineCommand::SwitchDownload), 1);
  updateList_.Write();
  return 1;
}

int COLRecordMan::Stop(int id) {
  int index = updateList_.FindLocal(id);
  if (index < 0) return 0;
  updateList_.Records()[index].local.state = OfflineCityState::Stopped;
  // Stopping a city that is not queued is not an error; the return value of this call is ignored.
  RemoveFromQueue(id);
  olrecord::PostEngineMessage(dispatcher_, CVMsgDispatcher::kEngineQueue, EngineMsg::OfflineCommand,
                              ToInt(OfflineCommand::CancelCity), id);
  updateList_.Write();
  return 1;
}

int COLRecordMan::Remove(int id) {
  // The queue is cleared first, so an id that was only queued still counts as removed and returns
  // 1.
  int removed = RemoveFromQueue(id);
  int index = updateList_.FindLocal(id);
  if (index < 0) {
    if (!removed) return 0;
    updateList_.Write();
    return 1;
  }
  // The record is copied before RemoveRecord drops its slot, because the removal queue needs it
  // afterwards.
  COLUpdateRecord record = updateList_.Records()[index];
  for (const CVString& name : record.local.packages) updateList_.RemoveName(name);
  removalQueue_.Add(record);
  updateList_.RemoveRecord(index);
  olrecord::PostEngineMessage(dispatcher_, CVMsgDispatcher::kEngineQueue, EngineMsg::OfflineCommand,
                              ToInt(OfflineCommand::RemoveCity), id);
  updateList_.Write();
  return 1;
}

// Handles three cases. When both halves are Finished, the old record goes through Remove and the
// new one is put at the front. When the server id is already known, only the server half is copied
// over. Otherwise it is a new city: it is queued with its local half taken from the server half.
int COLRecordMan::Store(COLUpdateRecord& record) {
  if (record.local.state == OfflineCityState::Finished && record.server.state == OfflineCityState::Finished) {
    Remove(record.local.id);
    updateList_.Records().InsertAt(0, record);
    for (const CVString& name : record.local.packages) updateList_.AddName(name);
    updateList_.Write();
    return 1;
  }
  // This lookup uses the server id, while the finished case above uses the local id.
  int index = updateList_.FindLocal(record.server.id);
  if (index >= 0) {
    updateList_.Records()[index].server.CopyFrom(record.server);
    updateList_.Write();
    return 1;
  }
  record.local.CopyFrom(record.server);
  record.local.state = OfflineCityState::Queued;
  downloadQueue_.Add(record);
  updateList_.Records().InsertAt(0, record);
  for (const CVString& name : record.local.packages) updateList_.AddName(name);
  updateList_.Write();
  return 1;
}

int COLRecordMan::Progress(const COLUpdateRecord& record) {
  int index = updateList_.FindLocal(record.local.id);
  if (index < 0) return 0;
  COLUpdateRecord& stored = updateList_.Records()[index];
  // For example, with a saved ratio of 0, a report of 100 gives a delta of 100 and nothing is
  // written, while a report of 10000 gives 9950 and the file is written. Reports below that only
  // change the in-memory ratio.
  long long delta = static_cast<long long>(record.local.ratio) - stored.local.savedRatio;
  // A city that finished or stopped is written at once: a stopped download must not read as one
  // still under way.
  const bool ended =
      (record.local.state == OfflineCityState::Finished || record.local.state == OfflineCityState::Stopped) &&
      stored.local.state != record.local.state;
  bool large = delta >= 101 || ended;
  stored.local.ratio = record.local.ratio;
  if (large) {
    stored.CopyFrom(record);
    stored.local.savedRatio = stored.local.ratio;
    updateList_.Write();
  }
  // Every report posts CityChanged to the UI queue, whether or not anything was written.
  olrecord::PostEngineMessage(dispatcher_, CVMsgDispatcher::kUIQueue, EngineMsg::OfflineState,
                              ToInt(OfflineState::CityChanged), record.local.id);
  return 1;
}

int COLRecordMan::NextCity(COLUpdateRecord& record) {
  // With an empty queue, the record passed in is used as it stands, so the result depends on the
  // caller's id.
  if (!downloadQueue_.IsEmpty()) {
    record = downloadQueue_[0];
    downloadQueue_.RemoveAt(0);
  }
  int index = updateList_.FindLocal(record.local.id);
  if (index < 0) return 0;
  // The Downloading state is set only in memory and is not written here.
  updateList_.Records()[index].local.state = OfflineCityState::Downloading;
  return 1;
}

int COLRecordMan::NextRemoved(COLUpdateRecord& record) {
  if (removalQueue_.IsEmpty()) return 0;
  record = removalQueue_[0];
  removalQueue_.RemoveAt(0);
  return 1;
}

int COLRecordMan::WifiLog(int id) {
  // Only cities in the search list are logged. The value Add returns is posted as the state code,
  // and 0 means nothing was added.
  if (!searchList_.Contains(id)) return 0;
  int added = wifilog_.Add(id);
  if (added == 0) return 0;
  olrecord::PostEngineMessage(dispatcher_, CVMsgDispatcher::kUIQueue, EngineMsg::OfflineState, added, id);
  wifilog_.Write();
  return added;
}

int COLRecordMan::SetVersion(const COLVersionInfo& version) {
  // The version is not written while the stored file is unreadable, and 0 is returned.
  if (versionUnread_) return 0;
  if (version == version_) return 1;
  COLVersionInfo previous = version_;
  version_ = version;
  if (!version_.Write(folder_ + CVString(kVersionFile))) {
    // On a failed write the previous version is restored in memory, so memory and file still
    // agree.
    version_ = previous;
    return 0;
  }
  CVArray<int> ids;
  for (const COLUpdateRecord& record : updateList_.Records()) ids.Add(record.local.id);
  if (!ids.IsEmpty()) {
    updateList_.Write();
    // Once the version changes, the search is asked about every city in the update list, but only
    // while a search is installed.
    if (CAppSearch* search = search_) search->OfflineCitySearch(ids);
  }
  return 1;
}

int COLRecordMan::MergeCityList(CVArray<COLUpdateRecord>& list) {
  bool newCity = false;
  bool updateAvailable = false;
  for (COLUpdateRecord& r : list) {
    int index = updateList_.FindLocal(r.server.id);
    if (index < 0) {
      // A city with no stored record is never flagged as an update, but it triggers StartNext
      // after the merge.
      r.local.update = r.server.update = 0;
      newCity = true;
      continue;
    }
    const COLUpdateRecord& s = updateList_.Records()[index];
    if (s.local.state != OfflineCityState::Finished) {
      r.local.update = r.server.update = 0;
      continue;
    }
    int rd = olrecord::TextToInt(r.server.dataVersion), sd = olrecord::TextToInt(s.server.dataVersion);
    int rm = olrecord::TextToInt(r.server.mapVersion), sm = olrecord::TextToInt(s.server.mapVersion);
    int rc = olrecord::TextToInt(r.server.cityVersion), sc = olrecord::TextToInt(s.server.cityVersion);
    // If all three versions match and the offered ratio is not 10000, the stored record replaces
    // the offered one. Because the stored record is Finished, the next line then skips it.
    if (rd == sd && rm == sm && rc == sc && r.local.ratio != 10000) r = s;
    if (r.local.state == OfflineCityState::Finished) continue;
    // Example: an offered city version above the stored one flags an update whatever the map
    // version. A newer map version alone flags one only if some offered package name is missing
    // from the local packages.
    if (rc > sc || rd > sd) {
      r.local.update = r.server.update = 1;
      updateAvailable = true;
    } else if (rm > sm) {
      bool missing = false;
      for (const CVString& name : r.server.packages) {
        bool found = false;
        for (const CVString& have : s.local.packages) found = found || have == name;
        if (!found) missing = true;
      }
      if (missing) {
        r.local.update = r.server.update = 1;
        updateAvailable = true;
      }
    }
  }
  // Each entry is stored only after the whole list has been compared, so the comparisons run
  // against the records as they were before the merge.
  for (COLUpdateRecord& r : list) Store(r);
  if (updateAvailable)
    olrecord::PostEngineMessage(dispatcher_, CVMsgDispatcher::kUIQueue, EngineMsg::OfflineState,
                                ToInt(OfflineState::NewerVersion), 0);
  if (newCity)
    olrecord::PostEngineMessage(dispatcher_, CVMsgDispatcher::kEngineQueue, EngineMsg::OfflineCommand,
                                ToInt(OfflineCommand::StartNext), 0);
  return 1;
}

// Hot cities, the search list and the catalogue version are kept; only the queues, the update
// records and the Wi-Fi log are emptied and written.
int COLRecordMan::ClearAll() {
  downloadQueue_.RemoveAll();
  removalQueue_.RemoveAll();
  updateList_.RemoveAll();
  updateList_.Write();
  wifilog_.RemoveAll();
  wifilog_.Write();
  return 1;
}

}  // namespace gmengine
