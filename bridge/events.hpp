#pragma once
// What the backend tells the UI: 14 kinds of event, applied one at a time by
// the UI's event pump. Lists and texts that both sides may hold are shared
// and immutable.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "auth/auth_prompt.hpp"
#include "bridge/shared.hpp"
#include "bridge/task_entry.hpp"
#include "instance/account_ref.hpp"
#include "instance/auth_provider_config_value.hpp"
#include "instance/jvm_gc_preset.hpp"
#include "instance/loader_kind.hpp"
#include "utils/url_value.hpp"

namespace korvel {

enum class NotificationSeverity : uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

// What a sign-in is for.
struct AuthTargetAddAccount {
  bool operator==(const AuthTargetAddAccount&) const = default;
};
struct AuthTargetInstance {
  std::string handle;
  bool operator==(const AuthTargetInstance&) const = default;
};
using AuthTarget = std::variant<AuthTargetAddAccount, AuthTargetInstance>;

enum class CatalogStatus : uint8_t { None = 0, Loading = 1, Loaded = 2, Offline = 3, Failed = 4 };

struct BackendRow {
  CatalogStatus status = CatalogStatus::None;
  uint64_t instance_count = 0;  // with Loaded
  SharedText message;           // with Failed
  Url url;
  bool configured = false;
  bool in_use = false;

  friend bool operator==(const BackendRow& a, const BackendRow& b) {
    return same_members(a, b, &BackendRow::status, &BackendRow::instance_count,
                        &BackendRow::message, &BackendRow::url, &BackendRow::configured,
                        &BackendRow::in_use);
  }
};

// A saved account as the UI shows it. It carries no token: whatever the
// window holds may end up in a model dump or a log. The backend keeps the
// tokens in its account store.
struct AccountSummary {
  Uuid provider_id;
  std::string name;
  AuthProviderConfig provider;
  Uuid user_uuid;
  std::string username;
  bool is_first = false;

  bool operator==(const AccountSummary&) const = default;
};

enum class InstanceStatusKind : uint8_t {
  Available = 0,
  Installed = 1,
  Outdated = 2,
  Installing = 3,
  Failed = 4,
  Launching = 5,
  Running = 6,
  Message = 7,
  Orphaned = 8,
};

struct InstanceStatus {
  InstanceStatusKind kind = InstanceStatusKind::Available;
  TaskSnapshot tasks;  // Installing, Launching
  SharedText text;     // Failed, Message

  friend bool operator==(const InstanceStatus& a, const InstanceStatus& b) {
    return same_members(a, b, &InstanceStatus::kind, &InstanceStatus::tasks, &InstanceStatus::text);
  }
};

struct OptionalSetState {
  SharedText id;
  SharedText name;
  bool enabled = false;
  bool enabled_by_default = false;

  friend bool operator==(const OptionalSetState& a, const OptionalSetState& b) {
    return same_members(a, b, &OptionalSetState::id, &OptionalSetState::name,
                        &OptionalSetState::enabled, &OptionalSetState::enabled_by_default);
  }
};

struct InstanceCard {
  std::string key;
  SharedText display_name;
  SharedText instance_id;
  std::optional<Url> manifest_url;
  InstanceStatus status;
  std::optional<AuthProviderConfig> required_provider;
  std::optional<AccountRef> selected_account;
  std::optional<AccountRef> account_override;
  SharedText account_note;
  SharedText account_name;
  std::optional<AuthProviderConfig> account_provider;
  SharedText jvm_opts;
  SharedText java_path;
  std::optional<std::string> java_version;
  SharedText game_version;
  SharedText loader;
  SharedList<OptionalSetState> optional_sets;
  std::optional<uint64_t> default_memory_mb;
  std::optional<uint64_t> memory_mb;
  bool installed = false;
  bool orphaned = false;
  bool has_compatible_account = false;
  std::optional<bool> use_native_glfw;
  std::optional<bool> launch_after_install;
  JvmGcPreset jvm_gc_opts = JvmGcPreset::Default;
  // Two detail lines of the card header, a highlighted card and a status
  // drawn as needing attention. Nothing decides them yet: the backend leaves
  // them empty and false, and the card draws every case.
  SharedText detail_first;
  SharedText detail_second;
  bool highlighted = false;
  bool attention = false;

  friend bool operator==(const InstanceCard& a, const InstanceCard& b) {
    using C = InstanceCard;
    return same_members(a, b, &C::key, &C::display_name, &C::instance_id, &C::manifest_url,
                        &C::status, &C::required_provider, &C::selected_account,
                        &C::account_override, &C::account_note, &C::account_name,
                        &C::account_provider, &C::jvm_opts, &C::java_path, &C::java_version,
                        &C::game_version, &C::loader, &C::optional_sets, &C::default_memory_mb,
                        &C::memory_mb, &C::installed, &C::orphaned, &C::has_compatible_account,
                        &C::use_native_glfw, &C::launch_after_install, &C::jvm_gc_opts,
                        &C::detail_first, &C::detail_second, &C::highlighted, &C::attention);
  }
};

struct InstanceExitOutcome {
  enum class Kind : uint8_t { Success = 0, ExitCode = 1, Terminated = 2, FailedToLaunch = 3 };
  Kind kind = Kind::Success;
  int32_t code = 0;    // with ExitCode
  SharedText message;  // with FailedToLaunch
};

struct GameVersionEntry {
  std::string id;
  std::string type;
};

// The self-update state; the command loop itself only sends `Skipped`.
struct UpdateStatus {
  enum class Kind : uint8_t {
    Checking = 0,
    Downloading = 1,
    Skipped = 2,
    UpToDate = 3,
    Applying = 4,
    Failed = 5,
    ReadOnlyFilesystem = 6,
  };
  Kind kind = Kind::Skipped;
  uint64_t downloaded = 0;  // with Downloading
  uint64_t total = 0;       // with Downloading
  bool network = false;     // with Failed
  SharedText message;       // with Failed
};

namespace backend_event {
struct InstanceCards {
  SharedList<InstanceCard> cards;
};
struct InstanceTasks {
  std::string instance_id;
  TaskSnapshot tasks;
};
struct Accounts {
  SharedList<AccountSummary> accounts;
};
struct Backends {
  SharedList<BackendRow> backends;
};
struct LauncherSettings {
  std::string language;
  bool hide_window_after_launch = false;
  bool hide_usernames_in_cards = false;
};
struct AuthPromptReceived {
  AuthTarget target;
  AuthPrompt prompt;
};
struct AuthPromptCleared {};
struct Notice {
  SharedText message;
  NotificationSeverity severity = NotificationSeverity::Info;
};
struct InstanceExited {
  std::string instance_id;
  InstanceExitOutcome outcome;
};
struct GameVersions {
  std::string latest_release;
  SharedList<GameVersionEntry> versions;
  SharedText error;
};
struct LoaderVersions {
  std::string game_version;
  LoaderKind loader = LoaderKind::Vanilla;
  SharedList<std::string> versions;
  SharedText error;
};
struct UpdateState {
  UpdateStatus status;
};
struct JavaResolved {
  std::string instance_id;
  SharedText java_path;
};
struct Quit {};
}  // namespace backend_event

// Alternatives stand in kind order 0..13.
using BackendEvent =
    std::variant<backend_event::InstanceCards, backend_event::InstanceTasks,
                 backend_event::Accounts, backend_event::Backends, backend_event::LauncherSettings,
                 backend_event::AuthPromptReceived, backend_event::AuthPromptCleared,
                 backend_event::Notice, backend_event::InstanceExited, backend_event::GameVersions,
                 backend_event::LoaderVersions, backend_event::UpdateState,
                 backend_event::JavaResolved, backend_event::Quit>;

}  // namespace korvel
