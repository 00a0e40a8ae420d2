#pragma once
// What the UI asks of the backend: 30 kinds of command, sent without waiting
// for an answer. Instances are named by their handle text.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "bridge/events.hpp"
#include "instance/account_ref.hpp"
#include "instance/auth_provider_config_value.hpp"
#include "instance/jvm_gc_preset.hpp"
#include "instance/loader_kind.hpp"
#include "utils/channel.hpp"
#include "utils/url_value.hpp"

namespace korvel {

// The byte of an Install. The UI sends it as a mode: 1 for a card's Install,
// Update or Retry, 2 for a resync. The backend reads the same byte as what
// to do with the instance's launch after install: 1 turns it on (so the
// card's checkbox then shows it on), 2 leaves it, 0 (sent by no control)
// turns it off.
enum class InstallMode : uint8_t { InstallWithoutLaunch = 0, InstallThenLaunch = 1, Resync = 2 };

namespace backend_command {
struct Refresh {};
struct Install {
  std::string instance;
  InstallMode mode = InstallMode::InstallThenLaunch;
  bool hard = false;
};
struct CancelOperation {
  std::string instance;
};
struct RetryLocalCreate {
  std::string instance;
};
struct DeleteInstance {
  std::string instance;
};
struct Launch {
  std::optional<AccountRef> account;
  std::string instance;
};
struct StopInstance {
  std::string instance;
};
struct AddBackend {
  Url url;
};
struct RemoveBackend {
  Url url;
};
struct AddAccount {
  AuthProviderConfig provider;
};
struct AddOfflineAccount {
  std::string nickname;
};
struct RemoveAccount {
  AccountRef account;
};
struct SelectAccount {
  std::optional<AccountRef> account;
  std::string instance;
};
struct SetAccountOverride {
  std::optional<AccountRef> account;
  std::string instance;
};
struct SaveSettings {
  std::string language;
  bool hide_window_after_launch = false;
  bool hide_usernames_in_cards = false;
};
struct SetMemory {
  std::string instance;
  std::optional<uint64_t> memory_mb;
};
struct SetJvmOptions {
  std::optional<std::string> options;
  std::string instance;
};
struct SetGcPreset {
  std::string instance;
  JvmGcPreset preset = JvmGcPreset::Default;
};
struct SetJavaPath {
  std::string instance;
  std::optional<std::string> path;
};
struct SetNativeGlfw {
  std::string instance;
  bool use_native_glfw = false;
};
struct SetOptionalModSet {
  std::string instance;
  std::string set_id;
  bool enabled = false;
};
struct SetLaunchAfterInstall {
  std::string instance;
  bool launch_after_install = false;
};
struct ResolveJava {
  std::string instance;
};
struct CreateLocalInstance {
  std::string name;
  std::string game_version;
  LoaderKind loader = LoaderKind::Vanilla;
  std::optional<std::string> loader_version;
};
struct LoadGameVersions {};
struct LoadLoaderVersions {
  std::string game_version;
  LoaderKind loader = LoaderKind::Vanilla;
};
struct ProceedAfterUpdate {};
struct CancelAuth {};
struct DeleteAllData {};
struct Shutdown {};
}  // namespace backend_command

// Alternatives stand in tag order 0..29.
using BackendCommand = std::variant<
    backend_command::Refresh, backend_command::Install, backend_command::CancelOperation,
    backend_command::RetryLocalCreate, backend_command::DeleteInstance, backend_command::Launch,
    backend_command::StopInstance, backend_command::AddBackend, backend_command::RemoveBackend,
    backend_command::AddAccount, backend_command::AddOfflineAccount, backend_command::RemoveAccount,
    backend_command::SelectAccount, backend_command::SetAccountOverride,
    backend_command::SaveSettings, backend_command::SetMemory, backend_command::SetJvmOptions,
    backend_command::SetGcPreset, backend_command::SetJavaPath, backend_command::SetNativeGlfw,
    backend_command::SetOptionalModSet, backend_command::SetLaunchAfterInstall,
    backend_command::ResolveJava, backend_command::CreateLocalInstance,
    backend_command::LoadGameVersions, backend_command::LoadLoaderVersions,
    backend_command::ProceedAfterUpdate, backend_command::CancelAuth,
    backend_command::DeleteAllData, backend_command::Shutdown>;

static_assert(std::variant_size_v<BackendCommand> == 30);
static_assert(std::variant_size_v<BackendEvent> == 14);

using CommandSender = Sender<BackendCommand>;
using CommandReceiver = Receiver<BackendCommand>;
using EventSender = Sender<BackendEvent>;
using EventReceiver = Receiver<BackendEvent>;

}  // namespace korvel
