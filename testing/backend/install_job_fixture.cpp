/*
 * Gives install job tests their servers and data, and sorts what a run reported. The constructor
 * fills and publishes the backend, request() packs copies of `locals`, the catalogs and the
 * channel senders into an InstallRequest, run() blocks until the job's outcome, and sent() empties
 * the job channel into a Sent. Changes to `locals` therefore have to come before request().
 */
#include "testing/backend/install_job_fixture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace korvel::testing::install_job {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

LocalInstance local(std::string handle, std::string id, std::optional<RemoteSource> source,
                    LocalInstanceState state) {
  LocalInstance i;
  i.handle = InstanceHandle(std::move(handle));
  i.id = std::move(id);
  i.source = std::move(source);
  i.state = state;
  return i;
}

// Looks only at the last snapshot, so a kind that appeared just in earlier ones gives null, as
// does a run without snapshots. The pointer goes into that snapshot, so keep the Sent alive while
// using it.
const TaskEntry* Sent::last_entry(TaskKind kind) const {
  if (snapshots.empty()) return nullptr;
  const auto& last = *snapshots.back();
  auto it = std::find_if(last.begin(), last.end(), [&](const auto& e) { return e.kind == kind; });
  return it == last.end() ? nullptr : &*it;
}

InstallRun::InstallRun() {
  fs::create_directories(bin);
  backend.add_library("org.example:core:1.0", "core library bytes");
  backend.add_asset("minecraft/sounds/a.ogg", "sound a");
  backend.add_asset("minecraft/lang/en.json", "{\"lang\":1}");
  backend.publish();
  vendor.set_response(std::string(kPackages), {200, "[]", "application/json"});
}

InstallRun::~InstallRun() = default;

fs::path InstallRun::instance(std::string_view id) const {
  return data / "instances" / std::string(id);
}

InstallRequest InstallRun::request(std::string key, bool launch, bool force) {
  JobServices services;
  services.client = HttpClient([] {
    HttpClientOptions o;
    o.connect_timeout = 2s;
    o.stall_timeout = 2s;
    return o;
  }());
  services.ui_events = ui.first;
  services.job_events = jobs.first;
  // The search places list no installations and PATH is built from `bin` alone, so a Java
  // installed on the host can't change a test's result.
  services.java = {vendor.url_of("/"),
                   JavaSearchPlaces{[] { return std::vector<JavaInstallation>(); },
                                    env_with_path(bin.string())}};
  LoopSnapshot loop;
  loop.data_dir = data;
  loop.local_instances = locals;
  loop.catalogs = backend.catalogs();
  InstallRequest r;
  // Copied rather than moved, because the TaskReporter below needs the key again.
  r.instance_key = key;
  r.services = std::make_shared<const JobServices>(std::move(services));
  r.loop = std::make_shared<const LoopSnapshot>(std::move(loop));
  r.options.launch = launch;
  r.options.force = force;
  r.java_path = java.string();
  r.tasks = TaskReporter(key, jobs.first);
  return r;
}

Result<InstallOutcome, GeneralError> InstallRun::run(InstallRequest r) {
  return block_on(install_instance(std::move(r)));
}

// Receiving consumes the events, so a second call returns only what arrived after the first.
Sent InstallRun::sent() {
  Sent out;
  for (auto p = jobs.second.try_receive(); p.value; p = jobs.second.try_receive()) {
    if (auto* t = std::get_if<job_event::InstanceTasks>(&*p.value)) {
      out.snapshots.push_back(t->tasks);
    } else if (auto* j = std::get_if<job_event::JavaResolved>(&*p.value)) {
      out.java.push_back(*j);
    } else if (auto* a = std::get_if<job_event::AccountRefreshed>(&*p.value)) {
      out.refreshed.push_back(*a);
    } else {
      ++out.other;
    }
  }
  return out;
}

std::string error_of(const Result<InstallOutcome, GeneralError>& r) {
  return r ? "" : fmt::format("{:#}", r.error());
}

}  // namespace korvel::testing::install_job
