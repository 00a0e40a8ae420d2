/*
 * Creates a uniquely named directory with mkdtemp and deletes it with its contents in the
 * destructor.
 */
#include "testing/temp_dir.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace korvel::testing {

TempDir::TempDir(std::string_view prefix) {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Passing an error_code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace korvel::testing
