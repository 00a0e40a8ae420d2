/*
 * Turns installed metadata, an account and the player's Java settings into the JVM options, main
 * class and game arguments of a launch. The class path is built first, as it also checks that
 * there is a version at all; then a placeholder map is filled and the versions' argument templates
 * are expanded with it. Everything is expanded twice, once with the real access token and once
 * with it masked, and log_launch_command prints only the masked lists. launch_process_args then
 * joins the real ones in the order the JVM expects.
 */
#include "backend/launch/launch_command.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "instance/assets.hpp"
#include "instance/instance_libraries.hpp"
#include "instance/launch_arguments.hpp"
#include "instance/library_paths.hpp"
#include "instance/logging_config.hpp"
#include "instance/rules.hpp"
#include "utils/debug_format.hpp"
#include "utils/logging.hpp"
#include "utils/paths.hpp"
#include "utils/platform/file.hpp"
#include "utils/text.hpp"
#include "utils/utf8.hpp"

namespace korvel {
namespace {

constexpr std::string_view kLaunchTarget = "launcher_backend::launch";
// Applies when neither the player nor the instance's metadata gives a usable limit.
constexpr uint64_t kDefaultMemoryMb = 4096;
constexpr uint64_t kInitialHeapMb = 512;

// The unlock option has to stay ahead of the experimental ones, as the JVM rejects an experimental
// option that comes before it.
const std::vector<std::string>& g1_flags() {
  static const std::vector<std::string> flags{
      "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
      "-XX:G1NewSizePercent=20",          "-XX:G1ReservePercent=20",
      "-XX:MaxGCPauseMillis=50",          "-XX:G1HeapRegionSize=32M",
      "-XX:+DisableExplicitGC",           "-XX:+AlwaysPreTouch",
      "-XX:+ParallelRefProcEnabled"};
  return flags;
}

// ZGC is a product option from Java 15 on; an older JVM refuses to start
// with it.
constexpr uint64_t kFirstZgcJava = 15;

// Generational ZGC came with Java 21, must be asked for there and is the
// only kind from 22 on. A JVM before 21 does not know the option and
// refuses to start, so it gets plain ZGC.
const std::vector<std::string>& zgc_flags(uint64_t java_major) {
  static const std::vector<std::string> generational{"-XX:+UseZGC", "-XX:+ZGenerational",
                                                     "-XX:+UseStringDeduplication"};
  static const std::vector<std::string> plain{"-XX:+UseZGC", "-XX:+UseStringDeduplication"};
  // The test is for exactly 21: Java 17 and Java 23 both get the plain list. Callers make sure
  // that the version is at least 15.
  return java_major == 21 ? generational : plain;
}

// By default ZGC is taken only with Java 21 or later and at least 8192 MB: Java 21 with 8192 gets
// it, while Java 21 with 4096 and Java 17 with 16384 get G1. None returns an empty list, which
// leaves the collector to the JVM or to the player's own options.
std::vector<std::string> gc_flags(JvmGcPreset preset, uint64_t java_major, uint64_t memory_mb) {
  switch (preset) {
    case JvmGcPreset::Default:
      if (java_major >= 21 && memory_mb >= 8192) return zgc_flags(java_major);
      return g1_flags();
    case JvmGcPreset::Zgc:
      if (java_major >= kFirstZgcJava) return zgc_flags(java_major);
      log_warn(kLaunchTarget, "ZGC needs Java {} or later, the game runs on Java {}: using G1",
               kFirstZgcJava, java_major);
      return g1_flags();
    case JvmGcPreset::G1gc: return g1_flags();
    case JvmGcPreset::None: break;
  }
  return {};
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

// Any error reading the entry's metadata counts as missing.
bool has_metadata(const std::filesystem::path& path) {
  return platform::file_status(path).has_value();
}

// The whole text has to be a number: "17" gives 17, while an empty text, "17.0" or a number too
// large for 64 bits gives 8.
uint64_t java_major_of(const std::vector<VersionMetadata>& versions) {
  std::string text = java_major_version_text(versions);
  uint64_t major = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), major);
  if (ec != std::errc() || end != text.data() + text.size()) return 8;
  return major;
}

std::string simple_uuid(const Uuid& uuid) {
  std::string text = uuid.to_string();
  std::erase(text, '-');
  return text;
}

// The session argument of games before the access token had its own.
std::string session_text(std::string_view token, std::string_view uuid) {
  return fmt::format("token:{}:{}", token, uuid);
}

// The pointer leads into the map and holds while the map is unchanged. Null means the key is
// unknown, which is not the same as a key with an empty value.
const std::string* find_value(const PlaceholderMap& map, std::string_view key) {
  for (const auto& [k, v] : map) {
    if (k == key) return &v;
  }
  return nullptr;
}

// The texts a template list gives on the platform, substituted.
std::vector<std::string> expand(const std::vector<VariableArgument>& templates,
                                const PlaceholderMap& map, const GamePlatform& platform) {
  std::vector<std::string> out;
  out.reserve(templates.size());
  for (const auto& item : templates) {
    if (const auto* plain = std::get_if<std::string>(&item)) {
      // An item stays one argument whatever is put into it, so a path with spaces is not split.
      out.push_back(substitute_placeholders(*plain, map));
      continue;
    }
    const auto& guarded = std::get<ComplexArgument>(item);
    // A guarded item whose rules refuse the platform adds nothing at all, not even an empty
    // argument, which the game would take for a real one.
    if (!rules_allow_platform(guarded.rules, platform)) continue;
    if (const auto* one = std::get_if<std::string>(&guarded.value)) {
      out.push_back(substitute_placeholders(*one, map));
    } else {
      for (const auto& text : std::get<std::vector<std::string>>(guarded.value)) {
        out.push_back(substitute_placeholders(text, map));
      }
    }
  }
  return out;
}

// The class path texts in order, each kept once; every entry must exist.
Result<std::string, LaunchError> classpath_text(const LaunchCommandInput& input) {
  const auto& metadata = input.instance_metadata;
  std::vector<std::filesystem::path> entries;
  for (const auto& library : applicable_libraries(metadata, input.platform)) {
    // Natives-only: its jars were unpacked into the natives directory.
    if (library.downloads && !library.downloads->artifact) continue;
    auto path = library_file_path(library.name, input.data_dir);
    if (!path) return Err(LaunchError(InstanceMetadataError(std::move(path.error()))));
    entries.push_back(std::move(*path));
  }
  // build_launch_command takes the first and last version unchecked after calling this, so it
  // relies on this test.
  if (metadata.versions.empty()) {
    return Err(LaunchError(InstanceMetadataError(InstanceMetadataError::MissingVersionMetadata{})));
  }
  // The client jar comes after all the libraries and belongs to the last version, whose id names
  // both its directory and its file.
  auto jar = safe_join(input.data_dir, version_jar_path("versions", metadata.versions.back().id));
  if (!jar) {
    return Err(
        LaunchError(InstanceMetadataError(InstanceMetadataError::ClientJarPath{jar.error()})));
  }
  entries.push_back(std::move(*jar));

  const bool windows = input.platform.os_name == "windows";
  const std::string_view separator = input.platform.classpath_separator();
  std::unordered_set<std::string> seen;
  std::string joined;
  for (const auto& entry : entries) {
    // One missing file fails the launch here, with its path in the error; the JVM itself would
    // skip such an entry and fail later on a missing class.
    if (!has_metadata(entry))
      return Err(LaunchError(LaunchError::MissingClasspathEntry{path_text(entry)}));
    std::string text = path_text(entry);
    // The first occurrence keeps its place, because the JVM searches the class path in order: a,
    // b, a becomes a, b.
    if (!seen.insert(text).second) continue;
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  // Done last, on the joined text, so the file checks and the search for duplicates work on the
  // paths as they were built.
  if (windows) std::replace(joined.begin(), joined.end(), '/', '\\');
  return joined;
}

// The "-javaagent:" option, none when the account's provider names no
// authentication server or the account was not confirmed online.
Result<std::optional<std::string>, LaunchError> agent_option(const LaunchCommandInput& input) {
  using Out = std::optional<std::string>;
  // An empty option inside a success means that no agent is wanted; errors are kept for an agent
  // that is needed but cannot be found.
  if (!input.online) return Out();
  auto url = auth_provider_authlib_url(input.provider_config, input.auth_services);
  if (!url) return Out();
  auto jar = library_classpath_entry(input.instance_metadata.authlib_injector, input.data_dir, url);
  if (!jar) return Err(LaunchError(std::move(jar.error())));
  // Two layers are tested in turn: the outer result fails when the lookup does, the inner option
  // is empty when the library has no file for the class path.
  if (!*jar) {
    return Err(LaunchError(
        LaunchError::MissingAuthlibInjector{"authlib-injector library has no artifact path"}));
  }
  if (!has_metadata(**jar))
    return Err(LaunchError(LaunchError::MissingAuthlibInjector{path_text(**jar)}));
  // The JVM hands the text after "=" to the agent as its argument, here the address of the
  // authentication server.
  return Out("-javaagent:" + path_text(**jar) + "=" + *url);
}

// The vendor's logging option of the last version that has one, when its
// file was installed under "assets/log_configs".
std::optional<std::string> logging_option(const LaunchCommandInput& input) {
  const auto* client = client_logging_config(input.instance_metadata.versions);
  if (!client) return std::nullopt;
  auto file = logging_config_path(input.data_dir, client->file);
  // Unlike a class path entry, a missing logging file does not stop the launch; the game just runs
  // without the option.
  if (!file || !has_metadata(*file)) return std::nullopt;
  return substitute_placeholders(client->argument, {{"path", path_text(*file)}});
}

}  // namespace

// Replaces each "${key}" found in the map in one pass from left to right. Inserted values are not
// searched again, so a player name that looks like a placeholder stays as it is. With a = 1,
// "${a}-${b}" becomes "1-${b}", and "${x${a}" becomes "${x1": the key "x${a" is unknown, so the
// search resumes behind the first "${".
std::string substitute_placeholders(std::string_view text, const PlaceholderMap& map) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    size_t open = text.find("${", pos);
    // A "${" that is never closed ends the loop as well, and the rest of the text is kept
    // unchanged.
    size_t close = open == std::string_view::npos ? open : text.find('}', open + 2);
    if (close == std::string_view::npos) break;
    const std::string* value = find_value(map, text.substr(open + 2, close - open - 2));
    if (!value) {
      // Not a key: keep "${" and look for a placeholder after it.
      out.append(text.substr(pos, open + 2 - pos));
      pos = open + 2;
      continue;
    }
    out.append(text.substr(pos, open - pos));
    out.append(*value);
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

Result<LaunchCommandLine, LaunchError> build_launch_command(const LaunchCommandInput& input) {
  const auto& metadata = input.instance_metadata;
  auto classpath = classpath_text(input);
  if (!classpath) return Err(std::move(classpath.error()));

  // The two ends of the list serve different purposes: natives and asset index come from the first
  // version, while the version name, main class and client jar come from the last. With a single
  // version they are the same.
  const auto& first = metadata.versions.front();
  const auto& last = metadata.versions.back();
  auto natives = safe_join(input.data_dir, natives_dir(first.id));
  if (!natives) {
    return Err(
        LaunchError(InstanceMetadataError(InstanceMetadataError::ClientJarPath{natives.error()})));
  }
  if (!first.asset_index) {
    return Err(LaunchError(InstanceMetadataError(InstanceMetadataError::MissingAssetIndex{})));
  }
  // Where the install lays out an old index by asset name.
  auto virtual_assets = asset_virtual_dir(input.data_dir, first.asset_index->id);
  if (!virtual_assets) {
    return Err(LaunchError(InstanceMetadataError(
        AssetsMetadataError(AssetsMetadataError::IndexId{first.asset_index->id}))));
  }
  // The account's id without dashes, 32 hex digits, is what both the id argument and the old
  // session text carry.
  const std::string uuid = simple_uuid(input.account.user_info.uuid);

  // A key missing from this map would reach the game as its literal "${...}" text, since unknown
  // placeholders are kept.
  PlaceholderMap map{
      {"natives_directory", path_text(*natives)},
      {"launcher_name", "Korvel Launcher"},
      {"launcher_version", "v0.1.0"},
      {"classpath", std::move(*classpath)},
      {"classpath_separator", std::string(input.platform.classpath_separator())},
      {"library_directory", path_text(input.data_dir / libraries_dir_name())},
      {"auth_player_name", input.account.user_info.username},
      {"version_name", last.id},
      {"game_directory", path_text(input.game_dir)},
      {"assets_root", path_text(input.data_dir / "assets")},
      {"assets_index_name", first.asset_index->id},
      {"auth_uuid", uuid},
      {"auth_access_token", input.account.access_token},
      {"clientid", ""},
      {"auth_xuid", ""},
      {"user_type", input.online ? "mojang" : "offline"},
      {"version_type", "release"},
      {"resolution_width", "925"},
      {"resolution_height", "530"},
      {"user_properties", "{}"},
      // Known to games up to 1.7.2 (assets by name) and 1.6.4 (the session).
      {"game_assets", path_text(*virtual_assets)},
      {"auth_session", session_text(input.account.access_token, uuid)},
  };
  // The token occurs under two keys, alone and inside the session text, so both are replaced. A
  // further key carrying a secret has to be masked here too, or it would appear in the log.
  PlaceholderMap masked = map;
  for (auto& [key, value] : masked) {
    if (key == "auth_access_token") value = "***";
    if (key == "auth_session") value = session_text("***", uuid);
  }

  // The version given in the input wins over the one the metadata asks for, since the collector
  // flags must suit the JVM that really runs.
  const uint64_t java_major = input.java_major.value_or(java_major_of(metadata.versions));
  // The player's limit comes first, then the metadata's default, then 4096.
  const uint64_t memory_mb =
      input.xmx_mb.value_or(parse_memory_mb(metadata.default_xmx).value_or(kDefaultMemoryMb));

  std::vector<std::string> jvm = gc_flags(input.jvm_gc_opts, java_major, memory_mb);
  // An initial heap above the maximum stops the JVM at once.
  jvm.push_back("-Xms" + std::to_string(std::min(kInitialHeapMb, memory_mb)) + "M");
  // A limit of 4096 gives -Xms512M and -Xmx4096M; a limit of 256 gives 256 for both.
  jvm.push_back("-Xmx" + std::to_string(memory_mb) + "M");
  jvm.push_back("-Duser.language=en");
  jvm.push_back("-Dfile.encoding=UTF-8");
  if (input.jvm_opts) {
    // The player's options follow the launcher's own, so where the JVM lets the last of two equal
    // options win, as with -Xmx, theirs does.
    for (auto& piece : split_legacy_arguments(*input.jvm_opts)) jvm.push_back(std::move(piece));
  }

  auto agent = agent_option(input);
  if (!agent) return Err(std::move(agent.error()));
  // The agent goes to the very front, ahead of the collector flags and the player's options.
  if (*agent) jvm.insert(jvm.begin(), std::move(**agent));

  auto templates = merge_version_arguments(metadata.versions);
  if (!templates) return Err(LaunchError(std::move(templates.error())));

  LaunchCommandLine command;
  // The copy has to be made before the next line moves the vector away. Up to here both lists are
  // equal; from here they are expanded separately, and whatever is added to one must be added to
  // the other.
  command.logged_jvm_args = jvm;
  command.jvm_args = std::move(jvm);
  auto append = [](std::vector<std::string>& to, std::vector<std::string> from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  append(command.jvm_args, expand(templates->jvm, map, input.platform));
  append(command.logged_jvm_args, expand(templates->jvm, masked, input.platform));
  // Comes after the versions' own JVM arguments, yet still ahead of the main class.
  if (auto logging = logging_option(input)) {
    command.jvm_args.push_back(*logging);
    command.logged_jvm_args.push_back(std::move(*logging));
  }
  command.main_class = last.main_class;
  command.game_args = expand(templates->game, map, input.platform);
  command.logged_game_args = expand(templates->game, masked, input.platform);
  return command;
}

// Reads the leading number and ignores what follows: "1.8.0_392" gives 8, "17.0.9" gives 17. A
// text without a leading digit, or an empty one, gives nothing.
std::optional<uint64_t> java_major_of_version(std::string_view version) {
  // Up to 8 the version texts begin "1.".
  if (version.starts_with("1.")) version.remove_prefix(2);
  uint64_t major = 0;
  if (std::from_chars(version.data(), version.data() + version.size(), major).ec != std::errc()) {
    return std::nullopt;
  }
  return major;
}

// The order is fixed by the JVM: options must stand before the main class, and everything after it
// is passed to the game.
std::vector<std::string> launch_process_args(const LaunchCommandLine& command) {
  std::vector<std::string> args;
  args.reserve(command.jvm_args.size() + 1 + command.game_args.size());
  args.insert(args.end(), command.jvm_args.begin(), command.jvm_args.end());
  args.push_back(command.main_class);
  args.insert(args.end(), command.game_args.begin(), command.game_args.end());
  return args;
}

void log_launch_command(std::string_view metadata_id, const std::filesystem::path& java,
                        const LaunchCommandLine& command) {
  log_info(kLaunchTarget, "Launching {} with Java at {}", metadata_id, path_display(java));
  // Both argument lists are printed from their logged variants; the real ones contain the access
  // token.
  log_debug(kLaunchTarget, "Java arguments: {}", debug_of(command.logged_jvm_args, false));
  log_debug(kLaunchTarget, "Main class: {}", command.main_class);
  log_debug(kLaunchTarget, "Game arguments: {}", debug_of(command.logged_game_args, false));
}

}  // namespace korvel
