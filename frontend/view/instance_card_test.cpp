/*
 * Checks the views that render_instance_card and render_instance_group build from card data: ids,
 * labels in two languages, colours and what clicks do. A test fills a card, renders it with the
 * fixture's command sender and page reference, and compares the fields; where a click matters it
 * calls on_click itself and reads the resulting commands back as text with f.sent(). Clicks that
 * go through the page also raise the host's change counter, which tells them apart from clicks
 * that only send. Labels are fixed when a view is drawn, so a language check must set the language
 * first and render after it.
 */
#include "frontend/view/instance_card.hpp"

#include <gtest/gtest.h>

#include "testing/frontend/instance_cards.hpp"
#include "testing/frontend/page_host_fake.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using testing::installing_card;
using testing::make_card;
using testing::PageFixture;
using testing::task;
using Kind = InstanceStatusKind;

// Passing this URL to make_card gives a card that comes from a backend; std::nullopt in its place
// gives a local one.
constexpr const char* kSource = "https://mods.example/one/instance_manifest.json";
// The text f.sent() yields for the command, compared as a whole string, so a change in how
// commands are printed shows up here too.
constexpr const char* kAddMicrosoft = "AddAccount(Microsoft(MicrosoftAuthProvider))";

// Googletest builds a new fixture object for each test, so the page, the command queue and the
// change counter start afresh between tests, but not between the rows of a table inside one test.
class InstanceCardTest : public ::testing::Test {
 protected:
  // The language is set outside the fixture and would carry over to the next test. TearDown also
  // runs after a failed ASSERT, so a test that stops while Russian is set still leaves English
  // behind.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  // The view is returned by value and its handlers keep working on their own, so a test can hold
  // several views, change the card in between and click them later.
  InstanceCardView render(const InstanceCard& card, bool hide_usernames = false) {
    return render_instance_card(card, hide_usernames, f.handles().commands, f.ref());
  }

  // f.sent() hands over the commands since its previous call, so each table row sees just its own.
  // Page state and f.host->changes are not reset that way and add up over a test.
  PageFixture f;
};

// The status picks the button, then the source and the account note refine it. A note turns
// Install, Update and Play into Add Account, while Installing and Launching keep their Cancel
// button. A local card that is Available or Outdated stays on a disabled Install, with a note or
// without.
TEST_F(InstanceCardTest, PrimaryButtonByStatusSourceAndAccount) {
  struct Case {
    Kind kind;
    bool local;
    bool no_account;
    const char* id;
    const char* en;
    const char* ru;
    bool disabled;
    const char* sends;  // nullptr: nothing
    // True when the click must raise the host's change counter by one, false when it must leave it
    // alone.
    bool through_page;
  };
  // Failed splits by source: with a manifest Retry sends Install again, without one it sends
  // RetryLocalCreate. Message keeps the id "play-again-a" in both of its rows, and only the label
  // and the command change with the note.
  const Case cases[] = {
      {Kind::Available, true, false, "local-unavailable-a", "Install", "Установить", true, nullptr,
       false},
      {Kind::Available, true, true, "local-unavailable-a", "Install", "Установить", true, nullptr,
       false},
      {Kind::Available, false, false, "install-a", "Install", "Установить", false,
       "Install(a, 1, hard=false)", false},
      {Kind::Available, false, true, "add-account-install-a", "Add Account", "Добавить аккаунт",
       false, kAddMicrosoft, true},
      {Kind::Outdated, true, false, "local-unavailable-a", "Install", "Установить", true, nullptr,
       false},
      {Kind::Outdated, false, false, "install-a", "Update", "Обновить", false,
       "Install(a, 1, hard=false)", false},
      {Kind::Outdated, false, true, "add-account-install-a", "Add Account", "Добавить аккаунт",
       false, kAddMicrosoft, true},
      {Kind::Installed, true, false, "play-a", "Play", "Играть", false, "Launch(a)", false},
      {Kind::Installed, false, false, "play-a", "Play", "Играть", false, "Launch(a)", false},
      {Kind::Installed, false, true, "add-account-a", "Add Account", "Добавить аккаунт", false,
       kAddMicrosoft, true},
      {Kind::Orphaned, false, false, "play-a", "Play", "Играть", false, "Launch(a)", false},
      {Kind::Orphaned, true, true, "add-account-a", "Add Account", "Добавить аккаунт", false,
       kAddMicrosoft, true},
      {Kind::Installing, true, true, "cancel-a", "Cancel", "Отмена", false, "CancelOperation(a)",
       false},
      {Kind::Installing, false, false, "cancel-a", "Cancel", "Отмена", false, "CancelOperation(a)",
       false},
      {Kind::Failed, false, false, "retry-a", "Retry", "Повторить", false,
       "Install(a, 1, hard=false)", false},
      {Kind::Failed, true, false, "retry-failed-local-a", "Retry", "Повторить", false,
       "RetryLocalCreate(a)", false},
      {Kind::Launching, false, true, "cancel-launch-a", "Cancel", "Отмена", false,
       "StopInstance(a)", false},
      {Kind::Running, true, false, "kill-a", "Kill", "Завершить", false, "StopInstance(a)", false},
      {Kind::Message, false, false, "play-again-a", "Play Again", "Играть снова", false,
       "Launch(a)", true},
      {Kind::Message, true, true, "play-again-a", "Add Account", "Добавить аккаунт", false,
       kAddMicrosoft, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "status " << static_cast<int>(c.kind) << " local "
                                      << c.local << " no account " << c.no_account);
    // std::nullopt and a bare const char* have no common type for the conditional, so the URL is
    // wrapped in std::optional first.
    InstanceCard card = make_card("a", c.kind, c.local ? std::nullopt : std::optional(kSource));
    // Set on every row, so that the Add Account rows have a provider to send. Without one the
    // click sends nothing, as the next test shows.
    card.required_provider = AuthProviderConfig::microsoft();
    // The note's presence is what counts here; its text is not compared in this test.
    if (c.no_account) card.account_note = share_text("Select a compatible account");

    // Russian comes first so that the view kept for the id, state and click checks below is the
    // English one.
    set_ui_language(UiLanguage::Russian);
    EXPECT_EQ(render(card).primary.label, c.ru);
    set_ui_language(UiLanguage::English);
    InstanceCardView view = render(card);
    EXPECT_EQ(view.primary.id, c.id);
    EXPECT_EQ(view.primary.label, c.en);
    EXPECT_EQ(view.primary.disabled, c.disabled);
    // A disabled button must carry no handler at all, and an enabled one must have one.
    EXPECT_EQ(static_cast<bool>(view.primary.on_click), !c.disabled);

    // The counter still holds the clicks of earlier rows, so the check takes the difference across
    // this one click.
    int changes = f.host->changes;
    if (view.primary.on_click) view.primary.on_click();
    // Stays empty for the disabled rows, which then also proves that nothing was sent.
    std::vector<std::string> expected;
    if (c.sends) expected.push_back(c.sends);
    EXPECT_EQ(f.sent(), expected);
    // This separates rows with equal commands: Installed and Message both send "Launch(a)", but
    // the first gives a difference of 0 and the second 1.
    EXPECT_EQ(f.host->changes - changes, c.through_page ? 1 : 0);
  }
}

// The note alone makes the button Add Account, but the card names no required provider. The button
// stays clickable, and the click must end quietly instead of sending a command for a provider it
// does not have.
TEST_F(InstanceCardTest, AddAccountWithoutAProviderDoesNothing) {
  for (Kind kind : {Kind::Available, Kind::Installed, Kind::Message}) {
    InstanceCard card = make_card("a", kind, kSource);
    card.account_note = share_text("note");
    InstanceCardView view = render(card);
    // Stops the test before an empty handler would be called on the next line.
    ASSERT_TRUE(view.primary.on_click);
    view.primary.on_click();
    EXPECT_TRUE(f.sent().empty()) << view.primary.id;
  }
}

// "Play Again" decides by the account note it saw when it was drawn, and a
// click after the page has gone does nothing.
TEST_F(InstanceCardTest, PlayAgainKeepsWhatItSawAndNeedsThePage) {
  InstanceCard card = make_card("a", Kind::Message, kSource);
  card.required_provider = AuthProviderConfig::offline();
  card.account_note = share_text("note");
  InstanceCardView noted = render(card);
  // The card changes after the first view is drawn. That view must still add an account, while the
  // one drawn next launches, although both come from the same card object.
  card.account_note.reset();
  InstanceCardView usable = render(card);
  // Typed after both views were drawn, yet it appears in the command: the handler reads the
  // nickname from the page at the click, unlike the note, which it remembers from the render.
  f.page().offline_nickname_input.text = "Steve";
  usable.primary.on_click();
  noted.primary.on_click();
  EXPECT_EQ(f.sent(), (std::vector<std::string>{"Launch(a)", "AddOfflineAccount(Steve)"}));

  // Destroys the host while both views still hold their handlers. They must notice this through
  // the page reference; the queue belongs to the fixture, so f.sent() can still be asked.
  f.host.reset();
  usable.primary.on_click();
  noted.primary.on_click();
  EXPECT_TRUE(f.sent().empty());
}

// Calls add_account_for_provider directly, without a card. The nickname matters to the offline
// provider alone: the Microsoft row is given "Steve" and its command does not contain it.
TEST_F(InstanceCardTest, AddAccountForEachProvider) {
  struct Case {
    AuthProviderConfig provider;
    const char* nickname;
    const char* sends;
  };
  // Blanks are cut from both ends, Unicode ones such as U+3000, U+00A0 and U+2003 included, while
  // the space inside "Вася Пупкин" stays. A nickname of nothing but blanks becomes "", and an
  // empty one falls back to "Player".
  const Case cases[] = {
      {AuthProviderConfig::offline(), "", "AddOfflineAccount(Player)"},
      {AuthProviderConfig::offline(), " \t\u3000 ", "AddOfflineAccount(Player)"},
      {AuthProviderConfig::offline(), "  Steve ", "AddOfflineAccount(Steve)"},
      {AuthProviderConfig::offline(), "\u00a0Вася Пупкин\u2003", "AddOfflineAccount(Вася Пупкин)"},
      {AuthProviderConfig::microsoft(), "Steve", kAddMicrosoft},
      {AuthProviderConfig::telegram("https://tg.example/auth"), "",
       "AddAccount(Telegram(TGAuthProvider { auth_base_url: \"https://tg.example/auth\" }))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sends);
    TextInput nickname{.text = c.nickname};
    add_account_for_provider(c.provider, f.handles().commands, nickname);
    EXPECT_EQ(f.sent(), std::vector<std::string>{c.sends});
    // The input is left as typed.
    EXPECT_EQ(nickname.text, c.nickname);
  }
  // The Ely.by settings travel whole, secret included.
  add_account_for_provider(AuthProviderConfig::ely_by("id", "s3cret", "Korvel"),
                           f.handles().commands, TextInput{});
  // Takes the command itself off the queue rather than its text, so that the provider can be
  // compared as a value.
  auto p = f.commands->try_receive();
  ASSERT_TRUE(p.value);
  // get_if gives null when the queue held another kind of command, and the ASSERT below then stops
  // the test before the pointer is used.
  const auto* add = std::get_if<backend_command::AddAccount>(&*p.value);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->provider, AuthProviderConfig::ely_by("id", "s3cret", "Korvel"));
}

// The ", no account" ending appears for Installed, Outdated, Message and Orphaned. Available,
// Installing, Failed, Launching and Running keep the plain label even when the card has a note.
TEST_F(InstanceCardTest, StatusLabels) {
  struct Case {
    Kind kind;
    bool no_account;
    const char* en;
    const char* ru;
  };
  // Message shows the card's own text as it is in either language, and only the ending is
  // translated: "Minecraft exited with code 1" becomes "Minecraft exited with code 1, нет
  // аккаунта".
  const Case cases[] = {
      {Kind::Available, false, "Available", "Доступен"},
      {Kind::Available, true, "Available", "Доступен"},
      {Kind::Installed, false, "Installed", "Установлен"},
      {Kind::Installed, true, "Installed, no account", "Установлен, нет аккаунта"},
      {Kind::Outdated, true, "Outdated, no account", "Устарел, нет аккаунта"},
      {Kind::Installing, true, "Installing", "Установка"},
      {Kind::Failed, true, "Failed", "Ошибка"},
      {Kind::Launching, true, "Launching", "Запуск"},
      {Kind::Running, true, "Running", "Запущен"},
      {Kind::Message, false, "Minecraft exited with code 1", "Minecraft exited with code 1"},
      {Kind::Message, true, "Minecraft exited with code 1, no account",
       "Minecraft exited with code 1, нет аккаунта"},
      {Kind::Orphaned, false, "Orphaned", "Не в каталоге"},
      {Kind::Orphaned, true, "Orphaned, no account", "Не в каталоге, нет аккаунта"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.en);
    InstanceCard card = make_card("a", c.kind);
    // Set on every row, which also proves that the other statuses ignore it: Failed must read
    // "Failed", not this text.
    card.status.text = share_text("Minecraft exited with code 1");
    if (c.no_account) card.account_note = share_text("note");
    set_ui_language(UiLanguage::Russian);
    EXPECT_EQ(instance_status_label(card), c.ru);
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(instance_status_label(card), c.en);
  }
}

// The label names the provider of the account in use, else the required one, else "Any provider",
// and an override adds a second word. The name gives way to "Add account" when there is a note.
TEST_F(InstanceCardTest, AccountRowAndProviderLabel) {
  auto tg = AuthProviderConfig::telegram("https://tg.example/auth");
  struct Case {
    const char* name;
    std::optional<AuthProviderConfig> account_provider;
    std::optional<AuthProviderConfig> required;
    bool note;
    bool override_set;
    const char* account_en;
    const char* label_en;
    const char* label_ru;
  };
  // In the first row the account is Microsoft while Telegram is required, and the label says
  // "(Microsoft)". In the fifth, Offline wins over the required Ely.by and the override is set,
  // which gives "(Offline, Override)".
  const Case cases[] = {
      {"Steve", AuthProviderConfig::microsoft(), tg, false, false, "Steve", "(Microsoft)",
       "(Microsoft)"},
      {nullptr, std::nullopt, tg, false, false, "No account selected", "(Telegram)", "(Telegram)"},
      {"Steve", std::nullopt, std::nullopt, true, false, "Add account", "(Any provider)",
       "(Любой провайдер)"},
      {nullptr, std::nullopt, std::nullopt, false, true, "No account selected",
       "(Any provider, Override)", "(Любой провайдер, переопределение)"},
      {"Алиса", AuthProviderConfig::offline(), AuthProviderConfig::ely_by("i", "s", "l"), false,
       true, "Алиса", "(Offline, Override)", "(Офлайн, переопределение)"},
      {nullptr, std::nullopt, AuthProviderConfig::ely_by("i", "s", "l"), false, false,
       "No account selected", "(Ely.by)", "(Ely.by)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label_en);
    InstanceCard card = make_card("a");
    if (c.name) card.account_name = share_text(c.name);
    card.account_provider = c.account_provider;
    card.required_provider = c.required;
    if (c.note) card.account_note = share_text("note");
    // Only the presence of the override shows. Its name "Other" must not appear in the row, which
    // keeps the name from account_name, such as "Алиса".
    if (c.override_set) card.account_override = AccountRef{Uuid(), "Other"};
    set_ui_language(UiLanguage::Russian);
    EXPECT_EQ(render(card).provider_label, c.label_ru);
    set_ui_language(UiLanguage::English);
    InstanceCardView view = render(card);
    EXPECT_TRUE(view.account_row);
    EXPECT_EQ(view.account_text, c.account_en);
    EXPECT_EQ(view.provider_label, c.label_en);
    // Hidden user names take the whole row, provider label included.
    InstanceCardView hidden = render(card, true);
    EXPECT_FALSE(hidden.account_row);
    EXPECT_EQ(hidden.account_text, "");
    EXPECT_EQ(hidden.provider_label, "");
  }
}

// The folder name is shown as a second name only when it differs from the display name, and the
// comparison is exact: "Pack" against "pack", or against "Pack " with its trailing space, counts
// as different.
TEST_F(InstanceCardTest, HeaderLines) {
  struct Case {
    const char* name;
    const char* folder;
    const char* first;
    const char* second;
    std::optional<std::string> secondary;
    std::optional<std::string> detail;
  };
  // Two detail parts are joined by a middle dot, one part stands alone without it, and with none
  // the line is absent rather than empty.
  const Case cases[] = {
      {"Pack", "pack", "1.20.1", "Fabric", "pack", "1.20.1 \u00b7 Fabric"},
      {"pack", "pack", nullptr, "Fabric", std::nullopt, "Fabric"},
      {"Pack", "Pack ", "1.20.1", nullptr, "Pack ", "1.20.1"},
      {"Pack", "Pack", nullptr, nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    InstanceCard card = make_card("a");
    card.display_name = share_text(c.name);
    card.instance_id = share_text(c.folder);
    if (c.first) card.detail_first = share_text(c.first);
    if (c.second) card.detail_second = share_text(c.second);
    InstanceCardView view = render(card);
    EXPECT_EQ(view.name, c.name);
    EXPECT_EQ(view.secondary_name, c.secondary);
    EXPECT_EQ(view.detail_line, c.detail);
  }
}

// An installing or launching card with unfinished tasks shows progress rows and no pill; otherwise
// the pill appears. Red goes to Failed, to Message and to a Running card that wants attention,
// yellow to a card with a note, and Muted to the rest. Red wins over yellow when both apply.
TEST_F(InstanceCardTest, StatusAreaIsProgressOrATintedPill) {
  using Pill = StatusPillView;
  struct Case {
    InstanceCard card;
    bool note;
    bool attention;
    std::optional<Pill> pill;
    size_t progress_rows;
  };
  std::vector<Case> cases;
  // The last argument of task marks an entry as finished. Of the two entries here Java is finished
  // and drops out, so one row is left.
  cases.push_back({installing_card("a", {task(1, "Files", 1, 4), task(2, "Java", 0, 0, true)}),
                   false, false, std::nullopt, 1});
  // Only finished entries, or none: the pill.
  cases.push_back({installing_card("a", {task(1, "Files", 4, 4, true)}), false, false,
                   Pill{"Installing", ThemeColor::Muted, 1}, 0});
  // With no tasks the pill returns. The note colours it yellow, but the label stays "Installing"
  // without the account ending.
  cases.push_back(
      {installing_card("a", {}), true, false, Pill{"Installing", ThemeColor::Yellow, 0.18f}, 0});
  cases.push_back(
      {make_card("a", Kind::Launching), false, false, Pill{"Launching", ThemeColor::Muted, 1}, 0});
  // Built as an installing card to get the task list, then switched to Launching. Attention must
  // not bring the pill back while a task still runs.
  InstanceCard launching = installing_card("a", {task(3, "Signing in", 0, 0)});
  launching.status.kind = Kind::Launching;
  cases.push_back({launching, false, true, std::nullopt, 1});
  // Finished work shows no rows while the card is no longer installing.
  InstanceCard installed = installing_card("a", {task(1, "Files", 1, 4)});
  installed.status.kind = Kind::Installed;
  cases.push_back({installed, false, false, Pill{"Installed", ThemeColor::Muted, 1}, 0});
  cases.push_back({make_card("a", Kind::Installed), true, false,
                   Pill{"Installed, no account", ThemeColor::Yellow, 0.18f}, 0});
  // Has a note as well, yet must be red and not yellow.
  cases.push_back(
      {make_card("a", Kind::Failed), true, false, Pill{"Failed", ThemeColor::Red, 0.16f}, 0});
  InstanceCard exited = make_card("a", Kind::Message);
  exited.status.text = share_text("Exited");
  cases.push_back({exited, false, false, Pill{"Exited", ThemeColor::Red, 0.16f}, 0});
  // Note and attention are both set: the pill turns red, and the label stays plain "Running".
  cases.push_back(
      {make_card("a", Kind::Running), true, true, Pill{"Running", ThemeColor::Red, 0.16f}, 0});
  for (auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "status " << static_cast<int>(c.card.status.kind)
                                      << " note " << c.note << " attention " << c.attention);
    // Applied here rather than in the table, which is why the loop takes the cases by non-const
    // reference.
    if (c.note) c.card.account_note = share_text("note");
    c.card.attention = c.attention;
    InstanceCardView view = render(c.card);
    EXPECT_EQ(view.pill, c.pill);
    EXPECT_EQ(view.progress.size(), c.progress_rows);
  }
}

TEST_F(InstanceCardTest, BorderFollowsHighlight) {
  InstanceCard card = make_card("a");
  EXPECT_EQ(render(card).border, ThemeColor::Border);
  card.highlighted = true;
  EXPECT_EQ(render(card).border, ThemeColor::Primary);
}

// The checkbox exists only when the card carries a value for it. A fresh card has none, so the
// first render must leave it out; an explicit false still shows an unchecked box.
TEST_F(InstanceCardTest, LaunchAfterInstallSendsTheNegationOfWhatItShowed) {
  InstanceCard card = make_card("a", Kind::Available, kSource);
  EXPECT_FALSE(render(card).launch_after_install);
  for (bool value : {true, false}) {
    card.launch_after_install = value;
    set_ui_language(UiLanguage::Russian);
    EXPECT_EQ(render(card).launch_after_install->label, "Запустить после установки");
    set_ui_language(UiLanguage::English);
    InstanceCardView view = render(card);
    ASSERT_TRUE(view.launch_after_install);
    EXPECT_EQ(view.launch_after_install->id, "launch-after-install-a");
    EXPECT_EQ(view.launch_after_install->label, "Launch after install");
    EXPECT_EQ(view.launch_after_install->checked, value);
    view.launch_after_install->on_click();
    // Twice: it keeps the value it was drawn with.
    view.launch_after_install->on_click();
    // With value true the box is checked and both clicks send "SetLaunchAfterInstall(a, false)".
    // The second click must not flip back, since the view does not change until it is drawn again.
    std::string sends = fmt::format("SetLaunchAfterInstall(a, {})", !value);
    EXPECT_EQ(f.sent(), (std::vector<std::string>{sends, sends}));
  }
}

// One button has three outcomes, decided by the page's state at the click: open the details,
// switch them to another instance, or close them.
TEST_F(InstanceCardTest, SettingsOpensClosesAndSwitchesTheDetails) {
  InstanceCard a = make_card("a");
  a.java_path = share_text("/opt/java/bin/java");
  InstanceCard b = make_card("b");
  f.handles().instances->replace(share_list<InstanceCard>({a, b}));
  InstancesPage& page = f.page();
  // Leftovers that the first click must clear: the open accounts panel and text typed into the
  // Java field.
  page.accounts_open = true;
  page.java_path_input.text = "typed";

  // Both views are drawn before any click, so the handler of b cannot know from its render whether
  // b is open. The same handler first opens b and later closes it.
  InstanceCardView va = render(a);
  InstanceCardView vb = render(b);
  EXPECT_EQ(va.settings.id, "settings-a");
  EXPECT_EQ(va.settings.label, "Settings");
  va.settings.on_click();
  EXPECT_EQ(page.details_instance_id, "a");
  EXPECT_FALSE(page.accounts_open);
  EXPECT_EQ(page.java_path_input.text, "/opt/java/bin/java");
  EXPECT_EQ(page.java_input_value, "/opt/java/bin/java");
  // The click changes several fields of the page but counts as one change.
  EXPECT_EQ(f.host->changes, 1);

  // Card b has no Java path, so the field must be emptied; the path of a must not stay behind
  // under the id of b.
  vb.settings.on_click();
  EXPECT_EQ(page.details_instance_id, "b");
  EXPECT_EQ(page.java_input_instance_id, "b");
  EXPECT_EQ(page.java_path_input.text, "");
  EXPECT_EQ(page.java_input_value, std::nullopt);

  // Global settings are opened on top of the details of b. A click on b then closes both and drops
  // the typed text.
  page.global_settings_open = true;
  page.java_path_input.text = "typed";
  vb.settings.on_click();
  EXPECT_EQ(page.details_instance_id, std::nullopt);
  EXPECT_FALSE(page.global_settings_open);
  EXPECT_EQ(page.java_input_instance_id, std::nullopt);
  EXPECT_EQ(page.java_path_input.text, "");
  // Opening and closing are page state alone, so the backend hears nothing.
  EXPECT_TRUE(f.sent().empty());
}

TEST_F(InstanceCardTest, GroupHeaderStateAndEmptyText) {
  InstanceCard a = make_card("a", Kind::Installed, kSource);
  // The group keeps pointers to this row and to the card, so both locals have to live until the
  // last render that uses them.
  BackendRow loading = testing::backend_row(kSource, CatalogStatus::Loading);
  InstanceGroup group;
  group.key = "g";
  group.title = "mods.example";
  group.commands = f.handles().commands;
  group.catalog_state = &loading;
  group.empty_text = "nothing here";
  // Set on the group, not on the card; the account_row check further down proves that it reaches
  // each card's view.
  group.hide_usernames = true;

  InstanceGroupView empty = render_instance_group(group, f.ref());
  EXPECT_EQ(empty.title, "mods.example");
  ASSERT_TRUE(empty.state);
  EXPECT_EQ(empty.state->text, "Refreshing...");
  EXPECT_EQ(empty.state->color, ThemeColor::Yellow);
  EXPECT_EQ(empty.empty_text, "nothing here");
  EXPECT_TRUE(empty.cards.empty());

  // empty_text is still set on the group, but with one card present the view must leave it out.
  group.cards = {&a};
  InstanceGroupView full = render_instance_group(group, f.ref());
  ASSERT_EQ(full.cards.size(), 1u);
  EXPECT_EQ(full.cards[0].key, "a");
  EXPECT_FALSE(full.cards[0].account_row);
  EXPECT_EQ(full.empty_text, std::nullopt);
  full.cards[0].primary.on_click();
  EXPECT_EQ(f.sent(), std::vector<std::string>{"Launch(a)"});

  // Header only: no cards, no empty text.
  group.cards.clear();
  group.empty_text.reset();
  // A null catalog state means a header without a state text.
  group.catalog_state = nullptr;
  InstanceGroupView bare = render_instance_group(group, f.ref());
  EXPECT_FALSE(bare.state);
  EXPECT_FALSE(bare.empty_text);
  EXPECT_FALSE(bare.empty_state);
}

}  // namespace
}  // namespace korvel
