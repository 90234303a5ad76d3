/*
 * Implements the application's offline map. Create brings up the engine's version-list, record and
 * task managers and installs search. The other calls look up the record manager, or the display's
 * offline manager, through the engine global each time. Records become fresh GMKOLUpdateElement
 * values through ElementFromRecord. Scan only posts a command to the engine queue, setting the
 * manager's scanRunning flag first. The delegate is held weakly and mirrored into the notifier.
 */
#include "mapsdk/offline/GMKOfflineMap.h"

#include <utility>

#include "mapsdk/engine/CVGlobalMan.h"
#include "mapsdk/engine/CVMapEngine.h"
#include "mapsdk/engine/CVMsgDispatcher.h"
#include "mapsdk/engine/VGeoMath.h"
#include "mapsdk/offline/COLRecordMan.h"
#include "mapsdk/offline/COfflineMapMan.h"
#include "mapsdk/offline/COfflineTaskMan.h"
#include "mapsdk/offline/CVerDatsetMan.h"
#include "mapsdk/search/CAppSearch.h"
#include "mapsdk/search/GMKNotifier.h"

namespace gmengine {

// Null without a main global or engine; otherwise whatever the engine holds in the record manager
// slot.
COLRecordMan* RecordManOfEngine() {
  CVMainGlobalMan* global = GetMainGlobalMan();
  return global && global->engine ? global->engine->PartAs<COLRecordMan>(EngineSlot::RecordMan) : nullptr;
}

}  // namespace gmengine

namespace mapsdk {

using namespace gmengine;

namespace {

// The interface is the application's way in: it finds the engine's parts through the engine global
// at every call, as the engine may have been torn down (or built anew) since the map was made.
CVMainGlobalMan* Global() {
  CVMainGlobalMan* global = GetMainGlobalMan();
  return global && global->engine ? global : nullptr;
}

// A record's local state as the face gives it.
std::shared_ptr<GMKOLUpdateElement> ElementFromRecord(const COLUpdateRecord& record) {
  auto element = std::make_shared<GMKOLUpdateElement>();
  const COLUpdateElement& local = record.local;
  if (!local.name.IsEmpty()) element->setCityName(local.name.ToUtf8());
  element->setCityID(local.id);
  // A stored ratio of 10000 is reported as 100; any other value passes through unchanged.
  element->setRatio(local.ratio == 10000 ? 100 : local.ratio);
  element->setSize(local.size);
  element->setStatus(local.state);
  double longitude = 0, latitude = 0;
  // MercatorToGeo writes longitude first, while the coordinate takes latitude first, so the order
  // is swapped here.
  MercatorToGeo(local.x, local.y, &longitude, &latitude);
  element->setPt(GMKOfflineCoordinate{latitude, longitude});
  // The server size is copied only when either half has update set to 1; otherwise serversize
  // stays 0.
  if (local.update == 1 || record.server.update == 1) element->setServersize(record.server.size);
  return element;
}

}  // namespace

std::shared_ptr<GMKOfflineMap> GMKOfflineMap::create() {
  std::shared_ptr<GMKOfflineMap> map(new GMKOfflineMap());
  CVMainGlobalMan* global = Global();
  // With no engine, a map is still returned but no part is built.
  if (!global) return map;
  CVMapEngine* engine = global->engine.get();
  const CVString& folder = global->sysInfo.dataPath;
  // Each part is handed what it uses; the core tells the parts of each other as they come.
  if (!engine->Part(EngineSlot::VerDatsetMan)) {
    auto versions = std::make_unique<CVerDatsetMan>();
    versions->Init(folder);
    engine->Install(EngineSlot::VerDatsetMan, std::move(versions));
  }
  if (!engine->Part(EngineSlot::RecordMan)) {
    // High density when either dpi axis is at least 181.
    const bool highDensity = engine->dpiX >= 181 || engine->dpiY >= 181;
    auto records = std::make_unique<COLRecordMan>(global->dispatcher.get(), highDensity);
    records->Init(folder);
    engine->Install(EngineSlot::RecordMan, std::move(records));
  }
  if (!engine->Part(EngineSlot::OfflineTaskMan)) {
    // The task manager comes last because it is handed the record and version managers, which must
    // already be installed.
    auto* tasks = engine->InstallAs(
        EngineSlot::OfflineTaskMan,
        std::make_unique<COfflineTaskMan>(engine, global->dispatcher.get(),
                                          engine->PartAs<COLRecordMan>(EngineSlot::RecordMan),
                                          engine->PartAs<CVerDatsetMan>(EngineSlot::VerDatsetMan)));
    // If Init fails, create returns null. The initial city-list and VerDatset.dat tasks are queued
    // only when the task manager is first built.
    if (!tasks || !tasks->Init()) return nullptr;
    tasks->AddCityListTask(2);
    tasks->AddUpdateFileTask(CVString("VerDatset.dat"), 0);
  }
  // Search is installed on every create, even when all parts already existed.
  if (!CAppSearch::install(*global)) return nullptr;
  return map;
}

GMKOfflineMap::~GMKOfflineMap() {
  std::shared_ptr<GMKOfflineMapDelegate> mine = delegate_.lock();
  // The notifier is cleared only if it still holds this map's delegate, so a delegate set by a
  // newer map is left in place.
  if (mine && GMKNotifier::offlineDelegate() == mine) GMKNotifier::setOfflineDelegate({});
}

void GMKOfflineMap::setDelegate(std::weak_ptr<GMKOfflineMapDelegate> delegate) {
  delegate_ = delegate;
  GMKNotifier::setOfflineDelegate(std::move(delegate));
}

bool GMKOfflineMap::scan() {
  CVMainGlobalMan* global = Global();
  EngineDisplay* display = global ? global->engine->Display() : nullptr;
  COfflineMapMan* man = display ? display->OfflineMapMan() : nullptr;
  // Refused without a display's offline manager or a dispatcher, or while scanRunning is set.
  if (!man || man->scanRunning || !global->dispatcher) return false;
  // Marked at once, so a second call before the thread starts is refused too.
  man->scanRunning = 1;
  if (!global->dispatcher->PostMessage(CVMsgDispatcher::kEngineQueue, ToInt(EngineMsg::OfflineCommand),
                                       ToInt(OfflineCommand::Scan), 1)) {
    // The flag is undone when the post fails, so a later scan can try again.
    man->scanRunning = 0;
    return false;
  }
  return true;
}

bool GMKOfflineMap::remove(int cityID) {
  COLRecordMan* records = RecordManOfEngine();
  return records && records->RemoveCity(cityID) != 0;
}

std::optional<std::vector<std::shared_ptr<GMKOLUpdateElement>>> GMKOfflineMap::getAllUpdateInfo() const {
  COLRecordMan* man = RecordManOfEngine();
  if (!man) return std::nullopt;
  CVArray<COLUpdateRecord> records = man->GetUpdateList();
  // An empty list gives nullopt rather than an empty vector.
  if (records.IsEmpty()) return std::nullopt;
  std::vector<std::shared_ptr<GMKOLUpdateElement>> elements;
  elements.reserve(static_cast<std::size_t>(records.GetSize()));
  for (const COLUpdateRecord& record : records) elements.push_back(ElementFromRecord(record));
  return elements;
}

std::shared_ptr<GMKOLUpdateElement> GMKOfflineMap::getUpdateInfo(int cityID) const {
  COLRecordMan* man = RecordManOfEngine();
  if (!man) return nullptr;
  std::optional<COLUpdateRecord> record = man->GetUpdateRecord(cityID);
  if (!record) return nullptr;
  return ElementFromRecord(*record);
}

}  // namespace mapsdk
