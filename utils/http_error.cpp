/*
 * Builds the HTTP client's errors, turns them into text, and finds them again inside a chain of
 * wrapped errors. The constructor passes the URL through `redact_url`, and `low_speed` and
 * `http_decode_error` go through that constructor, so `display` and `debug` can print `url_` as it
 * is.
 */
#include "utils/http_error.hpp"

namespace korvel {

std::string_view http_error_kind_name(HttpError::Kind kind) {
  switch (kind) {
    case HttpError::Kind::Builder: return "Builder";
    case HttpError::Kind::Connect: return "Connect";
    case HttpError::Kind::Timeout: return "Timeout";
    case HttpError::Kind::Request: return "Request";
    case HttpError::Kind::Redirect: return "Redirect";
    case HttpError::Kind::Status: return "Status";
    case HttpError::Kind::Body: return "Body";
    case HttpError::Kind::Decode: return "Decode";
    case HttpError::Kind::Cancelled: return "Cancelled";
  }
  // Reached only by a value outside the enumerators; with no `default` label, compilers can warn
  // when a new kind lacks a case.
  return "Request";
}

HttpError http_decode_error(const Error& cause, std::string_view url) {
  return HttpError(HttpError::Kind::Decode, "error decoding response body: " + cause.display(),
                   std::string(url));
}

HttpError::HttpError(Kind kind, std::string message, std::string url, std::optional<long> status)
    : kind_(kind), message_(std::move(message)), url_(redact_url(url)), status_(status) {}

HttpError HttpError::low_speed(std::string message, std::string url) {
  HttpError e(Kind::Timeout, std::move(message), std::move(url));
  e.low_speed_ = true;
  return e;
}

std::string HttpError::redact_url(std::string_view url) {
  // With neither character present, `find_first_of` gives `npos` and the whole URL is kept.
  std::string out(url.substr(0, url.find_first_of("?#")));
  auto scheme_end = out.find("://");
  if (scheme_end != std::string::npos) {
    auto host_start = scheme_end + 3;
    auto path_start = out.find('/', host_start);
    auto at = out.rfind('@', path_start == std::string::npos ? out.size() : path_start);
    if (at != std::string::npos && at >= host_start) out.erase(host_start, at + 1 - host_start);
  }
  return out;
}

std::string HttpError::display() const {
  std::string text;
  // A `Status` error without a number falls back to its message alone.
  if (kind_ == Kind::Status && status_) {
    text = fmt::format("HTTP status {}", *status_);
    if (!message_.empty()) text += " " + message_;
  } else {
    text = message_;
  }
  if (!url_.empty()) text += fmt::format(" for url ({})", url_);
  return text;
}

std::string HttpError::debug(bool pretty) const {
  DebugStruct s("HttpError", pretty);
  s.raw("kind", std::string(http_error_kind_name(kind_)));
  if (!url_.empty()) s.field("url", url_);
  if (status_) s.field("status", *status_);
  s.field("message", message_);
  return s.finish();
}

// The result points into the chain of `error`, so it must not be used after `error` is gone.
const HttpError* find_http_error(const Error& error) {
  for (const Error* e = &error; e != nullptr;) {
    if (const auto* http = dynamic_cast<const HttpError*>(e)) return http;
    // A general error stands for the error it holds, which its source skips.
    if (const auto* general = dynamic_cast<const GeneralError*>(e)) {
      e = &general->held();
    } else {
      e = e->source();
    }
  }
  return nullptr;
}

}  // namespace korvel
