#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/crypto/Hmac.h"
#include "platform/crypto/Md4.h"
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

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string toBase64(const Bytes& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    std::uint32_t n = std::uint32_t(in[i]) << 16;
    if (i + 1 < in.size()) n |= std::uint32_t(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= in[i + 2];
    out += Alphabet[(n >> 18) & 63];
    out += Alphabet[(n >> 12) & 63];
    out += i + 1 < in.size() ? Alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? Alphabet[n & 63] : '=';
  }
  return out;
}

Bytes fromBase64(std::string_view in) {
  Bytes out;
  std::uint32_t n = 0;
  int bits = 0;
  for (char c : in) {
    auto at = Alphabet.find(c);
    if (at == std::string_view::npos) break;
    n = (n << 6) | std::uint32_t(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(std::uint8_t(n >> bits));
    }
  }
  return out;
}

std::uint32_t le(const Bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | b.at(at + std::size_t(i));
  return v;
}

Bytes utf16(std::string_view ascii) {
  Bytes out;
  for (char c : ascii) out.insert(out.end(), {std::uint8_t(c), 0});
  return out;
}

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

TEST(HTTPAuthentication, NTLMAnswersTheServersChallengeWithAnAuthenticateMessageItCanCheck) {
  auto ntlm = HTTPAuthentication::createFromResponse(challenge(401, "NTLM"));
  auto request = getRequest();
  ASSERT_TRUE(ntlm->applyCredentials({"Wang", "s3cret", "CORP"}, request));
  const Bytes negotiate = fromBase64(request.headerField("Authorization")->substr(5));
  ASSERT_EQ(negotiate.size(), 32u);
  EXPECT_EQ(le(negotiate, 8, 4), 1u) << "a negotiate message";

  // The server's challenge: eight bytes to prove, and target information the proof covers.
  const Bytes serverChallenge = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes targetInfo = {2, 0, 8, 0, 'C', 0, 'O', 0, 'R', 0, 'P', 0, 0, 0, 0, 0};
  Bytes type2 = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2, 0, 0, 0};
  type2.resize(48, 0);
  std::copy(serverChallenge.begin(), serverChallenge.end(), type2.begin() + 24);
  type2[40] = type2[42] = std::uint8_t(targetInfo.size());
  type2[44] = 48;
  type2.insert(type2.end(), targetInfo.begin(), targetInfo.end());
  ntlm->updateFromResponse(challenge(401, "NTLM " + toBase64(type2)));
  EXPECT_TRUE(ntlm->isValid());
  ASSERT_TRUE(ntlm->applyCredentials({"Wang", "s3cret", "CORP"}, request));
  const std::string header = *request.headerField("Authorization");
  ASSERT_EQ(header.rfind("NTLM ", 0), 0u);
  const Bytes m = fromBase64(header.substr(5));
  ASSERT_GE(m.size(), 64u);
  EXPECT_EQ(Bytes(m.begin(), m.begin() + 8), (Bytes{'N', 'T', 'L', 'M', 'S', 'S', 'P', 0}));
  EXPECT_EQ(le(m, 8, 4), 3u) << "an authenticate message";
  EXPECT_EQ(le(m, 60, 4), 0x00088207u) << "the flags negotiated";

  // Six buffers (LM, NT, domain, user, workstation, session key), each length twice and an
  // offset, laid end to end after the 64-byte header; the session key is empty, at the end.
  std::vector<Bytes> fields;
  std::size_t next = 64;
  for (std::size_t at = 12; at <= 52; at += 8) {
    SCOPED_TRACE(at);
    const std::uint32_t length = le(m, at, 2), offset = le(m, at + 4, 4);
    EXPECT_EQ(le(m, at + 2, 2), length);
    EXPECT_EQ(offset, next);
    ASSERT_LE(offset + length, m.size());
    fields.emplace_back(m.begin() + offset, m.begin() + offset + length);
    next = offset + length;
  }
  EXPECT_EQ(next, m.size());
  EXPECT_TRUE(fields[5].empty());
  EXPECT_EQ(fields[2], utf16("CORP"));
  EXPECT_EQ(fields[3], utf16("Wang"));
  EXPECT_EQ(fields[4], utf16("KAVRO"));

  // NTLMv2: the key is the password's MD4 keyed over the upper-case user and the domain; the NT
  // response proves the server's challenge and a blob that carries the target information, the
  // LM response the server's and the client's challenge.
  const Bytes ntHash = platform::md4(utf16("s3cret"));
  const Bytes key = platform::hmac(platform::DigestAlgorithm::MD5, ntHash, utf16("WANGCORP"));
  const Bytes& nt = fields[1];
  ASSERT_EQ(nt.size(), 16 + 28 + targetInfo.size() + 4);
  const Bytes blob(nt.begin() + 16, nt.end());
  EXPECT_EQ(blob[0], 1);
  EXPECT_EQ(blob[1], 1);
  EXPECT_EQ(Bytes(blob.begin() + 28, blob.begin() + 28 + std::ptrdiff_t(targetInfo.size())), targetInfo);
  Bytes proved = serverChallenge;
  proved.insert(proved.end(), blob.begin(), blob.end());
  EXPECT_EQ(Bytes(nt.begin(), nt.begin() + 16), platform::hmac(platform::DigestAlgorithm::MD5, key, proved));
  const Bytes& lm = fields[0];
  ASSERT_EQ(lm.size(), 24u);
  const Bytes clientChallenge(lm.begin() + 16, lm.end());
  EXPECT_EQ(clientChallenge, Bytes(blob.begin() + 16, blob.begin() + 24)) << "one client challenge in both";
  Bytes lmProved = serverChallenge;
  lmProved.insert(lmProved.end(), clientChallenge.begin(), clientChallenge.end());
  EXPECT_EQ(Bytes(lm.begin(), lm.begin() + 16),
            platform::hmac(platform::DigestAlgorithm::MD5, key, lmProved));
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

TEST(CredentialStorage, TwoProcessesOnOneHomeKeepEachOthersLogins) {
  // Two stores on one file stand for two processes of the client on one home.
  using platform::URLCredential;
  kavro::test::TempDir dir;
  const std::string file = dir.path() + "/Library/Credentials.txt";
  auto space = [](const char* host) {
    return platform::ProtectionSpace::server(host, 443, "https", "kavro");
  };
  auto saved = [](const char* user) {
    return URLCredential{user, "pw", URLCredential::Persistence::Permanent};
  };
  platform::CredentialStorage(file).setDefaultCredential(saved("gone"), space("old"));
  platform::CredentialStorage one(file), other(file);
  ASSERT_EQ(one.defaultCredentialForProtectionSpace(space("old")), saved("gone"));
  ASSERT_EQ(other.defaultCredentialForProtectionSpace(space("old")), saved("gone"));

  one.setDefaultCredential(saved("ann"), space("a"));
  one.removeCredential(saved("gone"), space("old"));
  other.setDefaultCredential(saved("bob"), space("b"));
  const URLCredential session{"sam", "pw", URLCredential::Persistence::ForSession};
  other.setDefaultCredential(session, space("s"));
  EXPECT_EQ(other.defaultCredentialForProtectionSpace(space("a")), saved("ann"))
      << "a save takes in the other's";
  EXPECT_FALSE(other.defaultCredentialForProtectionSpace(space("old"))) << "a login removed stays removed";
  one.setDefaultCredential(saved("cat"), space("c"));
  other.removeCredential(saved("ann"), space("a"));
  EXPECT_EQ(other.defaultCredentialForProtectionSpace(space("s")), session);
  // A login the other saved after this store last read, removed here: the removal is newer.
  other.setDefaultCredential(saved("dan"), space("d"));
  one.removeCredential(saved("dan"), space("d"));

  platform::CredentialStorage fresh(file);
  EXPECT_FALSE(fresh.defaultCredentialForProtectionSpace(space("d")));
  EXPECT_FALSE(fresh.defaultCredentialForProtectionSpace(space("a")));
  EXPECT_EQ(fresh.defaultCredentialForProtectionSpace(space("b")), saved("bob"));
  EXPECT_EQ(fresh.defaultCredentialForProtectionSpace(space("c")), saved("cat"));
  EXPECT_FALSE(fresh.defaultCredentialForProtectionSpace(space("old")));
  EXPECT_FALSE(fresh.defaultCredentialForProtectionSpace(space("s")));
}
