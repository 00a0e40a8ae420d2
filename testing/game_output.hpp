#pragma once
// Readers of the fake game's output, which prints one "key: value" line per
// fact it was started with.

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::testing {

// The lines of the game's output that begin with `prefix`, without it.
inline std::vector<std::string> lines_of(const std::string& out, std::string_view prefix) {
  std::vector<std::string> found;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) found.push_back(line.substr(prefix.size()));
  }
  return found;
}

// The value the fake game printed after an argument: "arg: --x" then
// "arg: value".
inline std::optional<std::string> arg_after(const std::string& out, std::string_view name) {
  auto args = lines_of(out, "arg: ");
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return std::nullopt;
}

}  // namespace korvel::testing
