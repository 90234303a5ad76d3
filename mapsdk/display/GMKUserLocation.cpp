/*
 * Turns the engine's location data into the user-location annotation. GMKEngineUserLocationSource
 * reads the location block through a weak handle and merges the GPS receiver's last fix with the
 * platform's last report. GMKUserLocationInternal observes location-update notifications and
 * always runs the update on the main thread, blocking any other posting thread until it is done.
 * The update shifts the fix into the map's coordinate system, stores it, and posts a repaint and a
 * did-update notification naming the owner. GMKUserLocation forwards its properties to the
 * internal object and clears that object's back pointer when destroyed.
 */
#include "mapsdk/display/GMKUserLocation.h"

#include <future>

#include "mapsdk/display/UserLocationSource.h"
#include "mapsdk/engine/VCoordShift.h"
#include "mapsdk/engine/VGeoMath.h"
#include "mapsdk/raster/CVWnd.h"
#include "platform/foundation/RunLoop.h"

namespace mapsdk {

LocationRecord GMKEngineUserLocationSource::GetLocation() {
  std::shared_ptr<CAppLocation> location = location_.lock();
  // Once the engine has destroyed the block, the handle is empty and a default record comes back.
  return location ? location->GetLocation() : LocationRecord{};
}

LocMode GMKEngineUserLocationSource::GetLocMode() {
  std::shared_ptr<CAppLocation> location = location_.lock();
  return location ? location->GetLocMode() : LocMode::Off;
}

std::optional<platform::Location> GMKEngineUserLocationSource::bestEffortAtLocation() {
  auto gps = IphoneGPSMan::getInstance();
  GpsFix fix;
  // Only a fix in state Fix is used; no manager, no last location or any other state gives
  // nothing.
  if (!gps || !gps->getLastLocation(fix) || fix.state != FixState::Fix) return std::nullopt;
  platform::Location best;
  best.longitude = fix.longitude;
  best.latitude = fix.latitude;
  best.horizontalAccuracy = fix.accuracy;
  // What the receiver's fix does not keep comes from the platform's last report.
  if (const auto& manager = gps->locationManager(); manager && manager->location()) {
    const platform::Location& reported = *manager->location();
    best.timestamp = reported.timestamp;
    best.altitude = reported.altitude;
    best.verticalAccuracy = reported.verticalAccuracy;
    best.course = reported.course;
    best.speed = reported.speed;
  }
  return best;
}

std::shared_ptr<GMKUserLocationInternal> GMKUserLocationInternal::create(
    GMKUserLocation* owner, std::shared_ptr<GMKUserLocationSource> source) {
  // Held by shared_ptr so that the observer can capture a weak pointer: a notification arriving
  // after destruction finds nothing to update, and the destructor removes the token.
  std::shared_ptr<GMKUserLocationInternal> internal(new GMKUserLocationInternal());
  internal->userLocation = owner;
  internal->source_ = std::move(source);
  std::weak_ptr<GMKUserLocationInternal> weak = internal;
  internal->token_ = platform::NotificationCenter::defaultCenter().addObserver(
      NotificationLocationUpdate, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->onNotificationLocationUpdate();
      });
  return internal;
}

GMKUserLocationInternal::~GMKUserLocationInternal() {
  platform::NotificationCenter::defaultCenter().removeObserver(token_);
}

void GMKUserLocationInternal::onNotificationLocationUpdate() {
  platform::RunLoop& main = platform::RunLoop::main();
  // On the main thread it updates directly; posting and then waiting there would wait on itself.
  if (main.isCurrentThread()) {
    updateLocationInfo();
    return;
  }
  // The promise is fulfilled even when self is gone, so the waiting thread never hangs on a
  // destroyed object.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::weak_ptr<GMKUserLocationInternal> weak = weak_from_this();
  main.performOnMain([weak, done] {
    if (auto self = weak.lock()) self->updateLocationInfo();
    done->set_value();
  });
  finished.wait();
}

void GMKUserLocationInternal::updateLocationInfo() {
  if (!source_) return;
  LocationRecord record = source_->GetLocation();
  // Without a valid record the stored location is left untouched, and updating only tells whether
  // locating is switched on.
  if (record.state != LocationState::Valid) {
    updating = source_->GetLocMode() != LocMode::Off;
    return;
  }
  // A valid record ends updating even when no best-effort fix follows.
  updating = false;
  std::optional<platform::Location> best = source_->bestEffortAtLocation();
  if (!best) return;
  location.reset();
  // The shift takes floats, so the coordinates lose double precision here.
  gmengine::ShiftedPoint shifted =
      gmengine::ShiftGpsPoint(static_cast<float>(best->longitude), static_cast<float>(best->latitude), 0.0f);
  double longitude = shifted.longitude, latitude = shifted.latitude;
  // The outputs start from the shifted point and are handed to the conversion to be written.
  gmengine::CoordShiftToMapSystem(shifted.longitude, shifted.latitude, &longitude, &latitude);
  GMKLocation converted;
  // The coordinate is given as latitude then longitude.
  converted.coordinate = {latitude, longitude};
  converted.altitude = best->altitude;
  converted.horizontalAccuracy = best->horizontalAccuracy;
  converted.verticalAccuracy = best->verticalAccuracy;
  converted.timestamp = best->timestamp;
  converted.course = best->course;
  converted.speed = best->speed;
  location = converted;
  coordinate = converted.coordinate;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(gmengine::kNotificationMainMapPaint);
  // userLocation is null once the owner is destroyed, so the notification may carry no object.
  center.post(NotificationLocationDidUpdate, userLocation);
}

GMKUserLocation::GMKUserLocation(std::shared_ptr<GMKUserLocationSource> source)
    : internal_(GMKUserLocationInternal::create(this, std::move(source))) {
  internal_->title = "我的位置";
}

// The internal object can outlive its owner, for example inside a pending main-thread update, so
// the back pointer is cleared rather than left dangling.
GMKUserLocation::~GMKUserLocation() { internal_->userLocation = nullptr; }

bool GMKUserLocation::isUpdating() const { return internal_->updating; }
const std::optional<GMKLocation>& GMKUserLocation::location() const { return internal_->location; }
std::optional<std::string> GMKUserLocation::title() const { return internal_->title; }
void GMKUserLocation::setTitle(std::optional<std::string> title) { internal_->title = std::move(title); }
std::optional<std::string> GMKUserLocation::subtitle() const { return internal_->subtitle; }
void GMKUserLocation::setSubtitle(std::optional<std::string> subtitle) {
  internal_->subtitle = std::move(subtitle);
}
CLLocationCoordinate2D GMKUserLocation::coordinate() const { return internal_->coordinate; }

}  // namespace mapsdk
