#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mapsdk/display/GMKAnnotation.h"
#include "mapsdk/display/GMKAnnotationView.h"
#include "mapsdk/display/GMKGeometry.h"
#include "mapsdk/display/GMKOverlayView.h"
#include "mapsdk/display/GMKUserLocation.h"
#include "platform/foundation/Coding.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

namespace platform {
class KeyedUnarchiver;
struct Error;
}  // namespace platform

namespace mapsdk {

class GMKMapView;
class GMKMapViewInternal;
class TapDetectingView;

// Map types (a bit set).
enum GMKMapType : unsigned { GMKMapTypeStandard = 1, GMKMapTypeTrafficOn = 2, GMKMapTypeSatellite = 4 };

// What a map view tells its delegate; every method optional (not implemented by default).
class GMKMapViewDelegate {
 public:
  virtual ~GMKMapViewDelegate() = default;
  virtual bool mapViewRegionWillChangeAnimated(GMKMapView&, bool) { return false; }
  virtual bool mapViewRegionDidChangeAnimated(GMKMapView&, bool) { return false; }
  virtual bool mapViewWillStartLocatingUser(GMKMapView&) { return false; }
  virtual bool mapViewDidStopLocatingUser(GMKMapView&) { return false; }
  virtual bool mapViewDidUpdateUserLocation(GMKMapView&, GMKUserLocation&) { return false; }
  // Every failure to locate the user, whether the user location is shown or not.
  virtual bool mapViewDidFailToLocateUserWithError(GMKMapView&, const platform::Error&) { return false; }
  // Null: the map stands a red pin for the annotation.
  virtual std::shared_ptr<GMKAnnotationView> mapViewViewForAnnotation(GMKMapView&,
                                                                      const std::shared_ptr<GMKAnnotation>&) {
    return nullptr;
  }
  virtual bool mapViewDidAddAnnotationViews(GMKMapView&,
                                            const std::vector<std::shared_ptr<GMKAnnotationView>>&) {
    return false;
  }
  virtual bool mapViewDidSelectAnnotationView(GMKMapView&, GMKAnnotationView&) { return false; }
  virtual bool mapViewDidDeselectAnnotationView(GMKMapView&, GMKAnnotationView&) { return false; }
  // The body of a selected view's bubble was tapped (the bubble has closed).
  virtual bool mapViewAnnotationViewForBubble(GMKMapView&, GMKAnnotationView&) { return false; }
  virtual bool mapViewAnnotationViewDidChangeDragState(GMKMapView&, GMKAnnotationView&,
                                                       GMKAnnotationViewDragState,
                                                       GMKAnnotationViewDragState) {
    return false;
  }
  // Null: the overlay is not drawn.
  virtual std::shared_ptr<GMKOverlayView> mapViewViewForOverlay(GMKMapView&,
                                                                const std::shared_ptr<GMKOverlay>&) {
    return nullptr;
  }
  virtual bool mapViewDidAddOverlayViews(GMKMapView&, const std::vector<std::shared_ptr<GMKOverlayView>>&) {
    return false;
  }
};

// The common part of two map rects; the null rect when they do not meet.
GMKMapRect GMKMapRectIntersection(const GMKMapRect& a, const GMKMapRect& b);

// Shows the engine's map image.
class GeoMapView : public platform::ImageView {
 public:
  using platform::ImageView::ImageView;
  void setMapImage(std::shared_ptr<platform::Image> image) { setImage(std::move(image)); }
  const std::shared_ptr<platform::Image>& getMapImage() const { return image(); }
};

// Insets from the edges of the map view, in points.
struct GMKEdgePadding {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
};

// The map widget: shows the bitmap the engine's map controller draws. The bitmap lies in the
// middle of a canvas five view sizes wide and high that a scroll view pans and pinches, annotation
// views riding on it; when a gesture comes to rest the engine moves or zooms and the canvas goes
// back home under the new bitmap. The first map view of the process creates the engine window,
// the map controller and the location object; later ones share them. Made with create(); none
// without a map engine (GMKMapManager). Main thread.
class GMKMapView : public platform::View, public platform::Coding {
 public:
  static std::shared_ptr<GMKMapView> create(platform::Rect frame);
  // A map view restored from what encodeWithCoder wrote: its visible rect, map type and
  // user-location switch; keys that are absent (or a rect of another length) keep the defaults.
  static std::shared_ptr<GMKMapView> create(platform::Rect frame, const platform::KeyedUnarchiver& coder);
  ~GMKMapView() override;

  std::string classForCoder() const override { return "GMKMapView"; }
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;

  void setFrame(platform::Rect frame) override;
  void willMoveToWindow(platform::Window* window) override;
  void setDelegate(GMKMapViewDelegate* delegate);
  GMKMapViewDelegate* delegate() const;

  void setMapType(unsigned type);
  unsigned mapType() const;
  void setZoomLevel(int level);
  int zoomLevel() const;
  bool zoomIn();
  bool zoomOut();
  void setCenterCoordinate(CLLocationCoordinate2D coordinate, bool animated = false);
  CLLocationCoordinate2D centerCoordinate() const;
  // Animated: the canvas zooms to the rect first and the engine follows when that ends.
  void setVisibleMapRect(const GMKMapRect& rect, bool animated = false);
  void setVisibleMapRect(const GMKMapRect& rect, const GMKEdgePadding& padding, bool animated);
  GMKMapRect visibleMapRect() const;
  GMKMapRect mapRectThatFits(const GMKMapRect& rect) const;
  // The view-sized rect, at the first level whose scale holds the rect within the insets,
  // centred on the rect.
  GMKMapRect mapRectThatFits(const GMKMapRect& rect, const GMKEdgePadding& padding) const;
  // A region is shown as the map rect of its corners, centred on its centre's map point.
  void setRegion(const GMKCoordinateRegion& region, bool animated = false);
  GMKCoordinateRegion region() const;
  GMKCoordinateRegion regionThatFits(const GMKCoordinateRegion& region) const;
  // Pinching and the zoom taps stay blocked until the next repaint, which brings the setting in.
  void setZoomEnabled(bool enabled);
  bool isZoomEnabled() const;
  void setScrollEnabled(bool enabled);
  bool isScrollEnabled() const;

  // View points of this view to coordinates and back.
  platform::Point convertCoordinateToPoint(CLLocationCoordinate2D coordinate) const;
  CLLocationCoordinate2D convertPointToCoordinate(platform::Point point) const;
  // The same in the coordinates of another view (null: the window).
  platform::Point convertCoordinate(CLLocationCoordinate2D coordinate, const platform::View* toView) const;
  CLLocationCoordinate2D convertPoint(platform::Point point, const platform::View* fromView) const;
  // A map rect of zero width or height keeps its zero extent.
  platform::Rect convertMapRect(const GMKMapRect& rect, const platform::View* toView) const;
  platform::Rect convertRegion(const GMKCoordinateRegion& region, const platform::View* toView) const;
  GMKMapRect convertRectToMapRect(const platform::Rect& rect, const platform::View* fromView) const;
  GMKCoordinateRegion convertRectToRegion(const platform::Rect& rect, const platform::View* fromView) const;

  void setShowsUserLocation(bool shows);
  bool showsUserLocation() const;

  // The user's position, titled "我的位置", from the view's creation to its end (whether shown or
  // not); it has no location until a fix comes.
  std::shared_ptr<GMKUserLocation> userLocation() const;
  // The user's settled position lies on the visible map.
  bool isUserLocationVisible() const;

  // Annotations stand on the map as views the delegate gives (a red pin by default), laid out
  // on every repaint while their point lies within two view sizes of the visible map. Adding or
  // removing annotations or overlays repaints the map within the call: every view is laid out
  // again (a coordinate changed behind the map's back among them), the delegate is asked for the
  // views and told of them, and a dropping pin falls, before it returns (nothing while a gesture
  // runs: the repaint after it does that).
  const std::vector<std::shared_ptr<GMKAnnotation>>& annotations() const;
  void addAnnotation(std::shared_ptr<GMKAnnotation> annotation);
  void addAnnotations(const std::vector<std::shared_ptr<GMKAnnotation>>& annotations);
  void removeAnnotation(const std::shared_ptr<GMKAnnotation>& annotation);
  void removeAnnotations(const std::vector<std::shared_ptr<GMKAnnotation>>& annotations);
  // The laid-out view of an annotation; null when it has none.
  std::shared_ptr<GMKAnnotationView> viewForAnnotation(
      const std::shared_ptr<GMKAnnotation>& annotation) const;
  std::shared_ptr<GMKAnnotationView> dequeueReusableAnnotationViewWithIdentifier(
      const std::string& identifier);
  // Selection opens the view's bubble (when its annotation has a title) and tells the delegate.
  void selectAnnotation(const std::shared_ptr<GMKAnnotation>& annotation, bool animated = false);
  void deselectAnnotation(const std::shared_ptr<GMKAnnotation>& annotation, bool animated = false);

  // Overlays are drawn by the views the delegate gives, over the map and under the annotations,
  // in the order of the list (the last on top).
  const std::vector<std::shared_ptr<GMKOverlay>>& overlays() const;
  void addOverlay(std::shared_ptr<GMKOverlay> overlay);
  void addOverlays(const std::vector<std::shared_ptr<GMKOverlay>>& overlays);
  void removeOverlay(const std::shared_ptr<GMKOverlay>& overlay);
  void removeOverlays(const std::vector<std::shared_ptr<GMKOverlay>>& overlays);
  // An index past the end appends.
  void insertOverlay(std::shared_ptr<GMKOverlay> overlay, std::size_t index);
  // Nothing unless both indexes are in the list.
  void exchangeOverlayAtIndex(std::size_t index1, std::size_t index2);
  // Nothing is inserted when the sibling is not in the list.
  void insertOverlayAboveOverlay(std::shared_ptr<GMKOverlay> overlay,
                                 const std::shared_ptr<GMKOverlay>& sibling);
  void insertOverlayBelowOverlay(std::shared_ptr<GMKOverlay> overlay,
                                 const std::shared_ptr<GMKOverlay>& sibling);
  std::shared_ptr<GMKOverlayView> viewForOverlay(const std::shared_ptr<GMKOverlay>& overlay) const;

  // Lays out the overlays and annotations, shows the engine's back buffer and puts the canvas back
  // home.
  void updateMap();
  // A map view asked to redisplay repaints from the engine's picture at once.
  void setNeedsDisplay();
  // Whether the engine window already has this frame's size in engine pixels.
  bool isEngineWindowEqualsFrame(platform::Rect frame) const;
  bool adjustMapWindowWithFrame(platform::Rect frame);

  // The parts a test or a host drives.
  GeoMapView& mapImageView() const;
  // The canvas: the scroll view's content, which classifies taps.
  platform::View& contentView() const;
  // Pans and pinches the canvas; annotation views and their bubbles ride on it.
  platform::ScrollView& scrollView() const;
  // The map's logo in the bottom left corner.
  platform::ImageView& logoView() const;
  GMKMapViewInternal& internal() const { return *internal_; }

  static int liveCount();

 private:
  friend class GMKMapViewInternal;
  explicit GMKMapView(platform::Rect frame);
  void build();
  void layoutParts();
  void registerNotification();
  void registerAnnotationNotifications();
  void unRegisterNotification();

  // The working half, which also holds what ties the view to the engine.
  std::shared_ptr<GMKMapViewInternal> internal_;
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<TapDetectingView> content_;
  std::shared_ptr<GeoMapView> mapView_;
  std::shared_ptr<platform::ImageView> logo_;
  bool registered_ = false;
};

}  // namespace mapsdk
