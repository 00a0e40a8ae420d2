// The direct reading of plain http(s) URLs must give exactly what the full
// parser gives. A relative join with a base always takes the full parser, so
// joining an absolute URL onto any base is the reference.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "utils/url.hpp"

namespace korvel {
namespace {

void expect_same(std::string_view text) {
  auto base = Url::parse("file:///reference/");
  ASSERT_TRUE(base);
  auto fast = Url::parse(text);
  auto full = base->join(text);
  ASSERT_EQ(fast.has_value(), full.has_value()) << text;
  if (!fast) {
    EXPECT_EQ(fast.error().display(), full.error().display()) << text;
    return;
  }
  EXPECT_EQ(fast->as_str(), full->as_str()) << text;
  EXPECT_EQ(fast->scheme(), full->scheme()) << text;
  EXPECT_EQ(fast->host(), full->host()) << text;
  EXPECT_EQ(fast->port(), full->port()) << text;
  EXPECT_EQ(fast->path_segments(), full->path_segments()) << text;
  EXPECT_EQ(fast->query(), full->query()) << text;
  EXPECT_EQ(fast->fragment(), full->fragment()) << text;
  EXPECT_EQ(fast->username(), full->username()) << text;
  EXPECT_EQ(fast->password(), full->password()) << text;
  EXPECT_EQ(fast->has_opaque_path(), full->has_opaque_path()) << text;
}

TEST(UrlFastPathTest, AgreesWithTheFullParserOnEdgeCases) {
  const char* cases[] = {
      "https://example.com",
      "https://example.com/",
      "http://a.b/c/d.jar",
      "https://EXAMPLE.com/x",
      "https://1.2.3.4/x",
      "https://0x7f.1/x",
      "https://a.0x1/x",
      "https://a.123/x",
      "https://xn--e1afmkfd.xn--p1ai/",
      "https://a..b/",
      "https://-a.b/",
      "https://a-.b/",
      "https://a.b./x",
      "https://a.b/./c",
      "https://a.b/../c",
      "https://a.b/c/..",
      "https://a.b/%2e/c",
      "https://a.b/c%20d",
      "https://a.b/c d",
      "https://a.b/c?x=1",
      "https://a.b/c#f",
      "https://u:p@a.b/",
      "https://a.b:443/",
      "https://a.b:8080/x",
      "https://a.b//c//",
      "https://a.b/c\\d",
      "https://a.b/\xD1\x8F",
      "https://a.b/c|d",
      "https://a.b/c^d",
      "https://a.b/~user/(x)+y,z;=:@!$&'*",
      " https://a.b/",
      "https://a.b/\t/c",
      "https:/a.b/",
      "https://",
      "http://localhost/x",
      "https://a_b.c/",
  };
  for (const char* c : cases) expect_same(c);
}

TEST(UrlFastPathTest, AgreesWithTheFullParserOnRealDocuments) {
  namespace fs = std::filesystem;
  std::regex url_re("\"(https?://[^\"]*)\"");
  size_t checked = 0;
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(KORVEL_SOURCE_DIR) / "instance" / "testdata")) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    for (std::sregex_iterator it(text.begin(), text.end(), url_re), end; it != end; ++it) {
      expect_same((*it)[1].str());
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace korvel
