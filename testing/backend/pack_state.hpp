#pragma once
// A backend state of a test's own with one installed local instance "pack"
// (key "local:pack") whose meta.json requires the given account provider.

#include <asio/io_context.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backend/backend_state.hpp"
#include "instance/instance_metadata.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/temp_dir.hpp"
#include "utils/paths.hpp"
#include "utils/ui_language.hpp"

namespace korvel::testing {

inline constexpr std::string_view kPackKey = "local:pack";

struct PackState {
  TempDir dir;
  // Before the state: the jobs the state holds keep strands of it, which
  // must go before the context does.
  asio::io_context io;
  BackendState state;

  explicit PackState(std::optional<AuthProviderConfig> required = std::nullopt) {
    set_ui_language(UiLanguage::English);
    state.data_dir = dir.path();
    state.settings.language = "en";
    LocalInstance rec;
    rec.handle = InstanceHandle(std::string(kPackKey));
    rec.id = "pack";
    state.storage.instances.push_back(rec);
    InstanceMetadata meta = *parse_instance_metadata_json(
        R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":false})");
    meta.auth_backend = std::move(required);
    write_text(instance_meta_path(instance_dir(state.data_dir, "pack")),
               *ser_instance_metadata(meta));
  }

  const LocalInstance& record() const { return state.storage.instances.front(); }
};

}  // namespace korvel::testing
