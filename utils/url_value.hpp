#pragma once
// The one URL type of the system: parsed, resolved and serialised as the
// WHATWG URL Standard does it (special schemes, percent-encoding, dot
// segments, IPv4/IPv6 hosts, default ports). Values are always absolute and
// hold their normalised text. This header holds the value alone, for headers
// that only carry one (records, the UI's rows); parsing needs utils/url.hpp,
// which adds the parse error and the text form for fmt.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel {

template <class T, class E>
class Result;
class UrlParseError;

class Url {
 public:
  // A placeholder with empty text, only to be assigned over; never request it.
  Url() = default;

  static Result<Url, UrlParseError> parse(std::string_view input);
  // Resolves `input` as a reference relative to this URL.
  Result<Url, UrlParseError> join(std::string_view input) const;

  // The normalised text, a password included: what is requested and stored.
  const std::string& as_str() const { return text_; }
  // The text with a password shown as "***": what logs, notices, error texts
  // and debug forms show (also through fmt's "{}").
  std::string redacted() const;
  std::string display() const { return redacted(); }
  std::string debug(bool pretty) const;

  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  const std::string& username() const { return username_; }
  // Absent when empty.
  std::optional<std::string> password() const;
  // The serialised host ("example.com", "127.0.0.1", "[::1]"); absent for
  // URLs without an authority.
  const std::optional<std::string>& host() const { return host_; }
  std::optional<uint16_t> port() const { return port_; }
  std::optional<uint16_t> port_or_known_default() const;
  // The serialised path ("/a/b", or the opaque path text).
  std::string path() const;
  bool has_opaque_path() const { return opaque_; }
  // The path's segments, still percent-encoded; empty for an opaque path.
  const std::vector<std::string>& path_segments() const { return segments_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Replaces the path as the URL Standard's path setter does ("?" and "#"
  // are encoded). Ignored for opaque paths.
  void set_path(std::string_view path);
  void set_query(std::optional<std::string_view> query);
  void set_fragment(std::optional<std::string_view> fragment);
  void set_port(std::optional<uint16_t> port);

  // This URL with the segments of `relative` ("info", "/login/start",
  // "packages/") added to the end of its path, one "/" between them whatever
  // slashes either side has; the query and fragment stay. Each segment is
  // percent-encoded as a path segment (blanks, "?", "#" and backslashes too;
  // escapes are kept). "." and ".." segments are dropped, so the result
  // never leaves this URL's path. A trailing "/" of `relative` is kept.
  // Opaque paths and an empty `relative` leave the URL as it is.
  Url with_path_appended(std::string_view relative) const;

  // The query as application/x-www-form-urlencoded pairs, decoded.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;
  // Appends one form-encoded pair to the query.
  void append_query_pair(std::string_view key, std::string_view value);

  friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }
  friend auto operator<=>(const Url& a, const Url& b) { return a.text_ <=> b.text_; }

 private:
  friend class UrlParser;
  void serialise();

  std::string text_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  bool opaque_ = false;
  std::string opaque_path_;
  std::vector<std::string> segments_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// A typed or received text read as a web address: trimmed of white space
// (any Unicode blank), parsed, and kept only with the scheme http or https.
// What the UI hands to the backend or the browser.
std::optional<Url> parse_http_url(std::string_view text);

// A URL written into the program (a production service address); one that
// does not parse is a programming error and ends the process.
Url builtin_url(std::string_view text);

// The text with the password of every "scheme://user:password@" in it shown
// as "***", for texts that embed URLs (instance handles, messages).
std::string redact_url_passwords(std::string_view text);

// Decodes %XX escapes (others are kept as they are); bytes, not checked UTF-8.
std::string percent_decode(std::string_view text);
// The URL Standard's application/x-www-form-urlencoded encoding: everything
// but ASCII alphanumerics and *-._ is percent-encoded, a blank becomes "+"
// ("x y~*" gives "x+y%7E*").
std::string form_urlencode(std::string_view text);
// "a=1&b=x+y": each name and value encoded as above, in order.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields);
// Encodes a text for use as one path segment or query value (the URL
// Standard's component set).
std::string percent_encode_component(std::string_view text);

}  // namespace korvel

template <>
struct std::hash<korvel::Url> {
  size_t operator()(const korvel::Url& url) const noexcept {
    return std::hash<std::string>()(url.as_str());
  }
};
