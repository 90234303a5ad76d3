/*
 * Downloads offline city packages tile by tile into COfflineDataCache files. StartNextCity takes
 * the next city from the record manager, deletes its stored files when versions or update flags
 * require it, and queues each package file still short of its full count. Continue then requests
 * batches from the tile client, starting at the head package's stored count. SaveGridData writes
 * or skips each tile that arrives, and the next Continue call moves on from there. State is shared
 * under mutex_: the public entry points lock it, the private helpers expect it held, and a timer
 * tick on the main thread restarts a download that stopped receiving.
 */
#include "mapsdk/offline/COfflineMapMan.h"

#include "mapsdk/engine/CVGlobalMan.h"
#include "mapsdk/engine/CVMapEngine.h"
#include "mapsdk/engine/CVMsgDispatcher.h"
#include "mapsdk/engine/CVThread.h"
#include "mapsdk/engine/EngineTypes.h"
#include "mapsdk/engine/UIDeviceDiskSpace.h"
#include "mapsdk/engine/VCodePage.h"
#include "mapsdk/offline/COLRecordMan.h"
#include "mapsdk/offline/COfflineDataCache.h"
#include "mapsdk/offline/OLRecordFile.h"
#include "mapsdk/offline/OfflineGridClient.h"
#include "mapsdk/offline/OfflinePackageScan.h"
#include "mapsdk/offline/OfflineTileCheck.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"

namespace gmengine {

namespace {

// Expected tile counts of a package: levels 11..17 over base 11 give 1+4+…+4096 = 5461, level 18
// alone gives 4^7 = 16384, and levels 3..10 over base 3 give (4^8−1)/3 = 21845.
constexpr int kTilesBase11 = 5461;
constexpr int kTilesLevel18 = 16384;
constexpr int kTilesBase3 = 21845;

void ReportProgressOf(COLRecordMan* records, const COLUpdateRecord& record) {
  if (records) records->ReportProgress(record);
}

// x comes from vwtoi over the whole name and y from the text after the first "_", or 0 when there
// is none.
void SplitName(const CVString& name, int& x, int& y) {
  x = vwtoi(name.GetBuffer());
  int sep = name.Find(CVString("_"));
  y = sep >= 0 ? vwtoi(name.Mid(sep + 1).GetBuffer()) : 0;
}

void CopyVersions(COLUpdateElement& local, const COLUpdateElement& server) {
  local.dataVersion = server.dataVersion;
  local.mapVersion = server.mapVersion;
  local.cityVersion = server.cityVersion;
}

}  // namespace

COfflineMapMan::COfflineMapMan() = default;

// The scan thread is joined first because it holds this pointer; the timer is killed so no tick is
// posted afterwards.
COfflineMapMan::~COfflineMapMan() {
  OfflineScanThread().Join();
  if (dispatcher_) dispatcher_->KillTimer(ToInt(EngineTimer::OfflineDownload));
  SetRecordMan(nullptr);
}

void COfflineMapMan::SetRecordMan(COLRecordMan* records) {
  platform::MutexLock lock(mutex_);
  if (records_) records_->DetachMapMan(this);
  records_ = records;
  if (records_) records_->AttachMapMan(this);
}

COLRecordMan* COfflineMapMan::RecordMan() const {
  platform::MutexLock lock(mutex_);
  return records_;
}

// Resets the scan counters and reads whether downloading starts on, which it does only when
// sysInfo.offlineDownload is 1. A null global leaves it off.
int COfflineMapMan::Init(CVGlobalMan* global) {
  dispatcher_ = global ? global->dispatcher.get() : nullptr;
  dataFolder_ = global ? global->sysInfo.dataPath : CVString();
  scanRunning = 0;
  packagesFound = 0;
  packagesNotInstalled = 0;
  platform::MutexLock lock(mutex_);
  downloadOn_ = global && global->sysInfo.offlineDownload == 1 ? 1 : 0;
  total_ = 0;
  return 1;
}

void COfflineMapMan::SetMapRequesting(int pending) {
  if (client_) client_->SetMapRequesting(pending);
}

int COfflineMapMan::IsMapRequesting() const { return client_ ? client_->IsMapRequesting() : 0; }

// After every command the stall timer is made to match downloadOn_ and packages_.
int COfflineMapMan::OnCommand(OfflineCommand command, int argument) {
  platform::MutexLock lock(mutex_);
  const int result = RunCommand(command, argument);
  SyncStallTimer(false);
  return result;
}

int COfflineMapMan::RunCommand(OfflineCommand command, int argument) {
  switch (command) {
    case OfflineCommand::StartNext:
      return StartNextCity();
    case OfflineCommand::CancelCity:
      // Only the city now downloading is cancelled. Clearing packages_ first is needed because
      // StartNextCity refuses while any package is queued.
      if (current_.local.id == argument) {
        if (client_) client_->CancelRequest();
        packages_.RemoveAll();
        StartNextCity();
      }
      return 1;
    case OfflineCommand::RemoveCity: {
      COLUpdateRecord removed;
      // keepShared=true below leaves the files of packages that the record manager still counts
      // for another city.
      if (!records_ || !records_->TakeNextRemoved(removed)) return 1;
      if (removed.local.id == current_.local.id) {
        if (client_) client_->CancelRequest();
        current_.local.packages.RemoveAll();
        packages_.RemoveAll();
        StartNextCity();
      }
      DeleteCityFiles(removed.local, true);
      return 1;
    }
    case OfflineCommand::SwitchDownload:
      // Turning it on resumes at headReceived_ only when it was off; values other than 0 and 1
      // change nothing.
      if (argument == 1) {
        if (!downloadOn_) {
          downloadOn_ = 1;
          Continue(headReceived_, 1);
        }
      } else if (argument == 0) {
        downloadOn_ = 0;
      }
      return 1;
    case OfflineCommand::Scan:
      return StartScan(argument);
    case OfflineCommand::Cancel:
      // The client also serves the map's own tiles, so its request is cancelled only while the map
      // is not requesting.
      if (!IsMapRequesting() && client_) client_->CancelRequest();
      packages_.RemoveAll();
      return 1;
    default:
      return 1;
  }
}

// An argument below 1 only records it. Any earlier scan thread is joined before the thread object
// is reused.
int COfflineMapMan::StartScan(int argument) {
  scanArgument = argument;
  if (argument < 1) return 1;
  installedCount = 0;
  installing = 1;
  CVThread& thread = OfflineScanThread();
  thread.Join();
  scanRunning = 1;
  // The scan gets what it works with; the record manager outlives it (this manager, which joins the
  // scan thread, goes first).
  auto start =
      std::make_unique<OfflineScanStart>(OfflineScanStart{this, {records_, dispatcher_, dataFolder_}});
  if (thread.CreateThread(
          [](void* argument) {
            std::unique_ptr<OfflineScanStart> start(static_cast<OfflineScanStart*>(argument));
            ScanThreadProc(start->man, start->context);
          },
          start.get())) {
    // The thread now owns the start block. On failure the unique_ptr frees it, and PackagesDone is
    // posted so the UI does not keep waiting for a scan.
    start.release();
  } else {
    scanRunning = 0;
    olrecord::PostEngineMessage(dispatcher_, CVMsgDispatcher::kUIQueue, EngineMsg::OfflineState,
                                ToInt(OfflineState::PackagesDone), 1);
    installing = 0;
    return 0;
  }
  return 1;
}

// Returns 0 while packages are still queued, or when no city is left; current_.local.id is -1 in
// that case.
int COfflineMapMan::StartNextCity() {
  if (!packages_.IsEmpty()) return 0;
  current_.local.id = -1;
  if (!records_ || !records_->TakeNextCity(current_)) return 0;
  COLUpdateElement& local = current_.local;
  const COLUpdateElement& server = current_.server;
  // A data-version change or an update flag deletes all files and reports 0%. A map-version change
  // alone keeps the files. A city-version change deletes them without a progress report.
  if (!(local.dataVersion == server.dataVersion) || local.update == 1 || server.update == 1) {
    DeleteCityFiles(local, false);
    local.update = 0;
    current_.server.update = 0;
    local.ratio = 0;
    ReportProgressOf(records_, current_);
    CopyVersions(local, server);
    local.ratio = 0;
  } else if (!(local.mapVersion == server.mapVersion)) {
    CopyVersions(local, server);
  } else if (!(local.cityVersion == server.cityVersion)) {
    DeleteCityFiles(local, false);
    CopyVersions(local, server);
  }
  local.state = OfflineCityState::Downloading;
  ReportProgressOf(records_, current_);
  BuildPackageList();
  if (local.packages.IsEmpty()) return 0;
  SyncStallTimer(true);
  Continue(headReceived_, 1);
  return 1;
}

// received_ and total_ count every package, complete ones included, so the percentage starts from
// what is already on disk.
void COfflineMapMan::BuildPackageList() {
  packages_.RemoveAll();
  received_ = 0;
  failed_ = 0;
  failedTiles_.clear();
  total_ = 0;
  headReceived_ = 0;
  const COLUpdateElement& local = current_.local;
  for (const CVString& name : local.packages) {
    int x = 0, y = 0;
    SplitName(name, x, y);
    int stored = 0;
    // A base-11 city has one file for levels 11..17 per package name, plus a level-18 file when
    // its last level is 18. A failed CreateOfflineDat counts as 0 stored.
    if (local.baseLevel == 11) {
      if (!store_ || !store_->CreateOfflineDat(11, name, 11, 17, stored)) stored = 0;
      AddPackage(11, 11, 17, x, y, stored, kTilesBase11);
      if (local.lastLevel == 18) {
        if (!store_ || !store_->CreateOfflineDat(11, name, 18, 18, stored)) stored = 0;
        AddPackage(11, 18, 18, x, y, stored, kTilesLevel18);
      }
    } else if (local.baseLevel == 3) {
      if (!store_ || !store_->CreateOfflineDat(3, name, local.firstLevel, local.lastLevel, stored))
        stored = 0;
      AddPackage(3, 3, 10, x, y, stored, kTilesBase3);
    }
  }
}

// Only packages short of their expected count are queued; the first one queued becomes the head
// and resumes at its stored count.
void COfflineMapMan::AddPackage(int base, int first, int last, int x, int y, int stored, int expected) {
  if (stored != expected) {
    if (packages_.IsEmpty()) {
      headX_ = x;
      headY_ = y;
      headReceived_ = stored;
    }
    packages_.Add(tag_GridRisk{base, first, last, x, y, stored});
  }
  received_ += stored;
  total_ += expected;
}

void COfflineMapMan::ContinueDownload(int receivedInHead, int flag) {
  platform::MutexLock lock(mutex_);
  Continue(receivedInHead, flag);
  SyncStallTimer(false);
}

// restart resets the stall tracking even when the timer is already running; receivedAtTick_ -1
// keeps the first tick from counting as a stall.
void COfflineMapMan::SyncStallTimer(bool restart) {
  const bool downloading = downloadOn_ && !packages_.IsEmpty();
  if (downloading && (restart || !stallTimerOn_)) {
    receivedAtTick_ = -1;
    stall_ = 0;
    if (dispatcher_) dispatcher_->SetTimer(ToInt(EngineTimer::OfflineDownload), kTimerMs);
  } else if (!downloading && stallTimerOn_) {
    if (dispatcher_) dispatcher_->KillTimer(ToInt(EngineTimer::OfflineDownload));
  }
  stallTimerOn_ = downloading;
}

// Nothing is requested during an install scan, while downloading is off, while the map is
// requesting, or before any package is counted.
void COfflineMapMan::Continue(int receivedInHead, int flag) {
  if (installing || !downloadOn_ || IsMapRequesting() || total_ == 0) return;
  // 64-bit arithmetic avoids overflow; e.g. 2730 of 5461 gives 49, and progress is reported only
  // when the value changes.
  int percent = static_cast<int>(100LL * received_ / total_);
  if (percent != current_.local.ratio) {
    current_.local.ratio = percent;
    ReportProgressOf(records_, current_);
  }
  if (!packages_.IsEmpty()) {
    const tag_GridRisk& head = packages_[0];
    // The head is done once its position reaches its file's tile count; it is removed and the next
    // package becomes the head.
    if (receivedInHead == COfflineDataCache::GridCount(head.baseLevel, head.firstLevel, head.lastLevel)) {
      headReceived_ = 0;
      packages_.RemoveAt(0);
      if (!packages_.IsEmpty()) {
        headX_ = packages_[0].x;
        headY_ = packages_[0].y;
        // A package already partly stored resumes where its file stops.
        headReceived_ = packages_[0].stored;
      }
      receivedInHead = headReceived_;
    }
  }
  if (packages_.IsEmpty()) {
    if (!(current_.local.dataVersion == current_.server.dataVersion) ||
        !(current_.local.mapVersion == current_.server.mapVersion)) {
      current_.local.CopyFrom(current_.server);
    }
    // 10000 in ratio marks the city as finished; the next city then starts.
    current_.local.ratio = current_.server.ratio = 10000;
    current_.local.state = current_.server.state = OfflineCityState::Finished;
    current_.local.update = current_.server.update = 0;
    ReportProgressOf(records_, current_);
    StartNextCity();
    return;
  }
  headReceived_ = receivedInHead;
  Locate();
  if (!located_) return;
  BuildBatch();
  RequestBatch(flag);
}

// Turns the head's position into level, row and column. E.g. base 11, first level 11, position 7:
// level 11 uses 1 (6 left), level 12 uses 4 (2 left), and level 13 has 16, so s=4, row=x*4 and
// col=y*4+2. A position past lastLevel leaves located_ false.
void COfflineMapMan::Locate() {
  located_ = false;
  int a = headReceived_;
  if (a < 0 || packages_.IsEmpty()) return;
  const tag_GridRisk& head = packages_[0];
  int level = head.firstLevel;
  while (a >= 1 && a >= (1 << (2 * (level - head.baseLevel)))) {
    a -= 1 << (2 * (level - head.baseLevel));
    ++level;
    if (level > head.lastLevel) return;
  }
  int s = 1 << (level - head.baseLevel);
  level_ = level;
  firstRow_ = head.x * s;
  lastRow_ = firstRow_ + s - 1;
  firstCol_ = head.y * s;
  lastCol_ = firstCol_ + s - 1;
  row_ = firstRow_ + a / s;
  col_ = firstCol_ + a % s;
  located_ = true;
}

// The batch takes up to kBatchSize tiles in the file's order, with the column varying fastest, and
// never crosses into the next level because it stops after lastRow_.
void COfflineMapMan::BuildBatch() {
  batch_.RemoveAll();
  int row = row_, col = col_;
  while (row <= lastRow_ && batch_.GetSize() < kBatchSize) {
    batch_.Add(tagGirdData{level_, row, col, nullptr, 0});
    if (++col > lastCol_) {
      col = firstCol_;
      ++row;
    }
  }
  keys_.RemoveAll();
  for (const tagGirdData& tile : batch_) keys_.Add(tile.Key().grid);
}

void COfflineMapMan::RequestBatch(int flag) {
  if (keys_.IsEmpty() || IsMapRequesting() || batch_.IsEmpty() || !client_) return;
  // Stopped while the disk still has room for the application's stores to open and save, rather
  // than filled to the last byte.
  const double available = mapsdk::device::myAvailableDiskSpace();
  // Stopping here counts the stop and keeps the space then left, which SpaceShortStops and
  // SpaceLeftAtStop report.
  if (available < static_cast<double>(OfflineGridClient::kLargestBatchBytes + kReserveBytes)) {
    Stop();
    ++spaceShortStops_;
    spaceLeftAtStop_ = static_cast<std::int64_t>(available);
    return;
  }
  // The sequence advances only when the client accepts the request.
  if (client_->RequestGrids(OfflineGridClient::kOfflineKind, batch_[0].level, keys_, batchSequence_ + 1,
                            flag))
    ++batchSequence_;
}

// Tiles are written to the head package's file, since they are expected to come in its order.
// Returns −1 when the disk write failed, 0 when the store refused the tile, and 1 when it was
// stored or skipped.
int COfflineMapMan::SaveGridData(const void* data, int size, const GridKey& key, int level) {
  // Decoded before the lock: the timer's tick does not wait for a picture.
  const bool decodes = OfflineTileDecodes(data, size);
  platform::MutexLock lock(mutex_);
  if (packages_.IsEmpty() || !store_) return 0;
  const tag_GridRisk& head = packages_[0];
  if (decodes) {
    if (!store_->WriteGridData(head.baseLevel, key, head.firstLevel, head.lastLevel, level, data, size))
      return store_->LastWriteFailed() ? -1 : 0;
  } else {
    // A broken tile is not stored: its place passes (the download goes on), and the next download
    // of the city fetches the file again from there.
    if (!store_->SkipGridData(head.baseLevel, key, head.firstLevel, head.lastLevel, level))
      return store_->LastWriteFailed() ? -1 : 0;
    ++failed_;
    // At most kNamedFailedTiles names are kept, each as "level/key".
    if (failedTiles_.size() < kNamedFailedTiles)
      failedTiles_.push_back(std::to_string(level) + "/" + key.Text());
  }
  // Skipped tiles advance the position too, so it stays equal to the file's stored count.
  ++headReceived_;
  ++received_;
  return 1;
}

void COfflineMapMan::StopAfterFailedSave() {
  platform::MutexLock lock(mutex_);
  Stop();
}

int COfflineMapMan::SpaceShortStops() const {
  platform::MutexLock lock(mutex_);
  return spaceShortStops_;
}

std::int64_t COfflineMapMan::SpaceLeftAtStop() const {
  platform::MutexLock lock(mutex_);
  return spaceLeftAtStop_;
}

// Stopping clears the queue and turns downloading off, which also kills the stall timer; a current
// city (id ≥ 0) is reported as Stopped.
void COfflineMapMan::Stop() {
  if (client_) client_->CancelRequest();
  packages_.RemoveAll();
  downloadOn_ = 0;
  SyncStallTimer(false);
  if (current_.local.id >= 0) {
    current_.local.state = OfflineCityState::Stopped;
    ReportProgressOf(records_, current_);
  }
}

// Other messages return 0; other timers return 1 without acting. The check runs on the main thread
// only while self_ can still be locked.
int COfflineMapMan::OnTimer(int message, int id) {
  if (message != ToInt(EngineMsg::Timer)) return 0;
  if (id != ToInt(EngineTimer::OfflineDownload)) return 1;
  // The tile client belongs to the main thread, which also asks it for the map's own tiles. The
  // timer is killed (and a running tick waited for) before the manager goes, so self_ is still here.
  std::weak_ptr<COfflineMapMan*> self = self_;
  platform::RunLoop::main().performOnMain([self] {
    if (auto alive = self.lock()) (*alive)->CheckStall();
  });
  return 1;
}

// An unchanged received_ between ticks counts as a stall. While the map is requesting, two such
// ticks are tolerated and the third restarts the batch. Otherwise the first one does. The restart
// cancels the client's request, clears its map-requesting flag, and continues from headReceived_.
void COfflineMapMan::CheckStall() {
  platform::MutexLock lock(mutex_);
  if (packages_.IsEmpty() || !downloadOn_) return;
  if (received_ == receivedAtTick_) {
    if (IsMapRequesting()) {
      ++stall_;
      if (stall_ < 3) {
        receivedAtTick_ = received_;
        return;
      }
    }
    stall_ = 0;
    if (client_) {
      client_->CancelRequest();
      client_->SetMapRequesting(0);
    }
    ContinueDownload(headReceived_, 1);
  } else {
    stall_ = 0;
  }
  receivedAtTick_ = received_;
}

// With keepShared, a package that the record manager still counts is left on disk. A base-11 city
// also loses its "_18" file when its last level is 18.
void COfflineMapMan::DeleteCityFiles(const COLUpdateElement& city, bool keepShared) {
  if (!store_) return;
  for (const CVString& name : city.packages) {
    if (keepShared) {
      if (records_ && records_->PackageCount(name)) continue;
    }
    if (city.baseLevel == 11) {
      store_->DeleteGridFile(11, name, 11, 17);
      if (city.lastLevel == 18) store_->DeleteGridFile(11, name + CVString("_18"), 18, 18);
    } else if (city.baseLevel == 3) {
      store_->DeleteGridFile(3, name, city.firstLevel, city.lastLevel);
    }
  }
}

// Each getter reads its counter under mutex_, so values are consistent with the download thread's
// updates.
int COfflineMapMan::GetPackageCount() const {
  platform::MutexLock lock(mutex_);
  return packages_.GetSize();
}
int COfflineMapMan::GetReceivedCount() const {
  platform::MutexLock lock(mutex_);
  return received_;
}
int COfflineMapMan::GetFailedCount() const {
  platform::MutexLock lock(mutex_);
  return failed_;
}
std::vector<std::string> COfflineMapMan::GetFailedTiles() const {
  platform::MutexLock lock(mutex_);
  return failedTiles_;
}
int COfflineMapMan::GetTotalCount() const {
  platform::MutexLock lock(mutex_);
  return total_;
}
int COfflineMapMan::GetHeadReceived() const {
  platform::MutexLock lock(mutex_);
  return headReceived_;
}
int COfflineMapMan::GetBatchSequence() const {
  platform::MutexLock lock(mutex_);
  return batchSequence_;
}
int COfflineMapMan::IsDownloadOn() const {
  platform::MutexLock lock(mutex_);
  return downloadOn_;
}

}  // namespace gmengine
