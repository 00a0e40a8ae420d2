#pragma once
// The install job's tests' fixture: a loopback backend with one library
// and two assets, a vendor server without Java packages, a fake saved Java,
// and the job and UI channels recorded. Compiled once in
// install_files_fixture.cpp, which reads the same headers, rather than in
// the test file; a test includes the install job's header for the job
// itself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/install/install_request.hpp"
#include "backend/job_event.hpp"
#include "backend/tasks.hpp"
#include "instance/local_instance.hpp"
#include "testing/backend/install_backend.hpp"
#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"

namespace korvel::testing::install_job {

inline constexpr std::string_view kPackages = "/metadata/v1/zulu/packages/";

LocalInstance local(std::string handle, std::string id, std::optional<RemoteSource> source,
                    LocalInstanceState state = LocalInstanceState::Installed);

// What a run sent on the job channel.
struct Sent {
  std::vector<TaskSnapshot> snapshots;
  std::vector<job_event::JavaResolved> java;
  std::vector<job_event::AccountRefreshed> refreshed;
  size_t other = 0;

  const TaskEntry* last_entry(TaskKind kind) const;
};

struct InstallRun {
  TempDir dir;
  std::filesystem::path data = dir / "data";
  std::filesystem::path bin = dir / "bin";
  std::filesystem::path java_runs = dir / "java-runs";
  // A saved Java 17 that records its runs in `java_runs`.
  std::filesystem::path java;
  InstallBackend backend;
  HttpTestServer vendor;
  std::vector<LocalInstance> locals;
  std::pair<JobSender, JobReceiver> jobs;
  std::pair<EventSender, Receiver<BackendEvent>> ui;

  InstallRun();
  ~InstallRun();

  std::filesystem::path instance(std::string_view id) const;
  InstallRequest request(std::string key, bool launch = false, bool force = false);
  Result<InstallOutcome, GeneralError> run(InstallRequest r);
  Sent sent();
};

std::string error_of(const Result<InstallOutcome, GeneralError>& r);

}  // namespace korvel::testing::install_job
