/*
 * Sets up a backend state in a temporary directory with channels and an io_context that the test
 * drives by hand. ctx() bundles the state with job services that send into those channels,
 * finished() runs the queued work and collects its reports, and PackState adds one installed
 * instance on top.
 */
#include "testing/backend/pack_state.hpp"

#include <chrono>

#include "instance/instance_metadata.hpp"
#include "utils/paths.hpp"
#include "utils/ui_language.hpp"

namespace korvel::testing {

HandlerState::HandlerState() : ui(make_channel<BackendEvent>()), jobs(make_channel<JobEvent>()) {
  set_ui_language(UiLanguage::English);
  state.data_dir = dir.path();
  state.settings.language = "en";
}

HandlerState::~HandlerState() = default;

LoopContext HandlerState::ctx(Url java_vendor) {
  auto services = std::make_shared<JobServices>();
  // Without a client in the state, the services keep their default one.
  if (state.http_client) services->client = *state.http_client;
  services->ui_events = ui.first;
  services->job_events = jobs.first;
  services->endpoints = closed_endpoints();
  services->auth = auth;
  services->java.vendor_base_url = std::move(java_vendor);
  return LoopContext{state, std::move(services), io.get_executor()};
}

std::vector<BackendEvent> HandlerState::ui_events() {
  std::vector<BackendEvent> out;
  for (auto p = ui.second.try_receive(); p.value; p = ui.second.try_receive()) {
    out.push_back(std::move(*p.value));
  }
  return out;
}

std::vector<job_event::JobFinished> HandlerState::finished() {
  // Returns early once no work is left; ten seconds is the limit for jobs that do not end.
  io.run_for(std::chrono::seconds(10));
  // An io_context that ran out of work stays stopped, and without the restart the next finished()
  // would run nothing.
  io.restart();
  std::vector<job_event::JobFinished> out;
  // Takes everything from the channel but keeps only the finished reports, so other job events are
  // gone after this call.
  for (auto p = jobs.second.try_receive(); p.value; p = jobs.second.try_receive()) {
    if (auto* f = std::get_if<job_event::JobFinished>(&*p.value)) out.push_back(std::move(*f));
  }
  return out;
}

// The base constructor has already set data_dir, which the metadata path below needs. The record's
// id and the folder name must both be "pack"; with no `required`, auth_backend is left empty.
PackState::PackState(std::optional<AuthProviderConfig> required) {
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

}  // namespace korvel::testing
