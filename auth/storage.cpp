#include "auth/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include "auth/json_decode.hpp"
#include "utils/files.hpp"
#include "utils/logging.hpp"

namespace korvel {
namespace {

using auth_json::Json;

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

Result<AuthProviderConfig, JsonError> config_from_json(const Json& value) {
  auto obj = auth_json::object(value, "internally tagged enum AuthProviderConfig");
  if (!obj) return Err(obj.error());
  auto tag = auth_json::string_member(value, "type");
  if (!tag) return Err(tag.error());
  if (*tag == "microsoft") return AuthProviderConfig::microsoft();
  if (*tag == "offline") return AuthProviderConfig::offline();
  if (*tag == "telegram") {
    auto base = auth_json::string_member(value, "auth_base_url");
    if (!base) return Err(base.error());
    return AuthProviderConfig::telegram(std::move(*base));
  }
  if (*tag == "ely.by") {
    auto id = auth_json::string_member(value, "client_id");
    if (!id) return Err(id.error());
    auto secret = auth_json::string_member(value, "client_secret");
    if (!secret) return Err(secret.error());
    auto name = auth_json::optional_string_member(value, "launcher_name");
    if (!name) return Err(name.error());
    return AuthProviderConfig::ely_by(std::move(*id), std::move(*secret),
                                      name->value_or(default_launcher_name()));
  }
  return Err(JsonError(fmt::format(
      "unknown variant `{}`, expected one of `microsoft`, `telegram`, `ely.by`, `offline`", *tag)));
}

Json config_to_json(const AuthProviderConfig& config) {
  Json j = Json::object();
  j["type"] = std::string(config.tag());
  std::visit(Overloaded{
                 [](const MicrosoftAuthProvider&) {},
                 [](const OfflineAuthProvider&) {},
                 [&](const TGAuthProvider& c) { j["auth_base_url"] = c.auth_base_url; },
                 [&](const ElyByAuthProvider& c) {
                   j["client_id"] = c.client_id;
                   j["client_secret"] = c.client_secret;
                   j["launcher_name"] = c.launcher_name;
                 },
             },
             config.value());
  return j;
}

std::string open_token(const std::string& stored, TokenProtector* protector, bool& lost) {
  if (!TokenProtector::is_protected(stored)) return stored;
  if (protector) {
    if (auto plain = protector->unprotect(stored)) return std::move(*plain);
  }
  lost = true;
  return {};
}

Result<StorageAccountEntry, JsonError> account_from_json(const Json& value,
                                                         TokenProtector* protector, bool& lost) {
  auto obj = auth_json::object(value, "struct StorageAccountEntry");
  if (!obj) return Err(obj.error());
  auto id_member = auth_json::member(value, "provider_id");
  if (!id_member) return Err(id_member.error());
  auto id = auth_json::uuid(**id_member);
  if (!id) return Err(id.error());
  auto access = auth_json::string_member(value, "access_token");
  if (!access) return Err(access.error());
  auto refresh = auth_json::optional_string_member(value, "refresh_token");
  if (!refresh) return Err(refresh.error());
  auto info_member = auth_json::member(value, "user_info");
  if (!info_member) return Err(info_member.error());
  auto info = user_info_from_json(**info_member);
  if (!info) return Err(info.error());
  StorageAccountEntry entry{*id, open_token(*access, protector, lost), std::nullopt,
                            std::move(*info)};
  if (*refresh) {
    bool refresh_lost = false;
    std::string opened = open_token(**refresh, protector, refresh_lost);
    if (refresh_lost) {
      lost = true;
    } else {
      entry.refresh_token = std::move(opened);
    }
  }
  return entry;
}

bool same_provider(const AuthProviderConfig& a, const AuthProviderConfig& b) { return a == b; }

// Writes the file through a temporary sibling created for its owner only, so
// the tokens are never readable by others, not even for a moment.
Result<void, IoError> write_private_atomic(const std::filesystem::path& target,
                                           const std::string& bytes) {
  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return Err(IoError(ec));
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::filesystem::path tmp = target;
  tmp += fmt::format(".tmp.{}.{}", ::getpid(), nanos);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Err(IoError::last());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      IoError e = IoError::last();
      ::close(fd);
      std::filesystem::remove(tmp, ec);
      return Err(e);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    IoError e = IoError::last();
    std::filesystem::remove(tmp, ec);
    return Err(e);
  }
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return Err(IoError(ec));
  }
  return {};
}

}  // namespace

Result<AuthStorageData, AuthStorageError> parse_auth_storage_data(std::string_view bytes,
                                                                  TokenProtector* protector) {
  auto parsed = auth_json::parse(bytes);
  if (!parsed) return Err(AuthStorageError(std::move(parsed.error())));
  if (!parsed->is_object()) return Err(AuthStorageError(AuthStorageError::RootNotObject{}));
  AuthStorageData data;
  if (parsed->empty()) return data;

  auto providers = auth_json::member(*parsed, "providers");
  if (!providers) return Err(AuthStorageError(std::move(providers.error())));
  auto accounts = auth_json::member(*parsed, "accounts");
  if (!accounts) return Err(AuthStorageError(std::move(accounts.error())));
  if (!(*providers)->is_object()) {
    return Err(AuthStorageError(auth_json::invalid_type(**providers, "a map")));
  }
  for (const auto& [key, value] : (*providers)->items()) {
    auto id = Uuid::parse(key);
    if (!id) {
      return Err(AuthStorageError(
          JsonError(fmt::format("UUID parsing failed: {}", id.error().display()))));
    }
    auto config = config_from_json(value);
    if (!config) return Err(AuthStorageError(std::move(config.error())));
    data.providers.insert_or_assign(*id, std::move(*config));
  }
  if (!(*accounts)->is_array()) {
    return Err(AuthStorageError(auth_json::invalid_type(**accounts, "a sequence")));
  }
  bool lost = false;
  for (const auto& value : **accounts) {
    auto entry = account_from_json(value, protector, lost);
    if (!entry) return Err(AuthStorageError(std::move(entry.error())));
    data.accounts.push_back(std::move(*entry));
  }
  if (lost) {
    log_warn(
        "auth::storage",
        "Some saved sign-in tokens could not be unprotected; those accounts must sign in again");
  }
  return data;
}

std::string serialize_auth_storage(const AuthStorageData& data, TokenProtector* protector) {
  auto protect = [&](const std::string& token) {
    return protector ? protector->protect(token) : token;
  };
  Json providers = Json::object();
  for (const auto& [id, config] : data.providers)
    providers[id.to_string()] = config_to_json(config);
  Json accounts = Json::array();
  for (const auto& entry : data.accounts) {
    Json a = Json::object();
    a["provider_id"] = entry.provider_id.to_string();
    a["access_token"] = protect(entry.access_token);
    a["refresh_token"] = entry.refresh_token ? Json(protect(*entry.refresh_token)) : Json(nullptr);
    a["user_info"] = user_info_to_json(entry.user_info);
    accounts.push_back(std::move(a));
  }
  Json root = Json::object();
  root["providers"] = std::move(providers);
  root["accounts"] = std::move(accounts);
  return auth_json::dump(root);
}

Task<Result<void, AuthStorageError>> save_auth_storage(const AuthStore& store) {
  // Reference captures only: the work runs while this frame waits for it.
  auto write = [&store]() -> Result<void, IoError> {
    std::string text = serialize_auth_storage(store.data, store.protector.get());
    return write_private_atomic(store.path, text);
  };
  auto result = co_await run_blocking(std::move(write));
  if (!result) co_return Err(AuthStorageError(AuthStorageError::Write{std::move(result.error())}));
  co_return Result<void, AuthStorageError>();
}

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
    Uuid fresh = Uuid::new_v4();
    while (store.data.providers.contains(fresh)) fresh = Uuid::new_v4();
    store.data.providers.emplace(fresh, config);
    provider_id = fresh;
  }
  std::string username = user_info.username;
  StorageAccountEntry entry{*provider_id, std::move(access_token), std::move(refresh_token),
                            std::move(user_info)};
  bool replaced = false;
  for (auto& existing : store.data.accounts) {
    if (existing.provider_id == *provider_id && existing.user_info.username == username) {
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
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) {
      r.missing = true;
      return r;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      r.error = IoError::last();
      return r;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) r.error = IoError::last();
    r.bytes = ss.str();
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
  log_error("auth::storage", "Failed to load {}: {:#}", path_display(path),
            general_error_from(*loaded.error));
  auto moved = co_await quarantine_corrupt_file(path);
  if (moved && *moved) {
    loaded.set_aside = **moved;
    log_warn("auth::storage", "Set the unreadable account store aside as {}",
             path_display(**moved));
  } else if (!moved) {
    log_error("auth::storage", "Failed to set {} aside: {}", path_display(path), moved.error());
  }
  co_return loaded;
}

}  // namespace korvel
