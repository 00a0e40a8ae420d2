#include "utils/read_file.hpp"

#include "utils/platform/file.hpp"

namespace korvel {

Result<std::string, IoError> read_file_to_string_blocking(const std::filesystem::path& path) {
  return platform::read_file(path);
}

Task<Result<std::string, IoError>> read_file_to_string(std::filesystem::path path) {
  co_return co_await run_blocking([&] { return read_file_to_string_blocking(path); });
}

}  // namespace korvel
