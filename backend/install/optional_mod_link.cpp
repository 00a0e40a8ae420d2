#include "backend/install/optional_mod_link.hpp"

#include <utility>

#include "utils/debug_format.hpp"
#include "utils/files.hpp"
#include "utils/logging.hpp"

namespace korvel {

namespace {

constexpr std::string_view kLogTarget = "launcher_backend::install";

std::error_code system_hard_link(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_hard_link(source, target, ec);
  return ec;
}

Result<void, IoError> from_ec(std::error_code ec) {
  if (ec) return Err(IoError(ec));
  return {};
}

}  // namespace

Task<Result<void, IoError>> link_optional_mod(fs::path source, fs::path target) {
  co_return co_await link_optional_mod(std::move(source), std::move(target), system_hard_link);
}

Task<Result<void, IoError>> link_optional_mod(fs::path source, fs::path target,
                                              HardLinkFn hard_link) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) co_return Result<void, IoError>{};

  if (target.has_parent_path()) {
    auto made = co_await create_dir_all(target.parent_path());
    if (!made) co_return made;
  }
  auto removed = co_await remove_path(target);
  if (!removed) co_return removed;

  std::error_code link_error = co_await run_blocking([&]() { return hard_link(source, target); });
  if (!link_error) co_return Result<void, IoError>{};

  log_error(kLogTarget, "Failed to hardlink optional mod from {} to {}; falling back to copy: {}",
            path_display(source), path_display(target), IoError(link_error).display());
  co_return co_await run_blocking([&]() -> Result<void, IoError> {
    std::error_code copy_error;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, copy_error);
    return from_ec(copy_error);
  });
}

Task<Result<void, IoError>> unlink_optional_mod(fs::path target) {
  std::error_code ec;
  bool exists = co_await run_blocking([&]() { return fs::exists(target, ec); });
  if (ec || !exists) co_return Result<void, IoError>{};
  co_return co_await remove_path(std::move(target));
}

}  // namespace korvel
