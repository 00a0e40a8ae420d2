/*
 * Checks how saved accounts reach auth_data.json and come back, by driving add_account,
 * save_auth_storage and load_auth_store against temporary directories and parse_auth_storage_data
 * against literal texts. Each test owns its directory, and the token tests also share one
 * MemorySecretStore between successive TokenProtector objects, so a second load with a new
 * protector stands for a new process on the same machine. The store can be broken between save and
 * load to show which tokens survive. Written files are inspected as raw text, or through the small
 * WrittenFile record, which shows token texts exactly as stored instead of as the real reader
 * opens them.
 */
#include "auth/storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "auth/flow.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/json.hpp"

namespace korvel {
namespace {

// An in-memory secret store. `lookup_fails` makes every lookup fail as a
// locked keyring or a bus error does; `refuses_save` refuses to store.
class MemorySecretStore : public platform::SecretStore {
 public:
  // Three outcomes are kept apart: an error when the store cannot answer, success with an empty
  // optional when it holds nothing under the name, and success with the secret. The key tests rely
  // on the first two differing, as only a plain absence may lead to a new key.
  Result<std::optional<std::string>, platform::SecretStoreFailure> load(
      std::string_view name) override {
    if (lookup_fails) return Err(platform::SecretStoreFailure{"the collection is locked"});
    auto it = secrets.find(std::string(name));
    if (it == secrets.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  // The attempt is counted before the refusal is checked, so `saves` also rises for a save that
  // stores nothing. A second save under the same name replaces the secret.
  bool save(std::string_view name, std::string_view secret) override {
    ++saves;
    if (refuses_save) return false;
    secrets[std::string(name)] = std::string(secret);
    return true;
  }
  // Public so that tests can compare the whole map before and after a load, or overwrite a stored
  // key in place.
  std::map<std::string, std::string> secrets;
  bool lookup_fails = false;
  bool refuses_save = false;
  int saves = 0;
};

// The UUID text is dereferenced without a check, so callers must pass one that parses. The default
// serves tests in which only the name matters.
UserInfo player(std::string name, std::string uuid = "5bd670ce-29c8-3369-a8a1-10ce44c7259e") {
  return UserInfo{*Uuid::parse(uuid), std::move(name)};
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// search or parse in the test and not as an error here.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The bytes are flushed when `out` is destroyed on return, so the
// file can be loaded straight afterwards.
void write_file(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Only builds the value in memory; the file appears with the first save. The name matches the one
// load_auth_store looks for, so a store saved here can be loaded again from dir.path().
AuthStore empty_store(const testing::TempDir& dir, std::shared_ptr<TokenProtector> protector) {
  return AuthStore{dir / "auth_data.json", {}, std::move(protector)};
}

// What a written file holds for each account's tokens, read as plain JSON.
struct WrittenTokens {
  // Both texts are plain required strings, so this record is meant for accounts saved with a
  // refresh token.
  std::string access_token;
  std::string refresh_token;
};
struct WrittenFile {
  std::vector<WrittenTokens> accounts;
};

}  // namespace

// An explicit specialization must stand in a namespace that encloses its template, which the
// unnamed one does not. That is why the unnamed namespace is closed above and opened again below.
template <>
struct json::Record<WrittenTokens> {
  static constexpr std::string_view name = "WrittenTokens";
  static constexpr auto fields =
      std::tuple{json::required("access_token", &WrittenTokens::access_token),
                 json::required("refresh_token", &WrittenTokens::refresh_token)};
};
template <>
struct json::Record<WrittenFile> {
  static constexpr std::string_view name = "WrittenFile";
  // Only `accounts` is listed although the file also has `providers`; reading it this way depends
  // on unlisted fields being skipped.
  static constexpr auto fields = std::tuple{json::required("accounts", &WrittenFile::accounts)};
};

namespace {

// An account is identified by its provider and exact player name, and a provider by its whole
// configuration. The list grows to a1, a2, a3, a4, e, e, and a5 then takes the place of a1.
TEST(AuthStorageTest, AddAccountRegistersProvidersOnceAndReplacesByName) {
  testing::TempDir dir;
  auto store = empty_store(dir, nullptr);
  auto tg = AuthProviderConfig::telegram("https://tg.example/auth");
  auto first = block_on(add_account(store, tg, "a1", std::nullopt, player("Steve")));
  ASSERT_TRUE(first);
  // The id is made when the provider is first registered, as a random (version 4) UUID; the second
  // call below must find the same provider and return the same id.
  EXPECT_EQ(first->first.version(), 4);
  auto second = block_on(add_account(store, tg, "a2", std::nullopt, player("Alex")));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->first, first->first);

  // A trailing slash is another provider; a case change is another player.
  auto slash = block_on(add_account(store, AuthProviderConfig::telegram("https://tg.example/auth/"),
                                    "a3", std::nullopt, player("Steve")));
  ASSERT_TRUE(slash);
  EXPECT_NE(slash->first, first->first);
  ASSERT_TRUE(block_on(add_account(store, tg, "a4", std::nullopt, player("steve"))));
  // The two configurations differ only in their last argument, which is enough to make them
  // separate providers with separate ids.
  EXPECT_NE(block_on(add_account(store, AuthProviderConfig::ely_by("id", "s", "A"), "e", {},
                                 player("Steve")))
                ->first,
            block_on(add_account(store, AuthProviderConfig::ely_by("id", "s", "B"), "e", {},
                                 player("Steve")))
                ->first);

  // Same provider, same name: replaced in place, even with another UUID.
  ASSERT_TRUE(block_on(
      add_account(store, tg, "a5", "r5", player("Steve", "e9df5bd1-28bb-31c6-8eb0-4ad41f47d874"))));
  // Seven calls leave six accounts: Steve, Alex and steve under `tg`, and one Steve under each of
  // the slash, A and B providers.
  ASSERT_EQ(store.data.accounts.size(), 6u);
  EXPECT_EQ(store.data.accounts[0].access_token, "a5");
  EXPECT_EQ(store.data.accounts[0].refresh_token, "r5");
  EXPECT_EQ(store.data.accounts[0].user_info.uuid.to_string(),
            "e9df5bd1-28bb-31c6-8eb0-4ad41f47d874");
  // One entry each for `tg`, the slash address, A and B; the repeated uses of `tg` added none.
  EXPECT_EQ(store.data.providers.size(), 4u);

  // Erasing an account leaves its provider behind until remove_unreferenced_providers runs. Index
  // 2 is a3, so the count falls from 4 to 3 while `tg`, still used by three accounts, stays.
  store.data.accounts.erase(store.data.accounts.begin() + 2);  // the slash provider's only account
  remove_unreferenced_providers(store.data);
  EXPECT_EQ(store.data.providers.size(), 3u);
}

TEST(AuthStorageTest, FileRoundTripsAndIsCompact) {
  testing::TempDir dir;
  auto store = empty_store(dir, nullptr);
  ASSERT_TRUE(
      block_on(add_account(store, AuthProviderConfig::microsoft(), "mc", "ms-r", player("Steve"))));
  ASSERT_TRUE(block_on(
      add_account(store, AuthProviderConfig::offline(), "abc", std::nullopt, player("abc"))));
  std::string text = read_file(store.path);
  // No name or token here contains a space, so one found in the text could only come from the
  // formatting.
  EXPECT_EQ(text.find(' '), std::string::npos);
  // The null belongs to the offline account: a missing refresh token is written out as null, not
  // left out, and user_info follows it directly.
  EXPECT_NE(text.find("\"refresh_token\":null,\"user_info\":{\"uuid\":"), std::string::npos);
  EXPECT_TRUE(text.starts_with("{\"providers\":{"));
  auto back = parse_auth_storage_data(text);
  ASSERT_TRUE(back) << back.error().display();
  // The comparison covers every field, sealed texts included; those are unset on both sides
  // because no token was protected.
  EXPECT_EQ(*back, store.data);

  struct stat st {};
  ASSERT_EQ(::stat(store.path.c_str(), &st), 0);
  // The mask drops the file type bits, leaving exactly read and write for the owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "auth_data.json");  // no temporary left behind
  }
}

// Each text either reads or fails with a message that starts as given. The exact wording is
// pinned, so changing a reader message means changing this table.
TEST(AuthStorageTest, ReaderRules) {
  const std::string ms_key = "{\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\":{\"type\":\"microsoft\"}}";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // A bare {} reads, yet {"accounts":[]} fails for want of `providers`. The unhyphenated
  // upper-case key passes as a UUID, which is why that case fails on its type instead. The account
  // with no refresh_token and an `extra` field reads, so the first is optional and the second is
  // ignored.
  const Case cases[] = {
      {"[]", "auth storage JSON root must be an object"},
      {"\"x\"", "auth storage JSON root must be an object"},
      {"{}", ""},
      {"{\"providers\":{},\"accounts\":[]}", ""},
      {"{\"accounts\":[]}", "failed to parse auth storage JSON: missing field `providers`"},
      {"{\"providers\":{},\"accounts\":[],\"accounts\":[]}",
       "failed to parse auth storage JSON: duplicate field `accounts`"},
      {"{\"providers\":{},\"accounts\":[],\"other\":[1,{}]}", ""},
      {"{\"providers\":{\"nope\":{\"type\":\"offline\"}},\"accounts\":[]}",
       "failed to parse auth storage JSON: UUID parsing failed"},
      {"{\"providers\":{\"6BA7B8109DAD11D180B400C04FD430C8\":{\"type\":\"nothing\"}},\"accounts\":["
       "]}",
       "failed to parse auth storage JSON: unknown variant, expected one of `microsoft`"},
      {"{\"providers\":" + ms_key +
           ",\"accounts\":[{\"provider_id\":\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\","
           "\"access_token\":\"t\",\"user_info\":{\"uuid\":\"5bd670ce29c83369a8a110ce44c7259e\","
           "\"username\":\"abc\",\"extra\":1}}]}",
       ""},
      {"{\"providers\":" + ms_key +
           ",\"accounts\":[{\"provider_id\":\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\","
           "\"access_token\":\"t\"}]}",
       "failed to parse auth storage JSON: missing field `user_info`"},
      {"{\"providers\":{},\"accounts\":[]} x", "failed to parse auth storage JSON: "},
  };
  for (const auto& c : cases) {
    auto r = parse_auth_storage_data(c.text);
    // The streamed part is evaluated only when the expectation fails, so error() is not called on
    // a result that holds data.
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << r.error().display();
    } else {
      ASSERT_FALSE(r) << c.text;
      // Only the beginning is compared, since what follows, such as a position, may vary; the
      // trailing-text case pins no more than the common prefix.
      EXPECT_TRUE(r.error().display().starts_with(c.error)) << r.error().display();
    }
  }

  // A bare upper-case key is read and written back hyphenated in lower case.
  auto upper = parse_auth_storage_data(
      "{\"providers\":{\"6BA7B8109DAD11D180B400C04FD430C8\":{\"type\":\"offline\"}},\"accounts\":[]"
      "}");
  ASSERT_TRUE(upper);
  EXPECT_EQ(serialize_auth_storage(*upper, nullptr),
            "{\"providers\":{\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\":{\"type\":\"offline\"}},"
            "\"accounts\":[]}");
}

// Error texts end up in logs and reports, so they may say where parsing failed but must not quote
// what stood there, which could be a token.
TEST(AuthStorageTest, ParseErrorsCarryPositionsNotContent) {
  const std::string account =
      "{\"provider_id\":\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\",\"access_token\":";
  const std::string cases[] = {
      "{\"providers\":{},\n\"accounts\":[\"secret-token-value\" x]}",
      // A token where another kind of value belongs.
      "{\"providers\":{},\n\"accounts\":[" + account +
          "\"t\",\"user_info\":\"secret-token-value\"}]}",
      "{\"providers\":{\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\":\n"
      "{\"type\":\"secret-token-value\"}},\"accounts\":[]}",
  };
  for (const auto& c : cases) {
    auto r = parse_auth_storage_data(c);
    ASSERT_FALSE(r) << c;
    std::string text = fmt::format("{:#}", general_error_from(r.error()));
    EXPECT_NE(text.find("line 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret-token-value"), std::string::npos) << text;
  }
}

TEST(AuthStorageTest, TokensAreProtectedAtRestWithTheStoredKey) {
  testing::TempDir dir;
  auto secrets = std::make_shared<MemorySecretStore>();
  // The protector reaches its key through `secrets`, which the test keeps so that a later
  // protector can find the same key.
  auto protector = std::make_shared<TokenProtector>(secrets);
  // An earlier file with plain tokens is read, and protected by the next save.
  write_file(
      dir / "auth_data.json",
      "{\"providers\":{\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\":{\"type\":\"microsoft\"}},"
      "\"accounts\":[{\"provider_id\":\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\","
      "\"access_token\":\"plain-access\",\"refresh_token\":\"plain-refresh\","
      "\"user_info\":{\"uuid\":\"5bd670ce-29c8-3369-a8a1-10ce44c7259e\",\"username\":\"abc\"}}]}");
  auto loaded = block_on(load_auth_store(dir.path(), protector));
  ASSERT_FALSE(loaded.error);
  ASSERT_EQ(loaded.store.data.accounts.size(), 1u);
  EXPECT_EQ(loaded.store.data.accounts[0].access_token, "plain-access");
  ASSERT_TRUE(block_on(save_auth_storage(loaded.store)));

  std::string text = read_file(dir / "auth_data.json");
  EXPECT_EQ(text.find("plain-access"), std::string::npos);
  EXPECT_EQ(text.find("plain-refresh"), std::string::npos);
  EXPECT_NE(text.find(std::string("\"access_token\":\"") + std::string(kProtectedTokenPrefix)),
            std::string::npos);
  // Two tokens were protected but one secret is stored: the key is shared, not made per token.
  EXPECT_EQ(secrets->secrets.size(), 1u);

  // A new process with the same key store reads the tokens back.
  auto again = block_on(load_auth_store(dir.path(), std::make_shared<TokenProtector>(secrets)));
  ASSERT_FALSE(again.error);
  // Equality includes the sealed fields, so this also shows that a token which opens leaves no
  // sealed text behind.
  EXPECT_EQ(again.store.data, loaded.store.data);

  // Another key (another machine, a reset keyring): the tokens read as empty,
  // the account stays and the file is not set aside.
  testing::LogCapture logs;
  // The new secret store is empty, so it has no key that fits the file. That counts as a token
  // problem and not as a broken file, hence no error and no set-aside.
  auto other = block_on(load_auth_store(
      dir.path(), std::make_shared<TokenProtector>(std::make_shared<MemorySecretStore>())));
  ASSERT_FALSE(other.error);
  EXPECT_FALSE(other.set_aside);
  ASSERT_EQ(other.store.data.accounts.size(), 1u);
  EXPECT_EQ(other.store.data.accounts[0].access_token, "");
  EXPECT_EQ(other.store.data.accounts[0].refresh_token, std::nullopt);
  EXPECT_EQ(other.store.data.accounts[0].user_info.username, "abc");
  EXPECT_TRUE(logs.contains("could not be unprotected"));

  // A damaged protected value reads as empty too.
  std::string damaged = text;
  // The first prefix in the file belongs to the access token, which is written ahead of the
  // refresh token. Overwriting four characters keeps the length and the prefix, so the value is
  // still taken for a protected one and fails only on opening.
  damaged.replace(damaged.find(kProtectedTokenPrefix) + kProtectedTokenPrefix.size(), 4, "AAAA");
  auto broken = parse_auth_storage_data(damaged, protector.get());
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->accounts[0].access_token, "");
}

// A protector built on a null secret store passes tokens through unchanged. Two saves write
// several tokens, yet the warning may appear once per protector and must not contain a token.
TEST(AuthStorageTest, WithoutSecretStoreTokensStayPlainWithOneWarning) {
  testing::TempDir dir;
  testing::LogCapture logs;
  auto store = empty_store(dir, std::make_shared<TokenProtector>(nullptr));
  ASSERT_TRUE(
      block_on(add_account(store, AuthProviderConfig::microsoft(), "mc", "ms-r", player("Steve"))));
  ASSERT_TRUE(block_on(
      add_account(store, AuthProviderConfig::microsoft(), "mc2", "ms-r2", player("Alex"))));
  int warnings = 0;
  for (const auto& r : logs.records()) {
    if (r.level == LogLevel::Warn && r.message.find("unprotected") != std::string::npos) ++warnings;
    // Searching for "ms-r" also catches "ms-r2".
    EXPECT_EQ(r.message.find("ms-r"), std::string::npos);
  }
  EXPECT_EQ(warnings, 1);
  std::string text = read_file(store.path);
  EXPECT_NE(text.find("\"access_token\":\"mc2\""), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(store.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);

  // A store that refuses a new key behaves the same: plain, still owner-only.
  auto secrets = std::make_shared<MemorySecretStore>();
  secrets->refuses_save = true;
  TokenProtector refused(secrets);
  // The token comes back as given when the new key cannot be stored; protecting it with a key that
  // is then lost would make it unreadable later.
  EXPECT_EQ(refused.protect("tok"), "tok");
  EXPECT_TRUE(secrets->secrets.empty());
  EXPECT_TRUE(logs.contains("refused a new sign-in key"));
}

// The token texts of the first account, as the file holds them.
WrittenTokens first_account_tokens(const std::string& file) {
  auto doc = json_read<WrittenFile>(file);
  // The function returns a value, so an ASSERT macro cannot be used here. The failure is recorded
  // and empty texts are returned, which the caller's own checks then reject.
  if (!doc || doc->accounts.empty()) {
    ADD_FAILURE() << "no account read from the file";
    return {};
  }
  return doc->accounts[0];
}

// Covers a key that exists but cannot be used. Making a new one would put the tokens already in
// the file out of reach for good, so the key stays untouched, the old texts are carried along as
// written, and new tokens go in plain.
TEST(AuthStorageTest, KeyThatCannotBeHadIsNeverReplacedAndNoTokenIsLost) {
  struct Case {
    const char* name;
    std::function<void(MemorySecretStore&)> break_key;
    std::function<void(MemorySecretStore&)> repair_key;  // null: stays broken
  };
  // Both ways of breaking the key need one to be stored already: the second overwrites the first
  // entry of the map, so break_key may run only after the first add_account.
  const Case cases[] = {
      {"lookup fails", [](MemorySecretStore& s) { s.lookup_fails = true; },
       [](MemorySecretStore& s) { s.lookup_fails = false; }},
      {"stored key is not one of ours",
       [](MemorySecretStore& s) { s.secrets.begin()->second = "not a key"; }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto secrets = std::make_shared<MemorySecretStore>();
    auto store = empty_store(dir, std::make_shared<TokenProtector>(secrets));
    ASSERT_TRUE(block_on(add_account(store, AuthProviderConfig::microsoft(), "steve-a", "steve-r",
                                     player("Steve"))));
    const std::string before = read_file(store.path);
    const WrittenTokens sealed = first_account_tokens(before);
    ASSERT_TRUE(TokenProtector::is_protected(sealed.access_token));

    c.break_key(*secrets);
    // Taken after the break, so in the second case even the unusable text must still be there
    // afterwards. The save count also reveals an attempt that left the map unchanged.
    const auto key_before = secrets->secrets;
    const int saves_before = secrets->saves;
    testing::LogCapture logs;
    auto loaded = block_on(load_auth_store(dir.path(), std::make_shared<TokenProtector>(secrets)));
    ASSERT_FALSE(loaded.error);
    ASSERT_EQ(loaded.store.data.accounts.size(), 1u);
    EXPECT_EQ(loaded.store.data.accounts[0].access_token, "");
    EXPECT_EQ(loaded.store.data.accounts[0].refresh_token, std::nullopt);

    // A save meanwhile (here a new sign-in) keeps Steve's texts as written,
    // makes no key, and the new tokens are still written.
    ASSERT_TRUE(block_on(add_account(loaded.store, AuthProviderConfig::microsoft(), "alex-a",
                                     "alex-r", player("Alex"))));
    EXPECT_EQ(secrets->secrets, key_before);
    EXPECT_EQ(secrets->saves, saves_before);
    const std::string during = read_file(store.path);
    const WrittenTokens kept = first_account_tokens(during);
    EXPECT_EQ(kept.access_token, sealed.access_token);
    EXPECT_EQ(kept.refresh_token, sealed.refresh_token);
    // Read without a protector, so Alex's tokens can match only if they were written plain.
    auto plain = parse_auth_storage_data(during);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->accounts.size(), 2u);
    EXPECT_EQ(plain->accounts[1].access_token, "alex-a");
    EXPECT_EQ(plain->accounts[1].refresh_token, "alex-r");
    for (const auto& r : logs.records()) {
      EXPECT_EQ(r.message.find("alex-"), std::string::npos) << r.message;
      EXPECT_EQ(r.message.find("steve-"), std::string::npos) << r.message;
    }
    EXPECT_FALSE(logs.messages("auth::storage").empty());

    // A replaced key has nothing to restore it, so that case ends here.
    if (!c.repair_key) continue;
    // Once the store answers again every token is back, and the next save
    // protects the ones written plain meanwhile, under the same key.
    c.repair_key(*secrets);
    // Steve's tokens open again only because the save in between wrote their sealed texts back
    // unchanged.
    auto back = block_on(load_auth_store(dir.path(), std::make_shared<TokenProtector>(secrets)));
    ASSERT_FALSE(back.error);
    ASSERT_EQ(back.store.data.accounts.size(), 2u);
    EXPECT_EQ(back.store.data.accounts[0].access_token, "steve-a");
    EXPECT_EQ(back.store.data.accounts[0].refresh_token, "steve-r");
    EXPECT_EQ(back.store.data.accounts[1].access_token, "alex-a");
    ASSERT_TRUE(block_on(save_auth_storage(back.store)));
    const std::string after = read_file(store.path);
    EXPECT_EQ(after.find("alex-"), std::string::npos);
    EXPECT_EQ(after.find("steve-"), std::string::npos);
    EXPECT_EQ(secrets->secrets, key_before);
  }
}

// For an offline account the access token is the player name, so losing the key need not lose it:
// the name is also in user_info, which is not protected.
TEST(AuthStorageTest, OfflineAccountKeepsItsNicknameWhenTheKeyIsLost) {
  testing::TempDir dir;
  auto secrets = std::make_shared<MemorySecretStore>();
  auto store = empty_store(dir, std::make_shared<TokenProtector>(secrets));
  ASSERT_TRUE(block_on(
      add_account(store, AuthProviderConfig::offline(), "Nick", std::nullopt, player("Nick"))));
  ASSERT_TRUE(
      block_on(add_account(store, AuthProviderConfig::microsoft(), "mc", "mc-r", player("Steve"))));
  // The bare name would be found in user_info anyway. The longer pattern matches only a value
  // directly followed by the refresh token field, which is the access token written plain.
  ASSERT_EQ(read_file(store.path).find("Nick\",\"refresh"), std::string::npos);

  struct Case {
    const char* name;
    std::shared_ptr<TokenProtector> protector;
  };
  auto failing = std::make_shared<MemorySecretStore>();
  failing->lookup_fails = true;
  // Four ways to be without the right key, from a store holding none to no protector at all; the
  // file stays the same throughout, as nothing here saves it.
  const Case cases[] = {
      {"another key store",
       std::make_shared<TokenProtector>(std::make_shared<MemorySecretStore>())},
      {"key store cannot be asked", std::make_shared<TokenProtector>(failing)},
      {"no key store", std::make_shared<TokenProtector>(nullptr)},
      {"no protector", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = block_on(load_auth_store(dir.path(), c.protector));
    ASSERT_FALSE(loaded.error);
    ASSERT_EQ(loaded.store.data.accounts.size(), 2u);
    const auto& offline = loaded.store.data.accounts[0];
    EXPECT_EQ(offline.access_token, "Nick");
    EXPECT_EQ(offline.refresh_token, std::nullopt);
    EXPECT_EQ(loaded.store.data.accounts[1].access_token, "");  // signs in again

    // Signing the saved account in plays under its own name.
    HttpClient ctx;
    // Nothing but the stored access token names the player in this call, so an empty one could not
    // give "Nick" back.
    auto signed_in = block_on(
        run_auth_flow(AuthProviderConfig::offline(), AuthServices::production(), ctx,
                      std::make_shared<StoredPromptCallback>(std::nullopt, nullptr, nullptr),
                      StoredTokens{offline.access_token, std::nullopt}));
    ASSERT_TRUE(signed_in);
    EXPECT_EQ(signed_in->user_info.username, "Nick");
  }
}

// The text breaks off after a key, so it is valid UTF-8 but not JSON: a Parse error. The file must
// be moved, not copied, or the next load would meet it again.
TEST(AuthStorageTest, UnreadableStoreIsSetAsideAndStartsEmpty) {
  testing::TempDir dir;
  write_file(dir / "auth_data.json", "{\"providers\":");
  testing::LogCapture logs;
  auto loaded = block_on(load_auth_store(dir.path(), nullptr));
  ASSERT_TRUE(loaded.error);
  EXPECT_TRUE(loaded.error->is<AuthStorageError::Parse>());
  ASSERT_TRUE(loaded.set_aside);
  EXPECT_TRUE(loaded.set_aside->filename().string().starts_with("auth_data.json.corrupt-"));
  EXPECT_TRUE(std::filesystem::exists(*loaded.set_aside));
  EXPECT_FALSE(std::filesystem::exists(dir / "auth_data.json"));
  EXPECT_TRUE(loaded.store.data.accounts.empty());
  EXPECT_FALSE(loaded.set_aside_error);
  // The caller's warning says it; the store adds no lines of its own.
  EXPECT_TRUE(logs.messages("auth::storage").empty());

  // No file at all: an empty store, nothing moved, no error.
  testing::TempDir fresh;
  auto none = block_on(load_auth_store(fresh.path(), nullptr));
  EXPECT_FALSE(none.error);
  EXPECT_FALSE(none.set_aside);
}

TEST(AuthStorageTest, BytesThatAreNotUtf8AreAReadError) {
  testing::TempDir dir;
  // The bytes ff and fe occur nowhere in UTF-8. They sit in an extra field of otherwise valid
  // JSON, so the encoding alone can cause the error, which is Read and not Parse.
  write_file(dir / "auth_data.json", "{\"providers\":{},\"accounts\":[],\"x\":\"\xff\xfe\"}");
  auto loaded = block_on(load_auth_store(dir.path(), nullptr));
  ASSERT_TRUE(loaded.error);
  EXPECT_TRUE(loaded.error->is<AuthStorageError::Read>());
  EXPECT_TRUE(loaded.error->display().starts_with("failed to read auth storage from disk: "));
  EXPECT_TRUE(loaded.set_aside);
}

TEST(AuthStorageTest, FailedSetAsideCarriesTheIoError) {
  testing::TempDir dir;
  // A data directory so deep that the store's path still fits the system's
  // limit but its set-aside name does not: the move fails, even for root.
  std::filesystem::path deep = dir.path();
  while (deep.native().size() + 250 + 16 < 4096) deep /= std::string(250, 'd');
  // Fills the directory path up to 4079 characters: the size so far, a separator, and 4078 minus
  // that size. Adding "/auth_data.json" gives 4094, within 4096 even with the terminating null,
  // while ".corrupt-" and the seconds go past it.
  deep /= std::string(4096 - 16 - 2 - deep.native().size(), 'e');
  std::filesystem::create_directories(deep);
  write_file(deep / "auth_data.json", "not json");
  testing::LogCapture logs;
  auto loaded = block_on(load_auth_store(deep, nullptr));
  ASSERT_TRUE(loaded.error);
  EXPECT_FALSE(loaded.set_aside);
  ASSERT_TRUE(loaded.set_aside_error);
  EXPECT_EQ(loaded.set_aside_error->code(), std::errc::filename_too_long);
  // A failed move leaves the original where it was, so its content is not lost.
  EXPECT_TRUE(std::filesystem::exists(deep / "auth_data.json"));
  EXPECT_TRUE(logs.messages("auth::storage").empty());
}

TEST(AuthStorageTest, FailedSaveKeepsTheMemoryChange) {
  testing::TempDir dir;
  write_file(dir / "not-a-dir", "x");
  // The parent of the path is a regular file, so nothing can be created beneath it, whatever the
  // user's rights.
  AuthStore store{dir / "not-a-dir" / "auth_data.json", {}, nullptr};
  auto failed =
      block_on(add_account(store, AuthProviderConfig::offline(), "b", std::nullopt, player("b")));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<AuthStorageError::Write>());
  EXPECT_TRUE(failed.error().display().starts_with("failed to write auth storage JSON to disk: "));
  // The account and its provider are added before the save and not rolled back, so the session can
  // go on using them and a later save can still write them.
  EXPECT_EQ(store.data.accounts.size(), 1u);
  EXPECT_EQ(store.data.providers.size(), 1u);
}

}  // namespace
}  // namespace korvel
