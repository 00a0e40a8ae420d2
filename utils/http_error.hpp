#pragma once
// The HTTP client's error. The URL it names never carries a query, fragment
// or user info, so no token can reach a log line or notice through it.

#include <optional>
#include <string>

#include "utils/error.hpp"

namespace korvel {

class [[nodiscard]] HttpError : public ErrorBase<HttpError> {
 public:
  enum class Kind {
    Builder,    // the request could not be built (bad URL, scheme not allowed)
    Connect,    // no connection could be made
    Timeout,    // connect or stall time-out
    Request,    // sending the request or receiving the response failed
    Redirect,   // a redirect was refused (scheme, count)
    Status,     // the server answered with an error status
    Body,       // the body could not be read to its end
    Decode,     // the body could not be decoded
    Cancelled,  // the waiting operation was cancelled
  };

  HttpError(Kind kind, std::string message, std::string url = {},
            std::optional<long> status = std::nullopt);

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  const std::string& url() const { return url_; }
  std::optional<long> status() const { return status_; }
  bool is_timeout() const { return kind_ == Kind::Timeout; }
  // A `Timeout` of a transfer that kept below the client's low-speed limit.
  bool is_low_speed() const { return low_speed_; }
  static HttpError low_speed(std::string message, std::string url);
  bool is_connect() const { return kind_ == Kind::Connect; }
  bool is_status() const { return kind_ == Kind::Status; }

  std::string display() const override;
  std::string debug(bool pretty) const override;

  // The URL with query, fragment and user info removed.
  static std::string redact_url(std::string_view url);

 private:
  Kind kind_;
  std::string message_;
  std::string url_;
  std::optional<long> status_;
  bool low_speed_ = false;
};

std::string_view http_error_kind_name(HttpError::Kind kind);

// The `Decode` error of a body that the reader refused: "error decoding
// response body: " and the reader's message.
HttpError http_decode_error(const Error& cause, std::string_view url);

// The first HTTP client error in the chain of `error` (itself first), or
// null: how a caller tells a failed connection, a time-out or a status from
// an error that context was added to.
const HttpError* find_http_error(const Error& error);

}  // namespace korvel
