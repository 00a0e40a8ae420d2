#include "frontend/view/backends_panel.hpp"

#include <set>

#include "frontend/view/page_texts.hpp"
#include "utils/text.hpp"
#include "utils/ui_language.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

std::string origin_text(const BackendRow& row) {
  if (row.configured) return std::string(tr("Настроен", "Configured"));
  if (row.in_use) {
    return std::string(tr("Используется установленными инстансами", "Used by installed instances"));
  }
  return std::string(tr("Обнаружен", "Discovered"));
}

}  // namespace

std::string backend_row_label(const Url& url, const BackendLabels& labels) {
  if (auto found = labels.find(url.as_str()); found != labels.end()) return found->second;
  if (url.host()) return *url.host();
  return url.display();
}

BackendsPanelView render_backends_panel(PageHost& host, const BackendLabels& labels) {
  InstancesPage& page = host.page();
  const CommandSender& sender = page.handles.commands;
  BackendsPanelView view;
  view.title = std::string(tr("Бэкенды", "Backends"));
  view.close.id = kCloseBackendsId;
  view.close.label = std::string(tr("Закрыть", "Close"));
  view.close.on_click = [&host] {
    host.page().backend_settings_open = false;
    host.mark_changed();
  };

  view.add_title = std::string(tr("Добавить бэкенд", "Add Backend"));
  const std::string& typed = page.manifest_url_input.text;
  bool accepted = parse_http_url(typed).has_value();
  view.add.id = kAddBackendId;
  view.add.label = view.add_title;
  view.add.disabled = !accepted;
  // The text is checked again at the click: it is read then.
  view.add.on_click = [&host, sender] {
    TextInput& input = host.page().manifest_url_input;
    auto url = parse_http_url(input.text);
    if (!url) return;
    sender.send(backend_command::AddBackend{std::move(*url)});
    input.text.clear();
    host.mark_changed();
  };
  if (!accepted && !trim_white_space(typed).empty()) {
    view.url_error =
        std::string(tr("Введите URL манифеста (http или https)", "Enter an http(s) manifest URL"));
  }

  view.list_title = std::string(tr("Настроенные бэкенды", "Configured Backends"));
  view.empty_text = std::string(tr("Бэкенды ещё не настроены.", "No backends configured yet."));
  // A copy: a row's button keeps the URL it was drawn with.
  std::vector<BackendRow> rows = page.handles.backends->backends();
  for (const auto& row : rows) {
    BackendRowView r;
    r.label = backend_row_label(row.url, labels);
    r.url_text = row.url.display();
    r.state_text = catalog_state_text(row);
    r.state_color = catalog_state_color(row.status);
    bool red = row.status == CatalogStatus::Offline || row.status == CatalogStatus::Failed;
    r.border = red ? ThemeColor::Red : ThemeColor::Border;
    r.origin = origin_text(row);
    // Named by the URL as shown, so a password never reaches an element id.
    r.remove.id = "backend-panel-remove-" + r.url_text;
    r.remove.label = std::string(tr("Удалить", "Remove"));
    r.remove.disabled = !row.configured;
    r.remove.on_click = [sender, url = row.url] {
      sender.send(backend_command::RemoveBackend{url});
    };
    view.rows.push_back(std::move(r));
  }
  return view;
}

}  // namespace korvel
