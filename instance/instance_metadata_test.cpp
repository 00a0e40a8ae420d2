#include "instance/instance_metadata.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/reader_cases.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path testdata(const char* name) {
  return std::filesystem::path(KORVEL_SOURCE_DIR) / "instance" / "testdata" / name;
}

// The smallest document: only the three required members.
constexpr const char* kMinimal =
    R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":false})";

// `kMinimal` with one more member in front.
std::string with_member(std::string_view member) {
  return "{" + std::string(member) + "," + std::string(kMinimal + 1);
}

struct GoldenCase {
  const char* input;
  const char* golden;
};

TEST(InstanceMetadataDocument, ReadsWritesGoldenAndReadsAgainEqual) {
  const GoldenCase cases[] = {
      // One account provider each: Microsoft, Ely.by, Telegram, offline.
      {"vanilla_meta_input.json", "vanilla_meta_golden.json"},
      {"loader_meta_input.json", "loader_meta_golden.json"},
      {"forge_meta_input.json", "forge_meta_golden.json"},
      {"offline_meta_input.json", "offline_meta_golden.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto parsed = parse_instance_metadata_json(read_file(testdata(c.input)));
    ASSERT_TRUE(parsed) << parsed.error().display();
    auto written = ser_instance_metadata(*parsed);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, read_file(testdata(c.golden)));
    auto again = parse_instance_metadata_json(*written);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(*again, *parsed);
    EXPECT_EQ(*ser_instance_metadata(*again), *written);
  }
}

TEST(InstanceMetadataDocument, ReadsTheParsedValues) {
  auto vanilla = parse_instance_metadata_json(read_file(testdata("vanilla_meta_input.json")));
  ASSERT_TRUE(vanilla) << vanilla.error().display();
  EXPECT_EQ(vanilla->id, "vanilla-1201");
  EXPECT_EQ(vanilla->display_name->resolve("ru"), "Ванилла 1.20.1");
  EXPECT_EQ(vanilla->auth_backend, AuthProviderConfig::microsoft());
  ASSERT_EQ(vanilla->content_rules.size(), 4u);
  EXPECT_EQ(vanilla->content_rules[1].apply_on, ApplyOn::Always);
  EXPECT_EQ(vanilla->content_rules[1].version, 3u);
  const auto& opts = std::get<ConfigOptionsRule>(vanilla->content_rules[1].kind).options;
  ASSERT_EQ(opts.size(), 4u);
  EXPECT_EQ(opts[2].key, (std::vector<KeyPart>{"servers", uint64_t{0}, "name"}));
  EXPECT_EQ(std::get<ConfigOptionsRule>(vanilla->content_rules[3].kind).config_type,
            ConfigType::Properties);
  EXPECT_EQ(vanilla->mod_sync.mode, ModSyncMode::Mirror);
  ASSERT_EQ(vanilla->java_runtimes.size(), 2u);
  EXPECT_EQ(vanilla->java_runtimes[0].url.as_str(),
            "https://java.example.com/jdk-17-windows-x64.zip");
  EXPECT_EQ(vanilla->default_xmx, "4G");
  ASSERT_EQ(vanilla->versions.size(), 1u);
  EXPECT_EQ(vanilla->versions[0].id, "1.20.1");
  EXPECT_FALSE(vanilla->overrides_applied);

  auto loader = parse_instance_metadata_json(read_file(testdata("loader_meta_input.json")));
  ASSERT_TRUE(loader) << loader.error().display();
  EXPECT_EQ(loader->auth_backend, AuthProviderConfig::ely_by("korvel-client", "s3cr3t"));
  EXPECT_EQ(loader->resource_sync, ResourceSyncMode::AlwaysFast);
  ASSERT_EQ(loader->mod_sync.optional_sets.size(), 3u);
  EXPECT_TRUE(loader->mod_sync.optional_sets[0].enabled_by_default);
  EXPECT_EQ(loader->mod_sync.optional_sets[1].display_name.resolve("ru"), "Миникарта");
  EXPECT_FALSE(loader->mod_sync.optional_sets[2].enabled_by_default);
  ASSERT_EQ(loader->mod_entries.size(), 4u);
  EXPECT_EQ(loader->mod_entries[1].os, (std::vector<std::string>{"windows", "linux"}));
  EXPECT_EQ(loader->resources_url_base.as_str(), "https://assets.example.com/");
  EXPECT_FALSE(loader->default_xmx);
  ASSERT_EQ(loader->versions.size(), 2u);
  EXPECT_EQ(loader->versions[1].inherits_from, "1.20.1");

  auto forge = parse_instance_metadata_json(read_file(testdata("forge_meta_input.json")));
  ASSERT_TRUE(forge) << forge.error().display();
  EXPECT_EQ(forge->auth_backend,
            AuthProviderConfig::telegram("https://auth.example.org/telegram/"));
  ASSERT_EQ(forge->versions.size(), 2u);
  ASSERT_TRUE(forge->versions[0].logging && forge->versions[0].logging->client);
  EXPECT_EQ(forge->versions[0].logging->client->file.id, "client-1.12.xml");
  EXPECT_EQ(forge->versions[1].inherits_from, "1.12.2");

  auto offline = parse_instance_metadata_json(read_file(testdata("offline_meta_input.json")));
  ASSERT_TRUE(offline) << offline.error().display();
  EXPECT_EQ(offline->auth_backend, AuthProviderConfig::offline());
}

TEST(InstanceMetadataDocument, EveryProviderRoundTrips) {
  const std::pair<AuthProviderConfig, const char*> cases[] = {
      {AuthProviderConfig::microsoft(), R"("auth_backend":{"type":"microsoft"})"},
      {AuthProviderConfig::telegram("https://tg.example.com/auth"),
       R"("auth_backend":{"type":"telegram","auth_base_url":"https://tg.example.com/auth"})"},
      {AuthProviderConfig::ely_by("id", "secret"),
       R"("auth_backend":{"type":"ely.by","client_id":"id","client_secret":"secret","launcher_name":"Korvel Launcher"})"},
      {AuthProviderConfig::offline(), R"("auth_backend":{"type":"offline"})"},
  };
  auto base = parse_instance_metadata_json(read_file(testdata("vanilla_meta_input.json")));
  ASSERT_TRUE(base);
  for (const auto& [config, member] : cases) {
    auto doc = *base;
    doc.auth_backend = config;
    auto bytes = *ser_instance_metadata(doc);
    EXPECT_NE(bytes.find(member), std::string::npos) << member;
    auto back = parse_instance_metadata_json(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->auth_backend, config);
  }
}

TEST(InstanceMetadataDocument, DefaultsOfAMinimalDocument) {
  auto doc = parse_instance_metadata_json(kMinimal);
  ASSERT_TRUE(doc) << doc.error().display();
  EXPECT_EQ(doc->id, "");
  EXPECT_FALSE(doc->display_name);
  EXPECT_FALSE(doc->auth_backend);
  EXPECT_TRUE(doc->content_rules.empty());
  EXPECT_TRUE(doc->mod_entries.empty());
  EXPECT_TRUE(doc->java_runtimes.empty());
  EXPECT_TRUE(doc->versions.empty());
  EXPECT_EQ(doc->resources_url_base, resources_base_url());
  EXPECT_EQ(doc->authlib_injector, default_authlib_injector());
  EXPECT_FALSE(doc->default_xmx);

  auto written = *ser_instance_metadata(*doc);
  const char* keys[] = {"id",
                        "display_name",
                        "auth_backend",
                        "content_rules",
                        "mod_entries",
                        "mod_sync",
                        "resource_sync",
                        "resources_url_base",
                        "extra_forge_libs",
                        "authlib_injector",
                        "java_runtimes",
                        "default_xmx",
                        "versions",
                        "overrides_applied"};
  size_t last = 0;
  for (const char* key : keys) {
    auto at = written.find("\"" + std::string(key) + "\":");
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GE(at, last) << key;
    last = at;
  }
  EXPECT_NE(written.find(R"("display_name":null,"auth_backend":null)"), std::string::npos);
  EXPECT_NE(written.find(R"("default_xmx":null)"), std::string::npos);
  EXPECT_EQ(written.find_first_of(" \n"), std::string::npos);
  EXPECT_EQ(written.rfind(R"({"id":"",)", 0), 0u);
}

TEST(InstanceMetadataDocument, InvalidDocuments) {
  testing::expect_read_cases(
      {
          {"{}", "missing field `mod_sync`"},
          {R"({"mod_sync":{"mode":"delta"}})", "missing field `resource_sync`"},
          {R"({"mod_sync":{"mode":"delta"},"resource_sync":"always"})",
           "missing field `overrides_applied`"},
          {with_member(R"("display_name":null)"), nullptr},
          {with_member(R"("content_rules":null)"), "invalid type: null"},
          {with_member(R"("id":null)"), "invalid type: null"},
          {with_member(R"("versions":null)"), "invalid type: null"},
          {with_member(R"("java_runtimes":null)"), "invalid type: null"},
          {with_member(R"("id":"a","id":"a")"), "duplicate field `id`"},
          {with_member(R"("ID":"x","Id":5)"), nullptr},
          {with_member(R"("foreign":{"a":[1,{"b":null}]})"), nullptr},
          {with_member(R"("foreign":{"a":[1,}})"), ""},
          {R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":"true"})",
           "invalid type"},
          {R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":1})",
           "invalid type"},
          {with_member(R"("resources_url_base":"assets/objects")"), "relative URL without a base"},
          {std::string(kMinimal) + " \n\t\r ", nullptr},
          {std::string(kMinimal) + " x", "trailing characters"},
          {std::string(kMinimal) + kMinimal, "trailing characters"},
          {"\xEF\xBB\xBF" + std::string(kMinimal), ""},
          {R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":false,})",
           ""},
          {"", "EOF"},
          // Positional form.
          {R"(["id",null,null,[],[]])", "invalid length 5"},
          {R"(["id",null,null,[],[],{"mode":"delta"},"on_update","https://a.example/",[],)"
           R"({"name":"a:b:1"},[],null,[],true])",
           nullptr},
          {R"(["id",null,null,[],[],{"mode":"delta"},"on_update","https://a.example/",[],)"
           R"({"name":"a:b:1"},[],null,[],true,1])",
           "trailing characters"},
          {R"(["id",null,null,[],[],{"mode":"delta"},"on_update","https://a.example/",[],)"
           R"({"name":"a:b:1"},[]])",
           "invalid length 11"},
      },
      [](const std::string& text) { return parse_instance_metadata_json(text); });
}

TEST(InstanceMetadataDocument, BareHostUrlIsWrittenNormalised) {
  auto doc =
      parse_instance_metadata_json(with_member(R"("resources_url_base":"HTTPS://Res.Example")"));
  ASSERT_TRUE(doc);
  EXPECT_NE(ser_instance_metadata(*doc)->find(R"("resources_url_base":"https://res.example/")"),
            std::string::npos);
}

TEST(EmbeddedVersionMetadata, AbsentPartsAreWrittenAsNull) {
  struct Case {
    const char* version;  // one element of "versions"
    const char* written;
  };
  const Case cases[] = {
      {R"({"id":"v","mainClass":"M","libraries":[]})",
       R"({"arguments":null,"assetIndex":null,"downloads":null,"id":"v","javaVersion":null,"libraries":[],"mainClass":"M","inheritsFrom":null,"minecraftArguments":null})"},
      {R"({"id":"v","mainClass":"M","libraries":[{"name":"a:b:1"}],"downloads":{}})",
       R"({"arguments":null,"assetIndex":null,"downloads":{"client":null},"id":"v","javaVersion":null,"libraries":[{"name":"a:b:1","downloads":null,"rules":null,"url":null,"sha1":null,"size":null,"natives":null}],"mainClass":"M","inheritsFrom":null,"minecraftArguments":null})"},
      {R"({"id":"v","mainClass":"M","libraries":[{"name":"a:b:1","downloads":{"artifact":{"sha1":"s","url":"","size":0}},"rules":[{"action":"allow"},{"action":"disallow","os":{"name":"osx"}}]}]})",
       R"({"arguments":null,"assetIndex":null,"downloads":null,"id":"v","javaVersion":null,"libraries":[{"name":"a:b:1","downloads":{"artifact":{"sha1":"s","url":"","size":0},"classifiers":null},"rules":[{"action":"allow","os":null,"features":null},{"action":"disallow","os":{"name":"osx","arch":null},"features":null}],"url":null,"sha1":null,"size":null,"natives":null}],"mainClass":"M","inheritsFrom":null,"minecraftArguments":null})"},
      {R"({"id":"v","mainClass":"M","libraries":[{"name":"a:b:1","downloads":{"classifiers":{"n":{"sha1":"s","url":"launcher-empty://download","size":18446744073709551615}}}}]})",
       R"({"arguments":null,"assetIndex":null,"downloads":null,"id":"v","javaVersion":null,"libraries":[{"name":"a:b:1","downloads":{"artifact":null,"classifiers":{"n":{"sha1":"s","url":"","size":18446744073709551615}}},"rules":null,"url":null,"sha1":null,"size":null,"natives":null}],"mainClass":"M","inheritsFrom":null,"minecraftArguments":null})"},
      {R"({"id":"v","mainClass":"M","libraries":[],"arguments":{"game":["a",{"value":"b","rules":[]},{"value":["c","d"],"rules":[{"action":"allow","features":{"f":true}}]}],"jvm":[]}})",
       R"({"arguments":{"game":["a",{"value":"b","rules":[]},{"value":["c","d"],"rules":[{"action":"allow","os":null,"features":{"f":true}}]}],"jvm":[]},"assetIndex":null,"downloads":null,"id":"v","javaVersion":null,"libraries":[],"mainClass":"M","inheritsFrom":null,"minecraftArguments":null})"},
  };
  for (const auto& c : cases) {
    auto doc =
        parse_instance_metadata_json(with_member(std::string(R"("versions":[)") + c.version + "]"));
    ASSERT_TRUE(doc) << c.version << " -> " << doc.error().display();
    auto written = *ser_instance_metadata(*doc);
    auto at = written.find(R"("versions":[)");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(written.substr(at + 12, std::string_view(c.written).size()), c.written);
  }
}

TEST(EmbeddedVersionMetadata, MapsAreWrittenInKeyOrder) {
  // Equal records read from differently ordered maps give the same bytes.
  auto a = parse_instance_metadata_json(with_member(
      R"("extra_forge_libs":[{"name":"a:b:1","natives":{"windows":"w","linux":"l","osx":"o"}}])"));
  auto b = parse_instance_metadata_json(with_member(
      R"("extra_forge_libs":[{"name":"a:b:1","natives":{"osx":"o","windows":"w","linux":"l"}}])"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*ser_instance_metadata(*a), *ser_instance_metadata(*b));
  EXPECT_NE(ser_instance_metadata(*a)->find(R"("natives":{"linux":"l","osx":"o","windows":"w"})"),
            std::string::npos);
}

TEST(InstanceMetadataFile, MissingFileIsAReadError) {
  testing::TempDir dir;
  auto got = block_on(read_instance_metadata(dir.path()));
  ASSERT_FALSE(got);
  ASSERT_TRUE(got.error().is<InstanceMetadataError::ReadFileParsed>());
  auto text = got.error().display();
  EXPECT_EQ(text.rfind("failed to read local JSON file: failed to read JSON file from disk: ", 0),
            0u)
      << text;
}

TEST(InstanceMetadataFile, TruncatedFileIsAParseError) {
  testing::TempDir dir;
  for (std::string bytes : {"", R"({"mod_sync":{"mode")"}) {
    std::ofstream(dir.path() / "meta.json", std::ios::binary) << bytes;
    auto got = block_on(read_instance_metadata(dir.path()));
    ASSERT_FALSE(got);
    auto text = got.error().display();
    EXPECT_EQ(
        text.rfind("failed to read local JSON file: failed to parse JSON file from disk: ", 0), 0u)
        << text;
  }
}

TEST(InstanceMetadataFile, WriteCreatesDirectoryAndReadsBackEqual) {
  testing::TempDir dir;
  auto doc = parse_instance_metadata_json(read_file(testdata("loader_meta_input.json")));
  ASSERT_TRUE(doc);
  auto instance_dir = dir.path() / "instances" / "a" / "b";
  auto written = block_on(write_instance_metadata(instance_dir, *doc));
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(read_file(instance_dir / "meta.json"), *ser_instance_metadata(*doc));
  auto back = block_on(read_instance_metadata(instance_dir));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, *doc);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(instance_dir))
    ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary sibling left
}

TEST(InstanceMetadataErrorTexts, DisplayTexts) {
  EXPECT_EQ(InstanceMetadataError(InstanceMetadataError::MissingAssetIndex{}).display(),
            "Missing asset index");
  EXPECT_EQ(InstanceMetadataError(InstanceMetadataError::MissingClientDownload{}).display(),
            "Missing client download");
  EXPECT_EQ(InstanceMetadataError(InstanceMetadataError::MissingVersionMetadata{}).display(),
            "Missing version metadata");
  InstanceMetadataError missing(InstanceMetadataError::MissingObject{"config/a.txt"});
  EXPECT_EQ(missing.display(), "missing object in include entry: config/a.txt");
  EXPECT_EQ(missing.source(), nullptr);
  EXPECT_EQ(InstanceMetadataError(InstanceMetadataError::PathMismatch{"x/y"}).display(),
            "include entry and object paths do not match: x/y");
  InstanceMetadataError json(JsonError("expected value", 1, 1));
  EXPECT_EQ(json.display(),
            "failed to parse instance metadata JSON: expected value at line 1 column 1");
  ASSERT_NE(json.source(), nullptr);
  InstanceMetadataError io(InstanceMetadataError::ReadFileIo{IoError::other("boom")});
  EXPECT_EQ(io.display(), "io error: boom");
  InstanceMetadataError manifest(
      ManifestError(HttpError(HttpError::Kind::Connect, "refused", "https://x.example/")));
  EXPECT_EQ(manifest.display().rfind(
                "failed while building manifest metadata: network request failed while fetching "
                "manifest: ",
                0),
            0u);
  EXPECT_EQ(manifest.debug(false).rfind("Manifest(Http(", 0), 0u);
}

}  // namespace
}  // namespace korvel
