#pragma once
// Bringing an instance's game files on disk in line with its metadata, in
// one pass: plan, report the mods the sync restored or removed, delete, check
// and download, link the chosen optional mods, edit configuration files,
// mark finished directory downloads and extract the game version's native
// libraries. Progress goes to the job's task list; the outcome is the
// caller's to report. A stage that fails ends the run and nothing done
// before it is undone: the next run plans and checks afresh.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/tasks.hpp"
#include "bridge/commands.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/sync_plan.hpp"
#include "utils/error.hpp"
#include "utils/http.hpp"
#include "utils/runtime.hpp"

namespace korvel {

inline constexpr std::string_view kInstallLogTarget = "launcher_backend::install";

// Where the instance lies (data directory and "instances/<dir>"), what was
// installed before, the optional set states, the flags (`launch`: the
// update before a launch; `force`: a hard resync, natives extracted again)
// and the platform whose libraries and natives apply. The local creation
// passes empty lists and both flags clear.
using InstallFilesRequest = SyncContext;

// The content of a natives directory's ".extracted" marker: the jar paths as
// text (lossily converted), sorted by their bytes and joined with "\n"; empty
// for no jars.
std::string natives_marker_text(const std::vector<std::filesystem::path>& jars);

// Plans the instance's files and carries the plan out. Everything is
// borrowed until the task ends. The error is the failing component's own,
// with no context added.
Task<Result<void, GeneralError>> install_instance_files(const HttpClient& client,
                                                        const InstanceMetadata& metadata,
                                                        const InstallFilesRequest& request,
                                                        const TaskReporter& tasks,
                                                        const EventSender& ui_events);

// Carries out a plan made for `metadata` and `request`. `preparing` is the
// "Preparing to install" entry when the caller has started it already (as
// the planning run does); otherwise it is started here.
Task<Result<void, GeneralError>> install_planned_files(
    SyncPlan plan, const InstanceMetadata& metadata, const InstallFilesRequest& request,
    const TaskReporter& tasks, const EventSender& ui_events,
    std::optional<TaskHandle> preparing = std::nullopt);

}  // namespace korvel
