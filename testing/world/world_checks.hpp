#pragma once
// What a complete install of the world's Fabric-shaped instance leaves in a
// data directory, checked file by file against what the world serves.
// Included by tests only.

#include <filesystem>
#include <set>
#include <string>

#include "testing/world/test_world.hpp"

namespace korvel::testing {

// The regular files below `dir`, relative and "/"-separated.
std::set<std::string> file_tree(const std::filesystem::path& dir);

std::string sha1_of_file(const std::filesystem::path& p);

// The instance's mods, content, game files, natives, assets, Java and
// records, as a full install of the published metadata lays them out.
void expect_fabric_installed(const std::filesystem::path& data, const TestWorld& world);

}  // namespace korvel::testing
