/*
 * Holds the one result of a fetch and hands it to coroutines that wait for it. `land` stores the
 * manifest and the flag under the mutex and then closes the channel; `wait` checks the flag,
 * sleeps on the channel if it is not set, and reads the manifest under the same mutex. The store
 * has to come before the close, because a woken waiter reads the manifest at once.
 */
#include "backend/catalog_landing.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <mutex>

namespace korvel {

struct CatalogLanding::Impl {
  explicit Impl(const asio::any_io_executor& executor) : done(executor, 0) {}
  mutable std::mutex mutex;
  bool landed = false;
  std::shared_ptr<const InstanceManifest> manifest;
  // Never carries a value: closing it wakes every receive, and a receive
  // that starts after the close ends at once.
  asio::experimental::concurrent_channel<void(asio::error_code, int)> done;
};

CatalogLanding::CatalogLanding(const asio::any_io_executor& executor)
    : impl_(std::make_unique<Impl>(executor)) {}

CatalogLanding::~CatalogLanding() = default;

void CatalogLanding::land(std::shared_ptr<const InstanceManifest> manifest) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->landed) return;
    impl_->landed = true;
    impl_->manifest = std::move(manifest);
  }
  impl_->done.close();
}

bool CatalogLanding::landed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->landed;
}

Task<std::shared_ptr<const InstanceManifest>> CatalogLanding::wait() {
  // A closed channel ends the receive with an error. `as_tuple` returns that error as a value,
  // which is dropped here; without it the normal wake-up would throw.
  if (!landed())
    co_await impl_->done.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  std::lock_guard lock(impl_->mutex);
  co_return impl_->manifest;
}

}  // namespace korvel
