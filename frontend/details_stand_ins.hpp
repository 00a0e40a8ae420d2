#pragma once
// Pieces of the instances page that the details view calls and the page's
// own code will provide: the status text, the add-account action and the
// Java input's refill from a lookup. Named apart so that the page's versions
// take their place without a clash.

#include <string>
#include <string_view>

#include "frontend/bridge_types.hpp"
#include "frontend/instances_page.hpp"

namespace korvel {

// The status in the current language; ", no account" is added for an
// instance without a usable account that is installed, outdated, exited or
// orphaned.
std::string stand_in_instance_status_label(const InstanceCard& card);

// An offline account from the nickname input (trimmed, "Player" when blank),
// else a sign-in with the provider. The input is left as it is.
void stand_in_add_account_for_provider(const AuthProviderConfig& provider,
                                       const CommandSender& commands, const TextInput& nickname);

// After a lookup of the open details' instance changed: the found path, or
// the empty text, becomes the Java path input's whole text.
void stand_in_fill_java_input_from_resolve(InstancesPage& page, std::string_view instance_id);

}  // namespace korvel
