#pragma once
// What a complete install of the world's Fabric-shaped instance leaves in a
// data directory, checked file by file against what the world serves.
// Included by tests only.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "instance/game_platform.hpp"
#include "instance/library_paths.hpp"
#include "instance/version_metadata.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/world/test_world.hpp"
#include "utils/file_check.hpp"

namespace korvel::testing {

// The regular files below `dir`, relative and "/"-separated.
inline std::set<std::string> file_tree(const std::filesystem::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file()) {
      out.insert(std::filesystem::relative(it->path(), dir).generic_string());
    }
  }
  return out;
}

inline std::string sha1_of_file(const std::filesystem::path& p) {
  return std::filesystem::is_regular_file(p) ? sha1_hex_of(read_text(p)) : "<missing>";
}

// The instance's mods, content, game files, natives, assets, Java and
// records, as a full install of the published metadata lays them out.
inline void expect_fabric_installed(const std::filesystem::path& data, const TestWorld& world) {
  namespace fs = std::filesystem;
  const auto& layout = world.fabric();
  const InstanceMetadata& meta = world.metadata(kWorldFabric);
  const fs::path inst = data / "instances" / kWorldFabric;
  const fs::path g = inst / "minecraft";
  auto served = [&](const Url& url) { return world.file(url.path()); };

  // Mods: the required ones in place, the optional set's jars only in the
  // optional store while the set is off.
  std::set<std::string> optional(layout.optional_mods.begin(), layout.optional_mods.end());
  for (const auto& entry : meta.mod_entries) {
    SCOPED_TRACE(entry.object.path);
    auto name = fs::path(entry.object.path).filename().string();
    if (optional.count(name)) {
      EXPECT_FALSE(fs::exists(g / entry.object.path));
      EXPECT_EQ(read_text(inst / "optional_mods" / name), served(entry.object.url));
    } else {
      EXPECT_EQ(read_text(g / entry.object.path), served(entry.object.url));
    }
  }

  // Content rules: the file, the directory without strays and with its
  // marker, and the two config files edited in place.
  EXPECT_EQ(read_text(g / layout.file_rule), "Welcome to the test world.\n");
  std::set<std::string> dir_files = {".download_complete"};
  for (const auto& rel : layout.directory_files) {
    dir_files.insert(fs::path(rel).lexically_relative(layout.directory_rule).generic_string());
  }
  EXPECT_EQ(file_tree(g / layout.directory_rule), dir_files);
  for (const auto& rule : meta.content_rules) {
    if (auto* d = std::get_if<DirectoryRule>(&rule.kind)) {
      for (const auto& o : d->objects) EXPECT_EQ(read_text(g / o.path), served(o.url)) << o.path;
    }
  }
  EXPECT_EQ(read_text(g / layout.toml_config),
            "# World mod settings\n[general]\nenabled = true # keep this comment\nrender = 12\n\n"
            "[extra]\nname = \"world\"\n");
  EXPECT_EQ(read_text(g / layout.properties_config),
            "# client settings\nfancy=false\nmax-fps=120\nlang=en_us\n");

  // Game files: the client named after the loader's version, every library
  // of the chain that applies here, the natives of this platform
  // extracted, the vendor's logging file and the assets.
  const std::string loader_id = meta.versions.back().id;
  EXPECT_EQ(read_text(data / "versions" / loader_id / (loader_id + ".jar")),
            served(meta.versions.front().downloads->client->url));
  for (const auto& lib : applicable_libraries(meta.versions, true, host_game_platform())) {
    if (!lib.downloads || !lib.downloads->artifact) continue;
    auto rel = library_relative_path(lib.name);
    ASSERT_TRUE(rel) << lib.name;
    EXPECT_EQ(sha1_of_file(data / "libraries" / *rel), lib.downloads->artifact->sha1) << lib.name;
  }
  std::set<std::string> natives = {".extracted"};
  for (const char* lib :
       {"org.lwjgl_lwjgl_3.2.2", "org.lwjgl_lwjgl-jemalloc_3.2.2", "org.lwjgl_lwjgl-openal_3.2.2",
        "org.lwjgl_lwjgl-opengl_3.2.2", "org.lwjgl_lwjgl-glfw_3.2.2", "org.lwjgl_lwjgl-stb_3.2.2",
        "org.lwjgl_lwjgl-tinyfd_3.2.2", "com.mojang_text2speech_1.11.3"}) {
    natives.insert("lib" + std::string(lib) + "-natives-linux.so");
  }
  EXPECT_EQ(file_tree(data / "natives" / "1.16.5"), natives);
  const auto& logging = meta.versions.front().logging->client->file;
  EXPECT_EQ(read_text(data / "assets" / "log_configs" / logging.id), served(logging.url));
  const auto& index = *meta.versions.front().asset_index;
  EXPECT_EQ(sha1_of_file(data / "assets" / "indexes" / (index.id + ".json")), index.sha1);
  auto objects = file_tree(data / "assets" / "objects");
  EXPECT_EQ(objects.size(), world.asset_count("1.16"));
  for (const auto& rel : objects) {
    // An object is named by its SHA-1.
    EXPECT_EQ(sha1_of_file(data / "assets" / "objects" / rel), fs::path(rel).filename().string());
  }

  // The runtime the machine lacks came from the vendor.
  EXPECT_TRUE(fs::exists(data / "java" / layout.java_major / "bin" / "java"));
  EXPECT_EQ(read_text(inst / "meta.json"), world.file("/instances/fabric/meta.json"));
  EXPECT_NE(read_text(inst / "local_instance.json").find("\"installed\""), std::string::npos);
}

}  // namespace korvel::testing
