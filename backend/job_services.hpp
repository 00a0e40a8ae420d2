#pragma once
// What the jobs the command loop spawns start from: the services, made once
// by the loop, and a snapshot of its records, taken as a job starts. Both
// are shared by pointer and never changed, so a job copies neither.

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/backend_state.hpp"
#include "generate/endpoints.hpp"
#include "utils/http.hpp"
#include "utils/java.hpp"
#include "utils/java_installation.hpp"

namespace korvel {

// Where the Java step looks and what it asks; production values by default.
struct JavaStepPlaces {
  Url vendor_base_url = default_java_vendor_base_url();
  // Also resolves a saved path that is a bare program name.
  JavaSearchPlaces search = host_java_search_places();
};

struct JobServices {
  // The shared client.
  HttpClient client;
  EventSender ui_events;
  JobSender job_events;
  // The game vendor's and the loaders' services, and the library server
  // whose jars the built-in library tables bring in.
  GenerateEndpoints endpoints = GenerateEndpoints::production();
  // What sign-ins talk to.
  AuthServices auth = AuthServices::production();
  JavaStepPlaces java = {};

  // Defined once: every job's test builds one, and its members are costly to compile.
  JobServices();
  JobServices(const JobServices&);
  JobServices(JobServices&&) noexcept;
  JobServices& operator=(const JobServices&);
  JobServices& operator=(JobServices&&) noexcept;
  ~JobServices();
};

// The loop's records as a job saw them when it started.
struct LoopSnapshot {
  std::filesystem::path data_dir;
  std::vector<LocalInstance> local_instances;
  // Directory names that local creations (running or waiting for a retry),
  // catalog installs and removals hold; no new instance gets one of them.
  std::vector<std::string> reserved_ids;
  // Keyed by the manifest URL's text.
  std::unordered_map<std::string, CatalogState> catalogs;

  // Defined once, as the services'.
  LoopSnapshot();
  LoopSnapshot(const LoopSnapshot&);
  LoopSnapshot(LoopSnapshot&&) noexcept;
  LoopSnapshot& operator=(const LoopSnapshot&);
  LoopSnapshot& operator=(LoopSnapshot&&) noexcept;
  ~LoopSnapshot();
};

std::shared_ptr<const LoopSnapshot> snapshot_of(const BackendState& state);

}  // namespace korvel
