/*
 * Supplies the base behaviour of the command loop's handlers. Most bodies only pass a phrase to
 * not_handled, so a request without an override leaves a warning in the log and changes no state.
 * Optional mods, self-update and restart forward to free functions instead.
 * default_command_handlers returns a BackendHandlers, not a plain instance of this base.
 */
#include "backend/handlers.hpp"

#include "backend/backend_handlers.hpp"
#include "backend/install/optional_mods.hpp"
#include "backend/update.hpp"
#include "utils/logging.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "launcher_backend";

// The phrase opens the log sentence, so callers pass it capitalized: "Signing in" gives "Signing
// in is not available in this build; request ignored".
void not_handled(std::string_view what) {
  log_warn(kTarget, "{} is not available in this build; request ignored", what);
}

}  // namespace

void CommandHandlers::handle_install(LoopContext&, const backend_command::Install&) {
  not_handled("Installing an instance");
}
void CommandHandlers::handle_cancel_operation(LoopContext&, const std::string&) {
  not_handled("Cancelling an operation");
}
void CommandHandlers::handle_retry_local_create(LoopContext&, const std::string&) {
  not_handled("Retrying a local instance creation");
}
void CommandHandlers::handle_launch(LoopContext&, const std::string&,
                                    const std::optional<AccountRef>&, bool,
                                    const std::optional<LaunchPreparation>&) {
  not_handled("Launching an instance");
}
void CommandHandlers::stop_instance(LoopContext&, const std::string&) {
  not_handled("Stopping an instance");
}
void CommandHandlers::handle_add_account(LoopContext&, const AuthProviderConfig&) {
  not_handled("Signing in");
}
void CommandHandlers::handle_java_resolve(LoopContext&, const std::string&) {
  not_handled("Resolving Java");
}
void CommandHandlers::handle_create_local(LoopContext&,
                                          const backend_command::CreateLocalInstance&) {
  not_handled("Creating a local instance");
}
void CommandHandlers::cancel_authentication(LoopContext&) { not_handled("Cancelling a sign-in"); }
Task<void> CommandHandlers::apply_optional_mods(LoopContext& ctx,
                                                const backend_command::SetOptionalModSet& cmd) {
  // The qualifier is needed: inside the member, the bare name would find the member itself and
  // hide the free function.
  co_await korvel::apply_optional_mods(ctx.state, ctx.events, cmd.instance, cmd.set_id,
                                       cmd.enabled);
}
void CommandHandlers::spawn_game_versions_fetch(LoopContext&) {
  not_handled("Loading game versions");
}
void CommandHandlers::spawn_loader_versions_fetch(LoopContext&,
                                                  const backend_command::LoadLoaderVersions&) {
  not_handled("Loading loader versions");
}
void CommandHandlers::refresh_catalog(LoopContext&, const Url& url) {
  // Logs directly rather than through not_handled, because the message names the URL.
  log_warn(kTarget, "Fetching backend catalogs is not available in this build; {} not refreshed",
           url);
}
void CommandHandlers::handle_catalog_fetched(LoopContext&, job_event::CatalogFetched) {
  not_handled("Applying a fetched catalog");
}
void CommandHandlers::start_self_update(const asio::any_io_executor& executor,
                                        const std::shared_ptr<HttpClient>& http,
                                        const EventSender& events) {
  korvel::start_self_update(executor, http, events, build_self_update_config(),
                            SelfUpdateServices::system());
}
// A failure goes back to the caller, which has to report it.
Result<void, IoError> CommandHandlers::restart_launcher() { return korvel::restart_launcher(); }

// Calls through the base pointer reach the overrides in BackendHandlers; a method it does not
// override falls back to the body above.
std::shared_ptr<CommandHandlers> default_command_handlers() {
  return std::make_shared<BackendHandlers>();
}

}  // namespace korvel
