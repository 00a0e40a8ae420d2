// An Install taken while the catalog that its instance comes from is still
// on its first fetch (no cached copy): the real loop, catalogs and install
// job against a loopback backend whose manifest is held back until the
// install has been taken.

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "backend/backend_task.hpp"
#include "testing/backend/backend_test_support.hpp"
#include "testing/backend/install_backend.hpp"
#include "testing/eventually.hpp"
#include "testing/java_fakes.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::write_text;

// Holds every answer back until opened (or a bounded while has passed).
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    cv_.wait_for(lock, 60s, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

std::optional<InstanceStatusKind> status_in(const BackendEvent& e, const std::string& key) {
  auto* cards = std::get_if<backend_event::InstanceCards>(&e);
  if (!cards) return std::nullopt;
  for (const auto& card : *cards->cards) {
    if (card.key == key) return card.status.kind;
  }
  return std::nullopt;
}

TEST(InstallWhileCatalogLoadsTest, InstallTakenBeforeTheFirstFetchLandsGoesOnWithIt) {
  set_ui_language(UiLanguage::English);
  testing::TempDir dir;
  const fs::path data = dir / "data";
  testing::InstallBackend backend;
  backend.add_library("org.example:core:1.0", "core library bytes");
  backend.add_asset("minecraft/sounds/a.ogg", "sound a");
  backend.publish();
  auto gate = std::make_shared<Gate>();
  std::string manifest_body = json_write(*backend.manifest);
  backend.server.set_handler("/manifest.json", [gate, manifest_body](const auto&) {
    gate->wait();
    return testing::CannedResponse{200, manifest_body, "application/json"};
  });
  struct OpenAtEnd {
    std::shared_ptr<Gate> gate;
    ~OpenAtEnd() { gate->open(); }
  } open_at_end{gate};

  // Installed before from that backend; its catalog was never cached.
  const std::string url = backend.manifest_url();
  const std::string key = backend.key();
  write_text(data / "data_format", "1\n");
  write_text(data / "settings.json", R"({"backend_urls":[")" + url + R"("],"language":"en"})");
  write_text(data / "instances/pack/local_instance.json",
             R"({"handle":")" + key + R"(","state":"installed","source":{"manifest_url":")" + url +
                 R"(","id_in_manifest":"pack"}})");
  auto java = testing::fake_java(dir / "jdk/bin/java", "17.0.9", dir / "java-runs");
  write_text(data / "instances/pack/settings.json", R"({"java_path":")" + java.string() + R"("})");

  testing::BackendHarness harness(data);
  harness.handlers->real_catalogs = true;
  harness.handlers->real_operations = true;
  harness.java_vendor_base = backend.server.url_of("/no-vendor/");
  harness.configure_options = [&dir](BackendOptions& o) {
    o.java_search = JavaSearchPlaces{[] { return std::vector<JavaInstallation>(); },
                                     testing::env_with_path((dir / "bin").string())};
  };
  harness.start();
  harness.settle();
  ASSERT_TRUE(testing::eventually([&] { return gate->waiting() > 0; }));

  // The loop takes the install (its snapshot made now) before the fetch
  // can land.
  harness.send(backend_command::Install{key});
  auto taken = harness.until([&](const BackendEvent& e) {
    auto s = status_in(e, key);
    return s == InstanceStatusKind::Installing || s == InstanceStatusKind::Failed;
  });
  ASSERT_FALSE(taken.empty());
  ASSERT_EQ(status_in(taken.back(), key), InstanceStatusKind::Installing);

  gate->open();
  auto rest = harness.until([&](const BackendEvent& e) {
    auto s = status_in(e, key);
    return s == InstanceStatusKind::Installed || s == InstanceStatusKind::Failed;
  });
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(status_in(rest.back(), key), InstanceStatusKind::Installed)
      << fmt::format("{}", fmt::join(testing::notice_texts(rest), "; "));
  EXPECT_EQ(backend.server.request_count(backend.meta_path()), 1u);
  EXPECT_TRUE(fs::exists(data / "libraries/org/example/core/1.0/core-1.0.jar"));
}

}  // namespace
}  // namespace korvel
