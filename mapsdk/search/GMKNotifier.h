#pragma once
#include <functional>
#include <memory>

#include "mapsdk/search/GMKOfflineMapDelegate.h"
#include "mapsdk/search/GMKSearchDelegate.h"

namespace mapsdk {

// Turns the engine's result announcements into delegate callbacks (SearchResultConverter makes the
// engine's records result objects). Keeps the map SDK's three delegates, none owned: the general
// one (network state), the search one and the offline one (state changes). They belong to the engine (its
// notifier), so a new engine starts without any; without an engine nothing is kept. The general
// receiver is the function the application hands to the map manager. Main thread only.
class GMKNotifier {
 public:
  using NetworkStateHandler = std::function<void(int state)>;

  // Puts the notifier in the engine unless it has one; nothing without an engine.
  static void install();

  // Clears the general and the search delegate.
  static void initDelegate();
  static void setGeneralDelegate(NetworkStateHandler handler);
  static void setSearchDelegate(std::weak_ptr<GMKSearchDelegate> delegate);
  static std::shared_ptr<GMKSearchDelegate> searchDelegate();
  static void setOfflineDelegate(std::weak_ptr<GMKOfflineMapDelegate> delegate);
  static std::shared_ptr<GMKOfflineMapDelegate> offlineDelegate();

  // One announcement: kind (1 POI, 2 transit, 3 driving, 4 walking, 6 reverse geocode, 7 network
  // state, 10 geocode, 11 route ends, 13 offline state, 14 bus line, 15 suggestion), then for the
  // search kinds the error and the result type.
  static void msgProc(int kind, int wParam, int lParam);
};

}  // namespace mapsdk
