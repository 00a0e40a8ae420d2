#pragma once
// What goes into the instance generator and what comes out of it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "generate/endpoints.hpp"
#include "instance/auth_provider_config.hpp"
#include "instance/content_rule.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/loader_kind.hpp"
#include "instance/localized_string.hpp"
#include "instance/mod_sync_settings.hpp"
#include "utils/file_tasks.hpp"
#include "utils/files.hpp"
#include "utils/http.hpp"
#include "utils/url.hpp"

namespace korvel {

// Publishing mode: the instance's files will be served under `base_url`.
struct PublishOptions {
  Url base_url;
  bool replace_download_urls = false;
};

struct GenerateSpec {
  std::optional<LocalizedString> display_name;
  std::string id;
  // Must equal the id of an entry of the version manifest.
  std::string minecraft_version;
  std::vector<ContentRule> content_rules;
  ModSyncSettings mod_sync;
  // Glob -> operating-system names, for scanned mod jars.
  std::map<std::string, std::vector<std::string>> mod_globs;
  // None when absent or blank.
  std::optional<std::string> loader_version;
  std::optional<std::filesystem::path> source_root;
  std::optional<std::string> default_xmx;
  std::optional<AuthProviderConfig> auth_backend;
  ResourceSyncMode resource_sync = ResourceSyncMode::OnUpdate;
  LoaderKind loader = LoaderKind::Vanilla;
  std::optional<PublishOptions> publish;
  HttpClient http_client;
  GenerateEndpoints endpoints = GenerateEndpoints::production();

  // Defined once, as the records' they hold.
  GenerateSpec();
  GenerateSpec(const GenerateSpec&);
  GenerateSpec(GenerateSpec&&) noexcept;
  GenerateSpec& operator=(const GenerateSpec&);
  GenerateSpec& operator=(GenerateSpec&&) noexcept;
  ~GenerateSpec();
};

// The loader version of a request as local creation hands it over: trimmed,
// and none when nothing remains.
std::optional<std::string> normalized_loader_version(const std::optional<std::string>& requested);

struct GeneratedInstance {
  InstanceMetadata metadata;
  // Files the caller checks and, where missing or wrong, downloads.
  std::vector<FileCheckTask> download_tasks;
  // Files the caller copies, in the order the steps added them.
  std::vector<CopyTask> copy_tasks;
  // Files the generator itself wrote in publishing mode.
  std::vector<std::filesystem::path> extra_files;

  // Defined once: the metadata's copies are costly to compile.
  GeneratedInstance();
  GeneratedInstance(const GeneratedInstance&);
  GeneratedInstance(GeneratedInstance&&) noexcept;
  GeneratedInstance& operator=(const GeneratedInstance&);
  GeneratedInstance& operator=(GeneratedInstance&&) noexcept;
  ~GeneratedInstance();
};

}  // namespace korvel
