#pragma once
// The instances that have a directory of their own under <data>/instances,
// each described by its local_instance.json.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instance/instance_handle.hpp"
#include "instance/local_instance_errors.hpp"
#include "utils/error.hpp"
#include "utils/paths.hpp"
#include "utils/runtime.hpp"
#include "utils/url.hpp"

namespace korvel {

enum class LocalInstanceState : uint8_t { PendingRemote, Installed };

struct RemoteSource {
  Url manifest_url;
  std::string id_in_manifest;
  bool operator==(const RemoteSource&) const = default;
};

struct LocalInstance {
  InstanceHandle handle;
  std::string id;  // the directory name; not stored in the descriptor
  LocalInstanceState state = LocalInstanceState::Installed;
  std::optional<RemoteSource> source;
  std::optional<std::string> last_synced_sha1;
  bool operator==(const LocalInstance&) const = default;
};

struct LocalInstanceStorage {
  std::filesystem::path data_dir;
  std::vector<LocalInstance> instances;  // sorted by id, byte order
};

struct LoadedInstances {
  std::vector<LocalInstance> instances;
  std::vector<std::string> recovered_ids;
};

// "remote:" + the URL text without trailing "/" + "#" + the percent-encoded id.
std::string remote_instance_handle(std::string_view manifest_url, std::string_view id);

// A new "local:" or "recovered:" handle with a random UUID.
InstanceHandle new_instance_handle(std::string_view prefix);

// The descriptor's pretty JSON text.
std::string write_instance_descriptor(const LocalInstance& instance);
// Reads a descriptor's bytes; the id is left empty.
Result<LocalInstance, JsonError> parse_instance_descriptor(std::string_view bytes);

Task<Result<void, InstanceStorageError>> store_instance_descriptor(std::filesystem::path path,
                                                                   LocalInstance instance);
Task<Result<void, InstanceStorageError>> save_local_instance(std::filesystem::path data_dir,
                                                             LocalInstance instance);
Task<Result<void, InstanceStorageError>> add_local_instance(LocalInstanceStorage& storage,
                                                            LocalInstance instance);
Task<Result<LoadedInstances, InstanceStorageError>> load_instance_storage(
    std::filesystem::path data_dir);

}  // namespace korvel
