#pragma once
// What one local creation is given, apart from the creation itself: the
// handlers that start creations need the record, not the generator and the
// install steps behind it.

#include <filesystem>
#include <optional>
#include <string>

#include "backend/job_event.hpp"
#include "backend/job_services.hpp"
#include "backend/tasks.hpp"
#include "generate/endpoints.hpp"
#include "utils/http.hpp"

namespace korvel {

// Everything one creation needs, copied in by the create and retry handlers.
struct LocalCreateJob {
  // "local:<uuid>": the key of the task snapshots, the Java report and the
  // finished event, and the handle of the new instance.
  std::string handle;
  // The directory name below "instances" and the generated metadata's id.
  std::string instance_id;
  // As the dialog sent them; trimmed for the generator only.
  std::string game_version;
  LoaderKind loader = LoaderKind::Vanilla;
  std::optional<std::string> loader_version;
  std::filesystem::path data_dir;
  TaskReporter tasks{std::string(), JobSender()};
  HttpClient client;
  // Notices of the install flow.
  EventSender ui_events;
  // The Java-resolved report.
  JobSender job_events;
  // The hosts the generator talks to, and where the Java step looks.
  GenerateEndpoints endpoints = GenerateEndpoints::production();
  JavaStepPlaces java_places = {};
};

}  // namespace korvel
