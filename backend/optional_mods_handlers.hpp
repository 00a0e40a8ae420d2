#pragma once
// Switching one optional mod set of an installed instance on or off from the
// instance's details: the choice is saved in its settings first, then the
// set's jars are linked from the optional mod store into the game directory
// or removed from it. Runs inside the command loop, which takes nothing else
// until it returns, so no job of the instance can start meanwhile.

#include <string>

#include "backend/backend_state.hpp"
#include "instance/game_platform.hpp"
#include "utils/error.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// Every outcome is a notice, a log line or a publication of the state. An
// instance that is not installed locally, unreadable metadata or a set the
// metadata does not declare end it silently, with nothing saved. `os_name`
// is the system whose mod entries apply.
Task<void> apply_optional_mods(BackendState& state, const EventSender& events,
                               const std::string& instance_key, const std::string& set_id,
                               bool enabled, std::string os_name = host_game_platform().os_name);

// Records the choice in the instance's `settings.json` (created when
// missing), every other setting kept as read.
Task<Result<void, GeneralError>> save_optional_mod_set_setting(BackendState& state,
                                                               const std::string& instance_key,
                                                               const std::string& set_id,
                                                               bool enabled);

}  // namespace korvel
