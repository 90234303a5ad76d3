#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "demo/LoopbackHttpServer.h"

namespace kavro::test {

// A host that asks for credentials and never takes any, on 127.0.0.1 with a kernel-chosen port:
// what a client must give up on rather than send a password to for ever.
//   /digest-stale/...  Digest, realm "stale": every request, with credentials or without, gets a
//                      fresh nonce and the word that the last one went stale.
//   /basic/...         Basic, realm "refused": every request is refused.
//   /ntlm/...          NTLM: every message, a negotiate too, is refused.
//   http://HOST/...    asked of it as a proxy: Digest "stale" for ever, in Proxy-Authenticate.
// Anything else is a 404. Every request is recorded; count those that carried credentials.
class HostileAuthServer {
 public:
  HostileAuthServer();

  std::uint16_t port() const { return server_.port(); }
  // "http://127.0.0.1:<port>" followed by path.
  std::string url(std::string_view path) const { return server_.url(path); }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::size_t requestCount() const { return server_.requestCount(); }
  // The requests that carried "Authorization" or "Proxy-Authorization".
  std::size_t requestsWithCredentials() const;
  void stop() { server_.stop(); }

 private:
  ScriptedResponse respond(const RecordedRequest& request);

  std::atomic<unsigned> nonces_{0};
  LoopbackHttpServer server_;
};

}  // namespace kavro::test
