/*
 * Redirects a backend's remote addresses to one base URL and decides from the environment whether
 * a run should do so.
 */
#include "backend/world_services.hpp"

#include <fmt/format.h>

#include "backend/update.hpp"
#include "generate/endpoints.hpp"
#include "utils/logging.hpp"

namespace korvel {

namespace {
constexpr std::string_view kTarget = "launcher_backend::world";
}  // namespace

void point_at_world(BackendOptions& options, const Url& base) {
  options.endpoints = GenerateEndpoints::served_below(base);
  options.java_vendor_base = options.endpoints.java_vendor;
  AuthServices auth = AuthServices::served_below(base);
  // The clock and browser hooks are taken out of the old services before the assignment below
  // replaces them; after it they would be lost.
  auth.clock = std::move(options.auth_services.clock);
  auth.open_url = std::move(options.auth_services.open_url);
  options.auth_services = std::move(auth);
  options.launcher_server_base = base.with_path_appended("");
}

Result<std::optional<Url>, std::string> development_world(const platform::EnvLookup& env) {
  auto value = env(kWorldEnv);
  if (!value || value->empty()) return std::optional<Url>();
  // Tested before parsing, so a malformed value outside a development run gives only the warning,
  // not an error that could stop the start.
  if (!is_dev_run(env)) {
    log_warn(kTarget, "Ignoring {}: not a development run ({} is not set)", kWorldEnv, kDevRunEnv);
    return std::optional<Url>();
  }
  auto url = Url::parse(*value);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) {
    return Err(
        fmt::format("{} must be an http or https URL such as http://127.0.0.1:8080, not {:?}",
                    kWorldEnv, *value));
  }
  return std::optional<Url>(std::move(*url));
}

}  // namespace korvel
