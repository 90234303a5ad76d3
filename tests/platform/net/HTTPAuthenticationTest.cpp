#include <gtest/gtest.h>

#include "platform/net/CredentialStorage.h"
#include "platform/net/HTTPAuthentication.h"
#include "tests/support/TempDir.h"

using platform::HTTPAuthentication;
using platform::HTTPMessage;

namespace {

HTTPMessage challenge(int status, const std::string& value) {
  auto m = HTTPMessage::response(status, "");
  m.setHeaderField(HTTPAuthentication::challengeField(status == 407), value);
  return m;
}

HTTPMessage getRequest() { return HTTPMessage::request("GET", *platform::URL::parse("http://h/p?q")); }

}  // namespace

TEST(HTTPAuthentication, ParsesChallengesAndPicksTheStrongest) {
  auto list = HTTPAuthentication::parseChallenges(
      "Basic realm=\"a, b\", Digest realm=\"d\", nonce=\"n\", qop=\"auth\", NTLM, Negotiate abc==");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].param("realm"), "a, b");
  EXPECT_EQ(list[1].param("qop"), "auth");
  EXPECT_EQ(list[2].scheme, "NTLM");
  EXPECT_EQ(list[3].token, "abc==");
  EXPECT_EQ(HTTPAuthentication::createFromResponse(challenge(401, "Basic realm=\"r\", NTLM"))->method(),
            "NTLM");
  auto digest = HTTPAuthentication::createFromResponse(challenge(407, "Digest realm=\"r\", nonce=\"x\""));
  EXPECT_EQ(digest->method(), "Digest");
  EXPECT_TRUE(digest->isForProxy());
  EXPECT_FALSE(HTTPAuthentication::createFromResponse(challenge(401, "Bearer")));
  EXPECT_FALSE(HTTPAuthentication::createFromResponse(HTTPMessage::response(200, "OK")));
}

TEST(HTTPAuthentication, RefusedCredentialsInvalidateButStaleNoncesDoNot) {
  auto basic = HTTPAuthentication::createFromResponse(challenge(401, "Basic realm=\"r\""));
  auto request = getRequest();
  ASSERT_TRUE(basic->applyCredentials({"Aladdin", "open sesame", {}}, request));
  EXPECT_EQ(request.headerField("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  basic->updateFromResponse(challenge(401, "Basic realm=\"r\""));
  platform::Error error;
  EXPECT_FALSE(basic->isValid(&error));
  EXPECT_EQ(error.code, platform::HTTPAuthenticationBadPassword);

  auto digest = HTTPAuthentication::createFromResponse(
      challenge(401, "Digest realm=\"r\", nonce=\"one\", qop=\"auth\""));
  ASSERT_TRUE(digest->applyCredentials({"u", "p", {}}, request));
  digest->updateFromResponse(challenge(401, "Digest realm=\"r\", nonce=\"two\", qop=\"auth\", stale=true"));
  EXPECT_TRUE(digest->isValid());
  ASSERT_TRUE(digest->applyCredentials({"u", "p", {}}, request));
  auto sent = HTTPAuthentication::parseChallenges(*request.headerField("Authorization"));
  EXPECT_EQ(sent[0].param("nonce"), "two");
  EXPECT_EQ(sent[0].param("nc"), "00000001");
  EXPECT_EQ(sent[0].param("uri"), "/p?q");

  // NTLM needs an account domain entry (possibly empty) and starts with its negotiate message.
  auto ntlm = HTTPAuthentication::createFromResponse(challenge(401, "NTLM"));
  EXPECT_TRUE(ntlm->requiresAccountDomain());
  EXPECT_FALSE(ntlm->realm());
  EXPECT_FALSE(ntlm->applyCredentials({"u", "p", {}}, request));
  ASSERT_TRUE(ntlm->applyCredentials({"u", "p", ""}, request));
  EXPECT_EQ(request.headerField("Authorization")->rfind("NTLM TlRMTVNTUAAB", 0), 0u);
}

TEST(CredentialStorage, PermanentCredentialsSurviveTabsLineEndsAndPercentSigns) {
  kavro::test::TempDir dir;
  const std::string file = dir.path() + "/Library/Credentials.txt";
  auto space = platform::ProtectionSpace::server("h\tost", 8080, "http", "realm 100%\n");
  platform::URLCredential odd{"us\ter%41", "p%25a\r\nss\t", platform::URLCredential::Persistence::Permanent};
  platform::URLCredential plain{"ann", "secret", platform::URLCredential::Persistence::Permanent};
  auto other = platform::ProtectionSpace::server("example.org", 443, "https", "kavro");
  {
    platform::CredentialStorage store(file);
    store.setDefaultCredential(odd, space);
    store.setDefaultCredential(plain, other);
  }
  // A later process reads the file back, field for field.
  platform::CredentialStorage later(file);
  EXPECT_EQ(later.defaultCredentialForProtectionSpace(space), odd);
  EXPECT_EQ(later.defaultCredentialForProtectionSpace(other), plain);
  auto near = platform::ProtectionSpace::server("h\tost", 8080, "http", "realm 100%");
  EXPECT_FALSE(later.defaultCredentialForProtectionSpace(near));
}
