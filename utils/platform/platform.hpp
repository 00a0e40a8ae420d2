#pragma once
// The operating-system services the launcher needs, behind one small
// interface. Only this folder knows which system it runs on; everything else
// takes the platform as a value (`Os`) so that both sides can be tested.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace korvel::platform {

enum class Os { Windows, Linux, MacOs };

// The system this build runs on.
Os host_os();
enum class Arch { X64, Aarch64 };

// The processor this build runs on.
Arch host_arch();

// The name the game's library rules use: "windows", "linux" or "osx".
std::string_view os_name(Os os);
// The separator between path components: "\" on Windows, "/" elsewhere.
char path_separator(Os os);
// The suffix of executables: ".exe" on Windows, empty elsewhere.
std::string_view executable_suffix(Os os);

// Reads one environment variable; absent when unset. Injectable for tests.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

// The per-user folder for application data (the roaming application-data
// folder on Windows; $XDG_DATA_HOME, else ~/.local/share on Linux).
std::optional<std::filesystem::path> user_data_dir(const EnvLookup& env = process_env());

// The current working directory, absent when it cannot be read.
std::optional<std::filesystem::path> current_dir();

// The user's preferred UI languages as tags ("ru-RU", "ru_RU", "en"), most
// preferred first; empty when the system names none. On Linux the first
// entry of LANGUAGE (a colon-separated list) decides, then the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty; the "C" and
// "POSIX" locales name no language.
std::vector<std::string> preferred_ui_languages(const EnvLookup& env = process_env());

// The id of this process.
uint32_t current_process_id();

// True while a process with the id exists, whoever owns it.
bool process_exists(uint32_t pid);

// The long form of an existing path (Windows expands 8.3 short names);
// the system's error when the path cannot be looked up.
Result<std::filesystem::path, IoError> long_path_name(const std::filesystem::path& path);

}  // namespace korvel::platform
