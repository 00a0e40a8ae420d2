/*
 * Turns one instance's settings into JSON text and back, and loads or stores that text in the
 * instance directory. Output follows the Record table while input goes through read_settings, so
 * both must know the same keys. Loading reads the file, parses it and falls back to a default
 * record when the file is missing or malformed; storing serializes first and passes the text to
 * write_atomic_if_changed. Once the Reader holds an error, the reading functions return false and
 * the parser returns that error.
 */
#include "instance/instance_user_settings.hpp"

#include <array>

#include "utils/files.hpp"
#include "utils/json.hpp"
#include "utils/paths.hpp"
#include "utils/read_file.hpp"
#include "utils/uuid.hpp"

namespace korvel {

// The return after the switch covers a value outside the four enumerators, such as one made by a
// cast.
std::string_view jvm_gc_preset_text(JvmGcPreset preset) {
  switch (preset) {
    case JvmGcPreset::Default: return "default";
    case JvmGcPreset::Zgc: return "zgc";
    case JvmGcPreset::G1gc: return "g1gc";
    case JvmGcPreset::None: return "none";
  }
  return "default";
}

// Matching is exact: "ZGC" and "g1" are rejected.
template <>
struct json::Enum<JvmGcPreset> {
  static constexpr std::string_view name = "JvmGcPreset";
  static constexpr std::array<std::pair<std::string_view, JvmGcPreset>, 4> values{{
      {"default", JvmGcPreset::Default},
      {"zgc", JvmGcPreset::Zgc},
      {"g1gc", JvmGcPreset::G1gc},
      {"none", JvmGcPreset::None},
  }};
};

// An account reference: [provider id, player name].
template <>
struct json::Codec<AccountRef> {
  // n counts the elements read so far, so it also picks the field: 0 is the id, 1 the name. A
  // third element arrives with n at 2 and is reported as length 3.
  static bool read(Reader& r, AccountRef& out) {
    Reader::Scope s;
    if (!r.begin_array(s, "a tuple of size 2")) return false;
    size_t n = 0;
    while (r.next_element(s)) {
      if (n == 0) {
        std::string_view text;
        if (!r.read_str(text, "a UUID string")) return false;
        auto id = Uuid::parse(text);
        if (!id) return r.fail(fmt::format("UUID parsing failed: {}", id.error().display()));
        out.provider_id = *id;
      } else if (n == 1) {
        if (!r.read_string(out.name)) return false;
      } else {
        return r.fail_invalid_length(n + 1, "a tuple of size 2");
      }
      ++n;
    }
    // The loop can also end on a syntax error, so this check comes first; otherwise the length
    // check could replace the real error.
    if (r.failed()) return false;
    if (n != 2) return r.fail_invalid_length(n, "a tuple of size 2");
    return true;
  }
  static void write(Writer& w, const AccountRef& v) {
    w.begin_array();
    w.string(v.provider_id.to_string());
    w.string(v.name);
    w.end_array();
  }
  static std::string expecting() { return "a tuple of size 2"; }
};

// Written by the table; read by hand because "jvm_flags" is another name
// of "jvm_opts" and counts as the same field.
template <>
struct json::Record<InstanceUserSettings> {
  static constexpr std::string_view name = "InstanceUserSettings";
  static constexpr auto fields =
      std::tuple{json::defaulted("selected_account", &InstanceUserSettings::selected_account),
                 json::defaulted("account_override", &InstanceUserSettings::account_override),
                 json::defaulted("xmx_mb", &InstanceUserSettings::xmx_mb),
                 json::defaulted("jvm_opts", &InstanceUserSettings::jvm_opts),
                 json::defaulted("jvm_gc_opts", &InstanceUserSettings::jvm_gc_opts),
                 json::defaulted("java_path", &InstanceUserSettings::java_path),
                 json::defaulted("use_native_glfw", &InstanceUserSettings::use_native_glfw),
                 json::defaulted("optional_mod_sets", &InstanceUserSettings::optional_mod_sets)};
};

namespace {

bool read_settings(json::Reader& r, InstanceUserSettings& out) {
  using json::Codec;
  json::Reader::Scope s;
  if (!r.begin_object(s, "struct InstanceUserSettings")) return false;
  // One flag per field, indexed in the order of the Record table. A new field needs a table entry,
  // a branch below and a larger array.
  std::array<bool, 8> seen{};
  std::string_view key;
  auto once = [&](size_t i, std::string_view name) {
    if (seen[i]) return r.fail_duplicate_field(name);
    seen[i] = true;
    return true;
  };
  while (r.next_member(s, key)) {
    bool ok;
    if (key == "selected_account") {
      ok = once(0, key) && Codec<std::optional<AccountRef>>::read(r, out.selected_account);
    } else if (key == "account_override") {
      ok = once(1, key) && Codec<std::optional<AccountRef>>::read(r, out.account_override);
    } else if (key == "xmx_mb") {
      ok = once(2, key) && Codec<std::optional<uint64_t>>::read(r, out.xmx_mb);
    } else if (key == "jvm_opts" || key == "jvm_flags") {
      // Both spellings share slot 3, so {"jvm_opts": "-X", "jvm_flags": "-Y"} fails at the second
      // key, and the error names jvm_opts in either order.
      ok = once(3, "jvm_opts") && Codec<std::optional<std::string>>::read(r, out.jvm_opts);
    } else if (key == "jvm_gc_opts") {
      ok = once(4, key) && Codec<JvmGcPreset>::read(r, out.jvm_gc_opts);
    } else if (key == "java_path") {
      ok = once(5, key) && Codec<std::optional<std::string>>::read(r, out.java_path);
    } else if (key == "use_native_glfw") {
      ok = once(6, key) && Codec<std::optional<bool>>::read(r, out.use_native_glfw);
    } else if (key == "optional_mod_sets") {
      ok = once(7, key) && Codec<std::map<std::string, bool>>::read(r, out.optional_mod_sets);
    } else {
      // Unknown keys are skipped with their whole value, so a file with extra settings still
      // loads. The record has no place for them, so the next rewrite drops them.
      ok = r.skip_value();
    }
    if (!ok) return false;
  }
  return !r.failed();
}

}  // namespace

Result<InstanceUserSettings, JsonError> parse_instance_user_settings(std::string_view bytes) {
  json::Reader r(bytes);
  InstanceUserSettings out;
  // finish rejects text after the object, as in "{} x". A half-filled record is dropped, not
  // returned.
  if (!read_settings(r, out) || !r.finish()) return Err(r.error());
  return out;
}

std::string write_instance_user_settings(const InstanceUserSettings& settings) {
  return json_write_pretty(settings);
}

// The path is taken by value so that the coroutine owns it while suspended; a reference could
// dangle.
Task<Result<InstanceUserSettings, IoError>> read_instance_settings(
    std::filesystem::path instance_dir) {
  auto path = instance_settings_path(instance_dir);
  auto bytes = co_await read_file_to_string(path);
  if (!bytes) {
    if (bytes.error().is_not_found()) co_return InstanceUserSettings{};
    co_return Err(bytes.error());
  }
  // The parse error is not passed on; a caller that needs it must use parse_instance_user_settings
  // directly.
  auto parsed = parse_instance_user_settings(*bytes);
  // A malformed file gives the defaults; the next write replaces it.
  if (!parsed) co_return InstanceUserSettings{};
  co_return std::move(*parsed);
}

Task<Result<void, IoError>> write_instance_settings(std::filesystem::path instance_dir,
                                                    InstanceUserSettings settings) {
  // A launch stores the Java path it found, mostly the one already saved.
  auto written = co_await write_atomic_if_changed(instance_settings_path(instance_dir),
                                                  write_instance_user_settings(settings));
  if (!written) co_return Err(std::move(written.error()));
  co_return Result<void, IoError>{};
}

}  // namespace korvel
