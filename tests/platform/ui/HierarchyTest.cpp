/*
 * Checks how views keep their subview order, tags and hierarchy hooks, when layout passes run and
 * which marked views a pass reaches, how points and rects convert between views, and how focus is
 * lost. HookView and LayoutController append each hook they receive to a shared string vector, and
 * each test compares that log with the exact sequence it expects. The tests work on the UITest
 * fixture's window, and drive layout either through its run loop with runFor or synchronously with
 * layoutIfNeeded. Each test clears the log before the step it checks, so hooks from setup are not
 * counted.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/View.h"
#include "tests/platform/ui/UITest.h"

namespace kavro::test {
namespace {

using namespace platform;

// Writes down the hierarchy hooks and its layout passes.
class HookView : public View {
 public:
  // The log is borrowed and not owned, and every view in a test writes into the same vector, which
  // keeps the relative order of their hooks.
  HookView(std::string name, std::vector<std::string>* log)
      : View(Rect(0, 0, 10, 10)), name_(std::move(name)), log_(log) {}
  // A null window means the view is leaving its window, so the entry ends in "from window" instead
  // of "to window".
  void willMoveToWindow(Window* w) override { log_->push_back(name_ + (w ? " to window" : " from window")); }
  void didMoveToSuperview() override { log_->push_back(name_ + " moved"); }
  void layoutSubviews() override { log_->push_back(name_ + " layout"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class LayoutController : public ViewController {
 public:
  // This must be set before any layout runs, because both callbacks dereference it without
  // checking.
  std::vector<std::string>* log = nullptr;
  void viewWillLayoutSubviews() override { log->push_back("vc will layout"); }
  void viewDidLayoutSubviews() override { log->push_back("vc did layout"); }
};

using HierarchyTest = UITest;

TEST_F(HierarchyTest, SubviewOrderTagsAndHooks) {
  std::vector<std::string> log;
  auto parent = std::make_shared<HookView>("parent", &log);
  auto child = std::make_shared<HookView>("child", &log);
  auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
  parent->addSubview(a);
  parent->addSubview(b);
  // c goes directly below a, giving c, a, b.
  parent->insertSubviewBelow(c, a.get());
  EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
  parent->bringSubviewToFront(c.get());
  parent->sendSubviewToBack(b.get());
  // Front then back gives a, c, b and then b, a, c; putting a, which is already a subview, above c
  // moves it and gives b, c, a.
  parent->insertSubviewAbove(a, c.get());
  EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{b, c, a}));
  // Swapping the ends gives a, c, b.
  parent->exchangeSubview(0, 2);
  EXPECT_EQ(parent->subviews().front(), a);
  b->setTag(5);
  EXPECT_EQ(parent->viewWithTag(5), b);
  EXPECT_EQ(parent->viewWithTag(6), nullptr);

  // b is not in a window yet, so only "child moved" is logged here.
  b->addSubview(child);
  window->addSubview(parent);
  child->removeFromSuperview();
  // On joining the window, willMoveToWindow reaches the parent before its descendants and comes
  // before the parent's move hook; on removal, the child hears "from window" before "moved".
  EXPECT_EQ(log, (std::vector<std::string>{"child moved", "parent to window", "child to window",
                                           "parent moved", "child from window", "child moved"}));
  EXPECT_FALSE(child->superview());
  // Converting to a null view is expected to leave (1, 1) unchanged here.
  EXPECT_EQ(b->convertPointToView({1, 1}, nullptr), (Point{1, 1}));
}

TEST_F(HierarchyTest, LayoutRunsTopDownOnTheRunLoopAndAroundTheController) {
  std::vector<std::string> log;
  auto vc = std::make_shared<LayoutController>();
  vc->log = &log;
  auto outer = std::make_shared<HookView>("outer", &log);
  auto inner = std::make_shared<HookView>("inner", &log);
  outer->addSubview(inner);
  vc->view()->addSubview(outer);
  window->setRootViewController(vc);
  // This drops the hierarchy hooks from setup, so only layout entries remain.
  log.clear();
  runFor(0);  // every new view is laid out once
  // The controller's hooks wrap the layout of its own plain view, and the subviews are laid out
  // after "vc did layout", parent before child.
  EXPECT_EQ(log,
            (std::vector<std::string>{"vc will layout", "vc did layout", "outer layout", "inner layout"}));
  log.clear();
  inner->setNeedsLayout();
  outer->setFrame(Rect(0, 0, 50, 50));  // a new size asks for layout too
  // A frame change marks outer, and the synchronous pass lays it out before its marked child
  // inner.
  window->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"outer layout", "inner layout"}));
  log.clear();
  runFor(1);
  // The synchronous pass has already consumed both marks, so the run loop finds nothing to lay
  // out.
  EXPECT_TRUE(log.empty());
}

// Marks another view while it is laid out, as a view that resizes a sibling does.
class MarkingView : public HookView {
 public:
  using HookView::HookView;
  std::shared_ptr<View> other;
  // It marks other once and then drops it, so later passes do not mark it again.
  void layoutSubviews() override {
    HookView::layoutSubviews();
    if (other) other->setNeedsLayout();
    other.reset();
  }
};

TEST_F(HierarchyTest, APassReachesEveryMarkedViewHoweverDeepAndOnlyThose) {
  std::vector<std::string> log;
  auto a = std::make_shared<MarkingView>("a", &log);
  auto a1 = std::make_shared<HookView>("a1", &log);
  auto a2 = std::make_shared<HookView>("a2", &log);
  auto b = std::make_shared<HookView>("b", &log);
  auto b1 = std::make_shared<HookView>("b1", &log);
  auto deep = std::make_shared<HookView>("deep", &log);
  a->addSubview(a1);
  a->addSubview(a2);
  b->addSubview(b1);
  b1->addSubview(deep);
  window->addSubview(a);
  window->addSubview(b);
  window->layoutIfNeeded();
  log.clear();

  deep->setNeedsLayout();
  window->layoutIfNeeded();
  // Neither b nor b1 is laid out on the way down to deep.
  EXPECT_EQ(log, (std::vector<std::string>{"deep layout"})) << "the settled branches are left alone";
  log.clear();
  window->layoutIfNeeded();
  EXPECT_TRUE(log.empty());

  // Added under a settled view: laid out by the window's next pass, with what it holds.
  auto late = std::make_shared<HookView>("late", &log);
  auto lateChild = std::make_shared<HookView>("late child", &log);
  late->addSubview(lateChild);
  // Both new views are laid out on the next pass, even though deep itself is settled.
  deep->addSubview(late);
  log.clear();  // the hierarchy hooks
  window->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"late layout", "late child layout"}));
  log.clear();

  // Moved from one settled branch to another, marked on the way.
  lateChild->setNeedsLayout();
  // The mark survives the move, and neither a2 nor any other ancestor on the new branch is laid
  // out.
  a2->addSubview(lateChild);
  log.clear();
  window->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"late child layout"}));
  log.clear();

  // A view marked by a layout after its pass went by: taken by the next pass.
  a->setNeedsLayout();
  a->other = a1;
  window->layoutIfNeeded();
  // a1 is a subview of a and is visited after a, so the mark set during a's layout is taken in the
  // same pass.
  EXPECT_EQ(log, (std::vector<std::string>{"a layout", "a1 layout"})) << "below the marking view: this pass";
  log.clear();
  a2->setNeedsLayout();
  b->setNeedsLayout();
  auto c = std::make_shared<MarkingView>("c", &log);
  c->other = a1;
  // c joins the window last, so its layout runs after a's branch has been passed.
  window->addSubview(c);
  log.clear();
  window->layoutIfNeeded();
  EXPECT_EQ(log, (std::vector<std::string>{"a2 layout", "b layout", "c layout"}));
  log.clear();
  window->layoutIfNeeded();
  // a1, marked by c too late for the previous pass, is laid out by this one.
  EXPECT_EQ(log, (std::vector<std::string>{"a1 layout"}));
}

// Changes its siblings while it is laid out, as a bar that swaps its buttons does.
class RearrangingView : public HookView {
 public:
  using HookView::HookView;
  // Both pointers are cleared after the first layout, so the rearrangement happens only once.
  std::shared_ptr<View> removes, adds;
  void layoutSubviews() override {
    HookView::layoutSubviews();
    auto parent = superview();
    if (removes) removes->removeFromSuperview();
    if (adds && parent) parent->addSubview(adds);
    removes.reset();
    adds.reset();
  }
};

TEST_F(HierarchyTest, ALayoutThatRearrangesItsSiblingsLeavesNoMarkedSiblingBehind) {
  std::vector<std::string> log;
  auto parent = std::make_shared<HookView>("parent", &log);
  auto first = std::make_shared<HookView>("first", &log);
  auto mover = std::make_shared<RearrangingView>("mover", &log);
  auto next = std::make_shared<HookView>("next", &log);
  auto last = std::make_shared<HookView>("last", &log);
  // The parent's subviews start as first, mover, next, last.
  for (const auto& v : std::vector<std::shared_ptr<View>>{first, mover, next, last}) parent->addSubview(v);
  window->addSubview(parent);
  window->layoutIfNeeded();
  log.clear();

  auto added = std::make_shared<HookView>("added", &log);
  // Removing first during mover's layout shifts next and last down one index, so a pass that walks
  // the subviews by index could step over next.
  mover->removes = first;  // the views after it move up by one
  // added is appended at the parent's end, after last.
  mover->adds = added;
  mover->setNeedsLayout();
  next->setNeedsLayout();
  last->setNeedsLayout();
  // Keeps only the layout entries, drops the hierarchy hooks, and clears the log for the next
  // pass.
  auto layouts = [&] {
    std::vector<std::string> passed;
    for (const auto& l : log)
      if (l.ends_with(" layout")) passed.push_back(l);
    log.clear();
    return passed;
  };
  window->layoutIfNeeded();
  auto pass = layouts();
  // This guards the three-element slice taken below.
  ASSERT_GE(pass.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(pass.begin(), pass.begin() + 3),
            (std::vector<std::string>{"mover layout", "next layout", "last layout"}))
      << "the marked views after the rearranging one are laid out in the same pass";
  window->layoutIfNeeded();
  auto again = layouts();
  pass.insert(pass.end(), again.begin(), again.end());
  // The new view may be laid out in either pass, but exactly once over both, which makes four
  // layout entries in all.
  EXPECT_EQ(std::count(pass.begin(), pass.end(), "added layout"), 1) << "the added view by the next pass";
  EXPECT_EQ(pass.size(), 4u);
  window->layoutIfNeeded();
  EXPECT_TRUE(layouts().empty());
}

TEST_F(HierarchyTest, ConversionsBetweenSiblingsAndScrolledViews) {
  auto left = std::make_shared<View>(Rect(10, 20, 100, 100));
  auto right = std::make_shared<View>(Rect(200, 20, 100, 100));
  // With the bounds origin at (0, 50), right shows its content starting at y 50.
  right->setBounds(Rect(0, 50, 100, 100));  // scrolled by 50
  window->addSubview(left);
  window->addSubview(right);
  // (5, 5) in left is (15, 25) in the window and (-185, 5) from right's frame origin; adding
  // right's bounds origin y of 50 gives (-185, 55).
  EXPECT_EQ(left->convertPointToView({5, 5}, right.get()), (Point{-185, 55}));
  // (0, 50) minus right's bounds origin is (0, 0) at right's frame, which is (200, 20) in the
  // window and (190, 0) in left.
  EXPECT_EQ(right->convertRectToView(Rect(0, 50, 10, 10), left.get()), Rect(190, 0, 10, 10));
  EXPECT_EQ(UIDriver::visibleRect(*left), Rect(10, 20, 100, 100));
  // Clipped by a parent that clips: only the part inside counts.
  auto clip = std::make_shared<View>(Rect(0, 300, 50, 50));
  clip->setClipsToBounds(true);
  auto wide = std::make_shared<Label>(Rect(40, 0, 100, 20));
  wide->setText("far");
  clip->addSubview(wide);
  window->addSubview(clip);
  // wide spans x 40 to 140 inside a clip 50 wide at (0, 300), so only x 40 to 50 remains, which is
  // (40, 300, 10, 20) in the window.
  EXPECT_EQ(UIDriver::visibleRect(*wide), Rect(40, 300, 10, 20));
  // At x 60 the label lies wholly outside the clip, so it can be neither found by its text nor
  // tapped.
  wide->setFrame(Rect(60, 0, 100, 20));
  EXPECT_FALSE(UIDriver::findView("far"));
  EXPECT_FALSE(UIDriver::tap(*wide));
  EXPECT_NE(UIDriver::lastError().find("not on screen"), std::string::npos);
}

TEST_F(HierarchyTest, HidingOrEndingEditingTakesTheFocusAway) {
  auto box = std::make_shared<View>(Rect(0, 0, 320, 200));
  auto field = std::make_shared<TextField>(Rect(0, 0, 100, 30));
  box->addSubview(field);
  window->addSubview(box);
  // A text field with no window refuses focus.
  EXPECT_FALSE(std::make_shared<TextField>()->becomeFirstResponder());  // not in a window
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(window->firstResponder(), field);
  // Hiding an ancestor ends the field's editing.
  box->setHidden(true);
  EXPECT_FALSE(field->isEditing());
  box->setHidden(false);
  field->setEnabled(false);
  EXPECT_FALSE(field->becomeFirstResponder());
  // With the field disabled and unfocused, typing has no target and fails.
  EXPECT_FALSE(UIDriver::type("x"));
}

}  // namespace
}  // namespace kavro::test
