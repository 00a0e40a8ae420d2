#pragma once
// Running a task under a time limit, as a job that is cancelled runs.

#include <chrono>

#include "utils/runtime.hpp"

namespace korvel::testing {

// Runs `task` on a fresh io_context, cancelling it when `after` has passed;
// true when it ended before that (a cancelled task may still end after).
bool block_on_until(Task<void> task, std::chrono::milliseconds after);

}  // namespace korvel::testing
