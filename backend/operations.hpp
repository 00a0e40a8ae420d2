#pragma once
// The records the state keeps per operation and the small questions and
// changes about them that handlers and the loop share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backend/backend_state.hpp"

namespace korvel {

// The answer of `running_op_kind` when nothing runs.
inline constexpr uint8_t kNoRunningOp = 255;

// The kind of the operation running for `key` as its number, or
// `kNoRunningOp`.
uint8_t running_op_kind(const BackendState& state, const std::string& key);

// A local creation of `key` is in progress.
bool is_local_install_running(const BackendState& state, const std::string& key);

// A fresh operation id; the first is 1.
OpId new_op_id(BackendState& state);

// False when an operation of `key` runs under another id than `op`: the
// event comes from an operation that has ended.
bool is_current_op(const BackendState& state, const std::string& key, OpId op);

// Whether the end that the job of operation `op` reports (its finish, or
// the exit of its game) is still to be applied: only while that operation
// runs, since a stop or cancel that ended it earlier answered for it. An
// end naming no operation applies while none runs.
bool is_end_of_running_op(const BackendState& state, const std::string& key, OpId op);

// Directory names below "instances" that belong to instances without a
// record yet: local creations running or waiting for a retry, catalog
// installs running, and removals still running.
std::vector<std::string> reserved_instance_dirs(const BackendState& state);

// The directory names that records and reservations hold.
std::unordered_set<std::string> instance_dirs_in_use(const BackendState& state);

// `candidate`, or its first numbered variant, that neither a record nor a
// reservation holds.
std::string free_instance_dir(const BackendState& state, std::string_view candidate);

// The directory a catalog install of `key` gets when no record has that
// key: the catalog entry's id, or the first free numbered variant of it.
// None for a key with a record or with no valid catalog entry (the install
// job reports those).
std::optional<std::string> catalog_install_dir(const BackendState& state, const std::string& key);

// The notice of a handler that refuses a second operation for `key`.
void notify_busy(const BackendState& state, std::string_view key, const EventSender& events);

// Where an instance's files are: `relative_dir` is "instances/<name>".
struct InstanceLocation {
  std::filesystem::path data_dir;
  std::string relative_dir;

  std::filesystem::path dir() const { return data_dir / relative_dir; }
  std::filesystem::path settings_path() const;
  std::filesystem::path meta_path() const;
};

// One leading "/" of `name` is dropped. No file-system access.
InstanceLocation instance_location(const BackendState& state, std::string_view name);

// Lets the add-account job run on without the state holding it; its token
// is released, not cancelled.
void detach_auth_job(BackendState& state);

// As `detach_auth_job`, then tells the UI the sign-in prompt is gone.
void finish_auth_session(BackendState& state, const EventSender& events);

}  // namespace korvel
