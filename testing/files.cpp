/*
 * Reads and writes whole files in binary mode, so bytes pass unchanged; a write replaces whatever
 * the file held before.
 */
#include "testing/files.hpp"

#include <fstream>
#include <iterator>

namespace korvel::testing {

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace korvel::testing
