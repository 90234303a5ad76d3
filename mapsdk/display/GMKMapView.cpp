/*
 * Shows the engine's single map window as a view: scroll-view gestures first move a cheap picture,
 * and their result goes to the engine afterwards. The picture sits in the middle of a canvas five
 * view sizes wide and high inside a scroll view, and a drag or pinch only shifts or scales that
 * canvas. When the gesture ends, the offset or scale becomes an engine move or level change. The
 * engine repaints, and updateMap copies its back buffer into the picture and puts the canvas back
 * at its home offset at scale 1. GMKMapViewInternal holds the shared state and serves as
 * scroll-view and tap delegate, while all views share one engine window.
 */
#include "mapsdk/display/GMKMapView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mapsdk/display/GMKMapViewInternal.h"
#include "mapsdk/display/LocationBlock.h"
#include "mapsdk/display/MapControlBlock.h"
#include "mapsdk/display/StretchImageUtil.h"
#include "mapsdk/engine/CVGlobalMan.h"
#include "mapsdk/engine/CVMapEngine.h"
#include "mapsdk/engine/CVMsgDispatcher.h"
#include "mapsdk/engine/VGeoMath.h"
#include "mapsdk/raster/CVWnd.h"
#include "mapsdk/raster/VBitmapPng.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

namespace mapsdk {

namespace {

// Views built and not yet destroyed; when the count drops to zero the shared engine window shrinks
// to 5 by 5.
int g_liveViews = 0;
// 2^20 points, the clamp applied to drags and tap coordinates before they become ints.
constexpr double kMaxDragPoints = 1 << 20;
// The canvas is this many view sizes wide and high, the bitmap in its middle.
constexpr double kCanvasViews = 5;
// The picture's offset into the canvas in view sizes, which leaves two views of room on each side.
// At 320 by 480 the canvas is 1600 by 2400 and the picture sits at (640, 960).
constexpr double kHomeViews = 2;
// The zoom limits of the canvas between gestures.
constexpr double kMinZoomScale = 0.001;
constexpr double kMaxZoomScale = 1000.0;

// Any of these means a gesture or its momentum is still moving the canvas.
bool Busy(const platform::ScrollView& sv) { return sv.isZooming() || sv.isDragging() || sv.isDecelerating(); }

}  // namespace

int GMKMapView::liveCount() { return g_liveViews; }

GeoMapView& GMKMapView::mapImageView() const { return *mapView_; }
platform::View& GMKMapView::contentView() const { return *content_; }
platform::ScrollView& GMKMapView::scrollView() const { return *scrollView_; }
platform::ImageView& GMKMapView::logoView() const { return *logo_; }

void GMKMapViewInternal::OnWindowUpdate(const gmengine::CVWnd&) { view_.updateMap(); }

// Null once the engine has dropped the controller, since only a weak handle is kept.
gmengine::CMapControlBlock* GMKMapViewInternal::control() const { return controlBlock.lock().get(); }

gmengine::CVWnd* GMKMapViewInternal::engineWindow() const {
  gmengine::CMapControlBlock* block = control();
  return block ? block->Window() : nullptr;
}

const gmengine::CVScreenRecord& GMKMapViewInternal::screen() const { return screenOf(control()); }

const gmengine::CVScreenRecord& GMKMapViewInternal::screenOf(const gmengine::CMapControlBlock* block) {
  // Without a controller or its platform, conversions read a value-initialised screen record.
  static const gmengine::CVScreenRecord none{};
  return block && block->Services().platform ? block->Services().platform->sysInfo.screen : none;
}

GMKPixelPoint GMKMapViewInternal::toPixel(double x, double y) const {
  // Points are truncated to ints before conversion, so 10.7 becomes 10.
  return GMKScreenPointToPixel({static_cast<int>(x), static_cast<int>(y)}, screen());
}

const CMapStatus& GMKMapViewInternal::mapStatus() const {
  static const CMapStatus none{};
  gmengine::CMapControlBlock* block = control();
  return block ? block->Status() : none;
}

GMKMapView::GMKMapView(platform::Rect frame) : platform::View(frame) {}

std::shared_ptr<GMKMapView> GMKMapView::create(platform::Rect frame) {
  // No view is made without the engine global.
  if (!gmengine::GetMainGlobalMan()) return nullptr;
  std::shared_ptr<GMKMapView> view(new GMKMapView(frame));
  view->build();
  return view;
}

std::shared_ptr<GMKMapView> GMKMapView::create(platform::Rect frame, const platform::KeyedUnarchiver& coder) {
  std::shared_ptr<GMKMapView> view = create(frame);
  if (!view) return nullptr;
  if (coder.containsValueForKey("MapRect")) {
    const platform::Data bytes = coder.decodeBytesForKey("MapRect");
    // The rect is restored only from exactly four doubles, copied as stored: origin x, origin y,
    // width, height, in the order encodeWithCoder writes them.
    if (bytes.size() == 4 * sizeof(double)) {
      double d[4];
      std::memcpy(d, bytes.data(), sizeof d);
      view->setVisibleMapRect({{d[0], d[1]}, {d[2], d[3]}});
    }
  }
  // The map type and the location display are applied after the rect, each only when its key is
  // present.
  if (coder.containsValueForKey("MapType"))
    view->setMapType(static_cast<unsigned>(coder.decodeIntForKey("MapType")));
  if (coder.containsValueForKey("MAP_SHOW_LOCATION"))
    view->setShowsUserLocation(coder.decodeBoolForKey("MAP_SHOW_LOCATION"));
  return view;
}

void GMKMapView::encodeWithCoder(platform::KeyedArchiver& coder) const {
  const GMKMapRect r = visibleMapRect();
  const double d[4] = {r.origin.x, r.origin.y, r.size.width, r.size.height};
  platform::Data bytes(sizeof d);
  std::memcpy(bytes.data(), d, sizeof d);
  coder.encodeBytes(bytes, "MapRect");
  coder.encodeInt(mapType(), "MapType");
  coder.encodeBool(showsUserLocation(), "MAP_SHOW_LOCATION");
}

void GMKMapView::build() {
  // The internal half comes first, because the canvas, the scroll view and the engine window all
  // take it as delegate or view.
  internal_ = std::make_shared<GMKMapViewInternal>(*this);
  setUserInteractionEnabled(true);
  setMultipleTouchEnabled(true);
  setBackgroundColor(platform::Color::white());

  scrollView_ = std::make_shared<platform::ScrollView>();
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setScrollsToTop(false);
  scrollView_->setBounces(false);
  scrollView_->setClipsToBounds(true);
  scrollView_->setUserInteractionEnabled(true);
  scrollView_->setMultipleTouchEnabled(true);
  scrollView_->setBackgroundColor(platform::Color::white());
  content_ = TapDetectingView::create({});
  content_->setDelegate(internal_.get());
  content_->setBackgroundColor(platform::Color::rgba(0.82, 0.82, 0.82));
  mapView_ = std::make_shared<GeoMapView>();
  mapView_->setUserInteractionEnabled(false);
  mapView_->setMultipleTouchEnabled(false);
  mapView_->setBackgroundColor(platform::Color::white());
  content_->addSubview(mapView_);
  scrollView_->addSubview(content_);
  addSubview(scrollView_);
  logo_ = std::make_shared<platform::ImageView>(StretchImageUtil::mapImageNamed("geomap_logo"));
  // A touch on the logo is a touch on the map.
  logo_->setUserInteractionEnabled(false);
  addSubview(logo_);
  bringSubviewToFront(logo_.get());
  // The canvas is sized before the scroll view gets its delegate, so this first layout reaches no
  // delegate.
  layoutParts();
  scrollView_->setDelegate(std::weak_ptr<platform::ScrollViewDelegate>(internal_));
  internal_->restoreScrollViewFunction();

  // Builds the engine window and controller on first use and names the internal half as the
  // window's view; later views find them in place.
  gmengine::initWindowAndMapControl(internal_);
  gmengine::initLocationControl();
  // The view holds the engine's controller and location from here on; both go with the engine.
  if (gmengine::CMapControlBlock* block = gmengine::MapControlOfEngine())
    internal_->controlBlock = block->Handle();
  gmengine::CAppLocation* location = gmengine::LocationOfEngine();
  if (location) internal_->location = location->Handle();
  // The user location lives as long as the view; showing it only switches locating on and off.
  internal_->userLocation = std::make_shared<GMKUserLocation>(
      location ? std::make_shared<GMKEngineUserLocationSource>(internal_->location) : nullptr);
  // Counted here and uncounted in the destructor.
  ++g_liveViews;
  registerNotification();
  adjustMapWindowWithFrame(frame());
}

GMKMapView::~GMKMapView() {
  // Skipped for a view whose build never ran.
  if (internal_) {
    // The engine window draws for this view no longer.
    if (gmengine::CVWnd* window = internal_->engineWindow(); window && window->GetView() == internal_)
      window->SetView({});
    // The last view leaves the shared window at the same 5 by 5 size that initWindowAndMapControl
    // starts it with.
    if (--g_liveViews == 0) adjustMapWindowWithFrame({0, 0, 5, 5});
    unRegisterNotification();
    scrollView_->setDelegate({});
    content_->setDelegate(nullptr);
    // Delayed calls for this view, such as the end of an animated zoom, are cancelled.
    platform::RunLoop::main().cancelPerforms(internal_.get());
  }
}

void GMKMapView::layoutParts() {
  // Sizes are truncated to whole points before the canvas is laid out.
  const double w = std::trunc(bounds().size.width);
  const double h = std::trunc(bounds().size.height);
  // The canvas comes back to its natural size before it is measured anew.
  content_->setTransform(platform::AffineTransform::identity());
  scrollView_->setFrame({0, 0, w, h});
  content_->setFrame({0, 0, kCanvasViews * w, kCanvasViews * h});
  mapView_->setFrame({kHomeViews * w, kHomeViews * h, w, h});
  internal_->contentSize = {kCanvasViews * w, kCanvasViews * h};
  internal_->homeOffset = {kHomeViews * w, kHomeViews * h};
  scrollView_->setContentSize(internal_->contentSize);
  scrollView_->setContentOffset(internal_->homeOffset);
  const platform::Size logo = logo_->sizeThatFits({});
  // The logo sits 4 points in from the bottom left corner.
  logo_->setFrame({4, h - logo.height - 4, logo.width, logo.height});
}

void GMKMapView::setFrame(platform::Rect frame) {
  platform::View::setFrame(frame);
  // internal_ is null until build runs, and then there is nothing to lay out.
  if (!internal_) return;
  layoutParts();
  adjustMapWindowWithFrame(frame);
}

void GMKMapView::willMoveToWindow(platform::Window* window) {
  platform::View::willMoveToWindow(window);
  if (!internal_) return;
  // Entering a window points the shared engine window at this view and resizes it to this frame;
  // leaving one only stops the notifications.
  if (window) {
    // The map on screen shows the engine window.
    if (gmengine::CVWnd* window = internal_->engineWindow()) {
      window->SetView(internal_);
    }
    registerNotification();
    adjustMapWindowWithFrame(frame());
  } else {
    unRegisterNotification();
  }
}

void GMKMapView::registerNotification() {
  // registered_ keeps observers from being added twice, since build and willMoveToWindow both call
  // this.
  if (registered_) return;
  registered_ = true;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(
      gmengine::kNotificationMainMapPaint, nullptr,
      [this](const platform::Notification& note) {
        // The window's own post follows its direct word to the view on screen.
        gmengine::CVWnd* window = internal_->engineWindow();
        // Paints posted by the window this view shows are skipped, because OnWindowUpdate has
        // already updated the view.
        if (window && note.object == window) return;
        updateMap();
      },
      this);
  // While the engine animates, touches to the canvas and the scroll view are off. The end restores
  // them and reports an animated region change.
  center.addObserver(
      gmengine::NotificationEngineAnimationBegin, nullptr,
      [this](const auto&) { internal_->forbiddenUserInputForMap(); }, this);
  center.addObserver(
      gmengine::NotificationEngineAnimationEnd, nullptr,
      [this](const auto&) {
        internal_->restoreUserInputForMap();
        internal_->delegateRegionDidChangeAnimated(true);
      },
      this);
  registerAnnotationNotifications();
}

void GMKMapView::unRegisterNotification() {
  if (!registered_) return;
  registered_ = false;
  platform::NotificationCenter::defaultCenter().removeObserversOwnedBy(this);
}

void GMKMapView::setDelegate(GMKMapViewDelegate* delegate) { internal_->delegate = delegate; }
GMKMapViewDelegate* GMKMapView::delegate() const { return internal_->delegate; }

// True when the engine window already stands at this frame's pixel origin with a client area of
// its pixel size.
bool GMKMapView::isEngineWindowEqualsFrame(platform::Rect frame) const {
  gmengine::CVWnd* window = internal_->engineWindow();
  if (!window) return false;
  const GMKPixelPoint origin = internal_->toPixel(frame.origin.x, frame.origin.y);
  const GMKPixelPoint size = internal_->toPixel(frame.size.width, frame.size.height);
  const gmengine::_VRect client = window->GetClientRect();
  return window->x() == origin.x && window->y() == origin.y && client.left == 0 && client.top == 0 &&
         client.right == size.x && client.bottom == size.y;
}

bool GMKMapView::adjustMapWindowWithFrame(platform::Rect frame) {
  gmengine::CMapControlBlock* control = internal_->control();
  if (!control) return false;
  // An unchanged frame refreshes the layers and repaints instead of resizing, and reports false.
  if (isEngineWindowEqualsFrame(frame)) {
    control->UpdateLayers();
    control->RequestRepaint();
    return false;
  }
  const GMKPixelPoint origin = internal_->toPixel(frame.origin.x, frame.origin.y);
  const GMKPixelPoint size = internal_->toPixel(frame.size.width, frame.size.height);
  // A frame with no area leaves the window as it is.
  if (size.x <= 0 || size.y <= 0) return false;
  gmengine::AdjustMapWindow(control, origin.x, origin.y, origin.x + size.x, origin.y + size.y);
  return true;
}

void GMKMapView::setNeedsDisplay() {
  platform::View::setNeedsDisplay();
  // The engine picture is copied only when there is a window.
  if (internal_->engineWindow()) updateMap();
}

void GMKMapView::updateMap() {
  // Asked for from a delegate's callback during a layout (a change it made there): the layout
  // under way starts its passes again over the lists as they are.
  if (internal_->isLayingOut()) {
    // The nested request is folded into the running layout instead of starting a second one.
    internal_->layOutAgain();
    return;
  }
  gmengine::CVWnd* window = internal_->engineWindow();
  // During a gesture the picture stays; the paint after it comes to rest shows the new one.
  if (Busy(*scrollView_) || !window) return;
  // keep holds its own reference to the internal half until the call returns.
  auto keep = internal_;
  internal_->layOut();
  // The image scale is the number of pixels in one point, so a screen with 2 pixels per point
  // gives a scale-2 image.
  if (std::optional<platform::Bitmap> bitmap = gmengine::BitmapToImage(window->GetBackBuffer())) {
    mapView_->setMapImage(platform::Image::imageWithBitmap(
        std::move(*bitmap), GMKScreenPointToPixel({1, 1}, internal_->screen()).x));
  }
  // The canvas goes home at scale 1 with its limits restored, and only then does dropPending run.
  internal_->restoreScrollViewStatus();
  internal_->dropPending();
}

void GMKMapView::setMapType(unsigned type) {
  // Standard and Satellite replace each other in the bits, and TrafficOn is added alongside
  // either. Any other value clears TrafficOn and hides traffic, so Standard plus traffic set to
  // Satellite keeps traffic on.
  unsigned& bits = internal_->mapType;
  switch (type) {
    case GMKMapTypeStandard:
      bits = (bits & ~static_cast<unsigned>(GMKMapTypeSatellite)) | GMKMapTypeStandard;
      gmengine::SetMapType(internal_->control(), gmengine::MapLayerCode::Street, 1);
      break;
    case GMKMapTypeTrafficOn:
      bits |= GMKMapTypeTrafficOn;
      gmengine::SetMapType(internal_->control(), gmengine::MapLayerCode::Traffic, 1);
      break;
    case GMKMapTypeSatellite:
      bits = (bits & ~static_cast<unsigned>(GMKMapTypeStandard)) | GMKMapTypeSatellite;
      gmengine::SetMapType(internal_->control(), gmengine::MapLayerCode::Satellite, 1);
      break;
    default:
      bits &= ~static_cast<unsigned>(GMKMapTypeTrafficOn);
      gmengine::SetMapType(internal_->control(), gmengine::MapLayerCode::Traffic, 0);
      break;
  }
  // One repaint follows whichever layer changed.
  if (gmengine::CMapControlBlock* block = internal_->control()) block->RequestRepaint();
}

unsigned GMKMapView::mapType() const { return internal_->mapType; }

void GMKMapView::setZoomLevel(int level) {
  // Levels outside the status range are clamped, so a level past kMaxLevel sets kMaxLevel.
  gmengine::SetMapZoomLevel(internal_->control(),
                            std::clamp(level, CMapStatus::kMinLevel, CMapStatus::kMaxLevel), 0, 1);
}

int GMKMapView::zoomLevel() const { return gmengine::GetMapLevel(internal_->control()); }
bool GMKMapView::zoomIn() { return internal_->zoomIn(); }
bool GMKMapView::zoomOut() { return internal_->zoomOut(); }

void GMKMapView::setCenterCoordinate(CLLocationCoordinate2D c, bool animated) {
  internal_->delegateRegionWillChangeAnimated(animated);
  double x = 0, y = 0;
  // The Mercator point is truncated to whole map units for the engine.
  gmengine::GeoToMercator(c.longitude, c.latitude, &x, &y);
  gmengine::MoveMapCenter(internal_->control(), static_cast<int>(x), static_cast<int>(y), animated ? 1 : 0, 1,
                          1);
  // An animated move ends with the engine's animation-end notification.
  if (!animated) internal_->delegateRegionDidChangeAnimated(false);
}

CLLocationCoordinate2D GMKMapView::centerCoordinate() const {
  const CMapStatus& status = internal_->mapStatus();
  CLLocationCoordinate2D c;
  gmengine::MercatorToGeo(status.centerX, status.centerY, &c.longitude, &c.latitude);
  return c;
}

void GMKMapView::setVisibleMapRect(const GMKMapRect& rect, bool animated) {
  // An animated change tells the delegate when the canvas has zoomed and the engine followed.
  if (!animated) internal_->delegateRegionWillChangeAnimated(false);
  internal_->setVisibleMapRect(rect, animated);
  if (!animated) internal_->delegateRegionDidChangeAnimated(false);
}

void GMKMapView::setVisibleMapRect(const GMKMapRect& rect, const GMKEdgePadding& padding, bool animated) {
  setVisibleMapRect(mapRectThatFits(rect, padding), animated);
}

GMKMapRect GMKMapView::visibleMapRect() const {
  return internal_->control() ? GMKVRectToMapRect(internal_->control()->Status().mapBounds) : GMKMapRect{};
}

GMKMapRect GMKMapView::mapRectThatFits(const GMKMapRect& rect) const { return mapRectThatFits(rect, {}); }

GMKMapRect GMKMapView::mapRectThatFits(const GMKMapRect& rect, const GMKEdgePadding& padding) const {
  gmengine::_VRect r = GMKMapRectToVRect(rect);
  // An inverted rect, with left past right or top below bottom in the engine's upward y, is
  // returned as given.
  if (r.left > r.right || r.top < r.bottom) return rect;
  // Counts how many halvings bring the extent within the available points, and gives none when
  // there is no room. 1000 units in 320 points halve to 500 and then 250, two halvings.
  auto halvings = [](std::int64_t extent, std::int64_t available) {
    if (available < 0) return 0;
    int n = 0;
    while (extent > available) {
      extent /= 2;
      ++n;
    }
    return n;
  };
  // Room that is not finite reads -1, and finite room is clamped to plus or minus 1e9 before the
  // int64 cast.
  auto available = [](double extent) {
    return std::isfinite(extent) ? static_cast<std::int64_t>(std::clamp(extent, -1e9, 1e9)) : -1;
  };
  const std::int64_t aw = available(bounds().size.width - padding.left - padding.right);
  const std::int64_t ah = available(bounds().size.height - padding.top - padding.bottom);
  // The axis that needs more halvings decides the scale for both.
  const int n = std::max(halvings(std::llabs(static_cast<std::int64_t>(r.right) - r.left), aw),
                         halvings(std::llabs(static_cast<std::int64_t>(r.top) - r.bottom), ah));
  const std::int64_t scale = std::int64_t{1} << n;
  const std::int64_t cx = (static_cast<std::int64_t>(r.left) + r.right) / 2;
  const std::int64_t cy = (static_cast<std::int64_t>(r.top) + r.bottom) / 2;
  // The view's full size at that scale.
  const std::int64_t hw = static_cast<std::int64_t>(bounds().size.width) * scale / 2;
  // With n of 2 and a view 320 wide the result is 1280 units wide, centred on the rect's centre.
  const std::int64_t hh = static_cast<std::int64_t>(bounds().size.height) * scale / 2;
  return GMKVRectToMapRect({static_cast<int>(cx - hw), static_cast<int>(cy + hh), static_cast<int>(cx + hw),
                            static_cast<int>(cy - hh)});
}

void GMKMapView::setRegion(const GMKCoordinateRegion& region, bool animated) {
  GMKMapRect rect = GMKCoordinateRegionToMapRect(region);
  const GMKMapPoint c = GMKMapPointFromCoordinate(region.center);
  // The projection is not linear in latitude: centre the rect on the region's centre point.
  rect = GMKMapRectOffset(rect, c.x - (rect.origin.x + rect.size.width / 2),
                          c.y - (rect.origin.y + rect.size.height / 2));
  setVisibleMapRect(rect, animated);
}

GMKCoordinateRegion GMKMapView::region() const { return GMKCoordinateRegionForMapRect(visibleMapRect()); }

GMKCoordinateRegion GMKMapView::regionThatFits(const GMKCoordinateRegion& region) const {
  return GMKMapRectToCoordinateRegion(mapRectThatFits(GMKCoordinateRegionToMapRect(region)));
}

void GMKMapView::setZoomEnabled(bool enabled) {
  // Both limits are held at 1 here. restoreScrollViewFunction widens them only when zoomEnabled is
  // set, the next time the canvas is restored.
  internal_->zoomEnabled = enabled;
  scrollView_->setMinimumZoomScale(1.0);
  scrollView_->setMaximumZoomScale(1.0);
}
bool GMKMapView::isZoomEnabled() const { return internal_ && internal_->zoomEnabled; }
void GMKMapView::setScrollEnabled(bool enabled) {
  internal_->scrollEnabled = enabled;
  scrollView_->setScrollEnabled(enabled);
}
bool GMKMapView::isScrollEnabled() const { return internal_ && internal_->scrollEnabled; }

platform::Point GMKMapView::convertCoordinateToPoint(CLLocationCoordinate2D c) const {
  double x = 0, y = 0;
  gmengine::GeoToMercator(c.longitude, c.latitude, &x, &y);
  // Looked up once: every pin of every layout comes through here.
  const gmengine::CMapControlBlock* block = internal_->control();
  // Without a controller every coordinate maps to the screen origin.
  gmengine::_VPoint p = block ? block->Status().MapToScreen(x, y) : gmengine::_VPoint{};
  GMKPixelPoint s = GMKPixelToScreenPoint({p.x, p.y}, GMKMapViewInternal::screenOf(block));
  return {static_cast<double>(s.x), static_cast<double>(s.y)};
}

CLLocationCoordinate2D GMKMapView::convertPointToCoordinate(platform::Point point) const {
  GMKPixelPoint p = internal_->toPixel(point.x, point.y);
  // Without a controller every point maps to map point (0, 0).
  gmengine::_VPoint m =
      internal_->control() ? internal_->control()->Status().ScreenToMap(p.x, p.y) : gmengine::_VPoint{};
  CLLocationCoordinate2D c;
  gmengine::MercatorToGeo(m.x, m.y, &c.longitude, &c.latitude);
  return c;
}

platform::Point GMKMapView::convertCoordinate(CLLocationCoordinate2D coordinate,
                                              const platform::View* toView) const {
  const platform::Point p = convertCoordinateToPoint(coordinate);
  return toView == this ? p : convertPointToView(p, toView);
}

CLLocationCoordinate2D GMKMapView::convertPoint(platform::Point point, const platform::View* fromView) const {
  const platform::Point p = fromView == this ? point : convertPointFromView(point, fromView);
  // The point is truncated to whole points before conversion.
  return convertPointToCoordinate({std::trunc(p.x), std::trunc(p.y)});
}

platform::Rect GMKMapView::convertMapRect(const GMKMapRect& rect, const platform::View* toView) const {
  // A degenerate rect is measured one unit wide (or high) and keeps its zero extent.
  GMKMapRect measured = rect;
  if (measured.size.width == 0) measured.size.width = 1;
  if (measured.size.height == 0) measured.size.height = 1;
  const gmengine::_VRect r = GMKMapRectToVRect(measured);
  const CMapStatus& status = internal_->mapStatus();
  const gmengine::_VPoint a =
      status.MapToScreen(static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top));
  const gmengine::_VPoint b =
      status.MapToScreen(static_cast<std::int32_t>(r.right), static_cast<std::int32_t>(r.bottom));
  const GMKPixelPoint ta = GMKPixelToScreenPoint({a.x, a.y}, internal_->screen());
  const GMKPixelPoint tb = GMKPixelToScreenPoint({b.x, b.y}, internal_->screen());
  // The rect spans from the converted top-left corner to the converted bottom-right one.
  platform::Rect out(ta.x, ta.y, tb.x - ta.x, tb.y - ta.y);
  if (toView != this) out = convertRectToView(out, toView);
  // The zero extents are put back after measuring.
  if (rect.size.width == 0) out.size.width = 0;
  if (rect.size.height == 0) out.size.height = 0;
  return out;
}

platform::Rect GMKMapView::convertRegion(const GMKCoordinateRegion& region,
                                         const platform::View* toView) const {
  return convertMapRect(GMKCoordinateRegionToMapRect(region), toView);
}

GMKMapRect GMKMapView::convertRectToMapRect(const platform::Rect& rect,
                                            const platform::View* fromView) const {
  const platform::Rect r = fromView == this ? rect : convertRectFromView(rect, fromView);
  const CMapStatus& status = internal_->mapStatus();
  // Both corners are truncated and taken to engine pixels, then to map units, and passed as left,
  // top, right, bottom.
  const GMKPixelPoint a = internal_->toPixel(std::trunc(r.x()), std::trunc(r.y()));
  const GMKPixelPoint b = internal_->toPixel(std::trunc(r.x() + r.width()), std::trunc(r.y() + r.height()));
  const gmengine::_VPoint ma = status.ScreenToMap(a.x, a.y);
  const gmengine::_VPoint mb = status.ScreenToMap(b.x, b.y);
  return GMKVRectToMapRect({ma.x, ma.y, mb.x, mb.y});
}

GMKCoordinateRegion GMKMapView::convertRectToRegion(const platform::Rect& rect,
                                                    const platform::View* fromView) const {
  return GMKMapRectToCoordinateRegion(convertRectToMapRect(rect, fromView));
}

void GMKMapView::setShowsUserLocation(bool shows) { internal_->setShowsUserLocation(shows); }
bool GMKMapView::showsUserLocation() const { return internal_->showsUserLocation; }

bool GMKMapView::isUserLocationVisible() const {
  const auto& located = internal_->userLocation;
  // False while the location is still updating or has no fix, even if the point would lie in view.
  if (!internal_->showsUserLocation || !located || located->isUpdating() || !located->location())
    return false;
  return GMKMapRectContainsPoint(visibleMapRect(), GMKMapPointFromCoordinate(located->coordinate()));
}

// --- The working half ---------------------------------------------------------------------------

void GMKMapViewInternal::delegateRegionWillChangeAnimated(bool animated) {
  if (delegate) delegate->mapViewRegionWillChangeAnimated(view_, animated);
}

void GMKMapViewInternal::delegateRegionDidChangeAnimated(bool animated) {
  if (delegate) delegate->mapViewRegionDidChangeAnimated(view_, animated);
}

platform::Point GMKMapViewInternal::transformScrollViewPoint2SelfViewPoint(platform::Point p) const {
  // Takes a canvas point into view space: with the canvas at home (640, 960), canvas point (700,
  // 1000) becomes view point (60, 40).
  const platform::Point o = view_.scrollView_->contentOffset();
  return {p.x - o.x, p.y - o.y};
}

platform::Point GMKMapViewInternal::transformScreenPoint2ScrollViewPoint(platform::Point p) const {
  const double s = view_.scrollView_->zoomScale();
  const platform::Point origin = view_.content_->frame().origin;
  // Takes a view point onto the canvas at its current zoom: the home offset is added, the sum is
  // scaled, and the canvas frame's origin is added.
  return {(p.x + homeOffset.x) * s + origin.x, (p.y + homeOffset.y) * s + origin.y};
}

void GMKMapViewInternal::setAnnotationViewFrame(GMKAnnotationView& v, platform::Point c) const {
  // The frame is truncated to whole points, with the pin's centre offset applied.
  const platform::Rect f = v.frame();
  v.setFrame({std::trunc(c.x - f.width() / 2 + v.centerOffset().x),
              std::trunc(c.y - f.height() / 2 + v.centerOffset().y), f.width(), f.height()});
}

void GMKMapViewInternal::placeInScrolling(GMKAnnotationView& v) {
  // Detached views and views without an annotation are skipped; a selected one also moves its
  // callout bubble to its new anchor.
  if (!v.superviewPointer() || !v.annotation()) return;
  const platform::Point p =
      transformScreenPoint2ScrollViewPoint(view_.convertCoordinateToPoint(v.annotation()->coordinate()));
  const platform::Rect f = v.frame();
  // Unlike setAnnotationViewFrame, the position here is not truncated.
  v.setFrame({p.x - f.width() / 2 + v.centerOffset().x, p.y - f.height() / 2 + v.centerOffset().y, f.width(),
              f.height()});
  if (!v.isSelected()) return;
  if (auto* bubble = dynamic_cast<PaopaoBaseView*>(v.paopaoView().get()))
    bubble->showAtPoint(v.calloutAnchor());
}

void GMKMapViewInternal::transformAnnotationViewInScrolling() {
  for (auto& [key, v] : annotationViews) placeInScrolling(*v);
  if (locationView) placeInScrolling(*locationView);
}

void GMKMapViewInternal::forbiddenScrollViewFunction() {
  // Locks the canvas at scale 1 and stops scrolling while the engine takes the gesture's result.
  platform::ScrollView& sv = *view_.scrollView_;
  sv.setMinimumZoomScale(1.0);
  sv.setMaximumZoomScale(1.0);
  sv.setScrollEnabled(false);
}

void GMKMapViewInternal::restoreScrollViewFunction() {
  platform::ScrollView& sv = *view_.scrollView_;
  sv.setScrollEnabled(scrollEnabled);
  sv.setMinimumZoomScale(zoomEnabled ? kMinZoomScale : 1.0);
  sv.setMaximumZoomScale(zoomEnabled ? kMaxZoomScale : 1.0);
  // The scale returns to 1 after the limits are set, so it lies inside them.
  sv.setZoomScale(1.0);
}

void GMKMapViewInternal::restoreScrollViewStatus() {
  restoreScrollViewFunction();
  restoreUserInputForMap();
  platform::ScrollView& sv = *view_.scrollView_;
  if (gmengine::CMapControlBlock* control = this->control()) {
    // No pinch beyond the level range.
    const int level = control->Status().level;
    // At the lowest level a pinch cannot shrink the canvas, and at the highest it cannot enlarge
    // it.
    if (level <= CMapStatus::kMinLevel) sv.setMinimumZoomScale(1.0);
    if (level >= CMapStatus::kMaxLevel) sv.setMaximumZoomScale(1.0);
  }
  // The canvas goes home last, after the scale and limits are back.
  sv.setContentOffset(homeOffset);
}

void GMKMapViewInternal::forbiddenUserInputForMap() {
  for (platform::View* v : {static_cast<platform::View*>(view_.scrollView_.get()),
                            static_cast<platform::View*>(view_.content_.get())}) {
    v->setUserInteractionEnabled(false);
    v->setMultipleTouchEnabled(false);
  }
}

void GMKMapViewInternal::restoreUserInputForMap() {
  for (platform::View* v : {static_cast<platform::View*>(view_.scrollView_.get()),
                            static_cast<platform::View*>(view_.content_.get())}) {
    v->setUserInteractionEnabled(true);
    v->setMultipleTouchEnabled(true);
  }
}

void GMKMapViewInternal::handleScrollViewPositionChange() {
  // The canvas is locked first, so the change is read from a canvas that no longer moves.
  forbiddenScrollViewFunction();
  const double s = view_.scrollView_->zoomScale();
  // A scale at least 0.1 away from 1 counts as a pinch: 0.85 or 1.15 zooms, while 1.05 only moves.
  if (1 - s >= 0.1 || s - 1 >= 0.1) {
    handleMapZoom();
  } else {
    handleMapMove();
  }
}

void GMKMapViewInternal::handleMapMove() {
  gmengine::CMapControlBlock* control = this->control();
  const platform::Point o = view_.scrollView_->contentOffset();
  // How far the canvas moved from home, positive when it was dragged right or down.
  const double tx = homeOffset.x - o.x, ty = homeOffset.y - o.y;
  if (!control || !std::isfinite(tx) || !std::isfinite(ty)) {
    // Nothing for the engine to draw: the canvas goes home at once.
    restoreScrollViewStatus();
    return;
  }
  // A drag longer than any screen moves the map no further than the world is wide at level 3 (its
  // centre is held to the world anyway), and its points stay whole numbers an int can hold.
  const int dx = static_cast<int>(std::clamp(tx, -kMaxDragPoints, kMaxDragPoints));
  const int dy = static_cast<int>(std::clamp(ty, -kMaxDragPoints, kMaxDragPoints));
  // The view centre minus the drag becomes the new centre. A drag of 100 points left in a 320-wide
  // view gives tx -100, so the point at x 260 moves to the centre.
  const platform::Size size = view_.bounds().size;
  const GMKPixelPoint q =
      toPixel(static_cast<int>(size.width / 2) - dx, static_cast<int>(size.height / 2) - dy);
  const gmengine::_VPoint m = control->Status().ScreenToMap(q.x, q.y);
  control->MoveTo(m.x, m.y, 0, 1, 1);
}

// Maps the pinch scale to a level step and the scale that step stands for: 3.0 gives +2 and factor
// 4, 1.5 gives +1 and 2, 0.6 gives -1 and 0.5, and 0.3 gives -2 and 0.25.
int GMKMapViewInternal::levelStepForScale(double s, double& factor) {
  if (s > 2.5) {
    factor = 4;
    return 2;
  }
  if (s > 1.2) {
    factor = 2;
    return 1;
  }
  // Slightly enlarged (up to 1.2) or slightly reduced (down to 0.9): the level stays.
  if (s > 0.9) {
    factor = 1;
    return 0;
  }
  if (s > 0.4) {
    factor = 0.5;
    return -1;
  }
  factor = 0.25;
  return -2;
}

void GMKMapViewInternal::handleMapZoom() {
  gmengine::CMapControlBlock* control = this->control();
  const platform::ScrollView& sv = *view_.scrollView_;
  const double s = sv.zoomScale();
  // A missing controller or a scale that is not positive leaves the canvas as it is.
  if (!control || !(s > 0)) return;
  // Where the old centre of the map lies now, from the middle of the view.
  const platform::Rect content = view_.content_->frame();
  const platform::Point o = sv.contentOffset();
  // The canvas centre, where the picture and so the old map centre sit, measured from the middle
  // of the scroll view.
  const double ox = content.x() - o.x + content.width() / 2 - sv.frame().width() / 2;
  const double oy = content.y() - o.y + content.height() / 2 - sv.frame().height() / 2;
  if (!std::isfinite(ox) || !std::isfinite(oy)) {
    restoreScrollViewStatus();
    return;
  }
  double f = 1;
  const int d = levelStepForScale(s, f);
  // The level changes before the units per pixel are read, so the shift is measured at the new
  // level.
  if (d != 0) control->SetLevel(control->Status().level + d, 0, 0, 1);
  // Map units per engine pixel at the current level. x is subtracted and y added, because engine y
  // grows upward.
  const std::int64_t u = CMapStatus::UnitsPerPixel(control->Status().level);
  const std::int64_t cx = control->Status().centerX;
  const std::int64_t cy = control->Status().centerY;
  // Dividing by the pinch scale and multiplying by the step's factor gives the shift in points at
  // the new level. At s 2 and factor 2, an offset of -100 stays -100.
  const double px = std::clamp(std::trunc(f * ox / s), -kMaxDragPoints, kMaxDragPoints);
  const double py = std::clamp(std::trunc(f * oy / s), -kMaxDragPoints, kMaxDragPoints);
  const GMKPixelPoint p = toPixel(px, py);
  // The point in the middle of the view at the end of the pinch becomes the centre.
  control->MoveTo(static_cast<int>(std::clamp<std::int64_t>(cx - u * p.x, INT32_MIN, INT32_MAX)),
                  static_cast<int>(std::clamp<std::int64_t>(cy + u * p.y, INT32_MIN, INT32_MAX)), 0, 1, 1);
}

platform::Rect GMKMapViewInternal::zoomRectForScale(double scale, platform::Point center) const {
  const platform::Size size = view_.scrollView_->frame().size;
  // At scale 2 in a 320 by 480 frame the rect is 160 by 240 about the point.
  const double w = size.width / scale, h = size.height / scale;
  return {center.x - w / 2, center.y - h / 2, w, h};
}

void GMKMapViewInternal::setVisibleMapRect(const GMKMapRect& rect, bool animated) {
  gmengine::CMapControlBlock* control = this->control();
  if (animated) {
    // The canvas shows the rect first; the engine takes it when that zoom ends.
    platform::ScrollView& sv = *view_.scrollView_;
    animatedMapRect = rect;
    // The canvas zooms to the rect as it lies on the canvas now.
    sv.zoomToRect(view_.convertMapRect(rect, view_.content_.get()), false);
    // A new animated rect cancels the pending finish of an earlier one.
    platform::RunLoop::main().cancelPerforms(this);
    std::weak_ptr<GMKMapViewInternal> weak = weak_from_this();
    // After the scroll animation's length the rect goes to the engine if it is still pending; the
    // weak handle lets the view be destroyed first.
    platform::RunLoop::main().performAfter(platform::ScrollView::ScrollAnimationDuration, this, [weak] {
      if (auto self = weak.lock(); self && self->animatedMapRect) self->finishAnimatedZoom();
    });
    return;
  }
  const gmengine::_VRect r = GMKMapRectToVRect(rect);
  const auto cx = static_cast<int>((static_cast<std::int64_t>(r.left) + r.right) / 2);
  const auto cy = static_cast<int>((static_cast<std::int64_t>(r.top) + r.bottom) / 2);
  // The centre is set before the visible rect, both from the engine's integer rect, with the
  // midpoint summed in 64 bits.
  gmengine::MoveMapCenter(control, cx, cy, 0, 0, 0);
  gmengine::SetMapVisibleRect(control, r.left, r.top, r.right, r.bottom);
}

void GMKMapViewInternal::finishAnimatedZoom() {
  const platform::ScrollView& sv = *view_.scrollView_;
  // Nothing happens while the canvas still moves, and in that case the delegate is not told
  // either.
  if (sv.isDecelerating() || sv.isDragging()) return;
  if (animatedMapRect) {
    const GMKMapRect rect = *animatedMapRect;
    // The pending rect is cleared before it is applied, so a later finish does not apply it again.
    animatedMapRect.reset();
    setVisibleMapRect(rect, false);
  } else {
    // Without a pending rect, the canvas's own scale and offset decide the result.
    handleScrollViewPositionChange();
  }
  delegateRegionDidChangeAnimated(true);
}

bool GMKMapViewInternal::zoomIn() {
  // Input is disabled while an animation runs, and then there is no zoom and the result is false.
  if (!view_.content_->isUserInteractionEnabled()) return false;
  const platform::Rect f = view_.content_->frame();
  // Acts as a double tap at the canvas centre and returns its result.
  return tapDetectingViewGotDoubleTap(*view_.content_, {f.width() / 2, f.height() / 2});
}

bool GMKMapViewInternal::zoomOut() {
  if (!view_.content_->isUserInteractionEnabled()) return false;
  const platform::Rect f = view_.content_->frame();
  return tapDetectingViewGotTwoFingerTap(*view_.content_, {f.width() / 2, f.height() / 2});
}

bool GMKMapViewInternal::tapDetectingViewGotSingleTap(TapDetectingView&, platform::Point p) {
  gmengine::CMapControlBlock* control = this->control();
  if (control) {
    const platform::Point q = transformScrollViewPoint2SelfViewPoint(p);
    // The tap point is clamped before it becomes an int.
    const int x = static_cast<int>(std::clamp(q.x, -kMaxDragPoints, kMaxDragPoints));
    const int y = static_cast<int>(std::clamp(q.y, -kMaxDragPoints, kMaxDragPoints));
    // Hit test and move run at the same point, so a tap that starts a tap also ends it with no
    // offset.
    gmengine::MapControlTapHitTest(control, x, y);
    gmengine::MapControlTapMove(control, x, y);
  }
  // Any open callout closes, whether or not the engine was reached.
  clearPaopao();
  return true;
}

bool GMKMapViewInternal::tapDetectingViewGotDoubleTap(TapDetectingView&, platform::Point p) {
  gmengine::CMapControlBlock* control = this->control();
  // Returns true even when it does nothing: with no controller, a moving canvas or the top level.
  if (!control || Busy(*view_.scrollView_) || control->Status().level >= CMapStatus::kMaxLevel) return true;
  forbiddenUserInputForMap();
  clearPaopao();
  // Twice the size about the tapped point: one level up, the tapped point in the middle.
  delegateRegionWillChangeAnimated(true);
  platform::ScrollView& sv = *view_.scrollView_;
  // The zoom is not animated, so finishAnimatedZoom can hand it to the engine at once.
  sv.zoomToRect(zoomRectForScale(2 * sv.zoomScale(), p), false);
  finishAnimatedZoom();
  return true;
}

bool GMKMapViewInternal::tapDetectingViewGotTwoFingerTap(TapDetectingView&, platform::Point) {
  gmengine::CMapControlBlock* control = this->control();
  if (!control || Busy(*view_.scrollView_) || control->Status().level <= CMapStatus::kMinLevel) return true;
  forbiddenUserInputForMap();
  clearPaopao();
  delegateRegionWillChangeAnimated(true);
  platform::ScrollView& sv = *view_.scrollView_;
  // The touch point is ignored, and the canvas halves about its centre, so the map zooms out about
  // its middle.
  sv.zoomToRect(zoomRectForScale(0.5 * sv.zoomScale(), {contentSize.width / 2, contentSize.height / 2}),
                false);
  finishAnimatedZoom();
  return true;
}

bool GMKMapViewInternal::tapDetectingViewEndTouch(TapDetectingView&, platform::Point) {
  // The end of a touch puts the canvas back home at scale 1.
  restoreScrollViewStatus();
  return true;
}

// --- Scrolling and zooming of the canvas ----------------------------------------------------------

void GMKMapViewInternal::scrollViewDidScroll(platform::ScrollView&) {
  // Pins and callouts follow the canvas while it scrolls.
  transformAnnotationViewInScrolling();
  view_.content_->notifyDrag();
}

void GMKMapViewInternal::scrollViewWillBeginDragging(platform::ScrollView& sv) {
  // A drag that continues a fling or a pinch does not announce another change.
  if (!sv.isDecelerating() && !sv.isZooming()) delegateRegionWillChangeAnimated(true);
}

void GMKMapViewInternal::scrollViewDidEndDragging(platform::ScrollView& sv, bool willDecelerate) {
  // A drag that will decelerate is finished in scrollViewDidEndDecelerating instead.
  if (sv.isDecelerating() || sv.isZooming() || willDecelerate) return;
  handleScrollViewPositionChange();
  delegateRegionDidChangeAnimated(true);
}

void GMKMapViewInternal::scrollViewDidEndDecelerating(platform::ScrollView& sv) {
  if (sv.isZooming() || sv.isDragging()) return;
  handleScrollViewPositionChange();
  delegateRegionDidChangeAnimated(true);
}

void GMKMapViewInternal::scrollViewDidEndScrollingAnimation(platform::ScrollView& sv) {
  // A scrolling animation ends without telling the delegate.
  if (sv.isDecelerating() || sv.isZooming()) return;
  handleScrollViewPositionChange();
}

std::shared_ptr<platform::View> GMKMapViewInternal::viewForZoomingInScrollView(platform::ScrollView&) {
  // The canvas is the view the scroll view zooms.
  return view_.content_;
}

void GMKMapViewInternal::scrollViewWillBeginZooming(platform::ScrollView& sv, platform::View*) {
  if (!sv.isDecelerating() && !sv.isDragging()) delegateRegionWillChangeAnimated(true);
}

void GMKMapViewInternal::scrollViewDidZoom(platform::ScrollView&) {
  transformAnnotationViewInScrolling();
  view_.content_->notifyZoom();
}

void GMKMapViewInternal::scrollViewDidEndZooming(platform::ScrollView&, platform::View*, double) {
  // The end of a pinch and the end of an animated zoom share one finish.
  finishAnimatedZoom();
}

void GMKMapViewInternal::setShowsUserLocation(bool shows) {
  // An unchanged setting does nothing, so the delegate hears each change once.
  if (shows == showsUserLocation) return;
  gmengine::CAppLocation* location = this->location.lock().get();
  if (shows) {
    if (delegate) delegate->mapViewWillStartLocatingUser(view_);
    // Locating switches on in the engine after the delegate hears that it will start. Switching
    // off tells the delegate afterwards and removes the location pin and its callout.
    gmengine::SetAppLocationMode(location, 2);
  } else {
    gmengine::SetAppLocationMode(location, 1);
    if (delegate) delegate->mapViewDidStopLocatingUser(view_);
    if (locationView) {
      if (locationView->paopaoView()) locationView->paopaoView()->removeFromSuperview();
      locationView->removeFromSuperview();
    }
    locationView.reset();
  }
  showsUserLocation = shows;
}

}  // namespace mapsdk
