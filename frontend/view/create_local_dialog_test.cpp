/*
 * Checks the form for creating a local instance by filling the state of a fake page host,
 * rendering the dialog and comparing the view it returns. Button callbacks taken from that view,
 * or submit_create_local called directly, then change the page and send commands, which
 * host.sent() reports as text. A view is a snapshot, so a test renders again after a change it
 * wants to see. The last test goes through the controller of a page instead, where changes arrive
 * by way of the Qt event queue.
 */
#include "frontend/view/create_local_dialog.hpp"

#include <gtest/gtest.h>

#include "frontend/controller/create_local_dialog.hpp"
#include "frontend/version_selects.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/qt_support.hpp"

namespace korvel {
namespace {

using backend_event::GameVersions;
using backend_event::LoaderVersions;
using L = LoaderKind;
using Strings = std::vector<std::string>;

InstanceCard card_in(std::string folder) { return testing::make_card(std::move(folder)); }

class CreateLocalDialogTest : public ::testing::Test {
 protected:
  // The language is a global setting that two tests switch to Russian; left that way, it would
  // break the English texts other tests expect.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  InstancesPage& page() { return host.page(); }
  LocalCreateEntries& entries() { return host.entries(); }
  // Delivers a game version list, or its error, as the backend's answer. It does not set
  // game_versions_dirty, so a test that renders the dialog directly sets that flag by hand to get
  // the select filled.
  void games(std::string latest, std::vector<GameVersionEntry> versions, SharedText error = {}) {
    entries().apply_game_versions(
        GameVersions{std::move(latest), share_list(std::move(versions)), std::move(error)});
  }
  // Answers for one pair of game version and loader; a list that belongs to another pair must not
  // affect the form.
  void answer(std::string game, LoaderKind loader, Strings versions, SharedText error = {}) {
    entries().apply_loader_versions(
        LoaderVersions{std::move(game), loader, share_list(std::move(versions)), error});
  }
  // The form as "add-local-instance" and a first list leave it.
  void ready(std::string name = "Pack") {
    // The order matters: the list has to be there and flagged as changed before the render, which
    // then selects 1.21. With Vanilla as the loader and a name filled in, the form is ready to
    // submit.
    open_create_local(host.page());
    games("1.21", {{"1.21", "release"}, {"1.20.1", "release"}});
    page().game_versions_dirty = true;
    page().instance_name_input.text = std::move(name);
    render_create_local_dialog(host);
    // Drops the commands sent so far, so that a later host.sent() holds just what the test itself
    // caused.
    host.sent();
  }
  // Returns a reference into the caller's vector, so the view must stay alive while the button is
  // used. An unknown id fails the test but still has to return something, hence the static blank
  // button.
  static const ButtonView& button(const std::vector<ButtonView>& buttons, std::string_view id) {
    for (const auto& b : buttons) {
      if (b.id == id) return b;
    }
    static const ButtonView none;
    ADD_FAILURE() << "no button " << id;
    return none;
  }

  testing::FakePageHost host;
};

// Each row sets up one form and names the single message it must give, or none when it may be
// submitted. Several rows break more than one rule at once to fix the order: a blank name comes
// before a missing game version, that comes before a loading game list, and a missing Forge
// version comes before a loading loader list.
TEST_F(CreateLocalDialogTest, TheFirstBlockingRuleGivesTheMessage) {
  struct Case {
    const char* name;
    const char* instance_name;
    std::optional<std::string> game_version;
    LoaderKind loader;
    std::optional<std::string> loader_version;
    std::function<void(LocalCreateEntries&)> entries;
    std::optional<std::string> message;
  };
  auto none = [](LocalCreateEntries&) {};
  auto game_loading = [](LocalCreateEntries& e) { e.mark_versions_loading(); };
  // The error text "x" is arbitrary: the message is a fixed sentence and does not quote it.
  auto game_failed = [](LocalCreateEntries& e) {
    e.apply_game_versions(GameVersions{"", share_list<GameVersionEntry>({}), share_text("x")});
  };
  auto loading = [](std::string game, LoaderKind loader) {
    // Captures by copy, since the returned function runs long after the arguments of this call are
    // gone.
    return [game, loader](LocalCreateEntries& e) { e.mark_loader_versions_loading(game, loader); };
  };
  auto failed = [](std::string game, LoaderKind loader) {
    // Replays a whole failed load, the request first and then its answer with an error.
    return [game, loader](LocalCreateEntries& e) {
      e.mark_loader_versions_loading(game, loader);
      e.apply_loader_versions(
          LoaderVersions{game, loader, share_list<std::string>({}), share_text("x")});
    };
  };
  // An empty list without an error counts as a successful answer, so Fabric can be submitted with
  // no loader version.
  auto answered_empty = [](LocalCreateEntries& e) {
    e.mark_loader_versions_loading("1.21", L::Fabric);
    e.apply_loader_versions(LoaderVersions{"1.21", L::Fabric, share_list<std::string>({}), {}});
  };
  const std::string empty_name = "Instance name cannot be empty";
  const std::string use_version = "Use Minecraft version";
  const std::string needs_loader = "Loader version is required for Forge and NeoForge";
  // The ideographic space U+3000 counts as blank in a name. The state of a loader list blocks only
  // when both game version and loader match the form: "NeoForge ready" has a failed list for 1.20,
  // but the form is on 1.21, so it passes. Vanilla passes even while a list for its own pair is
  // loading.
  const Case cases[] = {
      {"blank name", " \t\u3000 ", "1.21", L::Vanilla, {}, none, empty_name},
      {"blank name first", "", std::nullopt, L::Forge, {}, game_loading, empty_name},
      {"no version", "Pack", std::nullopt, L::Vanilla, {}, none, use_version},
      {"no version while loading", "Pack", std::nullopt, L::Vanilla, {}, game_loading, use_version},
      {"game versions loading",
       "Pack",
       "1.21",
       L::Vanilla,
       {},
       game_loading,
       "Loading game versions..."},
      {"game versions failed",
       "Pack",
       "1.21",
       L::Fabric,
       {},
       game_failed,
       "Failed to load game versions"},
      {"Forge loading, nothing selected",
       "Pack",
       "1.21",
       L::Forge,
       {},
       loading("1.21", L::Forge),
       needs_loader},
      {"NeoForge, nothing selected", "Pack", "1.21", L::NeoForge, {}, none, needs_loader},
      {"Forge loading with a version kept", "Pack", "1.21", L::Forge, "47.2.0",
       loading("1.21", L::Forge), "Loading loader versions..."},
      {"Fabric loading for the pair",
       "Pack",
       "1.21",
       L::Fabric,
       {},
       loading("1.21", L::Fabric),
       "Loading loader versions..."},
      {"Fabric failed for the pair",
       "Pack",
       "1.21",
       L::Fabric,
       {},
       failed("1.21", L::Fabric),
       "Failed to load loader versions"},
      {"loading for another version",
       "Pack",
       "1.21",
       L::Fabric,
       {},
       loading("1.20", L::Fabric),
       std::nullopt},
      {"failed for another loader",
       "Pack",
       "1.21",
       L::Fabric,
       {},
       failed("1.21", L::Forge),
       std::nullopt},
      {"Fabric, empty list and no error",
       "Pack",
       "1.21",
       L::Fabric,
       {},
       answered_empty,
       std::nullopt},
      {"Vanilla ignores the loader list",
       "Pack",
       "1.21",
       L::Vanilla,
       {},
       loading("1.21", L::Vanilla),
       std::nullopt},
      {"NeoForge ready", "Pack", "1.21", L::NeoForge, "20.4.1", failed("1.20", L::NeoForge),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each row, so that a loading mark or an error from one row cannot block the
    // next.
    testing::FakePageHost h;
    InstancesPage& p = h.page();
    p.create_local_open = true;
    p.instance_name_input.text = c.instance_name;
    p.game_version_select.selected = c.game_version;
    p.create_local_loader = c.loader;
    p.loader_version_select.selected = c.loader_version;
    c.entries(h.entries());
    // The rule is asked directly and then through the view, which must show the same message and
    // disable the submit button exactly when there is one.
    EXPECT_EQ(local_create_validation_message(p), c.message);
    CreateLocalDialogView view = render_create_local_dialog(h);
    EXPECT_EQ(view.message, c.message);
    EXPECT_EQ(view.submit.disabled, c.message.has_value());
  }
}

TEST_F(CreateLocalDialogTest, MessagesFollowTheLanguage) {
  set_ui_language(UiLanguage::Russian);
  // Nothing has selected a game version yet, so with a name filled in the version rule speaks.
  // Clearing the name then brings up the name rule, which is checked earlier.
  page().instance_name_input.text = "Pack";
  EXPECT_EQ(local_create_validation_message(page()), "Выбрать Версия Minecraft");
  page().instance_name_input.text = "";
  EXPECT_EQ(local_create_validation_message(page()), "Имя инстанса не может быть пустым");
}

TEST_F(CreateLocalDialogTest, TheFolderPreviewIsUniqueAmongTheListedFolders) {
  // These two folders are taken, so names that reduce to them need a number at the end.
  auto cards = share_list<InstanceCard>({card_in("my-world"), card_in("moi-mir")});
  entries();
  page().handles.instances->replace(cards);
  page().create_local_open = true;
  struct Case {
    const char* name;
    std::optional<std::string> line;
  };
  // "My World" reduces to my-world, which the first card holds, so the preview is my-world-2.
  // Cyrillic is transliterated: "Мой мир" gives moi-mir, also taken, hence moi-mir-2. Underscores
  // and dots turn into hyphens, a name with nothing usable falls back to "instance", and a blank
  // name has no preview line.
  const Case cases[] = {
      {"My World", "Folder name: my-world-2"},
      {"  My World \u00a0", "Folder name: my-world-2"},
      {"Мой мир", "Folder name: moi-mir-2"},
      {"New_pack.v2", "Folder name: new-pack-v2"},
      {"!!!", "Folder name: instance"},
      {" \t ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page().instance_name_input.text = c.name;
    CreateLocalDialogView view = render_create_local_dialog(host);
    EXPECT_EQ(view.folder_line, c.line);
    // The view carries the text as typed; trimming it here would change the input under the user's
    // cursor.
    EXPECT_EQ(view.name, c.name);
  }
  set_ui_language(UiLanguage::Russian);
  // Only the label is translated, the folder name stays the same.
  page().instance_name_input.text = "My World";
  EXPECT_EQ(render_create_local_dialog(host).folder_line, "Имя папки: my-world-2");
}

TEST_F(CreateLocalDialogTest, CreateSendsTheTrimmedNameClosesAndKeepsTheForm) {
  ready(" \u3000Мой мир\t");
  // Set after the render in ready(), with no loader list requested, so nothing about the loader
  // blocks the submit.
  page().create_local_loader = L::Fabric;
  page().loader_version_select.selected = "0.16.0";
  page().show_local_create_snapshots = true;
  CreateLocalDialogView view = render_create_local_dialog(host);
  ASSERT_FALSE(view.submit.disabled);
  // Taken just before the click, to show that the click itself reports a change to the host.
  int changes = host.changes;
  view.submit.on_click();
  EXPECT_EQ(host.sent(), (Strings{"CreateLocalInstance(Мой мир|1.21|fabric|0.16.0)"}));
  EXPECT_FALSE(page().create_local_open);
  EXPECT_GT(host.changes, changes);
  // The trimming applies to the command alone. The stored text keeps its spaces, and the other
  // choices survive the closing too.
  EXPECT_EQ(page().instance_name_input.text, " \u3000Мой мир\t");
  EXPECT_EQ(page().create_local_loader, L::Fabric);
  EXPECT_EQ(page().game_version_select.selected, "1.21");
  EXPECT_EQ(page().loader_version_select.selected, "0.16.0");
  EXPECT_TRUE(page().show_local_create_snapshots);
}

TEST_F(CreateLocalDialogTest, TheLoaderVersionIsSentWhenThereIsOne) {
  struct Case {
    const char* name;
    LoaderKind loader;
    std::optional<std::string> loader_version;
    const char* sent;
  };
  const Case cases[] = {
      {"Fabric with none", L::Fabric, std::nullopt, "CreateLocalInstance(Pack|1.21|fabric|<none>)"},
      {"Vanilla after a Forge version", L::Vanilla, "47.2.0",
       "CreateLocalInstance(Pack|1.21|vanilla|47.2.0)"},
      {"Vanilla alone", L::Vanilla, std::nullopt, "CreateLocalInstance(Pack|1.21|vanilla|<none>)"},
      {"Forge", L::Forge, "47.2.0", "CreateLocalInstance(Pack|1.21|forge|47.2.0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened again for each row, because a successful submit closes the form.
    page().create_local_open = true;
    page().instance_name_input.text = "Pack";
    page().game_version_select.selected = "1.21";
    page().create_local_loader = c.loader;
    page().loader_version_select.selected = c.loader_version;
    submit_create_local(host, page().handles.commands);
    EXPECT_EQ(host.sent(), Strings{c.sent});
    EXPECT_FALSE(page().create_local_open);
  }
  // The whole command, not only its spelling.
  page().create_local_open = true;
  // Uses the form as the last table row left it, which is Forge with 47.2.0.
  submit_create_local(host, page().handles.commands);
  auto last = host.last_sent();
  // Must stop the test here, as the next line dereferences the optional.
  ASSERT_TRUE(last);
  auto* create = std::get_if<backend_command::CreateLocalInstance>(&*last);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->name, "Pack");
  EXPECT_EQ(create->game_version, "1.21");
  EXPECT_EQ(create->loader, L::Forge);
  EXPECT_EQ(create->loader_version, "47.2.0");
}

// Calls the submit function directly, past the disabled button, so it shows that the function
// checks the rules itself: no command, no closing and no reported change.
TEST_F(CreateLocalDialogTest, ABlockedCreateDoesNothing) {
  ready("   ");
  int changes = host.changes;
  submit_create_local(host, page().handles.commands);
  EXPECT_EQ(host.sent(), Strings{});
  EXPECT_TRUE(page().create_local_open);
  EXPECT_EQ(host.changes, changes);
}

TEST_F(CreateLocalDialogTest, CreateIsDisabledWhileTheGameListLoadsOrFailed) {
  ready();
  ASSERT_FALSE(render_create_local_dialog(host).submit.disabled);
  mark_game_versions_loading(entries());
  CreateLocalDialogView loading = render_create_local_dialog(host);
  EXPECT_EQ(loading.game_version_area, VersionArea::Loading);
  EXPECT_TRUE(loading.submit.disabled);

  // The 1.21 selected by ready() does not help: the error alone turns the area to Error and
  // disables the submit.
  games("1.21", {}, share_text("HTTP 503 from the version manifest"));
  CreateLocalDialogView failed = render_create_local_dialog(host);
  EXPECT_EQ(failed.game_version_area, VersionArea::Error);
  EXPECT_EQ(failed.game_versions_error, "HTTP 503 from the version manifest");
  EXPECT_TRUE(failed.submit.disabled);
  EXPECT_EQ(failed.reload.id, "reload-local-create-versions");
  EXPECT_EQ(failed.reload.label, "Reload");

  // The click marks the list as loading and clears the old error at once, before any answer, so
  // the next render already shows the loading state.
  failed.reload.on_click();
  EXPECT_EQ(host.sent(), Strings{"LoadGameVersions"});
  EXPECT_TRUE(entries().value().versions_loading);
  EXPECT_FALSE(entries().value().versions_error);
  EXPECT_EQ(render_create_local_dialog(host).game_version_area, VersionArea::Loading);
}

TEST_F(CreateLocalDialogTest, TheChosenLoaderIsDisabledAndPickingOneAsksForItsVersions) {
  ready();
  CreateLocalDialogView view = render_create_local_dialog(host);
  ASSERT_EQ(view.loader_buttons.size(), 4u);
  Strings ids, labels;
  for (const auto& b : view.loader_buttons) {
    ids.push_back(b.id);
    labels.push_back(b.label);
    // The chosen loader is the one button that is disabled; a fresh form starts on Vanilla.
    EXPECT_EQ(b.disabled, b.id == "create-local-loader-vanilla") << b.id;
  }
  EXPECT_EQ(ids, (Strings{"create-local-loader-vanilla", "create-local-loader-fabric",
                          "create-local-loader-forge", "create-local-loader-neoforge"}));
  EXPECT_EQ(labels, (Strings{"Vanilla", "Fabric", "Forge", "NeoForge"}));
  EXPECT_FALSE(view.loader_version_section);

  // A leftover value, planted to see whether picking another loader clears it.
  page().loader_version_select.selected = "47.2.0";
  button(view.loader_buttons, "create-local-loader-neoforge").on_click();
  EXPECT_EQ(page().create_local_loader, L::NeoForge);
  EXPECT_EQ(host.sent(), Strings{"LoadLoaderVersions(1.21, neoforge)"});
  // The loader version select is not touched.
  EXPECT_EQ(page().loader_version_select.selected, "47.2.0");
  // The earlier view still describes Vanilla, so the new loader shows only after another render.
  view = render_create_local_dialog(host);
  EXPECT_TRUE(view.loader_version_section);
  EXPECT_EQ(view.loader_version_area, VersionArea::Loading);
  EXPECT_TRUE(button(view.loader_buttons, "create-local-loader-neoforge").disabled);
  EXPECT_FALSE(button(view.loader_buttons, "create-local-loader-vanilla").disabled);

  answer("1.21", L::NeoForge, {}, share_text("no NeoForge for 1.21"));
  view = render_create_local_dialog(host);
  EXPECT_EQ(view.loader_version_area, VersionArea::Error);
  EXPECT_EQ(view.loader_versions_error, "no NeoForge for 1.21");

  // Without a game version a loader pick asks nothing.
  page().game_version_select.selected.reset();
  // This button was rendered while 1.21 was still selected. That it sends nothing shows that the
  // click reads the page's current selection and not the one at render time.
  button(view.loader_buttons, "create-local-loader-fabric").on_click();
  EXPECT_EQ(page().create_local_loader, L::Fabric);
  EXPECT_EQ(host.sent(), Strings{});
}

TEST_F(CreateLocalDialogTest, TheSnapshotCheckboxRefillsTheSelect) {
  open_create_local(host.page());
  games("1.20.4", {{"24w10a", "snapshot"}, {"1.20.4", "release"}});
  page().game_versions_dirty = true;
  CreateLocalDialogView view = render_create_local_dialog(host);
  // With snapshots off only the release is offered, one of the two entries.
  EXPECT_EQ(view.game_version_select.matches.size(), 1u);
  EXPECT_EQ(view.show_snapshots.id, "show-local-create-snapshots");
  EXPECT_FALSE(view.show_snapshots.checked);
  // No dirty flag is set by hand after this click, so the click itself has to bring about the
  // refill from one match to two.
  view.show_snapshots.on_click();
  EXPECT_TRUE(page().show_local_create_snapshots);
  view = render_create_local_dialog(host);
  EXPECT_TRUE(view.show_snapshots.checked);
  EXPECT_EQ(view.game_version_select.matches.size(), 2u);
  // The selection stays on the release although the snapshot stands first in the list.
  EXPECT_EQ(view.game_version_select.selected, "1.20.4");
}

TEST_F(CreateLocalDialogTest, CancelOnlyCloses) {
  ready("Pack");
  page().create_local_loader = L::Forge;
  CreateLocalDialogView view = render_create_local_dialog(host);
  view.cancel.on_click();
  EXPECT_FALSE(page().create_local_open);
  EXPECT_EQ(page().instance_name_input.text, "Pack");
  EXPECT_EQ(page().create_local_loader, L::Forge);
  EXPECT_EQ(page().game_version_select.selected, "1.21");
  // The start-up commands were dropped in ready(), so an empty list means that neither the render
  // nor the cancel sent anything.
  EXPECT_EQ(host.sent(), Strings{});
}

// The render refills a select only when its list changed, then the flag
// is spent.
TEST_F(CreateLocalDialogTest, TheRenderConsumesTheDirtyFlags) {
  open_create_local(host.page());
  page().create_local_loader = L::Fabric;
  games("1.21", {{"1.21", "release"}});
  // The list has arrived but its flag is not set, so this render must leave the select empty.
  render_create_local_dialog(host);
  EXPECT_EQ(page().game_version_select.selected, std::nullopt);
  page().game_versions_dirty = true;
  render_create_local_dialog(host);
  EXPECT_FALSE(page().game_versions_dirty);
  EXPECT_EQ(page().game_version_select.selected, "1.21");
  // Filling the select chose 1.21, and with Fabric as the loader that choice asks for its loader
  // versions. No one clicked a loader button here.
  EXPECT_EQ(host.sent(), (Strings{"LoadGameVersions", "LoadLoaderVersions(1.21, fabric)"}));

  // The same two steps for the loader select: without the flag nothing is selected, with it the
  // first version is.
  answer("1.21", L::Fabric, {"0.16.0"});
  render_create_local_dialog(host);
  EXPECT_EQ(page().loader_version_select.selected, std::nullopt);
  page().loader_versions_dirty = true;
  render_create_local_dialog(host);
  EXPECT_FALSE(page().loader_versions_dirty);
  EXPECT_EQ(page().loader_version_select.selected, "0.16.0");
}

// The page's render draws the dialog after each change of the lists and
// of what its controls change.
TEST_F(CreateLocalDialogTest, TheControllerFollowsTheListsAndOffersOnlyEnabledButtons) {
  // The event queue that drain_events() works through needs an application object, so this comes
  // before the page is made.
  testing::qt_core_app();
  auto page = testing::page_with_parts(host, {kCreateLocalPart});
  auto& controller = testing::page_part<CreateLocalController>(*page, kCreateLocalPart);
  EXPECT_FALSE(controller.open());
  // Closed: the lists wait.
  games("1.21", {{"1.21", "release"}});
  testing::drain_events();
  // While the form is closed the flag stays set and the select stays empty.
  EXPECT_TRUE(page->page().game_versions_dirty);
  EXPECT_EQ(page->page().game_version_select.selected, std::nullopt);

  open_create_local(page->page());
  // The opening changes only the page's state, so the render is called by hand to bring the
  // controller up to date.
  page->render();
  EXPECT_TRUE(controller.open());
  // Opening asks for the game versions again, so the list that arrived before does not count and
  // the form waits.
  EXPECT_EQ(controller.gameVersionArea(), "loading");
  // click() answers false for a button that is absent or disabled. While the list loads there is
  // nothing to reload and no snapshot checkbox.
  EXPECT_FALSE(controller.click("reload-local-create-versions"));
  EXPECT_FALSE(controller.click("show-local-create-snapshots"));
  games("1.21", {{"1.21", "release"}, {"24w10a", "snapshot"}});
  testing::drain_events();
  EXPECT_EQ(controller.gameVersionArea(), "select");
  EXPECT_EQ(controller.gameVersion(), "1.21");
  EXPECT_EQ(controller.gameVersions(), QStringList{"1.21"});

  EXPECT_FALSE(controller.click("create-local-loader-vanilla"));
  ASSERT_TRUE(controller.click("create-local-loader-forge"));
  testing::drain_events();
  EXPECT_EQ(controller.loaderVersionArea(), "loading");
  answer("1.21", L::Forge, {"51.0.1", "51.0.0"});
  testing::drain_events();
  EXPECT_EQ(controller.loaderVersion(), "51.0.1");
  EXPECT_EQ(controller.loaderVersions(), (QStringList{"51.0.1", "51.0.0"}));
  // The leading space in the search is ignored, and the list narrows to the one match.
  controller.searchVersions("create-local-loader-version", " 51.0.0");
  testing::drain_events();
  EXPECT_EQ(controller.loaderVersions(), QStringList{"51.0.0"});
  // Replaces the 51.0.1 selected by default; the command at the end must carry 51.0.0.
  controller.confirmVersion("create-local-loader-version", "51.0.0");
  testing::drain_events();

  EXPECT_TRUE(controller.click("show-local-create-snapshots"));
  testing::drain_events();
  EXPECT_EQ(controller.gameVersions(), (QStringList{"1.21", "24w10a"}));
  EXPECT_TRUE(controller.showSnapshots());

  // The name is still blank, so the submit is refused although both versions are chosen.
  EXPECT_FALSE(controller.click("submit-create-local"));
  controller.setInstanceName("  Pack ");
  testing::drain_events();
  EXPECT_EQ(controller.folderLine(), "Folder name: pack");
  EXPECT_FALSE(controller.submitDisabled());
  EXPECT_TRUE(controller.click("submit-create-local"));
  testing::drain_events();
  EXPECT_FALSE(controller.open());
  // Nothing has read the commands before, so this is the whole session in order. Searching,
  // confirming a version and showing snapshots sent nothing.
  EXPECT_EQ(host.sent(), (Strings{"LoadGameVersions", "LoadLoaderVersions(1.21, forge)",
                                  "CreateLocalInstance(Pack|1.21|forge|51.0.0)"}));
  // Closed, nothing is offered.
  EXPECT_FALSE(controller.click("cancel-create-local"));
}

}  // namespace
}  // namespace korvel
