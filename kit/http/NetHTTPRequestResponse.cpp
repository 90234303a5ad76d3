// The second half of a running request: stream events, the body, completion, stream errors,
// answers from the cache, the connection pool, scheduling and temporary files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kit/http/NetDataDecompressor.h"
#include "kit/http/NetHTTPRequest.h"
#include "kit/http/NetHTTPRequestInternal.h"
#include "kit/http/NetInputStream.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Mutex.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/net/NetError.h"

namespace kavro {

namespace {

// Wraps the POSIX code in an error that names the path. Callers read errno right after the failing
// fopen, fwrite or fclose, before any other call can change it.
platform::Error fileWriteError(const std::string& path, int code) {
  return netdetail::fileManagementError(
      platform::format("Failed to write to file at path '%@'", path),
      platform::Error{platform::POSIXErrorDomain, code, std::strerror(code), nullptr, nullptr});
}

}  // namespace

using netdetail::shared;
using platform::Data;
using platform::Error;
using platform::HTTPReadStream;

namespace {

using platform::OSStatusErrorDomain;
using platform::URLErrorDomain;
using platform::URLErrorNetworkConnectionLost;

// Only OSStatus-domain codes inside this closed range count as SSL problems. handleStreamError
// tests both the error and its underlying error with it.
bool isSSLStatus(const Error& e) {
  return e.domain == OSStatusErrorDomain && e.code >= -9818 && e.code <= -9800;
}

}  // namespace

// Runs as the stream's client callback set in scheduleReadStream. Redirects and authentication are
// handled after the lock's inner block, and only once the whole body has arrived.
void NetHTTPRequest::handleNetworkEvent(unsigned event) {
  requestThread_.claim();
  // A strong reference for the rest of the call keeps the request alive even if a handler fails or
  // finishes it and drops its other owners.
  auto keep = self();
  platform::MutexLock guard(lock_);
  {
    // Events still queued after completion or cancellation are dropped, so a finished request
    // never reads or fails again.
    if (running_.complete || cancelled_) return;
    switch (event) {
      case HTTPReadStream::HasBytesAvailable:
        handleBytesAvailable();
        break;
      case HTTPReadStream::EndEncountered:
        handleStreamComplete();
        break;
      case HTTPReadStream::ErrorOccurred:
        handleStreamError();
        break;
      default:
        break;
    }
    // Throttling is reconsidered after every event, whichever branch ran.
    performThrottling();
  }
  // A pending redirect wins over authentication. When a delegate is asked to confirm, the redirect
  // waits for its answer instead of being performed here.
  if (running_.downloadComplete && needsRedirect_) {
    if (!willAskDelegateToConfirmRedirect()) performRedirect();
  } else if (running_.downloadComplete && authenticationNeeded_ != NoAuthenticationNeeded) {
    attemptToApplyCredentialsAndResume();
  }
}

// Returns true only when a delegate or queue will be asked; false tells the caller to perform the
// redirect itself.
bool NetHTTPRequest::willAskDelegateToConfirmRedirect() {
  platform::MutexLock guard(lock_);
  // A HEAD request made for another tells no one of its events, so no one would ever confirm: it
  // follows the redirect itself.
  if (hasMainRequest()) return false;
  if (!delegateResponds(NetDelegateMethod::WillRedirectToURL) &&
      !queueResponds(NetDelegateMethod::WillRedirectToURL))
    return false;
  auto target = redirectURL_;
  redirectURL_.reset();
  // The request is marked as awaiting confirmation before the delegate is told, so it is already
  // waiting when requestWillRedirectToURL runs.
  awaitAnswer(Awaiting::RedirectConfirmation);
  if (target) requestWillRedirectToURL(*target);
  return true;
}

// Reads one chunk and sends it to exactly one sink: the data block or delegate, else a download
// file, else memory. Reading headers first can complete the request from the cache, hence the
// second check.
void NetHTTPRequest::handleBytesAvailable() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  if (!running_.headers) readResponseHeaders();
  if (running_.complete || !readStream_ || !readStream_->hasBytesAvailable()) return;
  // Chunk size follows the announced length: 16384 by default, 65536 above 65536, 262144 above
  // 262144. A Content-Length of 100000 gives 65536, which throttling may still lower.
  std::size_t size = 16384;
  if (running_.contentLength > 262144)
    size = 262144;
  else if (running_.contentLength > 65536)
    size = 65536;
  size = throttledReadSize(size);
  std::vector<std::uint8_t> buffer(size);
  std::size_t n = readStream_->read(buffer.data(), size);
  // Nothing was read, so there is nothing to count or store.
  if (n == 0) return;

  // Compressed answers are inflated as they arrive also when the body is kept compressed, so that
  // what they decode to is counted against the limit before it is ever held whole.
  std::optional<Data> inflated;
  // For an uncompressed body, the decoded size is simply the raw count.
  std::uint64_t decoded = n;
  if (isResponseCompressed()) {
    if (!dataDecompressor_) {
      // One decompressor per response, created on the first compressed chunk and capped at the
      // response size limit.
      dataDecompressor_ = NetDataDecompressor::decompressor();
      if (dataDecompressor_) dataDecompressor_->setOutputLimit(responseSizeLimit());
    }
    // This preset inflate error is what fails the request when no decompressor could be created.
    Error e = NetDataDecompressor::inflateErrorWithCode(-4);
    std::optional<Data> piece;
    if (dataDecompressor_) piece = dataDecompressor_->uncompressBytes(buffer.data(), n, &e);
    // A body kept compressed fails later, when it is inflated, as it always did.
    if (!piece &&
        (!options_.shouldWaitToInflateCompressedResponses || e.code == NetResponseTooLargeErrorType)) {
      failWithError(e);
      return;
    }
    // With inflation deferred, 1000 raw bytes that inflate to 4000 count as 4000, and as 1000 if
    // they inflate to nothing. Inflating now counts 4000 and keeps the piece.
    decoded = piece ? piece->size() : 0;
    // A body kept compressed holds its own bytes whatever they inflate to (nothing, when they do
    // not inflate at all).
    if (options_.shouldWaitToInflateCompressedResponses)
      decoded = std::max<std::uint64_t>(decoded, n);
    else
      inflated = std::move(piece);
  }
  // The total runs across chunks and only a strictly greater total fails, so a body exactly at the
  // limit is accepted.
  decodedBytesRead_ += decoded;
  if (std::uint64_t limit = responseSizeLimit(); decodedBytesRead_ > limit) {
    failWithError(responseTooLargeError(limit));
    return;
  }
  // totalBytesRead counts raw bytes from the wire, and only after the size check passed.
  running_.totalBytesRead += n;
  lastActivityTime_ = now();
  incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(n));
  // The body of a response that will be redirected, with resumable downloads, is counted but
  // stored nowhere.
  if (needsRedirect_ && options_.shouldRedirect && options_.allowResumeForFileDownloads) return;

  // The delegate gets the inflated piece when inflation happens now, otherwise the raw bytes.
  bool toDelegate = (blocks_ && blocks_->dataReceived) || delegateResponds(NetDelegateMethod::DidReceiveData);
  if (toDelegate) {
    passOnReceivedData(inflated ? std::move(*inflated)
                                : Data(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)));
  } else if (downloadDestinationPath_) {
    // Output files are opened on the first stored chunk. They are appended to only when resuming:
    // an earlier temporary file, resume allowed, a Range header sent and a Content-Range answered.
    if (!fileDownloadOutputStream_) {
      bool append = false;
      if (!temporaryFileDownloadPath_) {
        temporaryFileDownloadPath_ = netdetail::uniqueTemporaryPath();
      } else if (options_.allowResumeForFileDownloads && requestHeaders_.contains("Range")) {
        if (running_.headers && running_.headers->contains("Content-Range")) {
          append = true;
        } else {
          // The server ignored the Range. With 5000 bytes from an earlier attempt, the expected
          // download size drops by 5000 and the file is rewritten from the start.
          incrementDownloadSizeBy(-static_cast<std::int64_t>(partialDownloadSize_));
          partialDownloadSize_ = 0;
        }
      }
      fileDownloadOutputStream_ = std::fopen(temporaryFileDownloadPath_->c_str(), append ? "ab" : "wb");
      // When inflating now, the inflated bytes go to a second temporary file beside the compressed
      // one.
      if (fileDownloadOutputStream_ && inflated) {
        if (!temporaryUncompressedDataDownloadPath_)
          temporaryUncompressedDataDownloadPath_ = netdetail::uniqueTemporaryPath();
        inflatedFileDownloadOutputStream_ =
            std::fopen(temporaryUncompressedDataDownloadPath_->c_str(), append ? "ab" : "wb");
      }
      // errno is read at once, before failWithError can change it.
      if (!fileDownloadOutputStream_ || (inflated && !inflatedFileDownloadOutputStream_)) {
        int e = errno;
        failWithError(fileWriteError(*temporaryFileDownloadPath_, e));
        return;
      }
    }
    // A full disk ends the download with the file's error rather than a silently short file.
    bool written = std::fwrite(buffer.data(), 1, n, fileDownloadOutputStream_) == n;
    // Compressed bytes always reach the first file; the inflated file is written only when the
    // piece has bytes.
    if (written && inflated && inflatedFileDownloadOutputStream_ && !inflated->empty())
      written = std::fwrite(inflated->data(), 1, inflated->size(), inflatedFileDownloadOutputStream_) ==
                inflated->size();
    if (!written) {
      int e = errno;
      failWithError(fileWriteError(*temporaryFileDownloadPath_, e));
      return;
    }
  } else {
    // The memory buffer is created on the first chunk and holds inflated bytes when there are any.
    if (!running_.rawData) running_.rawData = Data();
    if (inflated)
      running_.rawData->insert(running_.rawData->end(), inflated->begin(), inflated->end());
    else
      running_.rawData->insert(running_.rawData->end(), buffer.begin(),
                               buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

// Both streams are cleared even when a close fails, so a second call does nothing and returns
// true. The result is false if either fclose failed.
bool NetHTTPRequest::closeDownloadStreams() {
  requestThread_.claim();
  bool closed = true;
  for (auto* stream : {&fileDownloadOutputStream_, &inflatedFileDownloadOutputStream_}) {
    if (*stream && std::fclose(*stream) != 0) closed = false;
    *stream = nullptr;
  }
  return closed;
}

// Finalizes the response in order: counters and progress, upload cleanup, flushing and moving the
// download, the cache, the connection pool, then finishing.
void NetHTTPRequest::handleStreamComplete() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  if (statusTimer_) {
    statusTimer_->invalidate();
    statusTimer_.reset();
  }
  running_.downloadComplete = true;
  if (!running_.headers) {
    readResponseHeaders();
    if (running_.complete) return;  // answered from the cache
  }
  std::optional<Error> fileError;
  {
    platform::MutexLock progress(shared().progressLock);
    // The previous sent total is kept before the stream's written count replaces it.
    lastBytesSent_ = running_.totalBytesSent;
    if (readStream_) running_.totalBytesSent = readStream_->requestBytesWritten();
    running_.complete = true;
    // An unknown length of 0 becomes the bytes read, so progress reaches its end; 12000 bytes read
    // with no length gives 12000.
    if (running_.contentLength == 0) running_.contentLength = running_.totalBytesRead;
    updateProgressIndicators();
    if (postBodyReadStream_) {
      postBodyReadStream_->close();
      postBodyReadStream_.reset();
    }
    dataDecompressor_.reset();
    // Temporary upload files stay while authentication is still needed, since handleNetworkEvent
    // then goes on to attemptToApplyCredentialsAndResume.
    if (didCreateTemporaryPostDataFile_ && authenticationNeeded_ == NoAuthenticationNeeded) {
      removeTemporaryUploadFile();
      removeTemporaryCompressedUploadFile();
    }
    if (temporaryFileDownloadPath_) {
      // What stayed buffered goes to disk here: a full disk shows now.
      if (!closeDownloadStreams()) {
        int e = errno;
        fileError = fileWriteError(*temporaryFileDownloadPath_, e);
      }
      // Nothing is moved after a close error, or for the redirect response whose body was never
      // stored.
      if (!fileError &&
          !(options_.shouldRedirect && needsRedirect_ && options_.allowResumeForFileDownloads) &&
          downloadDestinationPath_) {
        const std::string destination = *downloadDestinationPath_;
        if (isResponseCompressed()) {
          // Deferred inflation inflates the temporary file into the destination, under the size
          // limit. Inflating now moves the already inflated file. An uncompressed body is moved
          // after the old destination is deleted.
          if (options_.shouldWaitToInflateCompressedResponses) {
            Error e;
            if (!NetDataDecompressor::uncompressDataFromFile(*temporaryFileDownloadPath_, destination, &e,
                                                             responseSizeLimit()))
              fileError = e;
            removeTemporaryDownloadFile();
          } else if (temporaryUncompressedDataDownloadPath_) {
            Error e;
            // A failed delete is ignored here; the move that follows reports any problem.
            removeFileAtPath(destination, nullptr);
            if (!platform::FileManager::moveItemAtPath(*temporaryUncompressedDataDownloadPath_, destination,
                                                       &e))
              fileError = netdetail::fileManagementError(
                  platform::format("Failed to move file from '%@' to '%@'",
                                   *temporaryUncompressedDataDownloadPath_, destination),
                  e);
            temporaryUncompressedDataDownloadPath_.reset();
            removeTemporaryDownloadFile();
          }
        } else {
          Error e;
          if (removeFileAtPath(destination, &e)) {
            if (!platform::FileManager::moveItemAtPath(*temporaryFileDownloadPath_, destination, &e))
              fileError =
                  netdetail::fileManagementError(platform::format("Failed to move file from '%@' to '%@'",
                                                                  *temporaryFileDownloadPath_, destination),
                                                 e);
            else
              temporaryFileDownloadPath_.reset();
          } else {
            fileError = e;
          }
        }
      }
    }
    // A response that came from the cache is not stored again. The cache is held weakly and
    // skipped once it is gone.
    if (auto cache = downloadCache_.lock(); cache && !running_.didUseCachedResponse)
      cache->storeResponseForRequest(*this, options_.secondsToCache);
  }
  {
    platform::MutexLock pool(shared().connectionsLock);
    // Under the pool lock, a non-reusable connection stops delivering events. The entry is
    // released and expires persistentConnectionTimeoutSeconds_ from now; 60 gives 60 seconds.
    if (!connectionCanBeReused_) unscheduleReadStream();
    if (connectionInfo_) {
      connectionInfo_->request.reset();
      connectionInfo_->expires =
          platform::Date::now().timeIntervalSince1970() + persistentConnectionTimeoutSeconds_;
    }
  }
  // The read stream is kept while authentication is pending.
  if (authenticationNeeded_ == NoAuthenticationNeeded) destroyReadStream();
  // The request finishes here only when no redirect, authentication or cached answer takes over. A
  // file error turns success into failure, and it is marked finished either way.
  if (!needsRedirect_ && authenticationNeeded_ == NoAuthenticationNeeded && !running_.didUseCachedResponse) {
    if (fileError)
      failWithError(*fileError);
    else
      requestFinished();
    markAsFinished();
  }
}

// A stream without an error of its own gets a generic URL-domain error.
void NetHTTPRequest::handleStreamError() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  std::optional<Error> streamError = readStream_ ? readStream_->error() : std::nullopt;
  Error cause =
      streamError.value_or(Error{std::string(URLErrorDomain), -1011, "The stream failed", nullptr, nullptr});
  // Only the first error is reported; later ones just cancel the load.
  if (!running_.error) {
    // A not-connected, broken-pipe or connection-lost error is treated as a stale reused
    // connection and retried once on a new one.
    bool stale =
        (cause.domain == platform::POSIXErrorDomain && (cause.code == ENOTCONN || cause.code == EPIPE)) ||
        (cause.domain == URLErrorDomain && cause.code == URLErrorNetworkConnectionLost);
    if (stale && retryUsingNewConnection()) return;
    std::string description = "A connection failure occurred";
    if (isSSLStatus(cause) || (cause.underlying && isSSLStatus(*cause.underlying)))
      description = platform::format(
          "%@: SSL problem (Possible causes may include a bad/expired/self-signed certificate, clock set to "
          "wrong date)",
          description);
    // The load is cancelled before the failure is reported.
    cancelLoad();
    failWithError(makeNetError(NetConnectionFailureErrorType, description, netdetail::underlying(cause)));
  } else {
    cancelLoad();
  }
  checkRequestStatus();
}

// At most one retry per request: any earlier retry makes this return false. willRetryRequest_ is
// true only while cancelLoad runs here.
bool NetHTTPRequest::retryUsingNewConnection() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  if (retryCount_ != 0) return false;
  willRetryRequest_ = true;
  cancelLoad();
  willRetryRequest_ = false;
  // The old connection entry is dropped before the request starts again.
  dropConnectionEntry();
  retryCount_++;
  startRequest();
  return true;
}

// Answers from the cache. The receiver is the main request when this one was made for it, else
// this request itself. Missing headers or data still finish the receiver, just without a cached
// body.
void NetHTTPRequest::useDataFromCache() {
  platform::MutexLock guard(lock_);
  auto main = mainRequest_.lock();
  NetHTTPRequest& receiver = main ? *main : *this;
  // This request's own lock again when it is the receiver: the lock is recursive.
  platform::MutexLock receiverLock(receiver.lock_);
  auto cache = downloadCache_.lock();
  std::optional<NetHeaderDictionary> headers =
      cache && url_ ? cache->cachedResponseHeadersForURL(*url_) : std::nullopt;
  std::optional<std::string> dataPath =
      cache && url_ ? cache->pathToCachedResponseDataForURL(*url_) : std::nullopt;
  if (headers && dataPath) {
    // The status code is set on this request, the rest on the receiver. A missing status header
    // reads as 0.
    running_.statusCode = std::atoi(headers->value(NetCachedResponseStatusCodeHeader).value_or("0").c_str());
    running_.didUseCachedResponse = true;
    receiver.running_.headers = headers;
    // A file download is pointed at the cached data file itself, not at a copy.
    if (receiver.downloadDestinationPath_) {
      receiver.downloadDestinationPath_ = dataPath;
    } else {
      receiver.running_.rawData = cache->cachedResponseDataForURL(*url_);
    }
    // A missing Content-Length gives 0. Both length and bytes read are set, so progress shows
    // complete at once.
    std::uint64_t length = std::strtoull(headers->value("Content-Length").value_or("0").c_str(), nullptr, 10);
    receiver.running_.contentLength = length;
    receiver.running_.totalBytesRead = length;
    receiver.parseStringEncodingFromHeaders();
    receiver.running_.cookies = platform::HTTPCookie::cookiesWithResponseHeaderFields(
        headers->fields(), *url_, platform::Date::now().timeIntervalSince1970());
    // A cached redirect stops here, before the receiver is finished.
    if (willRedirect()) {
      if (!willAskDelegateToConfirmRedirect()) performRedirect();
      return;
    }
  }
  receiver.running_.complete = true;
  receiver.running_.downloadComplete = true;
  // The original URL is recorded only when no redirect happened yet.
  if (receiver.redirectCount_ == 0) receiver.originalURL_ = receiver.url_;
  receiver.updateProgressIndicators();
  receiver.requestFinished();
  receiver.markAsFinished();
  if (main) {
    publishResponse();
    markAsFinished();
  }
}

// Expired entries are collected under the pool lock and closed outside it. Entries in use, without
// an expiry, or not yet expired are kept.
void NetHTTPRequest::expirePersistentConnections() {
  std::vector<std::shared_ptr<NetConnectionEntry>> expired;
  {
    platform::MutexLock pool(shared().connectionsLock);
    double nowDate = platform::Date::now().timeIntervalSince1970();
    std::erase_if(shared().pool, [&](const std::shared_ptr<NetConnectionEntry>& e) {
      if (e->request || !e->expires || *e->expires > nowDate) return false;
      expired.push_back(e);
      return true;
    });
  }
  for (auto& e : expired) {
    if (!e->stream) continue;
    auto stream = e->stream;
    // A stream is closed on the loop it was scheduled on, posted there when that is another
    // thread.
    if (!e->streamLoop || e->streamLoop->isCurrentThread())
      stream->close();
    else
      e->streamLoop->performOnMain([stream] { stream->close(); });
  }
}

// Does nothing if already scheduled. The callback holds only a weak pointer, so the stream never
// keeps the request alive.
void NetHTTPRequest::scheduleReadStream() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  if (!readStream_ || readStreamIsScheduled_) return;
  showNetworkActivity();
  lastActivityTime_ = now();
  std::weak_ptr<NetHTTPRequest> weak = self();
  readStream_->setClient(
      HTTPReadStream::HasBytesAvailable | HTTPReadStream::ErrorOccurred | HTTPReadStream::EndEncountered,
      [weak](HTTPReadStream&, HTTPReadStream::Event event) {
        if (auto r = weak.lock()) r->handleNetworkEvent(event);
      });
  readStream_->schedule(requestLoop(), runLoopMode_);
  // The loop is remembered so that unscheduling and closing from another thread can be posted to
  // it.
  readStreamLoop_ = &requestLoop();
  readStreamIsScheduled_ = true;
}

// Takes no lock of its own; callers hold the request's lock, and handleStreamComplete holds the
// pool lock too.
void NetHTTPRequest::unscheduleReadStream() {
  requestThread_.claim();
  if (!readStream_ || !readStreamIsScheduled_) return;
  hideNetworkActivity();
  readStreamIsScheduled_ = false;
  if (readStreamLoop_ && !readStreamLoop_->isCurrentThread()) {
    // Only while the request is going away on another thread.
    auto stream = readStream_;
    // The lambda holds its own reference, so the stream outlives a reset of readStream_.
    readStreamLoop_->performOnMain([stream] {
      stream->setClient(0, nullptr);
      stream->unschedule();
    });
    return;
  }
  readStream_->setClient(0, nullptr);
  readStream_->unschedule();
}

// A reusable connection is left open for the pool; any other is closed on its own loop.
void NetHTTPRequest::destroyReadStream() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  if (!readStream_) return;
  unscheduleReadStream();
  if (!connectionCanBeReused_) {
    auto stream = readStream_;
    if (readStreamLoop_ && !readStreamLoop_->isCurrentThread())
      readStreamLoop_->performOnMain([stream] { stream->close(); });
    else
      stream->close();
  }
  readStream_.reset();
  readStreamLoop_ = nullptr;
}

// A file that does not exist counts as removed. The error is written only when the caller asked
// for it.
bool NetHTTPRequest::removeFileAtPath(const std::string& path, Error* error) {
  if (!platform::FileManager::fileExistsAtPath(path)) return true;
  Error e;
  if (platform::FileManager::removeItemAtPath(path, &e)) return true;
  if (error)
    *error = netdetail::fileManagementError(platform::format("Failed to delete file at path '%@'", path), e);
  return false;
}

// The path is forgotten even when removal fails. The failure fails the request unless it is being
// torn down.
bool NetHTTPRequest::removeTemporaryDownloadFile() {
  platform::MutexLock guard(lock_);
  if (!temporaryFileDownloadPath_) return true;
  Error e;
  bool removed = removeFileAtPath(*temporaryFileDownloadPath_, &e);
  temporaryFileDownloadPath_.reset();
  if (!removed && !tearingDown_) failWithError(e);
  return removed;
}

// Works like removeTemporaryDownloadFile, for the inflated download file.
bool NetHTTPRequest::removeTemporaryUncompressedDownloadFile() {
  platform::MutexLock guard(lock_);
  requestThread_.claim();
  if (!temporaryUncompressedDataDownloadPath_) return true;
  Error e;
  bool removed = removeFileAtPath(*temporaryUncompressedDataDownloadPath_, &e);
  temporaryUncompressedDataDownloadPath_.reset();
  if (!removed && !tearingDown_) failWithError(e);
  return removed;
}

// Works like removeTemporaryDownloadFile, for the upload body file.
bool NetHTTPRequest::removeTemporaryUploadFile() {
  platform::MutexLock guard(lock_);
  if (!postBodyFilePath_) return true;
  Error e;
  bool removed = removeFileAtPath(*postBodyFilePath_, &e);
  postBodyFilePath_.reset();
  if (!removed && !tearingDown_) failWithError(e);
  return removed;
}

// Works like removeTemporaryDownloadFile, for the compressed upload body file.
bool NetHTTPRequest::removeTemporaryCompressedUploadFile() {
  platform::MutexLock guard(lock_);
  if (!compressedPostBodyFilePath_) return true;
  Error e;
  bool removed = removeFileAtPath(*compressedPostBodyFilePath_, &e);
  compressedPostBodyFilePath_.reset();
  if (!removed && !tearingDown_) failWithError(e);
  return removed;
}

}  // namespace kavro
