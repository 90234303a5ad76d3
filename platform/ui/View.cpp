/*
 * Implements the headless view tree. Geometry is kept as bounds, centre and transform. Subviews
 * are owned through shared pointers, with a raw link back to the superview. Hit testing and
 * coordinate conversion pass through each level's transform, and the first responder is stored on
 * the window. A hierarchy move runs its hooks in a fixed order: resign inside the old window,
 * willMoveToWindow, willMoveToSuperview, detach from the old parent, attach, moveToWindow down the
 * subtree, didMoveToSuperview, then didAddSubview. Layout marks climb through layoutBelow_, and
 * one zero-delay main run loop timer runs Application::layoutWindows.
 */
#include "platform/ui/View.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <typeinfo>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewDescription.h"
#include "platform/ui/Window.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Touch and Responder

Point Touch::locationInView(const View* v) const {
  // A null v returns the stored window location unchanged; otherwise the point is converted from
  // window_ into v's coordinates.
  return v ? v->convertPointFromView(location_, window_.get()) : location_;
}

Point Touch::previousLocationInView(const View* v) const {
  return v ? v->convertPointFromView(previous_, window_.get()) : previous_;
}

// Each touch phase is handed unchanged to nextResponder. A touch nobody handles climbs the chain
// until a responder overrides that phase or the chain returns null.
void Responder::touchesBegan(const Touch& t) {
  if (Responder* n = nextResponder()) n->touchesBegan(t);
}
void Responder::touchesMoved(const Touch& t) {
  if (Responder* n = nextResponder()) n->touchesMoved(t);
}
void Responder::touchesEnded(const Touch& t) {
  if (Responder* n = nextResponder()) n->touchesEnded(t);
}
void Responder::touchesCancelled(const Touch& t) {
  if (Responder* n = nextResponder()) n->touchesCancelled(t);
}

// ---------------------------------------------------------------------------------------------
// Animations

namespace {

// Calls fn on each of the views of the moment, which fn may add to or remove from: it walks a copy,
// kept on the stack when short (layout and window moves walk every view).
template <typename Fn>
void forEachHeld(const std::vector<std::shared_ptr<View>>& views, Fn&& fn) {
  constexpr std::size_t OnStack = 8;
  const std::size_t n = views.size();
  if (n == 0) return;
  if (n <= OnStack) {
    // Only the slots in use are made and destroyed: most views have few or no children.
    union Slots {
      // The empty constructor and destructor leave the array elements unbuilt.
      // uninitialized_copy_n builds exactly n of them, and Release destroys those n on every way
      // out, including when fn throws.
      Slots() {}
      ~Slots() {}
      std::shared_ptr<View> held[OnStack];
    } slots;
    std::uninitialized_copy_n(views.begin(), n, slots.held);
    struct Release {
      std::shared_ptr<View>* held;
      std::size_t n;
      ~Release() { std::destroy_n(held, n); }
    } release{slots.held, n};
    for (std::size_t i = 0; i < n; ++i) fn(*slots.held[i]);
    return;
  }
  // Longer lists are copied to the heap. Either way each view stays owned while fn runs, even if
  // fn takes it out of views.
  const std::vector<std::shared_ptr<View>> held = views;
  for (const auto& view : held) fn(*view);
}

// One record per animate() call. The completion closure holds it strongly and runningAnimations
// weakly, so a map entry expires once the completion has run or was never scheduled.
struct AnimationRecord {
  bool interrupted = false;
};

// The record of the innermost animate() block now running, or null outside any block. animate
// saves and restores it, so a nested block hands control back to the outer one.
std::shared_ptr<AnimationRecord>& currentAnimation() {
  static std::shared_ptr<AnimationRecord> current;
  return current;
}

// The running animation of each (view, property); only views animated at least once appear.
// Never destroyed: views owned by other static objects still look here when they go at exit.
std::map<std::pair<const View*, int>, std::weak_ptr<AnimationRecord>>& runningAnimations() {
  static auto* running = new std::map<std::pair<const View*, int>, std::weak_ptr<AnimationRecord>>();
  return *running;
}

// Used only by address, as the target under which completions are queued with performAfter.
const char kAnimationTarget = 0;

// Set around the resignFirstResponder calls in resignFirstResponderLeaving and endEditing.
// resignFirstResponder reads it to skip canResignFirstResponder.
bool forcingResign = false;

void scheduleLayoutFlush() {
  // Held, not watched: a timer that fired or was discarded says so through isValid, and this
  // check runs on every change of a frame.
  static std::shared_ptr<Timer> pending;
  if (pending && pending->isValid()) return;
  // A zero-delay, non-repeating timer. Every request made while it is still valid returns early,
  // so a whole turn of frame changes leads to a single layoutWindows call.
  pending = RunLoop::main().scheduleTimer(0, false, [](Timer&) { Application::layoutWindows(); });
}

// The centre of the whole bounds rectangle, origin included. The conversions treat it as the point
// that sits at center_ in the superview.
Point boundsCenter(const Rect& b) { return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2}; }

}  // namespace

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  animate(duration, 0, animations, std::move(completion));
}

void View::animate(double duration, double delay, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  // Each noteAnimatedChange made inside the block registers this record for its view and property.
  auto record = std::make_shared<AnimationRecord>();
  auto saved = currentAnimation();
  currentAnimation() = record;
  try {
    if (animations) animations();
  } catch (...) {
    // Restored on the way out of a throwing block too, so a failed block never leaves itself
    // current.
    currentAnimation() = saved;
    throw;
  }
  currentAnimation() = saved;
  if (!completion) return;
  // For example, delay -1 and duration 0.3 fire after 0.3 s. finished is true unless some later
  // change to one of the record's properties marked it interrupted first.
  RunLoop::main().performAfter(
      std::max(0.0, delay) + std::max(0.0, duration), &kAnimationTarget,
      [record, completion = std::move(completion)] { completion(!record->interrupted); });
}

bool View::isAnimating() { return currentAnimation() != nullptr; }

void View::noteAnimatedChange(AnimatedProperty p) {
  const auto& cur = currentAnimation();
  // Nothing animates this view: the usual case, on every change of a frame.
  if (!cur && !everAnimated_) return;
  auto& running = runningAnimations();
  auto key = std::make_pair(static_cast<const View*>(this), static_cast<int>(p));
  // The key is (view address, property). If another record, or a plain change outside any block,
  // replaces the entry, the old record is marked interrupted. A plain change also drops the entry.
  // Re-setting a property inside the same block leaves the record uninterrupted.
  auto it = running.find(key);
  if (it != running.end()) {
    auto old = it->second.lock();
    if (old && old != cur) old->interrupted = true;
    if (!cur) {
      running.erase(it);
      return;
    }
  }
  // The view is flagged so that later plain changes and its destructor know to look in the map.
  if (cur) {
    running[key] = cur;
    everAnimated_ = true;
  }
}

// ---------------------------------------------------------------------------------------------
// View

View::View(Rect frame) : bounds_(0, 0, frame.size.width, frame.size.height), center_(frame.center()) {}

View::~View() {
  if (everAnimated_) {
    auto& running = runningAnimations();
    // A view's entries sit together: the map is ordered by view first.
    auto first = running.lower_bound({this, std::numeric_limits<int>::min()});
    // Everything from (this, INT_MIN) up to the first key of another view is erased. A later view
    // at the same address then finds no stale entries.
    auto last = first;
    while (last != running.end() && last->first.first == this) ++last;
    running.erase(first, last);
  }
  // Subviews still owned elsewhere are left with a null superview instead of a dangling link.
  for (auto& sub : subviews_) sub->superview_ = nullptr;
}

std::shared_ptr<View> View::superview() const {
  if (!superview_) return nullptr;
  // Goes through weak_from_this, so the result is null while the superview is not yet, or no
  // longer, owned by a shared_ptr.
  return std::static_pointer_cast<View>(superview_->weak_from_this().lock());
}

Rect View::frame() const {
  const Size& s = bounds_.size;
  // For example, centre (50,40) with size 20x10 gives (40,35,20,10). With a transform, the
  // size-sized rectangle around the origin is transformed and then moved to the centre.
  if (transform_.isIdentity())
    return Rect(center_.x - s.width / 2, center_.y - s.height / 2, s.width, s.height);
  return transform_.apply(Rect(-s.width / 2, -s.height / 2, s.width, s.height))
      .offsetBy(center_.x, center_.y);
}

void View::setFrame(Rect f) {
  noteAnimatedChange(AnimatedProperty::Geometry);
  Rect old = bounds_;
  // The bounds origin is kept. Moving the frame without resizing changes only the centre, so no
  // layout is requested.
  center_ = f.center();
  bounds_.size = f.size;
  if (!(old == bounds_)) boundsDidChange(old);
}

void View::setBounds(Rect b) {
  noteAnimatedChange(AnimatedProperty::Geometry);
  Rect old = bounds_;
  bounds_ = b;
  if (!(old == bounds_)) boundsDidChange(old);
}

void View::setCenter(Point c) {
  noteAnimatedChange(AnimatedProperty::Geometry);
  center_ = c;
}

void View::setTransform(const AffineTransform& t) {
  noteAnimatedChange(AnimatedProperty::Transform);
  transform_ = t;
}

void View::boundsDidChange(const Rect& old) {
  // A change of origin only, as a scroll makes, does nothing in the base.
  if (old.size == bounds_.size) return;
  if (autoresizesSubviews_)
    forEachHeld(subviews_, [&](View& sub) { sub.resizeWithOldSuperviewSize(old.size); });
  setNeedsLayout();
}

void View::resizeWithOldSuperviewSize(Size oldSize) {
  // Called by the superview itself, which is alive throughout.
  if (autoresizingMask_ == FlexibleNone || !superview_) return;
  const View* sup = superview_;
  Size newSize = sup->bounds().size;
  Rect f = frame();
  auto axis = [](double& pos, double& len, double oldTotal, double delta, bool flexA, bool flexL,
                 bool flexB) {
    // a, l and b are the near margin, the length and the far margin before the change. For
    // example, old width 100, x 10, width 50 gives b 40. Growing by 20 with width and right margin
    // flexible makes sum 90, so the width gains 20*50/90, about 11.1. x stays 10, and the far
    // margin takes the rest implicitly.
    double a = pos, l = len, b = oldTotal - pos - len;
    int n = int(flexA) + int(flexL) + int(flexB);
    if (n == 0 || delta == 0) return;
    double sum = (flexA ? a : 0) + (flexL ? l : 0) + (flexB ? b : 0);
    auto share = [&](bool flex, double part) {
      if (!flex) return 0.0;
      // When every flexible part is 0, the change is split equally among them.
      return sum != 0 ? delta * part / sum : delta / n;
    };
    pos = a + share(flexA, a);
    len = l + share(flexL, l);
  };
  unsigned m = autoresizingMask_;
  axis(f.origin.x, f.size.width, oldSize.width, newSize.width - oldSize.width, m & FlexibleLeftMargin,
       m & FlexibleWidth, m & FlexibleRightMargin);
  axis(f.origin.y, f.size.height, oldSize.height, newSize.height - oldSize.height, m & FlexibleTopMargin,
       m & FlexibleHeight, m & FlexibleBottomMargin);
  setFrame(f);
}

void View::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  if (hidden) {
    // A hidden view cannot keep typed text.
    if (auto w = window()) {
      auto fr = w->firstResponder();
      // The resign is not forced, so a responder whose canResignFirstResponder is false keeps
      // first responder status.
      if (fr && (fr.get() == this || fr->isDescendantOfView(this))) fr->resignFirstResponder();
    }
  }
}

void View::setAlpha(double alpha) {
  noteAnimatedChange(AnimatedProperty::Alpha);
  // For example, 1.5 is stored as 1.0 and -0.2 as 0.
  alpha_ = std::clamp(alpha, 0.0, 1.0);
}

void View::setBackgroundColor(std::optional<Color> color) {
  noteAnimatedChange(AnimatedProperty::Background);
  backgroundColor_ = std::move(color);
}

std::shared_ptr<Window> View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  // Only the root can be a window. As in superview(), the lock yields null while the window is not
  // shared-owned.
  Window* w = v->asWindow_;
  if (!w) return nullptr;
  return std::static_pointer_cast<Window>(w->weak_from_this().lock());
}

Window* View::windowOf(const View* v) {
  while (v->superview_) v = v->superview_;
  return v->asWindow_;
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
  if (!view) return;
  // Finding this view inside view means view is this view or one of its ancestors, and adding it
  // would make a cycle.
  if (view.get() == this || isDescendantOfView(view.get()))
    throw InvalidArgumentException("Can't add self or an ancestor as subview");
  // The argument may be a reference into the old parent's own list. This copy keeps the view alive
  // when it is erased from that list.
  std::shared_ptr<View> keep = view;
  Window* oldWindow = windowOf(view.get());
  Window* newWindow = windowOf(this);
  // A move within the same parent only reorders and runs no hooks. The index counts positions
  // before the removal: moving B to 3 in [A,B,C,D] gives [A,C,B,D]. Indexes past the end are
  // clamped.
  if (view->superview_ == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    const std::size_t at = std::size_t(it - subviews_.begin());
    subviews_.erase(it);
    if (index > at) --index;
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
    ++subviewsChanges_;
    return;
  }
  if (oldWindow != newWindow) {
    // The responder is resigned and the window hook is called while the view still hangs in its
    // old tree.
    view->resignFirstResponderLeaving(oldWindow);
    view->willMoveToWindow(newWindow);
  }
  view->willMoveToSuperview(this);
  if (View* old = view->superview_) {
    old->willRemoveSubview(view.get());
    old->eraseSubview(view.get());
    ++old->subviewsChanges_;
  }
  view->superview_ = this;
  // Room for a few at once: a view that takes children mostly takes several.
  if (subviews_.capacity() == 0) subviews_.reserve(4);
  subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), view);
  ++subviewsChanges_;
  if (oldWindow != newWindow) view->moveToWindow(oldWindow, newWindow);
  view->didMoveToSuperview();
  didAddSubview(view.get());
  // A subtree that carries layout marks marks its new ancestors. The flush is scheduled only when
  // the tree is in a window.
  if (view->layoutBelow_) markLayoutBelow();
  if (newWindow && view->needsLayout_) scheduleLayoutFlush();
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
  // An unknown sibling puts the view at the back.
  std::size_t at = it == subviews_.end() ? 0 : std::size_t(it - subviews_.begin());
  if (view && view->superview_ == this && it != subviews_.end()) {
    auto cur = std::find(subviews_.begin(), subviews_.end(), view);
    // The removal shifts the sibling left when the view was before it: moving A below C in [A,B,C]
    // gives [B,A,C].
    if (cur < it) --at;
    subviews_.erase(cur);
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(at), view);
    ++subviewsChanges_;
    return;
  }
  insertSubview(view, at);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
  // An unknown sibling puts the view at the front.
  if (it == subviews_.end()) return addSubview(view);
  std::size_t at = std::size_t(it - subviews_.begin()) + 1;
  if (view && view->superview_ == this) {
    auto cur = std::find(subviews_.begin(), subviews_.end(), view);
    // For example, moving A above B in [A,B,C] computes 2, drops to 1, and gives [B,A,C].
    if (cur < it) --at;
    subviews_.erase(cur);
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(at), view);
    ++subviewsChanges_;
    return;
  }
  insertSubview(view, at);
}

void View::detachFromSuperview() {
  View* sup = superview_;
  if (!sup) return;
  // Alive until the hooks have run.
  std::shared_ptr<View> self = std::static_pointer_cast<View>(shared_from_this());
  Window* oldWindow = windowOf(this);
  if (oldWindow) {
    resignFirstResponderLeaving(oldWindow);
    // Each hook may move the view. The detach stops where the superview is no longer the one it
    // started with.
    if (superview_ != sup) return;  // moved elsewhere meanwhile
    willMoveToWindow(nullptr);
  }
  willMoveToSuperview(nullptr);
  sup->willRemoveSubview(this);
  if (superview_ != sup) return;  // moved elsewhere meanwhile
  sup->eraseSubview(this);
  ++sup->subviewsChanges_;
  superview_ = nullptr;
  // The link is already cleared, so descendants see window() as null in didMoveToWindow.
  if (oldWindow) moveToWindow(oldWindow, nullptr);
  didMoveToSuperview();
}

void View::removeFromSuperview() { detachFromSuperview(); }

void View::eraseSubview(const View* child) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == child; });
  if (it != subviews_.end()) subviews_.erase(it);
}

void View::resignFirstResponderLeaving(Window* oldWindow) {
  if (!oldWindow) return;
  auto fr = oldWindow->firstResponder_.lock();
  // Only a first responder that is this view, or lies inside it, is made to resign.
  if (!fr || !(fr.get() == this || fr->isDescendantOfView(this))) return;
  // Ends editing while the input is still in its window, whatever its delegate says.
  bool saved = forcingResign;
  forcingResign = true;
  fr->resignFirstResponder();
  forcingResign = saved;
  // Clears the window's link even when the responder's own resign left it set.
  if (oldWindow->firstResponder_.lock() == fr) oldWindow->firstResponder_.reset();
}

void View::moveToWindow(Window* oldWindow, Window* newWindow) {
  if (oldWindow && oldWindow->firstResponder_.lock().get() == this) oldWindow->firstResponder_.reset();
  // Each subview gets willMoveToWindow before its own recursive walk, so didMoveToWindow runs
  // children first and this view last. The caller sends this view's willMoveToWindow.
  forEachHeld(subviews_, [&](View& sub) {
    sub.willMoveToWindow(newWindow);
    sub.moveToWindow(oldWindow, newWindow);
  });
  didMoveToWindow();
}

void View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
  if (it == subviews_.end()) return;
  // The copy keeps the view owned between the erase and the re-insert.
  auto keep = *it;
  subviews_.erase(it);
  subviews_.push_back(keep);
  ++subviewsChanges_;
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
  if (it == subviews_.end()) return;
  auto keep = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), keep);
  ++subviewsChanges_;
}

void View::exchangeSubview(std::size_t i, std::size_t j) {
  // Indexes out of range are ignored, and no hooks run.
  if (i < subviews_.size() && j < subviews_.size()) {
    std::swap(subviews_[i], subviews_[j]);
    ++subviewsChanges_;
  }
}

bool View::isDescendantOfView(const View* view) const {
  if (!view) return false;
  // The view itself counts as a descendant.
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

std::shared_ptr<View> View::viewWithTag(int tag) {
  // Pre-order. Since tags default to 0, viewWithTag(0) usually returns this view.
  if (tag_ == tag) return std::static_pointer_cast<View>(shared_from_this());
  for (auto& sub : subviews_)
    if (auto v = sub->viewWithTag(tag)) return v;
  return nullptr;
}

void View::markLayoutBelow() {
  // The climb stops at the first marked ancestor, because a marked view's ancestors are always
  // marked.
  for (View* v = this; v && !v->layoutBelow_; v = v->superview_) v->layoutBelow_ = true;
}

void View::setNeedsLayout() {
  needsLayout_ = true;
  markLayoutBelow();
  scheduleLayoutFlush();
}

void View::layoutIfNeeded() {
  if (!layoutBelow_) return;
  // Cleared first: a view marked while this pass runs sets it again for the next pass.
  layoutBelow_ = false;
  if (needsLayout_) {
    needsLayout_ = false;
    auto vc = controller_.lock();
    // The controller's hooks bracket layoutSubviews only when the view itself was marked, not when
    // just a child was.
    if (vc) vc->viewWillLayoutSubviews();
    layoutSubviews();
    if (vc) vc->viewDidLayoutSubviews();
  }
  // Only the children with layout to do are held, each while it lays out: most have none.
  for (std::size_t i = 0; i < subviews_.size(); ++i) {
    if (!subviews_[i]->layoutBelow_) continue;
    // The counter detects adds, removals and reorders made during the child's layout. The fallback
    // then walks the current children, and those already done return at once because their marks
    // are cleared.
    const std::uint32_t changes = subviewsChanges_;
    std::shared_ptr<View> child = subviews_[i];
    child->layoutIfNeeded();
    if (changes != subviewsChanges_) {
      // The child's layout changed this view's children: the rest are walked as they now stand.
      forEachHeld(subviews_, [](View& sub) { sub.layoutIfNeeded(); });
      return;
    }
  }
}

void View::sizeToFit() {
  Size s = sizeThatFits(bounds_.size);
  Rect f = frame();
  setFrame(Rect(f.origin.x, f.origin.y, s.width, s.height));
}

// Local to superview: around the centre, through the transform.
Point View::convertPointToView(Point p, const View* view) const {
  // Climbs from this view, applying each level's step, until it reaches view, where p is already
  // local to it, or the root. The root's own geometry is never applied, so root coordinates are
  // window coordinates. For example, centre (50,50) with bounds (0,0,20,20) maps (0,0) to (40,40).
  for (const View* v = this; v; v = v->superview_) {
    if (v == view) return p;
    if (!v->superview_) break;
    Point bc = boundsCenter(v->bounds_);
    Point d = v->transform_.apply(Point{p.x - bc.x, p.y - bc.y});
    p = {d.x + v->center_.x, d.y + v->center_.y};
  }
  // p is in the root's coordinates now.
  return view ? view->convertPointFromView(p, nullptr) : p;
}

Point View::convertPointFromView(Point p, const View* view) const {
  if (view) {
    if (view == this) return p;
    p = view->convertPointToView(p, nullptr);
  }
  // Goes from the root down to this view, undoing each level's step with the inverted transform.
  std::vector<const View*> chain;
  for (const View* v = this; v->superview_; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const View* v = *it;
    Point bc = boundsCenter(v->bounds_);
    Point d = v->transform_.inverted().apply(Point{p.x - v->center_.x, p.y - v->center_.y});
    p = {d.x + bc.x, d.y + bc.y};
  }
  return p;
}

Rect View::convertRectToView(const Rect& r, const View* view) const {
  Point a = convertPointToView({r.minX(), r.minY()}, view),
        b = convertPointToView({r.maxX(), r.minY()}, view);
  Point c = convertPointToView({r.minX(), r.maxY()}, view),
        d = convertPointToView({r.maxX(), r.maxY()}, view);
  // All four corners are converted and boxed, so under a rotation the result can be larger than
  // the rectangle.
  double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
  Point a = convertPointFromView({r.minX(), r.minY()}, view),
        b = convertPointFromView({r.maxX(), r.minY()}, view);
  Point c = convertPointFromView({r.minX(), r.maxY()}, view),
        d = convertPointFromView({r.maxX(), r.maxY()}, view);
  double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool View::pointInside(Point p) const { return bounds_.containsPoint(p); }

std::shared_ptr<View> View::hitTest(Point p) {
  // A subview lying outside its parent's bounds cannot be hit, because the parent's pointInside
  // fails first.
  if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01) return nullptr;
  if (!pointInside(p)) return nullptr;
  // The frontmost subview is tried first, with the point taken into that subview's bounds
  // coordinates.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const auto& sub = *it;
    Point bc = boundsCenter(sub->bounds_);
    Point d = sub->transform_.inverted().apply(Point{p.x - sub->center_.x, p.y - sub->center_.y});
    if (auto hit = sub->hitTest(Point{d.x + bc.x, d.y + bc.y})) return hit;
  }
  return std::static_pointer_cast<View>(shared_from_this());
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
  if (!recognizer) return;
  // A recognizer on another view is taken off it first. A recognizer already on this view is not
  // added twice.
  if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer.get());
  if (std::find(gestures_.begin(), gestures_.end(), recognizer) != gestures_.end()) return;
  recognizer->view_ = std::static_pointer_cast<View>(shared_from_this());
  gestures_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
  auto it = std::find_if(gestures_.begin(), gestures_.end(), [&](auto& g) { return g.get() == recognizer; });
  if (it == gestures_.end()) return;
  (*it)->view_.reset();
  gestures_.erase(it);
}

Responder* View::nextResponder() const {
  if (auto vc = controller_.lock()) return vc.get();
  return superview_;
}

bool View::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto w = window();
  if (!w) return false;
  // Held for the whole switch, including the early return when the current responder refuses.
  Keyboard::FocusTransfer transfer;
  if (auto cur = w->firstResponder(); cur && !cur->resignFirstResponder()) return false;
  w->firstResponder_ = std::static_pointer_cast<View>(shared_from_this());
  return true;
}

bool View::resignFirstResponder() {
  auto w = window();
  if (!w || w->firstResponder_.lock().get() != this) return true;
  // A view that refuses still resigns while forcingResign is set.
  if (!canResignFirstResponder() && !forcingResign) return false;
  w->firstResponder_.reset();
  return true;
}

bool View::isFirstResponder() const {
  auto w = window();
  return w && w->firstResponder_.lock().get() == this;
}

bool View::endEditing(bool force) {
  auto w = window();
  if (!w) return true;
  auto fr = w->firstResponder();
  if (!fr || !(fr.get() == this || fr->isDescendantOfView(this))) return true;
  bool saved = forcingResign;
  forcingResign = force;
  fr->resignFirstResponder();
  forcingResign = saved;
  // A forced call clears the link even when the responder's override kept it. A refusal without
  // force returns false.
  if (force && w->firstResponder_.lock() == fr) w->firstResponder_.reset();
  return w->firstResponder_.lock() != fr;
}

bool View::isForcingResign() { return forcingResign; }

std::string Responder::className() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  // Keeps only what follows the last "::": platform::Button becomes Button.
  if (auto pos = name.rfind("::"); pos != std::string::npos) name = name.substr(pos + 2);
  return name;
}

void View::describeProperties(std::vector<std::string>& out) const {
  // Only values that differ from the defaults are listed.
  if (!accessibilityLabel_.empty()) out.push_back("label=" + quoted(accessibilityLabel_));
  if (tag_ != 0) out.push_back("tag=" + std::to_string(tag_));
  if (alpha_ < 1.0) out.push_back("alpha=" + formatNumber(alpha_));
  if (!userInteractionEnabled_) out.push_back("no-touch");
  if (isFirstResponder()) out.push_back("first-responder");
}

}  // namespace platform
