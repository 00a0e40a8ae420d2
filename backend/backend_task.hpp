#pragma once
// The backend task: checks the data-format marker, builds the state, and
// runs the command loop until the UI closes the command channel or asks to
// shut down.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "auth/token_protection.hpp"
#include "backend/backend_handlers.hpp"
#include "backend/launcher_settings.hpp"
#include "bridge/commands.hpp"
#include "generate/endpoints.hpp"
#include "utils/error.hpp"
#include "utils/java.hpp"
#include "utils/java_installation.hpp"

namespace korvel {

struct BackendOptions {
  std::shared_ptr<BackendHandlers> handlers;  // default_command_handlers() when null
  std::chrono::steady_clock::duration catalog_period = std::chrono::seconds(3600);
  std::shared_ptr<HttpClient> http;  // a client with default settings when null
  // The sign-in services; tests point them at 127.0.0.1.
  AuthServices auth_services = AuthServices::production();
  // The Java vendor service; tests point it at 127.0.0.1.
  Url java_vendor_base = default_java_vendor_base_url();
  // The game vendor's and the loaders' services; tests point them at 127.0.0.1.
  GenerateEndpoints endpoints = GenerateEndpoints::production();
  // Where installed Java runtimes are looked for; tests may leave it empty
  // so that the runtime comes from the vendor.
  JavaSearchPlaces java_search = host_java_search_places();
  // The launcher's own server, whose backend the default settings list;
  // tests point it at 127.0.0.1.
  Url launcher_server_base = launcher_server_base_url();
  // Guards saved tokens; when null and `system_secret_store` is set, the
  // user's secret store is looked up at start.
  std::shared_ptr<TokenProtector> protector;
  bool system_secret_store = true;
};

// The marker's text as a trimmed unsigned 32-bit decimal ("+" allowed).
std::optional<uint32_t> parse_data_format(std::string_view text);

Task<Result<void, GeneralError>> backend_run(std::filesystem::path data_dir,
                                             CommandReceiver commands, EventSender events,
                                             BackendOptions options = {});

}  // namespace korvel
