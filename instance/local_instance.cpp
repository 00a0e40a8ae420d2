/*
 * Keeps instance records as JSON descriptors on disk and loads them into memory. Loading lists the
 * directories and reads the descriptors in one blocking job, then goes through the results one by
 * one: a record that cannot be used is moved aside and rebuilt, a handle seen before is replaced,
 * and only in those two cases does a load write a descriptor. Adding goes the other way, directory
 * first, then descriptor, then the list in memory. Loading and adding both leave their list sorted
 * by id.
 */
#include "instance/local_instance.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "utils/files.hpp"
#include "utils/json_file.hpp"
#include "utils/json_url.hpp"
#include "utils/logging.hpp"
#include "utils/parallel_for.hpp"
#include "utils/read_file.hpp"
#include "utils/uuid.hpp"

namespace korvel {

template <>
struct json::Codec<InstanceHandle> {
  static bool read(Reader& r, InstanceHandle& out) {
    std::string text;
    if (!r.read_string(text)) return false;
    out = InstanceHandle(std::move(text));
    return true;
  }
  static void write(Writer& w, const InstanceHandle& v) { w.string(v.text()); }
  static std::string expecting() { return "a string"; }
};

template <>
struct json::Enum<LocalInstanceState> {
  static constexpr std::string_view name = "LocalInstanceState";
  static constexpr std::array<std::pair<std::string_view, LocalInstanceState>, 2> values{{
      {"pending_remote", LocalInstanceState::PendingRemote},
      {"installed", LocalInstanceState::Installed},
  }};
};

template <>
struct json::Record<RemoteSource> {
  static constexpr std::string_view name = "RemoteSource";
  static constexpr auto fields =
      std::tuple{json::required("manifest_url", &RemoteSource::manifest_url),
                 json::required("id_in_manifest", &RemoteSource::id_in_manifest)};
};

template <>
struct json::Record<LocalInstance> {
  static constexpr std::string_view name = "LocalInstance";
  // The id has no entry here, since load_instance_storage takes it from the directory name;
  // renaming a directory therefore changes the id and keeps the handle.
  static constexpr auto fields =
      std::tuple{json::required("handle", &LocalInstance::handle),
                 json::defaulted("state", &LocalInstance::state),
                 json::optional("source", &LocalInstance::source),
                 json::optional("last_synced_sha1", &LocalInstance::last_synced_sha1)};
};

std::string write_instance_descriptor(const LocalInstance& instance) {
  return json_write_pretty(instance);
}

Result<LocalInstance, JsonError> parse_instance_descriptor(std::string_view bytes) {
  return json_read<LocalInstance>(bytes);
}

namespace {

constexpr std::string_view kTarget = "instance::storage";

// Small reads: a thread of its own pays from a few dozen descriptors on.
constexpr size_t kDescriptorsPerThread = 64;
constexpr size_t kMaxReadThreads = 8;

// std::string compares by byte value, so "B" (0x42) comes before "a" (0x61) whatever the locale.
void sort_by_id(std::vector<LocalInstance>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const LocalInstance& a, const LocalInstance& b) { return a.id < b.id; });
}

// An instance directory with a descriptor, and what reading it gave.
struct ScannedInstance {
  std::string id;
  std::filesystem::path descriptor;
  Result<std::string, IoError> bytes;
};

// The whole disk side of a load in one blocking call: creates the instances
// directory, lists it, and reads every descriptor there is (many on a few
// threads of their own), in listing order. Entries that are not directories with a final name, and
// directories without a descriptor, are left out.
Result<std::vector<ScannedInstance>, InstanceStorageError> scan_instances(
    const std::filesystem::path& data_dir) {
  // Creating the directory first makes a fresh data directory load as an empty list instead of a
  // listing error.
  auto root = instances_dir(data_dir);
  if (auto created = create_dir_all_now(root); !created) {
    return Err(InstanceStorageError(InstanceStorageError::CreateInstancesDir{created.error()}));
  }
  auto listing_error = [](std::error_code ec) {
    return InstanceStorageError(InstanceStorageError::ReadInstancesDir{IoError(ec)});
  };
  std::error_code ec;
  std::filesystem::directory_iterator it(root, ec);
  if (ec) return Err(listing_error(ec));
  std::vector<std::string> ids;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return Err(listing_error(ec));
    const auto& path = it->path();
    std::error_code sec;
    // The listing's own entry type; only a link costs a status call.
    if (!it->is_directory(sec) || sec) continue;
    if (!path.has_filename()) continue;
    ids.push_back(path_display(path.filename()));
  }
  // A failed increment makes the iterator equal to end and so ends the loop; without this check a
  // listing cut short would pass for a complete one.
  if (ec) return Err(listing_error(ec));

  // One slot for each id, so the threads write to separate elements without a lock and the listing
  // order survives. A slot left empty is a directory without a descriptor.
  std::vector<std::optional<ScannedInstance>> read(ids.size());
  // The thread count grows with the list: 300 ids give 300 / 64 = 4, and from 512 on the limit of
  // 8 holds. Below 64 the quotient is 0.
  parallel_for(ids.size(), std::min(kMaxReadThreads, ids.size() / kDescriptorsPerThread),
               [&](size_t i) {
                 auto descriptor = local_instance_file_path(instance_dir(data_dir, ids[i]));
                 auto bytes = read_file_to_string_blocking(descriptor);
                 // Without a descriptor a directory is not an instance.
                 if (!bytes && bytes.error().is_not_found()) return;
                 read[i].emplace(
                     ScannedInstance{std::move(ids[i]), std::move(descriptor), std::move(bytes)});
               });
  std::vector<ScannedInstance> out;
  out.reserve(read.size());
  for (auto& r : read) {
    if (r) out.push_back(std::move(*r));
  }
  return out;
}

// The record a scanned descriptor holds, or why it cannot be used (the
// reader's error texts, as reading the file as JSON gives them).
Result<LocalInstance, JsonReadError> descriptor_record(ScannedInstance& entry) {
  if (!entry.bytes) return Err(JsonReadError(std::move(entry.bytes.error())));
  auto record = parse_instance_descriptor(*entry.bytes);
  if (!record) return Err(JsonReadError(std::move(record.error())));
  return std::move(*record);
}

}  // namespace

// The characters kept are the unreserved ones of a URL; every other byte becomes % and two
// upper-case hex digits, so a space (0x20) gives %20 and the id adds no # of its own. Bytes are
// taken as unsigned char, since a negative char would give a bad table index.
std::string remote_instance_handle(std::string_view manifest_url, std::string_view id) {
  while (!manifest_url.empty() && manifest_url.back() == '/') manifest_url.remove_suffix(1);
  static const char* hex = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : id) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(hex[c >> 4]);
      encoded.push_back(hex[c & 0x0F]);
    }
  }
  return fmt::format("remote:{}#{}", manifest_url, encoded);
}

InstanceHandle new_instance_handle(std::string_view prefix) {
  return InstanceHandle(fmt::format("{}:{}", prefix, Uuid::new_v4().to_string()));
}

// The arguments are taken by value so that the coroutine frame owns them across the co_await.
Task<Result<void, InstanceStorageError>> store_instance_descriptor(std::filesystem::path path,
                                                                   LocalInstance instance) {
  std::string text = write_instance_descriptor(instance);
  // Every launch stores its instance's record again, mostly unchanged.
  auto written = co_await write_atomic_if_changed(path, std::move(text));
  if (!written) {
    co_return Err(InstanceStorageError(
        InstanceStorageError::WriteDescriptor{std::move(path), written.error()}));
  }
  co_return Result<void, InstanceStorageError>{};
}

Task<Result<void, InstanceStorageError>> save_local_instance(std::filesystem::path data_dir,
                                                             LocalInstance instance) {
  auto dir = instance_dir(data_dir, instance.id);
  auto created = co_await create_dir_all(dir);
  if (!created) {
    co_return Err(
        InstanceStorageError(InstanceStorageError::CreateInstanceDir{dir, created.error()}));
  }
  co_return co_await store_instance_descriptor(local_instance_file_path(dir), std::move(instance));
}

Task<Result<void, InstanceStorageError>> add_local_instance(LocalInstanceStorage& storage,
                                                            LocalInstance instance) {
  // Saves a copy first: if that fails, the list in memory is unchanged and does not show an
  // instance the disk lacks.
  auto saved = co_await save_local_instance(storage.data_dir, instance);
  if (!saved) co_return Err(saved.error());
  storage.instances.push_back(std::move(instance));
  sort_by_id(storage.instances);
  co_return Result<void, InstanceStorageError>{};
}

// data_dir lives in the coroutine frame, which stays alive while the blocking job is awaited, so
// the job may refer to it.
Task<Result<LoadedInstances, InstanceStorageError>> load_instance_storage(
    std::filesystem::path data_dir) {
  // One trip to the blocking pool for every descriptor; only the rare
  // rebuilt or renewed ones are written afterwards.
  auto scanned = co_await run_blocking([&] { return scan_instances(data_dir); });
  if (!scanned) co_return Err(std::move(scanned.error()));

  LoadedInstances out;
  out.instances.reserve(scanned->size());
  // Filled as records are accepted, so the first holder in listing order keeps a repeated handle.
  std::map<std::string, std::string> holders;  // handle text -> id
  for (auto& entry : *scanned) {
    const auto& descriptor = entry.descriptor;
    auto parsed = descriptor_record(entry);
    LocalInstance record;
    // Text that does not parse and a read error other than not found both land here.
    if (!parsed) {
      log_warn(kTarget, "Failed to load instance descriptor {}: {}", path_display(descriptor),
               parsed.error());
      out.recovered_ids.push_back(entry.id);
      // The old file is moved aside before a new one takes its name. A failed move is logged and
      // the rebuild goes on.
      auto moved = co_await quarantine_corrupt_file(descriptor);
      if (!moved) {
        log_warn(kTarget, "Failed to back up corrupt descriptor {}: {}", path_display(descriptor),
                 moved.error());
      }
      // Nothing of the old record is carried over: source and last_synced_sha1 stay unset.
      record.handle = new_instance_handle("recovered");
      record.id = entry.id;
      record.state = LocalInstanceState::Installed;
      // A record that cannot be stored ends the whole load, since its new handle would exist only
      // in memory.
      if (auto stored = co_await store_instance_descriptor(descriptor, record); !stored) {
        co_return Err(stored.error());
      }
    } else {
      record = std::move(*parsed);
      record.id = entry.id;
      if (auto held = holders.find(record.handle.text()); held != holders.end()) {
        log_warn(kTarget,
                 "Instance {} reuses handle {} already loaded from {}; assigning a new handle",
                 entry.id, record.handle.display(), held->second);
        // The rest of the record is kept; only the handle changes, and it is stored so that the
        // next load finds no repeat.
        record.handle = new_instance_handle("recovered");
        if (auto stored = co_await store_instance_descriptor(descriptor, record); !stored) {
          co_return Err(stored.error());
        }
        out.recovered_ids.push_back(entry.id);
      }
    }
    // This copies the handle text and the id, so it has to come before the record is moved into
    // the list.
    holders.emplace(record.handle.text(), record.id);
    out.instances.push_back(std::move(record));
  }
  sort_by_id(out.instances);
  co_return out;
}

}  // namespace korvel
