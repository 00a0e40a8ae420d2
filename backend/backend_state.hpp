#pragma once
// The backend task's one state record. Only the command loop reads and
// changes it; jobs get copies of what they need.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auth/storage.hpp"
#include "backend/job_event.hpp"
#include "backend/launcher_settings.hpp"
#include "bridge/commands.hpp"
#include "instance/local_instance.hpp"
#include "instance/manifest.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"

namespace korvel {

enum class RunningOpKind : uint8_t { Install = 0, Launch = 1, GameRunning = 2 };

// A spawned job as the state sees it. Dropping the last handle detaches the
// job; `abort` stops it at its next suspension point.
class JobControl {
 public:
  virtual ~JobControl() = default;
  virtual void abort() = 0;
};
using JobHandle = std::shared_ptr<JobControl>;

struct RunningOp {
  RunningOpKind kind = RunningOpKind::Install;
  // Carried by the operation's task reporter and jobs (`new_op_id`).
  OpId id = 0;
  TaskSnapshot tasks;
  JobHandle job;
  // Completed (run) when the operation is removed: the launch job's stop.
  std::shared_ptr<void> stop;
};

class CatalogLanding;

struct CatalogState {
  std::shared_ptr<const InstanceManifest> manifest;
  SharedText message;
  CatalogStatus status = CatalogStatus::None;
  // The end of the latest fetch, which lands it itself: a job whose copy
  // has no manifest waits for it rather than finding none.
  std::shared_ptr<CatalogLanding> landing;
};

// What a retry of a local creation starts again from. The versions are kept
// as the dialog sent them.
struct LocalCreateRequest {
  // The id made from the display name: also the directory below "instances".
  std::string instance_id;
  std::string game_version;
  std::optional<std::string> loader_version;
  LoaderKind loader = LoaderKind::Vanilla;
};

struct StartupNotice {
  NotificationSeverity severity;
  std::string text;
};

// What the state holds for one instance key: the running operation and
// what local creations, installs and launches leave beside it. A record
// lives while one of its fields is set; the table drops it when its last
// field is cleared.
struct InstanceOps {
  std::optional<RunningOp> running;
  // The directory name of a local creation in progress (or failed and
  // waiting for a retry).
  std::optional<std::string> local_create;
  // What a retry of that creation starts again from.
  std::optional<LocalCreateRequest> create_request;
  // A catalog install of an instance that has no record yet: the directory
  // it was given when it started, held until it ends.
  std::optional<std::string> install_dir;
  // Shared with the cards that show them.
  std::optional<SharedText> install_error;
  std::optional<SharedText> launch_message;
  std::optional<bool> launch_after_install;

  bool empty() const {
    return !running && !local_create && !create_request && !install_dir && !install_error &&
           !launch_message && !launch_after_install;
  }
};

// The records by instance key. Fields are set through `operator[]` and
// cleared through `take` or `clear`, the one place a record whose fields
// are all empty is dropped; so every record held has a field set.
class InstanceOpsTable {
 public:
  using Map = std::unordered_map<std::string, InstanceOps>;

  // Null when nothing is held for `key`.
  const InstanceOps* find(const std::string& key) const;
  // The running operation of `key`, or null.
  const RunningOp* running(const std::string& key) const;
  RunningOp* running(const std::string& key);
  // The record of `key`, made when missing, for setting its fields.
  InstanceOps& operator[](const std::string& key) { return records_[key]; }

  // Empties `field` of `key`'s record and hands back what it held.
  template <class T>
  std::optional<T> take(const std::string& key, std::optional<T> InstanceOps::*field) {
    auto it = records_.find(key);
    if (it == records_.end()) return std::nullopt;
    std::optional<T> taken = std::move(it->second.*field);
    (it->second.*field).reset();
    if (it->second.empty()) records_.erase(it);
    return taken;
  }
  template <class T>
  void clear(const std::string& key, std::optional<T> InstanceOps::*field) {
    take(key, field);
  }
  Map::const_iterator begin() const { return records_.begin(); }
  Map::const_iterator end() const { return records_.end(); }
  bool empty() const { return records_.empty(); }
  size_t size() const { return records_.size(); }

 private:
  Map records_;
};

class InstanceScanCache;

// Directory names below "instances" whose removal runs in the background.
// Shared with those removals, each of which takes its name out when it
// ends; until then the name is given to no new instance, whose files the
// removal would take with it.
class RemovingDirs {
 public:
  void add(const std::string& name);
  void remove(const std::string& name);
  std::vector<std::string> names() const;

 private:
  mutable std::mutex mutex_;
  // Removals running per name.
  std::unordered_map<std::string, int> running_;
};

struct BackendState {
  std::filesystem::path data_dir;
  Settings settings;
  LocalInstanceStorage storage;
  AuthStore accounts;
  std::vector<StartupNotice> startup_notices;
  std::optional<std::string> pending_auth_instance;
  // Keyed by the manifest URL's text.
  std::unordered_map<std::string, CatalogState> catalogs;
  std::shared_ptr<HttpClient> http_client;
  // Keyed by instance: the operations running and what they leave.
  InstanceOpsTable ops;
  JobHandle auth_cancel;
  JobHandle auth_job;
  // The last operation id handed out.
  OpId last_op_id = 0;
  std::shared_ptr<RemovingDirs> removing_dirs = std::make_shared<RemovingDirs>();
  // What the card builds keep of each instance's meta.json; the builds read
  // the state as const and update this alone.
  std::shared_ptr<InstanceScanCache> scan_cache;
};

// Builds the state from the data directory. Fails only when the directory
// cannot be created or the settings cannot be written when they must be.
// `protector` guards the saved tokens; null keeps them unprotected.
// `server_base` is the launcher's own server, whose backend the default
// settings list.
Task<Result<BackendState, GeneralError>> backend_state_load(
    std::filesystem::path data_dir, std::shared_ptr<HttpClient> http,
    std::shared_ptr<TokenProtector> protector, Url server_base = launcher_server_base_url());

// `<data>/catalog_cache/<sha1 of the URL text>.json`.
std::filesystem::path catalog_cache_path(const std::filesystem::path& data_dir,
                                         const Url& manifest_url);

}  // namespace korvel
