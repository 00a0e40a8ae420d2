/*
 * Checks the instances page as plain view data: tests put backend rows and instance cards into the
 * fixture's entities, call the render functions and compare the titles, keys, colours and flags
 * that come back. Rendering takes two steps, first the page and then its groups from that page's
 * view, so a test renders again after it changes an entity or a page flag. Button tests call
 * on_click directly and then look at the page and at the commands sent. The interface language is
 * global state shared with other tests, so the fixture puts English back after each one.
 */
#include "frontend/view/instances_page_view.hpp"

#include <gtest/gtest.h>

#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using testing::backend_row;
using testing::make_card;
using testing::PageFixture;
using Kind = InstanceStatusKind;

// The two sources are on different hosts, so when each is listed once its group title is the bare
// host: "mods.example" and "other.example".
constexpr const char* kOne = "https://mods.example/one/instance_manifest.json";
constexpr const char* kTwo = "https://other.example/m.json";

class InstancesPageViewTest : public ::testing::Test {
 protected:
  // The language outlives the fixture, so a test that stopped in Russian would change the texts
  // the next one expects.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  // Replaces both lists whole, so nothing from an earlier call remains. Table cases therefore do
  // not leak into each other, and publish({}, {}) is the way to delete every instance.
  void publish(std::vector<BackendRow> rows, std::vector<InstanceCard> cards) {
    f.handles().backends->replace(share_list(std::move(rows)));
    f.handles().instances->replace(share_list(std::move(cards)));
  }
  // The window operations go in with the page because a render can also ask for the window to be
  // minimized or activated; it is more than a read.
  InstancesPageView render() {
    return render_instances_page(f.page(), f.host->window_ops, f.ref());
  }
  // Each group as "title: card keys" or "title: <empty text or heading>".
  std::vector<std::string> outline() {
    // Two local cards give "Local: l1 l2", and an unfetched backend gives "a.example: [a.example
    // has not been fetched]". The local group explains itself through empty_text, not empty_state,
    // so without cards it comes out as just "Local:".
    std::vector<std::string> out;
    InstancesPageView view = render();
    for (const auto& g : render_page_groups(view, f.ref())) {
      std::string line = g.title + ":";
      for (const auto& c : g.cards) line += " " + c.key;
      if (g.empty_state) line += " [" + g.empty_state->heading + "]";
      out.push_back(line);
    }
    return out;
  }

  PageFixture f;
};

TEST_F(InstancesPageViewTest, BackendLabels) {
  struct Case {
    const char* name;
    std::vector<const char*> urls;
    std::vector<const char*> labels;
  };
  const Case cases[] = {
      {"alone on its host", {kOne}, {"mods.example"}},
      {"two on one host, a third elsewhere",
       {"https://mods.example/one/", "https://mods.example/two/m.json", kTwo},
       {"mods.example/one", "mods.example/two/m.json", "other.example"}},
      {"a path of just / beside another on its host",
       {"https://mods.example/", "https://mods.example:8443/a//"},
       {"mods.example/", "mods.example:8443/a"}},
      {"two on one host that differ only in the port, the scheme's default not shown",
       {"http://127.0.0.1:8080/data/instance_manifest.json",
        "http://127.0.0.1:9090/data/instance_manifest.json", "http://127.0.0.1:80/data/m.json",
        "https://127.0.0.1:443/other.json", "https://[::1]:8443/m.json", "https://[::1]/m.json"},
       {"127.0.0.1:8080/data/instance_manifest.json", "127.0.0.1:9090/data/instance_manifest.json",
        "127.0.0.1/data/m.json", "127.0.0.1/other.json", "[::1]:8443/m.json", "[::1]/m.json"}},
      {"alone on its host, with a port", {"http://127.0.0.1:8080/m.json"}, {"127.0.0.1"}},
      {"query and fragment are no part of it",
       {"https://h.example/p/?x=1#f", "https://h.example/q"},
       {"h.example/p", "h.example/q"}},
      {"no host", {"data:text/plain,abc"}, {"data:text/plain,abc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BackendRow> rows;
    for (const char* u : c.urls) rows.push_back(backend_row(u));
    // The labels are worked out from the whole list at once, because one row's label depends on
    // how many others share its host. Each is then looked up by URL.
    BackendLabels labels = backend_labels(rows);
    std::vector<std::string> got;
    for (const auto& row : rows) got.push_back(backend_label(labels, row.url));
    EXPECT_EQ(got, std::vector<std::string>(c.labels.begin(), c.labels.end()));
  }
  // A URL missing from the map: its host alone.
  EXPECT_EQ(backend_label({}, builtin_url("https://mods.example/one/")), "mods.example");
}

TEST_F(InstancesPageViewTest, NothingAtAllLeavesTheLocalGroup) {
  set_ui_language(UiLanguage::Russian);
  InstancesPageView view = render();
  // An assertion that stops the test, since groups[0] below would read past the end of an empty
  // list.
  ASSERT_EQ(view.groups.size(), 1u);
  InstanceGroupView local = render_instance_group(view.groups[0], f.ref());
  EXPECT_EQ(local.key, kLocalGroupKey);
  EXPECT_EQ(local.title, "Локальные");
  EXPECT_EQ(local.empty_text,
            "Локальных инстансов пока нет. Нажмите «Добавить локальный», чтобы создать.");
  ASSERT_TRUE(local.header_button);
  EXPECT_EQ(local.header_button->id, "add-local-instance");
  EXPECT_EQ(local.header_button->label, "Добавить локальный");
  // The local group has no backend behind it, so there is no catalog state to show.
  EXPECT_FALSE(local.state);

  // Texts are fixed during rendering, so both the page and the group are rendered again after the
  // switch.
  set_ui_language(UiLanguage::English);
  local = render_instance_group(render().groups[0], f.ref());
  EXPECT_EQ(local.title, "Local");
  EXPECT_EQ(local.empty_text, "No local instances yet. Use Add local to create one.");
  EXPECT_EQ(local.header_button->label, "Add local");
}

// Groups follow the order of the rows and cards keep their own order inside a group. With rows
// kTwo, kOne and cards a, l1, b, c, l2 the result is b, then a c, then l1 l2. A card made without
// a source URL is local, and the local group comes last even when it is empty.
TEST_F(InstancesPageViewTest, GroupsPerBackendInRowOrderThenLocal) {
  struct Case {
    const char* name;
    std::vector<BackendRow> rows;
    std::vector<InstanceCard> cards;
    std::vector<std::string> outline;
  };
  // A Loaded row needs a card to appear, while None, Loading, Offline and Failed keep their group
  // and fill it with an explanation. In the last case the repeated row makes the host look shared,
  // so the title gains its path although there is only one group.
  const Case cases[] = {
      {"cards by source, in entity order, rows in published order",
       {backend_row(kTwo), backend_row(kOne)},
       {make_card("a", Kind::Installed, kOne), make_card("l1"),
        make_card("b", Kind::Available, kTwo), make_card("c", Kind::Available, kOne),
        make_card("l2")},
       {"other.example: b", "mods.example: a c", "Local: l1 l2"}},
      {"loaded without cards is absent",
       {backend_row(kOne, CatalogStatus::Loaded, 3), backend_row(kTwo)},
       {make_card("b", Kind::Available, kTwo)},
       {"other.example: b", "Local:"}},
      {"refreshing with cards shows them",
       {backend_row(kOne, CatalogStatus::Loading)},
       {make_card("a", Kind::Available, kOne)},
       {"mods.example: a", "Local:"}},
      {"a card of an unknown source is not shown",
       {backend_row(kOne)},
       {make_card("x", Kind::Installed, kTwo), make_card("a", Kind::Installed, kOne)},
       {"mods.example: a", "Local:"}},
      {"each state without cards explains itself",
       {backend_row("https://a.example/m.json", CatalogStatus::None),
        backend_row("https://b.example/m.json", CatalogStatus::Loading),
        backend_row("https://c.example/m.json", CatalogStatus::Offline),
        backend_row("https://d.example/m.json", CatalogStatus::Failed)},
       {},
       {"a.example: [a.example has not been fetched]", "b.example: [Refreshing b.example]",
        "c.example: [c.example is offline]", "d.example: [Failed to fetch d.example]", "Local:"}},
      {"a URL listed twice is one group (its host counted twice)",
       {backend_row(kOne), backend_row(kOne)},
       {make_card("a", Kind::Installed, kOne)},
       {"mods.example/one/instance_manifest.json: a", "Local:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.rows, c.cards);
    EXPECT_EQ(outline(), c.outline);
  }
}

// Offline and Failed turn both the state text and the border red; None and Loading colour only the
// state text and keep the ordinary border.
TEST_F(InstancesPageViewTest, EmptyStateTextsAndColours) {
  struct Case {
    CatalogStatus status;
    const char* heading_en;
    const char* heading_ru;
    const char* hint_en;
    const char* hint_ru;
    ThemeColor state;
    ThemeColor border;
  };
  const Case cases[] = {
      {CatalogStatus::None, "h.example has not been fetched", "h.example ещё не загружался",
       "Use Refresh to try fetching this backend.",
       "Нажмите «Обновить», чтобы попробовать загрузить этот бэкенд.", ThemeColor::MutedForeground,
       ThemeColor::Border},
      {CatalogStatus::Loading, "Refreshing h.example", "Обновление h.example",
       "The backend has not returned an instance list yet.",
       "Бэкенд ещё не вернул список инстансов.", ThemeColor::Yellow, ThemeColor::Border},
      {CatalogStatus::Offline, "h.example is offline", "h.example недоступен",
       "Installed instances from this backend will appear here when known locally.",
       "Установленные инстансы с этого бэкенда появятся здесь, если они есть локально.",
       ThemeColor::Red, ThemeColor::Red},
      {CatalogStatus::Failed, "Failed to fetch h.example", "Не удалось загрузить h.example",
       "HTTP 503 {}", "HTTP 503 {}", ThemeColor::Red, ThemeColor::Red},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading_en);
    BackendRow row = backend_row("https://h.example/m.json", c.status);
    // Every case carries this message, but only Failed shows it, as its hint and untranslated. The
    // braces check that it is passed through as data: used as a format string without arguments,
    // it would make fmt throw.
    row.message = share_text("HTTP 503 {}");
    publish({row}, {});
    for (bool ru : {true, false}) {
      set_ui_language(ru ? UiLanguage::Russian : UiLanguage::English);
      InstancesPageView view = render();
      // The backend's group and the local one, which is there although no cards were published.
      ASSERT_EQ(view.groups.size(), 2u);
      InstanceGroupView g = render_instance_group(view.groups[0], f.ref());
      EXPECT_EQ(g.title, "h.example");
      ASSERT_TRUE(g.empty_state);
      EXPECT_EQ(g.empty_state->heading, ru ? c.heading_ru : c.heading_en);
      EXPECT_EQ(g.empty_state->hint, ru ? c.hint_ru : c.hint_en);
      EXPECT_EQ(g.empty_state->border, c.border);
      ASSERT_TRUE(g.state);
      EXPECT_EQ(g.state->color, c.state);
      // The create button and the plain empty_text belong to the local group; a backend group
      // without cards uses empty_state instead.
      EXPECT_FALSE(g.header_button);
      EXPECT_FALSE(g.empty_text);
    }
  }
}

TEST_F(InstancesPageViewTest, UserNamesHiddenForEveryCard) {
  // One card from a backend and one local card, so that both kinds of group are covered.
  publish({backend_row(kOne)}, {make_card("a", Kind::Installed, kOne), make_card("l")});
  f.handles().settings->replace({"en", false, true});
  for (const auto& g : render_page_groups(render(), f.ref())) {
    for (const auto& c : g.cards) EXPECT_FALSE(c.account_row) << c.key;
  }
}

// The snapshot flag starts out true and the version list starts with an error, so that the click
// can be seen to reset both as well as open the dialog and send the request.
TEST_F(InstancesPageViewTest, AddLocalInstanceOpensTheDialogAndAsksForVersions) {
  InstancesPage& page = f.page();
  page.show_local_create_snapshots = true;
  LocalCreateEntries& local = *f.handles().local_create;
  backend_event::GameVersions failed;
  failed.error = share_text("offline");
  local.apply_game_versions(failed);
  int announced = 0;
  // Connected after the failed answer has been applied, so that change is not counted and the
  // click alone accounts for the one announcement.
  QObject::connect(&local, &LocalCreateEntries::gameVersionListChanged, [&] { ++announced; });

  // The local group is last, hence back(). The button is copied out of a temporary view, so its
  // handler has to work after the render that made it is gone.
  ButtonView button = *render().groups.back().header_button;
  EXPECT_FALSE(render().create_local_open);
  button.on_click();
  EXPECT_TRUE(page.create_local_open);
  EXPECT_FALSE(page.show_local_create_snapshots);
  EXPECT_EQ(f.sent(), std::vector<std::string>{"LoadGameVersions"});
  EXPECT_TRUE(local.value().versions_loading);
  EXPECT_FALSE(local.value().versions_error);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(f.host->changes, 1);
  EXPECT_TRUE(render().create_local_open);

  // Asked again on every opening.
  button.on_click();
  // One entry and not two, because sent() gives the commands issued since it was last read.
  EXPECT_EQ(f.sent(), std::vector<std::string>{"LoadGameVersions"});

  // Gone with the page.
  f.host.reset();
  // The handler can outlive its page, so it has to notice that the host is gone and send nothing.
  button.on_click();
  EXPECT_TRUE(f.sent().empty());
}

// The flags are turned on from the lowest precedence to the highest and stay on, so each step
// shows the new panel winning over all those before it: settings, accounts, backends, details.
TEST_F(InstancesPageViewTest, SideElementPrecedenceAndOverlays) {
  publish({}, {make_card("a")});
  InstancesPage& page = f.page();
  EXPECT_EQ(render().side, SideElement::None);
  page.global_settings_open = true;
  EXPECT_EQ(render().side, SideElement::Settings);
  page.accounts_open = true;
  EXPECT_EQ(render().side, SideElement::Accounts);
  page.backend_settings_open = true;
  EXPECT_EQ(render().side, SideElement::Backends);
  page.details_instance_id = "a";
  EXPECT_EQ(render().side, SideElement::Details);
  // Its instance deleted: the details go, the panel whose flag is set shows.
  publish({}, {});
  EXPECT_EQ(render().side, SideElement::Backends);
  // The stale id is cleared and not merely passed over, while the lower flags keep their values
  // and decide what shows once the panels above them close.
  EXPECT_EQ(page.details_instance_id, std::nullopt);
  EXPECT_TRUE(page.accounts_open && page.global_settings_open);

  InstancesPageView view = render();
  EXPECT_FALSE(view.sign_in_shown);
  EXPECT_FALSE(view.advanced_accounts_shown);
  page.advanced_accounts_open = true;
  // The sign-in overlay follows the prompt held by the auth entity and goes away with clear(),
  // whereas the advanced accounts overlay appears once its flag on the page is set.
  f.handles().auth->set_prompt(AuthTargetAddAccount{},
                               AuthPrompt{AuthPromptLink{"https://login.example/a"}});
  view = render();
  EXPECT_TRUE(view.sign_in_shown);
  EXPECT_TRUE(view.advanced_accounts_shown);
  f.handles().auth->clear();
  EXPECT_FALSE(render().sign_in_shown);
}

TEST_F(InstancesPageViewTest, RenderKeepsTheWindowBookkeeping) {
  f.handles().settings->replace({"en", true, false});
  publish({}, {make_card("a", Kind::Running)});
  render();
  // A second render with the same running card adds no call. The window reacts to a change between
  // renders, here to Running and later from Running to Installed, and not to the state itself, or
  // it would be minimized again on every frame.
  render();
  EXPECT_EQ(f.host->window_ops.calls, std::vector<std::string>{"minimize"});
  publish({}, {make_card("a", Kind::Installed)});
  render();
  EXPECT_EQ(f.host->window_ops.calls, (std::vector<std::string>{"minimize", "activate"}));
}

}  // namespace
}  // namespace korvel
