#pragma once
// The Java runtimes the system itself records: the vendors' registry keys on
// Windows, the usual JVM directories elsewhere. Nothing is run here; the
// versions are those recorded.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/java_installation.hpp"
#include "utils/platform/platform.hpp"

namespace korvel::platform {

// ---- Windows registry rows (the rules run anywhere, against a reader) ----

struct JavaRegistryRow {
  std::string_view key;         // under HKEY_LOCAL_MACHINE
  std::string_view suffix;      // appended after each subkey name
  std::string_view home_value;  // the value holding the Java home
};
// Searched in this order.
extern const std::array<JavaRegistryRow, 11> kJavaRegistryRows;

inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;

// A value as stored: its type and raw bytes (UTF-16LE for the string types).
struct RegistryValue {
  uint32_t type = 0;
  std::string data;
};

// Read-only access to HKEY_LOCAL_MACHINE.
class RegistryReader {
 public:
  virtual ~RegistryReader() = default;
  // The subkey names in the order the registry lists them, unreadable ones
  // left out; none when the key cannot be opened.
  virtual std::optional<std::vector<std::string>> subkey_names(const std::string& key) const = 0;
  // Whether the key can be opened for reading.
  virtual bool can_open(const std::string& key) const = 0;
  // A value of the key, read whole; none when missing or unreadable.
  virtual std::optional<RegistryValue> value(const std::string& key,
                                             const std::string& name) const = 0;
};

// The text of a string value: REG_SZ, REG_EXPAND_SZ (not expanded) or
// REG_MULTI_SZ (separators become line feeds); trailing NULs removed,
// unpaired surrogates become U+FFFD. None for other types.
std::optional<std::string> registry_string(const RegistryValue& value);

// The runtimes of one row: each subkey's home value joined with "bin" and
// "java.exe", and its "Version" value; subkeys lacking either are skipped.
std::vector<JavaInstallation> registry_java_candidates(const RegistryReader& reader,
                                                       std::string_view key,
                                                       std::string_view suffix,
                                                       std::string_view home_value);

// ---- JVM directories (Linux) ----

// /usr/lib/jvm, /usr/lib64/jvm, /usr/java, /opt/java, then
// ~/.sdkman/candidates/java and ~/.jdks when the home directory is known.
std::vector<std::filesystem::path> default_jvm_roots(const EnvLookup& env = process_env());

// The homes below each root, in name-byte order within a root: version =
// JAVA_VERSION of <home>/release, path <home>/bin/java; a home lacking
// either gives nothing.
std::vector<JavaInstallation> jvm_root_installations(
    const std::vector<std::filesystem::path>& roots);

// The host's recorded runtimes: every registry row on Windows, the default
// JVM roots elsewhere.
std::vector<JavaInstallation> recorded_java_installations(const EnvLookup& env = process_env());

}  // namespace korvel::platform
