#pragma once
// The launcher's self-update: once per process it decides how the launcher
// keeps itself up to date (a development run or a build without an update
// server skips it, a package-managed install only gets a notice, any other
// install checks, downloads, verifies, replaces its executable and starts
// again), and reports each step to the UI as an `UpdateState`.

#include <asio/any_io_executor.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/update_errors.hpp"
#include "bridge/commands.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/platform/platform.hpp"
#include "utils/runtime.hpp"

namespace korvel {

inline constexpr std::string_view kUpdateLogTarget = "launcher_backend::update";

// Present (with a valid UTF-8 value, an empty one included) in the
// processes the development scripts and the tests start: no self-update.
inline constexpr const char* kDevRunEnv = "KORVEL_LAUNCHER_DEV";

// Where updates come from and what they must be. The build settings give
// the production values (`build_self_update_config`).
struct SelfUpdateConfig {
  // The launcher's own server followed by "/launcher"; none when the build
  // names no update server.
  std::optional<Url> base_url;
  std::string platform_dir = "linux";
  std::string asset = "launcher";
  // The running launcher's own version.
  std::string version = "0.1.0";
  // The raw 32-byte Ed25519 key that signs published executables; empty
  // when the build names none.
  std::string public_key;
  // The largest executable accepted.
  uint64_t max_size = uint64_t{256} << 20;

  // An update server and a key: without either an update could never be
  // applied.
  bool configured() const { return base_url && !public_key.empty(); }
  // Below the base; without one, the placeholder that is never requested.
  Url platform_base() const;   // "{base}/{platform}"
  Url version_url() const;     // ".../version.txt"
  Url executable_url() const;  // ".../{asset}"
  Url signature_url() const;   // ".../{asset}.sig"
};

// The values this build was configured with.
SelfUpdateConfig build_self_update_config();

enum class PackagedInstall : uint8_t { Flatpak, Nix };
// "Flatpak" or "Nix".
std::string_view packaged_install_name(PackagedInstall kind);

// What the self-update asks of the system; tests replace any of it.
struct SelfUpdateServices {
  platform::EnvLookup env;
  // True when something exists at the path.
  std::function<bool(const std::filesystem::path&)> path_exists;
  std::function<Result<std::filesystem::path, IoError>()> executable_path;
  // Starts the launcher again and ends the process; returns only on
  // failure (or when a test stands in for it).
  std::function<Result<void, IoError>()> restart;

  static SelfUpdateServices system();
};

// A development run: the variable is present with a valid UTF-8 value.
bool is_dev_run(const platform::EnvLookup& env);

// The package manager that installed the launcher: Flatpak when FLATPAK_ID
// is set (to anything) or "/.flatpak-info" exists, Nix when the executable
// lies below "/nix/store" (whole components); none otherwise.
std::optional<PackagedInstall> detect_packaged_install(const SelfUpdateServices& services);

// Decides, tells the UI and spawns the matching job on `executor`; returns
// at once.
void start_self_update(const asio::any_io_executor& executor, std::shared_ptr<HttpClient> client,
                       EventSender events, SelfUpdateConfig config, SelfUpdateServices services);

// A package-managed install: one warning notice when a newer version is
// published, nothing otherwise (a failed check is only logged).
Task<void> run_update_notice_job(std::shared_ptr<HttpClient> client, EventSender events,
                                 PackagedInstall kind, SelfUpdateConfig config);

// The outcome of a successful check: the new executable's URL when a newer
// version is published.
struct UpdateCheck {
  std::optional<Url> executable_url;
  bool newer() const { return executable_url.has_value(); }
};

// Fetches the version document and compares it with the built-in version.
Task<Result<UpdateCheck, HttpError>> check_for_update(const HttpClient& client,
                                                      const SelfUpdateConfig& config);

// Whether the version document (as received, untrimmed) names a version
// newer than `built_in`: trimmed of Unicode white space and one lower-case
// "v", compared as semantic versions with build metadata as the last key;
// a text that does not parse is newer unless it is exactly "v" + `built_in`.
bool is_newer_version(std::string_view document, std::string_view built_in);

// The full self-update: check, download with one `Downloading` per chunk,
// verification, `Applying`, replacement and restart.
Task<void> run_self_update_job(std::shared_ptr<HttpClient> client, EventSender events,
                               SelfUpdateConfig config, SelfUpdateServices services);

// A connection that could not be made or timed out, or a status 523,
// anywhere in the chain.
bool is_network_failure(const Error& error);

// An I/O error in the chain that says the place may not be written
// (permission denied, not permitted, read-only file system, or code 18).
bool is_read_only_failure(const Error& error);

// Starts the launcher's executable again with the arguments it was started
// with and ends this process with code 0. Returns only the error that
// stopped it.
Result<void, IoError> restart_launcher();

}  // namespace korvel
