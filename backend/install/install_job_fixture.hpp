/*
 * Runs an install job to its end inside a temporary directory and gathers what it reported. A test
 * changes the members of InstallRun first, then calls request(), which copies them into the const
 * snapshots the job reads, and passes the result to run(), which blocks until the outcome is
 * there. Local entries added after request() do not reach that request. sent() then empties the
 * job channel, so a second call tells only what came since the first. Runs on one InstallRun share
 * its directory, servers and channels, so a later run finds the files of an earlier one.
 */
#pragma once
// The fixture of the install job's tests (install_job_test.cpp and
// install_job_failures_test.cpp): a loopback backend, runs of the job with
// the job and UI channels recorded and a fake Java runtime as the saved
// path. Each of the two files gets its own copy.

#include "backend/install/install_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "testing/auth/auth_test_support.hpp"
#include "testing/auth/telegram_server.hpp"
#include "testing/backend/install_backend.hpp"
#include "testing/backend/shared_edit.hpp"
#include "testing/java_fakes.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "testing/zip_builder.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kTarget = "launcher_backend::install";
constexpr std::string_view kPackages = "/metadata/v1/zulu/packages/";

inline std::string read_text(const fs::path& p) {
  // Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an
  // empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline LocalInstance local(std::string handle, std::string id, std::optional<RemoteSource> source,
                           LocalInstanceState state = LocalInstanceState::Installed) {
  LocalInstance i;
  i.handle = InstanceHandle(std::move(handle));
  i.id = std::move(id);
  i.source = std::move(source);
  i.state = state;
  return i;
}

// What a run sent on the job channel.
struct Sent {
  std::vector<TaskSnapshot> snapshots;
  std::vector<job_event::JavaResolved> java;
  std::vector<job_event::AccountRefreshed> refreshed;
  // Events of kinds not collected above, so that a test can assert there were none.
  size_t other = 0;

  // Looks only at the newest snapshot, for the state the tasks ended in. The pointer leads into
  // this Sent's data, so keep the Sent alive while using it.
  const TaskEntry* last_entry(TaskKind kind) const {
    if (snapshots.empty()) return nullptr;
    const auto& last = *snapshots.back();
    auto it = std::find_if(last.begin(), last.end(), [&](const auto& e) { return e.kind == kind; });
    return it == last.end() ? nullptr : &*it;
  }
};

struct InstallRun {
  // Must stay the first member: the paths below are built from it in declaration order, and it is
  // destroyed last.
  testing::TempDir dir;
  fs::path data = dir / "data";
  fs::path bin = dir / "bin";
  fs::path java_runs = dir / "java-runs";
  fs::path java = testing::fake_java(dir / "jdk/bin/java", "17.0.9", java_runs);
  testing::InstallBackend backend;
  testing::HttpTestServer vendor;
  std::vector<LocalInstance> locals;
  std::pair<JobSender, JobReceiver> jobs = make_channel<JobEvent>();
  std::pair<EventSender, Receiver<BackendEvent>> ui = make_channel<BackendEvent>();

  InstallRun() {
    // Creates bin but not data, since tests check that a refused job leaves data absent.
    fs::create_directories(bin);
    backend.add_library("org.example:core:1.0", "core library bytes");
    backend.add_asset("minecraft/sounds/a.ogg", "sound a");
    backend.add_asset("minecraft/lang/en.json", "{\"lang\":1}");
    // Comes after the additions so that the published metadata lists them.
    backend.publish();
    // An empty package list: a job that has to get Java from the vendor ends with "no Java
    // versions available".
    vendor.set_response(std::string(kPackages), {200, "[]", "application/json"});
  }

  fs::path instance(std::string_view id) const { return data / "instances" / std::string(id); }

  InstallRequest request(std::string key, bool launch = false, bool force = false) {
    JobServices services;
    services.client = HttpClient([] {
      HttpClientOptions o;
      o.connect_timeout = 2s;
      o.stall_timeout = 2s;
      return o;
    }());
    services.ui_events = ui.first;
    services.job_events = jobs.first;
    // No installation is offered and PATH holds just the empty bin directory, so a Java on the
    // test machine cannot influence the result.
    services.java = {vendor.url_of("/"),
                     JavaSearchPlaces{[] { return std::vector<JavaInstallation>(); },
                                      testing::env_with_path(bin.string())}};
    LoopSnapshot loop;
    loop.data_dir = data;
    loop.local_instances = locals;
    loop.catalogs = backend.catalogs();
    InstallRequest r;
    r.instance_key = key;
    r.services = std::make_shared<const JobServices>(std::move(services));
    r.loop = std::make_shared<const LoopSnapshot>(std::move(loop));
    r.options.launch = launch;
    r.options.force = force;
    r.java_path = java.string();
    r.tasks = TaskReporter(key, jobs.first);
    return r;
  }

  Result<InstallOutcome, GeneralError> run(InstallRequest r) {
    return block_on(install_instance(std::move(r)));
  }

  Sent sent() {
    Sent out;
    // try_receive() does not wait, so the loop ends at the first empty answer. Call it after the
    // run has ended.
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
};

// The alternate format joins the error with its causes, outermost first, separated by colons. A
// success gives an empty string.
inline std::string error_of(const Result<InstallOutcome, GeneralError>& r) {
  return r ? "" : fmt::format("{:#}", r.error());
}

}  // namespace
}  // namespace korvel
