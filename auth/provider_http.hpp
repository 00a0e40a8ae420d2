#pragma once
// Helpers the providers share for reading service answers. Decoding errors
// name the record and the position, never the body.

#include <fmt/format.h>

#include <optional>
#include <type_traits>

#include "auth/json_decode.hpp"
#include "auth/redact.hpp"
#include "utils/http.hpp"
#include "utils/json_codec.hpp"

namespace korvel {

inline HttpError decode_error(const HttpResponse& response, const JsonError& error) {
  return HttpError(
      HttpError::Kind::Decode,
      fmt::format("error decoding response body: {}", redact_json_error(error).display()),
      response.effective_url.as_str());
}

// The "Authorization" header of a bearer token.
inline HttpHeaders bearer(const std::string& token) {
  HttpHeaders headers;
  headers.emplace_back(std::string("Authorization"), "Bearer " + token);
  return headers;
}

// The status error of a status from 400 to 599, or none.
inline std::optional<HttpError> server_error_status(const HttpResponse& response) {
  return status_error(response.status, response.effective_url.as_str());
}

// Decodes the body as the record T (the JSON layer's rules and messages).
template <class T>
Result<T, HttpError> decode_record(const HttpResponse& response) {
  auto value = json_read<T>(response.body);
  if (!value) return Err(decode_error(response, value.error()));
  return std::move(*value);
}

}  // namespace korvel
