#pragma once
// The end of one catalog fetch, for the jobs whose snapshot of the loop was
// taken while it ran: such a snapshot holds no manifest yet, though the
// fetch may already have brought one that the loop has not applied.

#include <asio/any_io_executor.hpp>
#include <memory>

#include "instance/manifest.hpp"
#include "utils/runtime.hpp"

namespace korvel {

class CatalogLanding {
 public:
  explicit CatalogLanding(const asio::any_io_executor& executor);
  ~CatalogLanding();
  CatalogLanding(const CatalogLanding&) = delete;
  CatalogLanding& operator=(const CatalogLanding&) = delete;

  // What the fetch brought: its manifest, or none when it failed or was
  // dropped. The first call counts; every waiter, now or later, gets it.
  void land(std::shared_ptr<const InstanceManifest> manifest);
  bool landed() const;

  // Waits for the landing, from any thread.
  Task<std::shared_ptr<const InstanceManifest>> wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel
