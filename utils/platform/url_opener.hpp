#pragma once
// Opening a web address, a folder or a file with the system's default
// handler (the browser, the file manager).

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace korvel::platform {

// Starts the default handler for an http or https address without waiting
// for it; any other address is refused. False when nothing could be started.
bool open_url_in_browser(std::string_view url);

// Starts the default handler for an absolute path without waiting for it.
// A relative path is refused, so nothing that reads as an option reaches
// the handler. The error is the reason the handler could not be started.
tl::expected<void, std::string> open_with_system_handler(const std::filesystem::path& path);

}  // namespace korvel::platform
