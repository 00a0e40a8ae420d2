// The Linux side: see the header.
#if !defined(_WIN32)

#include <libsecret/secret.h>

#include <cstdlib>

#include "utils/platform/secret_store.hpp"

namespace korvel::platform {
namespace {

// Items are matched by the schema's name as well as by the `name` attribute, because
// SECRET_SCHEMA_NONE leaves name matching on. Changing either string would make secrets saved
// earlier impossible to find. The static is built once and lives until exit, so the returned
// pointer stays valid between calls.
const SecretSchema* schema() {
  static const SecretSchema s = {"org.korvel.Launcher.Secret",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Keeps no state of its own: an item is identified by the schema and its `name` attribute alone,
// so what one instance saves another can load.
class LibsecretStore : public SecretStore {
 public:
  Result<std::optional<std::string>, SecretStoreFailure> load(std::string_view name) override {
    std::string key(name);
    GError* error = nullptr;
    // The null after the schema means no cancellable, and the last one ends the variadic attribute
    // list, which libsecret reads in name and value pairs.
    gchar* value =
        secret_password_lookup_sync(schema(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error) {
      SecretStoreFailure failure{error->message ? error->message : "unknown error"};
      g_error_free(error);
      if (value) secret_password_free(value);
      return Err(std::move(failure));
    }
    if (!value) return confirm_absent(key);
    std::string out(value);
    // The buffer belongs to libsecret and goes back through its own free, which also wipes it, so
    // the copy has to be made first.
    secret_password_free(value);
    return std::optional<std::string>(std::move(out));
  }

  // A lookup also answers nothing, without an error, when the item is in a
  // collection that stays locked (a dismissed unlock prompt). Only a search
  // that leaves locked items in tells that apart from an absent secret.
  static Result<std::optional<std::string>, SecretStoreFailure> confirm_absent(
      const std::string& key) {
    GError* error = nullptr;
    // Without the unlock flag the search raises no prompt, and without the load flag it fetches no
    // secret values. Only whether the list is empty is used.
    GList* items = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "name",
                                               key.c_str(), nullptr);
    if (error) {
      SecretStoreFailure failure{error->message ? error->message : "unknown error"};
      g_error_free(error);
      g_list_free_full(items, g_object_unref);
      return Err(std::move(failure));
    }
    bool present = items != nullptr;
    // Each item carries a reference that must be dropped along with the list. An empty result is a
    // null list, which this call accepts.
    g_list_free_full(items, g_object_unref);
    if (present) return Err(SecretStoreFailure{"the stored secret is locked"});
    // A success holding an empty optional: the one path on which `load` reports that nothing is
    // stored.
    return std::optional<std::string>();
  }

  bool save(std::string_view name, std::string_view secret) override {
    std::string key(name);
    std::string value(secret);
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT,
                                             "Korvel Launcher sign-in key", value.c_str(), nullptr,
                                             &error, "name", key.c_str(), nullptr);
    // The interface returns only a bool, so the reason is released here and not passed on.
    if (error) {
      g_error_free(error);
      return false;
    }
    return ok;
  }
};

}  // namespace

std::shared_ptr<SecretStore> open_user_secret_store() {
  // Without a session bus there is no Secret Service; asking would only make
  // the library try to start one.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return nullptr;
  GError* error = nullptr;
  // This is only a probe that the service answers. The reference is dropped below because the
  // store's calls pass no service and let libsecret find it.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error || !service) {
    if (error) g_error_free(error);
    return nullptr;
  }
  g_object_unref(service);
  return std::make_shared<LibsecretStore>();
}

}  // namespace korvel::platform

#endif
