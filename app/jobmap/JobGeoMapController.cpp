/*
 * Two map screens drawn on the map SDK's view. The search screen finds the user once, centres the
 * map and reverse-geocodes the centre into the status line. It measures the shown radius from the
 * map, turns a wanted radius into a whole zoom level, and draws one pin per job on the page, with
 * a bubble for the chosen job that a tap on the map closes. The location map shows one company pin
 * and its bubble. After each programmatic recentre a delayed re-measure runs, and it reaches a
 * search screen only through g_living, which the search screen sets when built and clears when
 * destroyed.
 */
#include "app/jobmap/JobGeoMapController.h"

#include <cmath>

#include "app/jobmap/CoordinateText.h"
#include "app/jobmap/MapSkin.h"
#include "app/jobmap/MapStatusTimer.h"
#include "app/shell/AppTracking.h"
#include "kit/core/AppCoreInfo.h"
#include "kit/ui/ViewAdjustPosition.h"
#include "kit/ui/ViewAdjustSize.h"
#include "mapsdk/search/GMKAddrInfo.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace kavro {

namespace {

// The screen that +refreshDisplay reaches; null while none lives.
JobGeoMapController* g_living = nullptr;
// Radii in metres as measured on the map.
constexpr double ShownSearchRadius = JobMapSearchController::StartSearchRadius;
// In view units, not metres: adjustGeoLogo puts the logo's top this far above the map's bottom
// edge.
constexpr double LogoLift = 28;
// In view units: the radius is the ground distance covered by this many points to the right of the
// map's centre, so it changes with zoom and latitude.
constexpr double MeasureOffset = 145;

// The image is chosen from the pin's selection only when the view is built, so a changed selection
// shows only after the pin is added again or its view's image is set directly.
std::shared_ptr<mapsdk::GMKAnnotationView> PinFor(const std::shared_ptr<GMKCustomerPointAnnotation>& pin) {
  auto view = std::make_shared<mapsdk::GMKAnnotationView>(pin, "CustomAnnotation");
  view->setCanShowCallout(false);
  view->setImage(mapskin::image(pin->isSelected() ? "map_location_focus" : "map_location_normal"));
  // The pin's foot on its point.
  view->setCenterOffset({0, -view->frame().height() / 2});
  // A pin without a title gets an empty label.
  view->setAccessibilityLabel(pin->title().value_or(""));
  return view;
}

// The screen's map tap sits on the map's tap-detecting view beside the map's own taps, which
// would otherwise take every single tap first.
class AlongsideTheMapsTaps : public platform::GestureRecognizerDelegate {
 public:
  // True for every pair, so the screen's tap and the map's own recognizers all fire on the same
  // tap.
  std::optional<bool> shouldRecognizeSimultaneouslyWithGestureRecognizer(
      platform::GestureRecognizer&, platform::GestureRecognizer&) override {
    return true;
  }
};

void TapAlongsideTheMap(const std::shared_ptr<platform::TapGestureRecognizer>& tap) {
  // One delegate, built on first use and held by this static for the rest of the run, serves every
  // tap from both screens.
  static const auto shared = std::make_shared<AlongsideTheMapsTaps>();
  // A null tap is left as it is.
  if (tap) tap->setDelegate(shared);
}

}  // namespace

// --- The radius arithmetic ------------------------------------------------------------------------

namespace geomapview {

// Converts the view's centre and a point MeasureOffset to its right into coordinates, then into
// map points, and returns the distance between the two.
double countRadiusByGeoSdk(const mapsdk::GMKMapView& map) {
  const platform::Size size = map.bounds().size;
  const platform::Point c{size.width / 2, size.height / 2};
  const mapsdk::GMKMapPoint a = mapsdk::GMKMapPointFromCoordinate(map.convertPointToCoordinate(c));
  const mapsdk::GMKMapPoint b =
      mapsdk::GMKMapPointFromCoordinate(map.convertPointToCoordinate({c.x + MeasureOffset, c.y}));
  return mapsdk::GMKMapPointsDistance(a, b);
}

// Each zoom level halves the distance. Example: 2000 m measured at zoom 12 gives 500 m for level
// 14 (2000/2^2) and 8000 m for level 10 (2000/2^-2).
double countRadiusByZoomLevel(const mapsdk::GMKMapView& map, int level) {
  return countRadiusByGeoSdk(map) / std::pow(2.0, level - map.zoomLevel());
}

// Walks from level 18 down to 4 to find the first level whose radius exceeds the wanted one, then
// picks between it and the level above. Example with 1000 m measured at zoom 14: 3000 m first
// exceeds at level 12 (4000 m), level 13 gives 2000 m, the midpoint is 3000, so 12; a wanted 2900
// m gives 13.
int zoomLevelByRadius(const mapsdk::GMKMapView& map, double radius) {
  for (int level = 18; level >= 4; --level) {
    const double here = countRadiusByZoomLevel(map, level);
    if (here <= radius) continue;
    // Even the closest zoom shows more than asked, and there is no level above it to compare with.
    if (level == 18) return 18;
    // The nearer of the two, a tie to L. Comparing with the midpoint keeps a radius at the midpoint
    // a tie: the two distances to it can differ in their last bit.
    const double above = countRadiusByZoomLevel(map, level + 1);
    return radius < (here + above) / 2 ? level + 1 : level;
  }
  // Any radius at least as wide as level 4's gives level 3.
  return 3;
}

// Also used by the location map. The delayed re-measure is keyed on &g_living, not on a screen,
// and reaches the search screen only through g_living, which its destructor clears, so it does
// nothing when no search screen lives.
void setCenterCoordinate(mapsdk::GMKMapView& map, const mapsdk::CLLocationCoordinate2D& centre, float radius,
                         bool animated) {
  map.setCenterCoordinate(centre, animated);
  map.setZoomLevel(zoomLevelByRadius(map, radius));
  platform::RunLoop::main().performAfter(JobGeoMapController::RefreshDelay, &g_living,
                                         [] { JobGeoMapController::refreshDisplayOfLiving(); });
}

}  // namespace geomapview

namespace gv = geomapview;

// --- The screen ------------------------------------------------------------------------------------

JobGeoMapController::JobGeoMapController() {
  // A screen built later takes g_living over; the earlier one's destructor then leaves it alone.
  g_living = this;
  gmkSearch_ = std::make_shared<mapsdk::GMKSearch>();
  // Stands until searchJobs measures the map.
  radiusForSearch_ = StartSearchRadius;
}

JobGeoMapController::~JobGeoMapController() {
  // Drops the work this screen queued under its own key: list refresh, end of the back-to-region
  // window and geocode patience.
  platform::RunLoop::main().cancelPerforms(this);
  // No locating and no delegate callbacks reach a screen being destroyed.
  if (gmkMapView_) {
    gmkMapView_->setShowsUserLocation(false);
    gmkMapView_->setDelegate(nullptr);
  }
  gmkSearch_.reset();
  // Cleared only while it still names this screen, so a newer screen stays reachable.
  if (g_living == this) g_living = nullptr;
}

void JobGeoMapController::refreshDisplayOfLiving() {
  if (g_living) g_living->refreshDisplay();
}

void JobGeoMapController::customView() {
  JobMapSearchController::customView();
  // Locating runs only until the first position; once it is found the map keeps its place.
  if (!isLocationed_) userLocation();
}

void JobGeoMapController::initMapView() {
  JobMapSearchController::initMapView();
  const double width = platform::Screen::mainScreen().bounds().size.width;
  gmkMapView_ = mapsdk::GMKMapView::create(platform::Rect(0, 0, width, expandedMapHeight()));
  if (!gmkMapView_) return;
  view::setHeight(*gmkMapView_, packedMapHeight());
  view::setTop(*gmkMapView_, statusLineBottom());
  gmkMapView_->setDelegate(this);
  gmkMapView_->setClipsToBounds(true);
  gmkMapView_->setZoomLevel(5);
  // Below the error board, which stays on top of the map.
  view()->insertSubviewBelow(gmkMapView_, mapErrorBoard_.get());
  gmkSearch_->setDelegate(sharedAs<JobGeoMapController>());
  mapViewPin_ = gmkMapView_;
  // A plain pointer into the map view, usable only while gmkMapView_ holds it.
  tapView_ = &gmkMapView_->contentView();
}

void JobGeoMapController::userLocation() {
  if (!gmkMapView_) return;
  // Off then on, so locating starts again even when it was already on.
  gmkMapView_->setShowsUserLocation(false);
  gmkMapView_->setShowsUserLocation(true);
}

void JobGeoMapController::userLocation(platform::Control& sender) {
  JobMapSearchController::userLocation(sender);
  userLocation();
}

// --- Locating and geocoding ---------------------------------------------------------------------

bool JobGeoMapController::mapViewWillStartLocatingUser(mapsdk::GMKMapView&) {
  // Only before the first position does the status line say the user is being located.
  if (!isLocationed_) statusBarStartLocation();
  return true;
}

bool JobGeoMapController::mapViewDidUpdateUserLocation(mapsdk::GMKMapView& map,
                                                       mapsdk::GMKUserLocation& user) {
  // Only the first position counts; later ones leave the map where the user moved it.
  if (isLocationed_) return true;
  loadLocateFinish();
  statusBarStartReverse();
  mapViewText_ = MapViewText::Centre;
  // Set before centring, so the region change that the centring brings restarts the status timer
  // in mapViewRegionDidChangeAnimated.
  isLocationed_ = true;
  latlonForLast_ = gv::fromGeo(user.coordinate());
  gv::setCenterCoordinate(map, user.coordinate(), static_cast<float>(ShownSearchRadius), true);
  startedReverseGeoderWithCoordinate(user.coordinate());
  return true;
}

bool JobGeoMapController::mapViewDidFailToLocateUserWithError(mapsdk::GMKMapView& map,
                                                              const platform::Error&) {
  statusBarStopLoading();
  mapStatusBar_->setText(AppCoreInfo::getLocalizedString("jobmap_location_fail"));
  // Locating stops after a failure; userLocation() starts it again.
  map.setShowsUserLocation(false);
  return true;
}

void JobGeoMapController::startedReverseGeoderWithCoordinate(const mapsdk::CLLocationCoordinate2D& c) {
  if (!gmkSearch_) return;
  // Each request takes the next number, and every answer moves the count on, so a patience timer
  // whose number no longer matches does nothing. Example: ask (1), answer (count 2), and five
  // seconds later the timer sees 2, not 1.
  const std::uint64_t asked = ++reverseAsked_;
  // The search answers nothing when the map service does not: the status line must not say
  // "finding the place" for ever.
  std::weak_ptr<JobGeoMapController> weak = sharedAs<JobGeoMapController>();
  platform::RunLoop::main().performAfter(ReverseGeocodePatience, this, [weak, asked] {
    auto self = weak.lock();
    if (self && self->reverseAsked_ == asked) self->onGetAddrResult(nullptr, mapsdk::GMKSearchError::Network);
  });
  // A request the search refuses counts as a network failure at once; the count then moves past it
  // and its timer ends nothing.
  if (!gmkSearch_->reverseGeocode(c)) onGetAddrResult(nullptr, mapsdk::GMKSearchError::Network);
}

bool JobGeoMapController::onGetAddrResult(const std::shared_ptr<mapsdk::GMKAddrInfo>& result,
                                          mapsdk::GMKSearchError errorCode) {
  // Real answers and timeouts alike retire the patience still waiting.
  ++reverseAsked_;
  statusBarStopLoading();
  // The place is shown only with no error, a result and its address parts.
  if (errorCode == mapsdk::GMKSearchError::None && result && result->addressComponent()) {
    statusBarPlaceFound(getCurrentLocationText(*result->addressComponent()));
  } else {
    // Otherwise the status line gets coordinates: the map's centre, or the last kept centre when
    // there is no map view.
    statusBarPlaceNotFound(gmkMapView_ ? gv::fromGeo(gmkMapView_->centerCoordinate()) : latlonForLast_);
  }
  return true;
}

void JobGeoMapController::reverseCurrentLocation() {
  // Geocodes the last measured centre, not the user's position.
  if (isMapUseForApp() && gmkMapView_) startedReverseGeoderWithCoordinate(gv::toGeo(latlonForLast_));
}

std::string JobGeoMapController::getCurrentLocationText(const mapsdk::GMKGeocoderAddressComponent& a) {
  const std::string province = a.province().value_or("");
  const std::string city = a.city().value_or("");
  std::string text = !province.empty() && province != city ? province : "";
  text += city;
  for (const auto* part : {&a.district(), &a.streetName(), &a.streetNumber()}) {
    // Lengths count UTF-16 units. A part that would reach 12 is skipped while later shorter ones
    // may still fit: "AB" + "CD", district "EFG" (7), street "HIJKL" skipped (12), number "12" (9)
    // gives "ABCDEFG12".
    if (part->has_value() && !(*part)->empty() && platform::utf16Length(text + **part) < 12) text += **part;
  }
  return text;
}

// --- Searching ----------------------------------------------------------------------------------

void JobGeoMapController::searchJobs() {
  JobMapSearchController::searchJobs();
  if (!gmkMapView_) return;
  // The search takes the radius and centre the map shows at this moment.
  radiusForSearch_ = gv::countRadiusByGeoSdk(*gmkMapView_);
  latlonForSearch_ = gv::fromGeo(gmkMapView_->centerCoordinate());
  // Wider than allowed: the map zooms to the level nearest MaxSearchRadius and the radius is
  // measured again at that level, so it can differ from MaxSearchRadius itself.
  if (radiusForSearch_ > MaxSearchRadius + RadiusTolerance) {
    gv::setCenterCoordinate(*gmkMapView_, gv::toGeo(latlonForSearch_), static_cast<float>(MaxSearchRadius),
                            true);
    radiusForSearch_ = gv::countRadiusByZoomLevel(*gmkMapView_, gmkMapView_->zoomLevel());
    radiusLast_ = radiusForSearch_;
  }
  mapViewText_ = MapViewText::Region;
  statusBarChangeRadius();
  std::weak_ptr<JobGeoMapController> weak = sharedAs<JobGeoMapController>();
  // The list refresh waits SearchDelay; a screen gone by then is skipped through the weak pointer.
  platform::RunLoop::main().performAfter(SearchDelay, this, [weak] {
    if (auto self = weak.lock()) self->jobListData_->refreshData();
  });
}

void JobGeoMapController::refreshClick() {
  JobMapSearchController::refreshClick();
  // Old pins go before the new search so none outlive their page.
  removeAnnotations();
  searchJobs();
}

void JobGeoMapController::prePageClick() {
  JobMapSearchController::prePageClick();
  // The base turns the page, then the map returns to the searched region.
  backRegionWhenSearchJobs();
}

void JobGeoMapController::nextPageClick() {
  JobMapSearchController::nextPageClick();
  backRegionWhenSearchJobs();
}

void JobGeoMapController::expandMapViewForShowJobs() {
  JobMapSearchController::expandMapViewForShowJobs();
  // The logo follows the map's new height.
  adjustGeoLogo();
}

void JobGeoMapController::packUpMapView() {
  JobMapSearchController::packUpMapView();
  adjustGeoLogo();
  if (!gmkMapView_) return;
  // Packing clears the pins, shows the user again and recentres on the last measured centre.
  removeAnnotations();
  gmkMapView_->setShowsUserLocation(true);
  gmkMapView_->setCenterCoordinate(gv::toGeo(latlonForLast_), true);
}

void JobGeoMapController::adjustGeoLogo() {
  if (!gmkMapView_) return;
  for (const auto& sub : gmkMapView_->subviews()) {
    // The first image view among the map's subviews is taken as the logo; the rest are left alone.
    if (dynamic_cast<platform::ImageView*>(sub.get())) {
      view::setTop(*sub, gmkMapView_->bounds().size.height - LogoLift);
      return;
    }
  }
}

void JobGeoMapController::backRegionWhenSearchJobs() {
  // Only while expanded. The flag marks the coming region change as this return, not a user's pan,
  // so it does not light the refresh button.
  if (mapViewStatus_ == MapViewStatus::Expanded && gmkMapView_) {
    isBackLastLocation_ = true;
    mapViewText_ = MapViewText::Region;
    gv::setCenterCoordinate(*gmkMapView_, gv::toGeo(latlonForSearch_), static_cast<float>(radiusForSearch_),
                            true);
  }
  std::weak_ptr<JobGeoMapController> weak = sharedAs<JobGeoMapController>();
  // Clears the flag if no region change has used it within BackRegionSeconds.
  platform::RunLoop::main().performAfter(BackRegionSeconds, this, [weak] {
    if (auto self = weak.lock()) self->isBackLastLocation_ = false;
  });
}

// --- Region changes -----------------------------------------------------------------------------

bool JobGeoMapController::mapViewRegionWillChangeAnimated(mapsdk::GMKMapView&, bool) {
  // Any move of the map closes the bubble.
  hideJobInfo();
  return true;
}

bool JobGeoMapController::mapViewRegionDidChangeAnimated(mapsdk::GMKMapView&, bool) {
  // A pan by the user on the expanded map with no bubble open lights the refresh button.
  if (mapViewStatus_ == MapViewStatus::Expanded && mapBubbleView_->isHidden() && !isBackLastLocation_) {
    highlightRefreshButton(true);
    mapViewText_ = MapViewText::Centre;
  }
  // One region change uses up the flag, whatever caused it.
  isBackLastLocation_ = false;
  if (!mapBubbleView_->isHidden()) mapViewText_ = MapViewText::Centre;
  refreshDisplay();
  if (isLocationed_) {
    auto& timer = MapStatusTimer::sharedMapStatusTimer();
    timer.timerInvalidate();
    // Once located, each region change restarts the status timer at zero.
    timer.scheduledTimer(0);
  }
  return true;
}

void JobGeoMapController::refreshDisplay() {
  if (!gmkMapView_) return;
  radiusLast_ = gv::countRadiusByGeoSdk(*gmkMapView_);
  latlonForLast_ = gv::fromGeo(gmkMapView_->centerCoordinate());
  // A radius a little below the smallest (down to two thirds of it) stands; a smaller one springs
  // back to the smallest circle.
  const double m = MinSearchRadius;
  // With m the smallest radius, m - r > |2r - m| holds for 0 < r < 2m/3. Example with m = 1000: r
  // = 600 springs back (400 > 200), r = 700 stands (300 > 400 fails); r = 0 also stands.
  if (radiusLast_ < m && (m - radiusLast_) > std::fabs(2 * radiusLast_ - m))
    gv::setCenterCoordinate(*gmkMapView_, gv::toGeo(latlonForLast_), static_cast<float>(m), true);
  // The status line radius is updated whether or not the map springs back.
  statusBarChangeRadius();
}

// --- Pins and bubble ----------------------------------------------------------------------------

std::shared_ptr<mapsdk::GMKAnnotationView> JobGeoMapController::mapViewViewForAnnotation(
    mapsdk::GMKMapView&, const std::shared_ptr<mapsdk::GMKAnnotation>& annotation) {
  auto pin = std::dynamic_pointer_cast<GMKCustomerPointAnnotation>(annotation);
  // Annotations other than the custom pins get no view from here.
  return pin ? PinFor(pin) : nullptr;
}

bool JobGeoMapController::mapViewDidSelectAnnotationView(mapsdk::GMKMapView&,
                                                         mapsdk::GMKAnnotationView& view) {
  auto pin = std::dynamic_pointer_cast<GMKCustomerPointAnnotation>(view.annotation());
  if (!pin) return true;
  curAnnotation_ = pin;
  showCurrentJobInfo();
  AppTracking::record("TRACKING_JOBSEARCH_MAPSEARCH_MAPPIN");
  return true;
}

void JobGeoMapController::addAnAnnotation(const DataItemDetail& job) {
  auto pin = std::make_shared<GMKCustomerPointAnnotation>();
  pin->setCoordinate(gv::toGeo(coordtext::ofRecord(job)));
  pin->setTitle(job.get_jobname());
  // The caller makes sure gmkMapView_ exists. annotationArray_ keeps page order, which is the
  // index the bubble shows.
  gmkMapView_->addAnnotation(pin);
  annotationArray_.push_back(pin);
}

void JobGeoMapController::removeAnnotations() {
  // Removes every annotation on the map, cover pins too, from a copy of the list rather than the
  // list it changes.
  if (gmkMapView_) gmkMapView_->removeAnnotations(std::vector(gmkMapView_->annotations()));
  annotationArray_.clear();
}

void JobGeoMapController::mapViewDataCurrentPageData(
    MapViewData& pager, const std::vector<std::shared_ptr<DataItemDetail>>& currentPageData,
    const DataItemResult& result) {
  JobMapSearchController::mapViewDataCurrentPageData(pager, currentPageData, result);
  // An invalid list or no map leaves the pins as they are.
  if (!result.isValidListData() || !gmkMapView_) return;
  gmkMapView_->removeAnnotations(std::vector(gmkMapView_->annotations()));
  annotationArray_.clear();
  for (const auto& job : currentPageData) addAnAnnotation(*job);
}

void JobGeoMapController::showCurrentJobInfo() {
  if (!curAnnotation_ || !gmkMapView_) return;
  gmkMapView_->setCenterCoordinate(curAnnotation_->coordinate(), true);
  // Every pin is removed and added again because its image is chosen only when its view is built.
  gmkMapView_->removeAnnotations(std::vector(gmkMapView_->annotations()));
  std::vector<std::shared_ptr<mapsdk::GMKAnnotation>> pins;
  // i walks annotationArray_, so the bubble gets the job's index on the page.
  for (std::size_t i = 0; i < annotationArray_.size(); ++i) {
    auto pin = std::dynamic_pointer_cast<GMKCustomerPointAnnotation>(annotationArray_[i]);
    if (!pin) continue;
    pin->setIsSelected(pin == curAnnotation_);
    if (pin == curAnnotation_) mapBubbleView_->showJobInfo(static_cast<std::uint32_t>(i));
    pins.push_back(pin);
  }
  // The user's dot and the centre circle stay hidden while the bubble shows.
  gmkMapView_->setShowsUserLocation(false);
  mapCenterCircle_->setHidden(true);
  gmkMapView_->addAnnotations(pins);
  // Added last, the focused pin stands over the others.
  gmkMapView_->removeAnnotation(curAnnotation_);
  curAnnotation_->setIsSelected(true);
  gmkMapView_->addAnnotation(curAnnotation_);
  mapBubbleView_->setHidden(false);
  // The map tap closes the bubble and returns to the searched region; it must run beside the map's
  // own taps.
  installMapTap([](JobMapSearchController& s) { static_cast<JobGeoMapController&>(s).clickMapGesture(); },
                tapView_);
  TapAlongsideTheMap(tapMapGesture_);
}

void JobGeoMapController::focusCurrentAnnotation() {
  auto index = mapBubbleView_->currentJobIndex();
  // An index past the page, as on an empty page, changes nothing.
  if (index >= annotationArray_.size()) return;
  // A pin that is not a custom one leaves curAnnotation_ null, and showCurrentJobInfo then returns
  // at once.
  curAnnotation_ = std::dynamic_pointer_cast<GMKCustomerPointAnnotation>(annotationArray_[index]);
  showCurrentJobInfo();
}

void JobGeoMapController::hideJobInfo() {
  // Nothing to do when the bubble is already hidden or there is no map.
  if (mapBubbleView_->isHidden() || !gmkMapView_) return;
  mapBubbleView_->setHidden(true);
  if (curAnnotation_) {
    // A plain pin covers the focused one; it is the map's only, not the page's.
    auto cover = std::make_shared<GMKCustomerPointAnnotation>();
    cover->setCoordinate(curAnnotation_->coordinate());
    gmkMapView_->addAnnotation(cover);
  }
  // The map tap goes, and the user's dot and centre circle come back.
  removeCurrentGesture();
  gmkMapView_->setShowsUserLocation(true);
  mapCenterCircle_->setHidden(false);
}

void JobGeoMapController::clickMapGesture() {
  hideJobInfo();
  // A tap on the map both closes the bubble and goes back to the searched region.
  backRegionWhenSearchJobs();
}

void JobGeoMapController::removeCurrentGesture() {
  JobMapSearchController::removeCurrentGesture();
  if (!tapMapGesture_ || !tapView_) return;
  const auto& list = tapView_->gestureRecognizers();
  // Removed only while still attached to the tap view.
  if (std::find(list.begin(), list.end(), tapMapGesture_) != list.end())
    tapView_->removeGestureRecognizer(tapMapGesture_.get());
}

// --- The location map ---------------------------------------------------------------------------

JobGeoRouteController::~JobGeoRouteController() {
  // Same unhooking as the search screen, so no callbacks reach it once destroyed.
  if (gmkMapView_) {
    gmkMapView_->setShowsUserLocation(false);
    gmkMapView_->setDelegate(nullptr);
  }
}

void JobGeoRouteController::buildMapView() {
  auto root = view();
  const platform::Size size = root->bounds().size;
  gmkMapView_ = mapsdk::GMKMapView::create(platform::Rect(0, 44, size.width, size.height - 44));
  if (!gmkMapView_) return;
  // Below the bubble, which stays over the map.
  root->insertSubviewBelow(gmkMapView_, bubbleView_.get());
  gmkMapView_->setDelegate(this);
  gmkMapView_->setShowsUserLocation(true);
}

bool JobGeoRouteController::showLocation() {
  // False when the base finds no location or there is no map view.
  if (!JobMapController::showLocation() || !gmkMapView_) return false;
  pin_ = std::make_shared<GMKCustomerPointAnnotation>();
  pin_->setCoordinate(gv::toGeo(coordinate_));
  pin_->setTitle(detail_->get_coname());
  pin_->setIsSelected(true);
  gmkMapView_->addAnnotation(pin_);
  // Centres at RouteRadius; the delayed re-measure that follows goes to the living search screen,
  // if any.
  gv::setCenterCoordinate(*gmkMapView_, gv::toGeo(coordinate_), static_cast<float>(RouteRadius), true);
  bubbleView_->setHidden(false);
  // A tap on the map hides the bubble, beside the map's own taps.
  installTapToHide(gmkMapView_->contentView());
  TapAlongsideTheMap(tapMapGesture_);
  return true;
}

std::shared_ptr<mapsdk::GMKAnnotationView> JobGeoRouteController::mapViewViewForAnnotation(
    mapsdk::GMKMapView&, const std::shared_ptr<mapsdk::GMKAnnotation>& annotation) {
  auto pin = std::dynamic_pointer_cast<GMKCustomerPointAnnotation>(annotation);
  return pin ? PinFor(pin) : nullptr;
}

bool JobGeoRouteController::mapViewDidSelectAnnotationView(mapsdk::GMKMapView& map,
                                                           mapsdk::GMKAnnotationView& view) {
  auto pin = std::dynamic_pointer_cast<GMKCustomerPointAnnotation>(view.annotation());
  if (!pin) return true;
  map.setCenterCoordinate(pin->coordinate(), true);
  bubbleView_->setHidden(false);
  pin->setIsSelected(true);
  // Here the existing view's image is set directly instead of adding the pin again.
  view.setImage(mapskin::image("map_location_focus"));
  installTapToHide(map.contentView());
  TapAlongsideTheMap(tapMapGesture_);
  return true;
}

bool JobGeoRouteController::mapViewDidDeselectAnnotationView(mapsdk::GMKMapView&,
                                                             mapsdk::GMKAnnotationView& view) {
  if (auto pin = std::dynamic_pointer_cast<GMKCustomerPointAnnotation>(view.annotation()))
    pin->setIsSelected(false);
  // The normal image is set even for an annotation that is not a custom pin.
  view.setImage(mapskin::image("map_location_normal"));
  return true;
}

void JobGeoRouteController::hideBubbleView() {
  if (bubbleView_->isHidden() || !gmkMapView_) return;
  bubbleView_->setHidden(true);
  if (pin_) {
    pin_->setIsSelected(false);
    // The image changes only when the map has a view for the pin.
    if (auto v = gmkMapView_->viewForAnnotation(pin_)) v->setImage(mapskin::image("map_location_normal"));
  }
  removeTapToHide(gmkMapView_->contentView());
}

bool JobGeoRouteController::mapViewRegionWillChangeAnimated(mapsdk::GMKMapView&, bool) {
  // Any move of the map hides the bubble.
  hideBubbleView();
  return true;
}

}  // namespace kavro
