#pragma once
// The proxy environment (HTTP_PROXY, HTTPS_PROXY, ALL_PROXY, NO_PROXY, each
// upper case first, then lower case) as Java system-property options for a
// Java child process. Stateless: the environment is read afresh each call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/error.hpp"
#include "utils/platform/platform.hpp"

namespace korvel {

// An upper-case and a lower-case name of one setting.
struct ProxyVarPair {
  const char* upper;
  const char* lower;
};
inline constexpr ProxyVarPair kHttpProxyVars{"HTTP_PROXY", "http_proxy"};
inline constexpr ProxyVarPair kHttpsProxyVars{"HTTPS_PROXY", "https_proxy"};
inline constexpr ProxyVarPair kAllProxyVars{"ALL_PROXY", "all_proxy"};
inline constexpr ProxyVarPair kNoProxyVars{"NO_PROXY", "no_proxy"};

struct ProxyEndpoint {
  std::string host;                     // as the parsed URL serialises it
  std::optional<std::string> username;  // percent-encoded as in the URL
  std::optional<std::string> password;  // percent-encoded as in the URL
  uint16_t port = 0;
  bool socks = false;

  // Same host, port, user name and password (`socks` is not compared).
  bool same_as(const ProxyEndpoint& other) const;
  friend bool operator==(const ProxyEndpoint&, const ProxyEndpoint&) = default;
};

// An unusable proxy variable: its trimmed value with the user information
// masked, and what is wrong with it.
struct ProxyEnvError {
  std::string value;
  std::string reason;

  // "invalid proxy URL {}: {}" with the value quoted and escaped.
  std::string display() const;
  friend bool operator==(const ProxyEnvError&, const ProxyEnvError&) = default;
};

using ProxyEnvValue = std::variant<std::monostate, ProxyEndpoint, ProxyEnvError>;

// The trimmed value of the pair: the upper-case name whenever it is set to
// valid UTF-8 (even blank), else the lower-case one; absent when blank.
std::optional<std::string> read_proxy_env_var(
    ProxyVarPair pair, const platform::EnvLookup& env = platform::process_env());

// Not set, an endpoint, or why the value is unusable.
ProxyEnvValue parse_proxy_env_value(ProxyVarPair pair,
                                    const platform::EnvLookup& env = platform::process_env());

// "-D{scheme}.proxyUser=" and "-D{scheme}.proxyPassword=" for what the
// endpoint carries.
void push_proxy_credentials(std::vector<std::string>& args, std::string_view scheme,
                            const ProxyEndpoint& endpoint);

// The options, in order; empty when no proxy applies or a variable is
// unusable (then one warning is logged). They may hold a password: log
// them through `mask_jvm_args_for_log`, and hand them to a Java 9+ child
// through `write_jvm_arg_file`.
std::vector<std::string> java_proxy_jvm_args(
    const platform::EnvLookup& env = platform::process_env());

// The arguments with the value of every "-D*.proxyPassword=" option shown
// as "***".
std::vector<std::string> mask_jvm_args_for_log(const std::vector<std::string>& args);

// One argument quoted the way the Java launcher reads an argument file.
std::string quote_jvm_arg_file_entry(std::string_view arg);

// An argument file readable only by its owner, removed when dropped. Pass
// "@" followed by its path to the Java launcher (Java 9 and later).
class JvmArgFile {
 public:
  JvmArgFile(JvmArgFile&& other) noexcept;
  JvmArgFile& operator=(JvmArgFile&& other) noexcept;
  JvmArgFile(const JvmArgFile&) = delete;
  JvmArgFile& operator=(const JvmArgFile&) = delete;
  ~JvmArgFile();

  const std::filesystem::path& path() const { return path_; }
  std::string launcher_arg() const { return "@" + path_.string(); }

 private:
  friend Result<JvmArgFile, IoError> write_jvm_arg_file(const std::filesystem::path& dir,
                                                        const std::vector<std::string>& args);
  explicit JvmArgFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Creates a new argument file (mode 0600, never over an existing file) in
// `dir` (the data directory's .tmp, created when missing). Blocking: call
// it on the blocking pool.
Result<JvmArgFile, IoError> write_jvm_arg_file(const std::filesystem::path& dir,
                                               const std::vector<std::string>& args);

}  // namespace korvel
