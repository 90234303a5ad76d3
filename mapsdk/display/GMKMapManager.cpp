/*
 * Binds the map engine to the map on screen and wraps its map controller for callers. MapDisplay
 * is set once as the engine's display and receives the engine's repaint, slide, animation, search
 * and part callbacks. It keeps non-owning pointers to the controller, location and record-manager
 * parts as the engine installs and removes them, and forwards each callback to whichever part is
 * present. initWindowAndMapControl builds the display, the engine window and the controller on its
 * first call, and the free functions read or drive the controller while tolerating a null one. A
 * tap goes through MapControlTapHitTest before MapControlTapMove, which needs the pending tap the
 * first one set.
 */
#include "mapsdk/display/GMKMapManager.h"

#include "mapsdk/display/LocationBlock.h"
#include "mapsdk/display/LocationSources.h"
#include "mapsdk/display/MapControlBlock.h"
#include "mapsdk/engine/CVGlobalMan.h"
#include "mapsdk/engine/CVMapEngine.h"
#include "mapsdk/engine/CVMsgDispatcher.h"
#include "mapsdk/engine/VTick.h"
#include "mapsdk/offline/COLRecordMan.h"
#include "mapsdk/raster/CVWnd.h"
#include "mapsdk/search/CAppSearch.h"
#include "mapsdk/search/SearchAnswer.h"
#include "platform/foundation/RunLoop.h"

namespace gmengine {

namespace {

// Null when the engine global has not been created, so every caller checks the result.
CVMapEngine* Engine() {
  CVMainGlobalMan* global = GetMainGlobalMan();
  return global ? global->engine.get() : nullptr;
}

// An offline city of the city-list answer as the record manager keeps it.
COLUpdateRecord RecordOfTask(const tag_OfflineTask& task) {
  // Copies each field of the offered task into one element, which then serves as both halves of
  // the record.
  COLUpdateElement city;
  city.id = task.cityId;
  city.name = task.name;
  city.size = task.size;
  city.x = task.centerX;
  city.y = task.centerY;
  city.baseLevel = task.level;
  city.firstLevel = task.startLevel;
  city.lastLevel = task.endLevel;
  city.cityVersion = task.version;
  city.packages.Copy(task.packages);
  // The local and server halves start identical, and the record manager receives them through
  // MergeOfferedCities.
  COLUpdateRecord record;
  record.local = city;
  record.server = city;
  return record;
}

// The map's side of the engine: repaints, slides and animation steps, the search answers shown on
// the map and the offline city list handed to the record manager. It owns the engine window and
// keeps the parts it serves as the engine installs and removes them.
class MapDisplay : public EngineDisplay {
 public:
  // The global is held by reference, so it has to outlive the display.
  explicit MapDisplay(CVMainGlobalMan& global) : global_(global) {}
  // The engine global names the window too: it must not outlive the display that owns it.
  ~MapDisplay() override {
    // Each pointer is cleared only while it still names this window, so a window set elsewhere is
    // left untouched.
    if (window_ && global_.mapWindow == window_.get()) global_.mapWindow = nullptr;
    if (control_ && window_ && control_->Window() == window_.get()) control_->SetWindow(nullptr);
  }
  // Creates the window on the first call only; later calls ignore the view they are given and
  // return the same window.
  CVWnd* Window(std::weak_ptr<CVWndView> view) {
    if (!window_) {
      window_ = std::make_unique<CVWnd>();
      window_->Create(std::move(view));
    }
    return window_.get();
  }

  // Draws the controller into the window's device context, then shows it; a missing window or
  // controller makes it a no-op.
  void Repaint(CVWnd* window) override {
    if (!window || !control_) return;
    DrawMapControl(control_, *window->GetDC());
    window->UpdateWindow();
  }
  void SlideStep() override {
    if (control_) control_->SlideStep();
  }
  void MoveAlongPath(int packed, int direction) override {
    if (control_) control_->MoveAlongPath(packed, direction);
  }
  // The next step of an animated move (each step asks for the one after it).
  void AnimationStep() override {
    if (control_) control_->MoveSmooth();
  }
  void ResetLocation() override {
    if (location_) location_->Reset();
  }
  // Returns 0 without a controller. Otherwise the window is bound first, so InitMapStatus
  // initialises a controller that already has it, and that call's result is returned.
  int InitMapWindow(CVWnd* window, int cx, int cy, int left, int top, int right, int bottom,
                    int level) override {
    if (!control_) return 0;
    control_->SetWindow(window);
    return InitMapStatus(control_, cx, cy, left, top, right, bottom, level);
  }
  void OnSearchAnswer(SearchType type, SearchError error, const SearchAnswer* answer) override {
    // The offered cities are merged before the controller hears of the answer, so the merge has
    // run by the time OnSearchResult is called.
    if (type == SearchType::OfflineCities && error == SearchError::None && answer)
      MergeOfferedCities(*answer);
    if (control_) control_->OnSearchResult(type, error);
  }
  void OnPoiBkgData(SearchError error) override {
    if (control_) control_->OnPoiBkgData(error);
  }
  // Either order of installation hands the record manager to the controller's offline manager. The
  // MapControl case passes records_, which is null until a record manager arrives, and the
  // RecordMan case passes the new one to an existing controller. A search installed before the
  // controller is not passed here; InitMapStatus picks it up through SearchOfEngine.
  void OnPartInstalled(EngineSlot slot, EnginePart& part) override {
    switch (slot) {
      case EngineSlot::MapControl:
        // A part of another type leaves control_ null.
        control_ = dynamic_cast<CMapControlBlock*>(&part);
        if (control_) control_->OfflineMan().SetRecordMan(records_);
        break;
      case EngineSlot::Location:
        location_ = dynamic_cast<CAppLocation*>(&part);
        break;
      case EngineSlot::RecordMan:
        records_ = dynamic_cast<COLRecordMan*>(&part);
        if (control_) control_->OfflineMan().SetRecordMan(records_);
        break;
      case EngineSlot::Search:
        // A search made after the map is given to the map controller once, when it arrives.
        if (auto* search = dynamic_cast<CAppSearch*>(&part); control_ && search) control_->SetSearch(search);
        break;
      default:
        break;
    }
  }
  // Removing the record manager also unhooks it from the controller's offline manager; removal of
  // a search part is not tracked.
  void OnPartRemoved(EngineSlot slot) override {
    if (slot == EngineSlot::MapControl) control_ = nullptr;
    if (slot == EngineSlot::Location) location_ = nullptr;
    if (slot == EngineSlot::RecordMan) {
      records_ = nullptr;
      if (control_) control_->OfflineMan().SetRecordMan(nullptr);
    }
  }
  // Null without a controller.
  COfflineMapMan* OfflineMapMan() override { return control_ ? &control_->OfflineMan() : nullptr; }

 private:
  // The offline cities the server offers reach the record manager.
  void MergeOfferedCities(const SearchAnswer& answer) {
    // Nothing is merged when the answer's record does not give a task array or no record manager
    // is installed.
    const auto* tasks = RecordAs<CVArray<tag_OfflineTask>>(answer.record);
    if (!tasks || !records_) return;
    // One record per task, in the answer's order.
    CVArray<COLUpdateRecord> list;
    for (const tag_OfflineTask& task : *tasks) list.Add(RecordOfTask(task));
    records_->MergeOfferedCities(list);
  }

  CVMainGlobalMan& global_;
  // The only owned member. control_, location_ and records_ point at engine parts and are set and
  // cleared by OnPartInstalled and OnPartRemoved.
  std::unique_ptr<CVWnd> window_;
  CMapControlBlock* control_ = nullptr;
  CAppLocation* location_ = nullptr;
  COLRecordMan* records_ = nullptr;
};

}  // namespace

// Null without an engine or an installed map controller.
CMapControlBlock* MapControlOfEngine() {
  CVMapEngine* engine = Engine();
  return engine ? engine->PartAs<CMapControlBlock>(EngineSlot::MapControl) : nullptr;
}

// Clears the tap state so no tap is pending. A null block passes through as null, and the block is
// returned for chaining.
CMapControlBlock* InitMapControl(CMapControlBlock* block) {
  if (!block) return nullptr;
  block->tapPending = 0;
  block->tapStart = {};
  block->dragOrigin = {};
  block->tapTime = 0;
  return block;
}

// Reports 1 even for a null controller.
int ReleaseMapLayers(CMapControl* control) {
  if (control) control->RemoveAllLayers();
  return 1;
}

// The search is attached before Init and the location after it. Returns Init's result, or 0 for a
// null controller.
int InitMapStatus(CMapControl* control, int centerX, int centerY, int left, int top, int right, int bottom,
                  int level) {
  if (!control) return 0;
  if (CAppSearch* search = SearchOfEngine()) control->SetSearch(search);
  int result = control->Init(centerX, centerY, left, top, right, bottom, level);
  if (CAppLocation* location = LocationOfEngine()) control->SetLocation(location);
  return result;
}

int MapControlMessageProc(CMapControl* control, int message, int wParam, int lParam) {
  if (!control) return -1;
  // The controller is taken to be a CMapControlBlock, since tapPending lives there.
  auto* block = static_cast<CMapControlBlock*>(control);
  // An HTTP connection failure that arrives while a tap is pending cancels the tile request,
  // clears the requesting flag and resumes the offline download from its received head. It then
  // returns -1 without passing the message to OnMessage.
  if (IsHttpConnectionFailure(static_cast<EngineMsg>(message)) && block->tapPending) {
    // While a tap waits for its second step the layers stay as they are.
    control->GridClient().CancelRequest();
    control->GridClient().SetMapRequesting(0);
    control->OfflineMan().ContinueDownload(control->OfflineMan().GetHeadReceived(), 1);
    return -1;
  }
  return control->OnMessage(static_cast<EngineMsg>(message), wParam, lParam);
}

void SetMapZoomLevel(CMapControl* control, int level, int flag1, int flag2) {
  if (control) control->SetLevel(level, 1, flag1, flag2);
}

int GetMapLevel(CMapControl* control) {
  // A null controller falls back to the engine's; with neither, the level reads 0.
  if (!control) control = MapControlOfEngine();
  return control ? control->Status().level : 0;
}

void GetMapCenter(_VPoint& center) {
  CMapControl* control = MapControlOfEngine();
  // Without a controller the centre comes from a value-initialised status.
  const mapsdk::CMapStatus status = control ? control->Status() : mapsdk::CMapStatus{};
  center = {status.centerX, status.centerY};
}

void GetMapStatusBound(std::int32_t& left, std::int32_t& bottom, std::int32_t& right, std::int32_t& top) {
  CMapControl* control = MapControlOfEngine();
  const mapsdk::CMapStatus status = control ? control->Status() : mapsdk::CMapStatus{};
  // Tile bounds are scaled by 100 into the outputs, so a left of 1234 reads 123400; mind the left,
  // bottom, right, top parameter order.
  left = status.tileBounds.left * 100;
  bottom = status.tileBounds.bottom * 100;
  right = status.tileBounds.right * 100;
  top = status.tileBounds.top * 100;
}

void MoveMapCenter(CMapControl* control, int x, int y, int animate, int update, int redraw) {
  if (control) control->MoveTo(x, y, animate, update, redraw);
}

void SetMapVisibleRect(CMapControl* control, int left, int top, int right, int bottom) {
  if (control) control->ZoomToRect({left, top, right, bottom});
}

int SetMapType(CMapControl* control, MapLayerCode layerCode, int on) {
  // 0 for a null controller, else ShowLayer's own result.
  return control ? control->ShowLayer(layerCode, on) : 0;
}

int UpdateMapBKGLayer(CMapControl* control) {
  if (!control) return 0;
  control->UpdateBKGLayer();
  return 1;
}

int DrawMapControl(CMapControl* control, CVDC& dc) { return control ? control->Draw(dc) : 0; }

int AdjustMapWindow(CMapControl* control, int left, int top, int right, int bottom) {
  // Returns 1 whether or not a window was adjusted.
  if (!control || !control->Window()) return 1;
  const int width = right - left;
  const int height = bottom - top;
  // The window moves to (left, top) and takes the size, while the controller's window rect starts
  // at its own origin; for left 10 and right 330 both are 320 wide.
  control->Window()->SetWindowPos(left, top, {width, height});
  control->SetWindowRect(0, 0, width, height);
  return 1;
}

// Returns 0 when the point hits something on the map, and then no tap starts.
int MapControlTapHitTest(CMapControlBlock* control, int x, int y) {
  if (!control || !control->Window()) return 0;
  const _VRect client = control->Window()->GetClientRect();
  // The point is made relative to the window's client area, the same space MapControlTapMove uses.
  const _VPoint p{x - client.left, y - client.top};
  mapsdk::Attribute hit;
  if (control->HitTest(p.x, p.y, hit)) return 0;
  // The starting point and the drag origin are the same point, and MapControlTapMove reads both.
  control->tapTime = GetTickCount();
  control->tapStart = p;
  control->dragOrigin = p;
  control->tapPending = 1;
  control->ResetDragOffset(0);
  control->SetDragDrawMode();
  return 1;
}

int MapControlTapMove(CMapControlBlock* control, int x, int y) {
  // Works only on a tap left pending by MapControlTapHitTest, and consumes it.
  if (!control || !control->tapPending || !control->Window()) return 0;
  control->tapPending = 0;
  control->SetFullDrawMode();
  const _VRect client = control->Window()->GetClientRect();
  const _VPoint p{x - client.left, y - client.top};
  mapsdk::CMapStatus& status = control->Status();
  // The screen point that becomes the centre is the window centre shifted by the tap's start minus
  // its end. With width 320, height 480, window at 0,0, start (100,100) and end (90,120) it is
  // (170,220), and a tap that ends where it started keeps the centre.
  const int sx = status.width / 2 + status.window.left + (control->tapStart.x - p.x);
  const int sy = status.height / 2 + status.window.top + (control->tapStart.y - p.y);
  const _VPoint centre = status.ScreenToMap(sx, sy);
  status.SetCenter(centre.x, centre.y);
  // A drag origin other than (0,0) ends a drag from it. A tap at client (0,0) leaves the origin at
  // zero, and the map then moves with MoveTo instead.
  if (control->dragOrigin.x != 0 || control->dragOrigin.y != 0) {
    control->OnDragEnd(control->dragOrigin.x, control->dragOrigin.y, p.x, p.y);
    control->dragOrigin = {};
  } else {
    control->MoveTo(centre.x, centre.y, 0, 1, 1);
  }
  return 1;
}

int CMapControlBlock::OnEngineMessage(EngineMsg message, int wParam, int lParam) {
  // Routed through MapControlMessageProc so the pending-tap check applies to engine messages too.
  return MapControlMessageProc(this, ToInt(message), wParam, lParam);
}

void CMapControlBlock::Shutdown() {
  // Pending main-run-loop calls aimed at this block are cancelled before its layers go.
  platform::RunLoop::main().cancelPerforms(this);
  ReleaseMapLayers(this);
}

// Returns 0 without an engine or when the engine's display is not a MapDisplay. The view reaches
// only the first window creation; later calls find window and controller in place and return 1.
int initWindowAndMapControl(std::weak_ptr<CVWndView> view) {
  CVMainGlobalMan* global = GetMainGlobalMan();
  CVMapEngine* engine = Engine();
  if (!engine) return 0;
  if (!engine->Display()) engine->SetDisplay(std::make_unique<MapDisplay>(*global));
  auto* display = dynamic_cast<MapDisplay*>(engine->Display());
  if (!display) return 0;
  // global is non-null here because Engine() returned an engine through it.
  if (!global->mapWindow) global->mapWindow = display->Window(std::move(view));
  if (!engine->Part(EngineSlot::MapControl)) {
    InitMapControl(
        engine->InstallAs(EngineSlot::MapControl, std::make_unique<CMapControlBlock>(engine->Services())));
    // The controller starts at the initial centre and level with a 5 by 5 rect, and a view resizes
    // it through AdjustMapWindow.
    engine->CreateMapWindow(global->mapWindow, kInitialCenterX, kInitialCenterY, 0, 0, 5, 5, kInitialLevel);
  }
  return 1;
}

}  // namespace gmengine

namespace mapsdk {

GMKMapManager::GMKMapManager() {
  // The engine is initialised only when no global exists, so a second manager reuses it.
  if (!gmengine::GetMainGlobalMan()) gmengine::InitMapEngine();
  gmengine::CVMapEngine* engine = gmengine::Engine();
  if (!engine) return;
  // A second manager finds them in place.
  if (!engine->Display())
    engine->SetDisplay(std::make_unique<gmengine::MapDisplay>(*gmengine::GetMainGlobalMan()));
  GMKNotifier::install();
}

GMKMapManager::~GMKMapManager() {
  // Stops the engine before tearing it down.
  stop();
  gmengine::UnInitMapEngine();
}

bool GMKMapManager::start(GMKNotifier::NetworkStateHandler generalDelegate) {
  gmengine::CVMapEngine* engine = gmengine::Engine();
  if (!engine || !engine->Start()) return false;
  // The delegate is set only after a successful start.
  GMKNotifier::setGeneralDelegate(std::move(generalDelegate));
  return true;
}

bool GMKMapManager::engineRunning() {
  gmengine::CVMapEngine* engine = gmengine::Engine();
  return engine && engine->IsStarted();
}

bool GMKMapManager::stop() {
  gmengine::CVMapEngine* engine = gmengine::Engine();
  return engine && engine->Stop();
}

void GMKMapManager::destroyLocationReceiver() { IphoneGPSMan::destroyInstance(); }

}  // namespace mapsdk
