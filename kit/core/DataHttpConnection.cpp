/*
 * Runs one HTTP request per object and turns its outcome into exactly one delegate call. Relay
 * forwards the URL connection's callbacks through a weak pointer to onResponse, onData and report.
 * report is the single exit: it marks the connection finished, lowers the network indicator,
 * records failures in file-scope state shared by all connections, and tells the delegate. A
 * registry of started connections lets cancelOpenConnections end every open request. Objects come
 * only from create, because start needs weak_from_this, which works only once a shared_ptr owns
 * the object.
 */
#include "kit/core/DataHttpConnection.h"

#include <vector>

#include "kit/core/AppUtil.h"
#include "kit/core/DeviceUUID.h"
#include "kit/core/StringMisc.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/Text.h"
#include "platform/net/NetError.h"
#include "platform/net/URLConnection.h"

namespace kavro {

namespace {

// The text the platform shows for an HTTP status.
std::string localizedStringForStatusCode(int code) {
  switch (code) {
    case 400:
      return "bad request";
    case 401:
      return "unauthorized";
    case 402:
      return "payment required";
    case 403:
      return "forbidden";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 406:
      return "unacceptable";
    case 407:
      return "proxy authentication required";
    case 408:
      return "request timed out";
    case 409:
      return "conflict";
    case 410:
      return "no longer exists";
    case 411:
      return "length required";
    case 412:
      return "precondition failed";
    case 413:
      return "request too large";
    case 414:
      return "requested URL too long";
    case 415:
      return "unsupported media type";
    case 416:
      return "requested range not satisfiable";
    case 417:
      return "expectation failed";
    case 429:
      return "too many requests";
    case 500:
      return "internal server error";
    case 501:
      return "unimplemented";
    case 502:
      return "bad gateway";
    case 503:
      return "service unavailable";
    case 504:
      return "gateway timed out";
    case 505:
      return "unsupported version";
    default:
      break;
  }
  // Statuses missing from the table fall back by class: 418 gives "client error", 599 "server
  // error", anything below 400 "".
  if (code >= 500) return "server error";
  if (code >= 400) return "client error";
  return "";
}

platform::Error statusError(int code) {
  platform::Error error;
  error.domain = std::string(DataHttpConnection::ErrorDomain);
  error.code = code;
  // In the user's language where the system's table has the status ("HTTPStatus<code>").
  if (code >= 1)
    error.localizedDescription = platform::StringTable::localizedString(
        "HTTPStatus" + std::to_string(code), localizedStringForStatusCode(code), "System");
  return error;
}

// substr clamps to s, so a string shorter than the prefix compares unequal instead of throwing.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// The URL connection's delegate; holds its owner weakly, so a dropped connection hears nothing.
class DataHttpConnection::Relay : public platform::URLConnectionDelegate {
 public:
  explicit Relay(std::weak_ptr<DataHttpConnection> owner) : owner_(std::move(owner)) {}

  void didReceiveResponse(platform::URLConnection&, const platform::HTTPURLResponse& response) override {
    if (auto owner = owner_.lock())
      owner->onResponse(response.statusCode(), response.expectedContentLength());
  }
  void didReceiveData(platform::URLConnection&, const platform::Data& data) override {
    if (auto owner = owner_.lock()) owner->onData(data);
  }
  void didFinishLoading(platform::URLConnection&) override {
    // A null error means the body arrived whole.
    if (auto owner = owner_.lock()) owner->report(nullptr);
  }
  void didFailWithError(platform::URLConnection&, const platform::Error& error) override {
    if (auto owner = owner_.lock()) owner->report(&error);
  }

 private:
  std::weak_ptr<DataHttpConnection> owner_;
};

platform::Error DataHttpConnection::invalidAnswerError(std::string detail) {
  return platform::makeURLError(platform::URLErrorBadServerResponse, std::move(detail));
}

std::optional<platform::URL> DataHttpConnection::buildFullURL(std::string_view url) {
  // Absolute URLs are used as given, without the common parameters.
  if (startsWith(url, "http://") || startsWith(url, "https://")) return platform::URL::parse(url);

  std::string host = platform::Environment::apiHostUrl();
  while (!host.empty() && host.back() == '/') host.pop_back();
  std::string full = host;
  if (!startsWith(url, "/")) full += "/api/";
  full += url;

  // A query already present is extended: "list?a=1" becomes "list?a=1&partner=…", and "list?a=1&"
  // gets no second "&".
  if (url.find('?') != std::string_view::npos) {
    if (url.back() != '&') full += '&';
  } else {
    full += '?';
  }
  full += "partner=" + str::urlEncoding(AppUtil::getPartnerInfo());
  full += "&uuid=" + str::urlEncoding(device::getUUID());
  full += "&version=" + std::to_string(AppUtil::getVersionCode());
  std::string guid = AppUtil::getGUID();
  if (platform::utf16Length(guid) == 32) full += "&guid=" + str::urlEncoding(guid);
  return platform::URL::parse(full);
}

std::shared_ptr<DataHttpConnection> DataHttpConnection::create(
    std::string_view url, std::optional<platform::Data> postData,
    std::weak_ptr<DataHttpConnectionDelegate> delegate, std::optional<std::string> userAgent) {
  // A plain new, because the constructor is private; start runs only after the shared_ptr owns the
  // object, so weak_from_this is valid there.
  std::shared_ptr<DataHttpConnection> connection(new DataHttpConnection(url, std::move(delegate)));
  connection->start(std::move(postData), userAgent ? *userAgent : AppUtil::getUserAgent());
  return connection;
}

DataHttpConnection::DataHttpConnection(std::string_view url,
                                       std::weak_ptr<DataHttpConnectionDelegate> delegate)
    : requestURL_(url), delegate_(std::move(delegate)) {}

// Ends the request without any callback when the owner drops the last reference.
DataHttpConnection::~DataHttpConnection() { stopLoading(); }

namespace {
// The connections started and maybe not finished (main thread only).
std::vector<std::weak_ptr<DataHttpConnection>>& startedConnections() {
  static std::vector<std::weak_ptr<DataHttpConnection>> started;
  return started;
}
// Connections that failed for their host's sake (main thread only).
std::uint64_t connectionFailures = 0;
DataHttpConnection::Failure& lastFailed() {
  static DataHttpConnection::Failure last;
  return last;
}
}  // namespace

std::uint64_t DataHttpConnection::failureCount() { return connectionFailures; }

const DataHttpConnection::Failure& DataHttpConnection::lastFailure() { return lastFailed(); }

void DataHttpConnection::cancelOpenConnections() {
  // A delegate told of its cancellation may start another connection (a download queue starts
  // the next one it holds): that one is given up as well, pass after pass, until none is open.
  while (!startedConnections().empty()) {
    std::vector<std::weak_ptr<DataHttpConnection>> started;
    // Swapping empties the registry before any delegate is told, so connections started during
    // this pass land in the fresh list and are cancelled on the next pass; the loop stops once a
    // pass starts none.
    started.swap(startedConnections());
    for (const auto& weak : started) {
      auto connection = weak.lock();
      // Destroyed or finished connections have nothing left to report.
      if (!connection || connection->finished_) continue;
      if (connection->refusal_) connection->refusal_->invalidate();
      if (connection->connection_) connection->connection_->cancel();
      const platform::Error error = platform::makeURLError(platform::URLErrorCancelled, "cancelled");
      // A cancellation is reported like any failure but is not counted as one.
      connection->report(&error);
    }
  }
}

void DataHttpConnection::start(std::optional<platform::Data> postData, const std::string& userAgent) {
  AppUtil::showNetworkIndicator();
  // Ensures the indicator is lowered exactly once, by whichever of report or stopLoading runs
  // first.
  indicatorRaised_ = true;
  auto& started = startedConnections();
  // Drops dead and finished entries so the registry does not grow with every request.
  std::erase_if(started, [](const std::weak_ptr<DataHttpConnection>& weak) {
    auto connection = weak.lock();
    return !connection || connection->finished_;
  });
  started.push_back(weak_from_this());

  auto url = buildFullURL(requestURL_);
  if (!url) {
    // Told from the loop, never from inside create().
    std::weak_ptr<DataHttpConnection> weak = weak_from_this();
    platform::Error error = platform::makeURLError(platform::URLErrorBadURL, "bad URL: " + requestURL_);
    // The captured pointer is weak, so a pending report never keeps a dropped connection alive;
    // the timer is kept so cancellation or stopLoading can invalidate it.
    refusal_ = platform::RunLoop::main().scheduleTimer(
        0, false,
        [weak, error](platform::Timer&) {
          if (auto self = weak.lock()) self->report(&error);
        },
        platform::DefaultRunLoopMode);
    return;
  }

  platform::URLRequest request(*url);
  request.timeoutInterval = TimeoutInterval;
  // Any body, even an empty one, makes the request a POST.
  request.HTTPMethod = postData ? "POST" : "GET";
  request.setValue(userAgent, "User-Agent");
  if (postData) request.HTTPBody = std::move(*postData);
  // The connection owns its Relay, and the Relay points back only weakly, so no ownership cycle
  // forms.
  relay_ = std::make_shared<Relay>(weak_from_this());
  connection_ = platform::URLConnection::create(std::move(request), relay_);
}

void DataHttpConnection::onResponse(int statusCode, std::int64_t contentLength) {
  if (finished_) return;
  // A later response restarts the body instead of appending to the previous one's bytes.
  body_.clear();
  // An unknown length, reported as a negative number, is stored as 0.
  contentTotalSize_ = contentLength > 0 ? contentLength : 0;
  statusCode_ = statusCode;
  // From status 400 on the transfer is cancelled and the error reported at once; the body is not
  // kept, and finished_ makes later callbacks no-ops.
  if (statusCode >= 400) {
    if (connection_) connection_->cancel();
    platform::Error error = statusError(statusCode);
    report(&error);
  }
}

void DataHttpConnection::onData(const platform::Data& data) {
  if (finished_) return;
  // Keeps this object alive while the delegate hears of the progress.
  auto self = shared_from_this();
  body_.insert(body_.end(), data.begin(), data.end());
  if (auto delegate = delegate_.lock())
    delegate->connectionOnDownloadedSize(*this, static_cast<std::int64_t>(body_.size()));
}

void DataHttpConnection::report(const platform::Error* error) {
  if (finished_) return;
  // The delegate may drop its last reference to this connection from inside the callback.
  auto self = shared_from_this();
  // Set before the delegate is called, so anything it triggers on this connection returns early.
  finished_ = true;
  if (indicatorRaised_) {
    indicatorRaised_ = false;
    AppUtil::hiddenNetworkIndicator();
  }
  if (error && !(error->domain == platform::URLErrorDomain && error->code == platform::URLErrorCancelled)) {
    ++connectionFailures;
    lastFailed() = {requestURL_, *error};
  }
  if (auto delegate = delegate_.lock()) {
    if (error)
      delegate->connectionOnError(*this, *error);
    else
      delegate->connectionOnReceived(*this, body_);
  }
}

void DataHttpConnection::stopLoading() {
  // Forgotten first, so nothing below can reach the delegate.
  delegate_.reset();
  if (refusal_) {
    refusal_->invalidate();
    refusal_.reset();
  }
  if (connection_) connection_->cancel();
  // Makes any callback still queued from the cancelled transfer a no-op.
  finished_ = true;
  if (indicatorRaised_) {
    indicatorRaised_ = false;
    AppUtil::hiddenNetworkIndicator();
  }
}

}  // namespace kavro
