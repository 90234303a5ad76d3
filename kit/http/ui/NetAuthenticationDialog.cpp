/*
 * Asks a person for the credentials of HTTP requests that need server or proxy authentication,
 * showing one dialog at a time for the whole process. install() hands the present and withdraw
 * functions to NetHTTPRequest; requests that arrive while a dialog is shown wait in a list in
 * arrival order. A dialog builds a navigation bar with Cancel and Login and a grouped table of
 * text fields for user and password, plus domain for NTLM. Login or cancel applies to the shown
 * request and to every waiting one with the same kind, host, port, scheme and realm, then
 * dismisses. When the dialog disappears, the next waiting request is presented from the main run
 * loop; on phones the view follows device orientation.
 */
#include "kit/http/ui/NetAuthenticationDialog.h"

#include <algorithm>
#include <numbers>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HTTPAuthentication.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RectValue.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace kavro {
namespace {

using platform::IndexPath;
using platform::Point;
using platform::Rect;

// shown is the only dialog on screen, if any; waiting holds the requests still to be asked about,
// oldest first.
struct DialogState {
  std::shared_ptr<NetAuthenticationDialog> shown;
  std::vector<std::shared_ptr<NetHTTPRequest>> waiting;
};

// Made on first use and kept for the life of the process.
DialogState& state() {
  static DialogState s;
  return s;
}

// Two missing values match; a missing value never matches a present one.
bool sameOptional(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// The headless platform has no status bar that turns: the interface follows the device.
bool isLandscape() {
  auto o = platform::Device::currentDevice().orientation();
  return o == platform::DeviceOrientation::LandscapeLeft || o == platform::DeviceOrientation::LandscapeRight;
}

// The interface turns against the device: the device held landscape left shows it landscape right.
double rotationForOrientation() {
  // For example, a device held upside down turns the view by pi.
  switch (platform::Device::currentDevice().orientation()) {
    case platform::DeviceOrientation::PortraitUpsideDown:
      return std::numbers::pi;
    case platform::DeviceOrientation::LandscapeRight:
      return std::numbers::pi / 2;
    case platform::DeviceOrientation::LandscapeLeft:
      return -std::numbers::pi / 2;
    default:
      return 0;
  }
}

}  // namespace

void NetAuthenticationDialog::install() {
  NetHTTPRequest::setAuthenticationDialogPresenter(
      {presentAuthenticationDialogForRequest, withdrawAuthenticationDialogForRequest});
}

void NetAuthenticationDialog::presentAuthenticationDialogForRequest(std::shared_ptr<NetHTTPRequest> request) {
  if (!request) return;
  auto& s = state();
  // Only one dialog at a time: a later request waits until presentNextDialog() takes it.
  if (s.shown) {
    s.waiting.push_back(std::move(request));
    return;
  }
  // Any need other than proxy authentication gets a server dialog.
  Type type = request->authenticationNeeded() == NetHTTPRequest::ProxyAuthenticationNeeded
                  ? ProxyAuthentication
                  : ServerAuthentication;
  s.shown = create(std::move(request), type);
  s.shown->show();
}

void NetAuthenticationDialog::withdrawAuthenticationDialogForRequest(
    const std::shared_ptr<NetHTTPRequest>& request) {
  // The request leaves the waiting list first; the dialog is dismissed only when it is the one
  // shown, and its disappearance brings on the next.
  removeFromWaitingList(request);
  auto& s = state();
  if (s.shown && s.shown->request_ == request) s.shown->dismissDialog();
}

void NetAuthenticationDialog::dismiss() {
  if (auto shown = state().shown) shown->dismissDialog();
}

std::shared_ptr<NetAuthenticationDialog> NetAuthenticationDialog::currentDialog() { return state().shown; }

std::vector<std::shared_ptr<NetHTTPRequest>> NetAuthenticationDialog::waitingRequests() {
  return state().waiting;
}

// Moving shown out first makes viewDidDisappear see another dialog, so it schedules no next one;
// cancelPerforms drops any next already scheduled under &s.
void NetAuthenticationDialog::resetForTesting() {
  auto& s = state();
  auto shown = std::move(s.shown);
  s.waiting.clear();
  platform::RunLoop::main().cancelPerforms(&s);
  if (shown && shown->presentingViewController()) shown->dismissViewControllerAnimated(false);
}

std::shared_ptr<NetAuthenticationDialog> NetAuthenticationDialog::create(
    std::shared_ptr<NetHTTPRequest> request, Type type) {
  // init() needs a weak pointer to the dialog, so it runs once the shared_ptr exists; the
  // constructor alone leaves it without observers.
  std::shared_ptr<NetAuthenticationDialog> dialog(new NetAuthenticationDialog(std::move(request), type));
  dialog->init();
  return dialog;
}

NetAuthenticationDialog::NetAuthenticationDialog(std::shared_ptr<NetHTTPRequest> request, Type type)
    : request_(std::move(request)), type_(type) {}

void NetAuthenticationDialog::init() {
  auto& center = platform::NotificationCenter::defaultCenter();
  // The observers hold the dialog weakly, so they never keep it alive.
  std::weak_ptr<NetAuthenticationDialog> weak = weakAs<NetAuthenticationDialog>();
  keyboardToken_ = center.addObserver(
      platform::KeyboardWillShowNotification, nullptr,
      [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->keyboardWillShow(n);
      },
      this);
  auto& device = platform::Device::currentDevice();
  if (device.userInterfaceIdiom() == platform::UserInterfaceIdiom::Phone) {
    // Orientation notifications are switched on only when nobody else did, and remembered so the
    // destructor ends only what this dialog began.
    if (!device.isGeneratingDeviceOrientationNotifications()) {
      device.beginGeneratingDeviceOrientationNotifications();
      didEnableRotationNotifications_ = true;
    }
    orientationToken_ = center.addObserver(
        platform::DeviceOrientationDidChangeNotification, nullptr,
        [weak](const platform::Notification&) {
          if (auto self = weak.lock()) self->orientationChanged();
        },
        this);
  }
}

NetAuthenticationDialog::~NetAuthenticationDialog() {
  auto& center = platform::NotificationCenter::defaultCenter();
  center.removeObserver(keyboardToken_);
  if (orientationToken_) center.removeObserver(orientationToken_);
  if (didEnableRotationNotifications_)
    platform::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
  // Takes the hidden presenting view out of its window.
  if (presentingController_ && presentingController_->isViewLoaded())
    presentingController_->view()->removeFromSuperview();
}

const std::shared_ptr<platform::ViewController>& NetAuthenticationDialog::presentingController() {
  if (!presentingController_) {
    // A zero-size view with touches off, added to the first window, so it can present the dialog
    // without covering anything; with no window it stays outside and show() notices.
    presentingController_ = std::make_shared<NetAutorotatingViewController>();
    const auto& v = presentingController_->view();
    v->setFrame(Rect());
    v->setUserInteractionEnabled(false);
    auto windows = platform::Application::sharedApplication().windows();
    if (!windows.empty()) windows.front()->addSubview(v);
  }
  return presentingController_;
}

std::optional<std::string> NetAuthenticationDialog::scheme() const {
  return type_ == ProxyAuthentication ? request_->proxyAuthenticationScheme()
                                      : request_->authenticationScheme();
}

bool NetAuthenticationDialog::asksForDomain() const {
  // Only NTLM adds the domain section.
  return scheme() == platform::HTTPAuthenticationSchemeNTLM;
}

void NetAuthenticationDialog::show() {
  auto self = sharedAs<NetAuthenticationDialog>();
  const auto& v = view();
  // Iterates a copy, since removing a subview changes the list; this lets show() rebuild the view
  // from scratch.
  for (auto sub : std::vector<std::shared_ptr<platform::View>>(v->subviews())) sub->removeFromSuperview();

  // Starts with height 0; showTitle() sizes the bar to its content.
  bar_ = std::make_shared<platform::NavigationBar>(Rect(0, 0, v->bounds().size.width, 0));
  bar_->setAutoresizingMask(platform::View::FlexibleWidth);
  auto item = std::make_shared<platform::NavigationItem>();
  std::string title;
  // The proxy host for a proxy dialog, else the URL's host; empty when there is none.
  if (type_ == ProxyAuthentication)
    title = request_->proxyHost().value_or("");
  else if (auto url = request_->url())
    title = url->host();
  item->setTitle(title);
  std::weak_ptr<NetAuthenticationDialog> weak = self;
  // The buttons capture the dialog weakly, so the bar they live in does not keep it alive.
  item->setLeftBarButtonItem(std::make_shared<platform::BarButtonItem>(
      platform::BarButtonSystemItem::Cancel, [weak](platform::BarButtonItem&) {
        if (auto dialog = weak.lock()) dialog->cancelAuthenticationFromDialog();
      }));
  item->setRightBarButtonItem(std::make_shared<platform::BarButtonItem>(
      "Login", platform::BarButtonItemStyle::Done, [weak](platform::BarButtonItem&) {
        if (auto dialog = weak.lock()) dialog->loginWithCredentialsFromDialog();
      }));
  bar_->setItems({item}, false);
  v->addSubview(bar_);

  tableView_ = std::make_shared<platform::TableView>(Rect(), platform::TableViewStyle::Grouped);
  tableView_->setAutoresizingMask(platform::View::FlexibleWidth | platform::View::FlexibleHeight);
  tableView_->setDelegate(self);
  tableView_->setDataSource(self);
  v->addSubview(tableView_);
  showTitle();
  tableView_->reloadData();

  presentingController()->presentViewController(self, true);
  // The dialog counts as shown only when our controller presented it.
  if (presentingViewController().get() != presentingController_.get()) {
    // Nowhere to show it (no window): the requests would wait for ever.
    cancelAuthenticationFromDialog();
    auto& s = state();
    if (s.shown == self) {
      s.shown.reset();
      // The next dialog comes on a later turn of the main run loop, after this call has returned.
      platform::RunLoop::main().performAfter(0, &s, [] { presentNextDialog(); });
    }
    return;
  }
  // Puts the cursor in the user field.
  if (auto field = usernameField()) field->becomeFirstResponder();
}

void NetAuthenticationDialog::showTitle() {
  if (!bar_ || !tableView_) return;
  std::string prompt;
  // In landscape the prompt stays empty, so the bar is shorter.
  if (!isLandscape())
    prompt =
        type_ == ProxyAuthentication ? "Login to this secure proxy server." : "Login to this secure server.";
  bar_->topItem()->setPrompt(prompt);
  bar_->sizeToFit();
  Rect b = view()->bounds();
  double barHeight = bar_->frame().size.height;
  bar_->setFrame(Rect(0, 0, b.size.width, barHeight));
  // The table fills what the bar leaves: bounds 480 high with a 74-point bar give a table at y 74
  // and 406 high.
  tableView_->setFrame(Rect(0, barHeight, b.size.width, std::max(0.0, b.size.height - barHeight)));
}

void NetAuthenticationDialog::orientationChanged() {
  Rect app = platform::Screen::mainScreen().applicationFrame();
  double width = app.size.width, height = app.size.height;
  // In landscape the application frame's sides swap: 320 by 460 becomes 460 by 320.
  if (isLandscape()) std::swap(width, height);
  const auto& v = view();
  auto old = v->transform();
  // The frame is set with the transform cleared and then restored, so the new size applies to the
  // unturned view.
  v->setTransform(platform::AffineTransform::identity());
  v->setFrame(Rect(0, 0, width, height));
  v->setTransform(old);
  double angle = rotationForOrientation();
  // Turns the view over 0.3 seconds.
  platform::View::animate(0.3, [v, angle, app] {
    v->setTransform(platform::AffineTransform::makeRotation(angle));
    // The turned view's frame starts where the application's does.
    Rect f = v->frame();
    Point c = v->center();
    v->setCenter(Point{c.x + app.origin.x - f.origin.x, c.y + app.origin.y - f.origin.y});
  });
  showTitle();
}

void NetAuthenticationDialog::keyboardWillShow(const platform::Notification& n) {
  // Any missing piece (no table, no user info, no keyboard frame) leaves the insets alone.
  if (!tableView_ || !n.userInfo) return;
  const auto* value = n.userInfo->objectForKey(platform::KeyboardFrameEndUserInfoKey);
  if (!value) return;
  auto keyboard = platform::RectValue::rectFromValue(*value);
  if (!keyboard) return;
  auto insets = tableView_->contentInset();
  // The bottom inset equals the keyboard's height, so the fields can scroll out from under it.
  insets.bottom = keyboard->size.height;
  tableView_->setContentInset(insets);
  auto indicators = tableView_->scrollIndicatorInsets();
  indicators.bottom = keyboard->size.height;
  tableView_->setScrollIndicatorInsets(indicators);
}

std::shared_ptr<platform::TextField> NetAuthenticationDialog::fieldAt(int section, int row) {
  // A row the table does not have gives null, such as the domain row without NTLM.
  if (!tableView_ || section >= numberOfSectionsInTableView(*tableView_).value_or(1) ||
      row >= numberOfRowsInSection(*tableView_, section))
    return nullptr;
  // Asks this dialog's own data source, whose cached cells return the same field each time.
  auto cell = cellForRowAtIndexPath(*tableView_, IndexPath{section, row});
  const auto& subviews = cell->contentView()->subviews();
  // The field is the first subview cellForRowAtIndexPath adds to the content view.
  return subviews.empty() ? nullptr : std::dynamic_pointer_cast<platform::TextField>(subviews.front());
}

std::shared_ptr<platform::TextField> NetAuthenticationDialog::usernameField() { return fieldAt(0, 0); }
std::shared_ptr<platform::TextField> NetAuthenticationDialog::passwordField() { return fieldAt(0, 1); }
std::shared_ptr<platform::TextField> NetAuthenticationDialog::domainField() { return fieldAt(1, 0); }

std::optional<int> NetAuthenticationDialog::numberOfSectionsInTableView(platform::TableView&) {
  return asksForDomain() ? 2 : 1;
}

int NetAuthenticationDialog::numberOfRowsInSection(platform::TableView&, int section) {
  // Section 0 holds user and password, section 1 the domain.
  return section == 0 ? 2 : 1;
}

std::shared_ptr<platform::TableViewCell> NetAuthenticationDialog::cellForRowAtIndexPath(
    platform::TableView& tv, const IndexPath& ip) {
  // Each row keeps its cell, so what was typed stays whatever the table shows again.
  auto& cell = cells_[ip];
  if (cell) return cell;
  cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default, "");
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  cell->setFrame(Rect(0, 0, tv.bounds().size.width, tv.rowHeight()));
  // Laid out first so the content bounds are real; the field is inset 10 on each side, so 300 by
  // 44 gives 280 by 24.
  cell->layoutIfNeeded();
  const auto& content = cell->contentView();
  Rect b = content->bounds();
  auto field = std::make_shared<platform::TextField>(
      Rect(10, 10, std::max(0.0, b.size.width - 20), std::max(0.0, b.size.height - 20)));
  field->setAutoresizingMask(platform::View::FlexibleWidth | platform::View::FlexibleHeight);
  field->setAutocapitalizationType(platform::TextAutocapitalizationType::None);
  field->setAutocorrectionType(platform::TextAutocorrectionType::No);
  // Row 0 of section 0 is the user, row 1 the password; section 1 is the domain.
  if (ip.section == 0 && ip.row == 0) {
    field->setPlaceholder("User");
  } else if (ip.section == 0) {
    field->setPlaceholder("Password");
    field->setSecureTextEntry(true);
  } else {
    field->setPlaceholder("Domain");
  }
  content->addSubview(field);
  return cell;
}

std::optional<std::string> NetAuthenticationDialog::titleForHeaderInSection(platform::TableView&,
                                                                            int section) {
  if (section != 0) return std::nullopt;
  // The realm heads the first section only.
  return request_->authenticationRealm();
}

std::optional<std::string> NetAuthenticationDialog::titleForFooterInSection(platform::TableView& tv,
                                                                            int section) {
  // Only the last section has a footer.
  if (section != numberOfSectionsInTableView(tv).value_or(1) - 1) return std::nullopt;
  // The footer follows the request's own scheme and URL, for a proxy's sheet too.
  auto url = request_->url();
  // In the clear only for Basic without an https URL: Basic over http gives the first text, any
  // other scheme the second.
  bool clear = request_->authenticationScheme() == platform::HTTPAuthenticationSchemeBasic &&
               (!url || url->scheme() != "https");
  return clear ? "Password will be sent in the clear." : "Password will be sent securely.";
}

std::optional<double> NetAuthenticationDialog::heightForHeaderInSection(platform::TableView&, int section) {
  return section == 0 ? 30 : 0;
}

std::optional<double> NetAuthenticationDialog::heightForFooterInSection(platform::TableView& tv,
                                                                        int section) {
  return section == numberOfSectionsInTableView(tv).value_or(1) - 1 ? 30 : 0;
}

std::optional<IndexPath> NetAuthenticationDialog::willSelectRowAtIndexPath(platform::TableView&,
                                                                           const IndexPath&) {
  // Returning no index path keeps rows from being selected.
  return std::nullopt;
}

std::vector<std::shared_ptr<NetHTTPRequest>> NetAuthenticationDialog::requestsRequiringTheseCredentials()
    const {
  std::vector<std::shared_ptr<NetHTTPRequest>> out;
  auto url = request_->url();
  for (auto& other : state().waiting) {
    // A match needs the same kind of authentication, host, port, scheme and realm; a request
    // without a URL never matches.
    if (other == request_ || other->authenticationNeeded() != request_->authenticationNeeded()) continue;
    auto otherURL = other->url();
    if (!url || !otherURL) continue;
    if (otherURL->host() != url->host() || otherURL->port() != url->port() ||
        otherURL->scheme() != url->scheme())
      continue;
    if (!sameOptional(other->authenticationRealm(), request_->authenticationRealm())) continue;
    out.push_back(other);
  }
  // The shown request comes last, after the waiting ones it shares credentials with.
  out.push_back(request_);
  return out;
}

void NetAuthenticationDialog::removeFromWaitingList(const std::shared_ptr<NetHTTPRequest>& request) {
  std::erase(state().waiting, request);
}

void NetAuthenticationDialog::loginWithCredentialsFromDialog() {
  // Holds the dialog for the whole method, since dismissal can drop it from state.
  auto self = sharedAs<NetAuthenticationDialog>();
  // A missing field gives an empty string.
  auto text = [](const std::shared_ptr<platform::TextField>& f) { return f ? f->text() : std::string(); };
  std::string user = text(usernameField());
  std::string password = text(passwordField());
  bool ntlm = asksForDomain();
  std::string domain = text(domainField());
  for (auto& r : requestsRequiringTheseCredentials()) {
    if (type_ == ProxyAuthentication) {
      r->setProxyUsername(user);
      r->setProxyPassword(password);
      // The domain is set only for NTLM, where the dialog asked for it.
      if (ntlm) r->setProxyDomain(domain);
    } else {
      r->setUsername(user);
      r->setPassword(password);
      if (ntlm) r->setDomain(domain);
    }
    // Each request retries with what was typed and then leaves the waiting list, so it is not
    // asked for again.
    r->retryUsingSuppliedCredentials();
    removeFromWaitingList(r);
  }
  dismissDialog();
}

void NetAuthenticationDialog::cancelAuthenticationFromDialog() {
  auto self = sharedAs<NetAuthenticationDialog>();
  for (auto& r : requestsRequiringTheseCredentials()) {
    r->cancelAuthentication();
    removeFromWaitingList(r);
  }
  dismissDialog();
}

void NetAuthenticationDialog::dismissDialog() {
  // A dialog that is not presented does nothing here.
  if (presentingViewController()) dismissViewControllerAnimated(true);
}

void NetAuthenticationDialog::viewDidDisappear(bool) {
  auto& s = state();
  // A dialog that is no longer the current one, as after resetForTesting, brings on no next.
  if (s.shown.get() != this) return;
  s.shown.reset();
  platform::RunLoop::main().performAfter(0, &s, [] { presentNextDialog(); });
}

void NetAuthenticationDialog::presentNextDialog() {
  auto& s = state();
  // Takes the oldest waiting request, and only when no dialog is shown.
  if (s.shown || s.waiting.empty()) return;
  auto next = s.waiting.front();
  s.waiting.erase(s.waiting.begin());
  presentAuthenticationDialogForRequest(std::move(next));
}

}  // namespace kavro
