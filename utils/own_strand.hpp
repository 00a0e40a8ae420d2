#pragma once
// Awaiting a task on a strand of its own.

#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <utility>

#include "utils/runtime.hpp"

namespace korvel {

// Runs `task` on a fresh strand of the caller's executor and resumes the
// caller with its value. What the task awaits in line resumes on that
// strand, so no two of its parts run at the same instant, whatever the
// number of worker threads.
template <class T>
Task<T> on_own_strand(Task<T> task) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, std::move(task), asio::use_awaitable);
}

}  // namespace korvel
