/*
 * Builds an update record for a city requested through the SDK. The local and server halves are
 * filled identically: id, name, size, centre, levels and package names. The one version string
 * goes into all three version fields, and each half stands Finished.
 */
#include "mapsdk/offline/OfflineCityRecord.h"

namespace gmengine {

COLUpdateRecord RecordOfCity(const mapsdk::GMKOfflineCity& city) {
  COLUpdateRecord record;
  for (COLUpdateElement* half : {&record.local, &record.server}) {
    half->id = city.cityID;
    half->name = CVString::FromUtf8(city.cityName);
    half->size = city.size;
    half->x = city.x;
    half->y = city.y;
    half->dataVersion = half->mapVersion = half->cityVersion = CVString::FromUtf8(city.version);
    half->baseLevel = city.baseLevel;
    half->firstLevel = city.firstLevel;
    half->lastLevel = city.lastLevel;
    half->state = OfflineCityState::Finished;
    for (const std::string& package : city.packages) half->packages.Add(CVString::FromUtf8(package));
  }
  return record;
}

}  // namespace gmengine
