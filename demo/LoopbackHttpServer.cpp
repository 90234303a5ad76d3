/*
 * Runs an HTTP/1.1 server on a loopback port for tests, with TLS when the options carry an
 * identity. An accept thread starts one thread per connection. Each connection thread parses
 * request heads and bodies, records every request, and answers with the next queued
 * ScriptedResponse, else the handler's answer, else a 404. The queue, handler, recorded requests,
 * connection list and counters are shared under mutex_. idleChanged_ lets closeIdleConnections
 * wait for connections to get back to a read, and stopped_ releases answers held until stop. A
 * connection thread that ends hands itself to finished_, to be joined by the accept loop or by
 * stop; the destructor calls stop.
 */
#include "demo/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "demo/LoopbackSocket.h"

namespace kavro::test {

namespace {

// A request body larger than any test sends is not read: its connection ends.
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

// The sizes must match first. Each byte is then compared after tolower, cast to unsigned char so
// that bytes above 127 are not passed as negative values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns the first match, so a header given twice yields its first value; a missing header yields
// nullopt.
std::optional<std::string> find(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (equalsIgnoringCase(n, name)) return v;
  return std::nullopt;
}

// Codes not listed get the word "Status": for example, 418 makes the status line "HTTP/1.1 418
// Status".
std::string reasonFor(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Zero or negative durations return at once, so an unset delay costs nothing.
void sleepFor(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return find(headers, name);
}

ScriptedResponse ScriptedResponse::ok(std::string body, HeaderList headers) {
  ScriptedResponse r;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

ScriptedResponse ScriptedResponse::redirect(int status, std::string location) {
  ScriptedResponse r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}};
  r.body = "moved";
  return r;
}

ScriptedResponse ScriptedResponse::challenge(int status, std::string challenge) {
  ScriptedResponse r;
  r.status = status;
  // Only 407 gets Proxy-Authenticate; every other status carries WWW-Authenticate.
  r.headers = {{status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate", std::move(challenge)}};
  r.body = "authentication needed";
  return r;
}

// One accepted socket. index is its 1-based place in accept order. fd becomes -1 and ssl becomes
// null once finished. idle is true while the thread waits for a new request head with nothing
// buffered; stop and closeIdleConnections read fd and idle under mutex_.
struct LoopbackHttpServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  std::size_t index = 0;
  std::thread thread;
  bool idle = false;
  std::string pending;  // bytes read but not yet used
  std::string clientSubject;
  std::string serverName;

  // Reads more bytes into pending; false at the end or on an error.
  bool readMore() {
    char buf[16384];
    // SSL_read and recv both return zero or less on close or error, and either ends the
    // connection's loop.
    long n = ssl ? SSL_read(ssl, buf, sizeof buf) : ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  // Writes may be partial, so this loops until every byte has gone. MSG_NOSIGNAL keeps a closed
  // plain peer from raising SIGPIPE.
  bool writeAll(std::string_view data) {
    while (!data.empty()) {
      long n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                   : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Options{}) {}

LoopbackHttpServer::LoopbackHttpServer(Options options) : options_(std::move(options)) {
  // A TLS peer that has gone must not kill the test process.
  signal(SIGPIPE, SIG_IGN);
  if (options_.tls) {
    // The certificate and key are parsed from PEM text in memory. The context keeps its own
    // references, so the local ones are freed once installed.
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    auto loadPEM = [](const std::string& pem) {
      return BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    };
    BIO* certBio = loadPEM(options_.tls->certificatePEM);
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = loadPEM(options_.tls->privateKeyPEM);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    if (!ctx || !cert || !key || SSL_CTX_use_certificate(ctx, cert) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key) != 1)
      throw std::runtime_error("loopback server: bad TLS identity");
    X509_free(cert);
    EVP_PKEY_free(key);
    // The CA goes both into the trust store and into the list of acceptable CAs sent with the
    // certificate request.
    if (options_.clientCACertificatePEM) {
      BIO* caBio = loadPEM(*options_.clientCACertificatePEM);
      X509* ca = PEM_read_bio_X509(caBio, nullptr, nullptr, nullptr);
      BIO_free(caBio);
      X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca);
      SSL_CTX_add_client_CA(ctx, ca);
      X509_free(ca);
      // Ask, but let a client without a certificate in (the test checks what came).
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    }
    sslContext_ = ctx;
  }
  // The TLS context is complete before the accept thread starts, so every connection thread sees
  // it.
  listenFd_ = listenOnLoopback(128, port_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

// stop joins every connection thread before the TLS context they use is freed.
LoopbackHttpServer::~LoopbackHttpServer() {
  stop();
  if (sslContext_) SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
}

std::string LoopbackHttpServer::url(std::string_view path) const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

void LoopbackHttpServer::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Queued answers are used first-in first-out, one per request, ahead of any handler.
void LoopbackHttpServer::enqueue(ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(response));
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t LoopbackHttpServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

// Counts every connection ever accepted, closed ones included.
std::size_t LoopbackHttpServer::connectionCount() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::size_t LoopbackHttpServer::tlsHandshakeFailures() const {
  std::lock_guard lock(mutex_);
  return tlsFailures_;
}

// Waits up to two seconds for every open connection to become idle, then shuts down only the idle
// ones; a connection still busy after the wait stays open. shutdown, not close, makes the serving
// thread's read fail, so that thread closes the descriptor itself.
void LoopbackHttpServer::closeIdleConnections() {
  std::unique_lock lock(mutex_);
  // A connection that has just sent its answer may not be back at its next read yet: give it a
  // moment, so a client that saw the answer finds the connection closed.
  idleChanged_.wait_for(lock, std::chrono::seconds(2), [&] {
    for (auto& c : connections_)
      if (c->fd >= 0 && !c->idle) return false;
    return true;
  });
  for (auto& c : connections_)
    if (c->idle && c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
}

// Safe to call twice: stopping_ makes the second call return. Shutting down the listening socket
// wakes accept4, and shutting down each connection ends its pending read.
void LoopbackHttpServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    for (auto& c : connections_)
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
  // Releases any respond call waiting under holdWithoutResponse.
  stopped_.notify_all();
  // The accept thread is joined first, so no connection is added while the threads are gathered.
  if (acceptThread_.joinable()) acceptThread_.join();
  // No connection comes any more: join the open ones and those that ended.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(finished_);
    for (auto& c : connections_) threads.push_back(std::move(c->thread));
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
  ::close(listenFd_);
  listenFd_ = -1;
}

void LoopbackHttpServer::joinFinished() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(finished_);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

// accept4 blocks until a client arrives or the listening socket is shut down. A failed accept is
// retried unless the server is stopping.
void LoopbackHttpServer::acceptLoop() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A server that takes connection after connection keeps only the threads of the open ones:
    // each ended thread still holds its stack until it is joined.
    joinFinished();
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Shared between connections_ and the thread, so finish can erase it from the list while the
    // thread still uses it.
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    connections_.push_back(c);
    // Pre-increment numbers the first connection 1.
    c->index = ++accepted_;
    c->thread = std::thread([this, c] { serve(c); });
  }
}

// The handler is copied under the lock and called without it, so a handler may itself call
// requests() or enqueue without deadlock.
ScriptedResponse LoopbackHttpServer::responseFor(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
      ScriptedResponse r = std::move(queue_.front());
      queue_.pop_front();
      return r;
    }
    handler = handler_;
  }
  if (handler) {
    // A handler's failure is its request's alone: answered as a server error, and the server goes
    // on (thrown out of a connection's thread it would end the process).
    try {
      return handler(request);
    } catch (const std::exception& e) {
      ScriptedResponse failed;
      failed.status = 500;
      failed.body = std::string("the handler failed: ") + e.what();
      return failed;
    } catch (...) {
      ScriptedResponse failed;
      failed.status = 500;
      failed.body = "the handler failed";
      return failed;
    }
  }
  ScriptedResponse r;
  r.status = 404;
  r.body = "no scripted response";
  return r;
}

void LoopbackHttpServer::serve(std::shared_ptr<Connection> c) {
  // Runs under mutex_ and sets fd to -1, so stop and closeIdleConnections skip a connection that
  // is already closed.
  auto finish = [&] {
    std::lock_guard lock(mutex_);
    if (c->ssl) SSL_free(c->ssl);
    c->ssl = nullptr;
    ::close(c->fd);
    c->fd = -1;
    // The last thing this thread does: hand itself over to be joined.
    finished_.push_back(std::move(c->thread));
    std::erase(connections_, c);
  };
  if (sslContext_) {
    c->ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
    SSL_set_fd(c->ssl, c->fd);
    // A failed handshake is only counted; no request is recorded for that connection.
    if (SSL_accept(c->ssl) != 1) {
      ERR_clear_error();
      {
        std::lock_guard lock(mutex_);
        ++tlsFailures_;
      }
      finish();
      return;
    }
    // The client certificate's common name is copied into a 256-byte buffer, so longer names are
    // cut.
    if (const char* sni = SSL_get_servername(c->ssl, TLSEXT_NAMETYPE_host_name)) c->serverName = sni;
    if (X509* peer = SSL_get1_peer_certificate(c->ssl)) {
      char cn[256] = {0};
      X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
      c->clientSubject = cn;
      X509_free(peer);
    }
  }
  for (;;) {
    // The request head.
    std::size_t headEnd;
    {
      std::lock_guard lock(mutex_);
      // Bytes already buffered, such as a pipelined request, mean the connection is not idle.
      c->idle = c->pending.empty();
    }
    idleChanged_.notify_all();
    bool ok = true;
    // Reads until a blank line ends the head; any byte read marks the connection busy. A close in
    // the middle of a head ends the connection.
    while ((headEnd = c->pending.find("\r\n\r\n")) == std::string::npos && (ok = c->readMore())) {
      std::lock_guard lock(mutex_);
      c->idle = false;
    }
    if (!ok) break;
    {
      std::lock_guard lock(mutex_);
      c->idle = false;
    }
    RecordedRequest req;
    req.connection = c->index;
    req.clientCertificateSubject = c->clientSubject;
    req.serverName = c->serverName;
    // For example, pending "GET /a HTTP/1.1\r\nHost: x\r\n\r\nrest" leaves the head without its
    // blank line and keeps "rest" in pending.
    std::string head = c->pending.substr(0, headEnd);
    c->pending.erase(0, headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    // Splits at the first and the last space, so "GET /a HTTP/1.1" gives GET, /a and HTTP/1.1. A
    // line with fewer than two spaces ends the connection.
    std::size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) break;
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = requestLine.substr(sp2 + 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        // Leading spaces of a value are skipped, trailing ones kept; a line without a colon is
        // dropped.
        std::size_t v = line.find_first_not_of(' ', colon + 1);
        req.headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
      }
      pos = e + 2;
    }
    // The request body.
    if (auto te = req.header("Transfer-Encoding"); te && equalsIgnoringCase(*te, "chunked")) {
      req.chunked = true;
      for (;;) {
        std::size_t e;
        while ((e = c->pending.find("\r\n")) == std::string::npos && (ok = c->readMore())) {
        }
        if (!ok) break;
        std::size_t size = 0;
        const std::string sizeLine = c->pending.substr(0, e);
        const auto [end, error] =
            std::from_chars(sizeLine.data(), sizeLine.data() + sizeLine.size(), size, 16);
        // A size that does not read, or more than a test ever sends, ends the connection.
        if (error != std::errc() || end == sizeLine.data() || size > kMaxBodyBytes - req.body.size()) {
          ok = false;
          break;
        }
        c->pending.erase(0, e + 2);
        // Waits for the chunk's data plus its closing CRLF; the zero-size chunk consumes just that
        // CRLF.
        while (c->pending.size() < size + 2 && (ok = c->readMore())) {
        }
        if (!ok) break;
        req.body += c->pending.substr(0, size);
        c->pending.erase(0, size + 2);
        if (size == 0) break;
      }
      if (!ok) break;
    } else if (auto cl = req.header("Content-Length")) {
      std::size_t length = 0;
      const auto [end, error] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
      // The whole value must be decimal digits: "12 " or "+12" ends the connection.
      if (error != std::errc() || end != cl->data() + cl->size() || length > kMaxBodyBytes) break;
      while (c->pending.size() < length && (ok = c->readMore())) {
      }
      if (!ok) break;
      req.body = c->pending.substr(0, length);
      c->pending.erase(0, length);
    }
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer is chosen, so a handler calling requests() sees its own
      // request.
      requests_.push_back(req);
    }
    ScriptedResponse response = responseFor(req);
    // A false return from respond closes the connection.
    if (!respond(*c, req, response)) break;
  }
  finish();
}

// Returns whether the connection should read another request.
bool LoopbackHttpServer::respond(Connection& c, const RecordedRequest& req, const ScriptedResponse& r) {
  sleepFor(r.delayBeforeResponse);
  if (r.closeWithoutResponse) return false;
  // Holds the connection open, without an answer, until stop; then it closes.
  if (r.holdWithoutResponse) {
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return stopping_; });
    return false;
  }
  // Tunnels only for a CONNECT request; when the relay ends, the connection closes.
  if (r.tunnelToPort && req.method == "CONNECT") {
    if (!c.writeAll("HTTP/1.1 200 Connection established\r\n\r\n")) return false;
    relay(c, *r.tunnelToPort);
    return false;
  }
  // closeAfterBytes cuts the answer short: send writes only what the budget allows, then reports
  // false. For example, with a budget of 10 and a 30-byte head, 10 bytes go out and the connection
  // closes.
  std::size_t budget = r.closeAfterBytes.value_or(SIZE_MAX);
  auto send = [&](std::string_view data) {
    if (data.size() > budget) {
      c.writeAll(data.substr(0, budget));
      budget = 0;
      return false;
    }
    budget -= data.size();
    return c.writeAll(data);
  };
  // A raw answer is sent byte for byte, and only keepAlive decides whether the connection stays
  // open.
  if (r.raw) {
    if (!send(*r.raw)) return false;
    return r.keepAlive;
  }
  bool chunked = !r.chunkSizes.empty();
  // HEAD requests and 204, 304 and 1xx statuses never carry a body, even when one is scripted.
  bool noBody =
      req.method == "HEAD" || r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200);
  std::string head = r.version + " " + std::to_string(r.status) + " " +
                     (r.reason.empty() ? reasonFor(r.status) : r.reason) + "\r\n";
  for (const auto& [n, v] : r.headers) head += n + ": " + v + "\r\n";
  // A Content-Length is added only when there is no chunking, no omitContentLength, none given,
  // and a status of 200 or above other than 204 and 304. For HEAD it states the scripted body's
  // size.
  if (chunked) {
    if (!find(r.headers, "Transfer-Encoding")) head += "Transfer-Encoding: chunked\r\n";
  } else if (!r.omitContentLength && !find(r.headers, "Content-Length") && r.status != 204 &&
             r.status != 304 && r.status >= 200) {
    head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  }
  // Without a Content-Length the body ends only at close, so keep-alive is dropped.
  bool keepAlive = r.keepAlive && !r.omitContentLength;
  if (auto conn = req.header("Connection"); conn && equalsIgnoringCase(*conn, "close")) keepAlive = false;
  if (!keepAlive && !find(r.headers, "Connection")) head += "Connection: close\r\n";
  head += "\r\n";
  if (!send(head)) return false;
  if (!noBody) {
    if (chunked) {
      std::size_t pos = 0, i = 0;
      while (pos < r.body.size()) {
        // Chunk i takes chunkSizes[i], and the last size repeats; a size of zero means the rest of
        // the body. For example, a 10-byte body with chunkSizes {3} goes out as 3, 3, 3 and 1.
        std::size_t size = std::min(r.chunkSizes[std::min(i, r.chunkSizes.size() - 1)], r.body.size() - pos);
        if (size == 0) size = r.body.size() - pos;
        char hex[32];
        std::snprintf(hex, sizeof hex, "%zx\r\n", size);
        if (!send(std::string(hex) + r.body.substr(pos, size) + "\r\n")) return false;
        pos += size;
        ++i;
        if (pos < r.body.size()) sleepFor(r.delayBetweenChunks);
      }
      // A zero-size chunk ends the body, followed by any trailers and a blank line.
      std::string tail = "0\r\n";
      for (const auto& [n, v] : r.trailers) tail += n + ": " + v + "\r\n";
      if (!send(tail + "\r\n")) return false;
    } else {
      if (!send(r.body)) return false;
    }
  }
  // A budget used up exactly also closes the connection.
  return keepAlive && budget > 0;
}

// Bytes the client sent after its CONNECT head are forwarded first. If the upstream connect fails,
// this returns and the connection closes.
void LoopbackHttpServer::relay(Connection& c, std::uint16_t port) {
  int up = connectToLoopback(port);
  if (up < 0) return;
  if (!c.pending.empty()) {
    ::send(up, c.pending.data(), c.pending.size(), MSG_NOSIGNAL);
    c.pending.clear();
  }
  relayBetween(c.fd, up);
  ::close(up);
}

}  // namespace kavro::test
