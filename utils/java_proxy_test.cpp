#include "utils/java_proxy.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"
#include "utils/java.hpp"
#include "utils/platform/process.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

platform::EnvLookup lookup(const Env& env) {
  return [env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(JavaProxyTest, EnvironmentsBecomeExactOptionLists) {
  struct Case {
    std::string name;
    Env env;
    std::vector<std::string> args;
    std::string warning = "";  // the one warn line, when any
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"only_no_proxy", {{"NO_PROXY", "localhost"}}, {}},
      {"host_and_port_without_scheme",
       {{"HTTP_PROXY", "proxy.local:3128"}},
       {"-Dhttp.proxyHost=proxy.local", "-Dhttp.proxyPort=3128", "-Dhttps.proxyHost=proxy.local",
        "-Dhttps.proxyPort=3128"}},
      {"http_default_port",
       {{"HTTP_PROXY", "http://p"}},
       {"-Dhttp.proxyHost=p", "-Dhttp.proxyPort=80", "-Dhttps.proxyHost=p",
        "-Dhttps.proxyPort=80"}},
      {"https_default_port",
       {{"HTTP_PROXY", "https://p"}},
       {"-Dhttp.proxyHost=p", "-Dhttp.proxyPort=443", "-Dhttps.proxyHost=p",
        "-Dhttps.proxyPort=443"}},
      {"only_https",
       {{"HTTPS_PROXY", "http://s:8443"}},
       {"-Dhttp.proxyHost=s", "-Dhttp.proxyPort=8443", "-Dhttps.proxyHost=s",
        "-Dhttps.proxyPort=8443"}},
      {"only_all",
       {{"ALL_PROXY", "http://a:1"}},
       {"-Dhttp.proxyHost=a", "-Dhttp.proxyPort=1", "-Dhttps.proxyHost=a", "-Dhttps.proxyPort=1"}},
      {"http_and_all",
       {{"HTTP_PROXY", "http://h:1"}, {"ALL_PROXY", "http://a:2"}},
       {"-Dhttp.proxyHost=h", "-Dhttp.proxyPort=1", "-Dhttps.proxyHost=a", "-Dhttps.proxyPort=2"}},
      {"blank_upper_hides_lower", {{"HTTP_PROXY", " \t"}, {"http_proxy", "http://l:1"}}, {}},
      {"lower_when_upper_unset",
       {{"http_proxy", "http://l:1"}},
       {"-Dhttp.proxyHost=l", "-Dhttp.proxyPort=1", "-Dhttps.proxyHost=l", "-Dhttps.proxyPort=1"}},
      {"lower_when_upper_invalid_utf8",
       {{"HTTP_PROXY", "http://\xFF:1"}, {"http_proxy", "http://l:1"}},
       {"-Dhttp.proxyHost=l", "-Dhttp.proxyPort=1", "-Dhttps.proxyHost=l", "-Dhttps.proxyPort=1"}},
      {"capital_scheme_and_host",
       {{"HTTP_PROXY", "HTTP://Proxy.Example:8080"}},
       {"-Dhttp.proxyHost=proxy.example", "-Dhttp.proxyPort=8080",
        "-Dhttps.proxyHost=proxy.example", "-Dhttps.proxyPort=8080"}},
      {"socks_only_no_credentials",
       {{"ALL_PROXY", "socks5h://u:pw@sock:1080"}},
       {"-DsocksProxyHost=sock", "-DsocksProxyPort=1080"}},
      {"socks_without_port",
       {{"ALL_PROXY", "socks5://sock"}},
       {},
       "Ignoring invalid HTTP proxy environment variables: invalid proxy URL \"socks5://sock\": "
       "missing port"},
      {"ftp_without_port",
       {{"HTTP_PROXY", "ftp://f"}},
       {},
       "Ignoring invalid HTTP proxy environment variables: invalid proxy URL \"ftp://f\": "
       "unsupported proxy scheme: ftp"},
      {"no_scheme_before_separator",
       {{"HTTP_PROXY", "://x"}},
       {},
       "Ignoring invalid HTTP proxy environment variables: invalid proxy URL \"://x\": relative "
       "URL without a base"},
      {"invalid_port_masks_credentials",
       {{"HTTP_PROXY", "http://user:secret@host:99999"}},
       {},
       "Ignoring invalid HTTP proxy environment variables: invalid proxy URL "
       "\"http://***@host:99999\": invalid port number"},
      {"invalid_without_scheme_masks_from_start",
       {{"HTTPS_PROXY", "us\"er:pw@[::1"}},
       {},
       "Ignoring invalid HTTP proxy environment variables: invalid proxy URL \"***@[::1\": "
       "invalid IPv6 address"},
      {"empty_host",
       {{"HTTP_PROXY", "http://:8080"}},
       {},
       "Ignoring invalid HTTP proxy environment variables: invalid proxy URL \"http://:8080\": "
       "empty host"},
      {"escaped_control_characters",
       {{"HTTP_PROXY", "http://a\x01\tb\"c"}},
       {},
       "Ignoring invalid HTTP proxy environment variables: invalid proxy URL "
       "\"http://a\\u{1}\\tb\\\"c\": invalid domain character"},
      {"first_invalid_stops_everything",
       {{"HTTP_PROXY", "http://bad host"}, {"HTTPS_PROXY", "http://good:1"}},
       {},
       "Ignoring invalid HTTP proxy environment variables: invalid proxy URL "
       "\"http://bad host\": invalid domain character"},
      {"same_credentials_once",
       {{"ALL_PROXY", "http://u:p@a:1"}},
       {"-Dhttp.proxyHost=a", "-Dhttp.proxyPort=1", "-Dhttps.proxyHost=a", "-Dhttps.proxyPort=1",
        "-Dhttp.proxyUser=u", "-Dhttp.proxyPassword=p"}},
      {"different_credentials_both",
       {{"HTTP_PROXY", "http://u:p@h:1"}, {"HTTPS_PROXY", "http://v:q@h:1"}},
       {"-Dhttp.proxyHost=h", "-Dhttp.proxyPort=1", "-Dhttps.proxyHost=h", "-Dhttps.proxyPort=1",
        "-Dhttp.proxyUser=u", "-Dhttp.proxyPassword=p", "-Dhttps.proxyUser=v",
        "-Dhttps.proxyPassword=q"}},
      {"password_without_user",
       {{"HTTP_PROXY", "http://:pw@h:1"}},
       {"-Dhttp.proxyHost=h", "-Dhttp.proxyPort=1", "-Dhttps.proxyHost=h", "-Dhttps.proxyPort=1",
        "-Dhttp.proxyPassword=pw"}},
      {"percent_encoded_user_stays_encoded",
       {{"HTTP_PROXY", "http://dom%5Cuser@h:1"}},
       {"-Dhttp.proxyHost=h", "-Dhttp.proxyPort=1", "-Dhttps.proxyHost=h", "-Dhttps.proxyPort=1",
        "-Dhttp.proxyUser=dom%5Cuser"}},
      {"ipv6_keeps_brackets",
       {{"HTTP_PROXY", "http://[::1]:3128"}},
       {"-Dhttp.proxyHost=[::1]", "-Dhttp.proxyPort=3128", "-Dhttps.proxyHost=[::1]",
        "-Dhttps.proxyPort=3128"}},
      {"socks_side_with_http_side",
       {{"HTTP_PROXY", "http://h:1"}, {"HTTPS_PROXY", "socks5://s:2"}},
       {"-Dhttp.proxyHost=h", "-Dhttp.proxyPort=1", "-Dhttps.proxyHost=s", "-Dhttps.proxyPort=2"}},
      {"no_proxy_items",
       {{"HTTP_PROXY", "http://h:1"}, {"NO_PROXY", "localhost , .internal,, *"}},
       {"-Dhttp.proxyHost=h", "-Dhttp.proxyPort=1", "-Dhttps.proxyHost=h", "-Dhttps.proxyPort=1",
        "-Dhttp.nonProxyHosts=localhost|*.internal|*"}},
      {"no_proxy_only_separators",
       {{"HTTP_PROXY", "http://h:1"}, {"no_proxy", " , ,"}},
       {"-Dhttp.proxyHost=h", "-Dhttp.proxyPort=1", "-Dhttps.proxyHost=h", "-Dhttps.proxyPort=1"}},
      {"socks_then_no_proxy",
       {{"ALL_PROXY", "socks5://s:1080"}, {"NO_PROXY", "10.0.0.1:80"}},
       {"-DsocksProxyHost=s", "-DsocksProxyPort=1080", "-Dhttp.nonProxyHosts=10.0.0.1:80"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture logs;
    EXPECT_EQ(java_proxy_jvm_args(lookup(c.env)), c.args);
    auto lines = logs.messages("utils::java_proxy");
    if (c.warning.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.warning});
      ASSERT_EQ(logs.records().size(), 1u);
      EXPECT_EQ(logs.records()[0].level, LogLevel::Warn);
    }
  }
}

TEST(JavaProxyTest, PasswordsAreMaskedForTheLog) {
  const std::vector<std::string> args = {"-Dhttp.proxyHost=h", "-Dhttp.proxyPassword=secret",
                                         "-Dhttps.proxyPassword=a=b", "-Dhttp.proxyUser=u", "-jar"};
  const std::vector<std::string> masked = {"-Dhttp.proxyHost=h", "-Dhttp.proxyPassword=***",
                                           "-Dhttps.proxyPassword=***", "-Dhttp.proxyUser=u",
                                           "-jar"};
  EXPECT_EQ(mask_jvm_args_for_log(args), masked);
}

TEST(JavaProxyTest, ArgumentFileIsPrivateAndReadByTheRealJava) {
  for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS"}) {
    ::unsetenv(name);
  }
  auto java = find_in_path("java");
  ASSERT_TRUE(java.has_value());
  testing::TempDir dir;
  auto args = java_proxy_jvm_args(lookup({{"ALL_PROXY", "http://us%20er:p%40ss\"word@h:3128"}}));
  args.push_back("-Dkorvel.odd=a b\\c\t'q'#x");
  fs::path path;
  {
    auto file = write_jvm_arg_file(dir / ".tmp", args);
    ASSERT_TRUE(file.has_value()) << file.error().display();
    path = file->path();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    platform::ProcessSpec spec;
    spec.program = *java;
    spec.args = {file->launcher_arg(), "-XshowSettings:properties", "-version"};
    auto ran = block_on(platform::run_capture(std::move(spec), std::chrono::seconds(60)));
    ASSERT_TRUE(ran.has_value()) << ran.error().display();
    const auto& out = ran->stderr_text;
    EXPECT_NE(out.find("http.proxyHost = h\n"), std::string::npos) << out;
    EXPECT_NE(out.find("https.proxyPort = 3128\n"), std::string::npos);
    EXPECT_NE(out.find("http.proxyUser = us%20er\n"), std::string::npos);
    EXPECT_NE(out.find("http.proxyPassword = p%40ss%22word\n"), std::string::npos);
    EXPECT_NE(out.find("korvel.odd = a b\\c\t'q'#x\n"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace korvel
