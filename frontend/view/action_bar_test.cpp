/*
 * Tests the action bar in two halves. The first builds the buttons from backend rows and checks
 * order, labels in both languages and what a click carries. The second applies panel toggles to a
 * page prepared in a known state and compares it with an expected page, so that unrelated fields
 * are covered too.
 */
#include "frontend/view/action_bar.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "utils/ui_language.hpp"

namespace korvel {
namespace {

class ActionBarViewTest : public ::testing::Test {
 protected:
  // The language is shared by the whole process; restoring English keeps these tests from
  // affecting others.
  void TearDown() override { set_ui_language(UiLanguage::English); }
};

// Only the status is set, since nothing else in a row affects the buttons.
std::vector<BackendRow> rows(std::initializer_list<CatalogStatus> statuses) {
  std::vector<BackendRow> out;
  for (auto s : statuses) out.push_back(BackendRow{.status = s});
  return out;
}

// Empty for a button that carries a command, so comparing the result with a toggle fails cleanly
// instead of throwing.
std::optional<PanelToggle> toggle_of(const ActionBarButton& button) {
  if (auto* t = std::get_if<PanelToggle>(&button.click)) return *t;
  return std::nullopt;
}

// A single loading catalog is enough, wherever it stands in the list; "loading last" guards
// against a check that stops at the first row. An ended or never started fetch leaves the button
// enabled.
TEST_F(ActionBarViewTest, RefreshFollowsTheCatalogStates) {
  using S = CatalogStatus;
  struct Case {
    const char* name;
    std::vector<BackendRow> backends;
    bool refreshing;
  };
  const Case cases[] = {
      {"no backends", rows({}), false},
      {"one loading", rows({S::Loading}), true},
      {"one loading among loaded", rows({S::Loaded, S::Loading, S::Loaded}), true},
      {"loading last", rows({S::Failed, S::Offline, S::Loading}), true},
      {"all ended", rows({S::Loaded, S::Failed, S::Offline}), false},
      {"not fetched yet", rows({S::None, S::Loaded}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(catalogs_refreshing(c.backends), c.refreshing);
    for (auto language : {UiLanguage::English, UiLanguage::Russian}) {
      set_ui_language(language);
      auto buttons = action_bar_buttons(c.backends);
      ASSERT_EQ(buttons.size(), 4u);
      const auto& refresh = buttons[3];
      EXPECT_EQ(refresh.id, "refresh");
      EXPECT_EQ(refresh.disabled, c.refreshing);
      const char* label = language == UiLanguage::Russian
                              ? (c.refreshing ? "Обновление..." : "Обновить")
                              : (c.refreshing ? "Refreshing..." : "Refresh");
      EXPECT_EQ(refresh.label, label);
      auto* command = std::get_if<BackendCommand>(&refresh.click);
      ASSERT_NE(command, nullptr);
      EXPECT_TRUE(std::holds_alternative<backend_command::Refresh>(*command));
      // A running refresh disables its own button alone; the panels must remain reachable
      // meanwhile.
      for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(buttons[i].disabled) << buttons[i].id;
    }
  }
}

TEST_F(ActionBarViewTest, PanelButtonsInOrderInBothLanguages) {
  struct Expected {
    const char* id;
    const char* ru;
    const char* en;
    PanelToggle toggle;
  };
  const Expected expected[] = {
      {"open-settings", "Настройки", "Settings", PanelToggle::Settings},
      {"open-backends", "Настроить бэкенды", "Configure backends", PanelToggle::Backends},
      {"open-accounts", "Аккаунты", "Accounts", PanelToggle::Accounts},
  };
  for (auto language : {UiLanguage::English, UiLanguage::Russian}) {
    set_ui_language(language);
    // One catalog is loading here, which must not alter the panel buttons' ids, labels or toggles.
    auto buttons = action_bar_buttons(rows({CatalogStatus::Loading}));
    ASSERT_EQ(buttons.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(buttons[i].id, expected[i].id);
      EXPECT_EQ(buttons[i].label,
                language == UiLanguage::Russian ? expected[i].ru : expected[i].en);
      EXPECT_EQ(toggle_of(buttons[i]), expected[i].toggle);
    }
  }
}

// The four flags a toggle works with, closed by default, so each state below names just what is
// open.
struct Panels {
  bool settings = false, backends = false, accounts = false, advanced = false;
};

// Fields outside the four flags get values that differ from a fresh page's, so a toggle that
// wrongly reset one of them would be noticed.
InstancesPage page_with(Panels p) {
  InstancesPage page;
  page.details_instance_id = "survival";
  page.pending_delete_id = "creative";
  page.java_input_instance_id = "survival";
  page.global_settings_open = p.settings;
  page.backend_settings_open = p.backends;
  page.accounts_open = p.accounts;
  page.advanced_accounts_open = p.advanced;
  page.create_local_open = true;
  page.delete_all_armed = true;
  return page;
}

// What a toggle may change, and what it must leave alone.
auto panel_fields(const InstancesPage& p) {
  // Copies the fields into a tuple to compare them all at once. A page field that isn't listed
  // here isn't checked by the toggle tests.
  return std::tuple(p.details_instance_id, p.pending_delete_id, p.java_input_instance_id,
                    p.global_settings_open, p.backend_settings_open, p.accounts_open,
                    p.advanced_accounts_open, p.create_local_open, p.delete_all_armed);
}

// Covers opening, closing and switching for all three panels. The advanced flag is tried on its
// own as well: it survives a move from accounts to settings and shows again when accounts reopens,
// and only closing the accounts panel clears it.
TEST(PanelToggleTest, TogglesFromEachStartingState) {
  using T = PanelToggle;
  const Panels none{};
  const Panels settings{.settings = true};
  const Panels backends{.backends = true};
  const Panels accounts{.accounts = true};
  const Panels accounts_advanced{.accounts = true, .advanced = true};
  const Panels settings_advanced{.settings = true, .advanced = true};
  const Panels backends_advanced{.backends = true, .advanced = true};
  const Panels advanced{.advanced = true};
  struct Case {
    const char* name;
    Panels start;
    T toggle;
    Panels expected;
  };
  const Case cases[] = {
      {"open settings", none, T::Settings, settings},
      {"open backends", none, T::Backends, backends},
      {"open accounts", none, T::Accounts, accounts},
      {"close settings", settings, T::Settings, none},
      {"settings to backends", settings, T::Backends, backends},
      {"settings to accounts", settings, T::Accounts, accounts},
      {"backends to settings", backends, T::Settings, settings},
      {"close backends", backends, T::Backends, none},
      {"backends to accounts", backends, T::Accounts, accounts},
      {"accounts to settings", accounts, T::Settings, settings},
      {"accounts to backends", accounts, T::Backends, backends},
      {"close accounts", accounts, T::Accounts, none},
      // Closing the accounts panel closes its advanced section too; the
      // other two buttons leave the section as it is.
      {"close accounts and advanced", accounts_advanced, T::Accounts, none},
      {"advanced stays under settings", accounts_advanced, T::Settings, settings_advanced},
      {"advanced stays under backends", accounts_advanced, T::Backends, backends_advanced},
      {"accounts reopen with advanced", settings_advanced, T::Accounts, accounts_advanced},
      {"advanced alone, accounts open", advanced, T::Accounts, accounts_advanced},
      {"advanced alone, settings", advanced, T::Settings, settings_advanced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = page_with(c.start);
    toggle_panel(page, c.toggle);
    // Built by the same helper as the starting page, so both agree on every field the toggle
    // should leave alone; the details id is then the one difference to apply by hand.
    auto expected = page_with(c.expected);
    // The details dialog closes; an armed delete stays armed.
    expected.details_instance_id.reset();
    EXPECT_EQ(panel_fields(page), panel_fields(expected));
  }
}

TEST(PanelToggleTest, AccountsTwiceOpensThenClosesWithItsAdvancedSection) {
  InstancesPage page;
  toggle_panel(page, PanelToggle::Accounts);
  EXPECT_TRUE(page.accounts_open);
  page.advanced_accounts_open = true;
  toggle_panel(page, PanelToggle::Accounts);
  // The flag set by hand above must be gone after the second toggle, which brings the compared
  // fields back to those of a new page.
  EXPECT_EQ(panel_fields(page), panel_fields(InstancesPage{}));
}

}  // namespace
}  // namespace korvel
