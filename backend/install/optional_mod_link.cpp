/*
 * Puts a stored jar at its place in the game directory and takes it out again, with blocking file
 * calls handed to run_blocking or awaited helpers. Linking goes through fixed steps: check the
 * source, make the parents, refuse a directory, remove the old file, link, and copy if the link is
 * refused. Each step before the link ends the call on failure, so the target is touched only once
 * the source is known to be a regular file. Both directions share the directory test.
 */
#include "backend/install/optional_mod_link.hpp"

#include <utility>

#include "utils/debug_format.hpp"
#include "utils/files.hpp"
#include "utils/logging.hpp"

namespace korvel {

namespace {

constexpr std::string_view kLogTarget = "launcher_backend::install";

// Uses the overload that does not throw, so a refusal comes back as a value and can lead to the
// copy.
std::error_code system_hard_link(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_hard_link(source, target, ec);
  return ec;
}

using Outcome = Result<void, OptionalModLinkError>;

Outcome from_ec(std::error_code ec) {
  if (ec) return Err(OptionalModLinkError(IoError(ec)));
  return {};
}

Outcome from_io(Result<void, IoError> done) {
  if (!done) return Err(OptionalModLinkError(std::move(done.error())));
  return {};
}

// A real directory, not a link to one: a jar's place never holds one of
// ours, so whatever is in it may be the player's and is left alone.
bool directory_at(const fs::path& target) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(target, ec));
}

Outcome directory_in_the_way(fs::path target) {
  return Err(OptionalModLinkError(OptionalModLinkError::TargetIsDirectory{std::move(target)}));
}

}  // namespace

Task<Outcome> link_optional_mod(fs::path source, fs::path target) {
  co_return co_await link_optional_mod(std::move(source), std::move(target), system_hard_link);
}

// The paths are taken by value so that they live in the coroutine's frame; the lambdas below refer
// to them while it is suspended.
Task<Outcome> link_optional_mod(fs::path source, fs::path target, HardLinkFn hard_link) {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) co_return Outcome{};

  if (target.has_parent_path()) {
    auto made = co_await create_dir_all(target.parent_path());
    if (!made) co_return from_io(std::move(made));
  }
  if (co_await run_blocking([&]() { return directory_at(target); })) {
    co_return directory_in_the_way(std::move(target));
  }
  // A hard link cannot be made over an existing name. Writing into the old file is no substitute:
  // it may be a link to the stored jar, and both names share one content.
  auto removed = co_await remove_path(target);
  if (!removed) co_return from_io(std::move(removed));

  std::error_code link_error = co_await run_blocking([&]() { return hard_link(source, target); });
  if (!link_error) co_return Outcome{};

  log_error(kLogTarget, "Failed to hardlink optional mod from {} to {}; falling back to copy: {}",
            path_display(source), path_display(target), IoError(link_error).display());
  co_return co_await run_blocking([&]() -> Outcome {
    std::error_code copy_error;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, copy_error);
    return from_ec(copy_error);
  });
}

// Only the name at the target goes; the stored jar keeps its own name and content.
Task<Outcome> unlink_optional_mod(fs::path target) {
  std::error_code ec;
  bool exists = co_await run_blocking([&]() { return fs::exists(target, ec); });
  if (ec || !exists) co_return Outcome{};
  if (co_await run_blocking([&]() { return directory_at(target); })) {
    co_return directory_in_the_way(std::move(target));
  }
  co_return from_io(co_await remove_path(std::move(target)));
}

}  // namespace korvel
