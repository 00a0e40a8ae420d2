/*
 * Builds the runtime part of an instance's details: memory, garbage collector preset, extra JVM
 * options and the Java path. Rendering only reads the card, the page and the Java lookup; changes
 * leave as backend commands from the click handlers. A handler that saves an input reads the
 * page's text at the click, not at the render, so it holds the host's address, and the host has to
 * outlive the view. The Java fields are filled last and are left out while a local instance is not
 * yet installed.
 */
#include "frontend/view/runtime_section.hpp"

#include <fmt/format.h>

#include <limits>

#include "utils/text.hpp"
#include "utils/ui_language.hpp"
#include "utils/utf8.hpp"

namespace korvel {
namespace {

constexpr uint64_t kZgcDefaultMinMemoryMb = 8192;
// Compared with a strict greater-than, so 21 is the first version that gets ZGC.
constexpr uint64_t kNewestJavaWithoutZgc = 20;

// The version has to be a bare number: "21" passes, while "21.0.2" stops at the dot and counts as
// unknown, which gives false just as a missing version does.
bool above_java_20(const std::optional<std::string>& java_version) {
  if (!java_version) return false;
  std::optional<uint64_t> major = read_strict_number(*java_version);
  return major && *major > kNewestJavaWithoutZgc;
}

// The default's label names the collector it stands for with this card's Java and memory, such as
// "Default (G1GC)" when the Java version is unknown.
std::string gc_preset_label(JvmGcPreset preset, const InstanceCard& card) {
  switch (preset) {
    case JvmGcPreset::Default:
      return tr_format("По умолчанию ({})", "Default ({})",
                       default_gc_name(card.java_version, card.memory_mb));
    case JvmGcPreset::Zgc: return "ZGC";
    case JvmGcPreset::G1gc: return "G1GC";
    case JvmGcPreset::None: break;
  }
  return std::string(tr("Нет", "None"));
}

ButtonView gc_preset_button(const InstanceCard& card, JvmGcPreset preset,
                            const CommandSender& commands) {
  ButtonView b;
  b.id = fmt::format("jvm-gc-args-{}-{}", jvm_gc_preset_text(preset), card.key);
  b.label = gc_preset_label(preset, card);
  // The preset in force is the disabled one, so the row of buttons also shows the current choice.
  b.disabled = preset == card.jvm_gc_opts;
  // The key and the sender are copied, because the card passed in may be gone by the time of the
  // click.
  b.on_click = [key = card.key, preset, commands] {
    commands.send(backend_command::SetGcPreset{key, preset});
  };
  return b;
}

}  // namespace

// Accepts decimal digits with at most one plus in front: "+8" gives 8, while "", "+", "-1", " 8"
// and "8 MB" give nothing. Leading zeros are allowed.
std::optional<uint64_t> read_strict_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<uint64_t>(c - '0');
    // Checked before multiplying, so that the value cannot wrap round. The maximum is
    // 18446744073709551615: after 1844674407370955161 a digit of 5 still fits, while 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Blanks around the number are dropped first because the strict reader refuses them: " 4096 "
// gives 4096.
std::optional<uint64_t> read_memory_input(std::string_view text) {
  return read_strict_number(trim_white_space(text));
}

// Memory plays no part here, so ZGC can be picked by hand on an instance too small to get it by
// default.
bool zgc_offered(const std::optional<std::string>& java_version) {
  return above_java_20(java_version);
}

// Both conditions have to hold: Java 21 with 8192 MB gives ZGC, while 8191 MB, Java 20 or a
// missing value gives G1GC.
std::string_view default_gc_name(const std::optional<std::string>& java_version,
                                 std::optional<uint64_t> memory_mb) {
  bool zgc = above_java_20(java_version) && memory_mb && *memory_mb >= kZgcDefaultMinMemoryMb;
  return zgc ? "ZGC" : "G1GC";
}

std::optional<std::string> java_status_text(const JavaLookup& lookup) {
  if (std::holds_alternative<java_lookup::Resolving>(lookup))
    return std::string(tr("Определение...", "Resolving..."));
  if (std::holds_alternative<java_lookup::NotFound>(lookup))
    return std::string(tr("Java не найдена", "Java not found"));
  return std::nullopt;
}

// An answer that failed, holds no selection or lists no paths leaves the Java path as it was. Of
// several paths only the first is used. The reply owns its key and sender and does not touch the
// page, so it does not depend on the page still being there.
PathPromptReply java_browse_reply(std::string key, CommandSender commands) {
  return [key = std::move(key), commands = std::move(commands)](PathPromptAnswer answer) {
    if (!answer || !*answer || (*answer)->empty()) return;
    commands.send(backend_command::SetJavaPath{key, utf8_lossy((*answer)->front())});
  };
}

// The Browse handler keeps the address of the prompt, so the prompt has to outlive the returned
// view too.
RuntimeSectionView render_runtime_section(PageHost& host, const InstanceCard& card,
                                          PathPrompt& prompt) {
  InstancesPage& page = host.page();
  const CommandSender& commands = page.handles.commands;
  const std::string& key = card.key;
  RuntimeSectionView v;

  v.effective_memory = tr_format("Текущая память: {} МБ", "Effective memory: {} MB",
                                 card.memory_mb.value_or(kFallbackMemoryMb));
  if (card.default_memory_mb) {
    v.default_memory =
        tr_format("Память по умолчанию: {} МБ", "Default memory: {} MB", *card.default_memory_mb);
  }
  v.memory_input = page.memory_input;
  // Text that is not a number sends no value, which is the same command as the Default button:
  // "abc" clears the memory setting.
  v.save_memory = {fmt::format("save-memory-{}", key),
                   std::string(tr("Задать память", "Set Memory")), false,
                   [host = &host, key, commands] {
                     commands.send(backend_command::SetMemory{
                         key, read_memory_input(host->page().memory_input.text)});
                   }};
  v.clear_memory = {fmt::format("clear-memory-{}", key), std::string(tr("По умолчанию", "Default")),
                    false, [key, commands] {
                      commands.send(backend_command::SetMemory{key, std::nullopt});
                    }};

  v.gc_caption = tr("Пресет опций GC", "GC options preset");
  v.gc_presets.push_back(gc_preset_button(card, JvmGcPreset::Default, commands));
  // Left out instead of disabled, since a disabled button marks the current preset.
  if (zgc_offered(card.java_version))
    v.gc_presets.push_back(gc_preset_button(card, JvmGcPreset::Zgc, commands));
  v.gc_presets.push_back(gc_preset_button(card, JvmGcPreset::G1gc, commands));
  v.gc_presets.push_back(gc_preset_button(card, JvmGcPreset::None, commands));

  v.jvm_options_caption = tr("Дополнительные опции JVM", "Additional JVM options");
  v.jvm_options_input = page.jvm_options_input;
  v.save_jvm_options = {
      fmt::format("save-jvm-opts-{}", key), std::string(tr("Сохранить", "Save")), false,
      [host = &host, key, commands] {
        // Exactly as typed: blanks and the empty text too.
        commands.send(backend_command::SetJvmOptions{host->page().jvm_options_input.text, key});
      }};
  // Sends no value at all, which the command keeps apart from the empty text that Save sends for
  // an empty input.
  v.clear_jvm_options = {fmt::format("clear-jvm-opts-{}", key),
                         std::string(tr("По умолчанию", "Default")), false, [key, commands] {
                           commands.send(backend_command::SetJvmOptions{std::nullopt, key});
                         }};

  // A card with neither a manifest URL nor an install gets the waiting text in place of the Java
  // fields, which stay empty. The return has to come after the memory and JVM parts, which such an
  // instance still shows.
  if (!card.manifest_url && !card.installed) {
    v.java_wait = tr("Дождитесь завершения локальной установки, чтобы настроить Java.",
                     "Wait for the local install to finish before configuring Java.");
    return v;
  }
  if (card.java_version)
    v.java_requirement = tr_format("Требуется Java {}", "Requires Java {}", *card.java_version);
  v.java_path_input = page.java_path_input;
  v.java_set = {fmt::format("java-set-{}", key), std::string(tr("Задать путь", "Set Path")), false,
                [host = &host, key, commands] {
                  // A blank path is ignored and does not clear the setting, unlike the memory
                  // input. The trimmed view points into the page's text, so the command gets a
                  // copy of it.
                  std::string_view path = trim_white_space(host->page().java_path_input.text);
                  if (path.empty()) return;
                  commands.send(backend_command::SetJavaPath{key, std::string(path)});
                }};
  v.java_find = {fmt::format("java-find-{}", key), std::string(tr("Найти", "Find")), false,
                 [host = &host, key, commands] {
                   // Pending first, so the next frame shows the search
                   // whatever an earlier answer said.
                   host->page().handles.java->mark_pending(key);
                   commands.send(backend_command::ResolveJava{key});
                 }};
  v.java_browse = {fmt::format("java-browse-{}", key), std::string(tr("Выбрать", "Browse")), false,
                   [prompt = &prompt, key, commands] {
                     prompt->prompt_for_paths(PathPromptOptions{},
                                              java_browse_reply(key, commands));
                   }};
  v.java_status = java_status_text(page.handles.java->lookup(key));
  return v;
}

}  // namespace korvel
