/*
 * Builds a whole loopback world for the launcher: game versions, libraries, assets, mod loaders,
 * Java runtimes, sign-in services and three instances, served by one HTTP server. The TestWorld
 * constructor does the work through Build, which stores bytes under a path and returns a Download
 * with their hash, URL and size. Those go into the documents that refer to them, so contents come
 * first, then version documents, instance metadata and finally the instance manifest. Afterwards
 * the accessors hand out the same data, and the service settings that point a launcher at this
 * server.
 */
#include "testing/world/test_world.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>

#include "auth/flow.hpp"
#include "backend/update.hpp"
#include "generate/endpoints.hpp"
#include "instance/assets.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/library_paths.hpp"
#include "instance/local_instance.hpp"
#include "instance/manifest.hpp"
#include "testing/auth/auth_test_support.hpp"
#include "testing/auth/elyby_server.hpp"
#include "testing/auth/telegram_server.hpp"
#include "testing/fake_installer.hpp"
#include "testing/file_tree.hpp"
#include "testing/java_fakes.hpp"
#include "testing/vanilla_vendor.hpp"
#include "testing/zip_builder.hpp"
#include "utils/file_check.hpp"
#include "utils/json_codec.hpp"
#include "utils/json_value.hpp"
#include "utils/read_file.hpp"

namespace korvel::testing {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifestPath = "/data/instance_manifest.json";
constexpr std::string_view kPackagesPath = "/metadata/v1/zulu/packages/";
constexpr std::string_view kFabricLoader = kWorldFabricLoader;
constexpr std::string_view kForgeVersion = kWorldForge;
constexpr std::string_view kNeoForgeVersion = kWorldNeoForge;
// The vendor's documents the world is built from.
const char* const kGameVersions[] = {"1.7.10", "1.12.2", "1.16.5", "1.20.1", "1.21.4"};
// An instance's required Java must be listed here, since the package lookup answers an empty list
// for any other major. The instances below ask for 8 and 17.
const char* const kJavaMajors[] = {"8", "17", "21"};
constexpr const char* kFakeGameMain = "korvel.fake.Game";

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("test world: " + what); }

// Unwraps a result or throws through fail, with `what` naming the thing that went wrong. The value
// is moved out, so the result is taken by value.
template <class T, class E>
T must(Result<T, E> r, std::string_view what) {
  if (!r) fail(fmt::format("{}: {}", what, r.error().display()));
  return std::move(*r);
}

std::string read_fixture(std::string_view name) {
  const fs::path path = game_fixture(name);
  auto text = read_file_to_string_blocking(path);
  if (!text) fail("unreadable game fixture " + path.string());
  return std::move(*text);
}

// Draws one 64-bit number for each started group of eight bytes and cuts the last one short: for n
// = 12 the first draw fills eight bytes and the second four. The generator therefore advances by
// the length, and a changed size alters whatever is drawn later.
std::string random_bytes(std::mt19937_64& rng, size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = rng();
    std::memcpy(out.data() + i, &v, std::min<size_t>(8, n - i));
  }
  return out;
}

ZipEntrySpec deflated(std::string name, std::string data) {
  auto e = zip_entry(std::move(name), std::move(data));
  // 8 is the ZIP format's number for deflate.
  e.method = 8;
  return e;
}

std::string manifest_entry() { return "Manifest-Version: 1.0\r\nCreated-By: korvel world\r\n\r\n"; }

// A jar that stands for a library: a manifest and one entry naming it.
std::string library_jar(std::string_view name) {
  // The name is part of the contents, so different libraries get different hashes.
  return build_zip({zip_entry("META-INF/MANIFEST.MF", manifest_entry()),
                    deflated("korvel/world/library.txt", std::string(name) + "\n")});
}

// A jar of native libraries: one file of its own, so jars extracted into
// one directory never overwrite each other.
std::string natives_jar(std::string_view name, std::string_view classifier) {
  // For example, korvel.fake:natives:1.0 with the classifier natives-linux gives
  // libkorvel.fake_natives_1.0-natives-linux.so.
  std::string file = "lib" + std::string(name) + "-" + std::string(classifier) + ".so";
  std::replace(file.begin(), file.end(), ':', '_');
  return build_zip({zip_entry("META-INF/MANIFEST.MF", manifest_entry()),
                    zip_entry(file, "native code of " + std::string(name) + "\n")});
}

// The id in fabric.mod.json has to be the one the instance's mod entry carries; the caller passes
// one id for both. The version inside stays 1.0.0 whatever the jar's file name says.
std::string mod_jar(std::string_view id) {
  return build_zip(
      {zip_entry("META-INF/MANIFEST.MF", manifest_entry()),
       deflated("fabric.mod.json", fmt::format(R"({{"schemaVersion":1,"id":"{}",)"
                                               R"("version":"1.0.0"}})",
                                               id)),
       deflated(fmt::format("korvel/{}/Mod.class", id), "class bytes of " + std::string(id))});
}

// The machine's own Java, which the world's runtimes run.
std::string machine_java() {
  std::error_code ec;
  for (const char* candidate : {"/usr/bin/java", "/usr/local/bin/java"}) {
    // canonical fails on a path that does not exist, which moves the search on to the next
    // candidate. With neither present, the bare name leaves the choice to the shell's PATH.
    auto real = fs::canonical(candidate, ec);
    if (!ec) return real.string();
  }
  return "java";
}

// The body of bin/java of a runtime reporting `major`: the version probe
// answers as that runtime would, anything else runs the machine's JDK.
std::string runtime_java_script(std::string_view major) {
  // Java 8 reports itself in the old 1.8 form, later ones by their major: "17" becomes 17.0.3. The
  // script prints to stderr because that is where a real java answers -version.
  std::string version = major == "8" ? "1.8.0_412" : std::string(major) + ".0.3";
  return fmt::format(
      "if [ \"$1\" = \"-version\" ]; then\n"
      "  echo 'openjdk version \"{}\" 2024-04-16 LTS' >&2\n"
      "  echo 'OpenJDK Runtime Environment Zulu (world)' >&2\n"
      "  exit 0\n"
      "fi\n"
      "exec '{}' \"$@\"\n",
      version, machine_java());
}

std::string url_path(const Url& url) { return url.path(); }

// The Microsoft sign-in chain (device code, token, Xbox Live, XSTS, the
// game's login and profile) answering as the real one does for a player who
// enters the code at once: the first poll of each code is pending, the next
// one is granted. Its link page only tells a person to go back.
void serve_microsoft(HttpTestServer& server) {
  // Shared between the handlers, which outlive this function, and atomic because requests may be
  // handled on the server's threads. Asking for a new device code sets it back to zero, so each
  // new code starts with a pending answer.
  auto polls = std::make_shared<std::atomic<int>>(0);
  auto json = [](std::string body, int status = 200) {
    CannedResponse res;
    res.status = status;
    res.set_content(std::move(body), "application/json");
    return res;
  };
  const std::string link = server.url("/microsoft/link");
  server.set_handler("/oauth20_connect.srf", [polls, json, link](const ServerRequest&) {
    *polls = 0;
    return json(fmt::format(R"({{"device_code":"world-device","user_code":"WORLD 42",)"
                            R"("verification_uri":"{}","expires_in":900,"interval":2}})",
                            link));
  });
  server.set_handler("/oauth20_token.srf", [polls, json](const ServerRequest& req) {
    // The grant type is tested first, so a token refresh is granted at once and leaves the count
    // alone. For a device code the first poll reads 0 and is told to wait with a 400; the second
    // reads 1 and gets the tokens.
    if (req.form()["grant_type"] != "refresh_token" && (*polls)++ == 0) {
      return json(R"({"error":"authorization_pending"})", 400);
    }
    return json(R"({"access_token":"ms-access","token_type":"bearer",)"
                R"("refresh_token":"ms-refresh","expires_in":3600})");
  });
  server.set_handler("/user/authenticate", [json](const ServerRequest&) {
    return json(R"({"Token":"user-token","DisplayClaims":{"xui":[{"uhs":"world"}]}})");
  });
  server.set_handler("/xsts/authorize", [json](const ServerRequest&) {
    return json(R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"world"}]}})");
  });
  server.set_handler("/authentication/login_with_xbox", [json](const ServerRequest&) {
    return json(R"({"username":"world","access_token":"mc-token","token_type":"Bearer",)"
                R"("expires_in":86400})");
  });
  server.set_handler("/minecraft/profile", [json](const ServerRequest& req) {
    // The profile is given only for the access token that the login handler above hands out; any
    // other request gets a 401.
    if (req.header("Authorization").value_or("") != "Bearer mc-token") return json("", 401);
    return json(R"({"id":"4566e69fc90748ee8d71d7ba5aa00d20","name":"Notch","skins":[]})");
  });
  CannedResponse page;
  page.set_content("<html><body>Signed in to the test world: back to the launcher.</body></html>",
                   "text/html");
  server.set_response("/microsoft/link", page);
}

// Ely.by's sign-in page as a browser meets it: it signs in at once and
// sends the browser back to the launcher's callback with a code the world's
// Ely.by accepts.
void serve_elyby_authorize(HttpTestServer& server) {
  server.set_handler("/oauth2/v1", [](const ServerRequest& req) {
    CannedResponse res;
    auto redirect = req.query.find("redirect_uri");
    auto state = req.query.find("state");
    // Stays empty when the redirect is missing or does not parse, and both cases then end in the
    // 400 below.
    std::optional<Url> back;
    if (redirect != req.query.end()) {
      if (auto parsed = Url::parse(redirect->second)) back = std::move(*parsed);
    }
    // Only a plain http redirect is followed, the form a local callback has. The state is required
    // because it goes back unchanged, letting the launcher match the answer to its own request.
    if (!back || back->scheme() != "http" || state == req.query.end()) {
      res.status = 400;
      return res;
    }
    back->append_query_pair("code", "world");
    back->append_query_pair("state", state->second);
    res.status = 302;
    res.content_type = "text/plain";
    res.headers.emplace_back("Location", back->as_str());
    return res;
  });
}

}  // namespace

// Writes files below the served root and hands out their downloads.
struct TestWorld::Published {
  // What the manifest and metadata documents were written from, kept so that tests can compare an
  // installation with it without parsing the served files.
  InstanceManifest manifest;
  std::map<std::string, InstanceMetadata, std::less<>> metadata;
};

// The constructor's working state: it borrows the world and is gone once the world is built. Every
// random size and byte comes from its one generator, so the contents follow from the seed and the
// order of the calls. A draw added early changes the hashes of everything drawn after it.
struct TestWorld::Build {
  TestWorld& world;
  std::mt19937_64 rng;
  std::map<std::string, std::string> versions_json;  // id -> served document

  std::string base() const { return world.base_url(); }
  Url url(std::string_view path) const {
    return must(Url::parse(base() + std::string(path)), "url");
  }

  // Serves `bytes` at `path` (once; the same path keeps its first bytes).
  Download put(const std::string& path, std::string bytes) {
    // try_emplace leaves the first bytes in place for a known path, and the hash and size are
    // taken from the stored body. The Download thus fits what is served even when a caller offers
    // other bytes. Repeats are normal: the Fabric loader jar is put once per game version.
    auto [it, inserted] = world.bytes_.try_emplace(path, std::move(bytes));
    const std::string& body = it->second;
    if (inserted) write_served(path, body);
    return Download{sha1_hex_of(body), url(path), body.size()};
  }

  // The same without keeping the bytes in memory, for large generated
  // contents.
  Download put_on_disk(const std::string& path, const std::string& bytes) {
    // These bytes never enter bytes_, so file() cannot return them. The hash is that of the bytes
    // passed in, so a path must not be reused for different contents; the asset paths are made
    // from the hash itself.
    if (!world.bytes_.count(path)) write_served(path, bytes);
    return Download{sha1_hex_of(bytes), url(path), bytes.size()};
  }

  void write_served(const std::string& path, const std::string& body) {
    // The path is joined part by part because appending one with a leading slash to a filesystem
    // path would replace the root. Empty parts are skipped: "/v/1.20.1.json" becomes v/1.20.1.json
    // below the root.
    fs::path target = world.root();
    for (auto part = path.find_first_not_of('/'); part != std::string::npos;) {
      auto end = path.find('/', part);
      target /= path.substr(part, end == std::string::npos ? std::string::npos : end - part);
      part = end == std::string::npos ? end : path.find_first_not_of('/', end);
    }
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << body;
  }

  void put_in_memory(const std::string& path, std::string bytes) {
    // The server is given the bytes before they are moved into bytes_, which keeps them for
    // file(). Nothing is written below the root.
    world.server_.serve_file(path, bytes);
    world.bytes_[path] = std::move(bytes);
  }

  // `rel` is the file's place in the instance, `served` its path on the server; they may differ,
  // as with content files served below /content/.
  Object object(const std::string& rel, const std::string& served, std::string bytes) {
    auto d = put(served, std::move(bytes));
    return Object{rel, d.sha1, d.size, d.url};
  }

  // An asset index of `count` objects of random bytes.
  AssetIndex asset_index(const std::string& id, size_t count, size_t max_size) {
    // The smallest object has 64 bytes, so max_size must be at least that. All sizes are drawn
    // before the first byte of contents.
    std::uniform_int_distribution<size_t> size(64, max_size);
    std::vector<uint64_t> sizes(count);
    for (auto& s : sizes) s = size(rng);
    return asset_index(id, sizes, false);
  }

  // An asset index of objects of the given sizes; with `on_disk` their
  // bytes are not kept in memory.
  AssetIndex asset_index(const std::string& id, const std::vector<uint64_t>& sizes, bool on_disk) {
    std::string objects;
    for (size_t i = 0; i < sizes.size(); ++i) {
      std::string bytes = random_bytes(rng, sizes[i]);
      // The hash names the object's path and, with the size, goes into the index, so both are read
      // before put takes the bytes away.
      std::string hash = sha1_hex_of(bytes);
      size_t n = bytes.size();
      std::string path = "/assets/objects/" + asset_object_url_ref(hash);
      if (on_disk) {
        put_on_disk(path, bytes);
      } else {
        put(path, std::move(bytes));
      }
      objects += fmt::format(R"({}"world/{}/object-{:03}.bin":{{"hash":"{}","size":{}}})",
                             objects.empty() ? "" : ",", id, i, hash, n);
    }
    auto d = put("/assets/indexes/" + id + ".json", "{\"objects\":{" + objects + "}}");
    // Kept by index id, for asset_count.
    world.asset_counts_[id] = sizes.size();
    return AssetIndex{id, d.sha1, d.url};
  }

  // The fixture's libraries, client, asset index and logging file, each
  // replaced by a generated file on the world.
  VersionMetadata game_version(const std::string& id) {
    VersionMetadata v = must(parse_version_metadata_json(read_fixture(id + ".json")), id);
    for (auto& lib : v.libraries) {
      // A library without downloads gets an artifact whose path follows from its Maven name. Its
      // empty hash and zero size are only placeholders: the next step uses its URL and replaces
      // the whole Download. The repository base is dropped, as the artifact now gives the full URL
      // on the world.
      if (!lib.downloads) {
        auto rel = must(library_relative_path(lib.name), lib.name);
        lib.downloads = LibraryDownloads{};
        lib.downloads->artifact = Download{"", url("/libraries/" + rel), 0};
        lib.url.reset();
      }
      // Only the path of the fixture's URL survives, below /libraries, so files that were apart at
      // their source stay apart here. The jar's hash and size replace the fixture's along with the
      // URL.
      if (auto& a = lib.downloads->artifact)
        a = put("/libraries" + url_path(a->url), library_jar(lib.name));
      if (auto& classifiers = lib.downloads->classifiers) {
        for (auto& [classifier, d] : *classifiers) {
          d = put("/libraries" + url_path(d.url), natives_jar(lib.name, classifier));
        }
      }
    }
    if (v.downloads && v.downloads->client) {
      std::uniform_int_distribution<size_t> size(48 << 10, 160 << 10);
      std::string jar = build_zip(
          {zip_entry("META-INF/MANIFEST.MF", manifest_entry()),
           zip_entry("net/minecraft/client/main/Main.class", random_bytes(rng, size(rng)))});
      v.downloads->client = put("/versions/" + id + "/client.jar", std::move(jar));
    }
    // Sizes given in the options apply to 1.20.1 alone, and those objects stay out of memory.
    // Otherwise 1.16.5, the Fabric instance's version, gets as many objects as the options ask
    // for, of up to 49152 bytes, and the rest get 12 of up to 8192.
    const auto& grown = world.options_.vanilla_asset_sizes;
    if (v.asset_index && id == "1.20.1" && !grown.empty()) {
      v.asset_index = asset_index(v.asset_index->id, grown, true);
    } else if (v.asset_index) {
      bool largest = id == "1.16.5";
      v.asset_index = asset_index(v.asset_index->id, largest ? world.options_.fabric_assets : 12,
                                  largest ? 48 << 10 : 8 << 10);
    }
    if (v.logging && v.logging->client) {
      auto& file = v.logging->client->file;
      auto d = put("/logging/" + file.id,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration status=\"WARN\">\n"
                   "  <!-- " +
                       file.id + " of the test world -->\n</Configuration>\n");
      // Hash, size and URL change together, or a check of the downloaded file would fail against
      // the fixture's values.
      file.sha1 = d.sha1;
      file.size = d.size;
      file.url = d.url;
    }
    // Written only once every download has been replaced. The same text is served and kept,
    // because the version manifest lists its hash.
    std::string text;
    ser_version_metadata(text, v);
    versions_json[id] = text;
    put("/v/" + id + ".json", text);
    return v;
  }

  // `repo` is a server path that begins and ends with a slash. With /fabric-maven/,
  // net.fabricmc:intermediary:1.16.5 lands at
  // /fabric-maven/net/fabricmc/intermediary/1.16.5/intermediary-1.16.5.jar.
  Library maven_library(const std::string& name, std::string bytes, const std::string& repo) {
    auto rel = must(library_relative_path(name), name);
    Library lib;
    lib.name = name;
    lib.downloads = LibraryDownloads{};
    lib.downloads->artifact = put(repo + rel, std::move(bytes));
    return lib;
  }

  // Serves the metadata, keeps a copy for metadata() and returns the hash for the manifest entry.
  // The metadata must be complete by now, since a later change would reach neither the served
  // document nor the copy.
  std::string put_metadata(InstanceMetadata& m) {
    std::string bytes = must(ser_instance_metadata(m), "metadata");
    auto d = put("/instances/" + m.id + "/meta.json", bytes);
    world.published_->metadata[m.id] = m;
    return d.sha1;
  }

  // What the instances share. The resource base is the directory asset_index puts its objects in,
  // and the agent's jar is the same file for every instance, as put keeps the first bytes of a
  // path.
  InstanceMetadata base_metadata(const std::string& id) {
    InstanceMetadata m;
    m.id = id;
    m.resources_url_base = url("/assets/objects/");
    m.overrides_applied = true;
    m.authlib_injector.name = "moe.yushi:authlibinjector:1.2.8";
    m.authlib_injector.downloads = LibraryDownloads{};
    m.authlib_injector.downloads->artifact =
        put(std::string(kWorldAgentPath), std::string(stand_in_agent_jar()));
    return m;
  }
};

TestWorld::TestWorld(TestWorldOptions options)
    : options_(options), published_(std::make_unique<Published>()) {
  Build b{*this, std::mt19937_64(options_.seed), {}};
  const std::string base = base_url();

  // The fake game's jars when the build made them (it needs a JDK).
  auto jar_or = [&](const char* name, std::string fallback) {
#ifdef KORVEL_FAKE_JAR_DIR
    // Falls back when the build has no jar directory or the jar cannot be read. The fallback is a
    // library jar with no classes in it, so the world can still be downloaded but the fake game's
    // main class is missing.
    if (auto bytes = read_file_to_string_blocking(fs::path(KORVEL_FAKE_JAR_DIR) / name)) {
      return std::move(*bytes);
    }
#else
    (void)name;
#endif
    return fallback;
  };

  // Game versions and the vendor's version manifest.
  std::map<std::string, VersionMetadata> game;
  // Each version is generated once; the instances below take copies of these documents.
  for (const char* id : kGameVersions) game[id] = b.game_version(id);
  {
    std::vector<ListedVersion> listed;
    for (const char* id : kGameVersions) {
      // The hash is of the very text that game_version served at this URL.
      listed.push_back({id, b.url("/v/" + std::string(id) + ".json").as_str(),
                        sha1_hex_of(b.versions_json[id])});
    }
    b.put(std::string(kVersionManifestPath), version_manifest_json(listed, "1.21.4"));
  }

  // Fabric: the loader list per game version and the profile of its loader.
  std::vector<Library> fabric_libraries;
  for (const char* id : kGameVersions) {
    // A path that is also a directory of others: served from memory.
    b.put_in_memory(fmt::format("/v2/versions/loader/{}", id),
                    fmt::format(R"([{{"loader":{{"separator":".","build":11,"maven":"net.fabricmc:)"
                                R"(fabric-loader:{0}","version":"{0}","stable":true}}}}])",
                                kFabricLoader));
    std::vector<std::string> names = {fmt::format("net.fabricmc:fabric-loader:{}", kFabricLoader),
                                      fmt::format("net.fabricmc:intermediary:{}", id),
                                      "net.fabricmc:sponge-mixin:0.13.3+mixin.0.8.5"};
    std::string libs;
    for (const auto& name : names) {
      // Each library is used in two ways: the profile names it with its repository, and for 1.16.5
      // the Library with its full download also goes into the Fabric instance's metadata.
      Library lib = b.maven_library(name, library_jar(name), "/fabric-maven/");
      libs += fmt::format(R"({}{{"name":"{}","url":"{}"}})", libs.empty() ? "" : ",", name,
                          b.url("/fabric-maven/").as_str());
      if (std::string_view(id) == "1.16.5") fabric_libraries.push_back(std::move(lib));
    }
    // The profile starts the fake game, so that an instance created from
    // these lists can be played.
    for (const auto& [name, jar] : {std::pair{"korvel.fake:game:1.0", "fakegame.jar"},
                                    std::pair{"korvel.fake:lib:1.0", "fakelib.jar"}}) {
      // Only the serving matters here; the returned Library is dropped because the profile refers
      // to the jar by name and repository.
      b.maven_library(name, jar_or(jar, library_jar(name)), "/fabric-maven/");
      // The leading comma is unconditional, as the three loader libraries are already in the list.
      libs += fmt::format(R"(,{{"name":"{}","url":"{}"}})", name, b.url("/fabric-maven/").as_str());
    }
    b.put(fmt::format("/v2/versions/loader/{}/{}/profile/json", id, kFabricLoader),
          fmt::format(R"({{"id":"fabric-loader-{0}-{1}","inheritsFrom":"{1}","releaseTime":)"
                      R"("2024-01-01T00:00:00+0000","time":"2024-01-01T00:00:00+0000",)"
                      R"("type":"release","mainClass":"{3}",)"
                      R"("arguments":{{"game":[],"jvm":[]}},"libraries":[{2}]}})",
                      kFabricLoader, id, libs, kFakeGameMain));
  }

  // Forge and NeoForge: their version lists and the stand-in installer.
  b.put("/forge-files/net/minecraftforge/forge/maven-metadata.json",
        fmt::format(R"({{"1.20.1":["1.20.1-{}"]}})", kForgeVersion));
  // Promotions give the Forge version alone, while the version list above puts the game version in
  // front of it. Latest and recommended are the same here, since the world has one Forge.
  b.put("/forge-files/net/minecraftforge/forge/promotions_slim.json",
        fmt::format(R"({{"promos":{{"1.20.1-latest":"{0}","1.20.1-recommended":"{0}"}}}})",
                    kForgeVersion));
  b.put("/neoforge-maven/releases/net/neoforged/neoforge/maven-metadata.xml",
        fmt::format("<metadata><groupId>net.neoforged</groupId><artifactId>neoforge</artifactId>"
                    "<versioning><versions><version>{}</version></versions></versioning>"
                    "</metadata>",
                    kNeoForgeVersion));
  // An empty jar means that no installer could be made. The version lists are served all the same,
  // but no installer files are.
  if (std::string jar = fake_installer({}); !jar.empty()) {
    const std::string extra = "com/example/extra/1.0/extra-1.0.jar";
    auto installer = [&](const std::string& path, const InstallerProps& props) {
      std::string bytes = fake_installer(props);
      // The hash is served beside the jar and has to be taken before the next line moves the bytes
      // away.
      b.put(path + ".sha1", sha1_hex_of(bytes));
      b.put(path, std::move(bytes));
    };
    installer(fmt::format("/forge-maven/net/minecraftforge/forge/1.20.1-{0}/forge-1.20.1-{0}-"
                          "installer.jar",
                          kForgeVersion),
              {{"id", fmt::format("1.20.1-forge-{}", kForgeVersion)},
               {"libraries", extra},
               {"sleep_ms", std::to_string(options_.forge_installer_sleep_ms)}});
    installer(fmt::format("/neoforge-maven/releases/net/neoforged/neoforge/{0}/neoforge-{0}-"
                          "installer.jar",
                          kNeoForgeVersion),
              {{"id", fmt::format("neoforge-{}", kNeoForgeVersion)},
               {"game", "1.21.4"},
               {"libraries", extra}});
  }

  // Java: one runtime archive per major the world's versions need.
  std::map<std::string, std::string> packages;
  for (const char* major : kJavaMajors) {
    std::string name = fmt::format("zulu{}-world-jre-linux_x64.tar.gz", major);
    std::string top = fmt::format("zulu{}-world-jre-linux_x64", major);
    b.put("/java/" + name,
          make_tar_gz(java_runtime_entries(top, major, runtime_java_script(major))));
    // The answer for this major, in the form of the vendor's package list, always with one
    // package.
    packages[major] = fmt::format(R"([{{"name":"{}","download_url":"{}"}}])", name,
                                  b.url("/java/" + name).as_str());
  }
  // The handler owns a copy of the answers, because it runs long after this constructor has
  // returned. A missing or unknown java_version gets an empty list rather than an error.
  server_.set_handler(std::string(kPackagesPath), [packages](const ServerRequest& req) {
    CannedResponse res;
    auto it = req.query.find("java_version");
    auto found = it == req.query.end() ? packages.end() : packages.find(it->second);
    res.set_content(found == packages.end() ? "[]" : found->second, "application/json");
    return res;
  });

  // The update server publishes the running version.
  b.put("/launcher/linux/version.txt", build_self_update_config().version + "\n");

  // Sign-in services.
  telegram_ = std::make_unique<TelegramServer>(server_, "/tg");
  elyby_ = std::make_unique<ElyServer>(server_);
  serve_elyby_authorize(server_);
  serve_microsoft(server_);

  // The instances.
  InstanceManifest manifest;
  // The caller fills in the Java version, game version and loader; the rest comes from the
  // metadata, so entry and document agree on id, name and sign-in. Call it when the metadata is
  // finished, as the entry carries its hash.
  auto publish = [&](InstanceMetadata& m, InstanceManifestEntry entry) {
    entry.id = m.id;
    entry.url = b.url("/instances/" + m.id + "/meta.json");
    entry.sha1 = b.put_metadata(m);
    entry.auth_backend = m.auth_backend;
    entry.display_name = m.display_name;
    manifest.instances.push_back(std::move(entry));
  };
  {
    // Vanilla-shaped: the fake game as its client, its library and a
    // natives jar holding the library the game looks for.
    InstanceMetadata m = b.base_metadata(std::string(kWorldVanilla));
    m.display_name = LocalizedString::plain("Vanilla");
    // A copy, so the changes below leave the shared 1.20.1 document, which the Microsoft instance
    // uses, as it was generated.
    VersionMetadata v = game["1.20.1"];
    v.main_class = kFakeGameMain;
    // Replaces the client of this instance alone. The download section is used unchecked, so the
    // 1.20.1 fixture must have one.
    v.downloads->client = b.put("/files/fakegame.jar", jar_or("fakegame.jar", library_jar("game")));
    v.libraries.push_back(b.maven_library(
        "korvel.fake:lib:1.0", jar_or("fakelib.jar", library_jar("lib")), "/libraries/"));
    Library natives;
    natives.name = "korvel.fake:natives:1.0";
    // Maps the system to a classifier; the same string must be the key in the classifiers below
    // for the jar to be found.
    natives.natives = StringMap{{"linux", "natives-linux"}};
    natives.downloads = LibraryDownloads{};
    natives.downloads->classifiers.emplace();
    (*natives.downloads->classifiers)["natives-linux"] =
        b.put("/libraries/korvel/fake/natives/1.0/natives-1.0-natives-linux.jar",
              build_zip({zip_entry("META-INF/MANIFEST.MF", manifest_entry()),
                         zip_entry("libfake.so", "not really a shared object\n")}));
    v.libraries.push_back(std::move(natives));
    m.versions.push_back(std::move(v));
    m.default_xmx = "2G";
    InstanceManifestEntry e;
    e.required_java_version = "17";
    e.minecraft_version = "1.20.1";
    publish(m, e);
  }

  {
    // Fabric-shaped: mods, an optional set, every kind of content rule.
    fabric_.mods = {"mods/alpha-1.0.jar", "mods/beta-2.1.jar", "mods/gamma-0.3.jar"};
    // The metadata below is built from these fields, so a path changed here changes in both. The
    // values the config rules set are the exception: they are written out further down.
    fabric_.optional_set = "shaders";
    fabric_.optional_mods = {"iris-1.7.jar", "sodium-0.5.jar"};
    fabric_.file_rule = "config/welcome.txt";
    fabric_.directory_rule = "resourcepacks";
    // Both files lie below the directory rule's path, one of them in a subdirectory.
    fabric_.directory_files = {"resourcepacks/world-pack.zip", "resourcepacks/sounds/extra.ogg"};
    fabric_.toml_config = "config/world-mod.toml";
    fabric_.properties_config = "config/client.properties";
    fabric_.java_major = "8";

    InstanceMetadata m = b.base_metadata(std::string(kWorldFabric));
    m.display_name = LocalizedString::by_locale({{"en", "Fabric pack"}, {"ru", "Сборка Fabric"}});
    VersionMetadata base = game["1.16.5"];
    VersionMetadata loader;
    loader.id = fmt::format("fabric-loader-{}-1.16.5", kFabricLoader);
    // Ties the loader's document to the game version placed before it in the list; the loader
    // brings only its own main class and libraries, with empty arguments.
    loader.inherits_from = "1.16.5";
    loader.main_class = "net.fabricmc.loader.impl.launch.knot.KnotClient";
    loader.libraries = fabric_libraries;
    loader.arguments = Arguments{};
    m.versions = {base, loader};

    auto mod = [&](const std::string& rel, const std::string& id) {
      ModEntry e;
      e.mod_id = id;
      // Mods are served by file name alone, so two of them must not share one: the second would
      // get the first one's bytes.
      e.object = b.object(rel, "/mods/" + fs::path(rel).filename().string(), mod_jar(id));
      return e;
    };
    for (const auto& rel : fabric_.mods) {
      auto name = fs::path(rel).filename().string();
      // The id is the file name up to its first dash: alpha-1.0.jar gives alpha. A name without a
      // dash would be taken whole, extension included.
      m.mod_entries.push_back(mod(rel, name.substr(0, name.find('-'))));
    }
    OptionalModSet set;
    set.id = fabric_.optional_set;
    set.display_name = LocalizedString::by_locale({{"en", "Shaders"}, {"ru", "Шейдеры"}});
    for (const auto& jar : fabric_.optional_mods) {
      auto id = jar.substr(0, jar.find('-'));
      // An optional mod is an ordinary entry as well; the set only refers to it by id, so both
      // must use the same one.
      m.mod_entries.push_back(mod("mods/" + jar, id));
      set.mod_ids.push_back(id);
    }
    m.mod_sync.optional_sets.push_back(std::move(set));

    auto file_rule = [&](const std::string& rel, std::string bytes, bool overwrite) {
      // `overwrite` is true for the welcome text and false for the two config files, whose later
      // contents belong to the player.
      ContentRule r;
      r.path = rel;
      r.kind = FileRule{b.object(rel, "/content/" + rel, std::move(bytes)), overwrite};
      return r;
    };
    m.content_rules.push_back(file_rule(fabric_.file_rule, "Welcome to the test world.\n", true));
    // The two config files come as the player's starting point and are then
    // edited; their later edits are the player's own.
    m.content_rules.push_back(file_rule(
        fabric_.toml_config,
        "# World mod settings\n[general]\nenabled = false # keep this comment\nrender = 4\n\n"
        "[extra]\nname = \"world\"\n",
        false));
    m.content_rules.push_back(file_rule(fabric_.properties_config,
                                        "# client settings\nfancy=true\nmax-fps=60\nlang=en_us\n",
                                        false));
    {
      ContentRule r;
      r.path = fabric_.directory_rule;
      DirectoryRule dir;
      size_t n = 0;
      for (const auto& rel : fabric_.directory_files) {
        // The sizes grow by 1024 from file to file: 2048 bytes for the first and 3072 for the
        // second.
        dir.objects.push_back(
            b.object(rel, "/content/" + rel, random_bytes(b.rng, 2048 + 1024 * n++)));
      }
      dir.delete_extra = true;
      r.kind = std::move(dir);
      m.content_rules.push_back(std::move(r));
    }
    auto config = [&](const std::string& rel, std::string_view type, const std::string& options) {
      // Goes through the launcher's own JSON reader, so the rule is checked as a served one would
      // be. `options` is inserted as it stands and must be a JSON array.
      return must(json_read<ContentRule>(fmt::format(
                      R"({{"path":"{}","type":"config_options","config_type":"{}","options":{}}})",
                      rel, type, options)),
                  "config rule");
    };
    // A TOML key is the list of its table and name. These two turn enabled from false to true and
    // render from 4 to 12; the comment and the [extra] table are not named by any edit.
    m.content_rules.push_back(config(
        fabric_.toml_config, "toml",
        R"([{"key":["general","enabled"],"value":true},{"key":["general","render"],"value":12}])"));
    // Properties have flat keys: fancy goes from true to false and max-fps from 60 to 120, while
    // lang is left out.
    m.content_rules.push_back(
        config(fabric_.properties_config, "properties",
               R"([{"key":"fancy","value":false},{"key":"max-fps","value":120}])"));
    m.default_xmx = "3G";
    InstanceManifestEntry e;
    e.required_java_version = fabric_.java_major;
    e.minecraft_version = "1.16.5";
    e.loader = "fabric";
    publish(m, e);
  }

  {
    // Only Microsoft accounts may play it.
    InstanceMetadata m = b.base_metadata(std::string(kWorldMicrosoft));
    m.display_name = LocalizedString::plain("Secured");
    // publish copies this into the manifest entry, so the restriction shows there before the
    // metadata is fetched.
    m.auth_backend = AuthProviderConfig::microsoft();
    // The generated version unchanged: its client jar holds random bytes, not the fake game.
    m.versions.push_back(game["1.20.1"]);
    InstanceManifestEntry e;
    e.required_java_version = "17";
    e.minecraft_version = "1.20.1";
    publish(m, e);
  }

  // Comes after the last publish, as the document is written once and an instance added later
  // would not be in it.
  published_->manifest = manifest;
  b.put(std::string(kManifestPath), ser_instance_manifest(manifest));
  // Makes everything written below the root reachable. The handlers and the files held in memory
  // are registered with the server separately.
  server_.serve_directory("/", root());
}

TestWorld::~TestWorld() {
  // The sign-in fakes' handlers go before the server would stop otherwise.
  server_.stop();
}

std::string TestWorld::manifest_url() const { return manifest_url_at(base_url()); }

// Needs no world, only a base address, so the manifest's path is known in one place.
std::string TestWorld::manifest_url_at(std::string_view base) {
  return std::string(base) + std::string(kManifestPath);
}

Url TestWorld::manifest() const { return *Url::parse(manifest_url()); }

std::string TestWorld::key(std::string_view id) const {
  return remote_instance_handle(manifest_url(), id);
}

GenerateEndpoints TestWorld::endpoints() const { return endpoints_at(base_url()); }

const InstanceManifest& TestWorld::instance_manifest() const { return published_->manifest; }

GenerateEndpoints TestWorld::endpoints_at(std::string_view base) {
  auto url = Url::parse(base);
  if (!url) fail("not a URL: " + std::string(base));
  return GenerateEndpoints::served_below(*url);
}

AuthServices TestWorld::auth_services() const {
  // Each call makes its own fake clock, so two sets of services do not share their time.
  AuthServices s = fake_services(base_url(), std::make_shared<FakeClock>());
  // The stand-in browser signs in at once with a code the fake accepts.
  s.open_url = [](const Url& link) {
    const std::string url = link.as_str();
    // Only a link that sends the browser back to localhost is taken; for any other the answer is
    // false, meaning that no browser was opened.
    if (url.find("redirect_uri=http://localhost:") == std::string::npos) return false;
    // The sign-in runs on a thread of its own, so open_url returns without waiting for the
    // callback to be answered. The thread is detached and may outlive this call, hence its own
    // copy of the URL.
    std::thread([url] {
      ElyBrowser browser;
      browser.take(url);
      browser.get(browser.callback("world"));
    }).detach();
    return true;
  };
  return s;
}

AuthProviderConfig TestWorld::telegram_provider() const {
  // The prefix must be the one the constructor gave TelegramServer.
  return AuthProviderConfig::telegram(server_.url("/tg"));
}

SelfUpdateConfig TestWorld::update_config() const {
  // Starts from the build's own settings and keeps their version, the same one the constructor
  // published, so a check finds nothing newer. Base and platform directory together lead to
  // /launcher/linux, where version.txt lies, and the key is the public half of the world's own
  // update key.
  SelfUpdateConfig c = build_self_update_config();
  c.base_url = server_.url_of("/launcher");
  c.platform_dir = "linux";
  c.asset = "launcher";
  c.public_key = update_key_.public_key();
  return c;
}

const InstanceMetadata& TestWorld::metadata(std::string_view id) const {
  // An unknown id throws instead of returning something empty, so a mistyped name stops the test
  // at once.
  auto it = published_->metadata.find(id);
  if (it == published_->metadata.end()) fail("no instance " + std::string(id));
  return it->second;
}

const std::string& TestWorld::file(std::string_view url_path) const {
  // Knows what was stored through put and put_in_memory; a path written by put_on_disk throws as
  // an unknown one does.
  auto it = bytes_.find(url_path);
  if (it == bytes_.end()) fail("no file " + std::string(url_path));
  return it->second;
}

size_t TestWorld::asset_count(std::string_view index_id) const {
  auto it = asset_counts_.find(index_id);
  // An unknown index counts as having no objects, unlike the two lookups above, which throw.
  return it == asset_counts_.end() ? 0 : it->second;
}

}  // namespace korvel::testing
