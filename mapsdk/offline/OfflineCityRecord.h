#pragma once
#include "mapsdk/offline/COLUpdateRecord.h"
#include "mapsdk/offline/GMKOfflineCity.h"

namespace gmengine {

// The update record of a city asked for through the SDK's face: both halves (local and server)
// alike, standing finished, so that starting it downloads what its packages still lack.
COLUpdateRecord RecordOfCity(const mapsdk::GMKOfflineCity& city);

}  // namespace gmengine
