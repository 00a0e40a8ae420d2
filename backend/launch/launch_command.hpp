#pragma once
// The game's command line: the JVM options, the main class and the game
// arguments of an installed instance for one signed-in account.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/flow.hpp"
#include "backend/launch_errors.hpp"
#include "instance/auth_provider_config.hpp"
#include "instance/game_platform.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/instance_user_settings.hpp"
#include "utils/error.hpp"

namespace korvel {

struct LaunchCommandInput {
  // The instance's own memory setting; wins over the metadata's default.
  std::optional<uint64_t> xmx_mb;
  const InstanceMetadata& instance_metadata;
  // Only asked for its authlib-injector server, through `auth_services`.
  const AuthProviderConfig& provider_config;
  const AuthServices& auth_services;
  const SignInResult& account;
  std::filesystem::path data_dir;
  // Already in its long form.
  std::filesystem::path game_dir;
  std::optional<std::string> jvm_opts;
  // The provider confirmed the account in this sign-in.
  bool online = false;
  // Passed on, changes nothing yet.
  bool use_native_glfw = false;
  JvmGcPreset jvm_gc_opts = JvmGcPreset::Default;
  // The major version of the Java that runs the game, as its probe
  // reported; the collector flags follow it. None: the version the game's
  // metadata asks for.
  std::optional<uint64_t> java_major;
  // Whose rules, class path separator and path spelling the line follows.
  GamePlatform platform = host_game_platform();
};

struct LaunchCommandLine {
  std::vector<std::string> jvm_args;
  std::string main_class;
  std::vector<std::string> game_args;
  // The same lists with the access token shown as "***" (also inside the
  // session text), for the log.
  std::vector<std::string> logged_jvm_args;
  std::vector<std::string> logged_game_args;
};

// Checks that every class path entry and the agent jar exist; nothing else
// touches the file system.
Result<LaunchCommandLine, LaunchError> build_launch_command(const LaunchCommandInput& input);

// The major version a Java version text names: "1.8.0_401" and "8" give 8,
// "17.0.2" and "17-ea" give 17; none when it starts with no number.
std::optional<uint64_t> java_major_of_version(std::string_view version);

// The program's arguments: the JVM options, the main class, the game's.
std::vector<std::string> launch_process_args(const LaunchCommandLine& command);

// "Launching {} with Java at {}" at info, then the two lists (masked) and
// the main class at debug, under the launch log target.
void log_launch_command(std::string_view metadata_id, const std::filesystem::path& java,
                        const LaunchCommandLine& command);

// A placeholder map: "${key}" in a text stands for the value.
using PlaceholderMap = std::vector<std::pair<std::string_view, std::string>>;

// One pass from left to right: a known "${key}" (exact case) is replaced by
// its value, and inserted values are never scanned again. Anything else
// stays as written.
std::string substitute_placeholders(std::string_view text, const PlaceholderMap& map);

}  // namespace korvel
