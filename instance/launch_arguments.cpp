#include "instance/launch_arguments.hpp"

#include <cstdint>

namespace korvel {

namespace {

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point at `i` and its length in bytes; a byte that does not start
// valid UTF-8 counts as one non-blank character.
uint32_t decode(std::string_view s, size_t i, size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  uint32_t c = n == 1 ? b : b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont >> 6) != 2) {
      len = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  len = n;
  return c;
}

ComplexArgument windows_only(ArgumentValue value) {
  return ComplexArgument{std::move(value), {Rule{.action = "allow", .os = Os{.name = "windows"}}}};
}

}  // namespace

const std::vector<VariableArgument>& default_legacy_jvm_arguments() {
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
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    uint32_t c = decode(text, i, len);
    if (is_white_space(c)) {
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
