#pragma once
// What the install and launch handlers share: the install request of an
// instance and the install flow a handler runs.

#include <optional>
#include <string>

#include "backend/account_choice.hpp"
#include "backend/install/install_request.hpp"
#include "backend/job_flows.hpp"
#include "backend/loop_context.hpp"

namespace korvel {

// `flow`, or the backend's own `install_instance` when it is empty.
InstallFlow install_flow_or_own(const InstallFlow& flow);

// The install flow's input for `key`: the loop's services, a snapshot of its
// records, `options`, and the instance's saved Java path and optional set
// choices.
InstallRequest install_request(const LoopContext& ctx, std::string key, InstallOptions options,
                               TaskReporter tasks);

}  // namespace korvel
