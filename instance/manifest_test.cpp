/*
 * Tests reading and writing of both manifests as text, as files and over HTTP. Parsed values are
 * compared with stored samples, and tables pair faulty or unusual input with the expected outcome.
 * File tests work in a temporary directory, and fetch tests talk to a FakeBackend that serves one
 * fixed answer from its own thread. Tasks are run to their end with block_on, so the checks after
 * it see the finished result.
 */
#include "instance/manifest.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "testing/reader_cases.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

// Binary mode keeps line ends as they are on disk, which the byte-for-byte comparison with the
// golden file needs. A file that cannot be opened gives an empty string, so it shows up as a
// failed parse or comparison.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Samples are found under KORVEL_SOURCE_DIR, a macro that must be defined when this is compiled.
std::filesystem::path testdata(const char* name) {
  return std::filesystem::path(KORVEL_SOURCE_DIR) / "instance" / "testdata" / name;
}

// The written form must match the golden file exactly, and reading it again must give an equal
// value. A change to the key order or to the handling of empty fields in the Records shows up
// here.
TEST(InstanceManifest, ReadsWritesGoldenAndReadsAgainEqual) {
  auto parsed = parse_instance_manifest_json(read_file(testdata("manifest_input.json")));
  ASSERT_TRUE(parsed) << parsed.error().display();
  auto written = ser_instance_manifest(*parsed);
  EXPECT_EQ(written, read_file(testdata("manifest_golden.json")));
  auto again = parse_instance_manifest_json(written);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(*again, *parsed);

  // An ASSERT, since the lines below index up to 3 and would run past the end of a shorter list.
  ASSERT_EQ(parsed->instances.size(), 4u);
  const auto& vanilla = parsed->instances[0];
  EXPECT_EQ(vanilla.url.as_str(), "https://backend.example.com/instances/vanilla.json");
  EXPECT_EQ(vanilla.display_name->resolve("en"), "Vanilla");
  EXPECT_EQ(vanilla.auth_backend, AuthProviderConfig::microsoft());
  EXPECT_EQ(vanilla.minecraft_version, "1.20.1");
  EXPECT_FALSE(vanilla.loader);
  const auto& ely = parsed->instances[2];
  EXPECT_FALSE(ely.display_name);
  EXPECT_EQ(ely.auth_backend, AuthProviderConfig::ely_by("client", "secret", "Custom Name"));
  EXPECT_EQ(ely.required_java_version, "8");
  EXPECT_FALSE(ely.minecraft_version);
  EXPECT_EQ(parsed->instances[1].auth_backend,
            AuthProviderConfig::telegram("https://tg.example.com/auth"));
  EXPECT_EQ(parsed->instances[3].auth_backend, AuthProviderConfig::offline());
}

// Whether a key was absent or null in the input makes no difference: display_name and auth_backend
// are written as null, minecraft_version and loader are left out. The URL also gains the slash of
// its empty path.
TEST(InstanceManifest, AbsentOptionalsAreWrittenAsNullOrLeftOut) {
  auto parsed = parse_instance_manifest_json(
      R"({"instances":[{"id":"a","url":"https://b.example","sha1":"s","required_java_version":"17",)"
      R"("display_name":null,"loader":null}]})");
  ASSERT_TRUE(parsed) << parsed.error().display();
  EXPECT_EQ(ser_instance_manifest(*parsed),
            R"({"instances":[{"id":"a","display_name":null,"url":"https://b.example/","sha1":"s",)"
            R"("auth_backend":null,"required_java_version":"17"}]})");
}

TEST(InstanceManifest, InvalidManifests) {
  // The smallest valid entry, with just the four required fields.
  const std::string entry =
      R"({"id":"a","url":"https://b.example/m.json","sha1":"s","required_java_version":"17"})";
  // A null second member marks input that must be read, a string marks input that must be refused,
  // and an empty string leaves the reason open. Arrays fill the fields by position: an entry needs
  // its first six values, may have all eight, and is refused with three or nine.
  testing::expect_read_cases(
      {
          {R"({"instances":[]})", nullptr},
          {"[[]]", nullptr},
          {"{}", "missing field `instances`"},
          {"[]", "invalid length 0"},
          {"[[],[]]", ""},
          {"", "EOF"},
          {"  \n", "EOF"},
          {R"({"instances":[]} )"
           "\n\r\t",
           nullptr},
          {R"({"instances":[]}x)", "trailing characters"},
          {R"({"instances":[],"instances":[]})", "duplicate field `instances`"},
          {R"({"version":2,"comment":{"a":[null]},"instances":[)" + entry + "]}", nullptr},
          {R"({"instances":[{"id":"a","id":"a","url":"https://b.example/","sha1":"s","required_java_version":"17"}]})",
           "duplicate field `id`"},
          {R"({"instances":[{"id":"a","url":"https://b.example/","sha1":"s","required_java_version":17}]})",
           "invalid type: integer `17`, expected a string"},
          {R"({"instances":[{"id":"a","url":"meta.json","sha1":"s","required_java_version":"17"}]})",
           "relative URL without a base"},
          {R"({"instances":[{"id":"a","url":"https://b.example/","sha1":"s"}]})",
           "missing field `required_java_version`"},
          {R"({"instances":[{"id":null,"url":"https://b.example/","sha1":"s","required_java_version":"17"}]})",
           "invalid type: null"},
          {R"({"instances":[{"id":"a","url":"https://b.example/","sha1":"s","required_java_version":"17","auth_backend":{"type":"x"}}]})",
           "unknown variant `x`"},
          {R"({"instances":[["a",null,"https://b.example/","s",null,"17"]]})", nullptr},
          {R"({"instances":[["a",null,"https://b.example/","s",null,"17","1.20.1","fabric"]]})",
           nullptr},
          {R"({"instances":[["a",null,"https://b.example/"]]})", "invalid length 3"},
          {R"({"instances":[["a",null,"https://b.example/","s",null,"17",null,null,1]]})", ""},
          {R"({"instances":[)" + entry + "," + entry + "]}", nullptr},
          {R"({"instances":[)" + entry + ",]}", ""},
      },
      [](const std::string& text) { return parse_instance_manifest_json(text); });
}

// The value of an unknown key is dropped, but it still has to be walked through, so the nesting
// limit holds for it too.
TEST(InstanceManifest, DeepNestingInAForeignKeyIsRefused) {
  // The brackets balance and the known key is valid, so depth is the one reason to refuse this
  // text.
  std::string deep =
      R"({"x":)" + std::string(200, '[') + std::string(200, ']') + R"(,"instances":[]})";
  auto got = parse_instance_manifest_json(deep);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().display().find("recursion limit exceeded"), std::string::npos);
}

// The golden file is the same one the in-memory writer is held to, so saving must not add blanks
// or a line end.
TEST(InstanceManifestFile, SavesCompactAndLoadsEqual) {
  testing::TempDir dir;
  auto manifest = parse_instance_manifest_json(read_file(testdata("manifest_input.json")));
  ASSERT_TRUE(manifest);
  // The parent directory is made here, so the test does not depend on saving to create it.
  std::filesystem::create_directories(dir / "catalog_cache");
  auto path = dir / "catalog_cache" / "a.json";
  auto saved = block_on(save_instance_manifest(path, *manifest));
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(read_file(path), read_file(testdata("manifest_golden.json")));
  auto loaded = block_on(load_instance_manifest(path));
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(*loaded, *manifest);
}

// Both failures begin with the same outer text and differ in the cause after it: the disk for a
// missing file, the parser for bad content.
TEST(InstanceManifestFile, LoadFailuresAreReadErrors) {
  testing::TempDir dir;
  auto missing = block_on(load_instance_manifest(dir / "missing.json"));
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<ManifestError::ReadFileJson>());
  // Searching backwards from position 0 can match only at the start, so a result of 0 means
  // "begins with". The rest of the message is left open.
  EXPECT_EQ(missing.error().display().rfind(
                "failed to read manifest JSON file: failed to read JSON file from disk: ", 0),
            0u)
      << missing.error().display();

  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the load. It is well-formed JSON whose entry lacks the required fields.
  std::ofstream(dir / "bad.json") << R"({"instances":[{}]})";
  auto bad = block_on(load_instance_manifest(dir / "bad.json"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display().rfind(
                "failed to read manifest JSON file: failed to parse JSON file from disk: ", 0),
            0u)
      << bad.error().display();
  // A failed load must leave the file in place.
  EXPECT_TRUE(std::filesystem::exists(dir / "bad.json"));
}

// A loopback server answering one path with a fixed status and body.
class FakeBackend {
 public:
  // The order matters: the handler is registered first, then the port is bound, and only then does
  // the thread start to listen. That way port_ is set before url() can be called.
  FakeBackend(int status, std::string body) {
    // The handler runs later on a server thread, when the constructor's parameters are gone, so it
    // captures copies.
    server_.Get("/manifest.json", [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
    // One request per connection, so stopping never waits on an idle one.
    server_.set_keep_alive_max_count(1);
    // The system picks a free port, so tests running side by side do not compete for one.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Polls until the server runs and gives up after 500 steps of 2 ms, about one second.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Stopping makes the listening call return, which lets the thread end. Joining first would wait
  // for a server nobody stops, and destroying a thread that was not joined ends the program.
  ~FakeBackend() {
    server_.stop();
    thread_.join();
  }
  // The path has to match the one registered in the constructor, as other paths are answered with
  // 404.
  Url url() const {
    return Url::parse("http://127.0.0.1:" + std::to_string(port_) + "/manifest.json").value();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(FetchInstanceManifest, ReadsTheBody) {
  FakeBackend backend(200, read_file(testdata("manifest_input.json")));
  HttpClient client;
  auto got = block_on(fetch_instance_manifest(client, backend.url()));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->instances.size(), 4u);
}

TEST(FetchInstanceManifest, FailuresAreHttpErrors) {
  // The first body would parse, so that case fails by its status alone. The last one passes the
  // status check and fails because its entry has nothing but an id.
  const std::pair<int, const char*> cases[] = {
      {404, R"({"instances":[]})"},  // the body of an error status is not parsed
      {503, "not json"},
      {200, R"({"instances":[{"id":"a"}]})"},
  };
  HttpClient client;
  for (const auto& [status, body] : cases) {
    FakeBackend backend(status, body);
    auto got = block_on(fetch_instance_manifest(client, backend.url()));
    ASSERT_FALSE(got) << status;
    // Checked before the Http alternative is fetched and dereferenced below.
    ASSERT_TRUE(got.error().is<ManifestError::Http>());
    EXPECT_EQ(got.error().display().rfind("network request failed while fetching manifest: ", 0),
              0u);
    const auto& http = got.error().get<ManifestError::Http>()->value;
    // The outer error is the same for the three cases; the kind tells a refused status from a body
    // that did not parse.
    EXPECT_EQ(http.kind(), status == 200 ? HttpError::Kind::Decode : HttpError::Kind::Status);
  }
}

// The expected values belong to the stored sample, so replacing that sample means changing them
// too.
TEST(VanillaManifest, ReadsTheVendorsManifest) {
  auto got = parse_vanilla_manifest_json(read_file(testdata("version_manifest_v2.json")));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->latest.release, "26.2");
  EXPECT_EQ(got->latest.snapshot, "26.3-snapshot-9");
  ASSERT_EQ(got->versions.size(), 907u);
  const auto& first = got->versions.front();
  EXPECT_EQ(first.id, "26.3-snapshot-9");
  EXPECT_EQ(first.type, "snapshot");
  EXPECT_EQ(first.sha1, "cc88c84a24aa6e73ec4b0c7b2237a36056b23563");
  EXPECT_EQ(first.release_time, "2026-08-17T11:46:16+00:00");
  EXPECT_EQ(first.compliance_level, 1);
  EXPECT_EQ(first.url.host(), "piston-meta.mojang.com");
}

TEST(VanillaManifest, InvalidManifests) {
  const std::string latest = R"("latest":{"release":"1","snapshot":"2"})";
  // Builds a manifest with one entry holding the six required fields and appends the given text
  // inside it. The text must be empty or begin with a comma; passing a second "id" gives the
  // duplicate key case.
  auto with_entry = [&](std::string_view fields) {
    return "{" + latest +
           R"(,"versions":[{"id":"1","type":"release","url":"https://m.example/1.json",)" +
           R"("time":"t","releaseTime":"r","sha1":"s")" + std::string(fields) + "}]}";
  };
  // The compliance level must fit in eight bits without a sign: 0 and 255 are read, 256 and -1 are
  // refused. The array form needs a value for it, if only null, so six values are too few and
  // seven are read.
  testing::expect_read_cases(
      {
          {with_entry(""), nullptr},
          {with_entry(R"(,"complianceLevel":0)"), nullptr},
          {with_entry(R"(,"complianceLevel":null)"), nullptr},
          {with_entry(R"(,"complianceLevel":255,"extra":{})"), nullptr},
          {with_entry(R"(,"complianceLevel":256)"), "expected u8"},
          {with_entry(R"(,"complianceLevel":-1)"), "expected u8"},
          {with_entry(R"(,"complianceLevel":1.5)"), "invalid type"},
          {with_entry(R"(,"complianceLevel":"1")"), "invalid type"},
          {with_entry(R"(,"id":"2")"), "duplicate field `id`"},
          {"{" + latest + R"(,"versions":[],"extra":1})", nullptr},
          {R"({"versions":[]})", "missing field `latest`"},
          {R"({"latest":{"release":"1"},"versions":[]})", "missing field `snapshot`"},
          {"{" + latest + "}", "missing field `versions`"},
          {"{" + latest +
               R"(,"versions":[{"id":"1","type":"release","url":"1.json","time":"t","releaseTime":"r","sha1":"s"}]})",
           "relative URL without a base"},
          {"{" + latest + R"(,"versions":[["1","release","https://m.example/","t","r","s"]]})",
           "invalid length 6"},
          {"{" + latest + R"(,"versions":[["1","release","https://m.example/","t","r","s",null]]})",
           nullptr},
          {R"([{"release":"1","snapshot":"2"}])", "invalid length 1"},
          {R"([["1","2"],[]])", nullptr},
          {"[1]", "invalid type"},
      },
      [](const std::string& text) { return parse_vanilla_manifest_json(text); });
}

TEST(ManifestErrorTexts, DisplayAndDebug) {
  ManifestError http(
      HttpError(HttpError::Kind::Connect, "connection refused", "https://b.example/"));
  EXPECT_EQ(http.display().rfind("network request failed while fetching manifest: ", 0), 0u);
  EXPECT_EQ(http.debug(false).rfind("Http(", 0), 0u);
  // Asserted because the next line dereferences it. The cause must show the same text as the
  // HttpError stored inside.
  ASSERT_NE(http.source(), nullptr);
  EXPECT_EQ(http.source()->display(), http.get<ManifestError::Http>()->value.display());
}

}  // namespace
}  // namespace korvel
