#pragma once
// For tests: the stand-in loader installer jar (built at configure time
// when a Java compiler is present) with a properties entry of one's own,
// and a host whose only Java runtime is the machine's.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "generate/loader/forge_installer.hpp"
#include "testing/zip_builder.hpp"
#include "utils/read_file.hpp"
#include "utils/zip_reader.hpp"

#ifdef KORVEL_FAKE_INSTALLER_JAR
#define SKIP_WITHOUT_FAKE_INSTALLER()
#else
#define SKIP_WITHOUT_FAKE_INSTALLER() GTEST_SKIP() << "no Java compiler at build time"
#endif

namespace korvel::testing {

using InstallerProps = std::map<std::string, std::string>;

// The stand-in installer jar with `props` as its properties entry.
inline std::string fake_installer(const InstallerProps& props) {
#ifdef KORVEL_FAKE_INSTALLER_JAR
  static const std::string base = *read_file_to_string_blocking(KORVEL_FAKE_INSTALLER_JAR);
  auto reader = ZipReader::open(base);
  std::vector<ZipEntrySpec> entries;
  for (size_t i = 0; i < reader->entries().size(); ++i) {
    entries.push_back(
        zip_entry(reader->entries()[i].name, *reader->read_entry(i, uint64_t{1} << 24)));
  }
  std::string text;
  for (const auto& [k, v] : props) text += k + "=" + v + "\n";
  entries.push_back(zip_entry("fake-installer.properties", text));
  return build_zip(entries);
#else
  (void)props;
  return {};
#endif
}

inline std::string machine_java_executable() {
#ifdef KORVEL_JAVA_EXECUTABLE
  return std::filesystem::canonical(KORVEL_JAVA_EXECUTABLE).string();
#else
  return "/usr/bin/java";
#endif
}

// Finds the machine's Java on PATH only; no proxy variables.
inline ForgeInstallerHost machine_java_host() {
  // The child inherits these; a JVM that reads them prints notes of its own.
  for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS"}) {
    unsetenv(name);
  }
  ForgeInstallerHost host;
  host.java_places.recorded = [] { return std::vector<JavaInstallation>{}; };
  const std::string java_dir =
      std::filesystem::path(machine_java_executable()).parent_path().string();
  host.java_places.env = [java_dir](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "PATH") return java_dir;
    return std::nullopt;
  };
  host.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  return host;
}

}  // namespace korvel::testing
