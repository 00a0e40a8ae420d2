#pragma once
// The asynchronous runtime: coroutines on asio executors, and one process-wide
// pool for blocking work (every file-system call, hashing, unpacking).

// Only what the runtime itself uses: all of <asio.hpp> costs every file that
// includes this header seconds of compile time. A file that needs more of
// asio (timers, sockets, channels, awaitable operators) includes it itself.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvel {

template <class T = void>
using Task = asio::awaitable<T>;

// The process-wide pool for blocking work, created on first use.
asio::thread_pool& blocking_pool();

// Runs `fn` on the blocking pool and resumes the caller on its own executor.
// Capture by reference: the caller's frame outlives the call. g++ 12
// destroys a lambda temporary with non-trivial captures twice when it
// appears in a co_await expression, so such lambdas are refused here.
template <class F>
auto run_blocking(F fn) -> Task<std::invoke_result_t<F>> {
  static_assert(std::is_trivially_destructible_v<F>,
                "capture by reference: non-trivial lambda temporaries in co_await expressions "
                "are destroyed twice by g++ 12");
  using R = std::invoke_result_t<F>;
  co_return co_await asio::co_spawn(
      blocking_pool(), [fn = std::move(fn)]() mutable -> Task<R> { co_return fn(); },
      asio::use_awaitable);
}

// Runs an awaitable to completion on a fresh io_context and returns its
// value; for tests, benchmarks and process start-up code. The loop itself is
// compiled once, in runtime.cpp: every includer instantiating asio's spawn
// machinery for it cost each test file tens of megabytes of compiler memory.
void block_on(Task<void> task);

// A task that awaits `task` and keeps its value in `out`.
template <class T>
Task<void> store_in(Task<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

template <class T>
T block_on(Task<T> task) {
  std::optional<T> result;
  block_on(store_in(std::move(task), result));
  return std::move(*result);
}

// Runs the tasks at once on one fresh io_context until all have ended; the
// first exception is rethrown. Cheaper to compile than asio's awaitable
// operators, whose parallel group each includer instantiates again.
void block_on_all(std::vector<Task<void>> tasks);

}  // namespace korvel
