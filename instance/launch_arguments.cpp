/*
 * Picks the argument lists of one version: its own lists when present, otherwise lists built by
 * split_legacy_arguments from the legacy string plus a fixed JVM set. Nothing is substituted or
 * filtered here, so rules and placeholders reach the caller unchanged.
 */
#include "instance/launch_arguments.hpp"

#include <cstdint>

#include "utils/text.hpp"
#include "utils/utf8.hpp"

namespace korvel {

namespace {

ComplexArgument windows_only(ArgumentValue value) {
  return ComplexArgument{std::move(value), {Rule{.action = "allow", .os = Os{.name = "windows"}}}};
}

}  // namespace

const std::vector<VariableArgument>& default_legacy_jvm_arguments() {
  // Built on the first call and shared by later ones, so the returned reference does not dangle
  // after the call.
  static const std::vector<VariableArgument> arguments{
      windows_only(std::string("-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_"
                               "minecraft.exe.heapdump")),
      windows_only(std::vector<std::string>{"-Dos.name=Windows 10", "-Dos.version=10.0"}),
      std::string("-Djava.library.path=${natives_directory}"),
      std::string("-Dminecraft.launcher.brand=${launcher_name}"),
      std::string("-Dminecraft.launcher.version=${launcher_version}"),
      std::string("-cp"),
      std::string("${classpath}"),
  };
  return arguments;
}

std::vector<std::string> split_legacy_arguments(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  bool in_piece = false;
  // i moves by whole code points: U+3000 takes three bytes in UTF-8, so i goes up by 3.
  for (size_t i = 0; i < text.size();) {
    size_t next = i;
    char32_t c = next_code_point(text, next);
    size_t len = next - i;
    if (is_white_space(c)) {
      // Only a started piece is stored, so runs of white space give no empty strings. The clear is
      // needed because a moved-from string has an unspecified value.
      if (in_piece) pieces.push_back(std::move(current));
      current.clear();
      in_piece = false;
    } else {
      current.append(text.substr(i, len));
      in_piece = true;
    }
    i += len;
  }
  if (in_piece) pieces.push_back(std::move(current));
  return pieces;
}

Result<Arguments, VersionMetadataError> version_arguments(const VersionMetadata& version) {
  // When both fields are set, minecraft_arguments is ignored.
  if (version.arguments) return *version.arguments;
  if (version.minecraft_arguments) {
    Arguments out;
    for (auto& piece : split_legacy_arguments(*version.minecraft_arguments)) {
      out.game.emplace_back(std::move(piece));
    }
    out.jvm = default_legacy_jvm_arguments();
    return out;
  }
  return Err(VersionMetadataError(VersionMetadataError::MissingMinecraftArguments{}));
}

std::string java_major_version_text(const std::vector<VersionMetadata>& versions) {
  if (!versions.empty() && versions.front().java_version) {
    return std::to_string(versions.front().java_version->major_version);
  }
  return "8";
}

}  // namespace korvel
