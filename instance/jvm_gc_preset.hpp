#pragma once
// The garbage-collector choice of an instance's settings.

#include <cstdint>
#include <string_view>

namespace korvel {

enum class JvmGcPreset : uint8_t { Default = 0, Zgc = 1, G1gc = 2, None = 3 };

std::string_view jvm_gc_preset_text(JvmGcPreset preset);

}  // namespace korvel
