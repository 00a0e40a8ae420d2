/*
 * Turns proxy environment variables into -D options for a Java child process and provides the
 * means to log and hand them over without showing passwords. Each variable pair is read, trimmed
 * and parsed into an endpoint or an error; java_proxy_jvm_args then combines the HTTP, HTTPS and
 * ALL results with the NO_PROXY list. The resulting arguments can be masked for a log line, or
 * written to an argument file whose owning object deletes it. The only state kept between calls is
 * the counter used for file names.
 */
#include "utils/java_proxy.hpp"

#include <fmt/format.h>

#include <atomic>

#include "utils/debug_format.hpp"
#include "utils/instance_id.hpp"
#include "utils/logging.hpp"
#include "utils/platform/file.hpp"
#include "utils/platform/platform.hpp"
#include "utils/text.hpp"
#include "utils/url.hpp"
#include "utils/utf8.hpp"

namespace korvel {
namespace {

constexpr std::string_view kTarget = "utils::java_proxy";

// The value with what lies between its "://" (or its start) and its last
// "@" replaced by "***".
std::string mask_user_info(std::string_view value) {
  size_t start = 0;
  if (auto scheme_end = value.find("://"); scheme_end != std::string_view::npos) {
    start = scheme_end + 3;
  }
  auto at = value.rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(value);
  return std::string(value.substr(0, start)) + "***" + std::string(value.substr(at));
}

}  // namespace

bool ProxyEndpoint::same_as(const ProxyEndpoint& other) const {
  return host == other.host && port == other.port && username == other.username &&
         password == other.password;
}

std::string ProxyEnvError::display() const {
  return fmt::format("invalid proxy URL {}: {}", debug_quote(value), reason);
}

std::optional<std::string> read_proxy_env_var(ProxyVarPair pair, const platform::EnvLookup& env) {
  auto value = env(pair.upper);
  // Blankness is tested only after this choice, so HTTP_PROXY set to spaces means no proxy even
  // when http_proxy holds a URL.
  if (!value || !is_valid_utf8(*value)) value = env(pair.lower);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  auto trimmed = trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

ProxyEnvValue parse_proxy_env_value(ProxyVarPair pair, const platform::EnvLookup& env) {
  auto value = read_proxy_env_var(pair, env);
  if (!value) return std::monostate{};
  // The error text ends up in the log, so the user information is masked here, for every failure
  // below.
  auto fail = [&](std::string reason) {
    return ProxyEnvError{mask_user_info(*value), std::move(reason)};
  };
  std::string text = value->find("://") == std::string::npos ? "http://" + *value : *value;
  auto url = Url::parse(text);
  if (!url) return fail(url.error().display());
  if (!url->host() || url->host()->empty()) return fail("missing host");
  auto port = url->port_or_known_default();
  if (!port) return fail("missing port");
  const auto& scheme = url->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") {
    return fail("unsupported proxy scheme: " + scheme);
  }
  ProxyEndpoint endpoint;
  endpoint.host = *url->host();
  // An empty user name stays absent, so no proxyUser option is written for it.
  if (!url->username().empty()) endpoint.username = url->username();
  endpoint.password = url->password();
  endpoint.port = *port;
  endpoint.socks = scheme == "socks5" || scheme == "socks5h";
  return endpoint;
}

void push_proxy_credentials(std::vector<std::string>& args, std::string_view scheme,
                            const ProxyEndpoint& endpoint) {
  if (endpoint.username)
    args.push_back(fmt::format("-D{}.proxyUser={}", scheme, *endpoint.username));
  if (endpoint.password) {
    args.push_back(fmt::format("-D{}.proxyPassword={}", scheme, *endpoint.password));
  }
}

// Slots 0, 1 and 2 hold the HTTP, HTTPS and ALL endpoints, and ALL fills in for whichever of the
// first two is unset.
std::vector<std::string> java_proxy_jvm_args(const platform::EnvLookup& env) {
  std::optional<ProxyEndpoint> parsed[3];
  const ProxyVarPair pairs[3] = {kHttpProxyVars, kHttpsProxyVars, kAllProxyVars};
  for (int i = 0; i < 3; ++i) {
    auto value = parse_proxy_env_value(pairs[i], env);
    if (auto* error = std::get_if<ProxyEnvError>(&value)) {
      log_warn(kTarget, "Ignoring invalid HTTP proxy environment variables: {}", error->display());
      // One unusable variable discards everything, even a bad ALL_PROXY when the other two are
      // valid.
      return {};
    }
    if (auto* endpoint = std::get_if<ProxyEndpoint>(&value)) parsed[i] = std::move(*endpoint);
  }
  auto no_proxy = read_proxy_env_var(kNoProxyVars, env);
  const auto& http = parsed[0] ? parsed[0] : parsed[2];
  const auto& https = parsed[1] ? parsed[1] : parsed[2];
  if (!http && !https) return {};

  std::vector<std::string> args;
  if ((!http || http->socks) && (!https || https->socks)) {
    const auto& side = http ? *http : *https;
    args.push_back(fmt::format("-DsocksProxyHost={}", side.host));
    args.push_back(fmt::format("-DsocksProxyPort={}", side.port));
  } else {
    // A side with no endpoint borrows the other's, so both option pairs are always written in this
    // branch.
    const auto& first = http ? *http : *https;
    const auto& second = https ? *https : *http;
    args.push_back(fmt::format("-Dhttp.proxyHost={}", first.host));
    args.push_back(fmt::format("-Dhttp.proxyPort={}", first.port));
    args.push_back(fmt::format("-Dhttps.proxyHost={}", second.host));
    args.push_back(fmt::format("-Dhttps.proxyPort={}", second.port));
    push_proxy_credentials(args, "http", first);
    // When both sides share an endpoint, as when ALL_PROXY fills both, the credentials are written
    // once, under "http".
    if (!second.same_as(first)) push_proxy_credentials(args, "https", second);
  }
  if (no_proxy) {
    std::string joined;
    std::string_view rest = *no_proxy;
    // Converts the comma list to Java's form, with "|" between hosts and "*" as wildcard:
    // ".corp.test, localhost,," becomes "*.corp.test|localhost".
    for (;;) {
      auto cut = rest.find(',');
      auto item = trim_white_space(rest.substr(0, cut));
      if (!item.empty()) {
        if (!joined.empty()) joined += '|';
        if (item.front() == '.') joined += '*';
        joined += item;
      }
      // Must come before the cut is used: npos + 1 wraps to 0, which would remove nothing and loop
      // forever.
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    // Java consults this property for https requests too, so there is no https counterpart.
    if (!joined.empty()) args.push_back("-Dhttp.nonProxyHosts=" + joined);
  }
  return args;
}

std::vector<std::string> mask_jvm_args_for_log(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& arg : args) {
    // Splits at the first "=", so a password containing "=" is still masked whole.
    auto eq = arg.find('=');
    auto key = std::string_view(arg).substr(0, eq);
    if (eq != std::string::npos && key.starts_with("-D") && key.ends_with(".proxyPassword")) {
      out.push_back(arg.substr(0, eq + 1) + "***");
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

// Quotes keep an argument with spaces in one piece, and inside them a backslash starts an escape,
// so it is doubled: C:\a b becomes "C:\\a b". Line breaks are escaped so that each entry stays on
// one line.
std::string quote_jvm_arg_file_entry(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\f': out += "\\f"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

JvmArgFile::JvmArgFile(JvmArgFile&& other) noexcept : path_(std::move(other.path_)) {
  // An empty path means the object owns no file. A moved-from path has no guaranteed value, so it
  // is cleared explicitly; otherwise both objects might delete the same file.
  other.path_.clear();
}

JvmArgFile& JvmArgFile::operator=(JvmArgFile&& other) noexcept {
  if (this != &other) {
    // The file owned so far is removed before its path is overwritten, as nothing else would
    // delete it.
    if (!path_.empty()) (void)platform::remove_file(path_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

JvmArgFile::~JvmArgFile() {
  if (!path_.empty()) (void)platform::remove_file(path_);
}

// The returned object must outlive the child's reading of the file, because destroying it deletes
// the file.
Result<JvmArgFile, IoError> write_jvm_arg_file(const std::filesystem::path& dir,
                                               const std::vector<std::string>& args) {
  // Atomic, so concurrent calls in one process get different names; the process id in the name
  // separates processes.
  static std::atomic<uint64_t> counter{0};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Err(IoError(ec));
  std::string text;
  for (const auto& arg : args) text += quote_jvm_arg_file_entry(arg) + "\n";
  platform::OpenOptions options{
      .write = true, .create = platform::Create::Exclusive, .no_follow = true, .mode = 0600};
  for (int attempt = 0;; ++attempt) {
    auto path =
        dir / fmt::format("jvm_args.{}.{}", platform::current_process_id(), counter.fetch_add(1));
    auto opened = platform::open_file(path, options);
    if (!opened) {
      // Only a name already taken is retried, each time with the next counter value and at most
      // 100 times; other errors return at once.
      if (opened.error().code() == std::errc::file_exists && attempt < 100) continue;
      return Err(std::move(opened.error()));
    }
    // Takes ownership before anything is written, so the early returns below also remove a partly
    // written file.
    JvmArgFile file(path);
    if (auto written = platform::write_all(*opened, text); !written) {
      return Err(std::move(written.error()));
    }
    // Closing can report a write error that surfaced late, so it is checked before the file is
    // handed out.
    if (auto closed = opened->close(); !closed) return Err(std::move(closed.error()));
    return file;
  }
}

}  // namespace korvel
