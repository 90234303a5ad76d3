// Running a request: the message, the stream, the status checks, cancelling, the response
// header, redirects and failure.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/http/NetDataCompressor.h"
#include "kit/http/NetHTTPRequest.h"
#include "kit/http/NetHTTPRequestInternal.h"
#include "kit/http/NetInputStream.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Mutex.h"
#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/net/SystemProxySettings.h"

namespace kavro {

using netdetail::lowercase;
using netdetail::shared;
using platform::Data;
using platform::Error;
using platform::HTTPMessage;
using platform::HTTPReadStream;
using platform::URL;

namespace netdetail {

// Maps each of five known error codes to a fixed description; any other code gets an error with an
// empty description.
Error sharedError(std::int64_t code) {
  switch (code) {
    case NetRequestTimedOutErrorType:
      return makeNetError(code, "The request timed out");
    case NetAuthenticationErrorType:
      return makeNetError(code, "Authentication needed");
    case NetRequestCancelledErrorType:
      return makeNetError(code, "The request was cancelled");
    case NetUnableToCreateRequestErrorType:
      return makeNetError(code, "Unable to create request (bad url?)");
    case NetTooMuchRedirectionErrorType:
      return makeNetError(code, "The request failed because it redirected too many times");
  }
  return makeNetError(code, "");
}

}  // namespace netdetail

using netdetail::sharedError;

namespace {

// Builds an open-ended Range value, e.g. from 5000 gives "bytes=5000-". 48 bytes hold the
// 6-character prefix, the trailing dash and the 20 digits of the largest 64-bit value.
std::string byteRange(std::uint64_t from) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "bytes=%" PRIu64 "-", from);
  return buf;
}

// The integer after key ("timeout=", "max=") in a Keep-Alive value; 0 when it is not there.
int keepAliveValue(const std::string& text, std::string_view key) {
  std::size_t at = text.find(key);
  if (at == std::string::npos) return 0;
  // atoi reads digits right after the key and stops at the first non-digit, e.g. "timeout=15,
  // max=100" with "max=" gives 100; only the first occurrence of the key is used.
  return std::atoi(text.c_str() + at + key.size());
}

}  // namespace

// Runs one attempt of the request with lock_ held throughout. The steps go in order: preset error,
// URL check, body, headers (the main request's first), cache, authorization, header copy, then
// proxies and the stream. Any exception thrown on the way becomes a failure carrying the
// exception's name, with its reason as the nested error.
void NetHTTPRequest::main() {
  platform::MutexLock guard(lock_);
  try {
    // Background tasks: the platform has none (isMultitaskingSupported).
    if (running_.error) {
      // A request that already has an error is only published and finished; no network work is
      // done.
      running_.complete = true;
      publishResponse();
      markAsFinished();
      return;
    }
    running_.complete = false;
    running_.didUseCachedResponse = false;
    if (!url_ || url_->scheme().empty()) {
      failWithError(sharedError(NetUnableToCreateRequestErrorType));
      return;
    }
    // A request tied to a main request does not build its own body.
    if (!hasMainRequest()) buildPostBody();
    // Stops when building the body recorded a failure.
    if (running_.error) return;
    // Only GET requests keep the download cache; for any other method this request drops its
    // reference to it.
    if (requestMethod_ != "GET") downloadCache_.reset();
    request_ = HTTPMessage::request(
        requestMethod_, *url_,
        options_.useHTTPVersionOne ? platform::HTTPVersion1_0 : platform::HTTPVersion1_1);
    // The main request's headers must exist first, because buildRequestHeaders on a request with a
    // main request copies the main's headers.
    if (auto main = mainRequest_.lock()) main->buildRequestHeaders();
    buildRequestHeaders();
    if (running_.error) return;
    if (auto cache = downloadCache_.lock()) {
      // A policy of 0 means none was chosen, so the cache's default is taken.
      if (cachePolicy_ == 0) cachePolicy_ = cache->defaultCachePolicy();
      // When the cache can answer, the stored data is served and no connection is made.
      if (cache->canUseCachedDataForRequest(*this)) {
        useDataFromCache();
        return;
      }
      // With an ask-if-modified policy, the cached validators become conditional headers: Etag
      // goes out as If-None-Match, Last-Modified as If-Modified-Since.
      if (cachePolicy_ & (NetAskServerIfModifiedWhenStaleCachePolicy | NetAskServerIfModifiedCachePolicy)) {
        if (auto headers = cache->cachedResponseHeadersForURL(*url_)) {
          if (auto etag = headers->value("Etag")) addRequestHeader("If-None-Match", *etag);
          if (auto modified = headers->value("Last-Modified"))
            addRequestHeader("If-Modified-Since", *modified);
        }
      }
    }
    applyAuthorizationHeader();
    // The collected headers are copied onto the message last, so anything added in the steps above
    // goes out with it.
    for (const auto& field : requestHeaders_) request_->setHeaderField(field.name, field.value);
    // The stream is started here only when configureProxies returns true.
    if (configureProxies()) startRequest();
  } catch (const platform::Exception& e) {
    // Platform exceptions keep their name as the outer description; standard exceptions are named
    // "std::exception".
    failWithError(
        makeNetError(NetUnhandledExceptionError, e.name(),
                     std::make_shared<const Error>(makeNetError(NetUnhandledExceptionError, e.reason()))));
  } catch (const std::exception& e) {
    failWithError(
        makeNetError(NetUnhandledExceptionError, "std::exception",
                     std::make_shared<const Error>(makeNetError(NetUnhandledExceptionError, e.what()))));
  }
}

// Works out the body and its length once, guarded by haveBuiltPostBody_. A file body is measured
// on disk, after compressing it into a temporary file when compression is on; in-memory bodies are
// compressed or measured directly. A non-zero length turns GET, DELETE and HEAD into POST and adds
// Content-Length.
void NetHTTPRequest::buildPostBody() {
  platform::MutexLock guard(lock_);
  if (haveBuiltPostBody_) return;
  if (postBodyFilePath_) {
    // The write stream is closed first, so the file is complete before it is compressed or
    // measured.
    if (postBodyWriteStream_) {
      std::fclose(postBodyWriteStream_);
      postBodyWriteStream_ = nullptr;
    }
    std::string path = *postBodyFilePath_;
    if (options_.shouldCompressRequestBody) {
      // The compressed copy is made only when no compressed path is set yet; later passes reuse
      // that path.
      if (!compressedPostBodyFilePath_) {
        compressedPostBodyFilePath_ = netdetail::uniqueTemporaryPath();
        Error e;
        if (!NetDataCompressor::compressDataFromFile(*postBodyFilePath_, *compressedPostBodyFilePath_, &e)) {
          failWithError(e);
          return;
        }
      }
      // From here on the length measured is that of the file actually sent.
      path = *compressedPostBodyFilePath_;
    }
    if (postBodyWriteFailed_) {
      // Said by its cause: the body file is gone because it could not be written whole.
      failWithError(netdetail::fileManagementError(
          platform::format("Failed to write the request body to the file at path '%@'", *postBodyFilePath_),
          Error{platform::POSIXErrorDomain, postBodyWriteErrno_, std::strerror(postBodyWriteErrno_), nullptr,
                nullptr}));
      return;
    }
    Error e;
    auto attributes = platform::FileManager::attributesOfItemAtPath(path, &e);
    if (!attributes) {
      failWithError(netdetail::fileManagementError(
          platform::format("Failed to get attributes for file at path '%@'", path), e));
      return;
    }
    postLength_ = static_cast<std::uint64_t>(attributes->size);
  } else if (options_.shouldCompressRequestBody && postBody_) {
    Error e;
    compressedPostBody_ = NetDataCompressor::compressData(*postBody_, &e);
    // Compression failing counts as an error only for a non-empty body; an empty body that yields
    // no compressed data gets length 0.
    if (!compressedPostBody_ && !postBody_->empty()) {
      failWithError(e);
      return;
    }
    postLength_ = compressedPostBody_ ? compressedPostBody_->size() : 0;
  } else {
    postLength_ = postBody_ ? postBody_->size() : 0;
  }
  // E.g. a 10-byte body on a GET request makes it a POST with "Content-Length: 10".
  if (postLength_ > 0) {
    if (requestMethod_ == "GET" || requestMethod_ == "DELETE" || requestMethod_ == "HEAD")
      setRequestMethod("POST");
    addRequestHeader("Content-Length", std::to_string(postLength_));
  }
  // The flag is set only when every step succeeded; the early returns on failure leave it false,
  // so a later call tries again.
  haveBuiltPostBody_ = true;
}

// Fills requestHeaders_ once per haveBuiltRequestHeaders_ flag, which willRedirect clears when it
// rebuilds headers. With a main request it only copies that request's headers. Otherwise it adds
// cookies, a User-Agent unless one is already set, encodings, and a Range when a partial download
// is on disk.
void NetHTTPRequest::buildRequestHeaders() {
  platform::MutexLock guard(lock_);
  if (haveBuiltRequestHeaders_) return;
  haveBuiltRequestHeaders_ = true;
  if (auto main = mainRequest_.lock()) {
    for (const auto& field : main->requestHeaders()) requestHeaders_.set(field.name, field.value);
    return;
  }
  applyCookieHeader();
  if (!requestHeaders_.contains("User-Agent")) {
    // An agent from the options wins over the default; when neither exists no User-Agent is sent.
    auto agent = options_.userAgentString ? options_.userAgentString : defaultUserAgentString();
    if (agent) requestHeaders_.set("User-Agent", *agent);
  }
  if (options_.allowCompressedResponse) requestHeaders_.set("Accept-Encoding", "gzip");
  if (options_.shouldCompressRequestBody) requestHeaders_.set("Content-Encoding", "gzip");
  updatePartialDownloadSize();
  // E.g. a 5000-byte partial file gives "Range: bytes=5000-".
  if (partialDownloadSize_ > 0) requestHeaders_.set("Range", byteRange(partialDownloadSize_));
}

// Stored cookies for the URL are appended to requestCookies_, then the list is joined as "a=1;
// b=2" into one Cookie header; an empty list leaves the header as it was.
void NetHTTPRequest::applyCookieHeader() {
  platform::MutexLock guard(lock_);
  if (!url_) return;
  if (options_.useCookiePersistence) {
    auto stored = platform::HTTPCookieStorage::sharedHTTPCookieStorage().cookiesForURL(*url_);
    requestCookies_.insert(requestCookies_.end(), stored.begin(), stored.end());
  }
  auto main = mainRequest_.lock();
  // With a main request, its cookie list is used in place of this request's own, including the
  // stored cookies just appended here.
  std::vector<platform::HTTPCookie> cookies = main ? main->requestCookies() : requestCookies_;
  if (cookies.empty()) return;
  std::string header;
  for (const auto& c : cookies) header += (header.empty() ? "" : "; ") + c.name() + "=" + c.value();
  requestHeaders_.set("Cookie", header);
}

// Only a resumable download to a destination path, whose temporary file already exists, updates
// the partial size; in every other case partialDownloadSize_ is left as it was.
void NetHTTPRequest::updatePartialDownloadSize() {
  platform::MutexLock guard(lock_);
  if (!options_.allowResumeForFileDownloads || !downloadDestinationPath_ || !temporaryFileDownloadPath_ ||
      !platform::FileManager::fileExistsAtPath(*temporaryFileDownloadPath_))
    return;
  Error e;
  auto attributes = platform::FileManager::attributesOfItemAtPath(*temporaryFileDownloadPath_, &e);
  if (!attributes) {
    failWithError(netdetail::fileManagementError(
        platform::format("Failed to get attributes for file at path '%@'", *temporaryFileDownloadPath_), e));
    return;
  }
  partialDownloadSize_ = static_cast<std::uint64_t>(attributes->size);
}

// Starts one connection attempt on the request thread. It resets the per-attempt counters, picks
// the body stream, sets TLS and proxy settings, and binds the stream to a pooled connection entry
// when persistent connections are tried. It then opens the stream, closes any stream that entry
// held before, and starts a 0.25-second status timer that drives timeouts and progress.
void NetHTTPRequest::startRequest() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  takeBackQueuePlace();
  // A cancelled request, or one without a built message, does not start.
  if (cancelled_ || !request_) return;
  requestStarted();
  running_.downloadComplete = false;
  running_.complete = false;
  running_.totalBytesRead = 0;
  decodedBytesRead_ = 0;
  lastBytesRead_ = 0;
  // The original URL is recorded only on the first attempt, so redirects keep the URL the request
  // began with.
  if (redirectCount_ == 0) originalURL_ = url_;
  // Upload progress counted by an earlier attempt is taken back so a retry does not count it
  // twice.
  if (lastBytesSent_ > 0) removeUploadProgressSoFar();
  lastBytesSent_ = 0;
  running_.contentLength = 0;
  running_.headers.reset();
  // The in-memory response is cleared only when the response is not going to a file.
  if (!downloadDestinationPath_) running_.rawData = Data();
  readStreamIsScheduled_ = false;

  std::shared_ptr<NetInputStream> body;
  // Callbacks and the timer hold only a weak pointer, so they do not keep the request alive and do
  // nothing once it is gone.
  std::weak_ptr<NetHTTPRequest> weak = self();
  if (shouldStreamPostDataFromDisk_ && postBodyFilePath_ &&
      platform::FileManager::fileExistsAtPath(*postBodyFilePath_)) {
    // The compressed file is used only when its path is set and the file exists; otherwise the
    // original file is streamed.
    bool compressed =
        compressedPostBodyFilePath_ && platform::FileManager::fileExistsAtPath(*compressedPostBodyFilePath_);
    body = NetInputStream::inputStreamWithFileAtPath(
        compressed ? *compressedPostBodyFilePath_ : *postBodyFilePath_, weak);
  } else if (postBody_ && !postBody_->empty()) {
    body = NetInputStream::inputStreamWithData(
        options_.shouldCompressRequestBody && compressedPostBody_ ? *compressedPostBody_ : *postBody_, weak);
  }
  auto stream = body ? HTTPReadStream::create(*request_, body) : HTTPReadStream::create(*request_);
  // The body stream is kept so cancelLoad can close it.
  postBodyReadStream_ = body;

  if (lowercase(url_->scheme()) == "https") {
    platform::TLSSettings tls;
    if (!options_.validatesSecureCertificate) {
      // Turning validation off disables both the chain check and the host-name check.
      tls.validatesCertificateChain = false;
      tls.validatesHostName = false;
    }
    // The client identity goes with the validation choice (not instead of it).
    tls.clientIdentity = options_.clientCertificateIdentity;
    stream->setTLSSettings(std::move(tls));
  }
  if (proxyHost_ && proxyPort_ != 0) {
    // The proxy type defaults to HTTP, and any type other than SOCKS is treated as HTTP.
    if (!proxyType_) proxyType_ = std::string(platform::ProxyTypeHTTP);
    platform::ProxySettings proxy;
    proxy.type = *proxyType_ == platform::ProxyTypeSOCKS ? platform::ProxySettings::Type::SOCKS5
                                                         : platform::ProxySettings::Type::HTTP;
    proxy.host = *proxyHost_;
    proxy.port = proxyPort_;
    stream->setProxy(std::move(proxy));
  }

  // The connection.
  expirePersistentConnections();
  std::shared_ptr<HTTPReadStream> previousStream;
  platform::RunLoop* previousLoop = nullptr;
  {
    platform::MutexLock pool(shared().connectionsLock);
    // A URL without a host or scheme cannot share a connection, so pooling is turned off for it.
    if (url_->host().empty() || url_->scheme().empty()) {
      connectionInfo_.reset();
      shouldAttemptPersistentConnection_ = false;
    }
    if (shouldAttemptPersistentConnection_) {
      // A URL with no explicit port uses 0 here, so entries match on the explicit port only.
      int port = url_->port().value_or(0);
      double nowDate = platform::Date::now().timeIntervalSince1970();
      if (connectionInfo_) {
        bool expired = connectionInfo_->expires && *connectionInfo_->expires < nowDate;
        // The previous entry is kept only when host, scheme and port all match, it has not
        // expired, and no request currently holds it.
        bool keep = connectionInfo_->host == url_->host() && connectionInfo_->scheme == url_->scheme() &&
                    connectionInfo_->port == port && !expired && !connectionInfo_->request;
        // An expired entry is taken out of the shared pool as well as dropped.
        if (expired) std::erase(shared().pool, connectionInfo_);
        if (!keep) connectionInfo_.reset();
      }
      if (!connectionInfo_) {
        // The scan does not stop at a match, so the last free matching entry in the pool is taken.
        for (auto& entry : shared().pool)
          if (!entry->request && entry->host == url_->host() && entry->scheme == url_->scheme() &&
              entry->port == port)
            connectionInfo_ = entry;
      }
      if (connectionInfo_) {
        // The entry's old stream is remembered so it can be closed once the new one is open.
        previousStream = connectionInfo_->stream;
        previousLoop = connectionInfo_->streamLoop;
      } else {
        connectionInfo_ = std::make_shared<NetConnectionEntry>();
        connectionInfo_->id = ++shared().nextConnectionNumber;
        connectionInfo_->host = url_->host();
        connectionInfo_->port = port;
        connectionInfo_->scheme = url_->scheme();
        shared().pool.push_back(connectionInfo_);
      }
      // The request number is assigned once and kept across retries and redirects; storing it on
      // the entry marks the entry as in use.
      if (!requestID_) requestID_ = ++shared().nextRequestNumber;
      connectionInfo_->request = *requestID_;
      connectionInfo_->stream = stream;
      connectionInfo_->streamLoop = &requestLoop();
      // Streams on the same entry share one identity, e.g. "NetHTTPRequest-3" for entry 3.
      stream->setConnectionIdentity("NetHTTPRequest-" + std::to_string(connectionInfo_->id));
    }
  }
  readStream_ = stream;
  readStreamLoop_ = &requestLoop();

  if (!readStreamIsScheduled_) {
    auto wake = throttleWakeUpTime();
    // The stream stays unscheduled while a throttle wake-up time still lies in the future.
    if (!wake || *wake <= platform::Date::now().timeIntervalSince1970()) scheduleReadStream();
  }
  stream->setClient(
      HTTPReadStream::HasBytesAvailable | HTTPReadStream::ErrorOccurred | HTTPReadStream::EndEncountered,
      [weak](HTTPReadStream&, HTTPReadStream::Event event) {
        // Bytes, errors and end of stream are all routed to handleNetworkEvent, and only while the
        // request still exists.
        if (auto r = weak.lock()) r->handleNetworkEvent(event);
      });
  bool opened = stream->open();
  if (previousStream && previousStream != stream) {
    // The old stream is closed on its own loop's thread; it is closed directly when it has no loop
    // or that loop is the current thread.
    if (!previousLoop || previousLoop->isCurrentThread())
      previousStream->close();
    else
      previousLoop->performOnMain([previousStream] { previousStream->close(); });
  }
  // A stream that fails to open is never reused, and its own error, when present, becomes the
  // nested cause.
  if (!opened) {
    connectionCanBeReused_ = false;
    destroyReadStream();
    failWithError(makeNetError(NetInternalErrorWhileBuildingRequestType, "Unable to start HTTP connection",
                               stream->error() ? netdetail::underlying(*stream->error()) : nullptr));
    return;
  }
  // Progress is reset only for requests without a main request. Upload size grows by postLength_
  // with accurate progress, otherwise by 1 unit.
  if (!hasMainRequest()) {
    if (options_.shouldResetUploadProgress) {
      incrementUploadSizeBy(showAccurateProgress_ ? static_cast<std::int64_t>(postLength_) : 1);
      updateProgressIndicator(ProgressTarget::Upload, 0, 1);
    }
    // Download progress is not reset when resuming, so bytes already on disk still count.
    if (options_.shouldResetDownloadProgress && partialDownloadSize_ == 0)
      updateProgressIndicator(ProgressTarget::Download, 0, 1);
  }
  // Setting the activity time here starts the timeout clock.
  lastActivityTime_ = now();
  if (statusTimer_) statusTimer_->invalidate();
  statusTimer_ = requestLoop().scheduleTimer(
      0.25, true,
      [weak](platform::Timer&) {
        if (auto r = weak.lock()) r->updateStatus();
      },
      runLoopMode_);
}

void NetHTTPRequest::updateStatus() {
  // inProgress_ changes with lock_ held: held here, the check and the look at it agree.
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  checkRequestStatus();
  // Once the request is no longer in progress the repeating timer stops itself.
  if (!inProgress_ && statusTimer_) {
    statusTimer_->invalidate();
    statusTimer_.reset();
  }
}

// Runs on each timer tick. It throttles, then either handles a timeout, by retrying with a new
// connection or by failing, or records upload bytes and updates progress.
void NetHTTPRequest::checkRequestStatus() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  if (cancelled_ || running_.complete) return;
  performThrottling();
  if (shouldTimeOut()) {
    // E.g. with 2 retries allowed, the first two timeouts restart the request and the third fails
    // it.
    if (retryCount_ < options_.numberOfTimesToRetryOnTimeout) {
      updatePartialDownloadSize();
      // The headers are already on the message, so the resume Range is set on it directly.
      if (partialDownloadSize_ > 0 && request_)
        request_->setHeaderField("Range", byteRange(partialDownloadSize_));
      retryCount_++;
      unscheduleReadStream();
      // The silent connection is not used again: its entry goes, and its stream is closed.
      connectionCanBeReused_ = false;
      dropConnectionEntry();
      destroyReadStream();
      startRequest();
      return;
    }
    // The timeout error is recorded before cancelLoad tears the streams down.
    failWithError(sharedError(NetRequestTimedOutErrorType));
    cancelLoad();
    running_.complete = true;
    return;
  }
  if (readStream_) {
    if (postLength_ > 0) {
      // The previous total is saved so the bytes written since the last tick count as activity and
      // as bandwidth.
      lastBytesSent_ = running_.totalBytesSent;
      running_.totalBytesSent = readStream_->requestBytesWritten();
      if (running_.totalBytesSent > lastBytesSent_) {
        lastActivityTime_ = now();
        incrementBandwidthUsedInLastSecond(
            static_cast<unsigned long>(running_.totalBytesSent - lastBytesSent_));
      }
    }
    updateProgressIndicators();
  }
}

// Only a scheduled stream with an activity time and a positive timeout can time out. Past the
// limit a request without a body times out at once, and so does one that has sent more than its
// upload buffer; otherwise an upload gets 1.5 times the limit, e.g. 15 seconds of silence for a
// 10-second timeout.
bool NetHTTPRequest::shouldTimeOut() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  if (!readStream_ || !readStreamIsScheduled_ || !lastActivityTime_ || options_.timeOutSeconds <= 0)
    return false;
  double idle = now() - *lastActivityTime_;
  if (idle <= options_.timeOutSeconds) return false;
  if (postLength_ == 0 || (uploadBufferSize_ > 0 && running_.totalBytesSent > uploadBufferSize_)) return true;
  return idle > 1.5 * options_.timeOutSeconds;
}

void NetHTTPRequest::cancelOnRequestThread() {
  platform::MutexLock guard(lock_);
  // A request paused for an answer has read its last response whole, yet it has not ended.
  const Awaiting awaited = awaiting_;
  // Returns when already cancelled, or when finished with nothing awaited.
  if (cancelled_ || (running_.complete && awaited == Awaiting::Nothing)) return;
  awaiting_ = Awaiting::Nothing;
  if (awaited == Awaiting::Dialog) withdrawAuthenticationDialog();
  // failWithError returns early when cancelled_ is set, so the cancel error is published first and
  // cancelled_ is set last; because the request is marked complete before cancelLoad, received
  // data and download files are kept.
  failWithError(sharedError(NetRequestCancelledErrorType));
  running_.complete = true;
  cancelLoad();
  cancelled_ = true;
}

// Releases the entry from this request and removes it from the shared pool, taking both locks in
// the same order as the other pool code.
void NetHTTPRequest::dropConnectionEntry() {
  platform::MutexLock guard(lock_);
  platform::MutexLock pool(shared().connectionsLock);
  if (!connectionInfo_) return;
  connectionInfo_->request.reset();
  std::erase(shared().pool, connectionInfo_);
  connectionInfo_.reset();
}

// Stops all work of the attempt. It ends a proxy script file read or download, gives back the
// queue place, and cancels any running script under its own lock. It then closes the streams,
// discards an incomplete response, and removes temporary upload files unless the request will send
// them again.
void NetHTTPRequest::cancelLoad() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  if (PACFileReadStream_) {
    for (auto* timer : {&PACFileReadTimer_, &PACFileTimeOutTimer_})
      if (*timer && !tearingDown_) {
        (*timer)->invalidate();
        timer->reset();
      }
    std::fclose(PACFileReadStream_);
    PACFileReadStream_ = nullptr;
    PACFileData_.reset();
  } else if (PACFileRequest_) {
    leavePACDownload();
  }
  // No script will start this request now.
  takeBackQueuePlace();
  {
    platform::MutexLock run(PACScriptRunLock_);
    if (PACScriptRun_) {
      PACScriptRun_->cancel();
      PACScriptRun_.reset();
    }
  }
  destroyReadStream();
  if (postBodyReadStream_) {
    postBodyReadStream_->close();
    postBodyReadStream_.reset();
  }
  if (running_.rawData) {
    // Data of a completed response is kept; only an incomplete in-memory response is discarded.
    if (!running_.complete) running_.rawData.reset();
  } else if (temporaryFileDownloadPath_) {
    closeDownloadStreams();
    if (!running_.complete) {
      // The partial download file survives cancelling when resume is allowed, so a later attempt
      // can continue from it.
      if (!options_.allowResumeForFileDownloads) removeTemporaryDownloadFile();
      removeTemporaryUncompressedDownloadFile();
    }
  }
  // Upload files are kept while authentication is needed or a retry is planned, since that attempt
  // sends them again.
  if (authenticationNeeded_ == NoAuthenticationNeeded && !willRetryRequest_ &&
      didCreateTemporaryPostDataFile_) {
    removeTemporaryUploadFile();
    removeTemporaryCompressedUploadFile();
    didCreateTemporaryPostDataFile_ = false;
  }
}

// Reads the response header once it is complete; until then it returns without changes. It records
// status and headers, lets the cache answer, and notes 401 and 407 challenges. It then stores
// Basic credentials and cookies, sets the download size, decides whether the connection can be
// reused, and reports the headers.
void NetHTTPRequest::readResponseHeaders() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  // Reset on each call, so only the current response's status decides.
  authenticationNeeded_ = NoAuthenticationNeeded;
  auto message = readStream_ ? readStream_->responseHeader() : nullptr;
  if (!message || !message->isHeaderComplete()) return;
  running_.headers = NetHeaderDictionary(message->allHeaderFields());
  running_.statusCode = message->statusCode();
  running_.statusMessage = message->statusLine();
  responseHTTPVersion_ = message->version();

  // Now that the response is known, the cache may answer instead, with its expiry moved by
  // secondsToCache.
  if (auto cache = downloadCache_.lock(); cache && cache->canUseCachedDataForRequest(*this)) {
    cache->updateExpiryForRequest(*this, options_.secondsToCache);
    useDataFromCache();
    return;
  }
  if (running_.statusCode == 401) authenticationNeeded_ = HTTPAuthenticationNeeded;
  if (running_.statusCode == 407) authenticationNeeded_ = ProxyAuthenticationNeeded;
  if (authenticationNeeded_ == NoAuthenticationNeeded) {
    // An answer that challenges nothing ends the run of challenges: credentials sent again later
    // (after a redirect) count afresh.
    lastSentCredentials_.reset();
    sameCredentialsSent_ = 0;
    lastSentProxyCredentials_.reset();
    sameProxyCredentialsSent_ = 0;
  }

  // Basic credentials go to the session store only after an unchallenged answer, when set directly
  // on the request, with both user and password present and session persistence on.
  if (authenticationNeeded_ == NoAuthenticationNeeded && !requestAuthentication_ &&
      authenticationScheme_ == platform::HTTPAuthenticationSchemeBasic && username_ && password_ &&
      options_.useSessionPersistence) {
    SessionCredentials entry;
    entry.credentials = std::make_shared<const platform::HTTPCredentials>(
        platform::HTTPCredentials{*username_, *password_, {}});
    entry.url = url_;
    entry.authenticationScheme = std::string(platform::HTTPAuthenticationSchemeBasic);
    storeAuthenticationCredentialsInSessionStore(std::move(entry));
  }
  parseStringEncodingFromHeaders();
  // Cookies are parsed for the current URL at the current time.
  running_.cookies = platform::HTTPCookie::cookiesWithResponseHeaderFields(
      message->allHeaderFields(), *url_, platform::Date::now().timeIntervalSince1970());
  if (options_.useCookiePersistence && !running_.cookies.empty()) {
    platform::HTTPCookieStorage::sharedHTTPCookieStorage().setCookies(running_.cookies);
    for (const auto& cookie : running_.cookies) addSessionCookie(cookie);
  }

  if (!willRedirect()) {
    auto lengthText = running_.headers->value("Content-Length");
    auto main = mainRequest_.lock();
    // Sizes go to the main request when there is one, else to this request.
    NetHTTPRequest& target = main ? *main : *this;
    // This request's own lock again when it is the target: the lock is recursive.
    platform::MutexLock targetLock(target.lock_);
    // This request's own switches decide: a queue clears them on the main request whose HEAD
    // request announces its size, so that the size is not counted twice.
    if (lengthText) {
      std::uint64_t length = std::strtoull(lengthText->c_str(), nullptr, 0);
      // A length of exactly 20 under a main request with compressed responses is treated as
      // unknown: accurate progress is turned off and 1 unit is counted.
      if (main && options_.allowCompressedResponse && length == 20 && showAccurateProgress_ &&
          options_.shouldResetDownloadProgress) {
        target.showAccurateProgress_ = false;
        target.incrementDownloadSizeBy(1);
      } else {
        target.running_.contentLength = length;
        if (showAccurateProgress_ && options_.shouldResetDownloadProgress)
          target.incrementDownloadSizeBy(static_cast<std::int64_t>(length + target.partialDownloadSize_));
      }
    } else if (showAccurateProgress_ && options_.shouldResetDownloadProgress) {
      // Without Content-Length the size is unknown, so progress falls back to one unit.
      target.showAccurateProgress_ = false;
      target.incrementDownloadSizeBy(1);
    }
  }

  if (shouldAttemptPersistentConnection_) {
    // Reuse is off by default. It is allowed when the response is not HTTP/1.0, or says
    // keep-alive, and does not say close.
    connectionCanBeReused_ = false;
    std::string connection = lowercase(running_.headers->value("Connection").value_or(""));
    if ((responseHTTPVersion_ != platform::HTTPVersion1_0 || connection == "keep-alive") &&
        connection != "close") {
      if (auto keepAlive = running_.headers->value("Keep-Alive")) {
        int timeout = keepAliveValue(*keepAlive, "timeout=");
        int max = keepAliveValue(*keepAlive, "max=");
        // With a Keep-Alive header, reuse needs max above 5, e.g. "timeout=15, max=100" allows it
        // for 15 seconds while "max=3" does not; without the header reuse is allowed and the
        // earlier timeout stays.
        if (max > 5) {
          connectionCanBeReused_ = true;
          persistentConnectionTimeoutSeconds_ = timeout;
        }
      } else {
        connectionCanBeReused_ = true;
      }
    }
  }
  requestReceivedResponseHeaders(*running_.headers);
}

// Decides whether the response redirects and prepares the request for it. Method and headers are
// adjusted by status, credentials are stripped when the origin changes, and redirectURL_ and
// needsRedirect_ are set for performRedirect.
bool NetHTTPRequest::willRedirect() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  if (!options_.shouldRedirect || !running_.headers || !url_) return false;
  auto location = running_.headers->value("Location");
  if (!location) return false;
  int status = running_.statusCode;
  // Only these five statuses redirect; a Location header alone is not enough.
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return false;
  // A relative Location is resolved against the current URL; one that cannot be resolved means no
  // redirect.
  auto target = URL::resolve(*url_, *location);
  if (!target) return false;
  requestRedirected();
  // A HEAD request stays one: it asks the size of what is found there, never for the thing.
  if (requestMethod_ != "HEAD" &&
      (status == 303 || ((status == 301 || status == 302) && !options_.shouldUseRFC2616RedirectBehaviour))) {
    // 303 always, and 301 or 302 unless RFC 2616 behaviour is asked for, become a GET without
    // body, keeping only User-Agent and Accept; clearing the flag makes the headers be built
    // again.
    requestMethod_ = "GET";
    postBody_.reset();
    shouldStreamPostDataFromDisk_ = false;
    postLength_ = 0;
    NetHeaderDictionary kept;
    for (std::string_view name : {"User-Agent", "Accept"})
      if (auto value = requestHeaders_.value(name)) kept.set(name, *value);
    requestHeaders_ = std::move(kept);
    haveBuiltRequestHeaders_ = false;
  } else {
    // Method and body stay; the cookies are those of the new URL (performRedirect applies them).
    requestHeaders_.remove("Cookie");
  }
  auto effectivePort = [](const URL& u) {
    std::string scheme = netdetail::lowercase(u.scheme());
    return u.port().value_or(scheme == "https" ? 443 : scheme == "http" ? 80 : 0);
  };
  bool otherOrigin = netdetail::lowercase(target->scheme()) != netdetail::lowercase(url_->scheme()) ||
                     netdetail::lowercase(target->host()) != netdetail::lowercase(url_->host()) ||
                     effectivePort(*target) != effectivePort(*url_);
  if (otherOrigin) {
    // Credentials for one server are not handed to another: neither the header nor the request's
    // own user and password, before a challenge or in answer to one. A proxy's credentials stay only while
    // the request keeps going through that proxy.
    requestHeaders_.remove("Authorization");
    if (authenticationScheme_ == platform::HTTPAuthenticationSchemeBasic) authenticationScheme_.reset();
    username_.reset();
    password_.reset();
    domain_.reset();
    if (!proxyHost_) requestHeaders_.remove("Proxy-Authorization");
  }
  // The target is re-parsed from its absolute form.
  redirectURL_ = URL::parse(target->absoluteString());
  needsRedirect_ = true;
  // The old URL's cookies are cleared so the new URL's are gathered afresh.
  requestCookies_.clear();
  return true;
}

// Moves to the redirect target and runs main() again. The counter limits redirects: the 6th fails
// the request, so at most five are followed.
void NetHTTPRequest::performRedirect() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  if (!redirectURL_) return;
  setURL(redirectURL_);
  // Headers kept across a 307 or 308 still need the new URL's cookies; rebuilt headers get them in
  // buildRequestHeaders.
  if (haveBuiltRequestHeaders_) applyCookieHeader();
  running_.complete = true;
  needsRedirect_ = false;
  redirectCount_++;
  if (redirectCount_ >= 6) {
    failWithError(sharedError(NetTooMuchRedirectionErrorType));
    running_.complete = true;
    return;
  }
  main();
}

void NetHTTPRequest::parseStringEncodingFromHeaders() {
  platform::MutexLock guard(lock_);
  // An encoding of 0 means none was found in Content-Type, so the default from the options is
  // used.
  NetStringEncoding encoding = 0;
  std::string mime;
  auto contentType = running_.headers ? running_.headers->value("Content-Type") : std::nullopt;
  parseMimeType(&mime, &encoding, contentType ? std::optional<std::string_view>(*contentType) : std::nullopt);
  running_.encoding = encoding ? encoding : options_.defaultResponseEncoding;
}

// Records a failure and reports it once. Every error except authentication and too-many-redirects
// in this domain drops the connection entry and stream. A reusable connection gets its expiry set.
// After that, only the first error is published, unless the cache can stand in for the response.
void NetHTTPRequest::failWithError(const Error& theError) {
  platform::MutexLock guard(lock_);
  running_.complete = true;
  bool keepsConnection =
      theError.domain == NetworkRequestErrorDomain &&
      (theError.code == NetAuthenticationErrorType || theError.code == NetTooMuchRedirectionErrorType);
  if (!keepsConnection) {
    {
      platform::MutexLock pool(shared().connectionsLock);
      if (connectionInfo_) {
        connectionInfo_->request.reset();
        std::erase(shared().pool, connectionInfo_);
      }
    }
    destroyReadStream();
  }
  if (connectionCanBeReused_ && connectionInfo_) {
    platform::MutexLock pool(shared().connectionsLock);
    connectionInfo_->expires =
        platform::Date::now().timeIntervalSince1970() + persistentConnectionTimeoutSeconds_;
  }
  // The connection cleanup above still runs for a cancelled request or a second error; only
  // publishing and reporting are skipped.
  if (cancelled_ || running_.error) return;
  // With the fallback policy, a usable cached response replaces the failure and no error is
  // recorded.
  if (auto cache = downloadCache_.lock(); cache &&
                                          (cachePolicy_ & NetFallbackToCacheIfLoadFailsCachePolicy) &&
                                          cache->canUseCachedDataForRequest(*this)) {
    useDataFromCache();
    return;
  }
  running_.error = theError;
  auto main = mainRequest_.lock();
  if (main) {
    platform::MutexLock mainGuard(main->lock_);
    main->running_.error = theError;
  }
  // The failure is published whole before anyone hears of it.
  auto answer = publishResponse();
  // The main request publishes after taking the error, and its published answer is the one handed
  // to the callback.
  if (main) answer = main->publishResponse();
  auto target = main ? main : self();
  // A proxy script file request reports at once; all others report on the main thread inside a
  // view of the published answer.
  if (isPACFileRequest_) {
    target->reportFailure();
  } else {
    performOnMainThread(
        [target, answer] { target->withCallbackView(answer, [&] { target->reportFailure(); }); });
  }
  if (inProgress_) markAsFinished();
}

// Clears per-run state under the lock and calls didFinish outside it. didFinish runs only when the
// state changed, meaning the request was not finished yet or was still in progress, and not during
// teardown, so a second call does nothing.
void NetHTTPRequest::markAsFinished() {
  bool changed;
  bool tearingDown;
  {
    platform::MutexLock guard(lock_);
    tearingDown = tearingDown_;
    awaiting_ = Awaiting::Nothing;
    takeBackQueuePlace();
    request_.reset();
    requestAuthentication_.reset();
    proxyAuthentication_.reset();
    changed = !finished_ || inProgress_;
    inProgress_ = false;
    outsideWork_.reset();
    finished_ = true;
  }
  // Background tasks: none on this platform.
  if (changed && !tearingDown) didFinish();
}

}  // namespace kavro
