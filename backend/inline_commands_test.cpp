/*
 * Drives a backend through a test harness, one command at a time, and checks what comes back: the
 * events, the files under the data directory and the captured log. A test first puts its files in
 * place, then calls start(), then run() for each command, and reads settings back from disk so
 * that only what was really saved counts. Installs, launches and sign-ins are replaced by hooks
 * that write straight into the loop's state, so a test can hold an operation "running" for as long
 * as it needs. Those tests build their own harness, because the hooks are set before it starts.
 */
#include "backend/inline_commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "backend/backend_test_support.hpp"
#include "backend/launcher_settings.hpp"
#include "instance/instance_user_settings.hpp"
#include "instance/manifest.hpp"
#include "testing/log_capture.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using testing::BackendHarness;
using testing::is;
using testing::notice_texts;
using testing::publications;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
namespace fs = std::filesystem;
namespace bc = backend_command;

constexpr std::string_view kHandle = testing::kAlphaHandle;

class InlineCommandsTest : public testing::BackendTest {};

// The language text is resolved to a code before it is stored. "ru-RU" and "ru_RU" both give "ru",
// but "RU" and "rus" give "en", so the match is case-sensitive and takes the whole language part,
// not a prefix. An empty text also ends as "en".
TEST_F(InlineCommandsTest, SaveSettingsStoresResolvedLanguageAndFlags) {
  start();
  struct Case {
    std::string_view text;
    std::string_view code;
  };
  for (auto c : {Case{"ru-RU", "ru"}, Case{"ru_RU", "ru"}, Case{"RU", "en"}, Case{"rus", "en"},
                 Case{"", "en"}}) {
    auto events = run(bc::SaveSettings{std::string(c.text), true, false});
    auto saved = parse_launcher_settings(read_text(data() / "settings.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->language, std::string(c.code)) << c.text;
    EXPECT_TRUE(saved->hide_window_after_launch);
    // The last three cases save the same language and flags again, so a save that changes nothing
    // still publishes once.
    EXPECT_EQ(publications(events), 1u);
  }
  // Read after the loop, so the value goes with the last case, the empty text that resolves to
  // "en".
  EXPECT_EQ(ui_language(), UiLanguage::English);
}

TEST_F(InlineCommandsTest, PerInstanceSettingsAreWrittenBesideTheDescriptor) {
  add_alpha();
  start();
  // Three commands write to one file in turn, and it is read only after the third, so each has to
  // keep the fields the others stored.
  run(bc::SetMemory{std::string(kHandle), 4096});
  // SetJvmOptions takes the text before the handle, the reverse of SetMemory and SetGcPreset.
  run(bc::SetJvmOptions{std::string("  -Xss2m  "), std::string(kHandle)});
  run(bc::SetGcPreset{std::string(kHandle), JvmGcPreset::Zgc});
  auto s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(s->xmx_mb, 4096u);
  EXPECT_EQ(s->jvm_opts, "-Xss2m");
  EXPECT_EQ(s->jvm_gc_opts, JvmGcPreset::Zgc);
  // Blank options trim to nothing and unset the field, just as nullopt does for memory; an empty
  // string is not stored.
  run(bc::SetJvmOptions{std::string("   "), std::string(kHandle)});
  run(bc::SetMemory{std::string(kHandle), std::nullopt});
  s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->jvm_opts, std::nullopt);
  EXPECT_EQ(s->xmx_mb, std::nullopt);
}

TEST_F(InlineCommandsTest, UnknownInstanceGivesLookupErrorAndStillPublishes) {
  start();
  testing::LogCapture logs;
  // No instance was added, so the handle is found nowhere. The failed save is shown to the user,
  // logged with the handle, and still followed by one publication.
  auto events = run(bc::SetMemory{"remote:nowhere#x", 1024});
  EXPECT_EQ(notice_texts(events),
            std::vector<std::string>{"Failed to save memory override: instance remote:nowhere#x "
                                     "was not found in local storage or fetched catalogs"});
  EXPECT_EQ(publications(events), 1u);
  EXPECT_TRUE(logs.contains("Failed to save memory override for instance remote:nowhere#x: "));
  // The native GLFW flag publishes only after a success.
  events = run(bc::SetNativeGlfw{"remote:nowhere#x", true});
  EXPECT_EQ(publications(events), 0u);
}

// A missing path and an empty one both count as a request to clear. Each is ignored with a log
// message and gives no event, not even a notice.
TEST_F(InlineCommandsTest, JavaPathIsNeverCleared) {
  add_alpha();
  start();
  // Created after start(), because the exact comparison below has no room for start-up messages.
  testing::LogCapture logs;
  for (auto path : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    auto events = run(bc::SetJavaPath{std::string(kHandle), path});
    EXPECT_TRUE(events.empty());
  }
  // One message for each of the two paths. The whole list is compared, so a further message under
  // this target would fail the test too.
  EXPECT_EQ(logs.messages("launcher_backend"),
            std::vector<std::string>(
                2, fmt::format("Ignoring request to clear Java path for instance {}", kHandle)));
  // Adding the instance makes no settings file, so its absence shows that the ignored requests
  // wrote nothing.
  EXPECT_FALSE(fs::exists(alpha() / "settings.json"));
}

TEST_F(InlineCommandsTest, OfflineAccountIsTrimmedAndEmptyIsRefused) {
  start();
  // Trimming comes before the check for emptiness, so three spaces are refused like an empty name.
  // The accounts file must be looked for before the valid add below, which creates it.
  auto events = run(bc::AddOfflineAccount{"   "});
  EXPECT_EQ(notice_texts(events), std::vector<std::string>{"Offline nickname cannot be empty"});
  EXPECT_EQ(publications(events), 0u);
  EXPECT_FALSE(fs::exists(data() / "auth_data.json"));

  events = run(bc::AddOfflineAccount{"  Steve "});
  ASSERT_EQ(publications(events), 1u);
  // Points into `events`, so it is good only until that vector is assigned again. With several
  // account events the last one wins.
  const backend_event::Accounts* accounts = nullptr;
  for (const auto& e : events) {
    if (auto* a = std::get_if<backend_event::Accounts>(&e)) accounts = a;
  }
  ASSERT_NE(accounts, nullptr);
  ASSERT_EQ(accounts->accounts->size(), 1u);
  EXPECT_EQ((*accounts->accounts)[0].name, "Steve");
  EXPECT_TRUE(fs::exists(data() / "auth_data.json"));
}

TEST_F(InlineCommandsTest, RemovingAnAccountClearsInstanceReferences) {
  add_alpha();
  start();
  auto events = run(bc::AddOfflineAccount{"Steve"});
  const backend_event::Accounts* accounts = nullptr;
  for (const auto& e : events) {
    if (auto* a = std::get_if<backend_event::Accounts>(&e)) accounts = a;
  }
  ASSERT_TRUE(accounts && accounts->accounts->size() == 1);
  // A copy, with the provider id as the backend published it. It has to be taken here: `accounts`
  // points into `events`, which the removal below overwrites.
  AccountRef ref{(*accounts->accounts)[0].provider_id, "Steve"};
  run(bc::SelectAccount{ref, std::string(kHandle)});
  auto s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->selected_account, ref);

  events = run(bc::RemoveAccount{ref});
  EXPECT_EQ(publications(events), 1u);
  // Removing the account must also rewrite the settings of the instance that had it selected, or
  // they would name an account that no longer exists.
  s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->selected_account, std::nullopt);
  // Searches the raw text, so the name may not survive in any part of the accounts file.
  EXPECT_EQ(read_text(data() / "auth_data.json").find("Steve"), std::string::npos);
}

TEST_F(InlineCommandsTest, DeleteInstanceRemovesItsDirectory) {
  add_alpha();
  start();
  // An unknown handle gives a notice of its own, not the lookup error that the settings commands
  // report.
  auto events = run(bc::DeleteInstance{"local:unknown"});
  EXPECT_EQ(notice_texts(events), std::vector<std::string>{"Instance is not installed locally"});
  testing::LogCapture logs;
  events = run(bc::DeleteInstance{std::string(kHandle)});
  EXPECT_TRUE(notice_texts(events).empty());
  EXPECT_FALSE(fs::exists(alpha()));
  EXPECT_TRUE(logs.contains(fmt::format("Instance deleted: {}", kHandle)));
}

TEST_F(InlineCommandsTest, BackendsAreAddedOnceAndRemovedWithTheirCache) {
  start();
  auto url = *Url::parse("https://example.org/m.json");
  auto events = run(bc::AddBackend{url});
  // A new backend gives two publications and a refresh of its URL. Adding it again gives one
  // publication and no refresh.
  EXPECT_EQ(publications(events), 2u);
  EXPECT_EQ(harness_->handlers->refreshed_urls().back(), url.as_str());
  auto before = harness_->handlers->refreshed_urls().size();
  // Differs from the first URL only in the case of the host, and so must count as the same
  // backend.
  events = run(bc::AddBackend{*Url::parse("https://EXAMPLE.org/m.json")});
  EXPECT_EQ(publications(events), 1u);
  EXPECT_EQ(harness_->handlers->refreshed_urls().size(), before);
  auto saved = parse_launcher_settings(read_text(data() / "settings.json"));
  ASSERT_TRUE(saved);
  // The settings already held one backend before the test added its own: 1 + 1 = 2 here, and 1
  // again after the removal.
  EXPECT_EQ(saved->backend_urls.size(), 2u);

  auto cache = catalog_cache_path(data(), url);
  // Written by hand so that the removal has a cache file to delete; the path is derived from the
  // data directory and the URL.
  write_text(cache, "[]");
  run(bc::RemoveBackend{url});
  EXPECT_FALSE(fs::exists(cache));
  saved = parse_launcher_settings(read_text(data() / "settings.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->backend_urls.size(), 1u);
}

TEST_F(InlineCommandsTest, DeleteAllDataNeedsTheMarker) {
  add_alpha();
  start();
  // The marker goes while the backend is already running, so the command has to look at the disk
  // when it arrives and cannot rely on what start-up found.
  fs::remove(data() / "data_format");
  auto events = run(bc::DeleteAllData{});
  EXPECT_EQ(notice_texts(events),
            std::vector<std::string>{
                fmt::format("Failed to delete launcher data: {} does not look like a launcher "
                            "data directory",
                            path_display(data()))});
  EXPECT_EQ(publications(events), 0u);
  // The refusal has to come before the first deletion: instance and settings are both still there.
  EXPECT_TRUE(fs::exists(alpha() / "local_instance.json"));
  EXPECT_TRUE(fs::exists(data() / "settings.json"));
  EXPECT_FALSE(harness_->handlers->restarted);
}

TEST_F(InlineCommandsTest, DeleteAllDataWaitsForRunningOperations) {
  for (bool launch : {false, true}) {
    // Each pass has its own directory and harness, so the install marked as running in the first
    // pass cannot cause the refusal in the second.
    TempDir dir;
    BackendHarness h(dir.path());
    write_text(dir.path() / "data_format", "1\n");
    // The hooks only mark the operation as running and never end it. No instance is added here;
    // the handle serves just as the key in running_ops.
    h.handlers->install_hook = [](LoopContext& ctx, const bc::Install& cmd) {
      ctx.state.running_ops[cmd.instance].kind = RunningOpKind::Install;
    };
    h.handlers->launch_hook = [](LoopContext& ctx, const std::string& instance) {
      ctx.state.running_ops[instance].kind = RunningOpKind::Launch;
    };
    h.start();
    // Takes away the start-up events. Together with the settle() after the operation begins, it
    // lets the count below cover the events of DeleteAllData alone.
    h.settle();
    if (launch) {
      h.send(bc::Launch{std::nullopt, std::string(kHandle)});
    } else {
      h.send(bc::Install{std::string(kHandle), InstallMode::InstallOrUpdate, false});
    }
    h.settle();
    h.send(bc::DeleteAllData{});
    auto events = h.settle();
    ASSERT_EQ(events.size(), 1u) << launch;
    auto* notice = std::get_if<backend_event::Notice>(&events[0]);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(*notice->message, "Stop running games and installs before deleting launcher data.");
    EXPECT_EQ(notice->severity, NotificationSeverity::Warning);
    EXPECT_TRUE(fs::exists(dir.path() / "settings.json"));
    EXPECT_TRUE(fs::exists(dir.path() / "data_format"));
    EXPECT_FALSE(h.handlers->restarted);
  }
}

TEST_F(InlineCommandsTest, DeleteAllDataKeepsOnlyLogsAndRestarts) {
  add_alpha();
  TempDir outside;
  write_text(outside.path() / "keep.txt", "not ours");
  write_text(data() / "Logs" / "x", "y");  // only "logs" itself is kept
  write_text(data() / "some_work_dir" / "part", "z");
  write_text(data() / "logs" / "launcher.log", "kept");
  fs::create_directory_symlink(outside.path(), data() / "linked");
  // The test shares these flags with the fake jobs, so it can still read them after the backend
  // has dropped the jobs.
  auto job = std::make_shared<testing::FakeJob::Flags>();
  auto cancel = std::make_shared<testing::FakeJob::Flags>();
  harness_ = std::make_unique<BackendHarness>(data());
  harness_->handlers->add_account_hook = [job, cancel](LoopContext& ctx,
                                                       const AuthProviderConfig&) {
    ctx.state.auth_job = std::make_shared<testing::FakeJob>(job);
    ctx.state.auth_cancel = std::make_shared<testing::FakeJob>(cancel);
  };
  harness_->start();
  harness_->settle();
  // Runs the hook that fills auth_job and auth_cancel; without it the deletion would find no
  // sign-in to stop.
  run(bc::AddAccount{AuthProviderConfig::microsoft()});

  testing::LogCapture logs;
  auto events = run(bc::DeleteAllData{});
  EXPECT_TRUE(notice_texts(events).empty());
  EXPECT_TRUE(harness_->handlers->restarted);
  // The sign-in for a new account is stopped, not waited for.
  EXPECT_EQ(job->aborts, 1);
  EXPECT_EQ(cancel->aborts, 1);
  EXPECT_TRUE(job->released && cancel->released);
  EXPECT_TRUE(logs.contains(fmt::format("Deleting all launcher data in {}", path_display(data()))));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(data())) left.push_back(e.path().filename().string());
  // Directory order is unspecified, but a single expected entry makes the exact comparison sound.
  // The settings and the marker are gone as well.
  EXPECT_EQ(left, std::vector<std::string>{"logs"});
  EXPECT_EQ(read_text(data() / "logs" / "launcher.log"), "kept");
  // A link is removed, never followed.
  EXPECT_EQ(read_text(outside.path() / "keep.txt"), "not ours");
}

// An instance from a catalog that asks for an Ely.by account, another that
// asks for none, and accounts of several providers.
class AccountChoiceTest : public InlineCommandsTest {
 protected:
  // Only writes files; each test calls start() itself, after the settings and the cached catalog
  // are in place.
  void SetUp() override {
    InlineCommandsTest::SetUp();
    auto url = *Url::parse("https://backend.example/m.json");
    Settings settings;
    settings.backend_urls = {url};
    settings.language = "en";
    write_text(data() / "settings.json", write_launcher_settings(settings));
    InstanceManifest manifest;
    for (auto id : {"pack", "open"}) {
      InstanceManifestEntry e;
      e.id = id;
      e.url = *Url::parse("https://backend.example/i.json");
      e.sha1 = std::string(40, '0');
      e.required_java_version = "17";
      if (std::string_view(id) == "pack") e.auth_backend = ely;
      manifest.instances.push_back(e);
    }
    // The cache path comes from the same URL as the settings entry and the handles below. If they
    // differed, the backend would not find the instances under those handles.
    write_text(catalog_cache_path(data(), url), ser_instance_manifest(manifest));
    pack = remote_instance_handle(url.as_str(), "pack");
    open = remote_instance_handle(url.as_str(), "open");
  }
  // Adds the accounts as a launch's sign-in would, and takes their references.
  void add_accounts() {
    struct A {
      std::string name;
      AuthProviderConfig provider;
    };
    for (const auto& a :
         {A{"Alex", AuthProviderConfig::microsoft()}, A{"Eli", ely},
          A{"Eve", AuthProviderConfig::ely_by("client", "other secret", "Korvel")}}) {
      SignedInAccount account;
      account.provider = a.provider;
      account.account.access_token = "token";
      // The id is derived from the name, so it is the same in every run and differs between the
      // three accounts.
      account.account.user_info = {Uuid::new_v3(Uuid::kNamespaceDns, a.name), a.name};
      harness_->send_job(job_event::AccountRefreshed{account});
    }
    // The three jobs are sent first and handled together here; the last published list then holds
    // all the accounts.
    for (const auto& summary : testing::last_accounts(harness_->settle())) {
      refs[summary.name] = AccountRef{summary.provider_id, summary.name};
    }
    // Counted before "Ghost" joins the map. A failed ASSERT leaves only this function, not the
    // test that called it.
    ASSERT_EQ(refs.size(), 3u);
    refs["Ghost"] = AccountRef{Uuid::new_v4(), "Ghost"};  // no such account
  }
  // A missing file reads as default settings, meaning nothing chosen yet; nullopt is kept for a
  // file that does not parse.
  std::optional<InstanceUserSettings> settings_of(std::string_view id) {
    auto path = data() / "instances" / std::string(id) / "settings.json";
    if (!fs::exists(path)) return InstanceUserSettings{};
    auto s = parse_instance_user_settings(read_text(path));
    if (!s) return std::nullopt;
    return *s;
  }

  const AuthProviderConfig ely = AuthProviderConfig::ely_by("client", "secret", "Korvel");
  std::string pack;
  std::string open;
  std::map<std::string, AccountRef> refs;
};

// For "pack", a selected account must exist and belong to the required provider, while an override
// must not belong to it. An unknown account is therefore refused as a selection but accepted as an
// override. "open" requires no provider and takes either.
TEST_F(AccountChoiceTest, AccountsMustFitTheRequiredProviderAndOverridesMustNot) {
  start();
  add_accounts();
  const std::string kSelectRefused = "Selected account must match the instance auth provider";
  const std::string kOverrideRefused =
      "Use Account selection for accounts from the required provider";
  struct Step {
    bool override_;             // SetAccountOverride, else SelectAccount
    std::string_view account;   // empty: none
    std::string_view instance;  // "pack" or "open"
    std::string refusal;        // empty: saved
    std::string_view selected;  // afterwards
    std::string_view override_after;
  };
  // The steps build on each other, so their order matters. For "pack", overriding with Alex gives
  // (none, Alex), selecting Eli gives (Eli, none), and overriding with Eve gives (Eli, Eve), which
  // the three refused selections after it must leave alone.
  const Step steps[] = {
      {true, "Alex", "pack", "", "", "Alex"},
      {false, "Eli", "pack", "", "Eli", ""},  // selecting drops the override
      {true, "Eli", "pack", kOverrideRefused, "Eli", ""},
      {true, "Eve", "pack", "", "Eli", "Eve"},  // one setting differs: another provider
      {false, "Alex", "pack", kSelectRefused, "Eli", "Eve"},
      {false, "Eve", "pack", kSelectRefused, "Eli", "Eve"},
      {false, "Ghost", "pack", kSelectRefused, "Eli", "Eve"},
      {false, "", "pack", "", "", "Eve"},  // clearing the choice keeps the override
      {true, "Ghost", "pack", "", "", "Ghost"},
      {true, "", "pack", "", "", ""},
      {false, "Alex", "open", "", "Alex", ""},
      {true, "Eli", "open", "", "Alex", "Eli"},  // no required provider: any account
      {true, "Ghost", "open", "", "Alex", "Ghost"},
      {false, "Ghost", "open", "", "Ghost", ""},
  };
  auto ref_of = [&](std::string_view name) -> std::optional<AccountRef> {
    if (name.empty()) return std::nullopt;
    // at() throws for a name not in the map, so a misspelt name in the table cannot pass as
    // "none".
    return refs.at(std::string(name));
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(fmt::format("{} {} for {}", s.override_ ? "override" : "select",
                             s.account.empty() ? "none" : s.account, s.instance));
    std::string handle = s.instance == "pack" ? pack : open;
    // Both arms are wrapped because the two command types have no common type for the conditional
    // operator.
    BackendCommand cmd = s.override_
                             ? BackendCommand(bc::SetAccountOverride{ref_of(s.account), handle})
                             : BackendCommand(bc::SelectAccount{ref_of(s.account), handle});
    auto events = run(std::move(cmd));
    if (s.refusal.empty()) {
      EXPECT_TRUE(notice_texts(events).empty());
      EXPECT_EQ(publications(events), 1u);
      auto card = testing::last_card(events, handle);
      ASSERT_TRUE(card);
      EXPECT_EQ(card->required_provider,
                s.instance == "pack" ? std::optional<AuthProviderConfig>(ely) : std::nullopt);
    } else {
      ASSERT_EQ(events.size(), 1u);  // the warning alone: nothing saved or published
      auto* notice = std::get_if<backend_event::Notice>(&events[0]);
      ASSERT_NE(notice, nullptr);
      EXPECT_EQ(*notice->message, s.refusal);
      EXPECT_EQ(notice->severity, NotificationSeverity::Warning);
    }
    // Checked after refusals too: a refused step lists the values of the step before it, which
    // shows that the file did not change.
    auto saved = settings_of(s.instance);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->selected_account, ref_of(s.selected));
    EXPECT_EQ(saved->account_override, ref_of(s.override_after));
  }
}

TEST_F(AccountChoiceTest, OverrideForAnUnknownInstanceReportsTheLookup) {
  start();
  add_accounts();
  testing::LogCapture logs;
  // Alex is a real account, so only the instance can fail the lookup.
  auto events = run(bc::SetAccountOverride{refs.at("Alex"), "local:unknown"});
  EXPECT_EQ(notice_texts(events),
            std::vector<std::string>{"Failed to save account override: instance local:unknown "
                                     "was not found in local storage or fetched catalogs"});
  EXPECT_EQ(publications(events), 1u);
  EXPECT_TRUE(logs.contains("Failed to save account override for instance local:unknown: "));
}

TEST_F(InlineCommandsTest, LaunchAfterInstallIsKeptOnlyWhileAnInstallRuns) {
  add_alpha();
  harness_ = std::make_unique<BackendHarness>(data());
  harness_->handlers->install_hook = [](LoopContext& ctx, const bc::Install& cmd) {
    ctx.state.running_ops[cmd.instance].kind = RunningOpKind::Install;
    // Every install begins with the flag off; the card published after the install command shows
    // this value.
    ctx.state.launch_after_install[cmd.instance] = false;
  };
  harness_->start();
  harness_->settle();
  const std::string key(kHandle);
  // With no install running the command is dropped without any event.
  EXPECT_TRUE(run(bc::SetLaunchAfterInstall{key, true}).empty());

  auto card =
      testing::last_card(run(bc::Install{key, InstallMode::InstallOrUpdate, false}), kHandle);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->launch_after_install, false);
  // Starts with true because the flag is false at this point, so each pass changes the value and
  // the card cannot match by standing still.
  for (bool flag : {true, false, true}) {
    auto events = run(bc::SetLaunchAfterInstall{key, flag});
    EXPECT_EQ(publications(events), 1u);
    card = testing::last_card(events, kHandle);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->launch_after_install, flag);
  }
  // Another instance has no install under way.
  EXPECT_TRUE(run(bc::SetLaunchAfterInstall{"local:other", true}).empty());
}

}  // namespace
}  // namespace korvel
