#pragma once
// Backend states of a test's own: a bare one with the loop's channels and
// the backend's handlers over it, and one with an installed local instance
// "pack" (key "local:pack") whose meta.json requires the given account
// provider.

#include <asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/backend_handlers.hpp"
#include "backend/backend_state.hpp"
#include "instance/instance_metadata.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/temp_dir.hpp"
#include "utils/paths.hpp"
#include "utils/ui_language.hpp"

namespace korvel::testing {

inline constexpr std::string_view kPackKey = "local:pack";

// The handlers' jobs run on `io` only while `finished` runs it.
struct HandlerState {
  TempDir dir;
  // Before the state: the jobs the state holds keep strands of it, which
  // must go before the context does.
  asio::io_context io;
  BackendState state;
  std::pair<EventSender, EventReceiver> ui = make_channel<BackendEvent>();
  std::pair<JobSender, Receiver<JobEvent>> jobs = make_channel<JobEvent>();
  AuthServices auth = AuthServices::production();
  BackendHandlers handlers;

  HandlerState() {
    set_ui_language(UiLanguage::English);
    state.data_dir = dir.path();
    state.settings.language = "en";
  }
  // Nothing the handlers reach for is served.
  LoopContext ctx(Url java_vendor = *Url::parse("http://127.0.0.1:9")) {
    auto services = std::make_shared<JobServices>();
    if (state.http_client) services->client = *state.http_client;
    services->ui_events = ui.first;
    services->job_events = jobs.first;
    services->endpoints = closed_endpoints();
    services->auth = auth;
    services->java.vendor_base_url = std::move(java_vendor);
    return LoopContext{state, std::move(services), io.get_executor()};
  }
  std::vector<BackendEvent> ui_events() {
    std::vector<BackendEvent> out;
    for (auto p = ui.second.try_receive(); p.value; p = ui.second.try_receive()) {
      out.push_back(std::move(*p.value));
    }
    return out;
  }
  // Runs the jobs to their end; the finished reports they sent.
  std::vector<job_event::JobFinished> finished() {
    io.run_for(std::chrono::seconds(10));
    io.restart();
    std::vector<job_event::JobFinished> out;
    for (auto p = jobs.second.try_receive(); p.value; p = jobs.second.try_receive()) {
      if (auto* f = std::get_if<job_event::JobFinished>(&*p.value)) out.push_back(std::move(*f));
    }
    return out;
  }
};

struct PackState : HandlerState {
  explicit PackState(std::optional<AuthProviderConfig> required = std::nullopt) {
    LocalInstance rec;
    rec.handle = InstanceHandle(std::string(kPackKey));
    rec.id = "pack";
    state.storage.instances.push_back(rec);
    InstanceMetadata meta = *parse_instance_metadata_json(
        R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":false})");
    meta.auth_backend = std::move(required);
    write_text(instance_meta_path(instance_dir(state.data_dir, "pack")),
               *ser_instance_metadata(meta));
  }

  const LocalInstance& record() const { return state.storage.instances.front(); }
};

}  // namespace korvel::testing
