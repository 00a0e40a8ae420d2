#pragma once
// For the loader installer's tests: a data directory, a loopback server
// standing in for every host, and a host whose only Java is the machine's.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "generate/loader/forge_installer.hpp"
#include "testing/fake_installer.hpp"
#include "testing/files.hpp"
#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"
#include "utils/file_check.hpp"

namespace korvel::testing::forge_installer {

using Props = std::map<std::string, std::string>;

// Carries the same versions that run() passes for Forge; the two must change together.
inline constexpr std::string_view kForgeJarPath =
    "/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar";

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
inline size_t count(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != text.npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

inline std::string error_text(const Result<std::string, ForgeInstallError>& r) {
  return r ? std::string("ok: ") + *r : r.error().display();
}

struct Harness {
  Harness() {
    const std::string base = server.base_url() + "/";
    endpoints.forge_maven = *Url::parse(base);
    endpoints.neoforge_maven = *Url::parse(base);
    endpoints.forge_files = *Url::parse(base);
    endpoints.java_vendor = server.url_of("/");
    // An empty package list: the Java vendor has nothing to offer for download.
    server.set_response("/metadata/v1/zulu/packages/", {200, "[]", "application/json"});
    // Looks in proxy_env at each call, so a test may fill the map after construction. The lambda
    // holds `this`, so the harness must stay in place and outlive any task from run().
    host.env = [this](const char* name) -> std::optional<std::string> {
      auto it = proxy_env.find(name);
      if (it == proxy_env.end()) return std::nullopt;
      return it->second;
    };
  }

  void serve(std::string_view path, const Props& props, bool with_sha1 = true) {
    std::string jar = fake_installer(props);
    // The checksum is taken before the jar is moved into the server on the next line.
    if (with_sha1) server.serve_file(std::string(path) + ".sha1", sha1_hex_of(jar) + "\n");
    server.serve_file(std::string(path), std::move(jar));
  }

  // The folder names repeat the version pairs in run(), game version first, so a version changed
  // there must change here too.
  std::filesystem::path work_dir(ForgeLoaderKind kind = ForgeLoaderKind::Forge) const {
    return kind == ForgeLoaderKind::Forge ? data / ".forge" / "1.20.1-47.2.0"
                                          : data / ".neoforge" / "1.21.1-21.1.9";
  }

  Task<Result<std::string, ForgeInstallError>> run(ForgeLoaderKind kind = ForgeLoaderKind::Forge,
                                                   std::optional<uint64_t> java_major = uint64_t{
                                                       17}) {
    return run_forge_installer(client, kind, kind == ForgeLoaderKind::Forge ? "1.20.1" : "1.21.1",
                               kind == ForgeLoaderKind::Forge ? "47.2.0" : "21.1.9", java_major,
                               work_dir(kind), data.path(), endpoints, host);
  }

  // Counts the "args=" marks in the log in the work folder. With no log, read_text() gives an
  // empty string and the count is 0.
  size_t child_runs(ForgeLoaderKind kind = ForgeLoaderKind::Forge) const {
    return count(read_text(work_dir(kind) / "runs.log"), "args=");
  }

  TempDir data;
  HttpTestServer server;
  HttpClient client;
  GenerateEndpoints endpoints = GenerateEndpoints::production();
  ForgeInstallerHost host = machine_java_host();
  std::map<std::string, std::string> proxy_env;
};

}  // namespace korvel::testing::forge_installer
