/*
 * Runs the JSON file, fetch and download coroutines to completion with block_on, against temporary
 * directories and a test HTTP server that can cut, stall, fail or redirect a response. Tables of
 * cases share one loop that checks success, the kind of error and, for downloads, what is left on
 * disk. Several tests list the target's directory, since a leftover temporary would show there as
 * an extra name.
 */
#include "utils/json_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/files.hpp"
#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"
#include "utils/json.hpp"

namespace korvel {

struct Sample {
  std::string name;
  uint32_t count = 0;
};

template <>
struct json::Record<Sample> {
  static constexpr std::string_view name = "Sample";
  // The order here is the order written: the write test expects name before count. The {"count":1}
  // case relies on name being required.
  static constexpr auto fields =
      std::tuple{json::required("name", &Sample::name), json::defaulted("count", &Sample::count)};
};

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::HttpTestServer;
using testing::read_text;
using testing::ServerFault;
using testing::TempDir;
using testing::write_text;

// Names in `dir` (one level), to spot leftover temporaries.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  // A missing directory counts as empty; directory_iterator would throw on it.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Iteration order is unspecified, so the names are sorted to compare equal to a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

// The 400 ms stall limit lies well below the 3 s pause of the /stall case, so that download ends
// in Timeout quickly instead of waiting the pause out.
HttpClient test_client() {
  HttpClientOptions o;
  o.connect_timeout = 2s;
  o.stall_timeout = 400ms;
  return HttpClient(o);
}

TEST(ReadJson, OutcomesByContent) {
  TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    bool ok;
    // For a failing case, true expects the Json alternative and false another one, here Io for the
    // missing file.
    bool json_error;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, false, false},
      {"empty file", "", false, true},
      {"only blanks", " \n\t ", false, true},
      {"document and line break", "{\"name\":\"a\",\"count\":3}\n", true, false},
      {"trailing garbage", "{\"name\":\"a\"} x", false, true},
      {"missing required field", "{\"count\":1}", false, true},
  };
  for (const auto& c : cases) {
    fs::path p = dir / (std::string(c.name) + ".json");
    if (c.content) write_text(p, *c.content);
    auto r = block_on(read_json<Sample>(p));
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (r) {
      EXPECT_EQ(r->name, "a");
      EXPECT_EQ(r->count, 3u);
      continue;
    }
    EXPECT_EQ(r.error().is<JsonReadError::Json>(), c.json_error) << c.name;
    if (!c.content) {
      ASSERT_TRUE(r.error().is<JsonReadError::Io>());
      EXPECT_TRUE(r.error().get<JsonReadError::Io>()->value.is_not_found());
      EXPECT_TRUE(r.error().display().starts_with("failed to read JSON file from disk: "));
    }
  }
  // Rereads a file the loop wrote, so the path must match that case's name. {"count":1} is 11
  // characters long and the missing field is reported at its closing brace, hence column 11.
  auto field = block_on(read_json<Sample>(dir / "missing required field.json"));
  EXPECT_EQ(field.error().display(),
            "failed to parse JSON file from disk: missing field `name` at line 1 column 11");
}

TEST(WriteJson, CompactWithDirectoriesCreated) {
  TempDir dir;
  fs::path p = dir / "a" / "b" / "sample.json";
  auto w = block_on(write_json(p, Sample{"x y", 7}));
  ASSERT_TRUE(w) << w.error().display();
  EXPECT_EQ(read_text(p), R"({"name":"x y","count":7})");
  EXPECT_EQ(names_in(p.parent_path()), std::vector<std::string>{"sample.json"});
  auto back = block_on(read_json<Sample>(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "x y");
}

TEST(FetchJson, ReadsDocumentAndReportsFailures) {
  HttpTestServer server;
  server.serve_file("/ok.json", R"({"name":"n","count":2})");
  server.serve_file("/bad.json", "not json");
  auto client = test_client();

  auto ok = block_on(fetch_json<Sample>(client, server.url_of("/ok.json")));
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(ok->count, 2u);

  // The query carries a marker word so that the check below can show the error text leaves it out.
  auto missing = block_on(fetch_json<Sample>(client, server.url_of("/nope.json?key=secret")));
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<FetchJsonParsedError::Http>());
  EXPECT_EQ(missing.error().get<FetchJsonParsedError::Http>()->value.status(), 404);
  EXPECT_EQ(missing.error().display().find("secret"), std::string::npos);

  auto bad = block_on(fetch_json<Sample>(client, server.url_of("/bad.json")));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<FetchJsonParsedError::Json>());
  EXPECT_TRUE(bad.error().display().starts_with("failed to parse downloaded JSON: "));
}

TEST(FetchJsonAndSave, StoresBodyUnchangedAndNothingOnBadBody) {
  TempDir dir;
  HttpTestServer server;
  // The extra blanks and final line break would vanish if the parsed record were encoded again, as
  // {"name":"n","count":5}; comparing with this string shows that the raw body was stored.
  const std::string body = "{ \"name\" : \"n\",\n  \"count\": 5 }\n";
  server.serve_file("/doc.json", body);
  // Valid JSON, but an array instead of the object Sample reads, so the failure is one of shape,
  // not syntax.
  server.serve_file("/bad.json", "[1,2]");
  auto client = test_client();

  fs::path target = dir / "cache" / "doc.json";
  auto r = block_on(fetch_json_and_save<Sample>(client, server.url_of("/doc.json"), target));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->count, 5u);
  EXPECT_EQ(read_text(target), body);
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"doc.json"});

  fs::path other = dir / "other" / "bad.json";
  auto bad = block_on(fetch_json_and_save<Sample>(client, server.url_of("/bad.json"), other));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<FetchJsonError::Json>());
  // Not even the parent directory may appear, because the body is read as a record before
  // save_body runs.
  EXPECT_FALSE(fs::exists(dir / "other"));
}

TEST(DownloadFile, OutcomesLeaveNoTemporary) {
  HttpTestServer server;
  std::string payload(300'000, 'p');
  server.serve_file("/file", payload);
  server.serve_file("/cut", payload);
  server.set_fault("/cut", ServerFault{.cut_after = 5000});
  server.serve_file("/stall", payload);
  server.set_fault("/stall", ServerFault{.stall_in_body = 3s, .stall_offset = 1000});
  server.set_fault("/boom", ServerFault{.status = 500});
  server.set_redirect("/to-file", "file:///etc/hostname");

  struct Case {
    const char* name;
    const char* path;
    bool ok;
    std::optional<HttpError::Kind> kind;
    uint64_t cap = kUnsizedDownloadCap;
  };
  // The payload has 300000 bytes: a cap of 300000 passes and 299999 fails, which pins the limit as
  // inclusive. Each failing row must name a kind, as it is dereferenced below.
  const Case cases[] = {
      {"200", "/file", true, std::nullopt},
      {"exactly the cap", "/file", true, std::nullopt, payload.size()},
      {"longer than the cap", "/file", false, HttpError::Kind::Body, payload.size() - 1},
      {"404", "/absent", false, HttpError::Kind::Status},
      {"500", "/boom", false, HttpError::Kind::Status},
      {"cut short", "/cut", false, HttpError::Kind::Body},
      {"stall", "/stall", false, HttpError::Kind::Timeout},
      {"redirect to file scheme", "/to-file", false, HttpError::Kind::Redirect},
  };
  auto client = test_client();
  for (const auto& c : cases) {
    TempDir dir;
    fs::path target = dir / "sub" / "target.bin";
    auto r = block_on(download_file(client, server.url_of(c.path), target, c.cap));
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    // Holds for failures too, since download_file creates the directories before it sends the
    // request.
    EXPECT_TRUE(fs::is_directory(target.parent_path())) << c.name;
    if (c.ok) {
      EXPECT_EQ(read_text(target), payload);
      EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"target.bin"});
    } else {
      ASSERT_TRUE(r.error().is<DownloadFileError::Http>()) << c.name;
      EXPECT_EQ(r.error().get<DownloadFileError::Http>()->value.kind(), *c.kind)
          << c.name << ": " << r.error().display();
      EXPECT_TRUE(names_in(target.parent_path()).empty()) << c.name;
    }
  }
}

// After a redirect, the body that grew past the cap is the one the final
// URL served, as every capped read names it.
TEST(DownloadFile, ABodyPastTheCapNamesTheUrlItCameFrom) {
  TempDir dir;
  HttpTestServer server;
  server.serve_file("/file", std::string(100, 'f'));
  server.set_redirect("/moved", server.url("/file"));
  // A cap of 99 is one byte short of the 100 served, so the failure comes from the body and not
  // from the redirect.
  auto r = block_on(download_file(test_client(), server.url_of("/moved"), dir / "f.bin", 99));
  ASSERT_FALSE(r);
  const auto* http = r.error().get<DownloadFileError::Http>();
  ASSERT_NE(http, nullptr) << r.error().display();
  EXPECT_EQ(http->value.display(),
            fmt::format("response body is larger than 99 bytes for url ({})", server.url("/file")));
}

TEST(DownloadFile, FailureKeepsPreviousTarget) {
  TempDir dir;
  HttpTestServer server;
  server.serve_file("/cut", std::string(100'000, 'n'));
  server.set_fault("/cut", ServerFault{.cut_after = 10});
  fs::path target = dir / "keep.bin";
  write_text(target, "old contents");
  // The response breaks off while the temporary is being filled, before the rename can run, so the
  // old file must survive with its contents.
  auto r = block_on(download_file(test_client(), server.url_of("/cut"), target));
  ASSERT_FALSE(r);
  EXPECT_EQ(read_text(target), "old contents");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"keep.bin"});
}

}  // namespace
}  // namespace korvel
