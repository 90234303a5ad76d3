/*
 * Drives one offline city download through the engine's offline manager. start first takes an
 * advisory lock on a file in the offline data folder, then stores the city's record, takes the
 * engine's batch, failure and space-stop counters as baselines, and asks the record manager to
 * start the city. The progress queries report those counters as differences from the baselines, so
 * they count only this download. A save-failure notification sets a flag that the observer's
 * callback holds only weakly. The destructor removes the observer, and the lock goes with the
 * State. Each query looks the engine controller up again and answers a neutral value when it is
 * null.
 */
#include "mapsdk/display/GMKOfflineDownload.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "mapsdk/display/CMapControl.h"
#include "mapsdk/display/MapControlBlock.h"
#include "mapsdk/engine/CVFile.h"
#include "mapsdk/engine/CVMsgDispatcher.h"
#include "mapsdk/offline/COLRecordMan.h"
#include "mapsdk/offline/COfflineMapMan.h"
#include "mapsdk/offline/OfflineCityRecord.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace mapsdk {

namespace {

// Looked up on each call rather than kept, so a download that outlives the engine finds null and
// falls back instead of keeping the controller.
gmengine::CMapControlBlock* Control() { return gmengine::MapControlOfEngine(); }

// The home's offline data is held by one download at a time, across processes.
gmengine::CVString LockPath(const gmengine::COfflineMapMan& man) {
  // The lock file sits in the data folder the offline manager reports, so two processes sharing
  // that folder contend for the same file.
  return man.DataFolder() + gmengine::CVString("OfflineDownload.lock");
}

// Why a lock file could not be made or locked, as a person reads it.
std::string LockCause(int error) {
  // Maps an errno value to a phrase for Refused::cause. For example, ENOSPC and EDQUOT both read
  // "the disk is full", and any code not listed gets strerror's text.
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case EROFS:
    case EACCES:
    case EPERM:
      return "its folder is read-only";
    case EISDIR:
      return "a folder stands at its path";
    case ENOENT:
      return "its folder is missing";
    case ENOTDIR:
      return "a file stands where its folder should be";
    case EMFILE:
    case ENFILE:
      return "too many files are open";
    default:
      return std::strerror(error);
  }
}

}  // namespace

// Baselines are read once in start; the lock is held for the object's lifetime; observer 0 means
// no observer was registered.
struct GMKOfflineDownload::State {
  int cityId = 0;
  std::vector<std::string> paths;
  int batchesBefore = 0;
  int failuresBefore = 0;
  int spaceStopsBefore = 0;
  gmengine::CVFileLock lock;
  // Shared so that the notification callback can hold it weakly: once the State is destroyed, the
  // callback's lock() fails and it writes nothing.
  std::shared_ptr<bool> saveFailed = std::make_shared<bool>(false);
  std::uint64_t observer = 0;
};

GMKOfflineDownload::GMKOfflineDownload(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::int64_t GMKOfflineDownload::reserveBytes() { return gmengine::COfflineMapMan::kReserveBytes; }

std::unique_ptr<GMKOfflineDownload> GMKOfflineDownload::start(const GMKOfflineCity& city, Refused& refused) {
  // Cleared first so that a reused Refused carries no stale path or cause from an earlier refusal.
  refused = {};
  gmengine::CMapControlBlock* control = Control();
  gmengine::COLRecordMan* records = control ? control->OfflineMan().RecordMan() : nullptr;
  if (!records) {
    refused.why = Refusal::NoEngine;
    return nullptr;
  }
  gmengine::COfflineMapMan& man = control->OfflineMan();
  auto state = std::make_unique<State>();
  const gmengine::CVString lockPath = LockPath(man);
  // The lock is tried before anything is stored, so a refusal leaves no record behind. EWOULDBLOCK
  // means another holder, and that case gets no cause. Any other errno is LockFailed with a phrase
  // from LockCause.
  if (const int error = state->lock.TryLock(lockPath); error != 0) {
    refused.why = error == EWOULDBLOCK ? Refusal::HeldElsewhere : Refusal::LockFailed;
    refused.lockFile = lockPath.ToUtf8();
    if (error != EWOULDBLOCK) refused.cause = LockCause(error);
    return nullptr;
  }
  // The package paths are resolved now, only for packagePaths to report.
  state->cityId = city.cityID;
  for (const std::string& package : city.packages)
    state->paths.push_back(
        control->OfflineStore().PackagePath(gmengine::CVString::FromUtf8(package)).ToUtf8());
  std::weak_ptr<bool> saveFailed = state->saveFailed;
  state->observer = platform::NotificationCenter::defaultCenter().addObserver(
      gmengine::kNotificationOfflineSaveFailed, nullptr, [saveFailed](const platform::Notification&) {
        if (auto failed = saveFailed.lock()) *failed = true;
      });
  gmengine::COLUpdateRecord stored = gmengine::RecordOfCity(city);
  records->StoreRecord(stored);
  // The baselines are read after the record is stored but before StartCity, so batches and
  // failures caused by the start are counted.
  state->batchesBefore = man.GetBatchSequence();
  state->failuresBefore = control->TileFailures();
  state->spaceStopsBefore = man.SpaceShortStops();
  records->StartCity(city.cityID);
  // Built with new because the constructor is private and make_unique cannot reach it.
  return std::unique_ptr<GMKOfflineDownload>(new GMKOfflineDownload(std::move(state)));
}

GMKOfflineDownload::~GMKOfflineDownload() {
  // The lock is released afterwards, when state_ is destroyed after this body.
  if (state_->observer) platform::NotificationCenter::defaultCenter().removeObserver(state_->observer);
}

int GMKOfflineDownload::received() const {
  gmengine::CMapControlBlock* control = Control();
  return control ? control->OfflineMan().GetReceivedCount() : 0;
}

int GMKOfflineDownload::total() const {
  gmengine::CMapControlBlock* control = Control();
  return control ? control->OfflineMan().GetTotalCount() : 0;
}

int GMKOfflineDownload::failed() const {
  gmengine::CMapControlBlock* control = Control();
  return control ? control->OfflineMan().GetFailedCount() : 0;
}

std::vector<std::string> GMKOfflineDownload::failedTiles() const {
  gmengine::CMapControlBlock* control = Control();
  return control ? control->OfflineMan().GetFailedTiles() : std::vector<std::string>();
}

int GMKOfflineDownload::batchesAsked() const {
  gmengine::CMapControlBlock* control = Control();
  // For example, a sequence of 12 at start and 17 now answers 5 batches.
  return control ? control->OfflineMan().GetBatchSequence() - state_->batchesBefore : 0;
}

int GMKOfflineDownload::failuresSinceStart() const {
  gmengine::CMapControlBlock* control = Control();
  return control ? control->TileFailures() - state_->failuresBefore : 0;
}

bool GMKOfflineDownload::finished() const {
  gmengine::CMapControlBlock* control = Control();
  gmengine::COLRecordMan* records = control ? control->OfflineMan().RecordMan() : nullptr;
  std::optional<gmengine::COLUpdateRecord> record =
      records ? records->GetUpdateRecord(state_->cityId) : std::nullopt;
  // Both conditions are needed: a Finished record below ratio 10000 answers false, and so does a
  // missing record or engine.
  return record && record->local.state == gmengine::OfflineCityState::Finished &&
         record->local.ratio == 10000;
}

// Set only by the observer and never reset, so it stays true after the first save failure.
bool GMKOfflineDownload::saveFailed() const { return *state_->saveFailed; }

std::int64_t GMKOfflineDownload::spaceShortStop() const {
  gmengine::CMapControlBlock* control = Control();
  // An unchanged stop counter means no space stop since start, so the answer is -1. Otherwise it
  // gives the free bytes the engine kept at its latest stop.
  if (!control || control->OfflineMan().SpaceShortStops() == state_->spaceStopsBefore) return -1;
  return control->OfflineMan().SpaceLeftAtStop();
}

std::string GMKOfflineDownload::packagePaths() const {
  std::string paths;
  // Joined with ", "; an empty list gives an empty string.
  for (const std::string& path : state_->paths) paths += (paths.empty() ? "" : ", ") + path;
  return paths;
}

bool GMKOfflineDownload::pause() {
  gmengine::CMapControlBlock* control = Control();
  if (!control) return false;
  gmengine::COfflineMapMan& man = control->OfflineMan();
  // Queued behind the commands that started the download, so none of them switches it on again.
  if (gmengine::CVMsgDispatcher* dispatcher = control->Services().Dispatcher())
    dispatcher->PostMessage(gmengine::CVMsgDispatcher::kEngineQueue,
                            gmengine::ToInt(gmengine::EngineMsg::OfflineCommand),
                            gmengine::ToInt(gmengine::OfflineCommand::SwitchDownload), 0);
  // Spins the main run loop in 0.002-second steps so that queued work can run while waiting,
  // bounded by 10 seconds of steady-clock time. Without a dispatcher nothing is posted, and the
  // loop just waits.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (man.IsDownloadOn() && std::chrono::steady_clock::now() < giveUp)
    platform::RunLoop::main().runOnceHoldingClock(0.002);
  // Read once more after the loop, so a switch that lands at the deadline still counts.
  return !man.IsDownloadOn();
}

void GMKOfflineDownload::stop() {
  gmengine::CMapControlBlock* control = Control();
  // Does nothing without an engine or record manager.
  if (gmengine::COLRecordMan* records = control ? control->OfflineMan().RecordMan() : nullptr)
    records->StopCity(state_->cityId);
}

}  // namespace mapsdk
