#pragma once
#include <memory>
#include <optional>
#include <string>

#include "mapsdk/display/GMKAnnotation.h"
#include "platform/foundation/Object.h"

namespace mapsdk {

inline constexpr const char* NotificationLocationDidUpdate = "NotificationLocationDidUpdate";

// A position of the user in the map service's coordinate system, with the platform fix's altitude,
// accuracies, course and speed. What the platform does not know reads -1 (vertical accuracy,
// course, speed) or 0 (altitude).
struct GMKLocation {
  CLLocationCoordinate2D coordinate;
  double altitude = 0;
  double horizontalAccuracy = 0;  // metres
  double verticalAccuracy = -1;
  double timestamp = 0;  // seconds since 1970
  double course = -1;
  double speed = -1;
};

class GMKUserLocationSource;
class GMKUserLocationInternal;

// The annotation of the user's own position, which the map view owns and shows with a
// LocationView. Title "我的位置" to start with. Where it reads the position (a
// GMKUserLocationSource) and its state (its GMKUserLocationInternal) are the SDK's own, in
// UserLocationSource.h. Main thread.
class GMKUserLocation : public platform::Object, public GMKAnnotation {
 public:
  // Without a source nothing is ever located.
  explicit GMKUserLocation(std::shared_ptr<GMKUserLocationSource> source = nullptr);
  ~GMKUserLocation() override;

  const GMKUserLocationInternal& internal() const { return *internal_; }
  bool isUpdating() const;
  const std::optional<GMKLocation>& location() const;
  std::optional<std::string> title() const override;
  void setTitle(std::optional<std::string> title);
  std::optional<std::string> subtitle() const override;
  void setSubtitle(std::optional<std::string> subtitle);
  CLLocationCoordinate2D coordinate() const override;

 private:
  std::shared_ptr<GMKUserLocationInternal> internal_;
};

}  // namespace mapsdk
