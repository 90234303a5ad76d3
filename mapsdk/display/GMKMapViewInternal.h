#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mapsdk/display/GMKMapView.h"
#include "mapsdk/display/GMKUserLocation.h"
#include "mapsdk/display/LocationView.h"
#include "mapsdk/display/PaopaoBaseView.h"
#include "mapsdk/display/TapDetectingView.h"
#include "mapsdk/raster/CVWnd.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScrollView.h"

namespace gmengine {
class CAppLocation;
class CMapControlBlock;
}  // namespace gmengine

namespace mapsdk {

class CMapStatus;

// The working half of a map view: gestures to engine moves and zooms, the annotation, overlay
// and user-location views with their bubbles, and the delegate's callbacks. It is the host the
// placed views convert through (in the map view's coordinates) and the delegate of the bubbles.
// Main thread.
class GMKMapViewInternal : public TapDetectingViewDelegate,
                           public platform::ScrollViewDelegate,
                           public gmengine::CVWndView,
                           public GMKAnnotationHost,
                           public PaopaoBaseViewDelegate,
                           public std::enable_shared_from_this<GMKMapViewInternal> {
 public:
  explicit GMKMapViewInternal(GMKMapView& view) : view_(view) {}

  // The engine's map controller and its window (null once the engine is gone), and its map status
  // (an empty one then): every conversion goes through it.
  gmengine::CMapControlBlock* control() const;
  gmengine::CVWnd* engineWindow() const;
  const CMapStatus& mapStatus() const;
  // The engine's screen record (the default one once the engine is gone) and a point of the map
  // view in engine pixels by it.
  const gmengine::CVScreenRecord& screen() const;
  static const gmengine::CVScreenRecord& screenOf(const gmengine::CMapControlBlock* block);
  GMKPixelPoint toPixel(double x, double y) const;
  // The engine window drew a new picture (it shows through the map view while that is on screen).
  void OnWindowUpdate(const gmengine::CVWnd&) override;
  // Held from the view's creation; they empty when the engine tears the controller and location
  // down.
  std::weak_ptr<gmengine::CMapControlBlock> controlBlock;
  std::weak_ptr<gmengine::CAppLocation> location;

  platform::Point convertCoordinate(const CLLocationCoordinate2D& coordinate,
                                    const platform::View* toView) const override;
  CLLocationCoordinate2D convertPoint(platform::Point point, const platform::View* fromView) const override;
  platform::Rect convertMapRect(const GMKMapRect& mapRect, const platform::View* toView) const override;
  GMKMapRect convertRect(const platform::Rect& rect, const platform::View* fromView) const override;
  int zoomLevel() const override;
  void onMoreButtonClicked() override;

  // The repaint's passes, overlays over the map picture, then annotations and the user location,
  // run again while a delegate's callback changes the map (as if its change had come after them);
  // the delegate is told of the views made once its pass is through.
  void layOut();
  bool isLayingOut() const { return layingOut_; }
  // A change while the passes run: they start again once the current one is through.
  void layOutAgain() { again_ = true; }
  void checkOverlayViews(std::vector<std::shared_ptr<GMKOverlayView>>& made);
  void checkAnnotationViews(std::vector<std::shared_ptr<GMKAnnotationView>>& made);
  // Whether the view stands for one of the map's annotations or its user location.
  bool isLaidOut(const std::shared_ptr<GMKAnnotationView>& view) const;
  // Places the user location's view when its point is on the canvas (and answers so); the layout
  // puts it on the canvas.
  bool showLocation();
  void removeAnnotationView(const GMKAnnotation* annotation);
  void removeOverlayView(const GMKOverlay* overlay);
  // Keeps a view taken off the map for reuse, up to the queue's limit.
  void enqueueForReuse(const std::shared_ptr<GMKAnnotationView>& view);
  // A pin view that animates its drop falls from the top of the map onto its place.
  void dropPin(const std::shared_ptr<GMKAnnotation>& annotation);
  // The drops of pins added during a layout, once it is through.
  void dropPending();
  void selectAnnotationView(const std::shared_ptr<GMKAnnotationView>& view, bool needClear, bool needNotify);
  void deselectAnnotationView(GMKAnnotationView& view);
  // Deselects the first selected view and answers it (null when none was).
  std::shared_ptr<GMKAnnotationView> clearPaopao();
  void updateAnnotationCoordinate(GMKAnnotationView& view);
  // The view of one of this map's annotations (or its user location) that a notification names.
  std::shared_ptr<GMKAnnotationView> ownView(const platform::Notification& note) const;

  // A gesture came to rest: the engine takes the canvas's move or zoom.
  void handleScrollViewPositionChange();
  void handleMapMove();
  void handleMapZoom();
  // The level step of a pinch ending at scale s and its factor (0 when the map only moves).
  static int levelStepForScale(double s, double& factor);
  void forbiddenScrollViewFunction();
  void restoreScrollViewFunction();
  void restoreScrollViewStatus();
  void forbiddenUserInputForMap();
  void restoreUserInputForMap();
  // Views keep their place on the map and their size while the canvas moves or zooms.
  void transformAnnotationViewInScrolling();
  void placeInScrolling(GMKAnnotationView& view);
  // A map-view point, taken at home, in the scroll view's content under the current zoom.
  platform::Point transformScreenPoint2ScrollViewPoint(platform::Point p) const;
  platform::Point transformScrollViewPoint2SelfViewPoint(platform::Point p) const;
  // Where a coordinate lies on the canvas while it is home; views are placed there, so that they
  // travel with the canvas while it is dragged.
  platform::Point canvasPoint(const CLLocationCoordinate2D& coordinate) const;
  void setAnnotationViewFrame(GMKAnnotationView& view, platform::Point center) const;
  void setVisibleMapRect(const GMKMapRect& rect, bool animated);
  platform::Rect zoomRectForScale(double scale, platform::Point center) const;
  // A zoom of the canvas came to its end: the engine takes the stored rect or the zoom itself.
  void finishAnimatedZoom();

  void scrollViewDidScroll(platform::ScrollView& sv) override;
  void scrollViewWillBeginDragging(platform::ScrollView& sv) override;
  void scrollViewDidEndDragging(platform::ScrollView& sv, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(platform::ScrollView& sv) override;
  void scrollViewDidEndScrollingAnimation(platform::ScrollView& sv) override;
  std::shared_ptr<platform::View> viewForZoomingInScrollView(platform::ScrollView& sv) override;
  void scrollViewWillBeginZooming(platform::ScrollView& sv, platform::View* view) override;
  void scrollViewDidZoom(platform::ScrollView& sv) override;
  void scrollViewDidEndZooming(platform::ScrollView& sv, platform::View* view, double scale) override;

  bool zoomIn();
  bool zoomOut();

  bool tapDetectingViewGotSingleTap(TapDetectingView& view, platform::Point p) override;
  bool tapDetectingViewGotDoubleTap(TapDetectingView& view, platform::Point p) override;
  bool tapDetectingViewGotTwoFingerTap(TapDetectingView& view, platform::Point p) override;
  bool tapDetectingViewEndTouch(TapDetectingView& view, platform::Point p) override;

  void delegateRegionWillChangeAnimated(bool animated);
  void delegateRegionDidChangeAnimated(bool animated);

  GMKMapViewDelegate* delegate = nullptr;
  // In the order they came; one may come twice.
  std::vector<std::shared_ptr<GMKAnnotation>> annotations;
  std::unordered_map<const GMKAnnotation*, std::shared_ptr<GMKAnnotationView>> annotationViews;
  std::vector<std::shared_ptr<GMKAnnotationView>> reuseQueue;
  std::vector<std::shared_ptr<GMKOverlay>> overlays;
  std::map<const GMKOverlay*, std::shared_ptr<GMKOverlayView>> overlayViews;
  std::shared_ptr<GMKUserLocation> userLocation;
  std::shared_ptr<LocationView> locationView;
  bool showsUserLocation = false;
  bool scrollEnabled = true;
  bool zoomEnabled = true;
  unsigned mapType = GMKMapTypeStandard;
  // Home offset and size of the canvas.
  platform::Point homeOffset;
  platform::Size contentSize;
  // The rect an animated visible-rect change shows once the canvas has zoomed.
  std::optional<GMKMapRect> animatedMapRect;

  void setShowsUserLocation(bool shows);

 private:
  // One entry of the list: its view laid out and answered (null when its point is off the
  // canvas, its view then recycled); a view made is collected in added.
  std::shared_ptr<GMKAnnotationView> layOutAnnotation(const std::shared_ptr<GMKAnnotation>& annotation,
                                                      std::vector<std::shared_ptr<GMKAnnotationView>>& added);

  GMKMapView& view_;
  bool layingOut_ = false;
  bool again_ = false;
  std::vector<std::shared_ptr<GMKAnnotation>> pendingDrops_;
  // The selected annotation view whose bubble the last layout showed.
  std::shared_ptr<GMKAnnotationView> shownSelection_;
};

}  // namespace mapsdk
