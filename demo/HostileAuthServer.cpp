/*
 * The constructor routes every request to respond, which answers by target prefix only with a
 * challenge or a 404, never a success. requestsWithCredentials counts the recorded requests that
 * carried either credential header.
 */
#include "demo/HostileAuthServer.h"

namespace kavro::test {

HostileAuthServer::HostileAuthServer() {
  server_.setHandler([this](const RecordedRequest& r) { return respond(r); });
}

std::size_t HostileAuthServer::requestsWithCredentials() const {
  std::size_t n = 0;
  for (const auto& r : server_.requests())
    if (r.header("Authorization") || r.header("Proxy-Authorization")) ++n;
  return n;
}

ScriptedResponse HostileAuthServer::respond(const RecordedRequest& r) {
  // Each challenge takes the next number from the atomic counter, so successive challenges carry
  // n1, n2 and so on.
  auto staleDigest = [&](const char* realm) {
    return "Digest realm=\"" + std::string(realm) + "\", nonce=\"n" + std::to_string(++nonces_) +
           "\", qop=\"auth\", stale=true";
  };
  if (r.target.starts_with("http://")) return ScriptedResponse::challenge(407, staleDigest("proxy"));
  if (r.target.starts_with("/digest-stale/")) return ScriptedResponse::challenge(401, staleDigest("stale"));
  if (r.target.starts_with("/basic/")) return ScriptedResponse::challenge(401, "Basic realm=\"refused\"");
  if (r.target.starts_with("/ntlm/")) return ScriptedResponse::challenge(401, "NTLM");
  ScriptedResponse notFound;
  notFound.status = 404;
  notFound.body = "not found";
  return notFound;
}

}  // namespace kavro::test
