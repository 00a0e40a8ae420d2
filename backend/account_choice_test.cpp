// The account an operation signs in with, over small states: saved
// accounts, the instance's settings.json and the provider its metadata
// requires.

#include "backend/account_choice.hpp"

#include <gtest/gtest.h>

#include "auth/providers/offline.hpp"
#include "testing/backend/pack_state.hpp"
#include "utils/paths.hpp"

namespace korvel {
namespace {

using testing::write_text;

constexpr std::string_view kKey = testing::kPackKey;
// The account note expected from the instance's card; a notice equal to it shows that the note was
// taken in place of the error text.
constexpr std::string_view kNote =
    "Select a compatible account or choose an instance account override before launching.";

// Version 3 UUIDs are computed from the name, so the same name gives the same id in every run and
// in every call.
Uuid uuid(std::string_view name) { return Uuid::new_v3(Uuid::kNamespaceDns, name); }

// A backend state with one pack instance, whose required provider is passed to the constructor.
// The helpers add accounts and settings, and then run the choice on them.
struct World : testing::PackState {
  using PackState::PackState;
  // Registers the provider under an id of its kind; returns the account's key.
  AccountRef account(std::string name, AuthProviderConfig provider, std::string token = "token") {
    // The id depends only on the provider's kind, so two Microsoft accounts share one provider
    // entry, and registering a kind again overwrites its configuration.
    Uuid pid = uuid("provider-" + std::string(provider.tag()));
    state.accounts.data.providers[pid] = provider;
    StorageAccountEntry a;
    a.provider_id = pid;
    a.access_token = std::move(token);
    a.user_info.uuid = uuid(name);
    a.user_info.username = name;
    state.accounts.data.accounts.push_back(std::move(a));
    return AccountRef{pid, std::move(name)};
  }
  // Goes through the real settings file, so choose also exercises the reading and parsing in
  // load_instance_settings.
  void settings(const InstanceUserSettings& s) {
    write_text(instance_settings_path(instance_dir(state.data_dir, "pack")),
               write_instance_user_settings(s));
  }
  Result<LaunchAccount, LaunchError> choose(std::optional<AccountRef> command = std::nullopt) {
    return resolve_launch_account(state, std::string(kKey), std::move(command));
  }
  // The notice text `notify_account_problem` sends for `error`.
  std::string notice(LaunchError error) {
    auto [tx, rx] = make_channel<BackendEvent>();
    notify_account_problem(state, std::string(kKey), std::move(error), tx);
    auto got = rx.try_receive();
    EXPECT_EQ(got.status, EventReceiver::Status::Value);
    // The checks above do not stop the helper, so a missing or different event has to give an
    // empty text here instead of a null access.
    auto* n = got.value ? std::get_if<backend_event::Notice>(&*got.value) : nullptr;
    if (!n) return "";
    EXPECT_EQ(n->severity, NotificationSeverity::Warning);
    // Exactly one notice may be sent for an error.
    EXPECT_EQ(rx.try_receive().status, EventReceiver::Status::Empty);
    return *n->message;
  }
};

TEST(LaunchAccountChoiceTest, WithoutSavedAccountsThePlayerIsUsedUnlessAProviderIsRequired) {
  for (auto required :
       {std::optional<AuthProviderConfig>(), std::optional(AuthProviderConfig::offline())}) {
    World w(required);
    auto chosen = w.choose();
    ASSERT_TRUE(chosen) << chosen.error().display();
    EXPECT_EQ(chosen->provider, AuthProviderConfig::offline());
    EXPECT_EQ(chosen->account.user_info.username, "Player");
    EXPECT_EQ(chosen->account.access_token, "Player");
  }
  // The offline player is still the only candidate, but it does not match Microsoft, so the search
  // ends without an account.
  World w(AuthProviderConfig::microsoft());
  auto chosen = w.choose();
  ASSERT_FALSE(chosen);
  ASSERT_TRUE(chosen.error().is<LaunchError::NoCompatibleAccount>());
  EXPECT_EQ(w.notice(std::move(chosen.error())), kNote);
}

TEST(LaunchAccountChoiceTest, AFoundOverrideIsUsedWithoutTheProviderCheck) {
  World w(AuthProviderConfig::microsoft());
  // Steve is stored first and would satisfy the instance, so getting Ely can only come from the
  // override.
  w.account("Steve", AuthProviderConfig::microsoft());
  AccountRef ely = w.account("Ely", AuthProviderConfig::ely_by("client", "secret"));
  InstanceUserSettings s;
  s.account_override = ely;
  w.settings(s);
  auto chosen = w.choose();
  ASSERT_TRUE(chosen) << chosen.error().display();
  EXPECT_EQ(chosen->account.user_info.username, "Ely");
  EXPECT_EQ(chosen->provider, AuthProviderConfig::ely_by("client", "secret"));
}

TEST(LaunchAccountChoiceTest, AStaleOverrideFallsBackAndTheNoticeShowsTheError) {
  World w(AuthProviderConfig::microsoft());
  w.account("Ely", AuthProviderConfig::ely_by("client", "secret"));
  InstanceUserSettings s;
  // Matches no candidate, so the override counts as not found and the Microsoft requirement
  // applies again, which Ely does not meet.
  s.account_override = AccountRef{uuid("gone"), "Gone"};
  w.settings(s);
  auto chosen = w.choose();
  ASSERT_FALSE(chosen);
  ASSERT_TRUE(chosen.error().is<LaunchError::NoCompatibleAccount>());
  // Here the notice carries the error's own text, the branch taken when the card gives no note.
  EXPECT_EQ(w.notice(std::move(chosen.error())),
            "no account is available for auth provider Microsoft(MicrosoftAuthProvider)");

  // With a compatible account saved, the stale override is ignored.
  w.account("Steve", AuthProviderConfig::microsoft());
  chosen = w.choose();
  ASSERT_TRUE(chosen) << chosen.error().display();
  EXPECT_EQ(chosen->account.user_info.username, "Steve");
}

TEST(LaunchAccountChoiceTest, SelectionsAndCommandAccounts) {
  World w(AuthProviderConfig::microsoft());
  AccountRef ely = w.account("Ely", AuthProviderConfig::ely_by("client", "secret"));
  AccountRef steve = w.account("Steve", AuthProviderConfig::microsoft(), "first");
  // Same provider and name as the account above, so one AccountRef matches both and only the token
  // tells them apart.
  w.account("Steve", AuthProviderConfig::microsoft(), "second");

  // A selection of another provider is refused, not replaced.
  InstanceUserSettings s;
  s.selected_account = ely;
  w.settings(s);
  auto chosen = w.choose();
  ASSERT_FALSE(chosen);
  auto* incompatible = chosen.error().get<LaunchError::IncompatibleAccount>();
  ASSERT_TRUE(incompatible);
  EXPECT_EQ(incompatible->account, (AccountKey{ely.provider_id, "Ely"}));
  EXPECT_EQ(incompatible->required, AuthProviderConfig::microsoft());

  // A command account that matches nothing, whatever the settings say.
  s.account_override = steve;
  w.settings(s);
  // The override just written names a saved account, yet the command's reference is the one looked
  // up, and it fails before the provider is compared.
  chosen = w.choose(AccountRef{steve.provider_id, "Alex"});
  ASSERT_FALSE(chosen);
  EXPECT_TRUE(chosen.error().is<LaunchError::AccountNotFound>());
  EXPECT_EQ(chosen.error().display(),
            fmt::format("account ({}, \"Alex\") was not found", steve.provider_id.to_string()));

  // A selection that matches nothing: the first compatible account; of two
  // equal accounts the first in store order.
  s = {};
  s.selected_account = AccountRef{steve.provider_id, "Alex"};
  w.settings(s);
  // Ely is first in the store but has the wrong provider, so the search moves on to the first of
  // the two Steves.
  chosen = w.choose();
  ASSERT_TRUE(chosen) << chosen.error().display();
  EXPECT_EQ(chosen->account.access_token, "first");
  // A reference from the command resolves equal accounts in the same way, by store order.
  chosen = w.choose(steve);
  ASSERT_TRUE(chosen) << chosen.error().display();
  EXPECT_EQ(chosen->account.access_token, "first");
}

TEST(LaunchAccountChoiceTest, UnreadableSettingsGiveTheDefaults) {
  World w(std::nullopt);
  w.account("Ely", AuthProviderConfig::ely_by("client", "secret"));
  AccountRef steve = w.account("Steve", AuthProviderConfig::microsoft());
  InstanceUserSettings s;
  // Steve is second in the store, so he is chosen only while the selection can be read; the
  // fallback would be Ely.
  s.selected_account = steve;
  s.java_path = "/opt/java";
  w.settings(s);
  EXPECT_EQ(load_instance_settings(w.state, std::string(kKey)).java_path, "/opt/java");
  EXPECT_EQ(w.choose()->account.user_info.username, "Steve");

  write_text(instance_settings_path(instance_dir(w.state.data_dir, "pack")), "{not json");
  // Broken JSON gives the defaults, which hold no selection, and with no required provider the
  // front candidate, Ely, is used.
  EXPECT_EQ(load_instance_settings(w.state, std::string(kKey)), InstanceUserSettings{});
  EXPECT_EQ(w.choose()->account.user_info.username, "Ely");
  // No record has this key, so the defaults come back without a file being read.
  EXPECT_EQ(load_instance_settings(w.state, "remote:none#x"), InstanceUserSettings{});
}

TEST(LaunchAccountChoiceTest, AnAccountOfAnUnregisteredProviderIsSkipped) {
  World w(std::nullopt);
  w.account("Steve", AuthProviderConfig::microsoft());
  // The account entry stays while its provider goes, which leaves no candidate and brings in the
  // offline player.
  w.state.accounts.data.providers.clear();
  EXPECT_FALSE(resolve_stored_account(w.state, w.state.accounts.data.accounts[0]));
  auto chosen = w.choose();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->account.user_info.username, "Player");
  // A key without a card yields no requirement rather than an error.
  EXPECT_EQ(auth_provider_for_instance(w.state, "remote:none#x"), std::nullopt);
}

}  // namespace
}  // namespace korvel
