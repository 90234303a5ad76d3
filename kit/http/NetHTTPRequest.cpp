/*
 * Implements NetHTTPRequest's configuration, threading, answer publishing and main-thread
 * callbacks. Most fields sit behind lock_ and are read and written through guarded() and
 * setGuarded(). Options sit behind optionsLock_ and freeze when the request starts, after which
 * option setters do nothing. A request runs on one process-wide network run loop, or on the
 * caller's loop when synchronous. The answer under construction, running_, is read directly only
 * on that loop's thread. Other threads see an immutable snapshot published at the end, or, inside
 * a main-thread callback, the snapshot that callback was handed. Process-wide defaults, the
 * connection pool and shared counters live in one SharedState.
 */
#include "kit/http/NetHTTPRequest.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <future>
#include <thread>

#include "kit/http/NetDataDecompressor.h"
#include "kit/http/NetHTTPRequestInternal.h"
#include "kit/http/NetInputStream.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Random.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Mutex.h"

namespace kavro {

using platform::Data;
using platform::Error;
using platform::RunLoop;
using platform::URL;

namespace netdetail {

// Allocated once and never deleted, so no destructor runs at process exit while other threads may
// still touch it.
SharedState& shared() {
  // Never destroyed: the network thread may still use it while the process exits.
  static SharedState* state = new SharedState();
  return *state;
}

// Lowercases ASCII letters only, so other bytes (UTF-8 included) pass through unchanged and the
// locale plays no part.
std::string lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string uniqueTemporaryPath() {
  // A name made of 16 random bytes in hex, placed in the environment's temporary directory.
  // Collisions between requests are therefore left to chance rather than checked.
  return platform::Environment::tmpPath() + "/" + platform::hexString(platform::randomData(16), true);
}

// Wraps a copy of the error in a shared pointer so it can be attached as another error's cause.
std::shared_ptr<const Error> underlying(const Error& error) { return std::make_shared<const Error>(error); }

// Passes a null cause when no underlying error is given.
Error fileManagementError(std::string description, std::optional<Error> underlyingError) {
  return makeNetError(NetFileManagementError, std::move(description),
                      underlyingError ? underlying(*underlyingError) : nullptr);
}

}  // namespace netdetail

using netdetail::shared;

// --- guarded fields ---

template <typename T>
T NetHTTPRequest::guarded(T NetHTTPRequest::*field) const {
  // Returns a copy taken while lock_ is held, so a caller never keeps a reference into guarded
  // state after the lock is released.
  platform::MutexLock guard(lock_);
  return lockedField(field);
}

// Moves the value in under lock_. Setters built on this do not freeze when the request starts,
// unlike setOption.
template <typename T>
void NetHTTPRequest::setGuarded(T NetHTTPRequest::*field, T value) {
  platform::MutexLock guard(lock_);
  lockedField(field) = std::move(value);
}

// Does nothing once blocks_ is empty; the destructor moves it out.
template <typename T>
void NetHTTPRequest::setBlock(T NetRequestBlocks::*field, T block) {
  platform::MutexLock guard(lock_);
  if (blocks_) (*blocks_).*field = std::move(block);
}

// --- options ---

template <typename T>
T NetHTTPRequest::option(T Options::*field) const {
  platform::MutexLock guard(optionsLock_);
  return options_.*field;
}

// Once freezeOptions() has run, the change is dropped silently, so options set after start() have
// no effect on the running request.
template <typename T>
void NetHTTPRequest::setOption(T Options::*field, T value) {
  platform::MutexLock guard(optionsLock_);
  if (!optionsFrozen_) options_.*field = std::move(value);
}

// Called at the start of start() and startSynchronous(), before the request does any work.
void NetHTTPRequest::freezeOptions() {
  platform::MutexLock guard(optionsLock_);
  optionsFrozen_ = true;
}

// --- creation ---

namespace {
// What a new request starts from; out of the constructor, where the lock analysis does not look.
std::pair<double, std::shared_ptr<NetCacheDelegate>> newRequestDefaults() {
  // Both defaults are read under one lock, so a new request never pairs a timeout with a cache
  // from a different change.
  platform::MutexLock guard(shared().defaultsLock);
  return {shared().defaultTimeOutSeconds, shared().defaultCache};
}
}  // namespace

// The timeout and cache are copied from the class defaults at construction. Changing the defaults
// later leaves existing requests as they are.
NetHTTPRequest::NetHTTPRequest(std::optional<URL> url) : blocks_(std::make_unique<NetRequestBlocks>()) {
  auto [timeOutSeconds, cache] = newRequestDefaults();
  options_.timeOutSeconds = timeOutSeconds;
  downloadCache_ = std::move(cache);
  url_ = std::move(url);
}

std::shared_ptr<NetHTTPRequest> NetHTTPRequest::requestWithURL(std::optional<URL> url) {
  // The request is owned by a shared_ptr from the outset, as self() depends on shared_from_this.
  return std::shared_ptr<NetHTTPRequest>(new NetHTTPRequest(std::move(url)));
}

std::shared_ptr<NetHTTPRequest> NetHTTPRequest::requestWithURL(std::optional<URL> url,
                                                               std::weak_ptr<NetCacheDelegate> cache,
                                                               int cachePolicy) {
  // The cache given here replaces the default cache the constructor copied in.
  auto r = requestWithURL(std::move(url));
  r->setDownloadCache(std::move(cache));
  r->setCachePolicy(cachePolicy);
  return r;
}

// Marks teardown, drops authentication state and the built message, and cancels loading. Timers
// are invalidated on their loop, files are closed, and the callback blocks are handed to the main
// thread for destruction.
NetHTTPRequest::~NetHTTPRequest() {
  tearingDown_ = true;
  authenticationNeeded_ = NoAuthenticationNeeded;
  requestAuthentication_.reset();
  proxyAuthentication_.reset();
  request_.reset();
  cancelLoad();
  if (statusTimer_) {
    auto timer = std::move(statusTimer_);
    // Timers belong to the request's loop, or to the network loop if the request never started;
    // threadForRequest() creates that loop when none exists yet. Off that thread, the posted
    // lambda's copy keeps the timer alive after this object is gone.
    RunLoop* loop = runLoop_.load() ? runLoop_.load() : &threadForRequest();
    if (loop->isCurrentThread())
      timer->invalidate();
    else
      loop->performOnMain([timer] { timer->invalidate(); });
  }
  // The three PAC timers follow the same rule as the status timer: invalidated at once on their
  // loop's thread, otherwise posted there.
  for (auto* timer : {&PACFileReadTimer_, &PACFileTimeOutTimer_, &PACDownloadWaitTimer_}) {
    if (!*timer) continue;
    auto t = std::move(*timer);
    RunLoop* loop = runLoop_.load() ? runLoop_.load() : &threadForRequest();
    if (loop->isCurrentThread())
      t->invalidate();
    else
      loop->performOnMain([t] { t->invalidate(); });
  }
  // These FILE streams are closed directly here, since they do not depend on any loop.
  if (PACFileReadStream_) std::fclose(PACFileReadStream_);
  if (postBodyWriteStream_) std::fclose(postBodyWriteStream_);
  closeDownloadStreams();
  // Blocks and what they hold go on the main thread.
  if (blocks_) {
    // Turned into a shared_ptr because the posted lambda must be copyable. Destruction happens on
    // the main thread, at once if this is the main thread.
    auto blocks = std::shared_ptr<NetRequestBlocks>(std::move(blocks_));
    if (RunLoop::main().isCurrentThread())
      blocks.reset();
    else
      RunLoop::main().performOnMain([blocks]() mutable { blocks.reset(); });
  }
}

// The shared_from_this base is shared by other types, so the pointer is cast down to this class.
std::shared_ptr<NetHTTPRequest> NetHTTPRequest::self() {
  return std::static_pointer_cast<NetHTTPRequest>(shared_from_this());
}

// The HEAD request copies the URL, headers, cookies, credentials, proxy and connection settings,
// along with the options these need. It copies no body, delegates, blocks or download paths. Its
// weak mainRequest_ makes suppressesEvents() silence its own callbacks.
std::shared_ptr<NetHTTPRequest> NetHTTPRequest::HEADRequest() {
  auto r = requestWithURL(std::nullopt);
  // The HEAD request's lock first: a HEAD request locks its main request, never the other way
  // round. Nobody else has the new request yet, so taking its lock waits for no one.
  platform::MutexLock theirs(r->lock_);
  platform::MutexLock guard(lock_);
  // optionsLock_ comes after lock_, matching snapshotResponse(). The new request's options_ is
  // written without its optionsLock_, since no other thread can reach it yet.
  platform::MutexLock options(optionsLock_);
  r->url_ = url_;
  r->requestMethod_ = "HEAD";
  r->mainRequest_ = self();
  r->requestHeaders_ = requestHeaders_;
  r->requestCookies_ = requestCookies_;
  r->options_.useCookiePersistence = options_.useCookiePersistence;
  r->options_.useKeychainPersistence = options_.useKeychainPersistence;
  r->options_.useSessionPersistence = options_.useSessionPersistence;
  r->options_.allowCompressedResponse = options_.allowCompressedResponse;
  r->username_ = username_;
  r->password_ = password_;
  r->domain_ = domain_;
  r->proxyUsername_ = proxyUsername_;
  r->proxyPassword_ = proxyPassword_;
  r->proxyDomain_ = proxyDomain_;
  r->proxyHost_ = proxyHost_;
  r->proxyPort_ = proxyPort_;
  r->proxyType_ = proxyType_;
  r->options_.shouldPresentAuthenticationDialog = options_.shouldPresentAuthenticationDialog;
  r->options_.shouldPresentProxyAuthenticationDialog = options_.shouldPresentProxyAuthenticationDialog;
  r->options_.timeOutSeconds = options_.timeOutSeconds;
  r->options_.useHTTPVersionOne = options_.useHTTPVersionOne;
  r->options_.validatesSecureCertificate = options_.validatesSecureCertificate;
  r->options_.clientCertificateIdentity = options_.clientCertificateIdentity;
  r->PACurl_ = PACurl_;
  r->options_.shouldPresentCredentialsBeforeChallenge = options_.shouldPresentCredentialsBeforeChallenge;
  r->options_.numberOfTimesToRetryOnTimeout = options_.numberOfTimesToRetryOnTimeout;
  r->options_.shouldUseRFC2616RedirectBehaviour = options_.shouldUseRFC2616RedirectBehaviour;
  r->shouldAttemptPersistentConnection_ = shouldAttemptPersistentConnection_;
  r->persistentConnectionTimeoutSeconds_ = persistentConnectionTimeoutSeconds_;
  return r;
}

// The copy takes the same lock order as HEADRequest. It carries delegates, body, paths,
// credentials, tag and userInfo, but no queue, blocks, main request or answer, and its options are
// not frozen.
std::shared_ptr<NetHTTPRequest> NetHTTPRequest::copy() {
  auto r = std::shared_ptr<NetHTTPRequest>(new NetHTTPRequest(std::nullopt));
  platform::MutexLock theirs(r->lock_);
  platform::MutexLock guard(lock_);
  platform::MutexLock options(optionsLock_);
  r->url_ = url_;
  r->delegate_ = delegate_;
  r->delegateResponds_ = delegateResponds_;
  r->requestMethod_ = requestMethod_;
  r->postBody_ = postBody_;
  r->shouldStreamPostDataFromDisk_ = shouldStreamPostDataFromDisk_;
  r->postBodyFilePath_ = postBodyFilePath_;
  r->requestHeaders_ = requestHeaders_;
  r->requestCookies_ = requestCookies_;
  r->options_.useCookiePersistence = options_.useCookiePersistence;
  r->options_.useKeychainPersistence = options_.useKeychainPersistence;
  r->options_.useSessionPersistence = options_.useSessionPersistence;
  r->options_.allowCompressedResponse = options_.allowCompressedResponse;
  r->downloadDestinationPath_ = downloadDestinationPath_;
  r->temporaryFileDownloadPath_ = temporaryFileDownloadPath_;
  r->username_ = username_;
  r->password_ = password_;
  r->domain_ = domain_;
  r->proxyUsername_ = proxyUsername_;
  r->proxyPassword_ = proxyPassword_;
  r->proxyDomain_ = proxyDomain_;
  r->proxyHost_ = proxyHost_;
  r->proxyPort_ = proxyPort_;
  r->proxyType_ = proxyType_;
  r->uploadProgressDelegate_ = uploadProgressDelegate_;
  r->downloadProgressDelegate_ = downloadProgressDelegate_;
  r->options_.shouldPresentAuthenticationDialog = options_.shouldPresentAuthenticationDialog;
  r->options_.shouldPresentProxyAuthenticationDialog = options_.shouldPresentProxyAuthenticationDialog;
  r->postLength_ = postLength_;
  r->haveBuiltPostBody_ = haveBuiltPostBody_;
  r->options_.timeOutSeconds = options_.timeOutSeconds;
  r->options_.shouldResetDownloadProgress = options_.shouldResetDownloadProgress;
  r->options_.shouldResetUploadProgress = options_.shouldResetUploadProgress;
  r->showAccurateProgress_ = showAccurateProgress_;
  r->options_.defaultResponseEncoding = options_.defaultResponseEncoding;
  r->options_.allowResumeForFileDownloads = options_.allowResumeForFileDownloads;
  r->userInfo_ = userInfo_;
  r->tag_ = tag_;
  r->options_.useHTTPVersionOne = options_.useHTTPVersionOne;
  r->options_.shouldRedirect = options_.shouldRedirect;
  r->options_.validatesSecureCertificate = options_.validatesSecureCertificate;
  r->options_.clientCertificateIdentity = options_.clientCertificateIdentity;
  r->PACurl_ = PACurl_;
  r->options_.shouldPresentCredentialsBeforeChallenge = options_.shouldPresentCredentialsBeforeChallenge;
  r->options_.numberOfTimesToRetryOnTimeout = options_.numberOfTimesToRetryOnTimeout;
  r->options_.shouldUseRFC2616RedirectBehaviour = options_.shouldUseRFC2616RedirectBehaviour;
  r->shouldAttemptPersistentConnection_ = shouldAttemptPersistentConnection_;
  r->persistentConnectionTimeoutSeconds_ = persistentConnectionTimeoutSeconds_;
  r->authenticationScheme_ = authenticationScheme_;
  return r;
}

// --- threads ---

RunLoop& NetHTTPRequest::threadForRequest(const NetHTTPRequest*) {
  // Double-checked creation. Once the atomic is set, readers return without taking the mutex; the
  // second load under it stops two callers from each making a thread.
  static std::atomic<RunLoop*> networkLoop{nullptr};
  if (RunLoop* loop = networkLoop.load(std::memory_order_acquire)) return *loop;
  // Makes one loop when several threads ask at once; what it guards is the atomic, read
  // without it once set, so nothing is marked as guarded by it.
  static platform::Mutex creation;
  platform::MutexLock guard(creation);
  if (RunLoop* loop = networkLoop.load(std::memory_order_acquire)) return *loop;
  auto ready = std::make_shared<std::promise<RunLoop*>>();
  // The loop is created on the new thread so that it belongs to that thread. The caller blocks on
  // the future until the pointer exists, then publishes it with release order for the unlocked
  // fast path.
  std::thread([ready] {
    // Made on the thread that runs it, so that the loop belongs to it; kept for the process.
    RunLoop* loop = RunLoop::create().release();
    ready->set_value(loop);
    // run() is called again whenever it returns, so the detached thread and its loop last for the
    // whole process.
    for (;;) loop->run();
  }).detach();
  RunLoop* loop = ready->get_future().get();
  networkLoop.store(loop, std::memory_order_release);
  return *loop;
}

// runLoop_ is set by start() or startSynchronous(). Before that, the network loop is used.
RunLoop& NetHTTPRequest::requestLoop() const {
  RunLoop* loop = runLoop_.load(std::memory_order_acquire);
  return loop ? *loop : threadForRequest();
}

double NetHTTPRequest::now() const { return requestLoop().now(); }

// Queues fn on the request's own loop. It never runs it inline, even when called on that loop's
// thread.
void NetHTTPRequest::performOnRequestThread(std::function<void()> fn) {
  requestLoop().performOnMain(std::move(fn));
}

// On the main thread fn runs at once, so the caller sees its effects on return. From any other
// thread it is queued.
void NetHTTPRequest::performOnMainThread(std::function<void()> fn) {
  RunLoop& main = RunLoop::main();
  if (main.isCurrentThread())
    fn();
  else
    main.performOnMain(std::move(fn));
}

// Created lazily under defaultsLock with room for four concurrent operations; later callers share
// that queue.
std::shared_ptr<OperationQueue> NetHTTPRequest::sharedQueue() {
  platform::MutexLock guard(shared().defaultsLock);
  if (!shared().sharedQueue) {
    shared().sharedQueue = OperationQueue::create();
    shared().sharedQueue->setMaxConcurrentOperationCount(4);
  }
  return shared().sharedQueue;
}

// --- running ---

void NetHTTPRequest::startAsynchronous() {
  // The main loop belongs to the thread that asks first: make sure that is not the network thread.
  RunLoop::main();
  // The queue holds the request through self(), so it stays alive while queued even if the caller
  // drops it.
  sharedQueue()->addOperation(self());
}

void NetHTTPRequest::start() {
  // Options freeze first. runLoop_ is then stored under lock_ before main() is posted, so
  // onRequestThread() and readResponse() already see the network loop when main() runs.
  freezeOptions();
  {
    platform::MutexLock guard(lock_);
    inProgress_ = true;
    outsideWork_.emplace();
    runLoop_.store(&threadForRequest(), std::memory_order_release);
  }
  auto s = self();
  threadForRequest().performOnMain([s] { s->main(); });
}

// Runs the request on the caller's loop. keep holds it alive throughout, since its own callbacks
// may drop the last outside reference. A request already cancelled or complete does not run at
// all.
void NetHTTPRequest::startSynchronous(RunLoop& loop) {
  auto keep = self();
  freezeOptions();
  {
    platform::MutexLock guard(lock_);
    isSynchronous_ = true;
    runLoopMode_ = std::string(NetHTTPRequestRunLoopMode);
    runLoop_.store(&loop, std::memory_order_release);
    inProgress_ = true;
  }
  if (!isCancelled() && !complete()) {
    main();
    while (!complete()) loop.runOnce(1e10, NetHTTPRequestRunLoopMode);
  }
  // inProgress_ changes with lock_ held (see the field).
  platform::MutexLock guard(lock_);
  inProgress_ = false;
}

bool NetHTTPRequest::isExecuting() const { return inProgress(); }

bool NetHTTPRequest::isFinished() const { return finished_.load(); }
bool NetHTTPRequest::isCancelled() const { return cancelled_.load(); }

// The PAC script is cancelled first, under its own lock, because a synchronous request may be
// blocked in it while holding lock_. The rest of the cancel runs on the request's loop.
void NetHTTPRequest::cancel() {
  {
    // A synchronous request's thread may be waiting on its script, holding lock_: end that first.
    platform::MutexLock guard(PACScriptRunLock_);
    if (PACScriptRun_) PACScriptRun_->cancel();
  }
  auto s = self();
  performOnRequestThread([s] { s->cancelOnRequestThread(); });
}

// Receivers are cleared under lock_ before cancelling, so events raised by the cancel find no
// delegate, queue or block to call.
void NetHTTPRequest::clearDelegatesAndCancel() {
  {
    platform::MutexLock guard(lock_);
    delegate_.reset();
    queue_.reset();
    delegateResponds_ = 0;
    uploadProgressDelegate_.reset();
    downloadProgressDelegate_.reset();
    releaseBlocksOnMainThread();
  }
  cancel();
}

// Takes effect only while the request is waiting for a redirect confirmation. Any other call,
// including a second answer to the same question, is ignored.
void NetHTTPRequest::redirectToURL(const URL& newURL) {
  auto s = self();
  performOnRequestThread([s, newURL] {
    platform::MutexLock guard(s->lock_);
    if (!s->takeAnswer({Awaiting::RedirectConfirmation})) return;
    s->redirectURL_ = newURL;
    s->performRedirect();
  });
}

// Must be called on the request thread with lock_ held, like takeAnswer. lendQueuePlace lets other
// queued requests run during the wait.
void NetHTTPRequest::awaitAnswer(Awaiting what) {
  awaiting_ = what;
  // Nobody knows how long the answer takes (a person may be asked): meanwhile others go ahead.
  lendQueuePlace();
}

// Succeeds only when something is awaited and it is one of the expected kinds. It then clears
// awaiting_, so each question is answered at most once.
bool NetHTTPRequest::takeAnswer(std::initializer_list<Awaiting> expected) {
  if (awaiting_ == Awaiting::Nothing ||
      std::find(expected.begin(), expected.end(), awaiting_) == expected.end())
    return false;
  awaiting_ = Awaiting::Nothing;
  return true;
}

// --- configuration ---

std::optional<URL> NetHTTPRequest::url() const { return guarded(&NetHTTPRequest::url_); }

// Setting the same URL changes nothing. A different one drops the authentication state, the built
// message and any redirect, so the next run rebuilds them for the new URL.
void NetHTTPRequest::setURL(std::optional<URL> url) {
  platform::MutexLock guard(lock_);
  if (url == url_) return;
  url_ = std::move(url);
  requestAuthentication_.reset();
  proxyAuthentication_.reset();
  request_.reset();
  redirectURL_.reset();
}

std::optional<URL> NetHTTPRequest::originalURL() const { return guarded(&NetHTTPRequest::originalURL_); }
std::optional<URL> NetHTTPRequest::redirectURL() const { return guarded(&NetHTTPRequest::redirectURL_); }
std::string NetHTTPRequest::requestMethod() const { return guarded(&NetHTTPRequest::requestMethod_); }

// POST, PUT or an existing body turns off connection reuse. Setting GET afterwards does not turn
// it back on, since nothing here sets it to true.
void NetHTTPRequest::setRequestMethod(std::string_view method) {
  platform::MutexLock guard(lock_);
  if (requestMethod_ == method) return;
  requestMethod_ = std::string(method);
  // For example, GET with a non-empty postBody_ also clears shouldAttemptPersistentConnection_,
  // just as POST does.
  if (method == "POST" || method == "PUT" || (postBody_ && !postBody_->empty()) || postBodyFilePath_)
    shouldAttemptPersistentConnection_ = false;
}

bool NetHTTPRequest::useHTTPVersionOne() const { return option(&Options::useHTTPVersionOne); }
void NetHTTPRequest::setUseHTTPVersionOne(bool value) {
  setOption(&Options::useHTTPVersionOne, std::move(value));
}
NetHeaderDictionary NetHTTPRequest::requestHeaders() const {
  return guarded(&NetHTTPRequest::requestHeaders_);
}
void NetHTTPRequest::setRequestHeaders(NetHeaderDictionary value) {
  setGuarded(&NetHTTPRequest::requestHeaders_, std::move(value));
}

void NetHTTPRequest::addRequestHeader(std::string_view name, std::string_view value) {
  platform::MutexLock guard(lock_);
  requestHeaders_.set(name, value);
}

std::vector<platform::HTTPCookie> NetHTTPRequest::requestCookies() const {
  return guarded(&NetHTTPRequest::requestCookies_);
}
void NetHTTPRequest::setRequestCookies(std::vector<platform::HTTPCookie> value) {
  setGuarded(&NetHTTPRequest::requestCookies_, std::move(value));
}
bool NetHTTPRequest::useCookiePersistence() const { return option(&Options::useCookiePersistence); }
void NetHTTPRequest::setUseCookiePersistence(bool value) {
  setOption(&Options::useCookiePersistence, std::move(value));
}
std::optional<std::string> NetHTTPRequest::userAgentString() const {
  return option(&Options::userAgentString);
}
void NetHTTPRequest::setUserAgentString(std::optional<std::string> value) {
  setOption(&Options::userAgentString, std::move(value));
}
std::optional<platform::HTTPMessage> NetHTTPRequest::request() const {
  return guarded(&NetHTTPRequest::request_);
}

std::optional<Data> NetHTTPRequest::postBody() const { return guarded(&NetHTTPRequest::postBody_); }
void NetHTTPRequest::setPostBody(std::optional<Data> value) {
  setGuarded(&NetHTTPRequest::postBody_, std::move(value));
}
bool NetHTTPRequest::shouldStreamPostDataFromDisk() const {
  return guarded(&NetHTTPRequest::shouldStreamPostDataFromDisk_);
}
void NetHTTPRequest::setShouldStreamPostDataFromDisk(bool value) {
  setGuarded(&NetHTTPRequest::shouldStreamPostDataFromDisk_, std::move(value));
}
std::optional<std::string> NetHTTPRequest::postBodyFilePath() const {
  return guarded(&NetHTTPRequest::postBodyFilePath_);
}
void NetHTTPRequest::setPostBodyFilePath(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::postBodyFilePath_, std::move(value));
}
bool NetHTTPRequest::shouldCompressRequestBody() const { return option(&Options::shouldCompressRequestBody); }
void NetHTTPRequest::setShouldCompressRequestBody(bool value) {
  setOption(&Options::shouldCompressRequestBody, std::move(value));
}
std::uint64_t NetHTTPRequest::postLength() const { return guarded(&NetHTTPRequest::postLength_); }
void NetHTTPRequest::setPostLength(std::uint64_t value) {
  setGuarded(&NetHTTPRequest::postLength_, std::move(value));
}
bool NetHTTPRequest::haveBuiltPostBody() const { return guarded(&NetHTTPRequest::haveBuiltPostBody_); }
void NetHTTPRequest::setHaveBuiltPostBody(bool value) {
  setGuarded(&NetHTTPRequest::haveBuiltPostBody_, std::move(value));
}

// When streaming from disk, a temporary path is made if none is set and a write stream is opened,
// unless an earlier write failed. Otherwise an empty in-memory body is created if there is none.
void NetHTTPRequest::setupPostBody() {
  platform::MutexLock guard(lock_);
  if (shouldStreamPostDataFromDisk_) {
    if (!postBodyFilePath_) {
      postBodyFilePath_ = netdetail::uniqueTemporaryPath();
      didCreateTemporaryPostDataFile_ = true;
    }
    if (!postBodyWriteStream_ && !postBodyWriteFailed_)
      postBodyWriteStream_ = std::fopen(postBodyFilePath_->c_str(), "wb");
  } else if (!postBody_) {
    postBody_ = Data();
  }
}

void NetHTTPRequest::appendPostData(const Data& data) {
  platform::MutexLock guard(lock_);
  setupPostBody();
  // Even empty data sets up the body, so an empty POST still gets its file or empty buffer.
  if (data.empty()) return;
  if (shouldStreamPostDataFromDisk_) {
    writePostBody(data.data(), data.size());
  } else {
    postBody_->insert(postBody_->end(), data.begin(), data.end());
  }
}

// Written straight to the file, so that a disk that fails is seen here and not at a close nobody
// checks. A body that could not be written whole is dropped, as one that could not be opened is: the
// request then fails at its start, naming the file, instead of sending what there is of it.
bool NetHTTPRequest::writePostBody(const void* bytes, std::size_t size) {
  // Returns false without writing once the stream is closed. A write of zero bytes is counted as
  // ENOSPC, so the loop cannot spin on a full disk.
  if (!postBodyWriteStream_) return false;
  const int fd = fileno(postBodyWriteStream_);
  const auto* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      postBodyWriteErrno_ = n < 0 ? errno : ENOSPC;
      std::fclose(postBodyWriteStream_);
      postBodyWriteStream_ = nullptr;
      postBodyWriteFailed_ = true;
      // The failed flag stays set, so setupPostBody() will not reopen the file and later appends
      // are dropped.
      platform::FileManager::removeItemAtPath(*postBodyFilePath_);
      return false;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Returns false when the file cannot be opened, the body file fails, or a read error occurs.
// Chunks already appended stay in an in-memory body.
bool NetHTTPRequest::appendPostDataFromFile(std::string_view path) {
  platform::MutexLock guard(lock_);
  setupPostBody();
  // Opened so that a pipe or a device at the path cannot block: refused.
  const int fd = platform::FileManager::openFileForReading(path);
  // On success fdopen takes over fd, and fclose below closes it. On failure fd is closed here.
  std::FILE* in = fd < 0 ? nullptr : ::fdopen(fd, "rb");
  if (!in) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  // The file is copied through one 262144-byte buffer, so large files are never read into memory
  // whole on the streaming path.
  std::vector<std::uint8_t> buffer(262144);
  bool whole = true;
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n == 0) break;
    if (shouldStreamPostDataFromDisk_) {
      if (!writePostBody(buffer.data(), n)) {
        whole = false;
        break;
      }
    } else {
      postBody_->insert(postBody_->end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  if (std::ferror(in)) whole = false;
  std::fclose(in);
  return whole;
}

// --- the answer ---

bool NetHTTPRequest::onRequestThread() const {
  // False before start(), when runLoop_ is still null, even on the network thread.
  platform::RunLoop* loop = runLoop_.load(std::memory_order_acquire);
  return loop && loop->isCurrentThread();
}

std::shared_ptr<const NetHTTPRequest::Response> NetHTTPRequest::handedResponse() const {
  platform::MutexLock guard(publishedLock_);
  // Only the main thread, and only while a callback is running, sees that callback's view.
  // Everyone else sees published_, which stays empty until the request finishes.
  if (callbackView_ && RunLoop::main().isCurrentThread()) return callbackView_;
  return published_;
}

// On the request thread, running_ is read live under lock_. Elsewhere, before anything is
// published, readers get a default-constructed Response rather than a partial answer.
template <typename F>
auto NetHTTPRequest::readResponse(F read) const {
  if (onRequestThread()) {
    platform::MutexLock guard(lock_);
    return read(running_);
  }
  static const Response none;
  auto handed = handedResponse();
  return read(handed ? *handed : none);
}

// Besides running_, the copy records the URL, the inflate option and the size limit, so its data()
// can inflate later without the request.
std::shared_ptr<const NetHTTPRequest::Response> NetHTTPRequest::snapshotResponse() const {
  platform::MutexLock guard(lock_);
  auto copy = std::make_shared<Response>(running_);
  copy->url = url_;
  copy->waitsToInflate = option(&Options::shouldWaitToInflateCompressedResponses);
  copy->sizeLimit = responseSizeLimit();
  return copy;
}

// Replaces the published answer. Readers already holding the previous snapshot keep it unchanged.
std::shared_ptr<const NetHTTPRequest::Response> NetHTTPRequest::publishResponse() {
  auto answer = snapshotResponse();
  platform::MutexLock guard(publishedLock_);
  published_ = answer;
  return answer;
}

std::shared_ptr<const NetHTTPRequest::Response> NetHTTPRequest::publishedResponse() const {
  platform::MutexLock guard(publishedLock_);
  return published_;
}

// The previous view is restored afterwards, so a callback nested inside another one sees its own
// view and the outer one gets its view back.
void NetHTTPRequest::withCallbackView(const std::shared_ptr<const Response>& view,
                                      const std::function<void()>& call) {
  std::shared_ptr<const Response> before;
  {
    platform::MutexLock guard(publishedLock_);
    before = std::exchange(callbackView_, view);
  }
  call();
  platform::MutexLock guard(publishedLock_);
  callbackView_ = std::move(before);
}

// Matches any Content-Encoding containing "gzip", for example "x-gzip". No headers means not
// compressed.
bool NetHTTPRequest::Response::isCompressed() const {
  if (!headers) return false;
  auto encoding = headers->value("Content-Encoding");
  return encoding && encoding->find("gzip") != std::string::npos;
}

// A compressed body kept raw for later is inflated on each call, within sizeLimit. In every other
// case the raw bytes are returned as they are.
std::optional<Data> NetHTTPRequest::Response::data() const {
  if (isCompressed() && waitsToInflate) {
    if (!rawData) return std::nullopt;
    return NetDataDecompressor::uncompressData(*rawData, nullptr, sizeLimit);
  }
  return rawData;
}

std::optional<std::string> NetHTTPRequest::Response::string() const {
  auto body = data();
  // No body gives nullopt, not an empty string. Otherwise the body is decoded with the answer's
  // encoding.
  if (!body) return std::nullopt;
  return stringFromBytes(*body, encoding);
}

std::optional<NetHeaderDictionary> NetHTTPRequest::responseHeaders() const {
  return readResponse([](const Response& r) { return r.headers; });
}
int NetHTTPRequest::responseStatusCode() const {
  return readResponse([](const Response& r) { return r.statusCode; });
}
std::optional<std::string> NetHTTPRequest::responseStatusMessage() const {
  return readResponse([](const Response& r) { return r.statusMessage; });
}
std::vector<platform::HTTPCookie> NetHTTPRequest::responseCookies() const {
  return readResponse([](const Response& r) { return r.cookies; });
}
std::optional<Data> NetHTTPRequest::rawResponseData() const {
  return readResponse([](const Response& r) { return r.rawData; });
}
std::uint64_t NetHTTPRequest::contentLength() const {
  return readResponse([](const Response& r) { return r.contentLength; });
}
std::uint64_t NetHTTPRequest::totalBytesRead() const {
  return readResponse([](const Response& r) { return r.totalBytesRead; });
}
std::uint64_t NetHTTPRequest::totalBytesSent() const {
  return readResponse([](const Response& r) { return r.totalBytesSent; });
}
bool NetHTTPRequest::allowCompressedResponse() const { return option(&Options::allowCompressedResponse); }
void NetHTTPRequest::setAllowCompressedResponse(bool value) {
  setOption(&Options::allowCompressedResponse, std::move(value));
}
bool NetHTTPRequest::shouldWaitToInflateCompressedResponses() const {
  return option(&Options::shouldWaitToInflateCompressedResponses);
}
void NetHTTPRequest::setShouldWaitToInflateCompressedResponses(bool value) {
  setOption(&Options::shouldWaitToInflateCompressedResponses, std::move(value));
}
std::uint64_t NetHTTPRequest::maxResponseSize() const { return option(&Options::maxResponseSize); }
// maxResponseSizeSet records an explicit limit, even when it equals the default, so
// responseSizeLimit() honours it for file downloads.
void NetHTTPRequest::setMaxResponseSize(std::uint64_t bytes) {
  platform::MutexLock guard(optionsLock_);
  if (optionsFrozen_) return;
  options_.maxResponseSize = bytes;
  options_.maxResponseSizeSet = true;
}

// A download to a file with no explicit limit is unlimited. Otherwise the configured maximum
// applies.
std::uint64_t NetHTTPRequest::responseSizeLimit() const {
  platform::MutexLock guard(lock_);
  if (downloadDestinationPath_ && !options_.maxResponseSizeSet)
    return std::numeric_limits<std::uint64_t>::max();
  return options_.maxResponseSize;
}
NetStringEncoding NetHTTPRequest::defaultResponseEncoding() const {
  return option(&Options::defaultResponseEncoding);
}
void NetHTTPRequest::setDefaultResponseEncoding(NetStringEncoding value) {
  setOption(&Options::defaultResponseEncoding, std::move(value));
}
NetStringEncoding NetHTTPRequest::responseEncoding() const {
  return readResponse([](const Response& r) { return r.encoding; });
}
bool NetHTTPRequest::downloadComplete() const {
  return readResponse([](const Response& r) { return r.downloadComplete; });
}

bool NetHTTPRequest::isResponseCompressed() const {
  return readResponse([](const Response& r) { return r.isCompressed(); });
}

// On the request thread this reads the live answer and the current option, following the same
// rules as Response::data().
std::optional<Data> NetHTTPRequest::responseData() const {
  if (!onRequestThread()) return readResponse([](const Response& r) { return r.data(); });
  platform::MutexLock guard(lock_);
  if (running_.isCompressed() && options_.shouldWaitToInflateCompressedResponses) {
    if (!running_.rawData) return std::nullopt;
    return NetDataDecompressor::uncompressData(*running_.rawData, nullptr, responseSizeLimit());
  }
  return running_.rawData;
}

// Off the request thread, the snapshot's string() is used. On it, the live body is decoded with
// the live encoding.
std::optional<std::string> NetHTTPRequest::responseString() const {
  if (!onRequestThread()) return readResponse([](const Response& r) { return r.string(); });
  platform::MutexLock guard(lock_);
  auto data = responseData();
  if (!data) return std::nullopt;
  return stringFromBytes(*data, running_.encoding);
}

std::optional<std::string> NetHTTPRequest::downloadDestinationPath() const {
  return guarded(&NetHTTPRequest::downloadDestinationPath_);
}
void NetHTTPRequest::setDownloadDestinationPath(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::downloadDestinationPath_, std::move(value));
}
std::optional<std::string> NetHTTPRequest::temporaryFileDownloadPath() const {
  return guarded(&NetHTTPRequest::temporaryFileDownloadPath_);
}
void NetHTTPRequest::setTemporaryFileDownloadPath(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::temporaryFileDownloadPath_, std::move(value));
}
bool NetHTTPRequest::allowResumeForFileDownloads() const {
  return option(&Options::allowResumeForFileDownloads);
}
void NetHTTPRequest::setAllowResumeForFileDownloads(bool value) {
  setOption(&Options::allowResumeForFileDownloads, std::move(value));
}
std::uint64_t NetHTTPRequest::partialDownloadSize() const {
  return guarded(&NetHTTPRequest::partialDownloadSize_);
}

std::optional<std::string> NetHTTPRequest::username() const { return guarded(&NetHTTPRequest::username_); }
void NetHTTPRequest::setUsername(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::username_, std::move(value));
}
std::optional<std::string> NetHTTPRequest::password() const { return guarded(&NetHTTPRequest::password_); }
void NetHTTPRequest::setPassword(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::password_, std::move(value));
}
std::optional<std::string> NetHTTPRequest::domain() const { return guarded(&NetHTTPRequest::domain_); }
void NetHTTPRequest::setDomain(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::domain_, std::move(value));
}
std::optional<std::string> NetHTTPRequest::proxyUsername() const {
  return guarded(&NetHTTPRequest::proxyUsername_);
}
void NetHTTPRequest::setProxyUsername(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::proxyUsername_, std::move(value));
}
std::optional<std::string> NetHTTPRequest::proxyPassword() const {
  return guarded(&NetHTTPRequest::proxyPassword_);
}
void NetHTTPRequest::setProxyPassword(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::proxyPassword_, std::move(value));
}
std::optional<std::string> NetHTTPRequest::proxyDomain() const {
  return guarded(&NetHTTPRequest::proxyDomain_);
}
void NetHTTPRequest::setProxyDomain(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::proxyDomain_, std::move(value));
}
std::optional<std::string> NetHTTPRequest::authenticationScheme() const {
  return guarded(&NetHTTPRequest::authenticationScheme_);
}
void NetHTTPRequest::setAuthenticationScheme(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::authenticationScheme_, std::move(value));
}
std::optional<std::string> NetHTTPRequest::authenticationRealm() const {
  return guarded(&NetHTTPRequest::authenticationRealm_);
}
std::optional<std::string> NetHTTPRequest::proxyAuthenticationScheme() const {
  return guarded(&NetHTTPRequest::proxyAuthenticationScheme_);
}
std::optional<std::string> NetHTTPRequest::proxyAuthenticationRealm() const {
  return guarded(&NetHTTPRequest::proxyAuthenticationRealm_);
}
int NetHTTPRequest::authenticationRetryCount() const {
  return guarded(&NetHTTPRequest::authenticationRetryCount_);
}
int NetHTTPRequest::proxyAuthenticationRetryCount() const {
  return guarded(&NetHTTPRequest::proxyAuthenticationRetryCount_);
}
int NetHTTPRequest::authenticationNeeded() const { return guarded(&NetHTTPRequest::authenticationNeeded_); }
bool NetHTTPRequest::shouldPresentAuthenticationDialog() const {
  return option(&Options::shouldPresentAuthenticationDialog);
}
void NetHTTPRequest::setShouldPresentAuthenticationDialog(bool value) {
  setOption(&Options::shouldPresentAuthenticationDialog, std::move(value));
}
bool NetHTTPRequest::shouldPresentProxyAuthenticationDialog() const {
  return option(&Options::shouldPresentProxyAuthenticationDialog);
}
void NetHTTPRequest::setShouldPresentProxyAuthenticationDialog(bool value) {
  setOption(&Options::shouldPresentProxyAuthenticationDialog, std::move(value));
}
bool NetHTTPRequest::shouldPresentCredentialsBeforeChallenge() const {
  return option(&Options::shouldPresentCredentialsBeforeChallenge);
}
void NetHTTPRequest::setShouldPresentCredentialsBeforeChallenge(bool value) {
  setOption(&Options::shouldPresentCredentialsBeforeChallenge, std::move(value));
}
bool NetHTTPRequest::useKeychainPersistence() const { return option(&Options::useKeychainPersistence); }
void NetHTTPRequest::setUseKeychainPersistence(bool value) {
  setOption(&Options::useKeychainPersistence, std::move(value));
}
bool NetHTTPRequest::useSessionPersistence() const { return option(&Options::useSessionPersistence); }
void NetHTTPRequest::setUseSessionPersistence(bool value) {
  setOption(&Options::useSessionPersistence, std::move(value));
}
std::shared_ptr<const platform::HTTPCredentials> NetHTTPRequest::requestCredentials() const {
  return guarded(&NetHTTPRequest::requestCredentials_);
}
std::shared_ptr<const platform::HTTPCredentials> NetHTTPRequest::proxyCredentials() const {
  return guarded(&NetHTTPRequest::proxyCredentials_);
}

std::optional<std::string> NetHTTPRequest::proxyHost() const { return guarded(&NetHTTPRequest::proxyHost_); }
void NetHTTPRequest::setProxyHost(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::proxyHost_, std::move(value));
}
int NetHTTPRequest::proxyPort() const { return guarded(&NetHTTPRequest::proxyPort_); }
void NetHTTPRequest::setProxyPort(int value) { setGuarded(&NetHTTPRequest::proxyPort_, std::move(value)); }
std::optional<std::string> NetHTTPRequest::proxyType() const { return guarded(&NetHTTPRequest::proxyType_); }
void NetHTTPRequest::setProxyType(std::optional<std::string> value) {
  setGuarded(&NetHTTPRequest::proxyType_, std::move(value));
}
std::optional<URL> NetHTTPRequest::PACurl() const { return guarded(&NetHTTPRequest::PACurl_); }
void NetHTTPRequest::setPACurl(std::optional<URL> value) {
  setGuarded(&NetHTTPRequest::PACurl_, std::move(value));
}
bool NetHTTPRequest::isPACFileRequest() const { return guarded(&NetHTTPRequest::isPACFileRequest_); }
bool NetHTTPRequest::validatesSecureCertificate() const {
  return option(&Options::validatesSecureCertificate);
}
void NetHTTPRequest::setValidatesSecureCertificate(bool value) {
  setOption(&Options::validatesSecureCertificate, std::move(value));
}
std::shared_ptr<const platform::ClientIdentity> NetHTTPRequest::clientCertificateIdentity() const {
  return option(&Options::clientCertificateIdentity);
}
void NetHTTPRequest::setClientCertificateIdentity(std::shared_ptr<const platform::ClientIdentity> value) {
  setOption(&Options::clientCertificateIdentity, std::move(value));
}

std::shared_ptr<NetProgressDelegate> NetHTTPRequest::uploadProgressDelegate() const {
  platform::MutexLock guard(lock_);
  return uploadProgressDelegate_.lock();
}
void NetHTTPRequest::setUploadProgressDelegate(std::weak_ptr<NetProgressDelegate> value) {
  setGuarded(&NetHTTPRequest::uploadProgressDelegate_, std::move(value));
}
std::shared_ptr<NetProgressDelegate> NetHTTPRequest::downloadProgressDelegate() const {
  platform::MutexLock guard(lock_);
  return downloadProgressDelegate_.lock();
}
void NetHTTPRequest::setDownloadProgressDelegate(std::weak_ptr<NetProgressDelegate> value) {
  setGuarded(&NetHTTPRequest::downloadProgressDelegate_, std::move(value));
}
bool NetHTTPRequest::showAccurateProgress() const { return guarded(&NetHTTPRequest::showAccurateProgress_); }
void NetHTTPRequest::setShowAccurateProgress(bool value) {
  setGuarded(&NetHTTPRequest::showAccurateProgress_, std::move(value));
}
bool NetHTTPRequest::shouldResetUploadProgress() const { return option(&Options::shouldResetUploadProgress); }
void NetHTTPRequest::setShouldResetUploadProgress(bool value) {
  setOption(&Options::shouldResetUploadProgress, std::move(value));
}
bool NetHTTPRequest::shouldResetDownloadProgress() const {
  return option(&Options::shouldResetDownloadProgress);
}
void NetHTTPRequest::setShouldResetDownloadProgress(bool value) {
  setOption(&Options::shouldResetDownloadProgress, std::move(value));
}
bool NetHTTPRequest::updatedProgress() const { return guarded(&NetHTTPRequest::updatedProgress_); }

bool NetHTTPRequest::complete() const {
  return readResponse([](const Response& r) { return r.complete; });
}
bool NetHTTPRequest::inProgress() const { return inProgress_.load(); }
std::optional<Error> NetHTTPRequest::error() const {
  return readResponse([](const Response& r) { return r.error; });
}
double NetHTTPRequest::timeOutSeconds() const { return option(&Options::timeOutSeconds); }
void NetHTTPRequest::setTimeOutSeconds(double value) {
  setOption(&Options::timeOutSeconds, std::move(value));
}
int NetHTTPRequest::numberOfTimesToRetryOnTimeout() const {
  return option(&Options::numberOfTimesToRetryOnTimeout);
}
void NetHTTPRequest::setNumberOfTimesToRetryOnTimeout(int value) {
  setOption(&Options::numberOfTimesToRetryOnTimeout, std::move(value));
}
int NetHTTPRequest::retryCount() const { return guarded(&NetHTTPRequest::retryCount_); }
bool NetHTTPRequest::isSynchronous() const { return guarded(&NetHTTPRequest::isSynchronous_); }
bool NetHTTPRequest::shouldContinueWhenAppEntersBackground() const {
  return option(&Options::shouldContinueWhenAppEntersBackground);
}
void NetHTTPRequest::setShouldContinueWhenAppEntersBackground(bool value) {
  setOption(&Options::shouldContinueWhenAppEntersBackground, std::move(value));
}
std::string NetHTTPRequest::runLoopMode() const { return guarded(&NetHTTPRequest::runLoopMode_); }

std::shared_ptr<NetHTTPRequest> NetHTTPRequest::mainRequest() const {
  platform::MutexLock guard(lock_);
  return mainRequest_.lock();
}

// Comparing owners with an empty weak_ptr tells whether a main request was ever assigned. An
// expired main request still counts, so a HEAD request stays silent after its main request is
// gone.
bool NetHTTPRequest::hasMainRequest() const {
  platform::MutexLock guard(lock_);
  std::weak_ptr<NetHTTPRequest> none;
  return mainRequest_.owner_before(none) || none.owner_before(mainRequest_);
}

bool NetHTTPRequest::shouldRedirect() const { return option(&Options::shouldRedirect); }
void NetHTTPRequest::setShouldRedirect(bool value) { setOption(&Options::shouldRedirect, std::move(value)); }
int NetHTTPRequest::redirectCount() const { return guarded(&NetHTTPRequest::redirectCount_); }
bool NetHTTPRequest::shouldUseRFC2616RedirectBehaviour() const {
  return option(&Options::shouldUseRFC2616RedirectBehaviour);
}
void NetHTTPRequest::setShouldUseRFC2616RedirectBehaviour(bool value) {
  setOption(&Options::shouldUseRFC2616RedirectBehaviour, std::move(value));
}

bool NetHTTPRequest::shouldAttemptPersistentConnection() const {
  return guarded(&NetHTTPRequest::shouldAttemptPersistentConnection_);
}
void NetHTTPRequest::setShouldAttemptPersistentConnection(bool value) {
  setGuarded(&NetHTTPRequest::shouldAttemptPersistentConnection_, std::move(value));
}
double NetHTTPRequest::persistentConnectionTimeoutSeconds() const {
  return guarded(&NetHTTPRequest::persistentConnectionTimeoutSeconds_);
}
void NetHTTPRequest::setPersistentConnectionTimeoutSeconds(double value) {
  setGuarded(&NetHTTPRequest::persistentConnectionTimeoutSeconds_, std::move(value));
}
bool NetHTTPRequest::connectionCanBeReused() const {
  return guarded(&NetHTTPRequest::connectionCanBeReused_);
}
std::optional<std::uint64_t> NetHTTPRequest::requestID() const {
  return guarded(&NetHTTPRequest::requestID_);
}

// lock_ is taken before connectionsLock, because connectionInfo_ is shared with the pool.
std::optional<int> NetHTTPRequest::connectionID() const {
  platform::MutexLock guard(lock_);
  platform::MutexLock pool(shared().connectionsLock);
  if (!connectionInfo_) return std::nullopt;
  return connectionInfo_->id;
}

std::shared_ptr<NetCacheDelegate> NetHTTPRequest::downloadCache() const {
  platform::MutexLock guard(lock_);
  return downloadCache_.lock();
}
void NetHTTPRequest::setDownloadCache(std::weak_ptr<NetCacheDelegate> value) {
  setGuarded(&NetHTTPRequest::downloadCache_, std::move(value));
}
int NetHTTPRequest::cachePolicy() const { return guarded(&NetHTTPRequest::cachePolicy_); }
void NetHTTPRequest::setCachePolicy(int value) {
  setGuarded(&NetHTTPRequest::cachePolicy_, std::move(value));
}
int NetHTTPRequest::cacheStoragePolicy() const { return option(&Options::cacheStoragePolicy); }
void NetHTTPRequest::setCacheStoragePolicy(int value) {
  setOption(&Options::cacheStoragePolicy, std::move(value));
}
bool NetHTTPRequest::didUseCachedResponse() const {
  return readResponse([](const Response& r) { return r.didUseCachedResponse; });
}
double NetHTTPRequest::secondsToCache() const { return option(&Options::secondsToCache); }
void NetHTTPRequest::setSecondsToCache(double value) {
  setOption(&Options::secondsToCache, std::move(value));
}

std::shared_ptr<const platform::Dictionary> NetHTTPRequest::userInfo() const {
  return guarded(&NetHTTPRequest::userInfo_);
}
void NetHTTPRequest::setUserInfo(std::shared_ptr<const platform::Dictionary> value) {
  setGuarded(&NetHTTPRequest::userInfo_, std::move(value));
}
int NetHTTPRequest::tag() const { return guarded(&NetHTTPRequest::tag_); }
void NetHTTPRequest::setTag(int value) { setGuarded(&NetHTTPRequest::tag_, std::move(value)); }

std::shared_ptr<NetHTTPRequestDelegate> NetHTTPRequest::delegate() const {
  platform::MutexLock guard(lock_);
  return delegate_.lock();
}
std::shared_ptr<NetHTTPRequestQueue> NetHTTPRequest::queue() const {
  return guarded(&NetHTTPRequest::queue_);
}

namespace {

// One bit per optional method, at the position of its enum value. For example, a delegate
// implementing only WillRedirectToURL sets that single bit.
unsigned respondsMask(const NetHTTPRequestDelegate* receiver) {
  unsigned mask = 0;
  for (auto m : {NetDelegateMethod::DidReceiveData, NetDelegateMethod::WillRedirectToURL,
                 NetDelegateMethod::AuthenticationNeeded, NetDelegateMethod::ProxyAuthenticationNeeded})
    if (implementsMethod(receiver, m)) mask |= 1u << static_cast<unsigned>(m);
  return mask;
}

}  // namespace

// A delegate implements an optional method by also deriving from that method's interface, which
// dynamic_cast detects. A null receiver implements nothing.
bool implementsMethod(const NetHTTPRequestDelegate* receiver, NetDelegateMethod method) {
  if (!receiver) return false;
  switch (method) {
    case NetDelegateMethod::DidReceiveData:
      return dynamic_cast<const NetDataReceiver*>(receiver) != nullptr;
    case NetDelegateMethod::WillRedirectToURL:
      return dynamic_cast<const NetRedirectConfirmer*>(receiver) != nullptr;
    case NetDelegateMethod::AuthenticationNeeded:
      return dynamic_cast<const NetAuthenticationResponder*>(receiver) != nullptr;
    case NetDelegateMethod::ProxyAuthenticationNeeded:
      return dynamic_cast<const NetProxyAuthenticationResponder*>(receiver) != nullptr;
  }
  return false;
}

// The mask is taken from the delegate as it is when set, outside lock_. A delegate already expired
// gives a mask of zero.
void NetHTTPRequest::setDelegate(std::weak_ptr<NetHTTPRequestDelegate> delegate) {
  auto strong = delegate.lock();
  unsigned mask = respondsMask(strong.get());
  platform::MutexLock guard(lock_);
  delegate_ = std::move(delegate);
  delegateResponds_ = mask;
}

void NetHTTPRequest::setQueue(std::shared_ptr<NetHTTPRequestQueue> queue) {
  platform::MutexLock guard(lock_);
  queue_ = std::move(queue);
}

// An expired delegate answers false even if its bits are still set.
bool NetHTTPRequest::delegateResponds(NetDelegateMethod method) const {
  platform::MutexLock guard(lock_);
  return !delegate_.expired() && (delegateResponds_ & (1u << static_cast<unsigned>(method)));
}

// The queue is copied under lock_ and asked outside it, so its own locking cannot nest inside
// lock_.
bool NetHTTPRequest::queueResponds(NetDelegateMethod method) const {
  std::shared_ptr<NetHTTPRequestQueue> queue;
  {
    platform::MutexLock guard(lock_);
    queue = queue_;
  }
  // A queue's answer may change with its own delegate: asked each time (queues answer from any thread).
  return queue && queue->forwards(method);
}

void NetHTTPRequest::setStartedBlock(Block block) { setBlock(&NetRequestBlocks::started, std::move(block)); }
void NetHTTPRequest::setHeadersReceivedBlock(HeadersBlock block) {
  setBlock(&NetRequestBlocks::headersReceived, std::move(block));
}
void NetHTTPRequest::setCompletionBlock(Block block) {
  setBlock(&NetRequestBlocks::completion, std::move(block));
}
void NetHTTPRequest::setFailedBlock(Block block) { setBlock(&NetRequestBlocks::failure, std::move(block)); }
void NetHTTPRequest::setBytesReceivedBlock(SizeBlock block) {
  setBlock(&NetRequestBlocks::bytesReceived, std::move(block));
}
void NetHTTPRequest::setBytesSentBlock(SizeBlock block) {
  setBlock(&NetRequestBlocks::bytesSent, std::move(block));
}
void NetHTTPRequest::setDownloadSizeIncrementedBlock(ProgressBlock block) {
  setBlock(&NetRequestBlocks::downloadSizeIncremented, std::move(block));
}
void NetHTTPRequest::setUploadSizeIncrementedBlock(ProgressBlock block) {
  setBlock(&NetRequestBlocks::uploadSizeIncremented, std::move(block));
}
void NetHTTPRequest::setDataReceivedBlock(DataBlock block) {
  setBlock(&NetRequestBlocks::dataReceived, std::move(block));
}
void NetHTTPRequest::setAuthenticationNeededBlock(Block block) {
  setBlock(&NetRequestBlocks::authenticationNeeded, std::move(block));
}
void NetHTTPRequest::setProxyAuthenticationNeededBlock(Block block) {
  setBlock(&NetRequestBlocks::proxyAuthenticationNeeded, std::move(block));
}
void NetHTTPRequest::setRequestRedirectedBlock(Block block) {
  setBlock(&NetRequestBlocks::requestRedirected, std::move(block));
}

// --- callbacks on the main thread ---

bool NetHTTPRequest::suppressesEvents() const {
  // A request that has failed, or that has a main request, raises no started, headers, redirect or
  // finished events. Failure and data events do not check this.
  platform::MutexLock guard(lock_);
  return running_.error.has_value() || hasMainRequest();
}

// Receivers are called in order: delegate, then block, then queue.
void NetHTTPRequest::requestStarted() {
  auto s = self();
  performOnMainThread([s] {
    if (s->suppressesEvents()) return;
    auto [delegate, queue, block] = s->receivers(&NetRequestBlocks::started);
    if (delegate) delegate->requestStarted(*s);
    if (block) block();
    if (queue) queue->requestStarted(*s);
  });
}

// The snapshot taken at headers time is kept as headersView_, so later data callbacks see the
// answer as it stood when the headers arrived.
void NetHTTPRequest::requestReceivedResponseHeaders(NetHeaderDictionary headers) {
  requestThread_.claim();
  auto s = self();
  auto view = snapshotResponse();
  headersView_ = view;
  performOnMainThread(
      [s, headers, view] { s->withCallbackView(view, [&] { s->reportResponseHeaders(headers); }); });
}

void NetHTTPRequest::reportResponseHeaders(const NetHeaderDictionary& headers) {
  if (suppressesEvents()) return;
  auto [delegate, queue, block] = receivers(&NetRequestBlocks::headersReceived);
  if (delegate) delegate->requestDidReceiveResponseHeaders(*this, headers);
  if (block) block(headers);
  if (queue) queue->requestDidReceiveResponseHeaders(*this, headers);
}

// The delegate is asked directly when it implements the confirmer interface. The queue is asked
// only if it forwards this method and itself implements that interface.
void NetHTTPRequest::requestWillRedirectToURL(URL url) {
  auto s = self();
  auto view = snapshotResponse();
  performOnMainThread([s, url, view] {
    if (s->suppressesEvents()) return;
    s->withCallbackView(view, [&] {
      std::shared_ptr<NetHTTPRequestDelegate> delegate;
      std::shared_ptr<NetHTTPRequestQueue> queue;
      {
        platform::MutexLock guard(s->lock_);
        delegate = s->delegate_.lock();
        queue = s->queue_;
      }
      if (auto* confirmer = dynamic_cast<NetRedirectConfirmer*>(delegate.get()))
        confirmer->requestWillRedirectToURL(*s, url);
      if (queue && queue->forwards(NetDelegateMethod::WillRedirectToURL)) {
        if (auto* confirmer = dynamic_cast<NetRedirectConfirmer*>(queue.get()))
          confirmer->requestWillRedirectToURL(*s, url);
      }
    });
  });
}

// The delegate and block are told. The queue is not.
void NetHTTPRequest::requestRedirected() {
  auto s = self();
  auto view = snapshotResponse();
  performOnMainThread([s, view] {
    if (s->suppressesEvents()) return;
    auto got = s->receivers(&NetRequestBlocks::requestRedirected);
    s->withCallbackView(view, [&] {
      if (got.delegate) got.delegate->requestRedirected(*s);
      if (got.block) got.block();
    });
  });
}

void NetHTTPRequest::requestFinished() {
  bool pac;
  {
    platform::MutexLock guard(lock_);
    pac = isPACFileRequest_;
  }
  // The answer is whole now: published before anyone hears of the end.
  auto answer = publishResponse();
  // A proxy-script download reports at once on its own thread: the request that waits for it
  // runs there too.
  if (pac)
    reportFinished();
  else {
    auto s = self();
    performOnMainThread([s, answer] { s->withCallbackView(answer, [&] { s->reportFinished(); }); });
  }
}

// Receivers are called in order: delegate, block, queue.
void NetHTTPRequest::reportFinished() {
  if (suppressesEvents()) return;
  auto [delegate, queue, block] = receivers(&NetRequestBlocks::completion);
  if (delegate) delegate->requestFinished(*this);
  if (block) block();
  if (queue) queue->requestFinished(*this);
}

// Does not check suppressesEvents(), which returns true whenever an error is set, as it is on
// failure.
void NetHTTPRequest::reportFailure() {
  auto [delegate, queue, block] = receivers(&NetRequestBlocks::failure);
  if (delegate) delegate->requestFailed(*this);
  if (block) block();
  if (queue) queue->requestFailed(*this);
}

// The bytes go into one shared buffer, so the posted lambda copies a pointer rather than the data.
// The view is the one taken at headers time.
void NetHTTPRequest::passOnReceivedData(Data data) {
  requestThread_.claim();
  auto s = self();
  auto shared = std::make_shared<Data>(std::move(data));
  std::shared_ptr<const Response> view = headersView_;
  performOnMainThread([s, shared, view] {
    auto got = s->receivers(&NetRequestBlocks::dataReceived);
    s->withCallbackView(view, [&] {
      if (auto* receiver = dynamic_cast<NetDataReceiver*>(got.delegate.get()))
        receiver->requestDidReceiveData(*s, *shared);
      if (got.block) got.block(*shared);
    });
  });
}

// The blocks are moved out and destroyed on the main thread. blocks_ stays non-null but empty, so
// setBlock still works afterwards.
void NetHTTPRequest::releaseBlocksOnMainThread() {
  platform::MutexLock guard(lock_);
  if (!blocks_) return;
  auto old = std::make_shared<NetRequestBlocks>(std::move(*blocks_));
  *blocks_ = NetRequestBlocks();
  performOnMainThread([old]() mutable { old.reset(); });
}

// --- class-wide defaults ---

double NetHTTPRequest::defaultTimeOutSeconds() {
  platform::MutexLock guard(shared().defaultsLock);
  return shared().defaultTimeOutSeconds;
}

// Affects only requests created afterwards, since the constructor copies the value.
void NetHTTPRequest::setDefaultTimeOutSeconds(double seconds) {
  platform::MutexLock guard(shared().defaultsLock);
  shared().defaultTimeOutSeconds = seconds;
}

std::shared_ptr<NetCacheDelegate> NetHTTPRequest::defaultCache() {
  platform::MutexLock guard(shared().defaultsLock);
  return shared().defaultCache;
}

// As with the timeout, only requests created after this call pick up the new cache.
void NetHTTPRequest::setDefaultCache(std::shared_ptr<NetCacheDelegate> cache) {
  platform::MutexLock guard(shared().defaultsLock);
  shared().defaultCache = std::move(cache);
}

void NetHTTPRequest::setAuthenticationDialogPresenter(AuthenticationDialogPresenter presenter) {
  platform::MutexLock guard(shared().defaultsLock);
  shared().dialogPresenter = std::move(presenter);
}

// A copy of each pool entry, taken under connectionsLock, so the caller can read it without
// holding the lock.
std::vector<NetHTTPRequest::ConnectionInfo> NetHTTPRequest::persistentConnections() {
  platform::MutexLock guard(shared().connectionsLock);
  std::vector<ConnectionInfo> out;
  for (const auto& e : shared().pool)
    out.push_back({e->id, e->host, e->port, e->scheme, e->request, e->expires});
  return out;
}

// The pool is taken out under connectionsLock, and its streams are then closed outside the lock,
// each on its own loop where it has one. Session credentials, cookies, bandwidth state and
// defaults are reset, with the timeout set back to 10 seconds.
void NetHTTPRequest::resetForTesting() {
  unsubscribeFromNetworkReachabilityNotifications();
  std::vector<std::shared_ptr<NetConnectionEntry>> pool;
  {
    platform::MutexLock guard(shared().connectionsLock);
    pool.swap(shared().pool);
    shared().runningRequestCount = 0;
    shared().indicatorVisible = false;
  }
  for (auto& e : pool) {
    if (!e->stream) continue;
    auto stream = e->stream;
    RunLoop* loop = e->streamLoop;
    if (!loop || loop->isCurrentThread())
      stream->close();
    else
      loop->performOnMain([stream] { stream->close(); });
  }
  {
    platform::MutexLock guard(shared().sessionCredentialsLock);
    shared().sessionCredentials.clear();
    shared().sessionProxyCredentials.clear();
  }
  {
    platform::MutexLock guard(shared().sessionCookiesLock);
    shared().sessionCookies.clear();
  }
  {
    platform::MutexLock guard(shared().bandwidthLock);
    shared().maxBandwidthPerSecond = 0;
    shared().bandwidthUsedInLastSecond = 0;
    shared().bandwidthMeasurementDate.reset();
    shared().bandwidthUsageTracker.clear();
    shared().averageBandwidthUsedPerSecond = 0;
    shared().throttleWakeUpTime.reset();
    shared().isBandwidthThrottled = false;
    shared().shouldThrottleBandwidthForWWANOnly = false;
  }
  platform::MutexLock guard(shared().defaultsLock);
  shared().defaultTimeOutSeconds = 10.0;
  shared().defaultCache.reset();
  shared().dialogPresenter = {};
}

}  // namespace kavro
