#pragma once
// The "Find" button of an instance's Java path: a detached job that settles
// on the runtime the instance needs (saved path, the machine, or a download)
// and reports it, or that there is none, as one `JavaResolved`.

#include <filesystem>
#include <optional>
#include <string>

#include "backend/install/java_step.hpp"
#include "backend/loop_context.hpp"

namespace korvel {

// `key` names a local instance; a catalog-only key or a running local
// creation is dropped without a word. Records no operation.
void handle_java_resolve(LoopContext& ctx, std::string key);

Task<void> resolve_instance_java(std::filesystem::path data_dir, std::string instance_dir_name,
                                 std::string key, std::optional<std::string> stored_java_path,
                                 JobSender jobs, HttpClient client, JavaStepPlaces places);

}  // namespace korvel
