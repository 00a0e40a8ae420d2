#include "generate/loader/forge_installer.hpp"

#include <fmt/format.h>

#include <charconv>
#include <system_error>
#include <utility>
#include <vector>

#include "generate/generator_helpers.hpp"
#include "generate/loader/loader_fetch.hpp"
#include "generate/loader/loader_metadata.hpp"
#include "instance/launcher_profiles.hpp"
#include "utils/file_check.hpp"
#include "utils/files.hpp"
#include "utils/java_download.hpp"
#include "utils/java_proxy.hpp"
#include "utils/keyed_lock.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/platform/file.hpp"
#include "utils/platform/process.hpp"
#include "utils/read_file.hpp"
#include "utils/text.hpp"
#include "utils/utf8.hpp"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "generate::loader::forge";
constexpr std::string_view kEmptyProfiles = R"({"profiles":{}})";
constexpr std::string_view kUnknownOption = "'installClient' is not a recognized option";

// One installer at a time per work directory, across the process.
KeyedAsyncLock& work_dir_locks() {
  static KeyedAsyncLock* locks = new KeyedAsyncLock();
  return *locks;
}

std::string_view repository_path(ForgeLoaderKind kind) {
  return kind == ForgeLoaderKind::Forge ? "net/minecraftforge/forge/"
                                        : "releases/net/neoforged/neoforge/";
}

// The debug form of a command: the program and each argument, quoted.
std::string command_debug(const std::string& program, const std::vector<std::string>& args) {
  std::string out = debug_quote(program);
  for (const auto& arg : args) out += " " + debug_quote(arg);
  return out;
}

// The SHA-1 a Maven repository publishes in "<file>.sha1": the first word,
// when it is 40 hexadecimal digits.
std::optional<std::string> published_sha1(std::string_view body) {
  auto text = trim_white_space(body);
  text = text.substr(0, text.find_first_of(" \t\r\n"));
  if (text.size() != 40) return std::nullopt;
  std::string out;
  for (char c : text) {
    if (hex_digit_value(c) < 0) return std::nullopt;
    out += ascii_lower(c);
  }
  return out;
}

Task<Result<void, ForgeInstallerDownloadError>> download_installer(const HttpClient& client,
                                                                   const Url& url,
                                                                   const fs::path& target) {
  auto response = co_await client.get(url);
  if (!response) co_return Err(ForgeInstallerDownloadError(std::move(response.error())));
  auto ok = std::move(*response).error_for_status();
  if (!ok) co_return Err(ForgeInstallerDownloadError(std::move(ok.error())));
  std::string jar = std::move(ok->body);

  // The checksum sits beside the jar: the same path with ".sha1" added.
  Url sha1_url = url;
  sha1_url.set_path(url.path() + ".sha1");
  auto sha1_response = co_await client.get(sha1_url);
  if (!sha1_response) co_return Err(ForgeInstallerDownloadError(std::move(sha1_response.error())));
  std::optional<std::string> expected;
  if (sha1_response->status == 404) {
    log_warn(kTarget, "No published checksum for {}, installer not verified",
             HttpError::redact_url(url.as_str()));
  } else {
    auto sha1_ok = std::move(*sha1_response).error_for_status();
    if (!sha1_ok) co_return Err(ForgeInstallerDownloadError(std::move(sha1_ok.error())));
    expected = published_sha1(sha1_ok->body);
    if (!expected) {
      log_warn(kTarget, "Unreadable published checksum for {}, installer not verified",
               HttpError::redact_url(url.as_str()));
    }
  }
  if (expected) {
    std::string actual = sha1_hex_of(jar);
    if (actual != *expected) {
      co_return Err(ForgeInstallerDownloadError(
          ForgeInstallerDownloadError::Checksum{std::move(*expected), std::move(actual)}));
    }
  }
  auto written = co_await write_atomic(target, std::move(jar));
  if (!written) co_return Err(ForgeInstallerDownloadError(std::move(written.error())));
  co_return Result<void, ForgeInstallerDownloadError>{};
}

// The installer command; the proxy options go through an owner-only
// argument file for Java 9 and later (kept alive in `arg_file`), else on
// the command line.
struct InstallerCommand {
  platform::ProcessSpec spec;
  std::string log_form;
  std::optional<JvmArgFile> arg_file;
};

Task<Result<InstallerCommand, ForgeCommandError>> build_command(
    const fs::path& java, const fs::path& installer, const fs::path& work_dir, bool install_client,
    unsigned java_major, const fs::path& temp_dir, const platform::EnvLookup& env) {
  auto program = canonical_path_string(java);
  if (!program) co_return Err(ForgeCommandError(std::move(program.error())));
  auto jar = canonical_path_string(installer);
  if (!jar) co_return Err(ForgeCommandError(std::move(jar.error())));
  auto dir = canonical_path_string(work_dir);
  if (!dir) co_return Err(ForgeCommandError(std::move(dir.error())));

  const std::vector<std::string> proxy = java_proxy_jvm_args(env);
  std::vector<std::string> tail{"-jar", *jar};
  if (install_client) {
    tail.emplace_back("--installClient");
    tail.emplace_back(".");
  }

  InstallerCommand command;
  std::vector<std::string> shown = mask_jvm_args_for_log(proxy);
  shown.insert(shown.end(), tail.begin(), tail.end());
  command.log_form = command_debug(*program, shown);

  std::vector<std::string> args;
  if (!proxy.empty() && java_major >= 9) {
    auto written = co_await run_blocking([&]() -> Result<void, IoError> {
      auto file = write_jvm_arg_file(temp_dir, proxy);
      if (!file) return Err(std::move(file.error()));
      command.arg_file.emplace(std::move(*file));
      return {};
    });
    if (!written) co_return Err(ForgeCommandError(std::move(written.error())));
    args.push_back(command.arg_file->launcher_arg());
  } else {
    args = proxy;
  }
  args.insert(args.end(), tail.begin(), tail.end());
  command.spec.program = *program;
  command.spec.args = std::move(args);
  command.spec.working_dir = fs::path(*dir);
  co_return std::move(command);
}

unsigned major_number(std::string_view text) {
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

Task<Result<std::string, ForgeInstallError>> read_installed_profile(const fs::path& work_dir) {
  auto text = co_await read_file_to_string(work_dir / "launcher_profiles.json");
  if (!text) co_return Err(ForgeInstallError(std::move(text.error())));
  if (!is_valid_utf8(*text)) {
    co_return Err(ForgeInstallError(IoError(std::make_error_code(std::errc::illegal_byte_sequence),
                                            "stream did not contain valid UTF-8")));
  }
  auto profiles = de_launcher_profiles(*text);
  if (!profiles) co_return Err(ForgeInstallError(std::move(profiles.error())));
  if (profiles->profiles.empty()) {
    co_return Err(ForgeInstallError(ForgeVersionLookupError::NoForgeProfiles{}));
  }
  std::string id = profiles->profiles.begin()->second.last_version_id;
  if (auto safe = check_version_segment(id); !safe) {
    co_return Err(ForgeInstallError(std::move(safe.error())));
  }
  co_return id;
}

}  // namespace

std::string forge_installer_version(ForgeLoaderKind kind, std::string_view game_version,
                                    std::string_view loader_version) {
  if (kind == ForgeLoaderKind::Forge) return join_with_dash(game_version, loader_version);
  return std::string(loader_version);
}

std::string forge_installer_file_name(ForgeLoaderKind kind, std::string_view installer_version) {
  return fmt::format("{}-{}-installer.jar", forge_loader_lower(kind), installer_version);
}

Url forge_installer_url(ForgeLoaderKind kind, const Url& maven_root,
                        std::string_view installer_version, std::string_view file_name) {
  Url base = url_join_expect(maven_root, repository_path(kind));
  return url_join_expect(base, fmt::format("{}/{}", percent_encode_component(installer_version),
                                           percent_encode_component(file_name)));
}

Task<Result<std::string, ForgeInstallError>> run_forge_installer(
    HttpClient client, ForgeLoaderKind kind, std::string game_version, std::string loader_version,
    std::optional<uint64_t> java_major, fs::path work_dir, fs::path runtimes_dir,
    GenerateEndpoints endpoints, ForgeInstallerHost host) {
  for (const auto* text : {&game_version, &loader_version}) {
    if (auto safe = check_version_segment(*text); !safe) {
      co_return Err(ForgeInstallError(std::move(safe.error())));
    }
  }
  if (auto made = co_await create_dir_all(work_dir); !made) {
    co_return Err(ForgeInstallError(std::move(made.error())));
  }
  // Keyed by the canonical text, so that two spellings of one directory
  // share a turn. (The key is made before the co_await: g++ 12 destroys a
  // conditional's temporary twice inside one.)
  auto canonical = canonical_path_string(work_dir);
  std::string key = canonical ? std::move(*canonical) : work_dir.string();
  auto guard = co_await work_dir_locks().lock(std::move(key));

  const fs::path marker = work_dir / "forge.lock";
  if (co_await run_blocking([&] { return path_exists(marker); })) {
    log_info(kTarget, "Forge {} already present, skipping installation", loader_version);
    co_return co_await read_installed_profile(work_dir);
  }

  std::string java_text;
  if (java_major) {
    java_text = std::to_string(*java_major);
  } else {
    log_warn(kTarget, "Java version not found, using default (8)");
    java_text = "8";
  }
  log_info(kTarget, "Getting java {}", java_text);
  fs::path java;
  {
    // Searched and installed under the version's lock, as every Java step
    // does: a runtime another job is installing is found once it is there.
    auto held = co_await lock_java_version(runtimes_dir, java_text);
    auto found = co_await find_installed_java(java_text, runtimes_dir, host.java_places);
    if (found) {
      java = found->path;
    } else {
      log_info(kTarget, "Java installation not found, downloading");
      auto downloaded = co_await download_vendor_java_runtime(
          held, client, endpoints.java_vendor, java_text, runtimes_dir, std::nullopt, std::nullopt);
      if (!downloaded) co_return Err(ForgeInstallError(std::move(downloaded.error())));
      java = downloaded->path;
    }
  }

  log_info(kTarget, "Downloading forge installer");
  const std::string installer_version = forge_installer_version(kind, game_version, loader_version);
  const std::string file_name = forge_installer_file_name(kind, installer_version);
  const Url url = forge_installer_url(
      kind, kind == ForgeLoaderKind::Forge ? endpoints.forge_maven : endpoints.neoforge_maven,
      installer_version, file_name);
  const fs::path installer = work_dir / file_name;
  if (auto got = co_await download_installer(client, url, installer); !got) {
    co_return Err(ForgeInstallError(std::move(got.error())));
  }

  auto prepared = co_await create_dir_all(work_dir / "versions" / game_version);
  if (prepared)
    prepared = co_await write_atomic_slice(work_dir / "launcher_profiles.json", kEmptyProfiles);
  if (!prepared) co_return Err(ForgeInstallError(ForgeWorkDirError(std::move(prepared.error()))));

  const unsigned major = major_number(java_text);
  const fs::path temp_dir = runtimes_dir / ".tmp";
  auto command = co_await build_command(java, installer, work_dir, true, major, temp_dir, host.env);
  if (!command) co_return Err(ForgeInstallError(std::move(command.error())));
  log_info(kTarget, "Running forge installer: {}", command->log_form);
  const platform::CaptureLimits limits{std::nullopt, host.silence_limit};
  auto run = co_await platform::run_capture(command->spec, limits);
  command->arg_file.reset();
  if (!run) co_return Err(ForgeInstallError(ForgeCommandError(std::move(run.error()))));

  if (!run->status.success()) {
    std::string stderr_text = utf8_lossy(run->stderr_text);
    if (stderr_text.find(kUnknownOption) == std::string::npos) {
      log_forge_output("Forge installer", run->stdout_text, run->stderr_text);
      co_return Err(ForgeInstallError(
          ForgeCommandError(ForgeCommandError::CommandFailed{std::move(stderr_text)})));
    }
    log_info(kTarget, "Retrying without '--installClient' argument.");
    auto retry =
        co_await build_command(java, installer, work_dir, false, major, temp_dir, host.env);
    if (!retry) co_return Err(ForgeInstallError(std::move(retry.error())));
    auto second = co_await platform::run_capture(retry->spec, limits);
    retry->arg_file.reset();
    if (!second) co_return Err(ForgeInstallError(ForgeCommandError(std::move(second.error()))));
    if (!second->status.success()) {
      log_forge_output("Forge installer retry", second->stdout_text, second->stderr_text);
      co_return Err(ForgeInstallError(
          ForgeCommandError(ForgeCommandError::RetryFailed{utf8_lossy(second->stderr_text)})));
    }
  }

  auto id = co_await read_installed_profile(work_dir);
  if (!id) co_return Err(std::move(id.error()));
  auto marked = co_await run_blocking([&]() -> Result<void, IoError> {
    if (path_exists(marker)) return {};
    auto file = platform::open_file(marker, platform::for_writing());
    if (!file) return Err(std::move(file.error()));
    return file->close();
  });
  if (!marked) co_return Err(ForgeInstallError(std::move(marked.error())));
  co_return std::move(*id);
}

Task<Result<ForgeMavenMetadata, HttpError>> fetch_forge_maven_metadata(HttpClient client,
                                                                       Url forge_files) {
  const Url url = url_join_expect(forge_files, "net/minecraftforge/forge/maven-metadata.json");
  co_return co_await fetch_decoded<ForgeMavenMetadata>(client, url, &parse_forge_maven_metadata);
}

}  // namespace korvel
