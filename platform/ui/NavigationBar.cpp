/*
 * Keeps a stack of navigation items and shows the top one's views in the bar. A push or pop asks
 * the weak delegate first and tells it afterwards. It links the item to the bar or unlinks it,
 * then marks the bar for layout. layoutSubviews has layOutTopItem build the list of views to show,
 * and showOnly makes the subviews match that list. The back button, title label and prompt label
 * from one pass are kept in fields, so the next pass reuses them while their text is unchanged. A
 * tap on the back button goes through goBack, which runs the back handler if one is set and
 * otherwise pops.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SystemText.h"
#include "platform/ui/TextMetrics.h"

namespace platform {

NavigationBar::NavigationBar(Rect frame) : View(frame) {
  setBackgroundColor(Color::rgba(0.45, 0.56, 0.7));
  setAutoresizingMask(FlexibleWidth);
}

void NavigationBar::attach(NavigationItem& item) {
  // The item is given the bar as a View through the bar's own shared ownership. A bar not held by
  // a shared_ptr gives the item an empty link.
  item.setBar(std::static_pointer_cast<View>(weak_from_this().lock()));
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated) {
  if (!item) return;
  auto d = delegate_.lock();
  // A delegate that does not answer counts as allowing the push; a refusal leaves the stack and
  // the item untouched.
  if (d && !d->shouldPushItem(*this, *item).value_or(true)) return;
  attach(*item);
  items_.push_back(item);
  setNeedsLayout();
  if (d) d->didPushItem(*this, *item);
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool animated) {
  if (items_.empty()) return nullptr;
  auto top = items_.back();
  auto d = delegate_.lock();
  // A refused pop returns null, just as a pop on an empty stack does, so the caller cannot tell
  // the two apart.
  if (d && !d->shouldPopItem(*this, *top).value_or(true)) return nullptr;
  items_.pop_back();
  top->setBar({});
  setNeedsLayout();
  if (d) d->didPopItem(*this, *top);
  return top;
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated) {
  // Replacing the stack skips the delegate entirely; old items are unlinked, and null entries in
  // the new list are dropped.
  for (auto& i : items_) i->setBar({});
  items_.clear();
  for (auto& i : items) {
    if (!i) continue;
    attach(*i);
    items_.push_back(i);
  }
  setNeedsLayout();
}

std::shared_ptr<Button> NavigationBar::backButton() {
  // Lays out first, so the button returned matches the current top item even when a push or pop
  // has not been laid out yet.
  layoutIfNeeded();
  return backButton_;
}

void NavigationBar::goBack() {
  if (backHandler_) {
    // The handler is copied before it is called, so a handler that replaces itself with
    // setBackHandler does not destroy the function that is running.
    auto h = backHandler_;
    h();
    return;
  }
  popNavigationItemAnimated(true);
}

Size NavigationBar::sizeThatFits(Size size) const {
  auto top = topItem();
  // The width is kept as given; the height is 44, or 74 when the top item has a non-empty prompt.
  return Size{size.width, Height + (top && !top->prompt().empty() ? PromptHeight : 0)};
}

namespace {

// The bar's text in a label: white, centred, without a background. Set up anew only when its text
// changes, so that a label kept from the last pass is left as it is.
void showBarText(Label& label, const std::string& text, const Font& font) {
  // An unchanged text means the label was already set up in an earlier pass, so its other
  // properties are left as they are.
  if (label.text() == text) return;
  label.setFont(font);
  label.setText(text);
  label.setTextColor(Color::white());
  label.setBackgroundColor(std::nullopt);
  label.setTextAlignment(TextAlignment::Center);
}

}  // namespace

void NavigationBar::layoutSubviews() { showOnly(layOutTopItem()); }

void NavigationBar::showOnly(const std::vector<std::shared_ptr<View>>& shown) {
  // Views that stay in the bar (custom views, title views) are not taken out and put back, so
  // that a text input among them keeps editing.
  for (auto sub : std::vector<std::shared_ptr<View>>(subviews()))
    if (std::find(shown.begin(), shown.end(), sub) == shown.end()) sub->removeFromSuperview();
  // Views already in the bar are not added again; only newcomers are appended on top.
  for (auto& v : shown)
    if (v->superviewPointer() != this) addSubview(v);
}

std::shared_ptr<Button> NavigationBar::makeBackButton(const std::string& title) {
  auto button = Button::buttonWithType(ButtonType::Custom);
  Font font = Font::boldSystemFontOfSize(12);
  button->titleLabel()->setFont(font);
  button->setTitle(title);
  button->setAccessibilityLabel(title);
  button->setBorderWidth(1);
  button->setCornerRadius(5);
  button->setBorderColor(Color::grey(0.2));
  // The epsilon stops a measured width a hair above a whole number from rounding up a full point.
  // Worked example: 41.3 gives 42 + 20 = 62 points wide, while a short title gets the 50-point
  // minimum.
  double w = std::max(50.0, std::ceil(TextMetrics::widthOfText(title, font) - 1e-9) + 20);
  button->setFrame(Rect(0, 0, w, 30));
  // The tap handler holds the bar only weakly, so the button, which the bar owns, does not keep
  // the bar alive.
  std::weak_ptr<NavigationBar> weak = std::static_pointer_cast<NavigationBar>(weak_from_this().lock());
  button->addTarget(this, ControlEvent::TouchUpInside, [weak](Control&) {
    if (auto bar = weak.lock()) bar->goBack();
  });
  return button;
}

std::vector<std::shared_ptr<View>> NavigationBar::layOutTopItem() {
  std::vector<std::shared_ptr<View>> shown;
  // The back button and the title label of the last pass serve again while their text stands.
  std::shared_ptr<Button> lastBack = std::move(backButton_);
  std::shared_ptr<Label> lastTitle = std::move(titleLabel_);
  std::shared_ptr<Label> lastPrompt = std::move(promptLabel_);
  backButton_.reset();
  auto top = topItem();
  // With no top item, nothing is shown and every cached view is released.
  if (!top) return shown;
  double width = bounds().size.width;
  double barHeight = bounds().size.height;
  // The prompt's line, above the items, when the bar has room for it.
  double itemsTop = 0;
  if (const std::string& prompt = top->prompt(); !prompt.empty() && barHeight >= Height + PromptHeight) {
    // The items sit in the bottom 44 points, and the prompt gets whatever lies above. For example,
    // a 74-point bar gives itemsTop 30 and a prompt frame (5, 0, width - 10, 30).
    itemsTop = barHeight - Height;
    auto label = lastPrompt ? std::move(lastPrompt) : std::make_shared<Label>();
    showBarText(*label, prompt, Font::systemFontOfSize(13));
    label->setFrame(Rect(5, 0, std::max(0.0, width - 10), itemsTop));
    shown.push_back(label);
    promptLabel_ = std::move(label);
    // From here on the bar counts as 44 high, so place centres the items in the lower band only.
    barHeight = Height;
  }
  std::weak_ptr<View> self = std::static_pointer_cast<View>(weak_from_this().lock());
  auto place = [&](const std::shared_ptr<View>& v, double x) {
    Rect f = v->frame();
    // Centres the view in the item band, rounding down. A 30-high view in 44 points lands at
    // itemsTop + 7. The return value is the view's right edge.
    v->setFrame(Rect(x, itemsTop + std::floor((barHeight - f.size.height) / 2), f.size.width, f.size.height));
    shown.push_back(v);
    return x + f.size.width;
  };
  double left = 5, right = width - 5;
  auto below = backItem();
  // A left item hides the back button unless it supplements it.
  if (below && !top->hidesBackButton() &&
      (!top->leftBarButtonItem() || top->leftItemsSupplementBackButton())) {
    std::string title = below->backBarButtonItem() ? below->backBarButtonItem()->title() : below->title();
    if (title.empty()) title = systemText("Back");
    // The button from the last pass is reused only when its normal title matches; otherwise a new
    // one is built with a fresh width.
    const bool same = lastBack && lastBack->titleForState(ControlState::Normal) == title;
    backButton_ = same ? std::move(lastBack) : makeBackButton(title);
    left = place(backButton_, left) + 5;
  }
  if (auto item = top->leftBarButtonItem()) left = place(item->viewForBar(self), left) + 5;
  if (auto item = top->rightBarButtonItem()) {
    auto v = item->viewForBar(self);
    // The right item is right-aligned 5 points from the edge; after it, right marks the limit for
    // the title with a further 5-point gap.
    right = right - v->frame().size.width;
    place(v, right);
    right -= 5;
  }
  if (auto tv = top->titleView()) {
    Rect f = tv->frame();
    // Centred in the whole bar, but clamped between the left and right items. With width 320, a
    // view 100 wide, left 150 and right 260, the centre 110 clamps to 150.
    double x = std::clamp(std::floor((width - f.size.width) / 2), left, std::max(left, right - f.size.width));
    place(tv, x);
  } else if (std::string title = top->title(); !title.empty()) {
    Font font = Font::boldSystemFontOfSize(20);
    auto label = lastTitle && lastTitle->text() == title ? std::move(lastTitle) : std::make_shared<Label>();
    showBarText(*label, title, font);
    double room = std::max(0.0, right - left);
    // The title is measured as for the back button, then cut to the free room, so a long title
    // never overlaps the side items.
    double w = std::min(room, std::ceil(TextMetrics::widthOfText(title, font) - 1e-9));
    double x = std::clamp(std::floor((width - w) / 2), left, std::max(left, right - w));
    // The label fills the band's full height rather than going through place, so its text is
    // centred vertically by the label itself.
    label->setFrame(Rect(x, itemsTop, w, barHeight));
    shown.push_back(label);
    titleLabel_ = std::move(label);
  }
  return shown;
}

void NavigationBar::describeProperties(std::vector<std::string>& out) const {
  // The style is written as its numeric value, and only when it is not the default.
  if (barStyle_ != BarStyle::Default) out.push_back("style=" + std::to_string(int(barStyle_)));
  if (translucent_) out.push_back("translucent");
  View::describeProperties(out);
}

}  // namespace platform
