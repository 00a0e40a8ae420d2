#pragma once
// A fresh directory under the system temporary directory, removed on drop.

#include <filesystem>
#include <string_view>

namespace korvel::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "korvel-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

}  // namespace korvel::testing
