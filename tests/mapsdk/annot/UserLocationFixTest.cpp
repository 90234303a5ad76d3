/*
 * Tests that a user location built from a platform fix keeps the fix's altitude, vertical
 * accuracy, course and speed, both through GMKUserLocation and through the engine's location
 * source. It also checks that GMKCircle converts between metres and map units. The first test
 * feeds GMKUserLocation from FixedSource and triggers each update by posting
 * NotificationLocationUpdate. The second puts a fix in the platform LocationDevice and reads it
 * through IphoneGPSMan. SetUp resets the coordinate-shift state and the location device, and
 * TearDown destroys the GPS singleton and resets the device again.
 */
#include <gtest/gtest.h>

#include <memory>

#include "mapsdk/display/CAppLocation.h"
#include "mapsdk/display/GMKCircle.h"
#include "mapsdk/display/GMKUserLocation.h"
#include "mapsdk/display/LocationSources.h"
#include "mapsdk/display/UserLocationSource.h"
#include "mapsdk/engine/VCoordShift.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/location/LocationManager.h"
#include "tests/support/VirtualRunLoop.h"

using namespace mapsdk;

namespace {

// Reports a valid location in satellite-only mode and returns whatever fix the test puts in best.
struct FixedSource : GMKUserLocationSource {
  LocationRecord GetLocation() override {
    LocationRecord record;
    record.state = LocationState::Valid;
    return record;
  }
  LocMode GetLocMode() override { return LocMode::SatelliteOnly; }
  std::optional<platform::Location> bestEffortAtLocation() override { return best; }
  std::optional<platform::Location> best;
};

class UserLocationFixTest : public kavro::test::VirtualRunLoopTest {
 protected:
  void SetUp() override {
    VirtualRunLoopTest::SetUp();
    gmengine::ResetShiftState();
    platform::LocationDevice::reset();
  }
  void TearDown() override {
    IphoneGPSMan::destroyInstance();
    platform::LocationDevice::reset();
    VirtualRunLoopTest::TearDown();
  }

  // A fix with every optional field known, stamped with the virtual now so it counts as fresh.
  static platform::Location Fix(double now) {
    platform::Location fix;
    fix.latitude = 31.23;
    fix.longitude = 121.47;
    fix.horizontalAccuracy = 12;
    fix.timestamp = now;
    fix.altitude = 35.5;
    fix.verticalAccuracy = 8;
    fix.course = 270;
    fix.speed = 4.25;
    return fix;
  }
};

TEST_F(UserLocationFixTest, TheNewLocationCarriesAltitudeVerticalAccuracyCourseAndSpeed) {
  auto source = std::make_shared<FixedSource>();
  source->best = Fix(now());
  GMKUserLocation user(source);
  platform::NotificationCenter::defaultCenter().post(NotificationLocationUpdate);
  // Posting the notification is what makes the user location read the source; the location is set
  // by the time post returns.
  ASSERT_TRUE(user.location());
  const GMKLocation& location = *user.location();
  EXPECT_EQ(location.altitude, 35.5);
  EXPECT_EQ(location.horizontalAccuracy, 12);
  EXPECT_EQ(location.verticalAccuracy, 8);
  EXPECT_EQ(location.course, 270);
  EXPECT_EQ(location.speed, 4.25);
  EXPECT_NE(location.coordinate.latitude, 31.23);  // the coordinate alone is shifted

  // A fix that knows none of them reads 0 and -1.
  source->best = platform::Location{31.23, 121.47, 12, now()};
  // Posting again replaces the previous location with the sparser fix.
  platform::NotificationCenter::defaultCenter().post(NotificationLocationUpdate);
  EXPECT_EQ(user.location()->altitude, 0);
  EXPECT_EQ(user.location()->verticalAccuracy, -1);
  EXPECT_EQ(user.location()->course, -1);
  EXPECT_EQ(user.location()->speed, -1);
}

TEST_F(UserLocationFixTest, TheEnginesSourceTakesThemFromThePlatformsFix) {
  auto gps = IphoneGPSMan::getInstance();
  // The GPS manager is set up before the fix is set, and runFor(0) lets the device's update reach
  // it.
  gps->initialize();
  platform::LocationDevice::setCurrentLocation(Fix(now()));
  runFor(0);
  auto engineLocation = std::make_shared<CAppLocation>();
  GMKEngineUserLocationSource source(engineLocation);
  std::optional<platform::Location> best = source.bestEffortAtLocation();
  ASSERT_TRUE(best);
  // Latitude is compared as a float; the other fields must match exactly.
  EXPECT_FLOAT_EQ(best->latitude, 31.23);
  EXPECT_EQ(best->altitude, 35.5);
  EXPECT_EQ(best->verticalAccuracy, 8);
  EXPECT_EQ(best->course, 270);
  EXPECT_EQ(best->speed, 4.25);
}

TEST_F(UserLocationFixTest, ACircleOfTheSameMetresSpansTwiceTheMapUnitsAtSixtyDegreesNorth) {
  // At the equator a 1000-metre radius spans 2000 map units; at 60 degrees it spans twice that,
  // since 1 / cos 60 degrees = 2, while the radius in metres is unchanged.
  auto atEquator = GMKCircle::circleWithCenterCoordinate({0, 20}, 1000);
  auto atSixty = GMKCircle::circleWithCenterCoordinate({60, 20}, 1000);
  EXPECT_NEAR(atEquator->boundingMapRect().size.width, 2000, 1e-6);
  EXPECT_NEAR(atSixty->boundingMapRect().size.width, 4000, 1e-6);
  EXPECT_EQ(atSixty->radius(), 1000);
  // Back from map units: the same square gives the same metres.
  auto back = GMKCircle::circleWithMapRect(atSixty->boundingMapRect());
  EXPECT_NEAR(back->radius(), 1000, 1e-3);
}

}  // namespace
