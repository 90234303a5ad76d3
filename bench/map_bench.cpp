// Map pans against Cairo drawing the same tiles, with street tiles of the demo map service (level 15:
// streets, parks and buildings, tens of kilobytes of PNG each, palette or RGB as the service sends
// them). 96 pictures are taken from the
// service at their own places; every other place shows one of them chosen by a hash of its column
// and row, so the caches see every place as a new tile while the bytes stay those of real tiles.
//
// Speed: a scripted pan across 20 screens with a warm cache. Every frame moves the map controller's
// centre by 64 pixels east (the street layer takes new tiles from the memory and file caches and
// decodes them) and draws the layers into the 640 x 960 back buffer. The peer draws the same frames
// with Cairo: the tiles that enter the view decoded from the same PNG bytes, kept while they stay,
// painted at the same places.
//
// Memory: a pan of 2,000 screens east, a tile column a frame, every tile a new one, so that every
// cache fills and has to evict. Before each frame the tiles entering the view arrive as from the
// network (into the memory and file caches; not timed); Cairo decodes them from the same bytes. The
// memory held is the allocator's bytes in use (mallinfo2: heap in use plus mapped blocks), taken
// after 20, 200 and 2,000 screens: ours counts everything since before the engine was built, Cairo's
// everything since before its surface was made.
//
// The pan's output: its last frame's pixels are compared with Cairo's (red, green and blue); a row
// whose frame differs reports no speed.
//
// Pins, on a map view of the job map's size on a screen (320 x 416 points), at the application's
// sizes: a page of 10 jobs shows 10 pins, and ten pages' worth is the most a person keeps in view.
// The per-pin cost of adding 100 pins one call at a time against adding 10 the same way (as many
// pins all told), each in a turn of its own and all in one turn; of taking 100 held pins off one
// call at a time (in an order drawn afresh) and of one repaint with them held, against 10. The sides
// take turns, each keeping its fastest. Every change lays out every pin held and shows the map's
// picture again, so a change costs about one repaint, and more the more pins there are. Goal: at 100
// pins a pin added or taken off costs at most four times one at 10, a repaint per pin held at most
// twice. A page turned as the job map turns it (the 10 pins held taken off, 10 new ones added one
// call at a time, the turn ended) is shown against one repaint with 10 pins held, without a goal.
// Memory: pages of 10 pins replaced 1,000 times, each pin given a new view as the job map gives
// them; the bytes in use after 1,000 pages at most twice those after 100.
//
// Each row checks what it timed: a frame against Cairo's (the short pan's last frame pixel by
// pixel, the long pan's last frame by a digest of its colours), every pin added shown with its
// picture and every pin taken off gone; a repetition that fails its check fails its row.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/Ratio.h"
#include "demo/MapFixtureServer.h"
#include "mapsdk/display/GMKMapManager.h"
#include "mapsdk/display/GMKMapView.h"
#include "mapsdk/display/GMKPointAnnotation.h"
#include "mapsdk/display/MapControlBlock.h"
#include "mapsdk/display/TileKeyMap.h"
#include "mapsdk/engine/CVGlobalMan.h"
#include "mapsdk/raster/CVWnd.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 960;
constexpr int kLevel = 15;
constexpr int kScreens = 20;
constexpr int kStep = 64;  // pixels a frame
constexpr int kFrames = kScreens * kWidth / kStep;
constexpr int kLongScreens = 2000;
constexpr int kLongStep = 256;  // a tile column a frame
constexpr int kLongFrames = kLongScreens * kWidth / kLongStep;
constexpr int kCheckpoints[] = {20, 200, kLongScreens};  // screens
constexpr int kPool = 96;                                // distinct pictures among the tiles

struct Tile {
  int column;
  int row;
  gmengine::_VRect rect;
};

std::vector<std::string> pool;  // demo service tiles
std::size_t poolBytes = 0;
int palettePngs = 0;  // of the pool: the rest are RGB

const std::string& TileBytes(int column, int row) {
  const auto h = static_cast<std::uint32_t>(column) * 2654435761u ^ static_cast<std::uint32_t>(row) * 40503u;
  return pool[h % pool.size()];
}

// The map status of the pans: the window at the level, as the engine's is.
mapsdk::CMapStatus PanStatus() {
  mapsdk::CMapStatus s;
  s.SetLevel(kLevel);
  s.SetWindow({0, 0, kWidth, kHeight});
  return s;
}

// The window's tiles at a centre, placed in back-buffer pixels, as the street layer lists them.
std::vector<Tile> WindowTiles(const mapsdk::CMapStatus& current, int x, int y) {
  mapsdk::CMapStatus s = current;
  s.SetCenter(x, y);
  s.UpdateBounds(s.KeptCols(), s.KeptRows());
  const gmengine::_VRect range = s.WindowTileRange();
  std::vector<Tile> tiles;
  for (int row = range.top; row >= range.bottom; --row) {
    for (int column = range.left; column <= range.right; ++column) {
      const int left = (column - s.firstTileCol) * 256 - s.offsetX;
      const int top = (s.firstTileRow - row) * 256 - s.offsetY;
      tiles.push_back({column, row, {left, top, left + 256, top + 256}});
    }
  }
  return tiles;
}

std::vector<std::pair<int, int>> centres;   // one a frame of the short pan
std::vector<std::vector<Tile>> frameTiles;  // what each of its frames shows
std::unique_ptr<mapsdk::GMKMapManager> manager;
std::size_t baseline = 0;  // in use before the engine was built
double heldOurs[std::size(kCheckpoints)] = {};
double heldCairo[std::size(kCheckpoints)] = {};
// Digests of the long pan's last frame drawn by each side (0 before it is drawn).
std::size_t longFrameOurs = 0, longFrameCairo = 0;

// A digest of a frame's colours (red, green and blue of each pixel; the fourth byte is neither
// side's concern), taken a row at a time so that the memory measured takes no block for it.
std::size_t FrameDigest(const unsigned char* pixels, std::ptrdiff_t stride) {
  std::size_t digest = 1;
  std::array<char, kWidth * 3> colours;
  for (int y = 0; y < kHeight; ++y) {
    const unsigned char* row = pixels + y * stride;
    for (int x = 0; x < kWidth; ++x) std::memcpy(&colours[static_cast<std::size_t>(x) * 3], row + 4 * x, 3);
    digest =
        digest * 1000003 ^ std::hash<std::string_view>{}(std::string_view(colours.data(), colours.size()));
  }
  return digest | 1;
}

gmengine::CMapControlBlock* Control() { return gmengine::MapControlOfEngine(); }

// Hands the tiles at a centre that were not handed over lately to the street layer's caches, as an
// answer from the map service would. fed remembers the last ones handed over.
void Feed(const std::vector<Tile>& tiles, std::deque<std::pair<int, int>>& fed) {
  gmengine::CVArray<gmengine::tagGirdData> arriving;
  for (const Tile& tile : tiles) {
    if (std::find(fed.begin(), fed.end(), std::make_pair(tile.column, tile.row)) != fed.end()) continue;
    const std::string& bytes = TileBytes(tile.column, tile.row);
    arriving.Add(
        {kLevel, tile.column, tile.row, const_cast<char*>(bytes.data()), static_cast<int>(bytes.size())});
    fed.emplace_back(tile.column, tile.row);
    if (fed.size() > 64) fed.pop_front();
  }
  if (!arriving.IsEmpty()) Control()->StreetLayer().Request()->Cache().AddGridData(arriving, 1);
}

// The demo service's tiles and the short pan's frames; then the engine with a map window and
// controller, the caches warmed with every tile of the short pan.
void Prepare() {
  {
    kavro::test::MapFixtureServer service;
    const int upp = mapsdk::CMapStatus::UnitsPerPixel(kLevel);
    const int column = gmengine::kInitialCenterX / (upp * 256);
    const int row = gmengine::kInitialCenterY / (upp * 256);
    for (int i = 0; i < kPool; ++i) {
      pool.push_back(service.tile("map", kLevel, column + i % 24, row + i / 24));
      poolBytes += pool.back().size();
      palettePngs += pool.back().size() > 25 && pool.back()[25] == 3;
    }
  }
  static char home[] = "/tmp/kavro-map-bench-XXXXXX";
  if (!mkdtemp(home)) return;
  platform::Environment::setHomeRoot(home);
  // The script is the benchmark's, not the engine's: made before the baseline.
  const int upp = mapsdk::CMapStatus::UnitsPerPixel(kLevel);
  for (int frame = 0; frame < kFrames; ++frame) {
    const int x = gmengine::kInitialCenterX + frame * kStep * upp;
    centres.emplace_back(x, gmengine::kInitialCenterY);
    frameTiles.push_back(WindowTiles(PanStatus(), x, gmengine::kInitialCenterY));
  }
  baseline = kavro::bench::bytesInUse();
  manager = std::make_unique<mapsdk::GMKMapManager>();
  gmengine::initWindowAndMapControl({});  // no view: the bench reads the controller
  gmengine::CMapControlBlock* control = Control();
  gmengine::AdjustMapWindow(control, 0, 0, kWidth, kHeight);
  control->SetLevel(kLevel, 0, 0, 0);
  std::deque<std::pair<int, int>> fed;
  for (std::size_t frame = 0; frame < centres.size(); ++frame) {
    Feed(frameTiles[frame], fed);
    control->MoveTo(centres[frame].first, centres[frame].second, 0, 1, 0);
  }
}

void Map_PanFrames(benchmark::State& state) {
  gmengine::CMapControlBlock* control = Control();
  gmengine::CVWnd* window = gmengine::GetMainGlobalMan()->mapWindow;
  for (auto _ : state) {
    for (const auto& [x, y] : centres) {
      control->MoveTo(x, y, 0, 1, 0);
      control->Draw(*window->GetDC());
    }
    benchmark::DoNotOptimize(window->GetBackBuffer());
  }
  int drawn = 0;
  for (const auto& tile : control->StreetLayer().Needed()) drawn += tile.data ? 1 : 0;
  if (drawn != control->StreetLayer().Needed().GetSize()) state.SkipWithError("tiles missing from the cache");
  state.counters["fps"] = benchmark::Counter(
      static_cast<double>(kFrames) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Map_PanFrames)->Unit(benchmark::kMillisecond);

struct PngReader {
  const std::string* bytes;
  std::size_t at = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  if (reader->at + length > reader->bytes->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes->data() + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// Cairo's side of a pan: a target surface and the decoded tiles of the last frame.
class CairoPan {
 public:
  CairoPan()
      : target_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight)),
        cr_(cairo_create(target_)) {}
  ~CairoPan() {
    for (auto& [key, surface] : kept_) cairo_surface_destroy(surface);
    cairo_destroy(cr_);
    cairo_surface_destroy(target_);
  }
  CairoPan(const CairoPan&) = delete;
  CairoPan& operator=(const CairoPan&) = delete;

  void Frame(const std::vector<Tile>& tiles) {
    std::map<std::pair<int, int>, cairo_surface_t*> now;
    for (const Tile& tile : tiles) {
      const std::pair<int, int> key{tile.column, tile.row};
      auto it = kept_.find(key);
      if (it != kept_.end()) {
        now[key] = it->second;
        kept_.erase(it);
      } else {
        PngReader reader{&TileBytes(tile.column, tile.row)};
        now[key] = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
      }
    }
    for (auto& [key, surface] : kept_) cairo_surface_destroy(surface);
    kept_ = std::move(now);
    cairo_set_source_rgb(cr_, 0xF5 / 255.0, 0xF3 / 255.0, 0xF0 / 255.0);
    cairo_paint(cr_);
    for (const Tile& tile : tiles) {
      cairo_set_source_surface(cr_, kept_[{tile.column, tile.row}], tile.rect.left, tile.rect.top);
      cairo_paint(cr_);
    }
  }
  unsigned char* Pixels() {
    cairo_surface_flush(target_);
    return cairo_image_surface_get_data(target_);
  }

 private:
  cairo_surface_t* target_;
  cairo_t* cr_;
  std::map<std::pair<int, int>, cairo_surface_t*> kept_;
};

void Cairo_PanFrames(benchmark::State& state) {
  CairoPan pan;
  for (auto _ : state) {
    for (const std::vector<Tile>& tiles : frameTiles) pan.Frame(tiles);
    benchmark::DoNotOptimize(pan.Pixels());
  }
  state.counters["fps"] = benchmark::Counter(
      static_cast<double>(kFrames) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Cairo_PanFrames)->Unit(benchmark::kMillisecond);

// The long pan's centre at a frame: from where the short pan began, east.
int LongX(int frame) {
  return gmengine::kInitialCenterX + frame * kLongStep * mapsdk::CMapStatus::UnitsPerPixel(kLevel);
}

bool AtCheckpoint(int frame, std::size_t& next) {
  if (next >= std::size(kCheckpoints) || (frame + 1) * kLongStep < kCheckpoints[next] * kWidth) return false;
  ++next;
  return true;
}

void Map_PanMemory(benchmark::State& state) {
  gmengine::CMapControlBlock* control = Control();
  gmengine::CVWnd* window = gmengine::GetMainGlobalMan()->mapWindow;
  const mapsdk::CMapStatus status = PanStatus();
  for (auto _ : state) {
    std::deque<std::pair<int, int>> fed;
    std::size_t next = 0;
    for (int frame = 0; frame < kLongFrames; ++frame) {
      const int x = LongX(frame);
      state.PauseTiming();
      Feed(WindowTiles(status, x, gmengine::kInitialCenterY), fed);
      state.ResumeTiming();
      control->MoveTo(x, gmengine::kInitialCenterY, 0, 1, 0);
      control->Draw(*window->GetDC());
      if (AtCheckpoint(frame, next)) {
        heldOurs[next - 1] = static_cast<double>(kavro::bench::bytesInUse()) - static_cast<double>(baseline);
      }
    }
    benchmark::DoNotOptimize(window->GetBackBuffer());
  }
  const gmengine::VBitmap* frame = window->GetBackBuffer();
  longFrameOurs = frame && frame->width == kWidth && frame->height == kHeight && frame->bitsPerPixel == 32
                      ? FrameDigest(frame->pixels, frame->stride)
                      : 0;
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(kLongFrames) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(Map_PanMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

void Cairo_PanMemory(benchmark::State& state) {
  const mapsdk::CMapStatus status = PanStatus();
  for (auto _ : state) {
    const std::size_t before = kavro::bench::bytesInUse();
    CairoPan pan;
    std::size_t next = 0;
    for (int frame = 0; frame < kLongFrames; ++frame) {
      state.PauseTiming();
      const std::vector<Tile> tiles = WindowTiles(status, LongX(frame), gmengine::kInitialCenterY);
      state.ResumeTiming();
      pan.Frame(tiles);
      if (AtCheckpoint(frame, next)) {
        heldCairo[next - 1] = static_cast<double>(kavro::bench::bytesInUse()) - static_cast<double>(before);
      }
    }
    benchmark::DoNotOptimize(pan.Pixels());
    state.PauseTiming();
    longFrameCairo = FrameDigest(pan.Pixels(), cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, kWidth));
    state.ResumeTiming();
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(kLongFrames) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(Cairo_PanMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

// ---- Pins ----

constexpr int kManyPins = 100;
constexpr int kFewPins = 10;
// Pins added, or held and removed, by each side in a round: enough that a round outlasts the clock's
// grain.
constexpr int kRoundPins = 500;
constexpr int kPages = 1000;
constexpr int kFewPages = 100;
constexpr int kPagePins = 10;
// The job map's size on a screen of 320 x 480 points, under its navigation bar.
constexpr double kPinMapWidth = 320;
constexpr double kPinMapHeight = 416;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// n pins spread over the visible map in an order drawn afresh.
std::vector<std::shared_ptr<mapsdk::GMKAnnotation>> Pins(const mapsdk::GMKMapView& view, int n,
                                                         std::mt19937& random) {
  std::vector<std::shared_ptr<mapsdk::GMKAnnotation>> pins;
  const platform::Size size = view.bounds().size;
  std::uniform_real_distribution<double> x(0, size.width), y(0, size.height);
  for (int i = 0; i < n; ++i) {
    auto pin = std::make_shared<mapsdk::GMKPointAnnotation>();
    pin->setCoordinate(view.convertPointToCoordinate({x(random), y(random)}));
    pins.push_back(std::move(pin));
  }
  return pins;
}

std::shared_ptr<mapsdk::GMKMapView> PinMap() {
  return mapsdk::GMKMapView::create(platform::Rect(0, 0, kPinMapWidth, kPinMapHeight));
}

// While it stands the resources are the source tree's: a pin view shows the bundle's pin picture, as
// in the application, rather than none.
class BundlePictures {
 public:
  BundlePictures() : was_(platform::Environment::setResourceRoot(KAVRO_SOURCE_DIR "/resources")) {}
  ~BundlePictures() { platform::Environment::setResourceRoot(was_); }
  BundlePictures(const BundlePictures&) = delete;
  BundlePictures& operator=(const BundlePictures&) = delete;

 private:
  std::string was_;
};

void EndTurn() { platform::RunLoop::main().runOnce(0); }

// Per-pin seconds of adding n pins one call at a time: each in a turn of its own (the turn's end
// timed) or all in one turn (the calls timed; the one picture of the turn is not per pin). The
// pins go again, untimed.
double AddPins(mapsdk::GMKMapView& view, int n, bool turnEach, std::mt19937& random) {
  const auto pins = Pins(view, n, random);
  const auto start = std::chrono::steady_clock::now();
  for (const auto& pin : pins) {
    view.addAnnotation(pin);
    if (turnEach) EndTurn();
  }
  const double took = Seconds(start);
  const auto last = view.viewForAnnotation(pins.back());
  if (view.annotations().size() != pins.size() || !last || !last->image()) return 0;
  view.removeAnnotations(pins);
  EndTurn();
  return took / n;
}

// Per-pin seconds of taking n held pins off one call at a time, in an order drawn afresh, and of one
// repaint with the n pins held.
void RemoveAndRepaint(mapsdk::GMKMapView& view, int n, std::mt19937& random, double& removal,
                      double& repaint) {
  auto pins = Pins(view, n, random);
  view.addAnnotations(pins);
  EndTurn();
  auto start = std::chrono::steady_clock::now();
  view.setNeedsDisplay();
  repaint = Seconds(start) / n;
  std::shuffle(pins.begin(), pins.end(), random);
  start = std::chrono::steady_clock::now();
  for (const auto& pin : pins) view.removeAnnotation(pin);
  removal = Seconds(start) / n;
  EndTurn();
  if (!view.annotations().empty()) removal = repaint = 0;
}

// Whether the map holds just these pins, each shown with its picture.
bool Shows(const mapsdk::GMKMapView& view, const std::vector<std::shared_ptr<mapsdk::GMKAnnotation>>& pins) {
  if (view.annotations() != pins) return false;
  return std::all_of(pins.begin(), pins.end(), [&](const auto& pin) {
    const auto shown = view.viewForAnnotation(pin);
    return shown && shown->image();
  });
}

// Seconds of a page turned as the job map turns it: the pins held taken off, a page of new ones
// added one call at a time, the turn ended; 0 when the map does not show just the new page.
double TurnPage(mapsdk::GMKMapView& view, std::mt19937& random) {
  const auto pins = Pins(view, kPagePins, random);
  const auto start = std::chrono::steady_clock::now();
  view.removeAnnotations(std::vector(view.annotations()));
  for (const auto& pin : pins) view.addAnnotation(pin);
  EndTurn();
  const double took = Seconds(start);
  return Shows(view, pins) ? took : 0;
}

// Each side of a row keeps its fastest; the sides take turns.
struct PinRows {
  double eachTurn[2] = {1e300, 1e300};  // few, many
  double oneTurn[2] = {1e300, 1e300};
  double removal[2] = {1e300, 1e300};  // held small, large
  double repaint[2] = {1e300, 1e300};
  double page = 1e300;  // a page of 10 turned
  bool failed = false;
};
PinRows pinRows;

void Keep(double& best, double value) {
  if (value <= 0) pinRows.failed = true;
  best = std::min(best, value);
}

void Map_Pins(benchmark::State& state) {
  BundlePictures pictures;
  auto view = PinMap();
  if (!view) {
    state.SkipWithError("no map view");
    return;
  }
  std::random_device seed;
  std::mt19937 random(seed());
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const bool many = (round + k) % 2 == 0;
      // Both sizes do as many pins all told in a round: the few in more maps.
      const int n = many ? kManyPins : kFewPins;
      double each = 0, one = 0, removal = 0, repaint = 0, r = 0, p = 0;
      for (int done = 0; done < kRoundPins; done += n) {
        each += AddPins(*view, n, true, random) * n;
        one += AddPins(*view, n, false, random) * n;
        RemoveAndRepaint(*view, n, random, r, p);
        removal += r * n;
        repaint += p * n;
      }
      Keep(pinRows.eachTurn[many], each / kRoundPins);
      Keep(pinRows.oneTurn[many], one / kRoundPins);
      Keep(pinRows.removal[many], removal / kRoundPins);
      Keep(pinRows.repaint[many], repaint / kRoundPins);
    }
    double pages = 0;
    for (int done = 0; done < kRoundPins; done += kPagePins) pages += TurnPage(*view, random);
    Keep(pinRows.page, pages / (kRoundPins / kPagePins));
    view->removeAnnotations(std::vector(view->annotations()));
    EndTurn();
    ++round;
  }
  if (pinRows.failed) state.SkipWithError("pins not shown or left on the map");
  view.reset();
  gmengine::AdjustMapWindow(Control(), 0, 0, kWidth, kHeight);
}
BENCHMARK(Map_Pins)->Unit(benchmark::kMillisecond)->Iterations(5);

// Pages of pins replaced page after page, each pin a view of its own, as the job map does; the
// allocator's bytes in use after 100 and 1,000 pages.
class NewViewEachTime : public mapsdk::GMKMapViewDelegate {
 public:
  std::shared_ptr<mapsdk::GMKAnnotationView> mapViewViewForAnnotation(
      mapsdk::GMKMapView&, const std::shared_ptr<mapsdk::GMKAnnotation>& a) override {
    return std::make_shared<mapsdk::GMKAnnotationView>(a, "CustomAnnotation");
  }
};
double pagesHeld[2] = {};

void Map_PinPages(benchmark::State& state) {
  auto view = PinMap();
  if (!view) {
    state.SkipWithError("no map view");
    return;
  }
  NewViewEachTime delegate;
  view->setDelegate(&delegate);
  std::mt19937 random(1);
  const auto page = Pins(*view, kPagePins, random);
  std::vector<std::shared_ptr<mapsdk::GMKAnnotation>> pins;
  for (auto _ : state) {
    const std::size_t before = kavro::bench::bytesInUse();
    for (int i = 0; i < kPages; ++i) {
      pins.clear();
      for (const auto& p : page) {
        auto pin = std::make_shared<mapsdk::GMKPointAnnotation>();
        pin->setCoordinate(p->coordinate());
        pins.push_back(std::move(pin));
      }
      view->removeAnnotations(std::vector(view->annotations()));
      view->addAnnotations(pins);
      EndTurn();
      if (i + 1 == kFewPages)
        pagesHeld[0] = static_cast<double>(kavro::bench::bytesInUse()) - static_cast<double>(before);
    }
    pagesHeld[1] = static_cast<double>(kavro::bench::bytesInUse()) - static_cast<double>(before);
  }
  const bool shown = view->annotations() == pins &&
                     std::all_of(pins.begin(), pins.end(),
                                 [&](const auto& pin) { return view->viewForAnnotation(pin) != nullptr; });
  if (!shown) state.SkipWithError("the last page's pins not shown, or others left on the map");
  view->setDelegate(nullptr);
  view.reset();
  gmengine::AdjustMapWindow(Control(), 0, 0, kWidth, kHeight);
}
BENCHMARK(Map_PinPages)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

// The pan's last frame drawn by both sides from the same tiles: the pixels (red, green, blue) that
// differ, so that neither side's speed comes from drawing less.
long PanPixelsDiffering() {
  gmengine::CMapControlBlock* control = Control();
  gmengine::CVWnd* window = gmengine::GetMainGlobalMan()->mapWindow;
  std::deque<std::pair<int, int>> fed;
  Feed(frameTiles.back(), fed);
  control->MoveTo(centres.back().first, centres.back().second, 0, 1, 0);
  control->Draw(*window->GetDC());
  const gmengine::VBitmap* ours = window->GetBackBuffer();
  CairoPan pan;
  pan.Frame(frameTiles.back());
  const unsigned char* peer = pan.Pixels();
  if (!ours || !peer || ours->width != kWidth || ours->height != kHeight || ours->bitsPerPixel != 32)
    return -1;
  const int peerStride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, kWidth);
  long differing = 0;
  for (int y = 0; y < kHeight; ++y) {
    const unsigned char* a = ours->pixels + static_cast<std::ptrdiff_t>(y) * ours->stride;
    const unsigned char* b = peer + static_cast<std::ptrdiff_t>(y) * peerStride;
    for (int x = 0; x < kWidth; ++x) differing += std::memcmp(a + 4 * x, b + 4 * x, 3) != 0;
  }
  return differing;
}

// The first error of a repetition of any of the benchmarks a row is made of ("" when none erred):
// a repetition that failed its check fails the row, whatever the others gave.
std::string Erred(const kavro::bench::BestOfReporter& reporter, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto it = reporter.errors().find(name); it != reporter.errors().end())
      return name + (": " + it->second);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Prepare();
  kavro::bench::BestOfReporter reporter;
  kavro::bench::runBestOf(argc, argv, reporter, 5);
  const double ours = reporter.timeNs("Map_PanFrames");
  const double cairo = reporter.timeNs("Cairo_PanFrames");
  std::printf(
      "\nmap pan of %d frames (20 screens, warm cache, level %d tiles of %.1f KB on average) against "
      "Cairo drawing the same tiles; the service's mix: %d palette and %d RGB PNGs\n",
      kFrames, kLevel, static_cast<double>(poolBytes) / static_cast<double>(pool.size()) / 1e3, palettePngs,
      static_cast<int>(pool.size()) - palettePngs);
  const long differing = PanPixelsDiffering();
  std::printf("the last frame's pixels that differ from Cairo's: %ld of %d\n", differing, kWidth * kHeight);
  if (const std::string why = Erred(reporter, {"Map_PanFrames", "Cairo_PanFrames"}); !why.empty()) {
    kavro::bench::reportFailure("map pan, 20 screens, warm cache", why);
  } else {
    // A side that did not run gives no figure and fails its row.
    std::printf("frames per second: ours %.0f, Cairo %.0f; speed ratio ours/Cairo %.2f\n",
                ours > 0 ? kFrames * 1e9 / ours : 0.0, cairo > 0 ? kFrames * 1e9 / cairo : 0.0,
                ours > 0 ? cairo / ours : 0.0);
    // A frame unlike the peer's wins nothing.
    kavro::bench::reportRatio("map pan, 20 screens, warm cache",
                              kavro::bench::figure(kFrames * 1e9 / ours, "fps"),
                              "Cairo " + kavro::bench::figure(kFrames * 1e9 / cairo, "fps") +
                                  (differing == 0 ? "" : ", output differs"),
                              differing == 0 && ours > 0 && cairo > 0 ? cairo / ours : 0.0, 1.0);
  }
  std::printf("\nmap pan of %d screens, every tile new (%d frames): memory held (allocator bytes in use)\n",
              kLongScreens, kLongFrames);
  std::printf("frames per second (a new tile column decoded every frame): ours %.0f, Cairo %.0f\n",
              reporter.counter("Map_PanMemory", "fps"), reporter.counter("Cairo_PanMemory", "fps"));
  std::printf("%10s %12s %12s %8s\n", "screens", "ours MB", "Cairo MB", "ratio");
  for (std::size_t i = 0; i < std::size(kCheckpoints); ++i) {
    std::printf("%10d %12.1f %12.1f %8.2f\n", kCheckpoints[i], heldOurs[i] / 1e6, heldCairo[i] / 1e6,
                heldCairo[i] > 0 ? heldOurs[i] / heldCairo[i] : 0.0);
  }
  const double o = heldOurs[std::size(kCheckpoints) - 1];
  const double c = heldCairo[std::size(kCheckpoints) - 1];
  const char* memoryRow = "map pan memory held, 2,000 screens";
  if (const std::string why = Erred(reporter, {"Map_PanMemory", "Cairo_PanMemory"}); !why.empty()) {
    kavro::bench::reportFailure(memoryRow, why);
  } else if (longFrameOurs == 0 || longFrameOurs != longFrameCairo) {
    kavro::bench::reportFailure(memoryRow, "the long pan's last frame differs from Cairo's");
  } else {
    // Higher is better in the summary: Cairo's bytes over ours; at most 1.5x Cairo's is 0.67.
    kavro::bench::reportRatio(memoryRow, kavro::bench::figure(o / 1e6, "MB"),
                              "Cairo " + kavro::bench::figure(c / 1e6, "MB"), o > 0 && c > 0 ? c / o : 0.0,
                              1 / 1.5);
  }
  // Pins: the per-pin cost at the larger size against the smaller, the same work at both. A side that
  // showed no pin, or left one behind, fails its row rather than leaving it out.
  const std::string pinsErred = Erred(reporter, {"Map_Pins"});
  auto pinRow = [&](const char* name, const double(&row)[2], double goal) {
    const std::string small = "at " + std::to_string(kFewPins) + " pins ";
    if (!pinsErred.empty() || pinRows.failed || row[0] >= 1e300 || row[1] >= 1e300) {
      kavro::bench::reportFailure(name, "pins not shown or left on the map");
      return;
    }
    kavro::bench::reportRatio(name, kavro::bench::figure(row[1] * 1e6, "us/pin"),
                              small + kavro::bench::figure(row[0] * 1e6, "us/pin"), row[0] / row[1], goal);
  };
  pinRow("map pins added one by one, each in a turn of its own, 100 pins", pinRows.eachTurn, 0.25);
  pinRow("map pins added one by one, all in one turn, 100 pins", pinRows.oneTurn, 0.25);
  pinRow("map pins removed one by one, 100 held", pinRows.removal, 0.25);
  pinRow("map repaint per pin held, 100 pins", pinRows.repaint, 0.5);
  // What a page of pins costs on a screen, in repaints of the map with a page held.
  const char* pageRow = "map page of 10 pins turned, 320x416 map";
  if (!pinsErred.empty() || pinRows.failed || pinRows.page >= 1e300 || pinRows.repaint[0] >= 1e300) {
    kavro::bench::reportFailure(pageRow, "pins not shown or left on the map");
  } else {
    const double repaint = pinRows.repaint[0] * kFewPins;
    std::printf(
        "\na page of %d pins turned on a %.0f x %.0f map: %.2f ms, %.0f repaints with a page held (%.0f us "
        "each)\n",
        kPagePins, kPinMapWidth, kPinMapHeight, pinRows.page * 1e3, pinRows.page / repaint, repaint * 1e6);
    kavro::bench::reportRatio(pageRow, kavro::bench::figure(pinRows.page * 1e3, "ms"),
                              "a repaint " + kavro::bench::figure(repaint * 1e3, "ms"),
                              repaint / pinRows.page, std::nullopt);
  }
  std::printf("\npin views held over page turns of %d pins: %.2f MB after %d pages, %.2f MB after %d\n",
              kPagePins, pagesHeld[0] / 1e6, kFewPages, pagesHeld[1] / 1e6, kPages);
  const char* pagesRow = "map pin views held, 1,000 page turns";
  if (const std::string why = Erred(reporter, {"Map_PinPages"}); !why.empty()) {
    kavro::bench::reportFailure(pagesRow, why);
  } else if (pagesHeld[1] > 0) {
    // What 1,000 pages hold at most twice what 100 hold (a floor of 64 KB for the noise).
    const double base = std::max(pagesHeld[0], 65536.0);
    kavro::bench::reportRatio(pagesRow, kavro::bench::figure(pagesHeld[1] / 1e6, "MB"),
                              "after 100 " + kavro::bench::figure(pagesHeld[0] / 1e6, "MB"),
                              base / std::max(pagesHeld[1], 1.0), 0.5);
  } else {
    kavro::bench::reportFailure(pagesRow, "no page turned");
  }
  manager.reset();
  return 0;
}
