// The Java-resolve handler over a state of its own: which instances it
// resolves, and what it reports when the metadata or the vendor fails it.

#include <gtest/gtest.h>

#include <chrono>

#include "backend/backend_handlers.hpp"
#include "instance/instance_metadata.hpp"
#include "instance/instance_user_settings.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/pack_state.hpp"
#include "testing/http_server.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/paths.hpp"

namespace korvel {
namespace {

using testing::ops_field;
using testing::write_text;
using namespace std::chrono_literals;

constexpr std::string_view kKey = testing::kPackKey;
using World = testing::PackState;

std::vector<job_event::JavaResolved> java_events(World& w) {
  w.io.run_for(5s);
  w.io.restart();
  std::vector<job_event::JavaResolved> out;
  for (auto p = w.jobs.second.try_receive(); p.value; p = w.jobs.second.try_receive()) {
    if (auto* j = std::get_if<job_event::JavaResolved>(&*p.value)) out.push_back(std::move(*j));
  }
  return out;
}

TEST(JavaResolveHandlerTest, OnlyARecordedInstanceThatIsNotBeingCreatedIsResolved) {
  testing::LogCapture logs;
  World w;
  auto c = w.ctx();
  w.handlers.handle_java_resolve(c, "remote:https://packs.example/m.json#pack");
  w.state.ops[std::string(kKey)].local_create = "pack";
  w.handlers.handle_java_resolve(c, std::string(kKey));
  EXPECT_TRUE(java_events(w).empty());
  EXPECT_TRUE(w.ui_events().empty());
  EXPECT_TRUE(logs.messages("launcher_backend").empty());
  EXPECT_TRUE(ops_field(w.state, &InstanceOps::running).empty());
}

TEST(JavaResolveHandlerTest, UnreadableMetadataIsLoggedAndReportedWithoutAPath) {
  // A catalog instance's key holds its backend's URL, whose password the
  // line masks.
  const std::pair<std::string, std::string> keys[] = {
      {std::string(kKey), std::string(kKey)},
      {"remote:https://user:hunter2pass@b.example/m.json#pack",
       "remote:https://user:***@b.example/m.json#pack"},
  };
  for (const auto& [key, shown] : keys) {
    SCOPED_TRACE(key);
    testing::LogCapture logs;
    World w;
    w.state.storage.instances.front().handle = InstanceHandle(key);
    std::filesystem::remove(instance_meta_path(instance_dir(w.state.data_dir, "pack")));
    auto c = w.ctx();
    w.handlers.handle_java_resolve(c, key);
    auto events = java_events(w);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, key);
    EXPECT_FALSE(events[0].path);
    auto lines = logs.messages("launcher_backend");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Failed to read instance metadata for Java resolve on " +
                                     shown +
                                     ": failed while processing instance metadata: "
                                     "failed to read local JSON file: failed to read JSON file "
                                     "from disk: "))
        << lines[0];
    EXPECT_TRUE(ops_field(w.state, &InstanceOps::running).empty());
  }
}

TEST(JavaResolveHandlerTest, AVendorWithNothingLeavesTheInstanceWithoutAPath) {
  testing::LogCapture logs;
  testing::HttpTestServer server;
  server.set_response("/metadata/v1/zulu/packages/", {200, "[]"});
  World w;
  // No machine has this runtime, so the step goes to the vendor.
  InstanceMetadata meta = *parse_instance_metadata_json(
      R"({"mod_sync":{"mode":"delta"},"resource_sync":"on_update","overrides_applied":false})");
  VersionMetadata v;
  v.id = "1.20.1";
  v.java_version = JavaVersion{99};
  meta.versions.push_back(v);
  write_text(instance_meta_path(instance_dir(w.state.data_dir, "pack")),
             *ser_instance_metadata(meta));
  LoopContext c = w.ctx(server.url_of("/"));
  w.handlers.handle_java_resolve(c, std::string(kKey));
  auto events = java_events(w);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].path);
  EXPECT_EQ(logs.messages("launcher_backend"),
            std::vector<std::string>{
                "Failed to resolve Java for instance local:pack: no Java versions available"});
  EXPECT_GE(server.request_count("/metadata/v1/zulu/packages/"), 1u);
}

}  // namespace
}  // namespace korvel
