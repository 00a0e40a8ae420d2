#include "frontend/view/create_local_dialog.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "frontend/version_selects.hpp"
#include "frontend/view/page_texts.hpp"
#include "utils/instance_id.hpp"
#include "utils/text.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

constexpr LoaderKind kLoaders[] = {LoaderKind::Vanilla, LoaderKind::Fabric, LoaderKind::Forge,
                                   LoaderKind::NeoForge};

std::string_view loader_label(LoaderKind loader) {
  switch (loader) {
    case LoaderKind::Vanilla: return "Vanilla";
    case LoaderKind::Fabric: return "Fabric";
    case LoaderKind::Forge: return "Forge";
    case LoaderKind::NeoForge: break;
  }
  return "NeoForge";
}

std::string text(std::string_view ru, std::string_view en) { return std::string(tr(ru, en)); }

std::string_view trimmed_name(const InstancesPage& page) {
  return trim_white_space(page.instance_name_input.text);
}

// A loader list's flag or error counts only for the pair it was asked for.
bool pending_request_matches(const LocalCreateValue& value, const InstancesPage& page) {
  return value.pending_game_version == page.game_version_select.selected &&
         value.pending_loader == page.create_local_loader;
}

VersionArea version_area(const SharedText& error, bool loading) {
  if (error) return VersionArea::Error;
  if (loading) return VersionArea::Loading;
  return VersionArea::Select;
}

VersionSelectView select_view(const char* id, const VersionSelect& select) {
  return VersionSelectView{id, text("Выбрать...", "Select..."), text("Поиск...", "Search..."),
                           select.selected, select.list.matches};
}

}  // namespace

std::string_view loader_word(LoaderKind loader) {
  switch (loader) {
    case LoaderKind::Vanilla: return "vanilla";
    case LoaderKind::Fabric: return "fabric";
    case LoaderKind::Forge: return "forge";
    case LoaderKind::NeoForge: break;
  }
  return "neoforge";
}

std::optional<std::string> local_create_validation_message(const InstancesPage& page) {
  const LocalCreateValue& value = page.handles.local_create->value();
  LoaderKind loader = page.create_local_loader;
  if (trimmed_name(page).empty())
    return text("Имя инстанса не может быть пустым", "Instance name cannot be empty");
  if (!page.game_version_select.selected)
    return fmt::format("{} {}", tr("Выбрать", "Use"), tr("Версия Minecraft", "Minecraft version"));
  if (value.versions_loading) return text("Загрузка версий игры...", "Loading game versions...");
  if (value.versions_error)
    return text("Не удалось загрузить версии игры", "Failed to load game versions");
  bool needs_version = loader == LoaderKind::Forge || loader == LoaderKind::NeoForge;
  if (needs_version && !page.loader_version_select.selected)
    return text("Для Forge и NeoForge нужна версия загрузчика",
                "Loader version is required for Forge and NeoForge");
  if (loader == LoaderKind::Vanilla || !pending_request_matches(value, page)) return std::nullopt;
  if (value.loader_versions_loading)
    return text("Загрузка версий загрузчика...", "Loading loader versions...");
  if (value.loader_versions_error)
    return text("Не удалось загрузить версии загрузчика", "Failed to load loader versions");
  return std::nullopt;
}

std::string local_create_folder_name(std::string_view trimmed_name,
                                     const std::vector<InstanceCard>& cards) {
  std::unordered_set<std::string> taken;
  for (const auto& card : cards) {
    if (card.instance_id) taken.insert(*card.instance_id);
  }
  return instance_id_from_name(trimmed_name, taken);
}

ButtonView render_loader_button(LoaderKind loader, LoaderKind current, PageHost& host) {
  ButtonView button;
  button.id = fmt::format("create-local-loader-{}", loader_word(loader));
  button.label = std::string(loader_label(loader));
  button.disabled = loader == current;
  button.on_click = [host = &host, loader] {
    InstancesPage& page = host->page();
    page.create_local_loader = loader;
    // The loader version select keeps its value until the new list comes.
    if (page.game_version_select.selected)
      request_loader_versions(*host, *page.game_version_select.selected);
    host->mark_changed();
  };
  return button;
}

CreateLocalDialogView render_create_local_dialog(PageHost& host) {
  InstancesPage& page = host.page();
  if (page.game_versions_dirty) {
    page.game_versions_dirty = false;
    refresh_version_select(host);
  }
  if (page.loader_versions_dirty) {
    page.loader_versions_dirty = false;
    refresh_loader_version_select(host);
  }

  LocalCreateValue value = page.handles.local_create->value();
  LoaderKind loader = page.create_local_loader;
  CreateLocalDialogView view;
  view.message = local_create_validation_message(page);

  view.title = text("Создать локальный инстанс", "Create local instance");
  view.name_label = text("Имя инстанса", "Instance name");
  view.name_placeholder = page.instance_name_input.placeholder;
  view.name = input_text_to_string(page.instance_name_input);
  std::string_view name = trim_white_space(view.name);
  if (!name.empty()) {
    view.folder_line = fmt::format(fmt::runtime(tr("Имя папки: {}", "Folder name: {}")),
                                   local_create_folder_name(name, page.handles.instances->cards()));
  }

  view.game_version_label = text("Версия Minecraft", "Minecraft version");
  view.game_version_area = version_area(value.versions_error, value.versions_loading);
  if (value.versions_error) view.game_versions_error = *value.versions_error;
  view.reload.id = kReloadLocalCreateVersionsId;
  view.reload.label = text("Повторить", "Reload");
  view.reload.on_click = [host = &host, commands = page.handles.commands] {
    commands.send(backend_command::LoadGameVersions{});
    // The entity's notice has the page drawn again.
    mark_game_versions_loading(*host->page().handles.local_create);
  };
  view.game_version_select = select_view(kGameVersionSelectId, page.game_version_select);
  view.show_snapshots.id = kShowLocalCreateSnapshotsId;
  view.show_snapshots.label = text("Показывать снимки", "Show snapshots");
  view.show_snapshots.checked = page.show_local_create_snapshots;
  view.show_snapshots.on_click = [host = &host, checked = !page.show_local_create_snapshots] {
    host->page().show_local_create_snapshots = checked;
    refresh_version_select(*host);
    host->mark_changed();
  };

  view.loader_label = text("Загрузчик", "Loader");
  for (LoaderKind l : kLoaders)
    view.loader_buttons.push_back(render_loader_button(l, loader, host));
  view.loader_version_section = loader != LoaderKind::Vanilla;
  view.loader_version_label = text("Версия загрузчика", "Loader version");
  view.loader_version_area =
      version_area(value.loader_versions_error, value.loader_versions_loading);
  if (value.loader_versions_error) view.loader_versions_error = *value.loader_versions_error;
  view.loader_version_select = select_view(kLoaderVersionSelectId, page.loader_version_select);

  view.cancel.id = kCancelCreateLocalId;
  view.cancel.label = text("Отмена", "Cancel");
  view.cancel.on_click = [host = &host] {
    // Only closed: the form stays as it is for the next opening.
    host->page().create_local_open = false;
    host->mark_changed();
  };
  view.submit.id = kSubmitCreateLocalId;
  view.submit.label = text("Создать", "Create");
  view.submit.disabled = view.message || value.versions_loading || value.versions_error;
  view.submit.on_click = [host = &host, commands = page.handles.commands] {
    submit_create_local(*host, commands);
  };
  return view;
}

void open_create_local(InstancesPage& page) {
  page.create_local_open = true;
  page.show_local_create_snapshots = false;
  page.handles.commands.send(backend_command::LoadGameVersions{});
  mark_game_versions_loading(*page.handles.local_create);
}

void submit_create_local(PageHost& host, const CommandSender& commands) {
  InstancesPage& page = host.page();
  if (local_create_validation_message(page)) return;
  if (!page.game_version_select.selected) return;
  backend_command::CreateLocalInstance request;
  request.name = std::string(trimmed_name(page));
  request.game_version = *page.game_version_select.selected;
  request.loader = page.create_local_loader;
  // Taken for every loader: the backend ignores it for Vanilla.
  request.loader_version = page.loader_version_select.selected;
  commands.send(std::move(request));
  page.create_local_open = false;
  host.mark_changed();
}

}  // namespace korvel
