/*
 * Exercises the details panel that render_instance_details builds for one instance card: action
 * buttons, account chooser, optional mods, status text and the folder and log links. A test builds
 * a card, renders it against a fake page host, calls on_click handlers of the returned view, then
 * reads what the host recorded: commands, page changes, opened paths and notifications. A view is
 * a snapshot of the card, the page and the UI language, so tests render again after changing one
 * of them. The page lives in the fixture's host, which is how an armed deletion carries over from
 * one render to the next.
 */
#include "frontend/view/instance_details.hpp"

#include <gtest/gtest.h>

#include "frontend/view/task_progress_rows.hpp"
#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "testing/qt_support.hpp"
#include "utils/ui_language.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

using Kind = InstanceStatusKind;
using testing::ScriptedPathPrompt;

// Version 3 UUIDs are derived from the name, so the same name gives the same id on each call. The
// tests rely on this when they rebuild the expected button ids and account references.
Uuid uuid(const char* name) { return Uuid::new_v3(Uuid::kNamespaceDns, name); }

// A card with a manifest URL counts as a backend instance, one without as local. The display name
// differs from the key ("Display p" against "p"), so a mix-up of title and id shows up in the
// checks.
InstanceCard card_of(std::string key, Kind status, bool installed, bool from_backend) {
  std::optional<std::string> source;
  if (from_backend) source = "https://packs.example/data/instance_manifest.json";
  InstanceCard c = testing::make_card(key, status, std::move(source));
  c.display_name = share_text("Display " + key);
  c.installed = installed;
  return c;
}

// Rows made from the same provider_id text share a UUID and differ by name alone, as "Steve" and
// "Alex" do in ChooserMarks.
AccountRow account(const char* provider_id, std::string name, AuthProviderConfig provider) {
  return testing::account_row(uuid(provider_id), std::move(name), std::move(provider));
}

class InstanceDetailsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::qt_core_app(); }
  // The UI language is state outside the fixture. Without this reset a test that switched to
  // Russian would change the labels seen by the next one; TearDown runs even after a failed ASSERT
  // has left the test body.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  // The handlers in the returned view act on the fixture's host, so several views rendered in one
  // test all change the same page.
  InstanceDetailsView render(const InstanceCard& card, std::vector<AccountRow> accounts = {}) {
    return render_instance_details(host, card, std::move(accounts), prompt);
  }

  // Toast timers long enough never to fire during a test.
  testing::FakePageHost host{testing::FakePageOptions{.entities = EntityOptions{{}, 1e4}}};
  ScriptedPathPrompt prompt;
};

// One render per row, with an empty account list throughout. Installed is still playable in the
// row without a note, so it is the card's account note, not the list of accounts, that takes Play
// away.
TEST_F(InstanceDetailsTest, ActionRulesOverEveryStatus) {
  struct Case {
    Kind status;
    bool installed;
    bool from_backend;
    // Puts an account note on the card. It disables Play where the status alone would allow it:
    // Installed is playable without the note and not with it.
    bool note;
    // False just for Installed, Message and Orphaned without a note. An Outdated instance cannot
    // be played even when it is local and has no Update button either.
    bool play_disabled;
    // False for Running alone; a Launching instance cannot be killed yet.
    bool kill_disabled;
    // Absent for a local instance.
    std::optional<bool> resync_disabled;
    // The button's id tells the two variants apart: "detail-remove-p" for a local creation that
    // failed before it was installed, "detail-delete-p" for the other rows.
    const char* delete_id;
    // True while the instance is busy (Installing, Launching, Running) and where a backend
    // instance is not installed. The remove button stays enabled although nothing is installed.
    bool delete_disabled;
    // Needs both an Outdated status and a backend to update from.
    bool update;
    // True for Available alone. The Installing and Failed rows keep the folder reachable even with
    // `installed` false.
    bool folder_disabled;
  };
  // The rows are positional, and swapping two neighbouring bool fields in Case would still compile
  // while changing what each row means.
  const Case cases[] = {
      {Kind::Available, false, true, false, true, true, false, "detail-delete-p", true, false,
       true},
      {Kind::Installed, true, true, false, false, true, false, "detail-delete-p", false, false,
       false},
      {Kind::Outdated, true, true, false, true, true, false, "detail-delete-p", false, true, false},
      {Kind::Outdated, true, false, false, true, true, std::nullopt, "detail-delete-p", false,
       false, false},
      {Kind::Installing, false, true, false, true, true, true, "detail-delete-p", true, false,
       false},
      {Kind::Installing, true, true, false, true, true, true, "detail-delete-p", true, false,
       false},
      {Kind::Failed, false, true, false, true, true, false, "detail-delete-p", true, false, false},
      // A failed local creation that never got installed is removed, never deleted.
      {Kind::Failed, false, false, false, true, true, std::nullopt, "detail-remove-p", false, false,
       false},
      {Kind::Failed, true, false, false, true, true, std::nullopt, "detail-delete-p", false, false,
       false},
      {Kind::Launching, true, true, false, true, true, false, "detail-delete-p", true, false,
       false},
      {Kind::Running, true, true, false, true, false, false, "detail-delete-p", true, false, false},
      {Kind::Message, true, true, false, false, true, false, "detail-delete-p", false, false,
       false},
      {Kind::Orphaned, true, false, false, false, true, std::nullopt, "detail-delete-p", false,
       false, false},
      // Without a usable account nothing plays.
      {Kind::Installed, true, true, true, true, true, false, "detail-delete-p", false, false,
       false},
      {Kind::Message, true, false, true, true, true, std::nullopt, "detail-delete-p", false, false,
       false},
  };
  for (const auto& c : cases) {
    InstanceCard card = card_of("p", c.status, c.installed, c.from_backend);
    if (c.note) card.account_note = share_text("Select a compatible account.");
    InstanceDetailsView v = render(card);
    const DetailsActions& a = v.actions;
    // Identifies the failing row, with the status as its enum number followed by the flags, for
    // example "<number> installed backend note".
    std::string what = std::to_string(static_cast<int>(c.status)) +
                       (c.installed ? " installed" : "") +
                       (c.from_backend ? " backend" : " local") + (c.note ? " note" : "");
    EXPECT_EQ(a.play.id, "detail-play-p");
    EXPECT_EQ(a.play.disabled, c.play_disabled) << what;
    EXPECT_EQ(a.kill.disabled, c.kill_disabled) << what;
    // Fatal checks, because the block below dereferences both optionals whenever the row expects a
    // value. A failure here ends the test, so the later rows are not run.
    ASSERT_EQ(a.resync.has_value(), c.resync_disabled.has_value()) << what;
    ASSERT_EQ(a.hard_resync.has_value(), c.resync_disabled.has_value()) << what;
    if (c.resync_disabled) {
      EXPECT_EQ(a.resync->disabled, *c.resync_disabled) << what;
      EXPECT_EQ(a.hard_resync->disabled, *c.resync_disabled) << what;
    }
    EXPECT_EQ(a.delete_or_remove.id, c.delete_id) << what;
    EXPECT_EQ(a.delete_or_remove.disabled, c.delete_disabled) << what;
    EXPECT_EQ(a.update.has_value(), c.update) << what;
    EXPECT_EQ(a.account_note.has_value(), c.note) << what;
    EXPECT_EQ(v.open_folder.disabled, c.folder_disabled) << what;
    EXPECT_FALSE(v.open_logs.disabled) << what;
  }
}

// An Outdated backend card is used because it is the one kind that has an Update button besides
// the other four. Play and Kill are disabled in this state, yet their handlers still send:
// `disabled` is a flag for the button's presentation, and on_click does not consult it.
TEST_F(InstanceDetailsTest, ActionButtonsSendTheirCommands) {
  InstanceCard card = card_of("p", Kind::Outdated, true, true);
  InstanceDetailsView v = render(card);
  EXPECT_EQ(v.actions.update->label, "Update");
  v.actions.play.on_click();
  v.actions.kill.on_click();
  v.actions.resync->on_click();
  v.actions.hard_resync->on_click();
  v.actions.update->on_click();
  auto sent = host.take_commands();
  // Commands arrive in click order, so the indexes below follow the five clicks above. The check
  // is fatal because those indexes need five entries.
  ASSERT_EQ(sent.size(), 5u);
  // std::get throws when the variant holds another command, so the type of each command is checked
  // along with its fields.
  auto& launch = std::get<backend_command::Launch>(sent[0]);
  EXPECT_EQ(launch.instance, "p");
  EXPECT_EQ(launch.account, std::nullopt);
  EXPECT_EQ(std::get<backend_command::StopInstance>(sent[1]).instance, "p");
  // Both resync buttons send the same Install command in the same mode; the `hard` flag is the
  // whole difference. Update is an Install too, but in the mode that launches afterwards.
  auto& resync = std::get<backend_command::Install>(sent[2]);
  EXPECT_EQ(resync.mode, InstallMode::Resync);
  EXPECT_FALSE(resync.hard);
  auto& hard = std::get<backend_command::Install>(sent[3]);
  EXPECT_EQ(hard.mode, InstallMode::Resync);
  EXPECT_TRUE(hard.hard);
  auto& update = std::get<backend_command::Install>(sent[4]);
  EXPECT_EQ(update.instance, "p");
  EXPECT_EQ(update.mode, InstallMode::InstallThenLaunch);
  EXPECT_FALSE(update.hard);
  // None of them touches the page.
  EXPECT_EQ(host.changes, 0);
}

// Deleting takes two clicks. The first stores the card's id in pending_delete_id, the second sends
// the command if that id still belongs to the same card. The page holds a single pending id, so
// arming B disarms A.
TEST_F(InstanceDetailsTest, DeleteOnAThenBArmsB) {
  InstancesPage& page = host.page();
  InstanceCard a = card_of("a", Kind::Installed, true, true);
  InstanceCard b = card_of("b", Kind::Installed, true, true);
  page.details_instance_id = "a";
  render(a).actions.delete_or_remove.on_click();
  EXPECT_EQ(page.pending_delete_id, "a");
  page.details_instance_id = "b";
  // The pending id is still "a" here, so B has to render unarmed and its first click may only arm
  // it.
  InstanceDetailsView vb = render(b);
  EXPECT_EQ(vb.actions.delete_or_remove.label, "Delete");
  EXPECT_EQ(vb.actions.delete_hint, std::nullopt);
  vb.actions.delete_or_remove.on_click();
  EXPECT_EQ(page.pending_delete_id, "b");
  EXPECT_TRUE(host.take_commands().empty());
  // One change for each of the two arming clicks. The direct assignments to details_instance_id
  // bypass the host's update path and are not counted.
  EXPECT_EQ(host.changes, 2);

  EXPECT_EQ(render(a).actions.delete_or_remove.label, "Delete");
  vb = render(b);
  EXPECT_EQ(vb.actions.delete_or_remove.label, "Confirm Delete");
  EXPECT_EQ(vb.actions.delete_hint, "Click Confirm Delete to remove this instance from disk.");
  set_ui_language(UiLanguage::Russian);
  EXPECT_EQ(render(b).actions.delete_or_remove.label, "Подтвердить удаление");
  // This view was rendered in English after B was armed; switching the language since then changes
  // its labels no more than it changes what its handler does.
  vb.actions.delete_or_remove.on_click();
  auto deleted = host.sent_of<backend_command::DeleteInstance>();
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].instance, "b");
  EXPECT_EQ(page.pending_delete_id, std::nullopt);
  EXPECT_EQ(page.details_instance_id, std::nullopt);
  // Sending the command, disarming and closing the details add a single page change to the two
  // from arming.
  EXPECT_EQ(host.changes, 3);
}

// Closing clears the details id and leaves pending_delete_id alone. Reopening the same instance
// therefore shows it already armed, and a single further click sends the deletion.
TEST_F(InstanceDetailsTest, ArmedDeleteOutlivesClosingTheDetails) {
  InstancesPage& page = host.page();
  InstanceCard a = card_of("a", Kind::Installed, true, true);
  page.details_instance_id = "a";
  InstanceDetailsView v = render(a);
  v.actions.delete_or_remove.on_click();
  v.close.on_click();
  EXPECT_EQ(page.details_instance_id, std::nullopt);
  EXPECT_EQ(page.pending_delete_id, "a");
  page.details_instance_id = "a";
  render(a).actions.delete_or_remove.on_click();
  EXPECT_EQ(host.sent_of<backend_command::DeleteInstance>().size(), 1u);
}

// Remove works on the first click, without arming or a hint, and cancels the operation instead of
// sending DeleteInstance.
TEST_F(InstanceDetailsTest, RemoveCancelsAndCloses) {
  host.page().details_instance_id = "p";
  InstanceCard card = card_of("p", Kind::Failed, false, false);
  card.status.text = share_text("download failed");
  InstanceDetailsView v = render(card);
  EXPECT_EQ(v.actions.delete_or_remove.label, "Remove");
  EXPECT_EQ(v.actions.delete_hint, std::nullopt);
  v.actions.delete_or_remove.on_click();
  auto sent = host.sent_of<backend_command::CancelOperation>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].instance, "p");
  EXPECT_EQ(host.page().details_instance_id, std::nullopt);
  EXPECT_EQ(host.page().pending_delete_id, std::nullopt);
  // Closing the details is the one page change; pending_delete_id was not touched on the way.
  EXPECT_EQ(host.changes, 1);
}

// The marked row is the one whose button is disabled and reads "Selected". An explicit
// selected_account decides first, then a match of both provider and name; an account override
// leaves the selection list without a mark.
TEST_F(InstanceDetailsTest, ChooserMarks) {
  const AuthProviderConfig ms = AuthProviderConfig::microsoft();
  const AuthProviderConfig ely = AuthProviderConfig::ely_by("id", "secret", "Korvel");
  // Steve and Alex share a UUID and a provider, so a match by UUID alone would mark both. The two
  // Ely rows share a name and differ in configuration.
  const std::vector<AccountRow> accounts = {
      account("ms", "Steve", ms),
      account("ms", "Alex", ms),
      // Differs from the required configuration in its launcher name only.
      account("ely-other", "Ely", AuthProviderConfig::ely_by("id", "secret", "Other")),
      account("ely", "Ely", ely),
  };
  const std::string steve = fmt::format("select-account-{}-Steve", uuid("ms").to_string());
  const std::string alex = fmt::format("select-account-{}-Alex", uuid("ms").to_string());

  struct Case {
    const char* what;
    // Changes a fresh card for each case, so nothing carries over from the case before.
    std::function<void(InstanceCard&)> set;
    // Ids of all marked rows in row order, so a second, unwanted mark fails the comparison as
    // well.
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      {"explicit",
       [&](InstanceCard& c) {
         c.selected_account = AccountRef{uuid("ms"), "Alex"};
       },
       {alex}},
      {"explicit wins over the start account",
       [&](InstanceCard& c) {
         c.selected_account = AccountRef{uuid("ms"), "Alex"};
         c.account_provider = ms;
         c.account_name = share_text("Steve");
       },
       {alex}},
      {"none under an override",
       [&](InstanceCard& c) {
         c.selected_account = AccountRef{uuid("ms"), "Alex"};
         // The selection still names Alex, who is in the list, but the override is what applies,
         // so neither Alex nor Steve is marked among the selectable rows.
         c.account_override = AccountRef{uuid("ms"), "Steve"};
       },
       {}},
      {"fallback by provider and name",
       [&](InstanceCard& c) {
         c.account_provider = ms;
         c.account_name = share_text("Steve");
       },
       {steve}},
      {"fallback needs both", [&](InstanceCard& c) { c.account_name = share_text("Steve"); }, {}},
      {"fallback of another provider",
       [&](InstanceCard& c) {
         // A row named Steve exists, but it belongs to Microsoft, so the name alone must not mark
         // it.
         c.account_provider = AuthProviderConfig::offline();
         c.account_name = share_text("Steve");
       },
       {}},
  };
  for (const auto& c : cases) {
    InstanceCard card = card_of("p", Kind::Installed, true, true);
    c.set(card);
    InstanceDetailsView v = render(card, accounts);
    // With no required provider all four accounts are selectable, and there is nothing left to
    // offer as an override.
    ASSERT_EQ(v.select_rows.size(), 4u) << c.what;
    EXPECT_TRUE(v.override_rows.empty()) << c.what;
    std::vector<std::string> chosen;
    for (const auto& row : v.select_rows) {
      EXPECT_EQ(row.choose.label, row.choose.disabled ? "Selected" : "Use") << c.what;
      if (row.choose.disabled) chosen.push_back(row.choose.id);
    }
    EXPECT_EQ(chosen, c.chosen) << c.what;
  }

  // Ely.by required: the exact configuration is offered for selection, the
  // one differing in its launcher name as an override, and so is Microsoft.
  InstanceCard card = card_of("p", Kind::Installed, true, true);
  // Compares whole configurations, not just the kind of provider. Of the four accounts one equals
  // `ely` and becomes selectable; the other three become override rows.
  card.required_provider = ely;
  card.account_override = AccountRef{uuid("ely-other"), "Ely"};
  InstanceDetailsView v = render(card, accounts);
  EXPECT_EQ(v.account_hint, "Required provider: Ely.by");
  ASSERT_EQ(v.select_rows.size(), 1u);
  EXPECT_EQ(v.select_rows[0].choose.id,
            fmt::format("select-account-{}-Ely", uuid("ely").to_string()));
  EXPECT_FALSE(v.select_rows[0].choose.disabled);
  // Override rows keep the order of `accounts`: Steve, Alex, then the other Ely, hence the indexes
  // 0 and 2 below.
  ASSERT_EQ(v.override_rows.size(), 3u);
  EXPECT_EQ(v.override_rows[0].choose.id,
            fmt::format("override-account-{}-Steve", uuid("ms").to_string()));
  EXPECT_FALSE(v.override_rows[0].choose.disabled);
  EXPECT_EQ(v.override_rows[2].choose.id,
            fmt::format("override-account-{}-Ely", uuid("ely-other").to_string()));
  // The row of the current override is marked the same way as a selected one, by a disabled
  // button.
  EXPECT_TRUE(v.override_rows[2].choose.disabled);
  EXPECT_EQ(v.override_rows[2].provider, "Ely.by");
  ASSERT_TRUE(v.add_account);
  EXPECT_EQ(v.add_account->id, "add-required-account-p");

  // The two lists send different commands. Both name the instance and identify the account by UUID
  // and name together.
  v.select_rows[0].choose.on_click();
  v.override_rows[0].choose.on_click();
  auto sent = host.take_commands();
  ASSERT_EQ(sent.size(), 2u);
  auto& select = std::get<backend_command::SelectAccount>(sent[0]);
  EXPECT_EQ(select.account, (AccountRef{uuid("ely"), "Ely"}));
  EXPECT_EQ(select.instance, "p");
  auto& over = std::get<backend_command::SetAccountOverride>(sent[1]);
  EXPECT_EQ(over.account, (AccountRef{uuid("ms"), "Steve"}));
  EXPECT_EQ(over.instance, "p");
}

// Covers the three states of the add button: offline when there are no accounts and no required
// provider, absent once there are accounts, and bound to the required provider whenever one is
// set.
TEST_F(InstanceDetailsTest, AddAccountButtons) {
  InstanceCard card = card_of("p", Kind::Installed, true, true);
  InstanceDetailsView v = render(card);
  EXPECT_EQ(v.account_hint, "Choose an account");
  ASSERT_TRUE(v.add_account);
  EXPECT_EQ(v.add_account->id, "add-offline-account-p");
  EXPECT_EQ(v.add_account->label, "Add Offline");
  EXPECT_TRUE(v.override_rows.empty());
  struct Case {
    const char* typed;
    const char* sent;
  };
  // The nickname is trimmed, and a blank one becomes "Player". The bytes c2 a0 are a no-break
  // space in UTF-8, so trimming has to cover more than ASCII blanks.
  for (const Case& c :
       {Case{"  Steve\t", "Steve"}, Case{" \xc2\xa0 ", "Player"}, Case{"", "Player"}}) {
    // The view was rendered once, before the loop, so the handler must read the input field at the
    // time of the click.
    host.page().offline_nickname_input.text = c.typed;
    v.add_account->on_click();
    auto sent = host.sent_of<backend_command::AddOfflineAccount>();
    // One command on each pass also shows that sent_of removes what it returns; otherwise the
    // count would grow to 2 and 3.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].nickname, c.sent);
    // Trimming affects the command only; the text in the field stays as typed.
    EXPECT_EQ(host.page().offline_nickname_input.text, c.typed);
  }

  // With accounts and no required provider: rows, no button.
  v = render(card, {account("ms", "Steve", AuthProviderConfig::microsoft())});
  EXPECT_FALSE(v.add_account);
  EXPECT_EQ(v.select_rows.size(), 1u);

  // A required provider: its button, also when a matching account exists.
  card.required_provider = AuthProviderConfig::telegram("https://tg.example/auth");
  v = render(card, {account("tg", "Tg", *card.required_provider)});
  EXPECT_EQ(v.account_hint, "Required provider: Telegram (https://tg.example/auth)");
  ASSERT_TRUE(v.add_account);
  EXPECT_EQ(v.add_account->label, "Add Account");
  v.add_account->on_click();
  auto sent = host.sent_of<backend_command::AddAccount>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].provider, *card.required_provider);
}

// A click sends the opposite of the state the card had when rendered. It does not alter the card,
// so the checkbox changes with a later render of an updated card.
TEST_F(InstanceDetailsTest, OptionalModsSendTheNegation) {
  InstanceCard card = card_of("p", Kind::Installed, true, true);
  // The two bools are opposite in each entry, so the checks on `checked` would fail if the last
  // field were read in place of the third.
  card.optional_sets = share_list(std::vector<OptionalSetState>{
      {share_text("shaders"), share_text("Shaders"), true, false},
      {share_text("maps"), share_text("Maps"), false, true},
  });
  InstanceDetailsView v = render(card);
  ASSERT_EQ(v.optional_mods.size(), 2u);
  EXPECT_EQ(v.optional_mods[0].id, "optional-mod-set-p-shaders");
  EXPECT_EQ(v.optional_mods[0].label, "Shaders");
  EXPECT_TRUE(v.optional_mods[0].checked);
  EXPECT_FALSE(v.optional_mods[1].checked);
  v.optional_mods[0].on_click();
  v.optional_mods[1].on_click();
  auto sent = host.sent_of<backend_command::SetOptionalModSet>();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].set_id, "shaders");
  EXPECT_FALSE(sent[0].enabled);
  EXPECT_EQ(sent[1].set_id, "maps");
  EXPECT_TRUE(sent[1].enabled);
  EXPECT_EQ(sent[1].instance, "p");

  for (Kind busy : {Kind::Installing, Kind::Launching, Kind::Running}) {
    card.status.kind = busy;
    // The loop binds to a member of the temporary view, which keeps the whole view alive until the
    // loop ends. A function returning a reference into it would not do that before C++23.
    for (const auto& row : render(card).optional_mods) EXPECT_TRUE(row.disabled);
  }
  // Not installed: no section at all.
  card.status.kind = Kind::Available;
  card.installed = false;
  EXPECT_TRUE(render(card).optional_mods.empty());
}

// For Failed the label is fixed and the status text goes into the failure message. For Message the
// text itself is the label and there is no failure message.
TEST_F(InstanceDetailsTest, StatusSection) {
  InstanceCard card = card_of("p", Kind::Failed, false, true);
  card.status.text = share_text("checksum mismatch");
  InstanceDetailsView v = render(card);
  EXPECT_EQ(v.title, "Display p");
  EXPECT_EQ(v.subtitle, "p");
  EXPECT_EQ(v.status_label, "Failed");
  EXPECT_EQ(v.failure_heading, "Details");
  EXPECT_EQ(v.failure_message, "checksum mismatch");

  card.status = {Kind::Message, nullptr, share_text("Minecraft exited with code 1")};
  // The content of the note does not reach the label; its presence alone adds ", no account".
  card.account_note = share_text("note");
  v = render(card);
  EXPECT_EQ(v.status_label, "Minecraft exited with code 1, no account");
  EXPECT_EQ(v.failure_message, std::nullopt);

  // Both the label and the rows of what is still running.
  card.account_note = nullptr;
  card.status = {Kind::Installing,
                 share_list(std::vector<TaskEntry>{testing::task(1, "Libraries", 1, 4, true),
                                                   testing::task(2, "Assets", 1, 4)}),
                 nullptr};
  set_ui_language(UiLanguage::Russian);
  v = render(card);
  EXPECT_EQ(v.status_label, "Установка");
  EXPECT_EQ(v.status_title, "Статус");
  // Task 1 carries the extra `true` and yields no row, so of the two tasks only the one with key 2
  // is left.
  auto rows = task_progress_rows(v.tasks);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, 2u);
}

// Closing is purely a page change: the details id is cleared once and the backend hears nothing.
TEST_F(InstanceDetailsTest, CloseClearsTheDetails) {
  host.page().details_instance_id = "p";
  InstanceDetailsView v = render(card_of("p", Kind::Installed, true, true));
  EXPECT_EQ(v.close.id, "close-instance-details");
  EXPECT_EQ(v.close.label, "Close");
  v.close.on_click();
  EXPECT_EQ(host.page().details_instance_id, std::nullopt);
  EXPECT_EQ(host.changes, 1);
  EXPECT_TRUE(host.take_commands().empty());
}

// The folder is checked at the click, not at render time: a refused id still gives a button, and
// pressing it pushes an error instead of opening a path.
TEST_F(InstanceDetailsTest, OpenFolderForEveryDirectoryNameAndTheLog) {
  auto& opener = host.opener_calls;
  auto& notices = *host.page().handles.notifications;
  render(card_of("my-pack", Kind::Installed, true, true)).open_logs.on_click();
  ASSERT_EQ(opener.paths.size(), 1u);
  EXPECT_EQ(opener.paths[0], std::filesystem::path("/data/logs/latest_minecraft_launch.log"));

  // Local ids are slugs of the display name: they may start with a digit or
  // be longer than a catalog id. Only what is not one directory name below
  // the instances folder is refused, and nothing is trimmed.
  const std::string long_id(70, 'w');
  struct Row {
    // A std::string rather than a C string because one row contains a NUL byte; its length of 3 is
    // passed explicitly, as the text would otherwise end after "a".
    std::string id;
    const char* refusal;  // nullptr: the folder opens
  };
  const Row rows[] = {
      {"my-pack", nullptr},
      {"1-20-world", nullptr},
      {long_id, nullptr},
      {" my-pack", nullptr},
      {"", "instance id is empty"},
      {"../x", "unsafe path \"../x\": not a single path component"},
      {"..", "unsafe path \"..\": not a single path component"},
      {".", "unsafe path \".\": not a single path component"},
      {"/etc", "unsafe path \"/etc\": not a single path component"},
      {"a/b", "unsafe path \"a/b\": not a single path component"},
      {"a\\b", "unsafe path \"a\\\\b\": not a single path component"},
      {std::string("a\0b", 3), "unsafe path \"a\\0b\": not a single path component"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    InstanceCard card = card_of("k", Kind::Installed, true, true);
    // The card's key stays "k", so the opened path proves that the folder comes from instance_id.
    card.instance_id = share_text(row.id);
    // Both counters are read before the click, so each row checks only its own effect: one opened
    // path and no notice, or one notice and no path.
    size_t opened = opener.paths.size();
    uint64_t pushed = notices.next_id();
    render(card).open_folder.on_click();
    if (!row.refusal) {
      ASSERT_EQ(opener.paths.size(), opened + 1);
      EXPECT_EQ(opener.paths.back(), std::filesystem::path("/data/instances") / row.id);
      EXPECT_EQ(notices.next_id(), pushed);
    } else {
      EXPECT_EQ(opener.paths.size(), opened);
      // Fatal, because back() below needs at least one notification.
      ASSERT_EQ(notices.next_id(), pushed + 1);
      EXPECT_EQ(notices.notifications().back().severity, NotificationSeverity::Error);
      EXPECT_EQ(notices.notifications().back().message,
                std::string("Failed to open instance folder: ") + row.refusal);
    }
  }

  opener.path_error = "no handler";
  set_ui_language(UiLanguage::Russian);
  InstanceDetailsView v = render(card_of("my-pack", Kind::Installed, true, true));
  v.open_folder.on_click();
  v.open_logs.on_click();
  // Eight refused ids plus these two failures make ten notices, yet five remain: the list keeps
  // the newest, which puts the last two at indexes 3 and 4.
  ASSERT_EQ(notices.notifications().size(), 5u);
  EXPECT_EQ(notices.notifications()[3].message, "Не удалось открыть папку инстанса: no handler");
  EXPECT_EQ(notices.notifications()[4].message, "Не удалось открыть логи: no handler");
}

// A relative data directory is resolved against the current working directory, for the instance
// folder and for the launch log alike. No page or Qt application is needed, hence a plain TEST.
TEST(InstanceFolderPathTest, RelativeDataDirectoryBecomesAbsolute) {
  auto folder = instance_folder_path("data", "pack");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(*folder, std::filesystem::current_path() / "data" / "instances" / "pack");
  auto log = latest_launch_log_path("data");
  ASSERT_TRUE(log);
  EXPECT_EQ(*log,
            std::filesystem::current_path() / "data" / "logs" / "latest_minecraft_launch.log");
}

}  // namespace
}  // namespace korvel
