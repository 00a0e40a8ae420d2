/*
 * Ties each input's QML name to its member of the page and walks that one table to publish the
 * inputs, take in typed text and detect changes. `typed` writes to the page and to `told_` alike,
 * so a later `changed` reports only what differs from the text QML sent. Both index `told_` by the
 * row's place in the table.
 */
#include "frontend/page_inputs.hpp"

#include "frontend/controller/panel_actions.hpp"

namespace korvel {

const std::array<PageInput, 10> kPageInputs = {{
    {"manifest_url", &InstancesPage::manifest_url_input},
    {"offline_nickname", &InstancesPage::offline_nickname_input},
    {"telegram_base_url", &InstancesPage::telegram_base_url_input},
    {"elyby_client_id", &InstancesPage::elyby_client_id_input},
    {"elyby_client_secret", &InstancesPage::elyby_client_secret_input},
    {"elyby_launcher_name", &InstancesPage::elyby_launcher_name_input},
    {"memory", &InstancesPage::memory_input},
    {"jvm_options", &InstancesPage::jvm_options_input},
    {"instance_name", &InstancesPage::instance_name_input},
    {"java_path", &InstancesPage::java_path_input},
}};

QVariantMap PublishedInputs::map(const InstancesPage& page) {
  QVariantMap map;
  for (const auto& in : kPageInputs) {
    const TextInput& input = page.*in.input;
    map.insert(QString::fromLatin1(in.name),
               QVariantMap{{"text", to_qstring(input.text)},
                           {"placeholder", to_qstring(input.placeholder)},
                           {"masked", input.masked}});
  }
  return map;
}

// An unknown name changes nothing.
void PublishedInputs::typed(InstancesPage& page, const QString& name, const QString& text) {
  for (size_t i = 0; i < kPageInputs.size(); ++i) {
    if (name != QLatin1String(kPageInputs[i].name)) continue;
    std::string typed = text.toStdString();
    (page.*kPageInputs[i].input).text = typed;
    // Only the text counts as told; a placeholder or mask that differs is still reported by
    // `changed`.
    told_[i].text = std::move(typed);
    return;
  }
}

bool PublishedInputs::changed(const InstancesPage& page) {
  bool changed = false;
  for (size_t i = 0; i < kPageInputs.size(); ++i) {
    const TextInput& now = page.*kPageInputs[i].input;
    if (now == told_[i]) continue;
    // No early return: one call catches up on every input, so the next returns false unless
    // something changed in between.
    told_[i] = now;
    changed = true;
  }
  return changed;
}

}  // namespace korvel
