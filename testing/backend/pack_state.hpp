#pragma once
// Backend states of a test's own: a bare one with the loop's channels and
// the backend's handlers over it, and one with an installed local instance
// "pack" (key "local:pack") whose meta.json requires the given account
// provider.

#include <asio/io_context.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/backend_handlers.hpp"
#include "backend/backend_state.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace korvel::testing {

inline constexpr std::string_view kPackKey = "local:pack";

// The handlers' jobs run on `io` only while `finished` runs it.
struct HandlerState {
  TempDir dir;
  // Before the state: the jobs the state holds keep strands of it, which
  // must go before the context does.
  asio::io_context io;
  BackendState state;
  std::pair<EventSender, EventReceiver> ui;
  std::pair<JobSender, Receiver<JobEvent>> jobs;
  AuthServices auth = AuthServices::production();
  BackendHandlers handlers;

  HandlerState();
  ~HandlerState();
  // Nothing the handlers reach for is served.
  LoopContext ctx(Url java_vendor = *Url::parse("http://127.0.0.1:9"));
  std::vector<BackendEvent> ui_events();
  // Runs the jobs to their end; the finished reports they sent.
  std::vector<job_event::JobFinished> finished();
};

struct PackState : HandlerState {
  explicit PackState(std::optional<AuthProviderConfig> required = std::nullopt);

  const LocalInstance& record() const { return state.storage.instances.front(); }
};

}  // namespace korvel::testing
