/*
 * Feeds hand-made events to the processor and checks what reaches the entities, which change
 * signals fire and what is logged. The fixture builds a full set of handles with a stub image
 * builder and connects a Recorder to their signals; apply then runs one event synchronously, so
 * results can be read right after it. Tables of cases cover the event kinds, language codes,
 * update states and log lines, and the last test puts a real channel in front of
 * drain_backend_events. Entities and recorded signals pile up within a test unless fresh is
 * called.
 */
#include "frontend/controller/processor.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <functional>
#include <memory>

#include "testing/frontend/instance_cards.hpp"
#include "testing/log_capture.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

// Toasts start Qt timers, which need a thread Qt knows: the application's.
// A timer whose entity is gone is deleted later, so those deletions run
// before the application ends.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QCoreApplication keeps a reference to argc and the argv pointer for its whole life, so these
    // are static and not locals.
    static int argc = 1;
    static char name[] = "frontend_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  void TearDown() override {
    // The tests here run no event loop that would handle these deletions. A null receiver means
    // the posted deletions of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Destroyed here, before main returns, and not later when googletest frees the environment.
    app_.reset();
  }

 private:
  std::unique_ptr<QCoreApplication> app_;
};

// The initializer registers the environment before main runs. googletest takes ownership of it, so
// nothing here deletes it, and the pointer itself is not read.
[[maybe_unused]] const auto* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

using namespace backend_event;
using testing::make_card;

// Makes a snapshot of one entry with only its label set, which is enough for first_task to tell
// snapshots apart.
TaskSnapshot tasks(std::string label) {
  TaskEntry e;
  e.label = std::make_shared<const std::string>(std::move(label));
  return std::make_shared<const std::vector<TaskEntry>>(std::vector<TaskEntry>{e});
}

// Null and empty task lists both give an empty string. A task with an empty label would look the
// same, so the tests use labels that are not empty.
std::string first_task(const InstanceCard& c) {
  if (!c.status.tasks || c.status.tasks->empty()) return "";
  return *c.status.tasks->front().label;
}

// The other fields of UpdateStatus keep their defaults, as the tests look only at the kind.
UpdateState update(UpdateStatus::Kind kind) { return UpdateState{UpdateStatus{.kind = kind}}; }

// Which change signals fired, in order.
struct Recorder {
  std::vector<std::string> seen;

  void watch(const FrontendHandles& h) {
    // note makes a slot that owns a copy of its name but points at this recorder, so the recorder
    // must stay at the same address while the entities can signal.
    auto note = [this](std::string name) { return [this, name] { seen.push_back(name); }; };
    QObject::connect(h.instances.get(), &InstanceEntries::changed, note("instances"));
    QObject::connect(h.backends.get(), &BackendList::changed, note("backends"));
    QObject::connect(h.accounts.get(), &AccountEntries::changed, note("accounts"));
    QObject::connect(h.auth.get(), &AuthSession::changed, note("auth"));
    QObject::connect(h.notifications.get(), &NotificationEntries::changed, note("notifications"));
    QObject::connect(h.settings.get(), &LauncherSettingsEntries::changed, note("settings"));
    QObject::connect(h.local_create.get(), &LocalCreateEntries::gameVersionListChanged,
                     note("game-versions"));
    QObject::connect(h.local_create.get(), &LocalCreateEntries::loaderVersionListChanged,
                     note("loader-versions"));
    QObject::connect(h.update.get(), &UpdateEntries::changed, note("update"));
    // This signal carries an instance id, which is recorded with it: an answer for "a" is seen as
    // "java:a".
    QObject::connect(h.java.get(), &JavaResolveCache::javaResolveChanged,
                     [this](const std::string& id) { seen.push_back("java:" + id); });
  }
};

// Gives each test its own entities, signal record, list of requested images and quit count. Tests
// that walk a table either call fresh for each case or rely on the state building up.
class ProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  // The UI language lives outside the fixture, so a test that ended in Russian would otherwise
  // affect the next one.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  // New entities and nothing recorded yet.
  void fresh() {
    set_ui_language(UiLanguage::English);
    recorder.seen.clear();
    images.clear();
    quits = 0;
    // The stub notes each url it is asked for and returns a new small image, so a test can count
    // the builds and compare the images.
    handles =
        make_frontend_handles("/data", CommandSender(), EntityOptions{[this](std::string_view url) {
                                images.emplace_back(url);
                                return std::make_shared<const QImage>(4, 4, QImage::Format_RGB32);
                              }});
    // Connected after the entities are made, so that only what happens from here on is recorded.
    recorder.watch(handles);
  }

  void apply(BackendEvent e) {
    // Goes past the channel and the pump, so the entities are up to date on return. Quitting only
    // raises a counter, which lets a test see it without ending anything.
    apply_backend_event(handles, std::move(e), [this] { ++quits; });
  }

  FrontendHandles handles;
  Recorder recorder;
  std::vector<std::string> images;
  int quits = 0;
};

// Pins the state before any event. Most entities start empty, but the update status starts as
// Checking, the language is "en" and the first notification will get id 0.
TEST_F(ProcessorTest, StartsWithTheFirstValues) {
  EXPECT_TRUE(handles.instances->cards().empty());
  EXPECT_TRUE(handles.backends->backends().empty());
  EXPECT_TRUE(handles.accounts->accounts().empty());
  EXPECT_FALSE(handles.auth->target() || handles.auth->prompt() || handles.auth->qr_image());
  EXPECT_TRUE(handles.notifications->notifications().empty());
  EXPECT_EQ(handles.notifications->next_id(), 0u);
  EXPECT_EQ(handles.settings->value(), LauncherSettingsValue{});
  EXPECT_EQ(handles.settings->value().language, "en");
  EXPECT_FALSE(handles.local_create->value().pending_loader);
  ASSERT_TRUE(handles.update->status());
  EXPECT_EQ(handles.update->status()->kind, UpdateStatus::Kind::Checking);
  EXPECT_EQ(handles.java->lookup("a"), JavaLookup(java_lookup::NotRequested{}));
}

// Each kind of event against the entity it writes and what it announces.
TEST_F(ProcessorTest, EventsReachTheirEntity) {
  // The events run in order on new entities, and the signals must match exactly, in number and
  // order. An empty check means that there is no state to look at, and quits stays 0 unless a case
  // gives it.
  struct Case {
    const char* name;
    std::vector<BackendEvent> events;
    std::vector<std::string> signals_expected;
    std::function<void(const FrontendHandles&)> check;
    int quits = 0;
  };
  // Two cards share the id "c", the idle one first, to show that the first card with an id decides
  // whether tasks are taken.
  auto cards = share_list<InstanceCard>({make_card("a", InstanceStatusKind::Installing),
                                         make_card("b", InstanceStatusKind::Running),
                                         make_card("c", InstanceStatusKind::Available),
                                         make_card("c", InstanceStatusKind::Launching)});
  BackendRow row;
  row.status = CatalogStatus::Loaded;
  row.instance_count = 3;
  AccountRow account;
  account.name = "player";

  std::vector<Case> cases;
  cases.push_back(
      {"cards replaced", {InstanceCards{cards}}, {"instances"}, [](const FrontendHandles& h) {
         EXPECT_EQ(h.instances->cards().size(), 4u);
       }});
  // Two signals: one for the cards, and one for the tasks that the Installing card accepts.
  cases.push_back({"tasks of an installing card",
                   {InstanceCards{cards}, InstanceTasks{"a", tasks("Downloading")}},
                   {"instances", "instances"},
                   [](const FrontendHandles& h) {
                     EXPECT_EQ(first_task(h.instances->cards()[0]), "Downloading");
                   }});
  // Only the cards event signals; the three task events are dropped without one. "c" gets nothing
  // although its second card is Launching, because its first is Available.
  cases.push_back({"tasks dropped: no such card, running card, first card of the key idle",
                   {InstanceCards{cards}, InstanceTasks{"zzz", tasks("x")},
                    InstanceTasks{"b", tasks("x")}, InstanceTasks{"c", tasks("x")}},
                   {"instances"},
                   [](const FrontendHandles& h) {
                     for (const auto& c : h.instances->cards()) EXPECT_EQ(first_task(c), "");
                   }});
  cases.push_back({"accounts",
                   {Accounts{share_list<AccountRow>({account})}},
                   {"accounts"},
                   [](const FrontendHandles& h) {
                     ASSERT_EQ(h.accounts->accounts().size(), 1u);
                     EXPECT_EQ(h.accounts->accounts()[0].name, "player");
                   }});
  cases.push_back({"backends",
                   {Backends{share_list<BackendRow>({row})}},
                   {"backends"},
                   [](const FrontendHandles& h) {
                     ASSERT_EQ(h.backends->backends().size(), 1u);
                     EXPECT_EQ(h.backends->backends()[0].instance_count, 3u);
                   }});
  cases.push_back({"settings",
                   {LauncherSettings{"ru", true, false}},
                   {"settings"},
                   [](const FrontendHandles& h) {
                     EXPECT_EQ(h.settings->value(), (LauncherSettingsValue{"ru", true, false}));
                   }});
  // Three events give three signals: clearing a session that is already clear still announces.
  cases.push_back({"sign-in prompt, then cleared twice",
                   {AuthPromptReceived{AuthTargetAddAccount{}, AuthPromptLink{"https://x/a"}},
                    AuthPromptCleared{}, AuthPromptCleared{}},
                   {"auth", "auth", "auth"},
                   [](const FrontendHandles& h) {
                     EXPECT_FALSE(h.auth->target() || h.auth->prompt() || h.auth->qr_image());
                   }});
  // The toast keeps the first and last pieces between colons of the first line: "Install failed:
  // a: b: disk full" becomes "Install failed: disk full". Its id is 0, being the first in new
  // entities.
  cases.push_back(
      {"notice",
       {Notice{share_text("Install failed: a: b: disk full\nmore"), NotificationSeverity::Error}},
       {"notifications"},
       [](const FrontendHandles& h) {
         ASSERT_EQ(h.notifications->notifications().size(), 1u);
         EXPECT_EQ(h.notifications->notifications()[0],
                   (Notification{"Install failed: disk full", 0, NotificationSeverity::Error}));
       }});
  // An exit is only logged, so neither a signal nor a check is given.
  cases.push_back({"instance exited changes nothing",
                   {InstanceExited{"a", {InstanceExitOutcome::Kind::ExitCode, -1, nullptr}}},
                   {},
                   nullptr});
  // Nothing marked the versions as loading first, yet the list and the latest release are stored.
  cases.push_back(
      {"game versions, asked for or not",
       {GameVersions{"1.21", share_list<GameVersionEntry>({{"1.21", "release"}}), nullptr}},
       {"game-versions"},
       [](const FrontendHandles& h) {
         const auto& v = h.local_create->value();
         EXPECT_EQ(v.latest_release, "1.21");
         ASSERT_EQ(v.versions->size(), 1u);
         EXPECT_FALSE(v.versions_loading);
       }});
  // Without a pending request the list holding "47" is not stored, but the signal fires all the
  // same.
  cases.push_back(
      {"loader versions nobody waits for still announce",
       {LoaderVersions{"1.20.1", LoaderKind::Forge, share_list<std::string>({"47"}), nullptr}},
       {"loader-versions"},
       [](const FrontendHandles& h) {
         EXPECT_TRUE(h.local_create->value().loader_versions->empty());
       }});
  // Downloading sets the status and UpToDate then empties it; each of the two announces.
  cases.push_back({"update states: skipped and up to date are none",
                   {update(UpdateStatus::Kind::Downloading), update(UpdateStatus::Kind::UpToDate)},
                   {"update", "update"},
                   [](const FrontendHandles& h) { EXPECT_FALSE(h.update->status()); }});
  // The path is kept although mark_pending was not called, so a later lookup finds it.
  cases.push_back({"java answer for an id nobody asked about",
                   {JavaResolved{"a", share_text("/usr/bin/java")}},
                   {"java:a"},
                   [](const FrontendHandles& h) {
                     EXPECT_EQ(h.java->lookup("a"),
                               JavaLookup(java_lookup::Found{share_text("/usr/bin/java")}));
                   }});
  // The trailing 1 is the expected number of calls to the quit function.
  cases.push_back({"quit", {backend_event::Quit{}}, {}, nullptr, 1});

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so each case has to renew the entities itself.
    fresh();
    // The events are moved out of the case, so a case can run only once.
    for (auto& e : c.events) apply(std::move(e));
    EXPECT_EQ(recorder.seen, c.signals_expected);
    EXPECT_EQ(quits, c.quits);
    if (c.check) c.check(handles);
  }
}

TEST_F(ProcessorTest, LanguageIsSetBeforeTheSettingsChange) {
  // Only the exact code "ru" selects Russian; "RU", "ru-RU" and an empty code all give English.
  const std::pair<const char*, UiLanguage> cases[] = {
      {"ru", UiLanguage::Russian},    {"en", UiLanguage::English}, {"RU", UiLanguage::English},
      {"ru-RU", UiLanguage::English}, {"", UiLanguage::English},
  };
  std::optional<UiLanguage> seen;
  // Reads the language at the moment of the change signal, as a view redrawing on it would.
  // Reading it after apply would not show a switch made too late.
  QObject::connect(handles.settings.get(), &LauncherSettingsEntries::changed,
                   [&seen] { seen = ui_language(); });
  for (const auto& [code, language] : cases) {
    SCOPED_TRACE(code);
    // From the other language, so that a late switch would show.
    set_ui_language(language == UiLanguage::Russian ? UiLanguage::English : UiLanguage::Russian);
    apply(LauncherSettings{code, false, false});
    EXPECT_EQ(seen, language);
    // The setting keeps the code as it was sent, even where the language falls back: "RU" stays
    // "RU".
    EXPECT_EQ(handles.settings->value().language, code);
  }
}

TEST_F(ProcessorTest, LoaderVersionsAnswerOnlyThePendingRequest) {
  handles.local_create->mark_loader_versions_loading("1.20.1", LoaderKind::NeoForge);
  // Cleared after marking, so that only the signals of the answers below are counted.
  recorder.seen.clear();
  // Each of these two answers misses the pending request by one half: the first has another
  // loader, the second another game version. Neither ends the loading nor fills the list.
  apply(LoaderVersions{"1.20.1", LoaderKind::Forge, share_list<std::string>({"47.1"}), nullptr});
  apply(LoaderVersions{"1.20", LoaderKind::NeoForge, share_list<std::string>({"20.1"}), nullptr});
  EXPECT_TRUE(handles.local_create->value().loader_versions_loading);
  EXPECT_TRUE(handles.local_create->value().loader_versions->empty());

  apply(LoaderVersions{"1.20.1", LoaderKind::NeoForge, share_list<std::string>({"a"}), nullptr});
  // A second matching answer is still taken after the loading has ended: its list replaces "a",
  // and its error is kept beside the list.
  apply(LoaderVersions{"1.20.1", LoaderKind::NeoForge, share_list<std::string>({"b"}),
                       share_text("late")});
  const auto& v = handles.local_create->value();
  EXPECT_FALSE(v.loader_versions_loading);
  EXPECT_EQ(*v.loader_versions, std::vector<std::string>{"b"});
  ASSERT_TRUE(v.loader_versions_error);
  EXPECT_EQ(*v.loader_versions_error, "late");
  // Four answers give four signals, the two ignored ones included.
  EXPECT_EQ(recorder.seen, std::vector<std::string>(4, "loader-versions"));
}

TEST_F(ProcessorTest, UpdateStatesKeepThePageOrClearIt) {
  using Kind = UpdateStatus::Kind;
  // The order matters, as the cases share one entity: UpToDate has the initial Checking to clear,
  // and Skipped has the Downloading before it.
  const std::pair<Kind, bool> cases[] = {
      {Kind::UpToDate, false},          {Kind::Checking, true}, {Kind::Downloading, true},
      {Kind::Skipped, false},           {Kind::Applying, true}, {Kind::Failed, true},
      {Kind::ReadOnlyFilesystem, true},
  };
  for (const auto& [kind, shown] : cases) {
    apply(update(kind));
    EXPECT_EQ(handles.update->status().has_value(), shown) << static_cast<int>(kind);
    if (shown) {
      EXPECT_EQ(handles.update->status()->kind, kind);
    }
  }
}

TEST_F(ProcessorTest, JavaLookups) {
  handles.java->mark_pending("a");
  // Marking an id that is already pending leaves it Resolving, but it announces again, as the
  // count at the end shows.
  handles.java->mark_pending("a");
  EXPECT_EQ(handles.java->lookup("a"), JavaLookup(java_lookup::Resolving{}));
  // A null path is an answer too: it gives NotFound, which is distinct from the NotRequested of an
  // id without any request.
  apply(JavaResolved{"a", nullptr});
  EXPECT_EQ(handles.java->lookup("a"), JavaLookup(java_lookup::NotFound{}));
  apply(JavaResolved{"a", share_text("/jdk/bin/java")});
  // Asked again: pending until the new answer, which replaces the old.
  handles.java->mark_pending("a");
  EXPECT_EQ(handles.java->lookup("a"), JavaLookup(java_lookup::Resolving{}));
  apply(JavaResolved{"a", share_text("/jdk2/bin/java")});
  EXPECT_EQ(handles.java->lookup("a"),
            JavaLookup(java_lookup::Found{share_text("/jdk2/bin/java")}));
  // Three calls of mark_pending and three answers, each with its own signal.
  EXPECT_EQ(recorder.seen, std::vector<std::string>(6, "java:a"));

  std::set<std::string, std::less<>> set;
  // The result tells whether the string was there already: false for the first insert and true for
  // the second, the reverse of the flag std::set::insert returns.
  EXPECT_FALSE(string_set_insert_i2(set, "x"));
  EXPECT_TRUE(string_set_insert_i2(set, "x"));
  EXPECT_EQ(set.size(), 1u);
}

TEST_F(ProcessorTest, SignInPromptBuildsItsImageEachTime) {
  apply(AuthPromptReceived{AuthTargetInstance{"local:1"}, AuthPromptLink{"https://t.me/bot?s=1"}});
  auto first = handles.auth->qr_image();
  apply(AuthPromptReceived{AuthTargetAddAccount{},
                           AuthPromptLinkCode{"https://t.me/bot?s=1", "ABCD"}});
  // The same url is built twice and the second prompt gets a different image, so nothing is reused
  // by url. Target and prompt are those of the second event alone.
  EXPECT_EQ(images, (std::vector<std::string>{"https://t.me/bot?s=1", "https://t.me/bot?s=1"}));
  EXPECT_NE(handles.auth->qr_image(), first);
  EXPECT_EQ(handles.auth->target(), AuthTarget(AuthTargetAddAccount{}));
  EXPECT_EQ(handles.auth->prompt(), AuthPrompt(AuthPromptLinkCode{"https://t.me/bot?s=1", "ABCD"}));
}

TEST_F(ProcessorTest, SignInPromptLogLine) {
  struct Case {
    AuthTarget target;
    AuthPrompt prompt;
    const char* line;
  };
  // The first case has its token in the query, the second in the fragment, and both urls are cut
  // before it. The second also shows that a quote inside the code is escaped. Adjacent raw strings
  // join into one expected line.
  const Case cases[] = {
      // A one-time token in the query or the fragment stays out of the log.
      {AuthTargetInstance{"local:5b0c"}, AuthPromptLink{"https://t.me/korvel_bot?start=SECRET"},
       R"(Auth prompt received: Instance { handle: InstanceHandle("local:5b0c") } )"
       R"(Link { url: "https://t.me/korvel_bot" })"},
      {AuthTargetAddAccount{},
       AuthPromptLinkCode{"https://microsoft.com/link#code=SECRET", "AB\"CD"},
       R"(Auth prompt received: AddAccount LinkCode { url: "https://microsoft.com/link", )"
       R"(code: "AB\"CD" })"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so that the expected single record belongs to this event alone.
    testing::LogCapture logs;
    apply(AuthPromptReceived{c.target, c.prompt});
    auto records = logs.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::Info);
    EXPECT_EQ(records[0].target, kProcessorTarget);
    EXPECT_EQ(records[0].message, c.line);
    EXPECT_FALSE(logs.contains("SECRET"));
  }
}

TEST_F(ProcessorTest, ExitAndNoticeLogLines) {
  using Kind = InstanceExitOutcome::Kind;
  struct Case {
    BackendEvent event;
    LogLevel level;
    std::string line;
  };
  // The outcome sets the level of an exit: an exit code gives Warn and a failed launch Error,
  // while success and termination give Info. For a notice the severity decides, with Success
  // logged as Info.
  const Case cases[] = {
      {InstanceExited{"vanilla", {Kind::Success, 0, nullptr}}, LogLevel::Info,
       "Instance vanilla exited successfully"},
      {InstanceExited{"vanilla", {Kind::ExitCode, -1, nullptr}}, LogLevel::Warn,
       "Instance vanilla exited with code -1"},
      {InstanceExited{"vanilla", {Kind::Terminated, 0, nullptr}}, LogLevel::Info,
       "Instance vanilla was terminated"},
      {InstanceExited{"vanilla", {Kind::FailedToLaunch, 0, share_text("no java")}}, LogLevel::Error,
       "Instance vanilla failed to launch: no java"},
      // The log keeps the whole notice; only the toast is cut.
      {Notice{share_text("a: b: c\nsecond line"), NotificationSeverity::Warning}, LogLevel::Warn,
       "a: b: c\nsecond line"},
      {Notice{share_text("done"), NotificationSeverity::Success}, LogLevel::Info, "done"},
      {Notice{share_text("x"), NotificationSeverity::Error}, LogLevel::Error, "x"},
  };
  for (const auto& c : cases) {
    testing::LogCapture logs;
    // The cases are const, so apply gets a copy of the event.
    apply(c.event);
    auto records = logs.records();
    ASSERT_EQ(records.size(), 1u) << c.line;
    EXPECT_EQ(records[0].level, c.level) << c.line;
    EXPECT_EQ(records[0].target, kProcessorTarget);
    EXPECT_EQ(records[0].message, c.line);
  }
  // The entities are not renewed between the cases, so the last toast is that of the last notice.
  EXPECT_EQ(handles.notifications->notifications().back().message, "x");
}

TEST_F(ProcessorTest, DrainAppliesWhatIsQueuedInOrderAndStops) {
  auto [tx, rx] = make_channel<BackendEvent>();
  for (int i = 0; i < 3; ++i) {
    tx.send(Notice{share_text(std::to_string(i)), NotificationSeverity::Error});
  }
  // The sender still exists, so an empty queue only means nothing more for now, and the result is
  // false. No Quit is sent, so an empty quit function will do.
  EXPECT_FALSE(drain_backend_events(rx, handles, {}));
  tx.send(Notice{share_text("3"), NotificationSeverity::Error});
  // Replacing the only sender closes the channel while "3" is still queued; the drain must apply
  // it before it reports the close.
  tx = EventSender();
  EXPECT_TRUE(drain_backend_events(rx, handles, {}));
  std::vector<std::string> messages;
  for (const auto& n : handles.notifications->notifications()) messages.push_back(n.message);
  // Both drains together apply each notice once, in the order of sending.
  EXPECT_EQ(messages, (std::vector<std::string>{"0", "1", "2", "3"}));
}

}  // namespace
}  // namespace korvel
