#pragma once
// The backend's published types as the UI names them: the one place that
// includes the bridge headers, so that their moves touch one file.

#include "bridge/commands.hpp"
#include "bridge/events.hpp"
#include "bridge/task_entry.hpp"

namespace korvel {

// One account as the accounts list shows it.
using AccountRow = AccountSummary;

}  // namespace korvel
