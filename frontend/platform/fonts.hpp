#pragma once
// The UI font, Inter (with Cyrillic), taken from the system's font
// directory found when the build was configured.

namespace korvel {

inline constexpr const char* kUiFontFamily = "Inter";
// 1 rem.
inline constexpr int kUiFontPixelSize = 16;

// Adds the faces to the application's fonts, once per process, and makes
// Inter the application's font. Returns whether every face loaded.
bool load_ui_fonts();

}  // namespace korvel
