#include <gtest/gtest.h>

#include <cstring>

#include "kit/base64/Base64.h"
#include "platform/crypto/Digest.h"
#include "platform/net/HTTPAuthentication.h"
#include "tests/kit/http/HttpTestSupport.h"
#include "tests/support/LoopbackSocksProxy.h"

using namespace httptest;
using Calls = std::vector<std::string>;

namespace {

class NetHTTPRequestAuthenticationTest : public HttpTest {
 protected:
  // Answers 401 unless the request carries Basic credentials for user:secret.
  void basicServer(std::string expectedUser = "user", std::string expectedPassword = "secret") {
    std::string good =
        "Basic " + *kavro::base64EncodeData(platform::dataFromString(expectedUser + ":" + expectedPassword));
    server.setHandler([good](const RecordedRequest& r) {
      if (r.header("Authorization") == good) return ScriptedResponse::ok("welcome");
      return ScriptedResponse::challenge(401, "Basic realm=\"kavro\"");
    });
  }
};

std::string param(const std::string& header, const std::string& name) {
  for (auto& ch : platform::HTTPAuthentication::parseChallenges(header))
    if (auto v = ch.param(name)) return *v;
  return "";
}

std::string md5hex(const std::string& s) { return platform::hexString(platform::md5(s)); }

std::string utf16leToAscii(const platform::Data& d, std::size_t offset, std::size_t length) {
  std::string out;
  for (std::size_t i = offset; i + 1 < offset + length && i + 1 < d.size(); i += 2)
    out += static_cast<char>(d[i]);
  return out;
}

std::string field(const platform::Data& m, std::size_t at) {
  std::size_t length = m[at] | m[at + 1] << 8;
  std::size_t offset = m[at + 4] | m[at + 5] << 8;
  return utf16leToAscii(m, offset, length);
}

TEST_F(NetHTTPRequestAuthenticationTest, BasicChallengeThenSessionCredentials) {
  basicServer();
  auto r = make("/secret");
  r->setUsername("user");
  r->setPassword("secret");
  auto rec = run(r);
  EXPECT_EQ(rec->calls, (Calls{"started", "headers", "started", "headers", "finished"}));
  EXPECT_EQ(r->responseString(), "welcome");
  EXPECT_EQ(r->authenticationScheme(), "Basic");
  EXPECT_EQ(r->authenticationRealm(), "kavro");
  EXPECT_EQ(r->authenticationRetryCount(), 1);
  ASSERT_EQ(NetHTTPRequest::sessionCredentialsStore().size(), 1u);
  EXPECT_EQ(server.requestCount(), 2u);

  // Another request to the server: the stored credentials go out before any challenge.
  auto again = make("/other");
  run(again);
  EXPECT_EQ(again->responseString(), "welcome");
  EXPECT_EQ(server.requestCount(), 3u);
  EXPECT_TRUE(server.requests().back().header("Authorization"));

  // Another host on the same scheme and port (reached through the server as a proxy) is not
  // offered them, before the challenge or after it.
  auto elsewhere = NetHTTPRequest::requestWithURL(
      url("http://elsewhere.test:" + std::to_string(server.port()) + "/other"));
  elsewhere->setProxyHost("127.0.0.1");
  elsewhere->setProxyPort(server.port());
  elsewhere->setShouldPresentAuthenticationDialog(false);
  EXPECT_EQ(run(elsewhere)->calls.back(), "failed 3");
  ASSERT_GT(server.requestCount(), 3u);
  for (std::size_t i = 3; i < server.requestCount(); ++i) {
    EXPECT_EQ(server.requests()[i].target,
              "http://elsewhere.test:" + std::to_string(server.port()) + "/other");
    EXPECT_FALSE(server.requests()[i].header("Authorization"));
  }
}

TEST_F(NetHTTPRequestAuthenticationTest, PreemptiveBasicAndCallerHeaders) {
  basicServer();
  auto r = make("/secret");
  r->setUsername("user");
  r->setPassword("secret");
  r->setAuthenticationScheme("Basic");
  run(r);
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(r->responseString(), "welcome");

  // A caller's own header is left alone (and fails here).
  NetHTTPRequest::clearSession();
  auto own = make("/secret");
  own->addRequestHeader("Authorization", "Bearer token");
  own->setUsername("user");
  own->setPassword("secret");
  own->setAuthenticationScheme("Basic");
  own->setShouldPresentCredentialsBeforeChallenge(true);
  run(own);
  EXPECT_EQ(server.requests().at(1).header("Authorization"), "Bearer token");
}

TEST_F(NetHTTPRequestAuthenticationTest, RefusedCredentialsFailAndLeaveTheSession) {
  basicServer();
  auto r = make("/secret");
  r->setUsername("user");
  r->setPassword("wrong");
  auto rec = run(r);
  EXPECT_EQ(rec->calls.back(), "failed 3");
  EXPECT_EQ(r->error()->localizedDescription, "Authentication needed");
  EXPECT_TRUE(NetHTTPRequest::sessionCredentialsStore().empty());

  // Nobody to ask and nothing to send: the same failure at the first challenge.
  auto bare = make("/secret");
  EXPECT_EQ(run(bare)->calls.back(), "failed 3");

  // Credentials in the URL come first.
  auto inURL = NetHTTPRequest::requestWithURL(
      url("http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/s"));
  inURL->setUsername("user");
  inURL->setPassword("wrong");
  run(inURL);
  EXPECT_EQ(inURL->responseString(), "welcome");
}

TEST_F(NetHTTPRequestAuthenticationTest, DelegateSuppliesCredentials) {
  basicServer();
  auto rec = std::make_shared<AuthenticatingRecorder>();
  bool blockCalled = false;
  rec->onAuthenticationNeeded = [](NetHTTPRequest& r) {
    r.setUsername("user");
    r.setPassword("secret");
    r.retryUsingSuppliedCredentials();
  };
  auto r = make("/secret", rec);
  r->setAuthenticationNeededBlock([&] { blockCalled = true; });
  run(r, rec);
  EXPECT_EQ(r->responseString(), "welcome");
  EXPECT_FALSE(blockCalled);
  EXPECT_EQ(std::count(rec->calls.begin(), rec->calls.end(), "authentication"), 1);

  // A delegate that gives up ends the request as unauthenticated.
  NetHTTPRequest::clearSession();
  auto giveUp = std::make_shared<AuthenticatingRecorder>();
  giveUp->onAuthenticationNeeded = [](NetHTTPRequest& r) { r.cancelAuthentication(); };
  auto r2 = make("/secret", giveUp);
  EXPECT_EQ(run(r2, giveUp)->calls.back(), "failed 3");
}

TEST_F(NetHTTPRequestAuthenticationTest, Digest) {
  server.setHandler([](const RecordedRequest& r) {
    auto auth = r.header("Authorization");
    if (auth && auth->rfind("Digest ", 0) == 0) {
      std::string ha1 = md5hex("user:digest-realm:secret");
      std::string ha2 = md5hex(r.method + ":" + param(*auth, "uri"));
      std::string expected = md5hex(ha1 + ":" + param(*auth, "nonce") + ":" + param(*auth, "nc") + ":" +
                                    param(*auth, "cnonce") + ":" + param(*auth, "qop") + ":" + ha2);
      if (param(*auth, "response") == expected && param(*auth, "opaque") == "op" &&
          param(*auth, "uri") == r.target)
        return ScriptedResponse::ok("digest ok");
    }
    return ScriptedResponse::challenge(
        401, "Digest realm=\"digest-realm\", nonce=\"n0nce\", qop=\"auth,auth-int\", opaque=\"op\"");
  });
  auto r = make("/d?x=1");
  r->setUsername("user");
  r->setPassword("secret");
  run(r);
  EXPECT_EQ(r->responseString(), "digest ok");
  EXPECT_EQ(r->authenticationScheme(), "Digest");

  // The session's Digest credentials go out on the next request, with the next nonce count.
  auto next = make("/d2");
  run(next);
  EXPECT_EQ(next->responseString(), "digest ok");
  EXPECT_EQ(param(*server.requests().back().header("Authorization"), "nc"), "00000002");

  auto wrong = make("/d3");
  wrong->setUsername("user");
  wrong->setPassword("bad");
  NetHTTPRequest::clearSession();
  EXPECT_EQ(run(wrong)->calls.back(), "failed 3");
}

TEST_F(NetHTTPRequestAuthenticationTest, NTLMHandshakeOnOneConnection) {
  std::size_t negotiateConnection = 0;
  std::string user, domain;
  server.setHandler([&](const RecordedRequest& r) {
    auto auth = r.header("Authorization");
    if (!auth) return ScriptedResponse::challenge(401, "NTLM");
    auto message = *kavro::base64DecodeString(auth->substr(5));
    if (message[8] == 1) {
      negotiateConnection = r.connection;
      platform::Data type2(48, 0);
      std::memcpy(type2.data(), "NTLMSSP", 8);
      type2[8] = 2;
      type2[16] = 48;  // empty target name at the end
      type2[20] = 0x05;
      type2[21] = 0x82;
      for (int i = 0; i < 8; ++i) type2[24 + i] = static_cast<std::uint8_t>(i + 1);
      type2[44] = 48;  // empty target information
      return ScriptedResponse::challenge(401, "NTLM " + *kavro::base64EncodeData(type2));
    }
    user = field(message, 36);
    domain = field(message, 28);
    if (r.connection != negotiateConnection) return ScriptedResponse::challenge(401, "NTLM");
    return ScriptedResponse::ok("ntlm ok");
  });
  auto r = make("/n");
  r->setUsername("CORP\\alice");
  r->setPassword("pw");
  run(r);
  EXPECT_EQ(r->responseString(), "ntlm ok");
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(domain, "CORP");
  EXPECT_EQ(r->authenticationRetryCount(), 2);

  // Refused after the authenticate message: no third attempt.
  server.setHandler([&](const RecordedRequest& r) {
    auto auth = r.header("Authorization");
    if (auth && (*kavro::base64DecodeString(auth->substr(5)))[8] == 1) {
      platform::Data type2(48, 0);
      std::memcpy(type2.data(), "NTLMSSP", 8);
      type2[8] = 2;
      return ScriptedResponse::challenge(401, "NTLM " + *kavro::base64EncodeData(type2));
    }
    return ScriptedResponse::challenge(401, "NTLM");
  });
  NetHTTPRequest::clearSession();
  auto refused = make("/n");
  refused->setUsername("alice");
  refused->setPassword("pw");
  EXPECT_EQ(run(refused)->calls.back(), "failed 3");
  EXPECT_EQ(refused->authenticationRetryCount(), 2);
}

TEST_F(NetHTTPRequestAuthenticationTest, ProxyAuthentication) {
  std::string good = "Basic " + *kavro::base64EncodeData(platform::dataFromString("puser:ppass"));
  server.setHandler([good](const RecordedRequest& r) {
    if (r.header("Proxy-Authorization") != good)
      return ScriptedResponse::challenge(407, "Basic realm=\"proxy\"");
    return ScriptedResponse::ok("via proxy " + r.target);
  });
  auto r = NetHTTPRequest::requestWithURL(url("http://far.example/page"));
  r->setProxyHost("127.0.0.1");
  r->setProxyPort(server.port());
  r->setProxyUsername("puser");
  r->setProxyPassword("ppass");
  auto rec = run(r);
  EXPECT_EQ(r->responseString(), "via proxy http://far.example/page");
  EXPECT_EQ(r->proxyAuthenticationScheme(), "Basic");
  EXPECT_EQ(r->proxyType(), std::string(platform::ProxyTypeHTTP));
  ASSERT_EQ(NetHTTPRequest::sessionProxyCredentialsStore().size(), 1u);

  // The next request through the proxy presents them at once.
  auto next = NetHTTPRequest::requestWithURL(url("http://far.example/next"));
  next->setProxyHost("127.0.0.1");
  next->setProxyPort(server.port());
  std::size_t before = server.requestCount();
  run(next);
  EXPECT_EQ(server.requestCount(), before + 1);
  EXPECT_EQ(next->responseString(), "via proxy http://far.example/next");

  // Without credentials: the authentication error.
  NetHTTPRequest::resetForTesting();
  auto none = NetHTTPRequest::requestWithURL(url("http://far.example/x"));
  none->setProxyHost("127.0.0.1");
  none->setProxyPort(server.port());
  none->setShouldPresentProxyAuthenticationDialog(false);
  EXPECT_EQ(run(none)->calls.back(), "failed 3");
}

TEST_F(NetHTTPRequestAuthenticationTest, KeychainCredentialsAreSavedAndFound) {
  basicServer();
  auto r = make("/secret");
  r->setUsername("user");
  r->setPassword("secret");
  r->setUseKeychainPersistence(true);
  run(r);
  auto saved = NetHTTPRequest::savedCredentialsForHost("127.0.0.1", server.port(), "http", "kavro");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->username, "user");

  // A later process (a fresh store over the same home) finds them.
  platform::CredentialStorage::destroySharedCredentialStorage();
  NetHTTPRequest::clearSession();
  auto later = make("/secret");
  later->setUseKeychainPersistence(true);
  run(later);
  EXPECT_EQ(later->responseString(), "welcome");
  NetHTTPRequest::removeCredentialsForHost("127.0.0.1", server.port(), "http", "kavro");
  EXPECT_FALSE(NetHTTPRequest::savedCredentialsForHost("127.0.0.1", server.port(), "http", "kavro"));
}

}  // namespace
