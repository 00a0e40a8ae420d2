#pragma once
// The mod loader a locally created instance runs on.

#include <cstdint>

namespace korvel {

enum class LoaderKind : uint8_t { Vanilla = 0, Fabric = 1, Forge = 2, NeoForge = 3 };

}  // namespace korvel
