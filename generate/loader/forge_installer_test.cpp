// The loader installer: its names and addresses, a run's downloads and
// outcomes, refused version texts and the Maven metadata. Its process (runs
// at once, a run given up, silence) is in forge_installer_process_test.cpp.

#include "generate/loader/forge_installer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/files.hpp"
#include "testing/forge_installer_harness.hpp"
#include "testing/log_capture.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;
using testing::forge_installer::error_text;
using testing::forge_installer::Harness;
using testing::forge_installer::kForgeJarPath;

constexpr std::string_view kNeoJarPath =
    "/releases/net/neoforged/neoforge/21.1.9/neoforge-21.1.9-installer.jar";

TEST(ForgeInstallerTest, InstallerNamesAndAddresses) {
  const Url root = *Url::parse("https://maven.example/");
  EXPECT_EQ(forge_installer_url(ForgeLoaderKind::Forge, root, "1.20.1-47.2.0",
                                "forge-1.20.1-47.2.0-installer.jar")
                .as_str(),
            "https://maven.example/net/minecraftforge/forge/1.20.1-47.2.0/"
            "forge-1.20.1-47.2.0-installer.jar");
  EXPECT_EQ(forge_installer_version(ForgeLoaderKind::Neoforge, "1.21.1", "21.1.9"), "21.1.9");
  EXPECT_EQ(forge_installer_file_name(ForgeLoaderKind::Neoforge, "21.1.9"),
            "neoforge-21.1.9-installer.jar");
  // Texts from outside are single, encoded segments.
  EXPECT_EQ(
      forge_installer_url(ForgeLoaderKind::Neoforge, root, "21 beta", "neoforge-21 beta.jar")
          .as_str(),
      "https://maven.example/releases/net/neoforged/neoforge/21%20beta/neoforge-21%20beta.jar");
}

// One row per situation; `prepare` sets up the server and the work
// directory, `check` looks at the outcome.
struct RunCase {
  std::string name;
  std::function<void(Harness&)> prepare;
  std::function<void(Harness&, const Result<std::string, ForgeInstallError>&,
                     const testing::LogCapture&)>
      check;
  ForgeLoaderKind kind = ForgeLoaderKind::Forge;
  std::optional<uint64_t> java_major = uint64_t{17};
};

bool logged(const testing::LogCapture& logs, std::string_view line) {
  for (const auto& m : logs.messages("generate::loader::forge")) {
    if (m == line) return true;
  }
  return false;
}

TEST(ForgeInstallerTest, Runs) {
  SKIP_WITHOUT_FAKE_INSTALLER();
  const std::string profiles_one =
      R"({"profiles":{"forge":{"lastVersionId":"1.20.1-forge-47.2.0"}}})";
  std::vector<RunCase> cases = {
      {"marker present: nothing is fetched or run",
       [&](Harness& t) {
         write_text(t.work_dir() / "forge.lock", "");
         write_text(t.work_dir() / "launcher_profiles.json", profiles_one);
       },
       [](Harness& t, const auto& r, const auto& logs) {
         EXPECT_EQ(error_text(r), "ok: 1.20.1-forge-47.2.0");
         EXPECT_EQ(t.server.total_requests(), 0u);
         EXPECT_EQ(t.child_runs(), 0u);
         EXPECT_EQ(fs::file_size(t.work_dir() / "forge.lock"), 0u);
         EXPECT_TRUE(logged(logs, "Forge 47.2.0 already present, skipping installation"));
       }},
      {"marker without profiles is Io",
       [](Harness& t) { write_text(t.work_dir() / "forge.lock", ""); },
       [](Harness& t, const auto& r, const auto&) {
         ASSERT_FALSE(r);
         EXPECT_TRUE(r.error().template is<ForgeInstallError::Io>()) << error_text(r);
         EXPECT_EQ(t.server.total_requests(), 0u);
       }},
      {"forge: profiles emptied first, proxy password reaches the child masked in the log",
       [&](Harness& t) {
         t.serve(kForgeJarPath, {{"id", "1.20.1-forge-47.2.0"}});
         write_text(t.work_dir() / "launcher_profiles.json", profiles_one);
         t.proxy_env["HTTPS_PROXY"] = "http://user:s3cret@127.0.0.1:3128";
       },
       [](Harness& t, const auto& r, const auto& logs) {
         EXPECT_EQ(error_text(r), "ok: 1.20.1-forge-47.2.0");
         EXPECT_EQ(t.server.request_count(kForgeJarPath), 1u);
         EXPECT_EQ(t.server.total_requests(), 2u);  // the jar and its checksum
         const std::string runs = read_text(t.work_dir() / "runs.log");
         EXPECT_NE(runs.find("profiles={\"profiles\":{}}\n"), std::string::npos) << runs;
         EXPECT_NE(runs.find("args=--installClient .\n"), std::string::npos) << runs;
         EXPECT_NE(runs.find("proxy_password=s3cret\n"), std::string::npos) << runs;
         EXPECT_TRUE(fs::exists(t.work_dir() / "forge-1.20.1-47.2.0-installer.jar"));
         EXPECT_TRUE(fs::is_directory(t.work_dir() / "versions" / "1.20.1"));
         EXPECT_TRUE(fs::exists(t.work_dir() / "forge.lock"));
         // The argument file is gone after the run.
         EXPECT_TRUE(!fs::exists(t.data / ".tmp") || fs::is_empty(t.data / ".tmp"));
         bool masked = false;
         for (const auto& m : logs.messages()) {
           EXPECT_EQ(m.find("s3cret"), std::string::npos) << m;
           if (m.starts_with("Running forge installer: ")) {
             masked = m.find("\"-Dhttp.proxyPassword=***\"") != std::string::npos &&
                      m.find("\"--installClient\" \".\"") != std::string::npos;
           }
         }
         EXPECT_TRUE(masked);
       }},
      {"neoforge: its own URL, no published checksum, stderr noise with exit 0",
       [](Harness& t) {
         t.serve(kNeoJarPath, {{"mode", "noise"}, {"id", "neoforge-21.1.9"}}, false);
       },
       [](Harness& t, const auto& r, const auto& logs) {
         EXPECT_EQ(error_text(r), "ok: neoforge-21.1.9");
         EXPECT_EQ(t.server.request_count(kNeoJarPath), 1u);
         EXPECT_TRUE(
             fs::exists(t.work_dir(ForgeLoaderKind::Neoforge) / "neoforge-21.1.9-installer.jar"));
         size_t warns = 0;
         for (const auto& rec : logs.records()) warns += rec.level == LogLevel::Warn;
         EXPECT_EQ(warns, 1u);
         for (const auto& rec : logs.records())
           EXPECT_NE(rec.level, LogLevel::Error) << rec.message;
       },
       ForgeLoaderKind::Neoforge},
      {"404: DownloadInstaller, nothing written", [](Harness&) {},
       [](Harness& t, const auto& r, const auto&) {
         ASSERT_FALSE(r);
         EXPECT_TRUE(r.error().template is<ForgeInstallError::DownloadInstaller>())
             << error_text(r);
         EXPECT_NE(error_text(r).find("HTTP status 404"), std::string::npos) << error_text(r);
         EXPECT_FALSE(fs::exists(t.work_dir() / "forge-1.20.1-47.2.0-installer.jar"));
         EXPECT_FALSE(fs::exists(t.work_dir() / "launcher_profiles.json"));
       }},
      {"checksum mismatch: DownloadInstaller, nothing run",
       [](Harness& t) {
         t.serve(kForgeJarPath, {}, false);
         t.server.serve_file(std::string(kForgeJarPath) + ".sha1", std::string(40, '0'));
       },
       [](Harness& t, const auto& r, const auto&) {
         ASSERT_FALSE(r);
         EXPECT_NE(error_text(r).find("failed to download Forge installer: installer checksum "
                                      "mismatch: expected 0000"),
                   std::string::npos)
             << error_text(r);
         EXPECT_FALSE(fs::exists(t.work_dir() / "forge-1.20.1-47.2.0-installer.jar"));
         EXPECT_EQ(t.child_runs(), 0u);
       }},
      {"unknown option: the retry succeeds, the first output is not logged",
       [](Harness& t) {
         t.serve(kForgeJarPath, {{"mode", "unknown-option"}});
       },
       [](Harness& t, const auto& r, const auto& logs) {
         EXPECT_EQ(error_text(r), "ok: fake-1.0");
         EXPECT_EQ(t.child_runs(), 2u);
         const std::string runs = read_text(t.work_dir() / "runs.log");
         EXPECT_NE(runs.find("args=\n"), std::string::npos) << runs;
         EXPECT_TRUE(logged(logs, "Retrying without '--installClient' argument."));
         size_t running = 0;
         for (const auto& m : logs.messages()) {
           EXPECT_EQ(m.find("first run output"), std::string::npos);
           running += m.starts_with("Running forge installer");
         }
         EXPECT_EQ(running, 1u);
       }},
      {"the retry fails: RetryFailed, both streams logged",
       [](Harness& t) {
         t.serve(kForgeJarPath, {{"mode", "retry-fail"}});
       },
       [](Harness& t, const auto& r, const auto& logs) {
         EXPECT_EQ(error_text(r),
                   "failed while running Forge installer command: Forge installer retry command "
                   "failed: retry boom");
         EXPECT_TRUE(logged(logs, "Forge installer retry stdout:\nretry out\n"));
         EXPECT_TRUE(logged(logs, "Forge installer retry stderr:\nretry boom"));
         EXPECT_FALSE(fs::exists(t.work_dir() / "forge.lock"));
       }},
      {"a plain failure: CommandFailed with stderr",
       [](Harness& t) {
         t.serve(kForgeJarPath, {{"mode", "fail"}});
       },
       [](Harness& t, const auto& r, const auto& logs) {
         ASSERT_FALSE(r);
         const auto* run = r.error().template get<ForgeInstallError::RunForgeCommand>();
         ASSERT_TRUE(run) << error_text(r);
         EXPECT_EQ(fmt::format("{:?}", run->value), "CommandFailed(\"boom\\n\")");
         EXPECT_TRUE(logged(logs, "Forge installer stdout:\nsome output\n"));
         EXPECT_TRUE(logged(logs, "Forge installer stderr:\nboom\n"));
         EXPECT_EQ(t.child_runs(), 1u);
       }},
      {"the option text on stdout only: no retry",
       [](Harness& t) {
         t.serve(kForgeJarPath, {{"mode", "stdout-option"}});
       },
       [](Harness& t, const auto& r, const auto& logs) {
         EXPECT_EQ(error_text(r),
                   "failed while running Forge installer command: Forge installer command failed: "
                   "failed");
         EXPECT_EQ(t.child_runs(), 1u);
         EXPECT_FALSE(logged(logs, "Retrying without '--installClient' argument."));
       }},
      {"no profile: NoForgeProfiles",
       [](Harness& t) {
         t.serve(kForgeJarPath, {{"mode", "no-profile"}});
       },
       [](Harness& t, const auto& r, const auto&) {
         EXPECT_EQ(error_text(r),
                   "failed to resolve Forge profile metadata: no forge profiles found");
         EXPECT_FALSE(fs::exists(t.work_dir() / "forge.lock"));
       }},
      {"no lastVersionId: Json",
       [](Harness& t) {
         t.serve(kForgeJarPath, {{"mode", "no-last-version"}});
       },
       [](Harness&, const auto& r, const auto&) {
         ASSERT_FALSE(r);
         EXPECT_TRUE(r.error().template is<ForgeInstallError::Json>()) << error_text(r);
         EXPECT_NE(error_text(r).find("missing field `lastVersionId`"), std::string::npos);
       }},
      {"no Java major: Java 8 is sought, the vendor has none, nothing runs",
       [](Harness& t) { t.serve(kForgeJarPath, {}); },
       [](Harness& t, const auto& r, const auto& logs) {
         EXPECT_EQ(error_text(r),
                   "failed to download Java runtime for Forge installer: no Java versions "
                   "available");
         EXPECT_TRUE(logged(logs, "Java version not found, using default (8)"));
         EXPECT_TRUE(logged(logs, "Getting java 8"));
         EXPECT_TRUE(logged(logs, "Java installation not found, downloading"));
         EXPECT_EQ(t.server.request_count(kForgeJarPath), 0u);
         EXPECT_GE(t.server.request_count("/metadata/v1/zulu/packages/"), 1u);
         EXPECT_EQ(t.child_runs(), 0u);
       },
       ForgeLoaderKind::Forge, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per row: the data directory, the server and the host.
    Harness t;
    c.prepare(t);
    testing::LogCapture logs;
    auto result = block_on(t.run(c.kind, c.java_major));
    c.check(t, result, logs);
  }
}

TEST(ForgeInstallerTest, UnsafeVersionTextsAreRefused) {
  SKIP_WITHOUT_FAKE_INSTALLER();
  Harness h;
  auto r = block_on(run_forge_installer(h.client, ForgeLoaderKind::Forge, "1.20.1", "../x", 17,
                                        h.work_dir(), h.data.path(), h.endpoints, h.host));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<ForgeInstallError::UnsafeVersion>()) << r.error().display();
  EXPECT_EQ(h.server.total_requests(), 0u);
}

TEST(ForgeInstallerTest, ForgeMavenMetadataFetch) {
  SKIP_WITHOUT_FAKE_INSTALLER();
  Harness h;
  h.server.serve_file("/net/minecraftforge/forge/maven-metadata.json",
                      R"({"1.20.1":["1.20.1-47.2.0"]})");
  auto ok = block_on(fetch_forge_maven_metadata(h.client, h.endpoints.forge_files));
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(ok->at("1.20.1"), std::vector<std::string>{"1.20.1-47.2.0"});

  h.server.serve_file("/net/minecraftforge/forge/maven-metadata.json", R"({"1.20.1":"x"})");
  auto bad = block_on(fetch_forge_maven_metadata(h.client, h.endpoints.forge_files));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), HttpError::Kind::Decode);
  EXPECT_TRUE(bad.error().message().starts_with(
      "error decoding response body: invalid type: string \"x\", expected a sequence at line 1"))
      << bad.error().message();

  h.server.set_response("/net/minecraftforge/forge/maven-metadata.json",
                        {503, "down", "text/plain"});
  auto down = block_on(fetch_forge_maven_metadata(h.client, h.endpoints.forge_files));
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().is_status());
}

}  // namespace
}  // namespace korvel
