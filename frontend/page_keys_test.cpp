/*
 * Checks the choice of control for Escape and Enter without a window, as plain function calls.
 * Each test runs a table of cases: `view_of` turns the open views of a case into the page view,
 * and the id returned is compared with the one expected. Ids and part names are written out as
 * literals, so changing one of the constants behind them shows up here.
 */
#include "frontend/page_keys.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// The defaults describe a page with nothing open, so a case names only what it opens. Designated
// initializers must follow the order of these fields.
struct Open {
  bool create = false;
  SideElement side = SideElement::None;
  bool sign_in = false;
  bool advanced = false;
};

// Fields not set here keep the view's defaults; the two functions under test read only these four.
InstancesPageView view_of(Open open) {
  InstancesPageView view;
  view.create_local_open = open.create;
  view.side = open.side;
  view.sign_in_shown = open.sign_in;
  view.advanced_accounts_shown = open.advanced;
  return view;
}

// The focus decides only when the dialog and a side element are both open without an overlay; the
// other cases vary it to show that it has no effect there.
TEST(PageKeysTest, EscapeClosesTheViewOnTop) {
  using S = SideElement;
  struct Case {
    const char* name;
    Open open;
    // Name of the part that holds the focus, empty for none.
    const char* focused;
    std::optional<std::string> clicks;
  };
  const Case cases[] = {
      {"nothing open", {}, "", std::nullopt},
      {"nothing open, focus left in a closed panel", {}, "accounts", std::nullopt},
      {"details", {.side = S::Details}, "", "close-instance-details"},
      {"backends", {.side = S::Backends}, "backends", "close-backend-settings"},
      {"accounts", {.side = S::Accounts}, "", "close-accounts"},
      {"settings", {.side = S::Settings}, "", "close-global-settings"},
      {"create dialog", {.create = true}, "create-local", "cancel-create-local"},
      // Side by side: the one the focus is in, else the dialog.
      {"dialog and panel, focus nowhere",
       {.create = true, .side = S::Backends},
       "",
       "cancel-create-local"},
      {"dialog and panel, focus in the panel",
       {.create = true, .side = S::Backends},
       "backends",
       "close-backend-settings"},
      {"dialog and panel, focus in the dialog",
       {.create = true, .side = S::Details},
       "create-local",
       "cancel-create-local"},
      {"dialog and panel, focus in another, closed panel",
       {.create = true, .side = S::Settings},
       "accounts",
       "cancel-create-local"},
      // The overlays lie over everything, wherever the focus is.
      {"sign-in over both",
       {.create = true, .side = S::Accounts, .sign_in = true},
       "accounts",
       "auth-cancel"},
      {"advanced accounts over the sign-in",
       {.side = S::Accounts, .sign_in = true, .advanced = true},
       "accounts",
       "close-advanced-accounts"},
      {"advanced accounts", {.side = S::Accounts, .advanced = true}, "", "close-advanced-accounts"},
  };
  for (const auto& c : cases) {
    // All cases share one expectation, so the trace is what tells which of them failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_control(view_of(c.open), c.focused), c.clicks);
  }
}

// Each input with a button appears twice, once with its view open and once with it closed, since
// the name alone must not be enough.
TEST(PageKeysTest, EnterPressesTheButtonBesideAnOpenInput) {
  using S = SideElement;
  struct Case {
    Open open;
    const char* input;
    // `nullopt` means that Enter clicks nothing, which is not equal to an empty id.
    std::optional<std::string> clicks;
  };
  const Case cases[] = {
      {{.side = S::Backends}, "manifest_url", "backend-panel-add"},
      {{.side = S::Accounts}, "offline_nickname", "settings-add-offline"},
      {{.create = true}, "instance_name", "submit-create-local"},
      // An input that keeps the focus after its view closed.
      {{.side = S::Accounts}, "manifest_url", std::nullopt},
      {{.create = true, .side = S::Backends}, "offline_nickname", std::nullopt},
      {{.side = S::Accounts}, "instance_name", std::nullopt},
      // Inputs without such a button.
      {{.side = S::Details}, "memory", std::nullopt},
      {{.side = S::Accounts, .advanced = true}, "telegram_base_url", std::nullopt},
  };
  for (const auto& c : cases) {
    // An input can occur in two cases; the expected value in the failure message tells them apart,
    // an id for the open view and `nullopt` for the closed one.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(enter_control(view_of(c.open), c.input), c.clicks);
  }
}

}  // namespace
}  // namespace korvel
