/*
 * Loads and saves the account file, a JSON object with providers by UUID and a list of accounts.
 * Loading reads the file, parses it into WrittenAccount records and opens their tokens with the
 * TokenProtector; an online account's token that can't be opened is kept sealed, so that a later
 * save can write it back unchanged. Saving protects the opened tokens and writes the file anew.
 * add_account changes the AuthStore in memory and then saves it, while load_auth_store answers a
 * file it can't read or parse with an error and an empty store.
 */
#include "auth/storage.hpp"

#include <system_error>

#include "auth/redact.hpp"
#include "utils/files.hpp"
#include "utils/json.hpp"
#include "utils/json_value.hpp"
#include "utils/logging.hpp"
#include "utils/platform/file.hpp"
#include "utils/utf8.hpp"

namespace korvel {
namespace {

// An account as written, before its tokens are opened.
struct WrittenAccount {
  Uuid provider_id;
  std::string access_token;
  std::optional<std::string> refresh_token;
  UserInfo user_info;
};

}  // namespace
}  // namespace korvel

template <>
struct korvel::json::Record<korvel::WrittenAccount> {
  static constexpr std::string_view name = "StorageAccountEntry";
  static constexpr auto fields =
      std::tuple{json::required("provider_id", &WrittenAccount::provider_id).with<UuidCodec>(),
                 json::required("access_token", &WrittenAccount::access_token),
                 json::optional("refresh_token", &WrittenAccount::refresh_token),
                 json::required("user_info", &WrittenAccount::user_info)};
};

namespace korvel {
namespace {

// Plain text is returned as it stands and protected text is handed to the protector. An empty
// result means that the token could not be opened, as happens for protected text without a
// protector.
std::optional<std::string> open_token(const std::string& stored, TokenProtector* protector) {
  if (!TokenProtector::is_protected(stored)) return stored;
  if (protector) return protector->unprotect(stored);
  return std::nullopt;
}

bool read_providers(json::Reader& r, std::map<Uuid, AuthProviderConfig>& out) {
  json::Reader::Scope scope;
  if (!r.begin_object(scope, "a map")) return false;
  std::string_view key;
  while (r.next_member(scope, key)) {
    // Keys must be UUIDs; one bad key fails the whole file, reported at the key's end.
    auto id = Uuid::parse(key);
    if (!id)
      return r.fail_at(fmt::format("UUID parsing failed: {}", id.error().display()), r.key_end());
    AuthProviderConfig config;
    if (!json::Codec<AuthProviderConfig>::read(r, config)) return false;
    // A repeated UUID is not an error: the later entry replaces the earlier, unlike a repeated
    // "providers" or "accounts" member, which fails.
    out.insert_or_assign(*id, std::move(config));
  }
  return !r.failed();
}

// The members rule of the file: an empty object is an empty store, any other
// needs both "providers" and "accounts".
bool read_store(json::Reader& r, std::map<Uuid, AuthProviderConfig>& providers,
                std::vector<WrittenAccount>& accounts) {
  json::Reader::Scope scope;
  if (!r.begin_object(scope, "struct AuthStorageData")) return false;
  bool any = false;
  bool have_providers = false;
  bool have_accounts = false;
  std::string_view key;
  while (r.next_member(scope, key)) {
    // Set for unknown members too, so {"x":1} is not an empty store and fails for lack of
    // "providers".
    any = true;
    if (key == "providers") {
      if (have_providers) return r.fail_duplicate_field("providers");
      have_providers = true;
      if (!read_providers(r, providers)) return false;
    } else if (key == "accounts") {
      if (have_accounts) return r.fail_duplicate_field("accounts");
      have_accounts = true;
      if (!json::Codec<std::vector<WrittenAccount>>::read(r, accounts)) return false;
    } else if (!r.skip_value()) {
      return false;
    }
  }
  if (r.failed()) return false;
  if (!any) return true;
  if (!have_providers) return r.fail_missing_field("providers");
  if (!have_accounts) return r.fail_missing_field("accounts");
  return true;
}

// False for an account whose provider is not listed, which is then treated like an online account.
bool is_offline_account(const AuthStorageData& data, const Uuid& provider_id) {
  auto it = data.providers.find(provider_id);
  return it != data.providers.end() && it->second.is<OfflineAuthProvider>();
}

bool same_provider(const AuthProviderConfig& a, const AuthProviderConfig& b) { return a == b; }

// Created for its owner only, so the tokens are never readable by others,
// not even for a moment.
constexpr uint32_t kStoreMode = 0600;

}  // namespace

Result<AuthStorageData, AuthStorageError> parse_auth_storage_data(std::string_view bytes,
                                                                  TokenProtector* protector) {
  // A first full read checks the syntax and yields the root, so that a list or number at the top
  // is reported as RootNotObject rather than as a type error from read_store.
  auto shape = json_read<JsonValue>(bytes);
  // The reader's messages may quote a value, which can be a token.
  if (!shape) return Err(AuthStorageError(redact_json_error(shape.error())));
  if (!shape->is_object()) return Err(AuthStorageError(AuthStorageError::RootNotObject{}));

  AuthStorageData data;
  std::vector<WrittenAccount> written;
  json::Reader r(bytes);
  if (!read_store(r, data.providers, written) || !r.finish()) {
    return Err(AuthStorageError(redact_json_error(r.error())));
  }
  // Becomes true for any token left sealed, so the warning appears once however many there are.
  bool lost = false;
  for (auto& w : written) {
    StorageAccountEntry entry{w.provider_id, {}, std::nullopt, std::move(w.user_info)};
    auto access = open_token(w.access_token, protector);
    if (access) {
      entry.access_token = std::move(*access);
    } else if (is_offline_account(data, w.provider_id)) {
      // An offline account's token is its nickname, which the player name
      // holds too; without it the player would start under an empty name.
      entry.access_token = entry.user_info.username;
    } else {
      // access_token stays empty here, which serialize_auth_storage relies on to choose the sealed
      // text.
      entry.sealed_access_token = std::move(w.access_token);
      lost = true;
    }
    // Opened separately from the access token: either can be lost while the other survives.
    if (w.refresh_token) {
      auto refresh = open_token(*w.refresh_token, protector);
      if (refresh) {
        entry.refresh_token = std::move(*refresh);
      } else {
        entry.sealed_refresh_token = std::move(*w.refresh_token);
        lost = true;
      }
    }
    data.accounts.push_back(std::move(entry));
  }
  if (lost) {
    log_warn("auth::storage",
             "Some saved sign-in tokens could not be unprotected; those accounts must sign in "
             "again");
  }
  return data;
}

std::string serialize_auth_storage(const AuthStorageData& data, TokenProtector* protector) {
  auto protect = [&](const std::string& token) {
    return protector ? protector->protect(token) : token;
  };
  std::string out = "{\"providers\":{";
  bool first = true;
  for (const auto& [id, config] : data.providers) {
    if (!first) out += ',';
    first = false;
    out += '"' + id.to_string() + "\":";
    ser_auth_provider_config(config, out);
  }
  std::vector<WrittenAccount> written;
  for (const auto& entry : data.accounts) {
    WrittenAccount w{entry.provider_id, {}, std::nullopt, entry.user_info};
    // The sealed text is written as it was read, without being protected a second time. A token
    // obtained since then is not empty and takes precedence.
    if (entry.sealed_access_token && entry.access_token.empty()) {
      w.access_token = *entry.sealed_access_token;
    } else {
      w.access_token = protect(entry.access_token);
    }
    if (entry.refresh_token) {
      w.refresh_token = protect(*entry.refresh_token);
    } else {
      // May be empty too, for an account that has no refresh token.
      w.refresh_token = entry.sealed_refresh_token;
    }
    written.push_back(std::move(w));
  }
  out += "},\"accounts\":";
  json_write_to(out, written);
  out += '}';
  return out;
}

Task<Result<void, AuthStorageError>> save_auth_storage(const AuthStore& store) {
  // Reference captures only: the work runs while this frame waits for it.
  // Protecting may ask the system's secret store, so it blocks too.
  auto serialize = [&store] { return serialize_auth_storage(store.data, store.protector.get()); };
  std::string text = co_await run_blocking(std::move(serialize));
  auto result = co_await write_atomic(store.path, std::move(text), kStoreMode);
  if (!result) co_return Err(AuthStorageError(AuthStorageError::Write{std::move(result.error())}));
  co_return Result<void, AuthStorageError>();
}

// Reuses the provider with an equal config or registers a new one, then stores the account under
// provider and username: the same pair replaces the entry, anything else is appended. Returns that
// pair.
Task<Result<std::pair<Uuid, std::string>, AuthStorageError>> add_account(
    AuthStore& store, const AuthProviderConfig& config, std::string access_token,
    std::optional<std::string> refresh_token, UserInfo user_info) {
  std::optional<Uuid> provider_id;
  for (const auto& [id, registered] : store.data.providers) {
    if (same_provider(registered, config)) {
      provider_id = id;
      break;
    }
  }
  if (!provider_id) {
    // Drawn again in the unlikely case that the UUID is taken, since emplace would then keep the
    // old config.
    Uuid fresh = Uuid::new_v4();
    while (store.data.providers.contains(fresh)) fresh = Uuid::new_v4();
    store.data.providers.emplace(fresh, config);
    provider_id = fresh;
  }
  // Copied before user_info is moved into the entry; the search and the returned pair need it.
  std::string username = user_info.username;
  StorageAccountEntry entry{*provider_id, std::move(access_token), std::move(refresh_token),
                            std::move(user_info)};
  bool replaced = false;
  for (auto& existing : store.data.accounts) {
    if (existing.provider_id == *provider_id && existing.user_info.username == username) {
      // The whole entry is replaced, so sealed tokens of the old one go with it.
      existing = std::move(entry);
      replaced = true;
      break;
    }
  }
  if (!replaced) store.data.accounts.push_back(std::move(entry));
  auto saved = co_await save_auth_storage(store);
  if (!saved) co_return Err(std::move(saved.error()));
  co_return std::pair{*provider_id, std::move(username)};
}

// Compares each provider with the accounts and keeps it at the first match; with no accounts,
// every provider goes. Changes memory only; saving is left to the caller.
void remove_unreferenced_providers(AuthStorageData& data) {
  std::erase_if(data.providers, [&](const auto& item) {
    for (const auto& a : data.accounts) {
      if (a.provider_id == item.first) return false;
    }
    return true;
  });
}

Task<LoadedAuthStore> load_auth_store(std::filesystem::path data_dir,
                                      std::shared_ptr<TokenProtector> protector) {
  LoadedAuthStore loaded;
  loaded.store.path = data_dir / kAuthStorageFile;
  loaded.store.protector = protector;
  const auto path = loaded.store.path;
  struct Read {
    bool missing = false;
    std::optional<IoError> error;
    std::string bytes;
  };
  auto read_file = [&path]() {
    Read r;
    auto bytes = platform::read_file(path);
    if (!bytes) {
      // A missing file is told apart from other failures: it gives an empty store with no error,
      // and nothing is set aside.
      r.missing = bytes.error().is_not_found();
      if (!r.missing) r.error = bytes.error();
    } else if (!is_valid_utf8(*bytes)) {
      // The file is read as text: bytes that are not UTF-8 fail the read.
      r.error = IoError(std::make_error_code(std::errc::illegal_byte_sequence),
                        "stream did not contain valid UTF-8");
    } else {
      r.bytes = std::move(*bytes);
    }
    return r;
  };
  Read read = co_await run_blocking(std::move(read_file));
  if (read.missing) co_return loaded;
  if (read.error) {
    loaded.error = AuthStorageError(AuthStorageError::Read{*read.error});
  } else {
    auto parse = [&read, &protector] {
      return parse_auth_storage_data(read.bytes, protector.get());
    };
    auto data = co_await run_blocking(std::move(parse));
    if (data) {
      loaded.store.data = std::move(*data);
      co_return loaded;
    }
    loaded.error = std::move(data.error());
  }
  // The caller reports both the error and a failed set-aside.
  auto moved = co_await quarantine_corrupt_file(path);
  // Reached after a read error as well as a parse error. store.data is still empty, while path and
  // protector are set, so the returned store can be saved to. The move has three outcomes: it
  // failed, it gave a value for set_aside, or it gave none and both fields stay unset.
  if (!moved) {
    loaded.set_aside_error = std::move(moved.error());
  } else if (*moved) {
    loaded.set_aside = std::move(**moved);
  }
  co_return loaded;
}

}  // namespace korvel
