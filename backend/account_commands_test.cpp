/*
 * Sends account commands to a running backend and checks each one in three places: the events it
 * emits, how many times state is published, and the JSON files left under the data directory. The
 * base fixture covers offline accounts, from adding one to the cleanup in instance settings when
 * it is removed. The derived fixture writes launcher settings and a cached catalog before a test
 * calls `start()`, then feeds in finished sign-ins as job events. Its tests read the provider ids
 * back from the published accounts and use them as the references in later commands.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "backend/inline_commands.hpp"
#include "backend/launcher_settings.hpp"
#include "instance/instance_user_settings.hpp"
#include "instance/manifest.hpp"
#include "testing/backend/command_test.hpp"
#include "testing/log_capture.hpp"
#include "utils/ui_language.hpp"

namespace korvel {
namespace {

using namespace testing::command_test;

class AccountCommandsTest : public testing::BackendTest {};

TEST_F(AccountCommandsTest, OfflineAccountIsTrimmedAndEmptyIsRefused) {
  start();
  // Three spaces trim down to nothing, so this takes the same refusal as an empty name: one
  // notice, no publication and no accounts file.
  auto events = run(bc::AddOfflineAccount{"   "});
  EXPECT_EQ(notice_texts(events), std::vector<std::string>{"Offline nickname cannot be empty"});
  EXPECT_EQ(publications(events), 0u);
  EXPECT_FALSE(fs::exists(data() / "auth_data.json"));

  events = run(bc::AddOfflineAccount{"  Steve "});
  ASSERT_EQ(publications(events), 1u);
  const backend_event::Accounts* accounts = nullptr;
  for (const auto& e : events) {
    // Keeps the last match, so the newest list wins if several are sent. The pointer leads into
    // `events` and is valid only until that vector is reassigned.
    if (auto* a = std::get_if<backend_event::Accounts>(&e)) accounts = a;
  }
  ASSERT_NE(accounts, nullptr);
  ASSERT_EQ(accounts->accounts->size(), 1u);
  EXPECT_EQ((*accounts->accounts)[0].name, "Steve");
  EXPECT_TRUE(fs::exists(data() / "auth_data.json"));
}

TEST_F(AccountCommandsTest, RemovingAnAccountClearsInstanceReferences) {
  add_alpha();
  start();
  auto events = run(bc::AddOfflineAccount{"Steve"});
  const backend_event::Accounts* accounts = nullptr;
  for (const auto& e : events) {
    if (auto* a = std::get_if<backend_event::Accounts>(&e)) accounts = a;
  }
  ASSERT_TRUE(accounts && accounts->accounts->size() == 1);
  // The reference is built as a value of its own because `accounts` points into `events`, which
  // the removal below overwrites.
  AccountRef ref{(*accounts->accounts)[0].provider_id, "Steve"};
  run(bc::SelectAccount{ref, std::string(kHandle)});
  // Read back from disk rather than from an event, which proves that the choice was saved and not
  // merely shown.
  auto s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->selected_account, ref);

  events = run(bc::RemoveAccount{ref});
  // Removing the account and clearing the instance that used it must reach the UI as one
  // publication, not as two successive states.
  EXPECT_EQ(publications(events), 1u);
  s = parse_instance_user_settings(read_text(alpha() / "settings.json"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->selected_account, std::nullopt);
  // Searches the raw text, so a leftover mention of the name anywhere in the file fails the test,
  // not just a surviving account entry.
  EXPECT_EQ(read_text(data() / "auth_data.json").find("Steve"), std::string::npos);
}

// An instance from a catalog that asks for an Ely.by account, another that
// asks for none, and accounts of several providers.
class AccountChoiceTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    auto url = *Url::parse("https://backend.example/m.json");
    Settings settings;
    settings.backend_urls = {url};
    settings.language = "en";
    write_text(data() / "settings.json", write_launcher_settings(settings));
    InstanceManifest manifest;
    // The two entries differ only in id and required provider, so a different outcome for the same
    // account can only come from the provider rule.
    for (auto id : {"pack", "open"}) {
      InstanceManifestEntry e;
      e.id = id;
      e.url = *Url::parse("https://backend.example/i.json");
      e.sha1 = std::string(40, '0');
      e.required_java_version = "17";
      // The `string_view` makes this a comparison of characters; `id` is a plain pointer, and `==`
      // on it would compare addresses.
      if (std::string_view(id) == "pack") e.auth_backend = ely;
      manifest.instances.push_back(e);
    }
    // The cache path, the configured backend URL and both handles derive from the same `url`.
    // Changing it in one place only would leave the tests addressing instances the backend does
    // not list.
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
      // Hands the backend a completed sign-in as a job report, so no prompt, request or sign-in
      // job is involved.
      SignedInAccount account;
      account.provider = a.provider;
      account.account.access_token = "token";
      // A version 3 UUID is computed from the namespace and the name, so each player keeps the
      // same id on every run.
      account.account.user_info = {Uuid::new_v3(Uuid::kNamespaceDns, a.name), a.name};
      harness_->send_job(job_event::AccountRefreshed{account});
    }
    // Provider ids are taken from what the backend published instead of being worked out here, so
    // the references match its own ids. Settling first lets all three reports be handled.
    for (const auto& summary : testing::last_accounts(harness_->settle())) {
      refs[summary.name] = AccountRef{summary.provider_id, summary.name};
    }
    // A smaller count would mean that an account was dropped or two shared a name, since the map
    // is keyed by name alone.
    ASSERT_EQ(refs.size(), 3u);
    refs["Ghost"] = AccountRef{Uuid::new_v4(), "Ghost"};  // no such account
  }
  std::optional<InstanceUserSettings> settings_of(std::string_view id) {
    auto path = data() / "instances" / std::string(id) / "settings.json";
    // No file means that nothing was ever saved for the instance, which counts as default
    // settings. `nullopt` is kept for a file that exists but does not parse.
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
  // The rows form one sequence on one backend: each starts from the settings the previous row
  // left, so adding or moving a row changes what later ones must expect. For example, the fourth
  // row leaves Eli selected with Eve as override, and the three refused rows after it expect
  // exactly that pair again.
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
  // Serves both the command arguments and the expected values, so an empty name means "none" in
  // either place. `at` throws on a misspelled name, where `[]` would quietly insert a blank
  // reference.
  auto ref_of = [&](std::string_view name) -> std::optional<AccountRef> {
    if (name.empty()) return std::nullopt;
    return refs.at(std::string(name));
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(fmt::format("{} {} for {}", s.override_ ? "override" : "select",
                             s.account.empty() ? "none" : s.account, s.instance));
    std::string handle = s.instance == "pack" ? pack : open;
    // Both branches are wrapped in `BackendCommand` because the conditional operator needs one
    // common type.
    BackendCommand cmd = s.override_
                             ? BackendCommand(bc::SetAccountOverride{ref_of(s.account), handle})
                             : BackendCommand(bc::SelectAccount{ref_of(s.account), handle});
    auto events = run(std::move(cmd));
    if (s.refusal.empty()) {
      EXPECT_TRUE(notice_texts(events).empty());
      EXPECT_EQ(publications(events), 1u);
      auto card = testing::last_card(events, handle);
      ASSERT_TRUE(card);
      // The card reports the provider the catalog demands, whatever account was just chosen or
      // overridden.
      EXPECT_EQ(card->required_provider,
                s.instance == "pack" ? std::optional<AuthProviderConfig>(ely) : std::nullopt);
    } else {
      ASSERT_EQ(events.size(), 1u);  // the warning alone: nothing saved or published
      auto* notice = std::get_if<backend_event::Notice>(&events[0]);
      ASSERT_NE(notice, nullptr);
      EXPECT_EQ(*notice->message, s.refusal);
      EXPECT_EQ(notice->severity, NotificationSeverity::Warning);
    }
    // Checked after refused rows as well: there the file must still hold the pair from the row
    // before.
    auto saved = settings_of(s.instance);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->selected_account, ref_of(s.selected));
    EXPECT_EQ(saved->account_override, ref_of(s.override_after));
  }
}

// Unlike a refused choice, which sends a lone warning, a lookup that fails during the save still
// publishes once and also leaves a log line.
TEST_F(AccountChoiceTest, OverrideForAnUnknownInstanceReportsTheLookup) {
  start();
  add_accounts();
  // Capturing starts after the accounts are in, so log lines from the setup cannot satisfy the
  // check below.
  testing::LogCapture logs;
  auto events = run(bc::SetAccountOverride{refs.at("Alex"), "local:unknown"});
  EXPECT_EQ(notice_texts(events),
            std::vector<std::string>{"Failed to save account override: instance local:unknown "
                                     "was not found in local storage or fetched catalogs"});
  EXPECT_EQ(publications(events), 1u);
  // Matches only up to the colon, so the wording of the cause that follows is free to change.
  EXPECT_TRUE(logs.contains("Failed to save account override for instance local:unknown: "));
}

}  // namespace
}  // namespace korvel
