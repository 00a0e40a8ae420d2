#pragma once
// Putting an optional mod jar into the game directory from the optional mod
// store, and taking it out again. The jar in place is a hard link to the
// stored one, so switching a set on costs no space; where the file system
// refuses the link, the jar is copied.

#include <filesystem>
#include <functional>
#include <system_error>

#include "backend/install/optional_mod_link_errors.hpp"
#include "utils/error.hpp"
#include "utils/runtime.hpp"

namespace korvel {

// Makes a hard link at `target` to `source`; the code of a refusal.
using HardLinkFn = std::function<std::error_code(const std::filesystem::path& source,
                                                 const std::filesystem::path& target)>;

// A `source` that is not a regular file (links followed) is skipped with
// success. Otherwise the target's parents are created, the file (or link)
// at the target is removed, and the link is made; a refused link is logged
// and the file copied instead. A directory at the target is the error
// `TargetIsDirectory`, and nothing is removed. Otherwise only errors of the
// directories, the removal and the copy are returned.
Task<Result<void, OptionalModLinkError>> link_optional_mod(std::filesystem::path source,
                                                           std::filesystem::path target);
// The same with the link call handed in.
Task<Result<void, OptionalModLinkError>> link_optional_mod(std::filesystem::path source,
                                                           std::filesystem::path target,
                                                           HardLinkFn hard_link);

// Removes the file (or link) at the target when one exists (a failed
// existence test counts as none); a directory there is `TargetIsDirectory`
// and stays.
Task<Result<void, OptionalModLinkError>> unlink_optional_mod(std::filesystem::path target);

}  // namespace korvel
