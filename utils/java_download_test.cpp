#include "utils/java_download.hpp"

#include <gtest/gtest.h>

#include "testing/http_server.hpp"
#include "testing/recording_task_sink.hpp"
#include "testing/temp_dir.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::HttpTestServer;

const JavaPackagePlatform kLinux = kJavaPackagePlatforms[1];

TEST(JavaDownloadTest, PlatformTagsAndTheirRows) {
  EXPECT_EQ(java_platform_tags(platform::Os::Windows),
            (std::pair<std::string, std::string>("windows", "x64")));
  EXPECT_EQ(java_platform_tags(platform::Os::Linux),
            (std::pair<std::string, std::string>("linux", "x64")));
  EXPECT_EQ(find_java_package_platform("windows", "x64", "zip")->query_os, "windows");
  EXPECT_EQ(find_java_package_platform("linux", "x64", "tar.gz")->query_os, "linux-glibc");
  EXPECT_EQ(find_java_package_platform("macos", "aarch64", "tar.gz")->query_os, "macos");
  EXPECT_FALSE(find_java_package_platform("windows", "x64", "tar.gz").has_value());
  EXPECT_FALSE(find_java_package_platform("linux", "aarch64", "tar.gz").has_value());
  EXPECT_FALSE(find_java_package_platform("linux", "x64", "zip").has_value());
}

TEST(JavaDownloadTest, QueriesTheExactUrl) {
  HttpTestServer server;
  server.set_response(
      "/metadata/v1/zulu/packages/",
      {200, R"([{"name":"zulu17.tar.gz","download_url":"http://h/zulu17.tar.gz"},{}])",
       "application/json"});
  auto got = block_on(query_java_package(HttpClient(), server.base_url() + "/", "17", kLinux));
  ASSERT_TRUE(got.has_value()) << got.error().display();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->name, "zulu17.tar.gz");
  EXPECT_EQ((*got)->download_url.as_str(), "http://h/zulu17.tar.gz");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/metadata/v1/zulu/packages/");
  const std::map<std::string, std::string> query = {
      {"java_version", "17"},     {"os", "linux-glibc"},        {"arch", "x64"},
      {"archive_type", "tar.gz"}, {"java_package_type", "jre"}, {"javafx_bundled", "false"},
      {"latest", "true"},         {"release_status", "ga"}};
  EXPECT_EQ(requests[0].query, query);
  EXPECT_EQ(java_metadata_query("17", kLinux),
            "java_version=17&os=linux-glibc&arch=x64&archive_type=tar.gz&java_package_type=jre&"
            "javafx_bundled=false&latest=true&release_status=ga");
}

TEST(JavaDownloadTest, VendorAnswersThatAreNoPackage) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string error;  // display prefix; empty: no package
  };
  const Case cases[] = {
      {"empty_list", 200, "[]", ""},
      {"object", 200, R"({"versions":[]})",
       "Java metadata response does not contain a versions array"},
      {"not_json", 200, "<html>", "failed to parse Java metadata JSON: "},
      {"first_without_name", 200,
       R"([{"download_url":"http://h/a.zip"},{"name":"b.zip","download_url":"http://h/b.zip"}])",
       "Java metadata response is missing package name"},
      {"first_not_object", 200, R"([1])", "Java metadata response is missing package name"},
      {"url_is_number", 200, R"([{"name":"a.zip","download_url":5}])",
       "Java metadata response is missing download URL"},
      {"relative_url", 200, R"([{"name":"a.zip","download_url":"/a.zip"}])",
       "failed to parse Java download URL: relative URL without a base"},
      {"not_found", 404, "[]", "network request failed while downloading Java: "},
      {"server_error", 503, R"([{"name":"a.zip","download_url":"http://h/a.zip"}])",
       "network request failed while downloading Java: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.set_response("/metadata/v1/zulu/packages/", {c.status, c.body, "application/json"});
    auto got = block_on(query_java_package(HttpClient(), server.base_url(), "17", kLinux));
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().display();
      EXPECT_FALSE(got->has_value());
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().display().starts_with(c.error)) << got.error().display();
    }
  }
}

TEST(JavaDownloadTest, TemporaryArchivesAreUniqueAndNamedByTheTwoTokens) {
  testing::TempDir dir;
  auto a = block_on(java_download_temp_path(dir / "data", "tar.gz"));
  auto b = block_on(java_download_temp_path(dir / "data", "tar.gz"));
  auto c = block_on(java_download_temp_path(dir / "data", "../../evil"));
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), dir / "data" / ".tmp");
  EXPECT_TRUE(fs::is_directory(dir / "data" / ".tmp"));
  EXPECT_TRUE(a->filename().string().starts_with("java_download."));
  EXPECT_TRUE(a->filename().string().ends_with(".tar.gz"));
  EXPECT_EQ(c->parent_path(), dir / "data" / ".tmp");
  EXPECT_TRUE(c->filename().string().ends_with(".zip"));
}

TEST(JavaDownloadTest, TaskHandleRelabels) {
  auto sink = testing::RecordingTaskSink::create();
  sink->handle().set_label_str("Unpacking Java");
  EXPECT_EQ(sink->label(), "Unpacking Java");
  TaskHandle().set_label_str("ignored");
}

}  // namespace
}  // namespace korvel
