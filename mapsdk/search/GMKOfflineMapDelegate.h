#pragma once
#include "mapsdk/engine/GMKCodes.h"

namespace mapsdk {

// Receives the offline states (package installs, updates available) on the main thread; the
// states kept inside the map never reach it.
class GMKOfflineMapDelegate {
 public:
  virtual ~GMKOfflineMapDelegate() = default;
  virtual void onGetOfflineMapState(GMKOfflineState state, int value) = 0;
};

}  // namespace mapsdk
