// The map view's annotation, bubble, overlay and user-location views.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "mapsdk/display/ActionPaopaoView.h"
#include "mapsdk/display/CMapStatus.h"
#include "mapsdk/display/GMKMapViewInternal.h"
#include "mapsdk/display/GMKPinAnnotationView.h"
#include "mapsdk/display/LocationSources.h"
#include "mapsdk/display/MapControlBlock.h"
#include "mapsdk/engine/CVGlobalMan.h"
#include "mapsdk/engine/CVMapEngine.h"
#include "mapsdk/raster/CVWnd.h"
#include "platform/foundation/Dictionary.h"

namespace mapsdk {

namespace {

// The reuse queue keeps at most this many views.
constexpr std::size_t kMaxReusableViews = 50;

// Membership is tested by pointer equality, so only the very same object counts. The layout uses
// it to see whether the delegate took an item off the map while it was being asked for a view.
template <typename T>
bool Listed(const std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A selected view's bubble sits on the canvas beside the view, not inside it, so it has to be
// taken off separately. The view keeps its selected flag; callers that need it cleared do that
// themselves.
void RemoveWithBubble(GMKAnnotationView& view) {
  if (view.isSelected() && view.paopaoView()) view.paopaoView()->removeFromSuperview();
  view.removeFromSuperview();
}

}  // namespace

// A worked case: a = {0,0,10,10} and b = {5,5,10,10} give x = 5, y = 5, w = min(10,15) − 5 = 5 and
// h = 5, so {5,5,5,5}. Rects that only touch, such as a and {10,0,5,5}, give w = 0: that is a
// zero-width rect, not the null rect, because only a negative extent counts as not meeting.
GMKMapRect GMKMapRectIntersection(const GMKMapRect& a, const GMKMapRect& b) {
  const double x = std::max(a.origin.x, b.origin.x);
  const double y = std::max(a.origin.y, b.origin.y);
  const double w = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width) - x;
  const double h = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height) - y;
  if (w < 0 || h < 0) return GMKMapRectNull();
  return {{x, y}, {w, h}};
}

// --- The map view's interface --------------------------------------------------------------------

void GMKMapView::registerAnnotationNotifications() {
  // Each observer captures this view and is registered with it as the owner. ownView accepts only
  // views this map lays out (or its location view), so a notification about another map's view is
  // ignored.
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(
      NotificationSelectAnnotationView, nullptr,
      [this](const platform::Notification& note) {
        if (auto v = internal_->ownView(note)) {
          // needClear closes any other open bubble first, and needNotify tells the delegate. A
          // view that is already selected is left alone, so it is not announced twice.
          if (!v->isSelected()) internal_->selectAnnotationView(v, true, true);
        }
      },
      this);
  center.addObserver(
      NotificationClearPaopao, nullptr, [this](const auto&) { internal_->clearPaopao(); }, this);
  center.addObserver(
      NotificationUptateAnnotationCoordinate, nullptr,
      [this](const platform::Notification& note) {
        // The annotation's coordinate is taken again from where the view now stands on the canvas.
        if (auto v = internal_->ownView(note)) internal_->updateAnnotationCoordinate(*v);
      },
      this);
  center.addObserver(
      NotificationLocationDidUpdate, nullptr,
      [this](const platform::Notification& note) {
        // Only the location object this view holds is reported; location updates posted for any
        // other object are ignored.
        auto& located = internal_->userLocation;
        if (!located || note.object != located.get()) return;
        if (internal_->delegate) internal_->delegate->mapViewDidUpdateUserLocation(*this, *located);
      },
      this);
  center.addObserver(
      NotificationLocationFail, nullptr,
      [this](const platform::Notification& note) {
        // When the notification carries no LocationFailure under "error", a default Error is
        // passed. The delegate therefore hears of every failure, even one that comes without
        // detail.
        if (!internal_->delegate) return;
        const platform::Value* error = note.userInfo ? note.userInfo->objectForKey("error") : nullptr;
        auto failure = error ? std::dynamic_pointer_cast<LocationFailure>(error->objectValue()) : nullptr;
        internal_->delegate->mapViewDidFailToLocateUserWithError(
            *this, failure ? failure->error() : platform::Error());
      },
      this);
}

std::shared_ptr<GMKUserLocation> GMKMapView::userLocation() const { return internal_->userLocation; }

const std::vector<std::shared_ptr<GMKAnnotation>>& GMKMapView::annotations() const {
  return internal_->annotations;
}

// Duplicates are not checked, so one annotation may be listed twice; the layout stands its view at
// the last entry. The repaint comes before dropPin because the drop needs the view and frame the
// layout makes.
void GMKMapView::addAnnotation(std::shared_ptr<GMKAnnotation> annotation) {
  if (!annotation) return;
  internal_->annotations.push_back(annotation);
  updateMap();
  internal_->dropPin(annotation);
}

void GMKMapView::addAnnotations(const std::vector<std::shared_ptr<GMKAnnotation>>& annotations) {
  // A copy: the list given may be annotations() itself.
  std::vector<std::shared_ptr<GMKAnnotation>> added;
  for (const auto& a : annotations) {
    if (a) added.push_back(a);
  }
  internal_->annotations.insert(internal_->annotations.end(), added.begin(), added.end());
  updateMap();
  // All the annotations are laid out by the single repaint above; each pin then falls on its own.
  for (const auto& a : added) internal_->dropPin(a);
}

void GMKMapView::removeAnnotation(const std::shared_ptr<GMKAnnotation>& annotation) {
  if (!annotation) return;
  // The copy keeps the annotation alive while it is erased from the list that may own it.
  // std::erase removes every equal entry, so an annotation added twice leaves entirely.
  const std::shared_ptr<GMKAnnotation> leaving = annotation;  // it may stand in the list given
  std::erase(internal_->annotations, leaving);
  // The view is deselected (the delegate is told) and queued for reuse before the repaint.
  internal_->removeAnnotationView(leaving.get());
  updateMap();
}

void GMKMapView::removeAnnotations(const std::vector<std::shared_ptr<GMKAnnotation>>& annotations) {
  // A copy: the list may be annotations() itself, and the delegate told of a deselection may change
  // the caller's.
  const std::vector<std::shared_ptr<GMKAnnotation>> leaving = annotations;
  // Each removal repaints, so removing n annotations repaints the map n times.
  for (const auto& a : leaving) removeAnnotation(a);
}

std::shared_ptr<GMKAnnotationView> GMKMapView::viewForAnnotation(
    const std::shared_ptr<GMKAnnotation>& annotation) const {
  if (!annotation) return nullptr;
  // The user location answers with the location view, which stays null until a fix has been laid
  // out on the canvas.
  if (annotation == internal_->userLocation) return internal_->locationView;
  auto it = internal_->annotationViews.find(annotation.get());
  return it == internal_->annotationViews.end() ? nullptr : it->second;
}

// The first queued view with a matching identifier is taken out of the queue and prepared for
// reuse. Views with an empty identifier are never queued, so an empty identifier always yields
// null.
std::shared_ptr<GMKAnnotationView> GMKMapView::dequeueReusableAnnotationViewWithIdentifier(
    const std::string& identifier) {
  auto& queue = internal_->reuseQueue;
  auto it = std::find_if(queue.begin(), queue.end(),
                         [&](const auto& v) { return v->reuseIdentifier() == identifier; });
  if (it == queue.end()) return nullptr;
  std::shared_ptr<GMKAnnotationView> view = *it;
  queue.erase(it);
  view->prepareForReuse();
  return view;
}

void GMKMapView::selectAnnotation(const std::shared_ptr<GMKAnnotation>& annotation, bool) {
  // Only a laid-out view can be selected. An annotation whose point lies off the canvas has no
  // view, so nothing happens.
  auto view = viewForAnnotation(annotation);
  if (view && !view->isSelected()) internal_->selectAnnotationView(view, true, true);
}

void GMKMapView::deselectAnnotation(const std::shared_ptr<GMKAnnotation>& annotation, bool) {
  auto view = viewForAnnotation(annotation);
  if (view && view->isSelected()) internal_->deselectAnnotationView(*view);
}

const std::vector<std::shared_ptr<GMKOverlay>>& GMKMapView::overlays() const { return internal_->overlays; }

// Overlays are not de-duplicated; the same overlay may be listed more than once.
void GMKMapView::addOverlay(std::shared_ptr<GMKOverlay> overlay) {
  if (!overlay) return;
  internal_->overlays.push_back(std::move(overlay));
  updateMap();
}

void GMKMapView::addOverlays(const std::vector<std::shared_ptr<GMKOverlay>>& overlays) {
  for (const auto& o : overlays) {
    if (o) internal_->overlays.push_back(o);
  }
  updateMap();
}

void GMKMapView::insertOverlay(std::shared_ptr<GMKOverlay> overlay, std::size_t index) {
  if (!overlay) return;
  auto& list = internal_->overlays;
  // The index is clamped to the list's size. With 3 overlays, index 7 becomes 3 and appends; index
  // 0 puts the overlay at the bottom.
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), std::move(overlay));
  updateMap();
}

void GMKMapView::exchangeOverlayAtIndex(std::size_t index1, std::size_t index2) {
  auto& list = internal_->overlays;
  // Equal in-range indexes swap an entry with itself, which still repaints.
  if (index1 >= list.size() || index2 >= list.size()) return;
  std::swap(list[index1], list[index2]);
  updateMap();
}

namespace {

// Just after (or at) the sibling's place; nothing is inserted when the sibling is not listed.
void InsertBeside(std::vector<std::shared_ptr<GMKOverlay>>& list, std::shared_ptr<GMKOverlay> overlay,
                  const std::shared_ptr<GMKOverlay>& sibling, bool above) {
  // Only the sibling's first occurrence counts. With [A,B] and sibling A, above gives [A,X,B] and
  // below gives [X,A,B].
  if (auto it = std::find(list.begin(), list.end(), sibling); it != list.end())
    list.insert(above ? it + 1 : it, std::move(overlay));
}

}  // namespace

void GMKMapView::insertOverlayAboveOverlay(std::shared_ptr<GMKOverlay> overlay,
                                           const std::shared_ptr<GMKOverlay>& sibling) {
  if (!overlay || !sibling) return;
  InsertBeside(internal_->overlays, std::move(overlay), sibling, true);
  updateMap();
}

void GMKMapView::insertOverlayBelowOverlay(std::shared_ptr<GMKOverlay> overlay,
                                           const std::shared_ptr<GMKOverlay>& sibling) {
  if (!overlay || !sibling) return;
  InsertBeside(internal_->overlays, std::move(overlay), sibling, false);
  updateMap();
}

void GMKMapView::removeOverlay(const std::shared_ptr<GMKOverlay>& overlay) {
  if (!overlay) return;
  // The view comes off the map before the overlay leaves the list. std::remove erases every entry
  // equal to the overlay.
  internal_->removeOverlayView(overlay.get());
  auto& list = internal_->overlays;
  list.erase(std::remove(list.begin(), list.end(), overlay), list.end());
  updateMap();
}

void GMKMapView::removeOverlays(const std::vector<std::shared_ptr<GMKOverlay>>& overlays) {
  // Keying by raw pointer counts duplicates once. A list that is empty or all null returns without
  // a repaint.
  std::set<const GMKOverlay*> leaving;
  for (const auto& o : overlays) {
    if (o) leaving.insert(o.get());
  }
  if (leaving.empty()) return;
  for (const GMKOverlay* o : leaving) internal_->removeOverlayView(o);
  std::erase_if(internal_->overlays, [&](const auto& o) { return leaving.count(o.get()) > 0; });
  updateMap();
}

std::shared_ptr<GMKOverlayView> GMKMapView::viewForOverlay(const std::shared_ptr<GMKOverlay>& overlay) const {
  if (!overlay) return nullptr;
  // An overlay has a view only once a layout has found it on the visible map and the delegate gave
  // one.
  auto it = internal_->overlayViews.find(overlay.get());
  return it == internal_->overlayViews.end() ? nullptr : it->second;
}

// --- The working half: views taken off -------------------------------------------------------

void GMKMapViewInternal::enqueueForReuse(const std::shared_ptr<GMKAnnotationView>& v) {
  // A view with no identifier is not kept. Once 50 views wait, further ones are not queued, so the
  // queue holds no more for this map.
  if (!v->reuseIdentifier().empty() && reuseQueue.size() < kMaxReusableViews) reuseQueue.push_back(v);
}

void GMKMapViewInternal::removeOverlayView(const GMKOverlay* overlay) {
  if (auto it = overlayViews.find(overlay); it != overlayViews.end()) {
    it->second->removeFromSuperview();
    overlayViews.erase(it);
  }
}

// --- The working half: host conversions ----------------------------------------------------------

platform::Point GMKMapViewInternal::convertCoordinate(const CLLocationCoordinate2D& coordinate,
                                                      const platform::View* toView) const {
  // A null view converts in this map view's own coordinates.
  return view_.convertCoordinate(coordinate, toView ? toView : &view_);
}

CLLocationCoordinate2D GMKMapViewInternal::convertPoint(platform::Point point,
                                                        const platform::View* fromView) const {
  return view_.convertPoint(point, fromView ? fromView : &view_);
}

platform::Rect GMKMapViewInternal::convertMapRect(const GMKMapRect& mapRect,
                                                  const platform::View* toView) const {
  return view_.convertMapRect(mapRect, toView ? toView : &view_);
}

GMKMapRect GMKMapViewInternal::convertRect(const platform::Rect& rect, const platform::View* fromView) const {
  return view_.convertRectToMapRect(rect, fromView ? fromView : &view_);
}

int GMKMapViewInternal::zoomLevel() const { return view_.zoomLevel(); }

// The canvas point is the view point shifted by the home offset. For example, view point (10,20)
// with home offset (100,200) lies at (110,220) on the canvas.
platform::Point GMKMapViewInternal::canvasPoint(const CLLocationCoordinate2D& coordinate) const {
  const platform::Point p = view_.convertCoordinateToPoint(coordinate);
  return {p.x + homeOffset.x, p.y + homeOffset.y};
}

// --- The working half: passes ---------------------------------------------------------------------

namespace {

// The canvas holds annotations up to two view sizes off the visible map, so a drag shows them.
bool OnCanvas(platform::Point p, platform::Size canvas) {
  // Bounds are half open: a point at x = width is off the canvas.
  return p.x >= 0 && p.x < canvas.width && p.y >= 0 && p.y < canvas.height;
}

}  // namespace

void GMKMapViewInternal::layOut() {
  // The strong reference keeps the working half alive even if a delegate callback drops the map
  // view in the middle of the pass.
  auto keep = shared_from_this();
  // While this flag is set, dropPin queues its pins instead of animating views that are not laid
  // out yet.
  layingOut_ = true;
  std::vector<std::shared_ptr<GMKOverlayView>> overlaysMade;
  std::vector<std::shared_ptr<GMKAnnotationView>> pinsMade;
  // again_ restarts both passes when a delegate callback changed the map; the annotation pass is
  // skipped whenever the overlay pass restarts. The made lists carry over between rounds, so views
  // made in an interrupted round are still announced if they remain the map's.
  do {
    again_ = false;
    checkOverlayViews(overlaysMade);
    if (!again_) checkAnnotationViews(pinsMade);
  } while (again_);
  layingOut_ = false;
}

void GMKMapViewInternal::checkOverlayViews(std::vector<std::shared_ptr<GMKOverlayView>>& made) {
  // Every overlay view is taken off and added back in list order, which leaves the last overlay on
  // top.
  for (auto& [key, v] : overlayViews) v->removeFromSuperview();
  const GMKMapRect visible = view_.visibleMapRect();
  const double scale = 1.0 / static_cast<double>(CMapStatus::UnitsPerPixel(view_.zoomLevel()));
  const auto list = overlays;  // the delegate may change the list
  for (const auto& overlay : list) {
    const GMKMapRect bounds = overlay->boundingMapRect();
    // The overlay's own intersectsMapRect answer is used when it gives one; otherwise its bounding
    // rect is tested against the visible rect.
    if (!overlay->intersectsMapRect(visible).value_or(GMKMapRectIntersectsRect(visible, bounds))) continue;
    std::shared_ptr<GMKOverlayView> v;
    if (auto it = overlayViews.find(overlay.get()); it != overlayViews.end()) {
      v = it->second;
    } else {
      if (delegate) v = delegate->mapViewViewForOverlay(view_, overlay);
      // One the delegate took off while it was asked gets no view.
      if (v && Listed(overlays, overlay)) {
        v->initDelegate(weak_from_this());
        overlayViews[overlay.get()] = v;
        made.push_back(v);
      }
      // The delegate changed the map: the pass starts again over the list as it is.
      if (again_) return;
      if (!v || !Listed(overlays, overlay)) continue;
    }
    // The frame covers only the visible part of the overlay's bounds.
    const GMKMapRect r = GMKMapRectIntersection(visible, bounds);
    if (GMKMapRectIsNull(r)) continue;
    // The bitmap lies where the map view does while the canvas is home.
    v->setFrame(view_.convertMapRect(r, &view_));
    view_.mapView_->addSubview(v);
    // The partial redraw is asked for only when the view can draw at this scale; a full redisplay
    // is asked for in any case.
    if (v->canDrawMapRect(r, scale)) v->setNeedsDisplayInMapRect(r);
    v->setNeedsDisplay();
  }
  // The views made by this layout that are still the map's.
  std::erase_if(made, [&](const auto& v) {
    return std::none_of(overlayViews.begin(), overlayViews.end(),
                        [&](const auto& e) { return e.second == v; });
  });
  if (made.empty()) return;
  // made is left empty so that a later round in layOut does not announce these views again.
  const auto views = std::move(made);
  made.clear();
  if (delegate) delegate->mapViewDidAddOverlayViews(view_, views);
}

std::shared_ptr<GMKAnnotationView> GMKMapViewInternal::layOutAnnotation(
    const std::shared_ptr<GMKAnnotation>& annotation,
    std::vector<std::shared_ptr<GMKAnnotationView>>& added) {
  const GMKAnnotation* key = annotation.get();
  const platform::Point c = canvasPoint(annotation->coordinate());
  auto it = annotationViews.find(key);
  // An annotation leaving the canvas loses its view: the view is deselected with the delegate told
  // and queued for reuse, still holding its annotation.
  if (!OnCanvas(c, contentSize)) {
    if (it == annotationViews.end()) return nullptr;
    std::shared_ptr<GMKAnnotationView> v = it->second;
    annotationViews.erase(it);
    RemoveWithBubble(*v);
    if (v == shownSelection_) shownSelection_.reset();
    if (v->isSelected()) {
      v->setSelected(false);
      if (delegate) delegate->mapViewDidDeselectAnnotationView(view_, *v);
    }
    enqueueForReuse(v);
    return nullptr;
  }
  std::shared_ptr<GMKAnnotationView> v;
  if (it != annotationViews.end()) {
    v = it->second;
  } else {
    // The delegate may remove annotations while it is asked, which is why the list is checked
    // again right after.
    if (delegate) v = delegate->mapViewViewForAnnotation(view_, annotation);
    if (!Listed(annotations, annotation)) {
      // Taken off by the delegate while it was asked: the view it gave is not stood, it waits for
      // reuse as the view of a pin taken off does.
      if (v) {
        v->setAnnotation(nullptr);
        enqueueForReuse(v);
      }
      return nullptr;
    }
    // With no delegate, or a null answer, the annotation gets a red pin.
    if (!v) v = std::make_shared<GMKPinAnnotationView>(annotation, "pin_red");
    v->setMapView(weak_from_this());
    annotationViews[key] = v;
    added.push_back(v);
  }
  setAnnotationViewFrame(*v, c);
  return v;
}

bool GMKMapViewInternal::isLaidOut(const std::shared_ptr<GMKAnnotationView>& v) const {
  // The location view always counts as laid out. Any other view must be exactly the one recorded
  // for its annotation.
  if (v == locationView) return true;
  auto it = v->annotation() ? annotationViews.find(v->annotation().get()) : annotationViews.end();
  return it != annotationViews.end() && it->second == v;
}

void GMKMapViewInternal::checkAnnotationViews(std::vector<std::shared_ptr<GMKAnnotationView>>& made) {
  platform::View& canvas = *view_.scrollView_;
  // The views that stay are not taken off the canvas: only what leaves it goes, and the order
  // (the user location, its bubble, the views in the list's order, the selected one's bubble on
  // top) is put right when it is not.
  std::vector<std::shared_ptr<platform::View>> order;
  // showLocation runs last, only when the switch is on and a location object exists, and it also
  // places the location view as a side effect.
  const bool located = showsUserLocation && userLocation && showLocation();
  if (!located && locationView) RemoveWithBubble(*locationView);
  if (located) {
    order.push_back(locationView);
    if (locationView->isSelected() && locationView->paopaoView() &&
        locationView->paopaoView()->superviewPointer() == &canvas)
      order.push_back(locationView->paopaoView());
  }

  // A bubble whose view was deselected elsewhere is no longer tracked.
  if (shownSelection_ && !shownSelection_->isSelected()) shownSelection_.reset();
  std::shared_ptr<GMKAnnotationView> selected;
  // Pins begin after the location view and its bubble in the wanted order.
  const std::size_t firstPin = order.size();
  const auto list = annotations;  // the delegate may change the list
  for (const auto& annotation : list) {
    std::shared_ptr<GMKAnnotationView> v = layOutAnnotation(annotation, made);
    // The delegate changed the map: the pass starts again over the list as it is.
    if (again_) return;
    if (!v) continue;
    order.push_back(v);
    if (v->isSelected()) {
      // A view selected earlier in the list loses its bubble to this one.
      if (selected && selected != v && selected->paopaoView()) selected->paopaoView()->removeFromSuperview();
      selected = v;
    }
  }
  {
    // A view stands where its annotation's last entry does (one may come twice).
    std::map<const platform::View*, std::size_t> last;
    // A worked case: from firstPin, [A,B,A] records the last index of A as 2 and of B as 1, so the
    // list is kept as [B,A].
    for (std::size_t i = firstPin; i < order.size(); ++i) last[order[i].get()] = i;
    std::size_t out = firstPin;
    for (std::size_t i = firstPin; i < order.size(); ++i) {
      if (last[order[i].get()] == i) order[out++] = order[i];
    }
    order.resize(out);
  }
  // When the selection moved to another view, the previous view's bubble comes off.
  if (shownSelection_ && shownSelection_ != selected && shownSelection_->paopaoView())
    shownSelection_->paopaoView()->removeFromSuperview();
  shownSelection_ = selected;
  if (selected) {
    // Selecting again without clearing or notifying moves the bubble to the view's new anchor.
    selectAnnotationView(selected, false, false);
    if (selected->paopaoView() && selected->paopaoView()->superviewPointer() == &canvas)
      order.push_back(selected->paopaoView());
  }
  // Already in order on top of the canvas's other views: nothing moves.
  const auto& now = canvas.subviews();
  // Only the tail of the canvas's subviews is compared. Subviews [map,X,L,A,B] against the order
  // [L,A,B] match, so nothing is re-added; any mismatch re-adds every view of the order in turn.
  bool inOrder = now.size() >= order.size();
  for (std::size_t i = 0; inOrder && i < order.size(); ++i) {
    inOrder = now[now.size() - order.size() + i] == order[i];
  }
  if (!inOrder) {
    for (const auto& v : order) canvas.addSubview(v);
  }
  // The views made by this layout that are still the map's.
  std::erase_if(made, [&](const auto& v) { return !isLaidOut(v); });
  if (made.empty()) return;
  const auto views = std::move(made);
  made.clear();
  if (delegate) delegate->mapViewDidAddAnnotationViews(view_, views);
}

bool GMKMapViewInternal::showLocation() {
  // Before the first fix there is nothing to show; the caller then takes the view off.
  if (!userLocation->location()) return false;
  const platform::Point c = canvasPoint(userLocation->coordinate());
  if (!OnCanvas(c, contentSize)) {
    if (locationView) {
      RemoveWithBubble(*locationView);
      // Off the canvas, the location view is deselected without telling the delegate.
      locationView->setSelected(false);
    }
    return false;
  }
  if (!locationView) {
    // The location view is made on the first fix that lands on the canvas. Its empty identifier
    // keeps it out of the reuse queue.
    locationView = std::make_shared<LocationView>(userLocation, "");
    locationView->setMapView(weak_from_this());
  }
  locationView->needRect();
  setAnnotationViewFrame(*locationView, c);
  locationView->setNeedsDisplay();
  // Re-selecting keeps an open bubble at the moved anchor.
  if (locationView->isSelected()) selectAnnotationView(locationView, false, false);
  return true;
}

void GMKMapViewInternal::dropPin(const std::shared_ptr<GMKAnnotation>& annotation) {
  // Added from a delegate's callback during a layout: it falls once that layout has stood it.
  if (layingOut_) {
    pendingDrops_.push_back(annotation);
    return;
  }
  auto it = annotationViews.find(annotation.get());
  if (it == annotationViews.end()) return;
  auto pin = std::dynamic_pointer_cast<GMKPinAnnotationView>(it->second);
  if (!pin || !pin->animatesDrop()) return;
  // From the top edge of the visible map down to its place, only when that place is visible.
  const platform::Rect f = pin->frame();
  const double y1 = std::trunc(f.y());
  const double x = transformScrollViewPoint2SelfViewPoint(f.origin).x;
  const platform::Point top = transformScreenPoint2ScrollViewPoint({x, 0});
  const platform::Point bottom = transformScreenPoint2ScrollViewPoint({x, view_.bounds().size.height});
  if (!(top.y < y1 && y1 < bottom.y)) return;
  pin->setFrame({top.x, top.y, f.width(), f.height()});
  // The duration is the fall distance over 200, clamped to between 0.5 and 1. A fall of 150 takes
  // 0.75 s, one of 50 takes 0.5 s and one of 400 takes 1 s.
  platform::View::animate(std::clamp((y1 - top.y) / 200, 0.5, 1.0), [&] {
    pin->setFrame({top.x, y1, f.width(), f.height()});
  });
}

void GMKMapViewInternal::dropPending() {
  // The list is emptied before any drop, so drops queued while these run land in a fresh list.
  const auto drops = std::move(pendingDrops_);
  pendingDrops_.clear();
  for (const auto& a : drops) dropPin(a);
}

void GMKMapViewInternal::removeAnnotationView(const GMKAnnotation* annotation) {
  auto it = annotationViews.find(annotation);
  if (it == annotationViews.end()) return;
  std::shared_ptr<GMKAnnotationView> v = it->second;
  annotationViews.erase(it);
  // Deselection tells the delegate before the view is detached from its annotation.
  if (v->isSelected()) deselectAnnotationView(*v);
  if (v == shownSelection_) shownSelection_.reset();
  // Clearing the annotation keeps the queued view from holding the removed annotation.
  v->setAnnotation(nullptr);
  // The same queue as the layout's, under the same limit: a map whose pins are replaced page
  // after page holds no more views than that.
  enqueueForReuse(v);
  v->removeFromSuperview();
}

void GMKMapViewInternal::selectAnnotationView(const std::shared_ptr<GMKAnnotationView>& v, bool needClear,
                                              bool needNotify) {
  // At most one bubble is open at a time: the selected view, if any, is closed and the delegate
  // told first.
  if (needClear) {
    clearPaopao();
    // The delegate told of the deselection took this view's pin off the map.
    if (!isLaidOut(v)) return;
  }
  v->setSelected(true);
  // The location view is not tracked as the shown selection; its bubble is ordered through the
  // location branch of the layout.
  if (v != locationView) shownSelection_ = v;
  if (v->canShowCallout()) {
    const std::shared_ptr<GMKAnnotation>& annotation = v->annotation();
    std::optional<std::string> title = annotation ? annotation->title() : std::nullopt;
    // Nothing to show in a bubble: the selection stays quiet.
    if (!title) return;
    std::optional<std::string> subtitle = annotation->subtitle();
    auto bubble = std::dynamic_pointer_cast<PaopaoBaseView>(v->paopaoView());
    if (!bubble) {
      // The bubble is made once per view and kept, with the accessory views the view has at that
      // moment.
      bubble = ActionPaopaoView::create(v->leftCalloutAccessoryView(), v->rightCalloutAccessoryView());
      bubble->setDelegate(std::weak_ptr<PaopaoBaseViewDelegate>(shared_from_this()));
      v->setPaopaoView(bubble);
    }
    bubble->setText(title, subtitle);
    bubble->showAtPoint(v->calloutAnchor());
    // One already shown keeps its place: the layout puts the canvas in order.
    if (bubble->superviewPointer() != view_.scrollView_.get()) view_.scrollView_->addSubview(bubble);
  }
  if (needNotify && delegate) delegate->mapViewDidSelectAnnotationView(view_, *v);
}

void GMKMapViewInternal::deselectAnnotationView(GMKAnnotationView& v) {
  v.setSelected(false);
  if (shownSelection_.get() == &v) shownSelection_.reset();
  if (v.paopaoView()) v.paopaoView()->removeFromSuperview();
  if (delegate) delegate->mapViewDidDeselectAnnotationView(view_, v);
}

// The first selected view in the view map is taken, and the location view only when no pin is
// selected. It is returned so a bubble tap can report which view it closed.
std::shared_ptr<GMKAnnotationView> GMKMapViewInternal::clearPaopao() {
  std::shared_ptr<GMKAnnotationView> found;
  for (auto& [key, v] : annotationViews) {
    if (v->isSelected()) {
      found = v;
      break;
    }
  }
  if (!found && locationView && locationView->isSelected()) found = locationView;
  if (found) deselectAnnotationView(*found);
  return found;
}

void GMKMapViewInternal::onMoreButtonClicked() {
  // Tapping the bubble's body closes the bubble (the delegate hears of the deselection) and then
  // reports the view.
  if (auto v = clearPaopao(); v && delegate) delegate->mapViewAnnotationViewForBubble(view_, *v);
}

void GMKMapViewInternal::updateAnnotationCoordinate(GMKAnnotationView& v) {
  const std::shared_ptr<GMKAnnotation>& annotation = v.annotation();
  if (!annotation) return;
  const platform::Rect f = v.frame();
  // The foot is the frame's centre minus the centre offset. For example, frame (100,200,20,40)
  // with offset (0,−20) gives (110,240).
  const platform::Point foot{f.x() - v.centerOffset().x + f.width() / 2,
                             f.y() - v.centerOffset().y + f.height() / 2};
  const platform::View* in = v.superviewPointer();
  // When the annotation does not take the new coordinate, the delegate is not told of a drag
  // ending.
  if (!annotation->setCoordinate(convertPoint(foot, in ? in : view_.scrollView_.get()))) return;
  if (delegate) {
    delegate->mapViewAnnotationViewDidChangeDragState(view_, v, GMKAnnotationViewDragState::Ending,
                                                      GMKAnnotationViewDragState::Dragging);
  }
}

std::shared_ptr<GMKAnnotationView> GMKMapViewInternal::ownView(const platform::Notification& note) const {
  // A view is accepted only when it is this map's location view or the very view recorded for its
  // annotation, so views from other maps or ones already replaced yield null.
  if (!note.userInfo) return nullptr;
  const platform::Value* value = note.userInfo->objectForKey("view");
  auto v = value ? value->as<GMKAnnotationView>() : nullptr;
  if (!v) return nullptr;
  if (v == locationView) return v;
  auto it = v->annotation() ? annotationViews.find(v->annotation().get()) : annotationViews.end();
  return it != annotationViews.end() && it->second == v ? v : nullptr;
}

}  // namespace mapsdk
