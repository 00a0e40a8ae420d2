#include "utils/url.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

struct ParseCase {
  const char* input;
  const char* expected;
};

TEST(UrlTest, ParsesToNormalisedText) {
  const ParseCase cases[] = {
      {"HTTPS://Example.COM/a", "https://example.com/a"},
      {"https://example.com", "https://example.com/"},
      {"https://example.com:443/x", "https://example.com/x"},
      {"http://example.com:80/", "http://example.com/"},
      {"http://example.com:8080/", "http://example.com:8080/"},
      {"  https://example.com/a b\t\n ", "https://example.com/a%20b"},
      {"https://example.com/a/./b/../c", "https://example.com/a/c"},
      {"https://example.com/a/%2e%2E/c", "https://example.com/c"},
      {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
      {"https://example.com/?q=a b'c#f g", "https://example.com/?q=a%20b%27c#f%20g"},
      {"https://user:pa ss@example.com/", "https://user:pa%20ss@example.com/"},
      {"https://example.com/é", "https://example.com/%C3%A9"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://192.168.0.257/", nullptr},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
      {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"launcher-empty://download", "launcher-empty://download"},
      {"Mailto:Someone@Example.com", "mailto:Someone@Example.com"},
      {"foo://host/a/../b", "foo://host/b"},
      {"file:///C:/java/bin", "file:///C:/java/bin"},
      {"file://localhost/etc", "file:///etc"},
      {"https://Пример.РФ/путь", "https://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C"},
      {"https://b\u00FCcher.example/", "https://xn--bcher-kva.example/"},
      {"http://a@b@c/", "http://a%40b@c/"},
      {"http://%41.com/", "http://a.com/"},
      {"http://h:/", "http://h/"},
      {"http://1.2.3/", "http://1.2.0.3/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://4294967296/", nullptr},
      {"http://1.2.3.4.5/", nullptr},
      {"http://example.com./", "http://example.com./"},
      {"foo://h/?a'b", "foo://h/?a'b"},
      {"foo:/.//p", "foo:/.//p"},
      {"HTTP://EX.com/%7e?%41", "http://ex.com/%7e?%41"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    if (c.expected == nullptr) {
      EXPECT_FALSE(url) << c.input;
      continue;
    }
    ASSERT_TRUE(url) << c.input << ": " << url.error().display();
    EXPECT_EQ(url->as_str(), c.expected) << c.input;
    // The normalised text parses to the same URL.
    auto again = Url::parse(url->as_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *url);
  }
}

TEST(UrlTest, RejectsWithReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "relative URL without a base"},
      {"a/b.jar", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://user@/x", "empty host"},
      {"https://example.com:99999/", "invalid port number"},
      {"https://example.com:8a/", "invalid port number"},
      {"https://exa mple.com/", "invalid domain character"},
      {"https://[::1/", "invalid IPv6 address"},
      {"https://[1:2:3]/", "invalid IPv6 address"},
      {"https://\xff.example/", "invalid international domain name"},
  };
  for (const auto& [input, reason] : cases) {
    auto url = Url::parse(input);
    ASSERT_FALSE(url) << input;
    EXPECT_EQ(url.error().display(), reason) << input;
  }
}

// What the UI takes as a web address, from a typed manifest URL or a
// sign-in link a remote service sent; nullptr: rejected.
TEST(UrlTest, HttpUrlsOnlyTrimmedAndNormalised) {
  const ParseCase cases[] = {
      {"https://packs.example/data/instance_manifest.json",
       "https://packs.example/data/instance_manifest.json"},
      {"  \thttps://packs.example/m.json \n", "https://packs.example/m.json"},
      {"\u3000https://packs.example/m.json\u00a0", "https://packs.example/m.json"},
      {"HTTP://PACKS.EXAMPLE/Data/M.json", "http://packs.example/Data/M.json"},
      {"HTTPS://Login.Example/Device", "https://login.example/Device"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"http://127.0.0.1:8123/cb?x=1", "http://127.0.0.1:8123/cb?x=1"},
      {"ftp://packs.example/m.json", nullptr},
      {"file:///srv/m.json", nullptr},
      {"javascript:alert(1)", nullptr},
      {"--help", nullptr},
      {"packs.example/data/m.json", nullptr},
      {"https://", nullptr},
      {"   \t ", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_http_url(c.input);
    ASSERT_EQ(url.has_value(), c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(url->as_str(), c.expected);
    }
  }
}

TEST(UrlTest, ResolvesReferencesAgainstBase) {
  auto base = Url::parse("https://example.com/a/b/c?q#f");
  ASSERT_TRUE(base);
  const ParseCase cases[] = {
      {"d", "https://example.com/a/b/d"},
      {"./d/", "https://example.com/a/b/d/"},
      {"../d", "https://example.com/a/d"},
      {"../../../../d", "https://example.com/d"},
      {"/d", "https://example.com/d"},
      {"//other.org/x", "https://other.org/x"},
      {"?z", "https://example.com/a/b/c?z"},
      {"#g", "https://example.com/a/b/c?q#g"},
      {"", "https://example.com/a/b/c?q"},
      {"http://x.org/", "http://x.org/"},
      {"https:d", "https://example.com/a/b/d"},
      {"foo:bar", "foo:bar"},
      {"\\\\h2\\p", "https://h2/p"},
      {"..", "https://example.com/a/"},
      {"ab/0123456789abcdef", "https://example.com/a/b/ab/0123456789abcdef"},
  };
  for (const auto& c : cases) {
    auto url = base->join(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->as_str(), c.expected) << c.input;
  }
  auto opaque = Url::parse("mailto:x@y");
  ASSERT_TRUE(opaque);
  auto bad = opaque->join("z");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "relative URL with a cannot-be-a-base base");
}

TEST(UrlTest, ComponentsAndSetters) {
  auto url = Url::parse("https://u:p@example.com:8443/a/b%20c?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/b%20c");
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "b%20c"}));
  EXPECT_EQ(url->query(), "x=1");
  EXPECT_EQ(url->fragment(), "top");

  url->set_path("/x y/?z#");
  EXPECT_EQ(url->path(), "/x%20y/%3Fz%23");
  url->set_query(std::nullopt);
  url->set_fragment(std::nullopt);
  url->set_port(443);
  EXPECT_EQ(url->as_str(), "https://u:p@example.com/x%20y/%3Fz%23");
  EXPECT_EQ(url->port_or_known_default(), 443);
}

TEST(UrlTest, PathAppendedBelowTheBase) {
  struct Case {
    const char* base;
    const char* relative;
    const char* expected;
  };
  const Case cases[] = {
      // One "/" between base and segments, whichever side has slashes.
      {"https://auth.example/api", "/info", "https://auth.example/api/info"},
      {"https://auth.example/api/", "/info", "https://auth.example/api/info"},
      {"https://auth.example/api/", "info", "https://auth.example/api/info"},
      {"https://auth.example/api//", "login//start", "https://auth.example/api//login/start"},
      {"https://auth.example", "login/start", "https://auth.example/login/start"},
      {"https://auth.example/", "/", "https://auth.example/"},
      {"https://auth.example/api", "", "https://auth.example/api"},
      {"https://auth.example/api/", "", "https://auth.example/api/"},
      // A trailing slash of the relative part stays.
      {"https://java.example", "/metadata/v1/packages/",
       "https://java.example/metadata/v1/packages/"},
      // The query and fragment are not part of the path.
      {"https://auth.example/api?key=a b#top", "/info",
       "https://auth.example/api/info?key=a%20b#top"},
      // Segment text is encoded, so it cannot start a query or fragment or
      // split into more segments; escapes already there are kept.
      {"https://h.example/d", "a b/c?d#e", "https://h.example/d/a%20b/c%3Fd%23e"},
      {"https://h.example/d", "x%20y/%41", "https://h.example/d/x%20y/%41"},
      {"https://h.example/d", "a\\b", "https://h.example/d/a%5Cb"},
      {"https://h.example/d", "\xc3\xa9", "https://h.example/d/%C3%A9"},
      // Dot segments never climb out of the base.
      {"https://h.example/base/dir", "../../etc/./passwd", "https://h.example/base/dir/etc/passwd"},
      {"https://h.example/base", "%2e%2E/x/%2E", "https://h.example/base/x"},
      // Opaque paths have no segments to add to.
      {"mailto:someone@example.com", "x", "mailto:someone@example.com"},
  };
  for (const auto& c : cases) {
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base) << c.base;
    Url joined = base->with_path_appended(c.relative);
    EXPECT_EQ(joined.as_str(), c.expected) << c.base << " + " << c.relative;
    // The text parses back to the same URL: no state the parser would not make.
    auto again = Url::parse(joined.as_str());
    ASSERT_TRUE(again) << joined.as_str();
    EXPECT_EQ(*again, joined) << c.base << " + " << c.relative;
  }
  // The base itself is unchanged.
  auto base = Url::parse("https://auth.example/api/");
  ASSERT_TRUE(base);
  (void)base->with_path_appended("info");
  EXPECT_EQ(base->as_str(), "https://auth.example/api/");
}

TEST(UrlTest, QueryPairsRoundTrip) {
  auto url = Url::parse("http://127.0.0.1:5000/callback");
  ASSERT_TRUE(url);
  url->append_query_pair("code", "a b&c=d");
  url->append_query_pair("state", "ü~");
  EXPECT_EQ(url->as_str(), "http://127.0.0.1:5000/callback?code=a+b%26c%3Dd&state=%C3%BC%7E");
  auto pairs = url->query_pairs();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"code", "a b&c=d"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"state", "ü~"}));
}

TEST(UrlTest, DisplayAndDebug) {
  auto url = Url::parse("https://example.com/a?b");
  ASSERT_TRUE(url);
  EXPECT_EQ(fmt::format("{}", *url), "https://example.com/a?b");
  EXPECT_EQ(
      url->debug(false),
      "Url { scheme: \"https\", username: \"\", password: None, host: "
      "Some(\"example.com\"), port: None, path: \"/a\", query: Some(\"b\"), fragment: None }");
  EXPECT_EQ(fmt::format("{:?}", UrlParseError(UrlParseError::EmptyHost{})), "EmptyHost");
}

TEST(UrlTest, PasswordIsMaskedWhereverTheUrlIsShown) {
  auto url = Url::parse("https://user:s3cret@example.com/m.json?x=1");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->as_str(), "https://user:s3cret@example.com/m.json?x=1");
  EXPECT_EQ(url->display(), "https://user:***@example.com/m.json?x=1");
  EXPECT_EQ(fmt::format("{}", *url), "https://user:***@example.com/m.json?x=1");
  EXPECT_EQ(url->debug(false),
            "Url { scheme: \"https\", username: \"user\", password: Some(\"***\"), host: "
            "Some(\"example.com\"), port: None, path: \"/m.json\", query: Some(\"x=1\"), "
            "fragment: None }");
  EXPECT_EQ(url->debug(true).find("s3cret"), std::string::npos);
  // A user alone has nothing to mask.
  EXPECT_EQ(Url::parse("https://user@example.com/")->display(), "https://user@example.com/");
}

TEST(UrlTest, PasswordsInsideTextsAreMasked) {
  const std::pair<const char*, const char*> cases[] = {
      {"remote:https://u:p@h.example/m.json#id", "remote:https://u:***@h.example/m.json#id"},
      {"a http://x:y@h b https://k:v@g:8/ c", "a http://x:***@h b https://k:***@g:8/ c"},
      {"https://u@h/p:q@r", "https://u@h/p:q@r"},
      {"https://:p@h", "https://:***@h"},
      {"https://u:@h", "https://u:@h"},
      {"no url: here@x", "no url: here@x"},
      {"\"https://u:p@h\"", "\"https://u:***@h\""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(redact_url_passwords(text), shown) << text;
}

TEST(UrlTest, FormEncodingIsTheUrlStandards) {
  const std::pair<const char*, const char*> cases[] = {
      {"x y~*", "x+y%7E*"},         {"a-b.c_d", "a-b.c_d"}, {"!'()", "%21%27%28%29"},
      {"a+b&c=d", "a%2Bb%26c%3Dd"}, {"ü", "%C3%BC"},        {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(form_urlencode(text), encoded) << text;
  EXPECT_EQ(form_urlencode({{"code", "x y~*"}, {"grant type", ""}}), "code=x+y%7E*&grant+type=");
}

}  // namespace
}  // namespace korvel
