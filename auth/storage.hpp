#pragma once
// The saved accounts, kept in auth_data.json of the data directory: the
// providers accounts were added with (each under an id of its own) and the
// accounts with their tokens and player.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/storage_errors.hpp"
#include "auth/token_protection.hpp"
#include "auth/user_info.hpp"
#include "instance/auth_provider_config.hpp"
#include "utils/runtime.hpp"
#include "utils/uuid.hpp"

namespace korvel {

struct StorageAccountEntry {
  Uuid provider_id;
  std::string access_token;
  std::optional<std::string> refresh_token;
  UserInfo user_info;
  // The written texts of tokens that could not be unprotected when read (the
  // key out of reach for now, or another machine's). They are written back
  // unchanged while the token stays as it was read, so a save made meanwhile
  // loses nothing.
  std::optional<std::string> sealed_access_token = std::nullopt;
  std::optional<std::string> sealed_refresh_token = std::nullopt;
  bool operator==(const StorageAccountEntry&) const = default;
};

struct AuthStorageData {
  std::map<Uuid, AuthProviderConfig> providers;
  std::vector<StorageAccountEntry> accounts;
  bool operator==(const AuthStorageData&) const = default;
};

struct AuthStore {
  std::filesystem::path path;
  AuthStorageData data;
  // Protects tokens on save and opens them on load; null keeps them plain.
  std::shared_ptr<TokenProtector> protector;
};

inline constexpr std::string_view kAuthStorageFile = "auth_data.json";

// Reads the bytes of auth_data.json. Protected tokens are opened with
// `protector`; one that cannot be opened reads as empty (the account signs in
// again), except an offline account's, which is its player name.
Result<AuthStorageData, AuthStorageError> parse_auth_storage_data(
    std::string_view bytes, TokenProtector* protector = nullptr);

// The compact file text, tokens protected through `protector` when given.
std::string serialize_auth_storage(const AuthStorageData& data, TokenProtector* protector);

// Writes the whole store atomically, readable by its owner only.
Task<Result<void, AuthStorageError>> save_auth_storage(const AuthStore& store);

// Registers the provider when needed, adds or replaces the account (same
// provider and player name) and saves. The changes stay in memory when the
// save fails.
Task<Result<std::pair<Uuid, std::string>, AuthStorageError>> add_account(
    AuthStore& store, const AuthProviderConfig& config, std::string access_token,
    std::optional<std::string> refresh_token, UserInfo user_info);

// Drops every provider that no account refers to.
void remove_unreferenced_providers(AuthStorageData& data);

struct LoadedAuthStore {
  AuthStore store;
  // Why the file was not used, when it existed but could not be read.
  std::optional<AuthStorageError> error;
  // Where it was set aside.
  std::optional<std::filesystem::path> set_aside;
  // Why it could not be set aside, when that failed (it stays in place).
  std::optional<IoError> set_aside_error;
};

// Loads <data_dir>/auth_data.json: a missing file is an empty store; a file
// that cannot be read (bytes that are not UTF-8 included) or parsed is set
// aside as "<name>.corrupt-<seconds>" and the store starts empty. Logs
// nothing of its own: the caller reports the error and a failed set-aside.
Task<LoadedAuthStore> load_auth_store(std::filesystem::path data_dir,
                                      std::shared_ptr<TokenProtector> protector);

}  // namespace korvel
