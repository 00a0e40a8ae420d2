#pragma once
// The fixture of the install-files tests: a temporary data directory with
// one game version and a loopback server, and runs of the install that
// record what the job and UI channels carried. Compiled once here rather
// than in each of the test files that share it.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/install/install_files.hpp"
#include "testing/files.hpp"
#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
struct FileCheckTask;  // utils/file_tasks.hpp
}  // namespace korvel

namespace korvel::testing::install_files {

Url url(std::string_view text);

using korvel::testing::read_text;
using korvel::testing::write_text;

// The names of the entries of a directory, sorted.
std::set<std::string> names_in(const std::filesystem::path& dir);

struct Notice {
  std::string text;
  NotificationSeverity severity;
  bool operator==(const Notice&) const = default;
};

// What one run left: its outcome, every snapshot the job channel carried and
// every notice the UI channel carried.
struct Run {
  Result<void, GeneralError> outcome;
  std::vector<TaskSnapshot> snapshots;
  std::vector<Notice> notices;

  std::vector<TaskEntry> entries() const;
  const TaskEntry* entry_of(TaskKind kind) const;
  std::string error() const;
};

// A native library with a jar for windows and one for linux, as the
// vendor's documents list them.
Library native_library(std::string artifact, const std::string& base_url);

struct Fixture {
  TempDir dir;
  HttpTestServer server;
  InstanceMetadata metadata;
  InstallFilesRequest request;
  std::filesystem::path game;

  explicit Fixture(GamePlatform platform = GamePlatform::windows_x86_64());

  std::filesystem::path natives() const;
  std::filesystem::path marker() const;

  // The native jar of a library for the fixture's platform.
  std::filesystem::path native_jar(std::string_view artifact) const;

  // Two native libraries, each jar holding one library file and a META-INF.
  void add_natives();

  Run run(SyncPlan plan = {});
  Run run_planned(const HttpClient& client);

  static void collect(Run& out, JobReceiver& jobs, Receiver<BackendEvent>& ui);

  FileCheckTask served(std::string name, std::string body, bool with_size);
};

}  // namespace korvel::testing::install_files
