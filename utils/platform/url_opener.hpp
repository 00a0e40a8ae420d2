#pragma once
// Opening a web address with the system's default handler (the browser).

#include <string_view>

namespace korvel::platform {

// Starts the default handler for an http or https address without waiting
// for it; any other address is refused. False when nothing could be started.
bool open_url_in_browser(std::string_view url);

}  // namespace korvel::platform
