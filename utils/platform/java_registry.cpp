/*
 * Finds recorded Java runtimes without starting them, from registry rows or from JVM directories.
 * The registry half reads through a RegistryReader, so its path and text rules also run without
 * Windows: each subkey of a row's key is opened, its home and version values are decoded, and a
 * java.exe path is built. The directory half lists each root, sorts the names and takes the
 * version from the release file. Both drop an entry lacking a path or version and carry on with
 * the next.
 */
#include "utils/platform/java_registry.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "utils/utf8.hpp"

namespace korvel::platform {
namespace {

// The JAVA_VERSION of a runtime's release file, quotes removed.
std::optional<std::string> release_java_version(const std::filesystem::path& home) {
  std::ifstream in(home / "release");
  if (!in) return std::nullopt;
  constexpr std::string_view kKey = "JAVA_VERSION=";
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Matches only at the start of the line, so a longer key that merely ends in the same text is
    // passed over.
    if (line.rfind(kKey, 0) != 0) continue;
    std::string value = line.substr(kKey.size());
    // The size check keeps a lone quote from counting as both the opening and the closing one. For
    // example, "21.0.2" in quotes becomes 21.0.2.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // The first matching line decides; an empty value there counts as no version.
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

// A suffix carries its own leading backslash because it is joined directly to the subkey name: 17
// under the first key gives SOFTWARE\Eclipse Adoptium\JDK\17\hotspot\MSI. The row count is also
// part of the header's declaration, so both change together.
const std::array<JavaRegistryRow, 11> kJavaRegistryRows = {{
    {"SOFTWARE\\Eclipse Adoptium\\JDK", "\\hotspot\\MSI", "Path"},
    {"SOFTWARE\\Eclipse Adoptium\\JRE", "\\hotspot\\MSI", "Path"},
    {"SOFTWARE\\AdoptOpenJDK\\JDK", "\\hotspot\\MSI", "Path"},
    {"SOFTWARE\\AdoptOpenJDK\\JRE", "\\hotspot\\MSI", "Path"},
    {"SOFTWARE\\Eclipse Foundation\\JDK", "\\hotspot\\MSI", "Path"},
    {"SOFTWARE\\Eclipse Foundation\\JRE", "\\hotspot\\MSI", "Path"},
    {"SOFTWARE\\JavaSoft\\JDK", "", "JavaHome"},
    {"SOFTWARE\\JavaSoft\\JRE", "", "JavaHome"},
    {"SOFTWARE\\Microsoft\\JDK", "\\hotspot\\MSI", "Path"},
    {"SOFTWARE\\Azul Systems\\Zulu", "", "InstallationPath"},
    {"SOFTWARE\\BellSoft\\Liberica", "", "InstallationPath"},
}};

std::optional<std::string> registry_string(const RegistryValue& value) {
  if (value.type != kRegSz && value.type != kRegExpandSz && value.type != kRegMultiSz) {
    return std::nullopt;
  }
  std::u16string units;
  // Joins byte pairs, low byte first; an odd last byte is ignored. The casts to uint8_t stop bytes
  // above 0x7F from being sign-extended into the other half.
  for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<uint8_t>(value.data[i]) |
                                   (static_cast<uint8_t>(value.data[i + 1]) << 8));
  }
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra increment skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    } else if (c == 0 && value.type == kRegMultiSz) {
      c = '\n';
    }
    append_utf8(out, c);
  }
  return out;
}

// Results keep the reader's subkey order, and a key that cannot be opened gives an empty list
// rather than an error.
std::vector<JavaInstallation> registry_java_candidates(const RegistryReader& reader,
                                                       std::string_view key,
                                                       std::string_view suffix,
                                                       std::string_view home_value) {
  std::vector<JavaInstallation> found;
  auto names = reader.subkey_names(std::string(key));
  if (!names) return found;
  for (const auto& name : *names) {
    std::string subkey = std::string(key) + "\\" + name + std::string(suffix);
    if (!reader.can_open(subkey)) continue;
    auto home_raw = reader.value(subkey, std::string(home_value));
    auto home = home_raw ? registry_string(*home_raw) : std::nullopt;
    if (!home) continue;
    // Windows path rules, as text: one backslash unless the home ends in one.
    std::string exe = *home;
    if (!exe.empty() && exe.back() != '\\' && exe.back() != '/') exe += '\\';
    exe += "bin\\java.exe";
    // Read from the same subkey as the home, suffix included.
    auto version_raw = reader.value(subkey, "Version");
    auto version = version_raw ? registry_string(*version_raw) : std::nullopt;
    if (!version) continue;
    found.push_back({*version, std::filesystem::path(exe)});
  }
  return found;
}

std::vector<std::filesystem::path> default_jvm_roots(const EnvLookup& env) {
  std::vector<std::filesystem::path> roots = {"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java",
                                              "/opt/java"};
  // A relative HOME is ignored, since roots built from it would depend on the working directory.
  if (auto home = env("HOME"); home && !home->empty() && home->front() == '/') {
    roots.push_back(std::filesystem::path(*home) / ".sdkman" / "candidates" / "java");
    roots.push_back(std::filesystem::path(*home) / ".jdks");
  }
  return roots;
}

std::vector<JavaInstallation> jvm_root_installations(
    const std::vector<std::filesystem::path>& roots) {
  std::vector<JavaInstallation> found;
  for (const auto& root : roots) {
    std::error_code ec;
    std::vector<std::string> names;
    // The error_code forms do not throw, so a missing or unreadable root yields no names and the
    // search goes on to the next root.
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end;
         it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      auto home = root / name;
      auto exe = home / "bin" / "java";
      // Follows links, so a java that links to a regular file counts.
      if (!std::filesystem::is_regular_file(exe, ec)) continue;
      auto version = release_java_version(home);
      if (!version) continue;
      found.push_back({*version, exe});
    }
  }
  return found;
}

#if !defined(_WIN32)
std::vector<JavaInstallation> recorded_java_installations(const EnvLookup& env) {
  return jvm_root_installations(default_jvm_roots(env));
}
#endif

}  // namespace korvel::platform
