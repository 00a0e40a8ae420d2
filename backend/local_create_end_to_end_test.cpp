// One local creation end to end through a running backend: the generator,
// the file step and the Java step against loopback stand-ins.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "backend/install/local_create.hpp"
#include "generate/instance.hpp"
#include "instance/instance_user_settings.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/http_server.hpp"
#include "testing/temp_dir.hpp"
#include "testing/vanilla_vendor.hpp"
#include "utils/file_check.hpp"
#include "utils/paths.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
namespace bc = backend_command;
using namespace std::chrono_literals;
using testing::write_text;

// The agent record of the generator names the published jar by its SHA-1,
// which no stand-in matches: the creation below serves its own jar and
// gives the record (and its check) that jar's SHA-1 and size.
constexpr std::string_view kAgentJar = "agent bytes";

Task<Result<GeneratedInstance, GenerateError>> generate_with_test_agent(GenerateSpec spec,
                                                                        GenerateLocation location,
                                                                        fs::path game_dir) {
  const Url agent = spec.endpoints.authlib_injector_jar;
  auto generating = generate_instance(std::move(spec), std::nullopt, std::move(location),
                                      std::move(game_dir), std::nullopt, ForgeInstallerHost{});
  auto generated = co_await std::move(generating);
  if (!generated) co_return generated;
  Download& artifact = *generated->metadata.authlib_injector.downloads->artifact;
  artifact.sha1 = sha1_hex_of(kAgentJar);
  artifact.size = kAgentJar.size();
  for (auto& check : generated->download_tasks) {
    if (check.url != agent) continue;
    check.sha1 = artifact.sha1;
    check.size = artifact.size;
  }
  co_return generated;
}

Task<Result<InstallOutcome, GeneralError>> create_with_test_agent(LocalCreateJob job) {
  LocalCreateSteps steps = LocalCreateSteps::production();
  steps.generate = generate_with_test_agent;
  co_return co_await create_local_instance(std::move(job), std::move(steps));
}

class LocalCreateEndToEndTest : public testing::BackendTest {};

TEST_F(LocalCreateEndToEndTest, AVanillaInstanceFromLoopbackEndsInstalledWithTheMachinesJava) {
  testing::HttpTestServer server;
  // A game version of its own, so no built-in library table applies.
  const std::string id = "e2e-1";
  const auto vendor = testing::serve_vanilla_version(
      server, {.id = id, .client_jar = "client bytes", .library_jar = "library bytes"});
  server.serve_file("/authlib.jar", std::string(kAgentJar));
  // The vendor offers nothing: the Java found must be the machine's.
  server.set_response("/metadata/v1/zulu/packages/", {200, "[]", "application/json"});

  harness_ = std::make_unique<testing::BackendHarness>(data());
  harness_->endpoints.version_manifest = *Url::parse(vendor.manifest_url);
  harness_->endpoints.asset_base = *Url::parse(vendor.asset_base);
  harness_->endpoints.authlib_injector_jar = server.url_of("/authlib.jar");
  harness_->java_vendor_base = server.url_of("/");
  harness_->handlers->real_local_create = true;
  harness_->handlers->create_local = create_with_test_agent;
  harness_->start();
  harness_->settle();

  harness_->send(bc::CreateLocalInstance{"E2E Pack", id, LoaderKind::Vanilla, std::nullopt});
  std::string key;
  std::optional<std::string> java;
  auto events = harness_->until(
      [&](const BackendEvent& e) {
        if (auto* j = std::get_if<backend_event::JavaResolved>(&e)) {
          key = j->instance_id;
          if (j->java_path) java = *j->java_path;
        }
        auto* cards = std::get_if<backend_event::InstanceCards>(&e);
        if (!cards || key.empty()) return false;
        for (const auto& c : *cards->cards) {
          if (c.key == key && c.status.kind == InstanceStatusKind::Installed) return true;
        }
        return false;
      },
      60s);
  std::string said;
  for (const auto& text : testing::notice_texts(events)) said += text + "\n";
  ASSERT_TRUE(key.starts_with("local:")) << said;
  auto card = testing::last_card(events, key);
  ASSERT_TRUE(card) << said;
  EXPECT_EQ(card->status.kind, InstanceStatusKind::Installed) << said;
  EXPECT_EQ(*card->instance_id, "e2e-pack");
  EXPECT_EQ(said, "");

  // The machine's JDK 17, saved as the new instance's Java path.
  ASSERT_TRUE(java);
  EXPECT_TRUE(fs::canonical(*java).string().starts_with("/usr/lib/jvm/")) << *java;
  const fs::path instance = data() / "instances/e2e-pack";
  auto settings =
      parse_instance_user_settings(testing::read_text(instance_settings_path(instance)));
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->java_path, java);
  EXPECT_TRUE(fs::exists(local_instance_file_path(instance)));
  auto meta = parse_instance_metadata_json(testing::read_text(instance_meta_path(instance)));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->id, "e2e-pack");
  EXPECT_EQ(testing::read_text(data() / "versions" / id / (id + ".jar")), vendor.client_jar);
  EXPECT_EQ(testing::read_text(data() / "libraries/com/example/lib/1.0/lib-1.0.jar"),
            vendor.library_jar);
  const std::string& hash = vendor.object_hash;
  EXPECT_EQ(testing::read_text(data() / "assets/objects" / hash.substr(0, 2) / hash),
            vendor.object);

  // Launch after install is on for a creation: the loop hands it on.
  harness_->settle();
  auto launches = harness_->handlers->launch_calls();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].instance, key);
  EXPECT_TRUE(launches[0].after_install);
}

}  // namespace
}  // namespace korvel
