#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mapsdk/display/ActionPaopaoView.h"
#include "mapsdk/display/GMKCircle.h"
#include "mapsdk/display/GMKCircleView.h"
#include "mapsdk/display/GMKMapView.h"
#include "mapsdk/display/GMKMapViewInternal.h"
#include "mapsdk/display/GMKPinAnnotationView.h"
#include "mapsdk/display/GMKPointAnnotation.h"
#include "mapsdk/display/LocationBlock.h"
#include "mapsdk/display/LocationSources.h"
#include "platform/foundation/Dictionary.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/Snapshot.h"
#include "platform/ui/UIDriver.h"
#include "tests/mapsdk/display/MapViewTestSupport.h"

namespace kavro::test {
namespace {

using mapsdk::GMKAnnotation;
using mapsdk::GMKAnnotationView;
using mapsdk::GMKMapView;
using mapsdk::GMKPointAnnotation;

// What a map view told about its annotations and overlays.
class AnnotationLog : public mapsdk::GMKMapViewDelegate {
 public:
  bool mapViewDidSelectAnnotationView(GMKMapView&, GMKAnnotationView& view) override {
    selected.push_back(view.annotation() ? view.annotation()->title().value_or("") : "?");
    return true;
  }
  bool mapViewDidDeselectAnnotationView(GMKMapView&, GMKAnnotationView&) override {
    ++deselected;
    return true;
  }
  bool mapViewAnnotationViewForBubble(GMKMapView&, GMKAnnotationView&) override {
    ++bubbleTaps;
    return true;
  }
  bool mapViewDidAddAnnotationViews(GMKMapView&,
                                    const std::vector<std::shared_ptr<GMKAnnotationView>>& v) override {
    added += static_cast<int>(v.size());
    return true;
  }
  std::shared_ptr<GMKAnnotationView> mapViewViewForAnnotation(
      GMKMapView&, const std::shared_ptr<GMKAnnotation>& a) override {
    if (a->title() != "dropped") return nullptr;
    auto pin = std::make_shared<mapsdk::GMKPinAnnotationView>(a, "drop");
    pin->setAnimatesDrop(true);
    return pin;
  }
  std::shared_ptr<mapsdk::GMKOverlayView> mapViewViewForOverlay(
      GMKMapView&, const std::shared_ptr<mapsdk::GMKOverlay>& overlay) override {
    auto view = mapsdk::GMKCircleView::initWithOverlay(overlay);
    if (view) view->setFillColor(platform::Color::rgba(0, 0, 1, 1));
    return view;
  }
  bool mapViewDidUpdateUserLocation(GMKMapView&, mapsdk::GMKUserLocation&) override {
    ++located;
    return true;
  }
  bool mapViewDidFailToLocateUserWithError(GMKMapView&, const platform::Error& error) override {
    failures.push_back(error.code);
    return true;
  }
  std::vector<std::string> selected;
  std::vector<std::int64_t> failures;
  int located = 0;
  int deselected = 0;
  int bubbleTaps = 0;
  int added = 0;
};

std::shared_ptr<GMKPointAnnotation> Place(mapsdk::CLLocationCoordinate2D at, const std::string& title) {
  auto a = std::make_shared<GMKPointAnnotation>();
  a->setCoordinate(at);
  a->setTitle(title);
  return a;
}

class MapAnnotationsTest : public MapViewTest {
 protected:
  void TearDown() override {
    MapViewTest::TearDown();
    platform::LocationDevice::reset();
  }
  // A pin at the map's centre and one 60 points right of it and 100 up.
  void AddPins() {
    view->setDelegate(&log);
    centre = Place(view->centerCoordinate(), "centre");
    east = Place(view->convertPointToCoordinate({220, 140}), "east");
    view->addAnnotations({centre, east});
    runFor(0);  // the turn ends: the map shows them
  }
  AnnotationLog log;
  std::shared_ptr<GMKPointAnnotation> centre, east;
};

TEST_F(MapAnnotationsTest, PinsStandOnTheirPointsInTheMapsPicture) {
  ASSERT_TRUE(OpenMap());
  AddPins();
  auto pin = view->viewForAnnotation(centre);
  ASSERT_TRUE(pin);
  EXPECT_TRUE(std::dynamic_pointer_cast<mapsdk::GMKPinAnnotationView>(pin));
  EXPECT_EQ(pin->reuseIdentifier(), "pin_red");
  EXPECT_EQ(log.added, 2);
  // The pin's foot on the centre point (the bottom middle of its picture).
  const platform::Rect f = OnMap(*pin);
  EXPECT_NEAR(f.x() + f.width() / 2, 160, 1);
  EXPECT_NEAR(f.maxY(), 240, 1);
  auto other = view->viewForAnnotation(east);
  ASSERT_TRUE(other);
  EXPECT_NEAR(OnMap(*other).x() + other->frame().width() / 2, 220, 1);
  EXPECT_NEAR(OnMap(*other).maxY(), 140, 1);

  // The picture shows the pin's own pixels where it stands.
  auto image = platform::Snapshot::imageOfView(*view, 2);
  ASSERT_TRUE(image && pin->image() && pin->image()->bitmap());
  const platform::Bitmap& pinBitmap = *pin->image()->bitmap();
  const int px = pinBitmap.width() / 2, py = pinBitmap.height() / 4;
  ASSERT_EQ(pinBitmap.pixelAt(px, py).a, 255);
  EXPECT_EQ(image->bitmap()->pixelAt(static_cast<int>(2 * f.x()) + px, static_cast<int>(2 * f.y()) + py),
            pinBitmap.pixelAt(px, py));

  // A pan moves the pins with the map; a removed pin leaves the picture.
  ASSERT_TRUE(platform::UIDriver::pan(*view, {-100, 0}));
  ASSERT_TRUE(WaitForTiles());
  EXPECT_NEAR(OnMap(*view->viewForAnnotation(centre)).x() + f.width() / 2, 60, 1);
  view->removeAnnotation(east);
  EXPECT_FALSE(view->viewForAnnotation(east));
  EXPECT_FALSE(other->superviewPointer());
  EXPECT_EQ(view->annotations().size(), 1u);
  // Its view waits in the reuse queue for the next pin.
  EXPECT_EQ(view->dequeueReusableAnnotationViewWithIdentifier("pin_red"), other);
  EXPECT_FALSE(view->dequeueReusableAnnotationViewWithIdentifier("pin_red"));
}

TEST_F(MapAnnotationsTest, TappingAPinOpensItsBubbleAndTellsTheDelegate) {
  ASSERT_TRUE(OpenMap());
  AddPins();
  auto pin = view->viewForAnnotation(east);
  ASSERT_TRUE(pin);
  ASSERT_TRUE(platform::UIDriver::tap(*pin));
  runFor(0.5);
  ASSERT_EQ(log.selected, std::vector<std::string>{"east"});
  EXPECT_TRUE(pin->isSelected());
  auto bubble = std::dynamic_pointer_cast<mapsdk::ActionPaopaoView>(pin->paopaoView());
  ASSERT_TRUE(bubble);
  ASSERT_TRUE(bubble->superviewPointer());
  // The bubble's bottom middle on the pin's top middle.
  EXPECT_NEAR(bubble->frame().x() + bubble->frame().width() / 2, pin->frame().x() + pin->frame().width() / 2,
              1);
  EXPECT_NEAR(bubble->frame().maxY(), pin->frame().y(), 1);

  // A repaint keeps the bubble open without telling the delegate again.
  gmengine::MapControlOfEngine()->RequestRepaint();
  ASSERT_TRUE(WaitForTiles());
  EXPECT_TRUE(pin->isSelected());
  EXPECT_TRUE(bubble->superviewPointer());
  EXPECT_EQ(log.selected.size(), 1u);

  // Selecting the other pin closes the first bubble.
  view->selectAnnotation(centre);
  EXPECT_FALSE(pin->isSelected());
  EXPECT_FALSE(bubble->superviewPointer());
  EXPECT_EQ(log.deselected, 1);
  EXPECT_EQ(log.selected.back(), "centre");

  // Tapping the body of the open bubble closes it and hands its pin to the delegate.
  auto centreBubble =
      std::dynamic_pointer_cast<mapsdk::PaopaoBaseView>(view->viewForAnnotation(centre)->paopaoView());
  ASSERT_TRUE(centreBubble);
  centreBubble->onClickContentButton();
  EXPECT_EQ(log.bubbleTaps, 1);
  EXPECT_EQ(log.deselected, 2);
  EXPECT_FALSE(centreBubble->superviewPointer());
}

TEST_F(MapAnnotationsTest, ADroppingPinEndsOnItsPlace) {
  ASSERT_TRUE(OpenMap());
  view->setDelegate(&log);
  auto dropped = Place(view->centerCoordinate(), "dropped");
  view->addAnnotation(dropped);
  runFor(0);
  auto pin = std::dynamic_pointer_cast<mapsdk::GMKPinAnnotationView>(view->viewForAnnotation(dropped));
  ASSERT_TRUE(pin);
  EXPECT_TRUE(pin->animatesDrop());
  EXPECT_EQ(pin->reuseIdentifier(), "drop");
  runFor(1.5);
  EXPECT_NEAR(OnMap(*pin).maxY(), 240, 1);
}

TEST_F(MapAnnotationsTest, AnAnnotationWithoutATitleIsSelectedWithoutABubble) {
  ASSERT_TRUE(OpenMap());
  view->setDelegate(&log);
  auto plain = Place(view->centerCoordinate(), "");
  plain->setTitle(std::nullopt);
  view->addAnnotation(plain);
  runFor(0);
  auto pin = view->viewForAnnotation(plain);
  ASSERT_TRUE(pin);
  view->selectAnnotation(plain);
  EXPECT_TRUE(pin->isSelected());
  EXPECT_FALSE(pin->paopaoView());
  EXPECT_TRUE(log.selected.empty());
}

TEST_F(MapAnnotationsTest, AnOverlayCircleIsDrawnOverTheMapAndLeavesWhenRemoved) {
  ASSERT_TRUE(OpenMap());
  view->setDelegate(&log);
  // 40 points (80 engine pixels) across at this level: map units are Mercator metres.
  const mapsdk::CLLocationCoordinate2D at = view->convertPointToCoordinate({100, 100});
  const double metres = 40.0 * Status().upp * std::cos(at.latitude * M_PI / 180);
  auto circle = mapsdk::GMKCircle::circleWithCenterCoordinate(at, metres);
  view->addOverlay(circle);
  runFor(0);
  auto overlayView = view->viewForOverlay(circle);
  ASSERT_TRUE(overlayView);
  EXPECT_NEAR(overlayView->frame().width(), 40, 3);
  auto image = platform::Snapshot::imageOfView(*view, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->bitmap()->pixelAt(200, 200), (platform::Pixel{0, 0, 255, 255}));
  EXPECT_NE(image->bitmap()->pixelAt(200, 260), (platform::Pixel{0, 0, 255, 255}));

  view->removeOverlay(circle);
  EXPECT_FALSE(view->viewForOverlay(circle));
  image = platform::Snapshot::imageOfView(*view, 2);
  EXPECT_NE(image->bitmap()->pixelAt(200, 200), (platform::Pixel{0, 0, 255, 255}));
}

TEST_F(MapAnnotationsTest, EachChangeIsLaidOutWithinItsCall) {
  ASSERT_TRUE(OpenMap());
  view->setDelegate(&log);
  centre = Place(view->centerCoordinate(), "centre");
  east = Place(view->convertPointToCoordinate({220, 140}), "east");
  auto gone = Place(view->convertPointToCoordinate({100, 300}), "gone");
  auto dropped = Place(view->convertPointToCoordinate({160, 400}), "dropped");
  const mapsdk::CLLocationCoordinate2D at = view->convertPointToCoordinate({100, 100});
  auto circle = mapsdk::GMKCircle::circleWithCenterCoordinate(
      at, 40.0 * Status().upp * std::cos(at.latitude * M_PI / 180));
  // Each call lays out what it changed before it returns, and the delegate hears of each view
  // within the call that made it.
  view->addAnnotation(centre);
  auto pin = view->viewForAnnotation(centre);
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->superviewPointer(), &view->scrollView());
  EXPECT_EQ(log.added, 1);
  const platform::Rect placed = OnMap(*pin);
  EXPECT_NEAR(placed.maxY(), 240, 1);
  // A select right after an add selects.
  view->selectAnnotation(centre);
  EXPECT_TRUE(pin->isSelected());
  EXPECT_EQ(log.selected, std::vector<std::string>{"centre"});
  view->addAnnotation(gone);
  EXPECT_EQ(log.added, 2);
  view->addAnnotation(dropped);
  EXPECT_EQ(log.added, 3);
  auto falling = view->viewForAnnotation(dropped);
  ASSERT_TRUE(falling);
  view->addOverlay(circle);
  EXPECT_TRUE(view->viewForOverlay(circle));
  view->addAnnotation(east);
  EXPECT_EQ(log.added, 4);
  // The selected pin's bubble stays on top of the pins that came after it.
  ASSERT_TRUE(pin->paopaoView());
  EXPECT_EQ(view->scrollView().subviews().back(), pin->paopaoView());
  auto goneView = view->viewForAnnotation(gone);
  view->removeAnnotations({gone, dropped});
  EXPECT_FALSE(view->viewForAnnotation(gone));
  EXPECT_FALSE(goneView->superviewPointer());
  EXPECT_FALSE(falling->superviewPointer());
  EXPECT_EQ(view->annotations(), (std::vector<std::shared_ptr<GMKAnnotation>>{centre, east}));
  // A repaint of everything draws what the changes drew, and makes nothing anew.
  auto once = platform::Snapshot::imageOfView(*view, 2);
  const std::vector<std::shared_ptr<platform::View>> order = view->scrollView().subviews();
  view->setNeedsDisplay();
  auto again = platform::Snapshot::imageOfView(*view, 2);
  ASSERT_TRUE(once && again);
  EXPECT_TRUE(*once->bitmap() == *again->bitmap());
  EXPECT_EQ(view->scrollView().subviews(), order);
  EXPECT_EQ(OnMap(*pin), placed);
  EXPECT_EQ(log.added, 4);
  EXPECT_EQ(log.selected, std::vector<std::string>{"centre"});
  EXPECT_EQ(log.deselected, 0);

  // Many taken off at once: their views wait for reuse at once.
  view->removeAnnotations({centre, east});
  EXPECT_EQ(log.deselected, 1);
  view->removeOverlays({circle});
  EXPECT_FALSE(view->viewForOverlay(circle));
  EXPECT_TRUE(view->annotations().empty());
  EXPECT_TRUE(view->overlays().empty());
  EXPECT_EQ(view->dequeueReusableAnnotationViewWithIdentifier("pin_red"), goneView);
  EXPECT_TRUE(view->dequeueReusableAnnotationViewWithIdentifier("pin_red"));
  EXPECT_TRUE(view->dequeueReusableAnnotationViewWithIdentifier("pin_red"));
  EXPECT_FALSE(view->dequeueReusableAnnotationViewWithIdentifier("pin_red"));
  // A pin added alone drops onto its place.
  view->addAnnotation(dropped);
  falling = view->viewForAnnotation(dropped);
  ASSERT_TRUE(falling);
  runFor(1.5);
  EXPECT_NEAR(OnMap(*falling).maxY(), 400, 1);
}

TEST_F(MapAnnotationsTest, TheReuseQueueHoldsAtMostFiftyViewsWhateverTakesThemOff) {
  ASSERT_TRUE(OpenMap());
  // Pages of 20 pins replaced one after another, as the job map does, none of their views taken
  // back: the queue stops at 50.
  for (int page = 0; page < 4; ++page) {
    std::vector<std::shared_ptr<GMKAnnotation>> pins;
    for (int i = 0; i < 20; ++i)
      pins.push_back(Place(view->convertPointToCoordinate({10.0 + 15 * i, 20.0 + 100 * page}), "p"));
    view->addAnnotations(pins);
    view->removeAnnotations(std::vector(view->annotations()));
    EXPECT_EQ(view->internal().reuseQueue.size(), std::min<std::size_t>(20 * (page + 1), 50)) << page;
  }
  int dequeued = 0;
  while (view->dequeueReusableAnnotationViewWithIdentifier("pin_red")) ++dequeued;
  EXPECT_EQ(dequeued, 50);
}

// A coordinate set in place, behind the map's back, is placed by the next change of the map,
// whatever that change is, the selected pin's bubble with it; off the canvas, its view goes.
TEST_F(MapAnnotationsTest, APinWhoseCoordinateWasSetInPlaceIsPlacedByTheNextChange) {
  ASSERT_TRUE(OpenMap());
  AddPins();
  view->selectAnnotation(centre);
  const auto pin = view->viewForAnnotation(centre);
  ASSERT_TRUE(pin && pin->paopaoView());
  auto other = Place(view->convertPointToCoordinate({60, 400}), "other");
  const mapsdk::CLLocationCoordinate2D at = view->convertPointToCoordinate({100, 100});
  auto circle = mapsdk::GMKCircle::circleWithCenterCoordinate(at, 100);
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"add", [&] { view->addAnnotation(other); }},
      {"remove", [&] { view->removeAnnotation(other); }},
      {"add overlay", [&] { view->addOverlay(circle); }},
      {"remove overlay", [&] { view->removeOverlay(circle); }},
      {"add two",
       [&] {
         view->addAnnotations({other, east});
       }},
  };
  const platform::Point places[] = {{200, 300}, {100, 50}, {250, 420}, {30, 200}, {290, 90}};
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(changes[i].first);
    centre->setCoordinate(view->convertPointToCoordinate(places[i]));
    changes[i].second();
    ASSERT_EQ(view->viewForAnnotation(centre), pin);
    const platform::Rect f = OnMap(*pin);
    EXPECT_NEAR(f.x() + f.width() / 2, places[i].x, 1);
    EXPECT_NEAR(f.maxY(), places[i].y, 1);
    const platform::Rect b = OnMap(*pin->paopaoView());
    EXPECT_NEAR(b.x() + b.width() / 2, places[i].x, 1);
    EXPECT_NEAR(b.maxY(), f.y(), 1);
  }
  // Set far off the canvas, the pin leaves the map at the next change, deselected.
  centre->setCoordinate(view->convertPointToCoordinate({160, 5000}));
  view->removeAnnotation(other);
  EXPECT_FALSE(view->viewForAnnotation(centre));
  EXPECT_FALSE(pin->superviewPointer());
  EXPECT_FALSE(pin->isSelected());
  EXPECT_EQ(log.deselected, 1);
}

// What a map view told its delegate, in order, and the views it stood.
class EventLog : public mapsdk::GMKMapViewDelegate {
 public:
  static std::string Name(const GMKAnnotationView& v) {
    return v.annotation() ? v.annotation()->title().value_or("-") : "?";
  }
  std::shared_ptr<GMKAnnotationView> mapViewViewForAnnotation(
      GMKMapView& map, const std::shared_ptr<GMKAnnotation>& a) override {
    return makeView(map, a);
  }
  std::shared_ptr<GMKAnnotationView> makeView(GMKMapView& map, const std::shared_ptr<GMKAnnotation>& a) {
    const std::string title = a->title().value_or("-");
    events.push_back("view " + title);
    // Some come from the reuse queue, some are the map's own pin.
    if (title.size() % 2 == 0) return nullptr;
    auto v = map.dequeueReusableAnnotationViewWithIdentifier("custom");
    if (v) {
      v->setAnnotation(a);
      return v;
    }
    return std::make_shared<mapsdk::GMKPinAnnotationView>(a, "custom");
  }
  bool mapViewDidAddAnnotationViews(GMKMapView&,
                                    const std::vector<std::shared_ptr<GMKAnnotationView>>& views) override {
    std::string e = "added";
    for (const auto& v : views) e += " " + Name(*v);
    events.push_back(e);
    return true;
  }
  bool mapViewDidSelectAnnotationView(GMKMapView&, GMKAnnotationView& v) override {
    events.push_back("select " + Name(v));
    return true;
  }
  bool mapViewDidDeselectAnnotationView(GMKMapView&, GMKAnnotationView& v) override {
    events.push_back("deselect " + Name(v));
    return true;
  }
  std::vector<std::string> events;
};

// The canvas's views from back to front: pins by their annotation's title, bubbles by their pin's.
std::vector<std::string> Canvas(const GMKMapView& map) {
  std::vector<std::string> out;
  for (const auto& v : map.scrollView().subviews()) {
    if (auto pin = std::dynamic_pointer_cast<GMKAnnotationView>(v)) {
      const platform::Rect f = pin->frame();
      out.push_back("pin " + EventLog::Name(*pin) + " " + std::to_string(f.x()) + "," +
                    std::to_string(f.y()) + (pin->isSelected() ? " selected" : ""));
    } else if (std::dynamic_pointer_cast<mapsdk::PaopaoBaseView>(v)) {
      const platform::Rect f = v->frame();
      out.push_back("bubble " + std::to_string(f.x()) + "," + std::to_string(f.y()));
    } else {
      out.push_back(v->className());
    }
  }
  return out;
}

// A delegate that changes the map from its callbacks, by the title of the pin it hears of: when
// asked for the pin's view, when told of its deselection and when told of its view made. Its
// changes are made there and then, or (later) kept and made one after another by runWaiting().
class ListChanger : public EventLog {
 public:
  using Change = std::function<void(GMKMapView&)>;
  std::shared_ptr<GMKAnnotationView> mapViewViewForAnnotation(
      GMKMapView& map, const std::shared_ptr<GMKAnnotation>& a) override {
    auto v = makeView(map, a);
    change(map, onView, a->title().value_or("-"));
    return v;
  }
  bool mapViewDidDeselectAnnotationView(GMKMapView& map, GMKAnnotationView& v) override {
    EventLog::mapViewDidDeselectAnnotationView(map, v);
    change(map, onDeselect, Name(v));
    return true;
  }
  bool mapViewDidAddAnnotationViews(GMKMapView& map,
                                    const std::vector<std::shared_ptr<GMKAnnotationView>>& views) override {
    EventLog::mapViewDidAddAnnotationViews(map, views);
    for (const auto& v : views) change(map, onAdded, Name(*v));
    return true;
  }
  std::shared_ptr<mapsdk::GMKOverlayView> mapViewViewForOverlay(
      GMKMapView& map, const std::shared_ptr<mapsdk::GMKOverlay>& overlay) override {
    if (onOverlay) onOverlay(map, overlay);
    return mapsdk::GMKCircleView::initWithOverlay(overlay);
  }
  void runWaiting(GMKMapView& map) {
    while (!waiting.empty()) {
      const Change c = waiting.front();
      waiting.pop_front();
      c(map);
    }
  }
  std::map<std::string, Change> onView, onDeselect, onAdded;
  std::function<void(GMKMapView&, const std::shared_ptr<mapsdk::GMKOverlay>&)> onOverlay;
  bool later = false;

 private:
  void change(GMKMapView& map, const std::map<std::string, Change>& rules, const std::string& title) {
    auto it = rules.find(title);
    if (it == rules.end()) return;
    if (later) {
      waiting.push_back(it->second);
    } else {
      it->second(map);
    }
  }
  std::deque<Change> waiting;
};

// The titles of the pins on the canvas, back to front.
std::vector<std::string> PinsOnCanvas(const GMKMapView& map) {
  std::vector<std::string> out;
  for (const auto& v : map.scrollView().subviews()) {
    if (auto pin = std::dynamic_pointer_cast<GMKAnnotationView>(v)) out.push_back(EventLog::Name(*pin));
  }
  return out;
}

// A pin the delegate takes off while it is asked for a view (a later one of the list, or that pin
// itself) gets no view and stays off the map through repaints and pans; one it adds there is laid
// out within the same call. Each pin is asked for once, and the delegate hears of the views on
// the map.
TEST_F(MapAnnotationsTest, APinTheDelegateChangesWhileAskedForAViewIsLaidOutAsTheListNowIs) {
  ASSERT_TRUE(OpenMap());
  ListChanger changer;
  view->setDelegate(&changer);
  auto a = Place(view->convertPointToCoordinate({100, 100}), "a");
  auto b = Place(view->convertPointToCoordinate({200, 200}), "bb");
  auto c = Place(view->convertPointToCoordinate({150, 300}), "c");
  auto d = Place(view->convertPointToCoordinate({60, 350}), "dd");
  auto e = Place(view->convertPointToCoordinate({250, 400}), "e");
  changer.onView["a"] = [&](GMKMapView& m) { m.removeAnnotation(c); };
  changer.onView["bb"] = [&](GMKMapView& m) { m.addAnnotation(e); };
  changer.onView["dd"] = [&](GMKMapView& m) { m.removeAnnotation(d); };
  view->addAnnotations({a, b, c, d});
  EXPECT_EQ(view->annotations(), (std::vector<std::shared_ptr<GMKAnnotation>>{a, b, e}));
  EXPECT_EQ(changer.events,
            (std::vector<std::string>{"view a", "view bb", "view dd", "view e", "added a bb e"}));
  auto check = [&] {
    EXPECT_FALSE(view->viewForAnnotation(c));
    EXPECT_FALSE(view->viewForAnnotation(d));
    EXPECT_EQ(PinsOnCanvas(*view), (std::vector<std::string>{"a", "bb", "e"}));
    auto pin = view->viewForAnnotation(e);
    ASSERT_TRUE(pin);
    EXPECT_EQ(view->convertCoordinateToPoint(e->coordinate()).y, OnMap(*pin).maxY());
  };
  check();
  view->setNeedsDisplay();
  check();
  ASSERT_TRUE(platform::UIDriver::pan(*view, {-40, 0}));
  ASSERT_TRUE(WaitForTiles());
  check();
  EXPECT_EQ(changer.events.size(), 5u);
}

// A pin the delegate takes off when told that a selected pin left the map, or that it was
// deselected for another's selection, leaves the map; the other is not selected then.
TEST_F(MapAnnotationsTest, APinTheDelegateTakesOffWhenToldOfADeselectionLeavesTheMap) {
  ASSERT_TRUE(OpenMap());
  ListChanger changer;
  view->setDelegate(&changer);
  auto g = Place(view->convertPointToCoordinate({100, 100}), "g");
  auto h = Place(view->convertPointToCoordinate({200, 200}), "hh");
  auto k = Place(view->convertPointToCoordinate({150, 300}), "k");
  auto m = Place(view->convertPointToCoordinate({60, 350}), "mm");
  changer.onDeselect["g"] = [&](GMKMapView& map) { map.removeAnnotation(h); };
  changer.onDeselect["k"] = [&](GMKMapView& map) { map.removeAnnotation(m); };
  view->addAnnotations({g, h, k, m});
  view->selectAnnotation(g);
  ASSERT_TRUE(view->viewForAnnotation(g)->isSelected());
  changer.events.clear();
  // g's point set far off the canvas: the next repaint takes it off, deselected.
  g->setCoordinate(view->convertPointToCoordinate({160, 5000}));
  view->setNeedsDisplay();
  EXPECT_EQ(view->annotations(), (std::vector<std::shared_ptr<GMKAnnotation>>{g, k, m}));
  EXPECT_FALSE(view->viewForAnnotation(g));
  EXPECT_FALSE(view->viewForAnnotation(h));
  EXPECT_EQ(PinsOnCanvas(*view), (std::vector<std::string>{"k", "mm"}));
  EXPECT_EQ(changer.events, std::vector<std::string>{"deselect g"});
  // Selecting m deselects k, and the delegate takes m off there: m is neither selected nor shown.
  view->selectAnnotation(k);
  auto mine = view->viewForAnnotation(m);
  ASSERT_TRUE(mine);
  changer.events.clear();
  view->selectAnnotation(m);
  EXPECT_EQ(changer.events, std::vector<std::string>{"deselect k"});
  EXPECT_FALSE(view->viewForAnnotation(m));
  EXPECT_FALSE(mine->isSelected());
  EXPECT_FALSE(mine->superviewPointer());
  EXPECT_FALSE(mine->paopaoView() && mine->paopaoView()->superviewPointer());
  EXPECT_EQ(PinsOnCanvas(*view), std::vector<std::string>{"k"});
}

// An overlay the delegate takes off while it is asked for another's view, or for its own, gets
// no view and is not drawn.
TEST_F(MapAnnotationsTest, AnOverlayTheDelegateTakesOffWhileAskedForAViewIsNotDrawn) {
  ASSERT_TRUE(OpenMap());
  ListChanger changer;
  view->setDelegate(&changer);
  auto circle = [&](double x, double y) {
    return mapsdk::GMKCircle::circleWithCenterCoordinate(view->convertPointToCoordinate({x, y}), 100);
  };
  auto first = circle(100, 100), second = circle(200, 200), third = circle(150, 350);
  changer.onOverlay = [&](GMKMapView& map, const std::shared_ptr<mapsdk::GMKOverlay>& o) {
    if (o == first) map.removeOverlay(second);
    if (o == third) map.removeOverlay(third);
  };
  view->addOverlays({first, second, third});
  EXPECT_EQ(view->overlays(), std::vector<std::shared_ptr<mapsdk::GMKOverlay>>{first});
  ASSERT_TRUE(view->viewForOverlay(first));
  EXPECT_FALSE(view->viewForOverlay(second));
  EXPECT_FALSE(view->viewForOverlay(third));
  EXPECT_EQ(view->mapImageView().subviews().size(), 1u);
  view->setNeedsDisplay();
  EXPECT_EQ(view->mapImageView().subviews().size(), 1u);
}

// A map whose delegate changes the list from the layout's callbacks (takes other pins off, adds
// some, takes off the very pin it hears of) ends as one whose delegate's same changes come one
// after another once each call has returned, over random changes, invalid ones included
// (removing a pin never added, adding one twice, selecting one without a view, second removals):
// the same list, views, selections, places and order on the canvas. (Pins taken off together are
// taken off one by one, each with its own layout.)
TEST_F(MapAnnotationsTest, ChangesADelegateMakesDuringALayoutEndAsIfTheyCameAfterIt) {
  ASSERT_TRUE(OpenMap());
  // Two small maps: each change repaints, and a small picture is quickly drawn.
  auto first = GMKMapView::create({0, 0, 80, 120});
  auto later = GMKMapView::create({0, 0, 80, 120});
  ASSERT_TRUE(first && later);
  ListChanger now, after;
  after.later = true;
  first->setDelegate(&now);
  later->setDelegate(&after);
  // Points on the map, two view sizes off it (still on the canvas) and far off the canvas; titles
  // of odd and even length (the delegate's view or the map's pin), some without one.
  std::vector<std::shared_ptr<GMKPointAnnotation>> pool;
  const platform::Point places[] = {{40, 60},   {5, 8},      {75, 117}, {-125, 25}, {175, 225},   {40, 60},
                                    {1250, 60}, {40, -1000}, {22, 100}, {62, 15},   {-155, -237}, {25, 25}};
  for (std::size_t i = 0; i < std::size(places); ++i) {
    auto a = Place(first->convertPointToCoordinate(places[i]), std::string(i % 3 + 1, char('a' + i)));
    if (i == 11) a->setTitle(std::nullopt);
    pool.push_back(a);
  }
  std::vector<std::shared_ptr<GMKAnnotation>> all(pool.begin(), pool.end());
  for (ListChanger* changer : {&now, &after}) {
    changer->onView["bb"] = [&](GMKMapView& m) { m.removeAnnotation(all[4]); };
    changer->onView["ccc"] = [&](GMKMapView& m) { m.addAnnotation(all[9]); };
    changer->onView["d"] = [&](GMKMapView& m) { m.removeAnnotation(all[3]); };
    changer->onView["j"] = [&](GMKMapView& m) { m.removeAnnotations({all[1], all[0]}); };
    changer->onDeselect["a"] = [&](GMKMapView& m) { m.removeAnnotation(all[8]); };
    changer->onDeselect["fff"] = [&](GMKMapView& m) { m.addAnnotations({all[2], all[10]}); };
    changer->onDeselect["kk"] = [&](GMKMapView& m) { m.removeAnnotation(all[10]); };
    changer->onAdded["ee"] = [&](GMKMapView& m) { m.removeAnnotation(all[4]); };
    changer->onAdded["iii"] = [&](GMKMapView& m) { m.removeAnnotation(all[0]); };
  }
  auto both = [&](const auto& op) {
    op(*first);
    op(*later);
    after.runWaiting(*later);
  };
  // Pins taken off one call after another on the second map, the delegate's changes after each.
  auto removeBoth = [&](const std::vector<std::shared_ptr<GMKAnnotation>> leaving) {
    first->removeAnnotations(leaving);
    for (const auto& a : leaving) {
      later->removeAnnotation(a);
      after.runWaiting(*later);
    }
  };
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::srand(seed);
    for (int step = 0; step < 250; ++step) {
      const auto& a = all[static_cast<std::size_t>(std::rand()) % all.size()];
      const auto& b = all[static_cast<std::size_t>(std::rand()) % all.size()];
      const int op = std::rand() % 12;
      std::string what;
      switch (op) {
        case 0:
        case 1:
        case 2:
          what = "add";
          both([&](GMKMapView& m) { m.addAnnotation(a); });
          break;
        case 3:
          what = "add two";
          both([&](GMKMapView& m) { m.addAnnotations({a, nullptr, b}); });
          break;
        case 4:
        case 5:
          what = "remove";
          both([&](GMKMapView& m) { m.removeAnnotation(a); });
          break;
        case 6:
          what = "remove two";
          removeBoth({b, a});
          break;
        case 7:
          what = "remove all";
          if (std::rand() % 3 == 0) removeBoth(first->annotations());
          break;
        case 8:
        case 9:
          what = "select";
          both([&](GMKMapView& m) { m.selectAnnotation(a); });
          break;
        case 10:
          what = "deselect";
          both([&](GMKMapView& m) { m.deselectAnnotation(a); });
          break;
        case 11:
          what = "repaint";
          both([&](GMKMapView& m) { m.setNeedsDisplay(); });
          break;
      }
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what);
      ASSERT_EQ(first->annotations(), later->annotations());
      ASSERT_EQ(Canvas(*first), Canvas(*later));
      for (const auto& p : all) {
        auto v = first->viewForAnnotation(p), w = later->viewForAnnotation(p);
        ASSERT_EQ(!v, !w);
        if (!v) continue;
        ASSERT_EQ(v->annotation(), p);
        ASSERT_EQ(v->superviewPointer(), &first->scrollView());
        ASSERT_EQ(v->isSelected(), w->isSelected());
        ASSERT_EQ(v->reuseIdentifier(), w->reuseIdentifier());
        ASSERT_EQ(v->frame(), w->frame());
        ASSERT_EQ(!v->paopaoView(), !w->paopaoView());
      }
    }
  }
  // It went through every kind of event, and the delegate's changes came from each callback.
  for (const char* kind : {"view bb", "view ccc", "view d", "view j", "added ", "select ", "deselect a",
                           "deselect fff", "deselect kk"}) {
    EXPECT_TRUE(std::any_of(now.events.begin(), now.events.end(), [&](const std::string& e) {
      return e.rfind(kind, 0) == 0;
    })) << kind;
  }
}

TEST_F(MapAnnotationsTest, TheUserLocationIsShownWhereTheDeviceStands) {
  ASSERT_TRUE(OpenMap());
  view->setDelegate(&log);
  // The user location is there before locating starts, with its title and no position.
  const std::shared_ptr<mapsdk::GMKUserLocation> me = view->userLocation();
  ASSERT_TRUE(me);
  EXPECT_EQ(me->title(), "我的位置");
  EXPECT_FALSE(me->location());
  // Until the map shows the user location the engine's location is off: nothing locates.
  auto modeOfEngine = [] { return gmengine::GetAppLocationMode(gmengine::LocationOfEngine()); };
  EXPECT_EQ(modeOfEngine(), static_cast<int>(mapsdk::LocMode::Off));
  EXPECT_FALSE(view->viewForAnnotation(me));
  const mapsdk::CLLocationCoordinate2D here = view->convertPointToCoordinate({160, 240});
  {
    // The engine's location timer and the fix's age run on real time.
    RealClockWhile real(*this);
    platform::LocationDevice::setCurrentLocation({here.latitude, here.longitude, 10, loop().now()});
    view->setShowsUserLocation(true);
    ASSERT_TRUE(runUntil(
        [] {
          auto* location = gmengine::LocationOfEngine();
          return location && gmengine::GetAppLocationInfo(location).state == mapsdk::LocationState::Valid;
        },
        10));
  }
  platform::NotificationCenter::defaultCenter().post(mapsdk::NotificationLocationUpdate);
  ASSERT_EQ(view->userLocation(), me);
  ASSERT_TRUE(me->location());
  EXPECT_GE(log.located, 1);
  auto located = view->viewForAnnotation(view->userLocation());
  ASSERT_TRUE(std::dynamic_pointer_cast<mapsdk::LocationView>(located));
  EXPECT_EQ(located->superviewPointer(), &view->scrollView());
  // Where the fix is, in the map service's shifted system: within a few hundred metres.
  const platform::Rect f = OnMap(*located);
  EXPECT_NEAR(f.x() + f.width() / 2, 160, 30);
  EXPECT_NEAR(f.y() + f.height() / 2, 240, 30);
  // On the visible map; a drag that takes it off the view leaves it unseen.
  EXPECT_TRUE(view->isUserLocationVisible());
  ASSERT_TRUE(platform::UIDriver::pan(*view, {0, -600}));
  EXPECT_FALSE(view->isUserLocationVisible());
  ASSERT_TRUE(Rest());

  EXPECT_EQ(modeOfEngine(), static_cast<int>(mapsdk::LocMode::SatelliteAndNetwork));
  view->setShowsUserLocation(false);
  EXPECT_EQ(modeOfEngine(), static_cast<int>(mapsdk::LocMode::Off));
  EXPECT_FALSE(view->isUserLocationVisible());
  EXPECT_EQ(view->userLocation(), me);  // hidden, not gone
  EXPECT_FALSE(located->superviewPointer());
  view->setShowsUserLocation(true);
  EXPECT_EQ(view->userLocation(), me);
  EXPECT_EQ(modeOfEngine(), static_cast<int>(mapsdk::LocMode::SatelliteAndNetwork));
}

// Every failure to locate the user reaches the delegate with its error, again and again, and
// whether the user location is shown or not.
TEST_F(MapAnnotationsTest, EveryFailureToLocateTheUserReachesTheDelegateWithItsError) {
  ASSERT_TRUE(OpenMap());
  view->setDelegate(&log);
  {
    RealClockWhile real(*this);
    view->setShowsUserLocation(true);
    // Locating has started when the platform's location service has been asked.
    ASSERT_TRUE(
        runUntil([] { return mapsdk::IphoneGPSMan::getInstance()->locationManager() != nullptr; }, 10));
    const std::string domain(platform::LocationErrorDomain);
    platform::LocationDevice::failWithError({domain, 0, "unknown", {}, {}});
    ASSERT_TRUE(runUntil([&] { return log.failures.size() == 1; }, 10));
    platform::LocationDevice::failWithError({domain, 0, "unknown", {}, {}});
    ASSERT_TRUE(runUntil([&] { return log.failures.size() == 2; }, 10));
    platform::LocationDevice::setAuthorizationStatus(platform::AuthorizationStatus::Denied);
    ASSERT_TRUE(runUntil([&] { return log.failures.size() == 3; }, 10));
    platform::LocationDevice::failWithError({domain, platform::LocationErrorDenied, "denied", {}, {}});
    ASSERT_TRUE(runUntil([&] { return log.failures.size() == 4; }, 10));
  }
  EXPECT_EQ(log.failures,
            (std::vector<std::int64_t>{0, 0, platform::LocationErrorDenied, platform::LocationErrorDenied}));

  // With the user location hidden, a failure still reaches the delegate.
  view->setShowsUserLocation(false);
  auto info = platform::MutableDictionary::create();
  info->setObject(
      platform::Value(std::static_pointer_cast<platform::Object>(std::make_shared<mapsdk::LocationFailure>(
          platform::Error{std::string(platform::LocationErrorDomain), 2, "network", {}, {}}))),
      "error");
  platform::NotificationCenter::defaultCenter().post(mapsdk::NotificationLocationFail, nullptr, info);
  ASSERT_EQ(log.failures.size(), 5u);
  EXPECT_EQ(log.failures.back(), 2);
  // A delegate that is gone hears nothing.
  view->setDelegate(nullptr);
  platform::NotificationCenter::defaultCenter().post(mapsdk::NotificationLocationFail, nullptr, info);
  EXPECT_EQ(log.failures.size(), 5u);
}

TEST_F(MapAnnotationsTest, AskingTheMapToRedisplayRepaintsItAndLaysOutItsPins) {
  ASSERT_TRUE(OpenMap());
  const std::shared_ptr<platform::Image> before = view->mapImageView().getMapImage();
  view->setNeedsDisplay();
  EXPECT_NE(view->mapImageView().getMapImage(), before);  // a fresh picture from the engine
  // A pin whose view was taken off the map is put back by the repaint.
  AddPins();
  auto pin = view->viewForAnnotation(centre);
  ASSERT_TRUE(pin);
  pin->removeFromSuperview();
  view->setNeedsDisplay();
  EXPECT_EQ(pin->superviewPointer(), &view->scrollView());
}

}  // namespace
}  // namespace kavro::test
