/*
 * Reads the engine's map controller for a tool that drives the application, and lets that tool
 * switch layers and repaint. Each call looks the controller up afresh through MapControlOfEngine,
 * so it follows installs and removals, and answers empty or false without one. Engine data is
 * turned into the header's types: layer codes come from GMKMapLayer, grid tiles become picture
 * positions, and result shapes kept in hundredths of map units become picture points relative to
 * the window.
 */
#include "mapsdk/display/GMKMapProbe.h"

#include "mapsdk/display/CTrafficReq.h"
#include "mapsdk/display/GMKMapManager.h"
#include "mapsdk/display/LayerStyles.h"
#include "mapsdk/display/MapControlBlock.h"
#include "mapsdk/display/TileImage.h"
#include "mapsdk/engine/VGeoMath.h"
#include "mapsdk/search/CAppSearch.h"

namespace mapsdk {

namespace {

gmengine::CMapControlBlock* Control() { return gmengine::MapControlOfEngine(); }

// Covers each GMKMapLayer; a value outside the enum falls through to Street.
gmengine::MapLayerCode CodeOf(GMKMapLayer layer) {
  switch (layer) {
    case GMKMapLayer::Street:
      return gmengine::MapLayerCode::Street;
    case GMKMapLayer::Satellite:
      return gmengine::MapLayerCode::Satellite;
    case GMKMapLayer::Traffic:
      return gmengine::MapLayerCode::Traffic;
    case GMKMapLayer::SearchMarks:
      return gmengine::MapLayerCode::Poi;
    case GMKMapLayer::Route:
      return gmengine::MapLayerCode::Route;
    case GMKMapLayer::SmallPlaces:
      return gmengine::MapLayerCode::BackgroundPoi;
  }
  return gmengine::MapLayerCode::Street;
}

// A point in hundredths of a map unit (as result shapes keep them), in the picture.
GMKPicturePoint InPicture(const CMapStatus& status, const gmengine::_VPoint& hundredths) {
  // Integer division truncates toward zero, so 1234567 hundredths become unit 12345 before
  // MapToScreen; the window's origin is then subtracted.
  const gmengine::_VPoint p = status.MapToScreen(hundredths.x / 100, hundredths.y / 100);
  return {p.x - status.window.left, p.y - status.window.top};
}

std::vector<GMKMapTile> TilesOf(const gmengine::CMapControlBlock& control, const CGridLayer& layer) {
  const CMapStatus& status = control.Status();
  std::vector<GMKMapTile> tiles;
  for (const gmengine::tagGirdData& tile : layer.Needed()) {
    GMKMapTile t;
    t.level = tile.level;
    t.column = tile.x;
    t.row = tile.y;
    // The column's distance from the first tile, times the side, less the scroll offset: first
    // column 10, tile 12 and offsetX 30 give left 2 * 256 - 30 = 482. Rows count the other way, so
    // first row 20, tile 19 and offsetY 10 give top 246.
    t.left = (tile.x - status.firstTileCol) * tileimage::kTileSide - status.offsetX;
    t.top = (status.firstTileRow - tile.y) * tileimage::kTileSide - status.offsetY;
    // Points into the grid layer's data rather than copying it.
    t.pixels = static_cast<const std::uint32_t*>(tile.data);
    tiles.push_back(t);
  }
  return tiles;
}

}  // namespace

// The probe's constants take the engine's values, and the static_assert keeps the header's tile
// side equal to the decoder's.
const std::uint32_t GMKMapProbe::kBlankFill = gmengine::CMapControl::kBackground;
const std::uint32_t GMKMapProbe::kBlankGrid = gmengine::CMapControl::kGridColor;
const std::uint32_t GMKMapProbe::kMarkColor = layerstyles::kPoiColor;
const std::uint32_t GMKMapProbe::kSmallPlaceColor = layerstyles::kBackgroundPoiColor;
const int GMKMapProbe::kTrafficMinLevel = CTrafficReq::kMinLevel;
static_assert(GMKMapProbe::kTileSide == tileimage::kTileSide);

CLLocationCoordinate2D GMKMapProbe::initialCenter() {
  return coordinateOfMapUnits(gmengine::kInitialCenterX, gmengine::kInitialCenterY);
}

int GMKMapProbe::initialLevel() { return gmengine::kInitialLevel; }

// Turns engine Mercator units into longitude and latitude.
CLLocationCoordinate2D GMKMapProbe::coordinateOfMapUnits(double x, double y) {
  CLLocationCoordinate2D c;
  gmengine::MercatorToGeo(x, y, &c.longitude, &c.latitude);
  return c;
}

bool GMKMapProbe::engineRunning() { return GMKMapManager::engineRunning(); }

GMKMapProbe::Status GMKMapProbe::status() {
  const gmengine::CMapControlBlock* control = Control();
  // Without a controller this is a default Status, all zeros.
  if (!control) return {};
  const CMapStatus& s = control->Status();
  return {s.level, s.centerX, s.centerY, s.width, s.height};
}

bool GMKMapProbe::moving() {
  const gmengine::CMapControlBlock* control = Control();
  // Either a slide after a fling or a glide to a new centre counts.
  return control && (control->IsSliding() || control->IsGliding());
}

bool GMKMapProbe::tilesOnTheirWay() {
  gmengine::CMapControlBlock* control = Control();
  return control && control->GridClient().IsBusy();
}

std::vector<GMKMapTile> GMKMapProbe::streetTiles() {
  gmengine::CMapControlBlock* control = Control();
  return control ? TilesOf(*control, control->StreetLayer()) : std::vector<GMKMapTile>();
}

std::vector<GMKMapTile> GMKMapProbe::trafficTiles() {
  gmengine::CMapControlBlock* control = Control();
  return control ? TilesOf(*control, control->TrafficLayer()) : std::vector<GMKMapTile>();
}

bool GMKMapProbe::showLayer(GMKMapLayer layer, bool on) {
  gmengine::CMapControlBlock* control = Control();
  // ShowLayer's int result reads as true when it is non-zero.
  return control && control->ShowLayer(CodeOf(layer), on ? 1 : 0) != 0;
}

bool GMKMapProbe::layerShown(GMKMapLayer layer) {
  const gmengine::CMapControlBlock* control = Control();
  return control && control->IsLayerShown(CodeOf(layer));
}

void GMKMapProbe::repaint() {
  if (gmengine::CMapControlBlock* control = Control()) control->RequestRepaint();
}

bool GMKMapProbe::searchMarksCame() {
  gmengine::CMapControlBlock* control = Control();
  // Needs both a result type other than None and at least one element.
  return control && control->PoiLayer().ResultType() != gmengine::SearchType::None &&
         !control->PoiLayer().Elements().empty();
}

std::vector<GMKMapMark> GMKMapProbe::searchMarks() {
  gmengine::CMapControlBlock* control = Control();
  if (!control) return {};
  std::vector<GMKMapMark> marks;
  for (const auto& element : control->PoiLayer().Elements()) {
    GMKMapMark mark;
    mark.style = element.attribute.styleId;
    mark.name = element.attribute.name.ToUtf8();
    // An element is placed when its shape has a part, and its point is the first one of the first
    // part.
    mark.placed = element.shape.GetPartSize() > 0;
    if (mark.placed) mark.at = InPicture(control->Status(), element.shape.GetPartPt(0, 0));
    marks.push_back(std::move(mark));
  }
  return marks;
}

std::vector<GMKPicturePoint> GMKMapProbe::routePoints() {
  gmengine::CMapControlBlock* control = Control();
  if (!control) return {};
  std::vector<GMKPicturePoint> points;
  for (const auto& element : control->RouteLayer().Elements()) {
    // Every part of every element is flattened in order; a part the shape returns as null adds
    // nothing.
    for (int part = 0; part < element.shape.GetPartSize(); ++part) {
      const gmengine::CVArray<gmengine::_VPoint>* line = element.shape.GetPart(part);
      for (int i = 0; line && i < line->GetSize(); ++i)
        points.push_back(InPicture(control->Status(), (*line)[i]));
    }
  }
  return points;
}

std::vector<GMKPicturePoint> GMKMapProbe::smallPlaces() {
  gmengine::CMapControlBlock* control = Control();
  if (!control) return {};
  const CMapStatus& status = control->Status();
  std::vector<GMKPicturePoint> places;
  for (const auto& tile : control->BackgroundLayer().Tiles()) {
    for (const auto& poi : tile.pois) {
      // Small-place points are truncated to int32 and go to MapToScreen as map units, without the
      // division by 100 that result shapes get.
      const gmengine::_VPoint p =
          status.MapToScreen(static_cast<std::int32_t>(poi.x), static_cast<std::int32_t>(poi.y));
      places.push_back({p.x - status.window.left, p.y - status.window.top});
    }
  }
  return places;
}

bool GMKMapProbe::searching() {
  const gmengine::CMapControlBlock* control = Control();
  const gmengine::CAppSearch* search = control ? control->Search() : nullptr;
  return search && search->IsSearching();
}

bool GMKMapProbe::findingCity() {
  const gmengine::CMapControlBlock* control = Control();
  const gmengine::CAppSearch* search = control ? control->Search() : nullptr;
  return search && search->IsFindingCity();
}

std::vector<std::uint32_t> GMKMapProbe::decodeTile(const std::string& bytes) {
  // Sized for one tile before decoding; a failed decode returns an empty vector rather than a
  // partial picture.
  std::vector<std::uint32_t> pixels(tileimage::kTilePixels);
  if (!tileimage::Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), pixels.data()))
    return {};
  return pixels;
}

}  // namespace mapsdk
