#pragma once
// What jobs report back to the command loop, one kind per variant.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "auth/flow.hpp"
#include "bridge/events.hpp"
#include "instance/auth_provider_config.hpp"
#include "instance/local_instance.hpp"
#include "instance/manifest.hpp"
#include "utils/channel.hpp"
#include "utils/url.hpp"

namespace korvel {

// What the launch job needs from the install flow's update step.
struct LaunchPreparation {
  std::string text;
  std::filesystem::path path;
};

struct InstallOutcome {
  LocalInstance instance;
  LaunchPreparation launch;
};

// How a game process or its launch ended.
struct GameExit {
  enum class Kind : uint8_t { Success = 0, ExitCode = 1, Terminated = 2, LaunchFailed = 3 };
  Kind kind = Kind::Success;
  int32_t code = 0;
  std::string message;
};

// A fetched manifest, an unreachable server, or a failure text.
struct CatalogFetchResult {
  enum class Kind : uint8_t { Manifest, Offline, Failed };
  Kind kind = Kind::Offline;
  std::shared_ptr<const InstanceManifest> manifest;
  SharedText message;
};

// An account that a sign-in produced: its provider and tokens.
struct SignedInAccount {
  AuthProviderConfig provider;
  SignInResult account;
};

// The id of one operation on an instance: the loop applies an event of an
// instance's job only while that operation, or none, runs there, so a late
// event of an aborted job never touches a newer one. 0 is the id of events
// and operations that name none.
using OpId = uint64_t;

namespace job_event {
struct CatalogFetched {
  Url url;
  CatalogFetchResult result;
};
struct InstanceTasks {
  std::string key;
  TaskSnapshot tasks;
  OpId op = 0;
};
struct JobFinished {
  std::string key;
  std::variant<InstallOutcome, SharedText> result;
  bool during_launch = false;
  OpId op = 0;
};
struct GameStarted {
  std::string key;
  OpId op = 0;
};
struct AccountRefreshed {
  SignedInAccount account;
};
struct GameExited {
  std::string key;
  GameExit exit;
  OpId op = 0;
};
struct AuthFinished {
  std::variant<SignedInAccount, SharedText> result;
};
struct AuthCancelled {};
// `op` names the operation of the prompt's instance; with no key (the
// prompt cleared), of the instance that waits now.
struct AuthPromptInstance {
  std::optional<std::string> key;
  OpId op = 0;
};
struct JavaResolved {
  std::string key;
  std::optional<std::string> path;
};
}  // namespace job_event

// Alternatives stand in kind order 0..9.
using JobEvent =
    std::variant<job_event::CatalogFetched, job_event::InstanceTasks, job_event::JobFinished,
                 job_event::GameStarted, job_event::AccountRefreshed, job_event::GameExited,
                 job_event::AuthFinished, job_event::AuthCancelled, job_event::AuthPromptInstance,
                 job_event::JavaResolved>;

using JobSender = Sender<JobEvent>;
using JobReceiver = Receiver<JobEvent>;

}  // namespace korvel
