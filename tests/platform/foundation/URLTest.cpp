#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <utility>

#include "platform/foundation/URL.h"

namespace platform {
namespace {

std::string resolved(std::string_view reference) {
  static const URL base = *URL::parse("http://a/b/c/d;p?q");
  auto url = URL::resolve(base, reference);
  return url ? url->absoluteString() : "<nil>";
}

TEST(URLTest, ResolvesTheNormalExamples) {
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
  };
  for (auto [reference, expected] : cases) EXPECT_EQ(resolved(reference), expected) << reference;
}

TEST(URLTest, ResolvesTheAbnormalExamples) {
  const std::pair<const char*, const char*> cases[] = {
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (auto [reference, expected] : cases) EXPECT_EQ(resolved(reference), expected) << reference;
}

TEST(URLTest, ResolutionKeepsTheBaseAuthority) {
  auto base = *URL::parse("https://user@[::1]:8443");
  EXPECT_EQ(URL::resolve(base, "x/y")->absoluteString(), "https://user@[::1]:8443/x/y");
  EXPECT_EQ(URL::resolve(base, "HTTP://Other.Host/./p")->absoluteString(), "http://other.host/p");
  EXPECT_EQ(URL::resolve(base, "a b"), std::nullopt);
  auto relative = *URL::parse("../img/a.png");
  EXPECT_EQ(URL::resolve(*URL::parse("http://h/skin/css/s.css"), relative).absoluteString(),
            "http://h/skin/img/a.png");
}

TEST(URLTest, ParsesEveryComponent) {
  auto url = URL::parse("HTTP://User:Pa%20ss@WWW.Example.COM:8080/P%2Fath/x%41?q=1&r#Frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "http");
  EXPECT_TRUE(url->hasAuthority());
  EXPECT_EQ(url->userInfo(), "User:Pa%20ss");
  EXPECT_EQ(url->user(), "User");
  EXPECT_EQ(url->password(), "Pa ss");
  EXPECT_EQ(url->host(), "www.example.com");
  EXPECT_EQ(url->port(), 8080);
  EXPECT_EQ(url->percentEncodedPath(), "/P%2Fath/x%41");
  EXPECT_EQ(url->path(), "/P/ath/xA");
  EXPECT_EQ(url->query(), "q=1&r");
  EXPECT_EQ(url->fragment(), "Frag");
  EXPECT_EQ(url->absoluteString(), "http://User:Pa%20ss@www.example.com:8080/P%2Fath/x%41?q=1&r#Frag");

  auto bare = URL::parse("https://h.example");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->path(), "");
  EXPECT_FALSE(bare->hasQuery());
  EXPECT_FALSE(bare->hasFragment());
  EXPECT_EQ(bare->userInfo(), std::nullopt);
  EXPECT_EQ(bare->password(), std::nullopt);
  EXPECT_EQ(bare->port(), std::nullopt);
  EXPECT_EQ(bare->portOrDefault(), 443);

  // An empty query or fragment is still there when written.
  EXPECT_EQ(URL::parse("http://h/p?#")->absoluteString(), "http://h/p?#");
  EXPECT_TRUE(URL::parse("http://h/p?#")->hasQuery());
}

TEST(URLTest, ParsesHostsAndPorts) {
  auto v6 = URL::parse("http://[2001:DB8::1]:443/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host(), "2001:db8::1");
  EXPECT_EQ(v6->port(), 443);
  EXPECT_EQ(v6->absoluteString(), "http://[2001:db8::1]:443/");
  EXPECT_TRUE(URL::parse("http://[::ffff:192.0.2.1]/"));
  EXPECT_TRUE(URL::parse("http://[v7.fe80::a+en1]/"));
  EXPECT_EQ(URL::parse("http://192.168.0.1:0080")->port(), 80);
  EXPECT_EQ(URL::parse("http://h:65535")->port(), 65535);
  // An empty port is no port.
  EXPECT_EQ(URL::parse("http://h:/p")->port(), std::nullopt);
  EXPECT_EQ(URL::parse("http://h:/p")->absoluteString(), "http://h/p");
  EXPECT_EQ(URL::parse("http://h/")->portOrDefault(), 80);
  EXPECT_EQ(URL::parse("ftp://h/")->portOrDefault(), std::nullopt);
  EXPECT_EQ(URL::defaultPort("https"), 443);
  // Escapes in a host keep their spelling while the rest goes to lower case.
  EXPECT_EQ(URL::parse("http://A%C3%A9B/")->host(), "a%C3%A9b");
}

TEST(URLTest, ParsesReferencesWithoutASchemeOrHost) {
  auto relative = URL::parse("foo/bar?x#y");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->scheme(), "");
  EXPECT_FALSE(relative->hasAuthority());
  EXPECT_EQ(relative->absoluteString(), "foo/bar?x#y");
  EXPECT_TRUE(URL::parse("//host/p")->hasAuthority());
  EXPECT_EQ(URL::parse("mailto:a@b.example")->path(), "a@b.example");
  EXPECT_EQ(URL::parse("urn:isbn:0451450523")->percentEncodedPath(), "isbn:0451450523");
  EXPECT_EQ(URL::parse("kavro://open?page=job&id=12")->host(), "open");
  auto file = URL::parse("file:///tmp/a%20b.txt");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->isFileURL());
  EXPECT_EQ(file->host(), "");
  EXPECT_EQ(file->path(), "/tmp/a b.txt");
  EXPECT_EQ(file->absoluteString(), "file:///tmp/a%20b.txt");
}

TEST(URLTest, RejectsTextThatIsNotAURL) {
  const char* bad[] = {
      "",
      " http://a/",
      "http://a/ ",
      "http://exa mple.com/",
      "http://a/b c",
      "http://a/<b>",
      "http://a/\"q\"",
      "http://a/b\\c",
      "http://a/{x}|^`",
      "http://a/%zz",
      "http://a/%4",
      "http://a/\xC3\xA9",
      "http://a:80x/",
      "http://a:-1/",
      "http://a:65536/",
      "http://a:99999999999999999999/",
      "http://[::1/",
      "http://[zz::1]/",
      "http://[::1]x/",
      "http://[]/",
      "http://u@v@h/",
      "http://a/[x]",
      "http://a/#b#c",
      "1http://a/",
      ":no-scheme",
      "a_b:c",
      "http://a/\n",
      // The query and the fragment are held to the same characters as the path.
      "http://a/?b c",
      "http://a/?<b>",
      "http://a/?q=\"x\"",
      "http://a/?%zz",
      "http://a/?%4",
      "http://a/?\xC3\xA9",
      "http://a/?{x}",
      "http://a/#b c",
      "http://a/#<b>",
      "http://a/#%zz",
      "http://a/#\xC3\xA9",
      "http://a/#^",
  };
  for (const char* text : bad) EXPECT_EQ(URL::parse(text), std::nullopt) << text;

  // "/" and "?" are plain characters inside a query or a fragment.
  auto url = URL::parse("http://a/p?x=/y?z&%41#f/g?h");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), "/p");
  EXPECT_EQ(url->query(), "x=/y?z&%41");
  EXPECT_EQ(url->fragment(), "f/g?h");
}

TEST(URLTest, FileURLsFromPaths) {
  auto url = URL::fileURLWithPath("/tmp/a b#c?\xC3\xA9%.txt");
  EXPECT_EQ(url.absoluteString(), "file:///tmp/a%20b%23c%3F%C3%A9%25.txt");
  EXPECT_TRUE(url.isFileURL());
  EXPECT_EQ(url.path(), "/tmp/a b#c?\xC3\xA9%.txt");
  EXPECT_EQ(URL::parse(url.absoluteString()), url);

  char cwd[PATH_MAX];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(URL::fileURLWithPath("docs/x").path(), std::string(cwd) + "/docs/x");
}

TEST(URLTest, QueryItemsAndDecoding) {
  std::vector<QueryItem> expected = {{"a", "b"}, {"c", "d e"}, {"flag", std::nullopt},
                                     {"", "v"},  {"x", "1=2"}, {"p+q", "\xC3\xA9"}};
  EXPECT_EQ(URL::queryItems("a=b&c=d%20e&flag&=v&x=1=2&&p+q=%C3%A9&"), expected);
  EXPECT_EQ(URL::parse("http://h/?k=%26&l=")->queryItems(), (std::vector<QueryItem>{{"k", "&"}, {"l", ""}}));
  EXPECT_TRUE(URL::queryItems("").empty());
  EXPECT_EQ(URL::percentDecode("%zz%41%4a%4"), "%zzAJ%4");
}

}  // namespace
}  // namespace platform
