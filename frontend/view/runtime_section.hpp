#pragma once
// The runtime part of the instance details: memory, garbage-collector
// preset, extra JVM options and the Java executable of one instance. The
// typed text lives in the page's inputs, the state of a Java search in the
// Java resolve cache; every change leaves as one command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/bridge_types.hpp"
#include "frontend/page_host.hpp"
#include "frontend/platform/path_prompt.hpp"
#include "frontend/view/view.hpp"

namespace korvel {

// Memory shown for a card that carries none.
inline constexpr uint64_t kFallbackMemoryMb = 4096;

// An optional "+" and then ASCII digits only, as an unsigned 64-bit value;
// anything else (a sign "-", blanks, a point, a unit letter, no digits, too
// large) gives none. Nothing is trimmed.
std::optional<uint64_t> read_strict_number(std::string_view text);

// The memory input's text, trimmed of Unicode white space, read strictly.
std::optional<uint64_t> read_memory_input(std::string_view text);

// ZGC is offered for a required Java above 20 (the version read strictly).
bool zgc_offered(const std::optional<std::string>& java_version);

// What the Default preset stands for: "ZGC" above Java 20 with at least
// 8192 MiB, else "G1GC".
std::string_view default_gc_name(const std::optional<std::string>& java_version,
                                 std::optional<uint64_t> memory_mb);

// The search state's line; none for a found path (the input shows it) or a
// search never asked for.
std::optional<std::string> java_status_text(const JavaLookup& lookup);

// What the Browse dialog's answer does: the first chosen path, made valid
// UTF-8, becomes the instance's Java path; a cancel or an error sends
// nothing. It holds its own sender, so it outlives the view.
PathPromptReply java_browse_reply(std::string key, CommandSender commands);

struct RuntimeSectionView {
  std::string effective_memory;
  std::optional<std::string> default_memory;
  TextInput memory_input;
  ButtonView save_memory;
  ButtonView clear_memory;
  std::string gc_caption;
  // Default, ZGC when offered, G1GC, None; the current one disabled.
  std::vector<ButtonView> gc_presets;
  std::string jvm_options_caption;
  TextInput jvm_options_input;
  ButtonView save_jvm_options;
  ButtonView clear_jvm_options;
  // When set, the Java group shows only this: a local instance still being
  // installed has no Java to configure yet.
  std::optional<std::string> java_wait;
  std::optional<std::string> java_requirement;
  TextInput java_path_input;
  ButtonView java_set;
  ButtonView java_find;
  ButtonView java_browse;
  std::optional<std::string> java_status;
};

// Clicks read the inputs when they happen, through the host; Browse asks
// `prompt`, which must outlive the view.
RuntimeSectionView render_runtime_section(PageHost& host, const InstanceCard& card,
                                          PathPrompt& prompt);

}  // namespace korvel
