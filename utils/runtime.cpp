/*
 * Lets plain blocking code run coroutines: each call drives its own io_context on the calling
 * thread until no work is left, then rethrows the exception its completion handler stored.
 */
#include "utils/runtime.hpp"

#include <algorithm>
#include <asio/io_context.hpp>
#include <exception>
#include <thread>

namespace korvel {

asio::thread_pool& blocking_pool() {
  // Blocking work is mostly I/O bound: more threads than cores pays off.
  static asio::thread_pool pool(std::max(8u, std::thread::hardware_concurrency() * 2));
  return pool;
}

void block_on(Task<void> task) {
  asio::io_context io;
  std::exception_ptr error;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) { error = e; });
  io.run();
  if (error) std::rethrow_exception(error);
}

void block_on_all(std::vector<Task<void>> tasks) {
  asio::io_context io;
  std::exception_ptr error;
  for (auto& task : tasks) {
    // Handlers run one at a time inside `io.run()`, so `error` needs no lock.
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
      if (e && !error) error = e;
    });
  }
  io.run();
  if (error) std::rethrow_exception(error);
}

}  // namespace korvel
