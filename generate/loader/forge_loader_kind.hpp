#pragma once
// Which Forge-family loader a Forge step works with.

#include <string_view>

namespace korvel {

enum class ForgeLoaderKind { Forge, Neoforge };

// "Forge" / "Neoforge", as log lines name the loader.
constexpr std::string_view forge_loader_name(ForgeLoaderKind kind) {
  return kind == ForgeLoaderKind::Forge ? "Forge" : "Neoforge";
}

// "forge" / "neoforge", as the installer's file and directory names use it.
constexpr std::string_view forge_loader_lower(ForgeLoaderKind kind) {
  return kind == ForgeLoaderKind::Forge ? "forge" : "neoforge";
}

}  // namespace korvel
