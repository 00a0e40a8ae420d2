#pragma once
// The choices a user made for one instance, kept in the instance
// directory's settings.json. Every change rewrites the whole record.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "instance/account_ref.hpp"
#include "instance/jvm_gc_preset.hpp"
#include "utils/error.hpp"
#include "utils/json_error.hpp"
#include "utils/runtime.hpp"

namespace korvel {

struct InstanceUserSettings {
  std::optional<AccountRef> selected_account;
  std::optional<AccountRef> account_override;
  std::optional<uint64_t> xmx_mb;
  std::optional<std::string> jvm_opts;
  JvmGcPreset jvm_gc_opts = JvmGcPreset::Default;
  std::optional<std::string> java_path;
  std::optional<bool> use_native_glfw;
  std::map<std::string, bool> optional_mod_sets;

  bool operator==(const InstanceUserSettings&) const = default;
};

// Parses a settings file's bytes; never substitutes defaults.
Result<InstanceUserSettings, JsonError> parse_instance_user_settings(std::string_view bytes);

// The file's pretty layout: every key, in order, absent values as null.
std::string write_instance_user_settings(const InstanceUserSettings& settings);

// A missing or malformed file gives the default record; other read
// failures are errors.
Task<Result<InstanceUserSettings, IoError>> read_instance_settings(
    std::filesystem::path instance_dir);

Task<Result<void, IoError>> write_instance_settings(std::filesystem::path instance_dir,
                                                    InstanceUserSettings settings);

}  // namespace korvel
