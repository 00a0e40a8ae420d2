#pragma once
// A development run against one stand-in server of every remote service
// (the loopback test world, `korvel-test-world`): the variable that names
// it and the backend's addresses below it.

#include <optional>
#include <string>

#include "backend/backend_task.hpp"
#include "utils/error.hpp"
#include "utils/platform/platform.hpp"
#include "utils/url_value.hpp"

namespace korvel {

// Read only in a development run (`kDevRunEnv` set): the stand-in's base URL.
inline constexpr const char* kWorldEnv = "KORVEL_LAUNCHER_WORLD";

// Points every remote address of `options` below `base`: the game vendor's
// and the loaders' services, the Java vendor, the sign-in services and the
// launcher's own server, whose backend a new data directory lists. The
// sign-in clock and browser stay the system's.
void point_at_world(BackendOptions& options, const Url& base);

// The stand-in to point a development run at: none when the variable is
// unset or empty, and none outside a development run (with a warning when
// it is set there); the one-line reason when it is no http or https URL.
Result<std::optional<Url>, std::string> development_world(const platform::EnvLookup& env);

}  // namespace korvel
