#pragma once
#include <memory>
#include <optional>
#include <string>

#include "mapsdk/display/CAppLocation.h"
#include "mapsdk/display/GMKUserLocation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/location/LocationManager.h"

namespace mapsdk {

// Where the user location reads the engine's current location and mode and the platform's best
// fix. The map view hands one over the engine's CAppLocation and IphoneGPSMan (see
// GMKEngineUserLocationSource).
class GMKUserLocationSource {
 public:
  virtual ~GMKUserLocationSource() = default;
  virtual LocationRecord GetLocation() = 0;
  virtual LocMode GetLocMode() = 0;
  // The platform's best fix so far (raw satellite coordinates); empty when there is none.
  virtual std::optional<platform::Location> bestEffortAtLocation() = 0;
};

// The engine's location object and the platform bridge's best fix. Once the engine has torn the
// location object down, it reads as no location, locating off.
class GMKEngineUserLocationSource : public GMKUserLocationSource {
 public:
  explicit GMKEngineUserLocationSource(std::weak_ptr<CAppLocation> location)
      : location_(std::move(location)) {}
  LocationRecord GetLocation() override;
  LocMode GetLocMode() override;
  std::optional<platform::Location> bestEffortAtLocation() override;

 private:
  std::weak_ptr<CAppLocation> location_;
};

class GMKUserLocation;

// The user location's state (its companion): refreshed on every "NotificationLocationUpdate",
// which it observes from creation to destruction; the refresh runs on the main thread, and a
// notification from another thread waits for it.
class GMKUserLocationInternal : public std::enable_shared_from_this<GMKUserLocationInternal> {
 public:
  static std::shared_ptr<GMKUserLocationInternal> create(GMKUserLocation* owner,
                                                         std::shared_ptr<GMKUserLocationSource> source);
  ~GMKUserLocationInternal();

  void onNotificationLocationUpdate();
  // Reads the engine's location; with a valid one, takes the platform's best fix converted into
  // the map service's system, then posts "NotificationMainMapPaint" and
  // "NotificationLocationDidUpdate" (object: the user location).
  void updateLocationInfo();

  bool updating = false;
  std::optional<GMKLocation> location;
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  CLLocationCoordinate2D coordinate{-180, -180};
  GMKUserLocation* userLocation = nullptr;  // the owner, which outlives its companion

 private:
  GMKUserLocationInternal() = default;
  std::shared_ptr<GMKUserLocationSource> source_;
  platform::NotificationCenter::Token token_ = 0;
};

}  // namespace mapsdk
