/*
 * Serves one browser connection: it reads a request head under a time and size limit, parses the
 * request line, lets the handler decide, and writes the reply. The handler checks path and state
 * before it looks at the code, then exchanges the code for a token. Results travel on two ways: an
 * outcome tells the waiting sign-in to finish or keep waiting, while a returned error means that
 * no reply is written and the sign-in fails.
 */
#include "auth/providers/elyby_callback.hpp"

#include <openssl/crypto.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <ctime>

#include "auth/provider_http.hpp"
#include "utils/text.hpp"
#include "utils/url.hpp"

namespace korvel {
namespace {

using namespace asio::experimental::awaitable_operators;
using Json = JsonValue;

// Upper limit for the request line and headers together; reaching it without the closing blank
// line makes the read fail with not_found.
constexpr size_t kMaxRequestHead = 16 * 1024;

// Turns "+" into a blank and "%20" into 2 * 16 + 0 = 32, also a blank. An escape that is cut short
// or not hexadecimal stays as literal text, so decoding can't fail.
std::string form_decode_component(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
               hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Compares without stopping at the first difference, so timing doesn't show how much of the state
// matched. The early size check reveals only the length, and two empty strings count as unequal,
// so an empty state can't match.
bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Refuses control characters other than tab: a CR or LF would end the header line and start
// another. The loop reads unsigned bytes, so UTF-8 bytes from 0x80 up pass; as signed values they
// would be negative and fail.
bool valid_header_value(std::string_view v) {
  for (unsigned char c : v) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// Covers the statuses that the handler sets; any other would be labelled OK, so a new status needs
// its own case.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "OK";
  }
}

std::string http_date() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

CallbackReply not_callback_page(int status, std::string text) {
  return CallbackReply{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

}  // namespace

// Splits before decoding, so an escaped "&" or "=" stays part of its value. Order and duplicates
// are kept, which lets the handler count repeated fields.
std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  // With "a=1&", pos reaches 4, equal to the size; substr still accepts that and gives an empty
  // pair, which is skipped, and pos 5 ends the loop.
  while (pos <= query.size()) {
    size_t end = query.find('&', pos);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(pos, end - pos);
    if (!pair.empty()) {
      // Only the first "=" separates, so "a=b=c" becomes "a" and "b=c".
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(form_decode_component(pair), "");
      } else {
        out.emplace_back(form_decode_component(pair.substr(0, eq)),
                         form_decode_component(pair.substr(eq + 1)));
      }
    }
    pos = end + 1;
  }
  return out;
}

Task<Result<std::string, ElyByExchangeError>> exchange_elyby_code(const HttpClient& client,
                                                                  const AuthServices& services,
                                                                  const ElyByAuthProvider& config,
                                                                  const std::string& redirect_uri,
                                                                  const std::string& code) {
  // The redirect_uri must be the one sent in the authorize URL, since OAuth servers compare the
  // two.
  HttpRequest request =
      HttpRequest::post_form(services.elyby_token_url, {{"client_id", config.client_id},
                                                        {"client_secret", config.client_secret},
                                                        {"redirect_uri", redirect_uri},
                                                        {"grant_type", "authorization_code"},
                                                        {"code", code}});
  auto response = co_await client.send(std::move(request));
  if (!response) co_return Err(ElyByExchangeError(std::move(response.error())));
  // Parsed before the status is checked, because an error answer names its reason in the body. A
  // body that isn't JSON is therefore a decode error whatever the status.
  auto parsed = auth_json::parse(response->body);
  if (!parsed) co_return Err(ElyByExchangeError(decode_error(*response, parsed.error())));
  const Json empty = Json::object();
  // A JSON array or plain value is treated as an empty object and so ends as InvalidTokenType.
  const Json& obj = parsed->is_object() ? *parsed : empty;
  // Only invalid_request with a status other than 200 becomes InvalidCode, the one error that
  // keeps the sign-in waiting. Other errors fall through to the token checks below.
  if (response->status != 200) {
    auto* error = auth_json::optional_member(obj, "error");
    if (error && error->is_string() && error->get<std::string>() == "invalid_request") {
      co_return Err(ElyByExchangeError(ElyByExchangeError::InvalidCode{}));
    }
  }
  auto* type = auth_json::optional_member(obj, "token_type");
  // The comparison is case-sensitive: "bearer" is refused.
  if (!type || !type->is_string() || type->get<std::string>() != "Bearer") {
    co_return Err(ElyByExchangeError(ElyByExchangeError::InvalidTokenType{}));
  }
  auto* token = auth_json::optional_member(obj, "access_token");
  if (!token || !token->is_string()) {
    co_return Err(ElyByExchangeError(ElyByExchangeError::MissingAccessToken{}));
  }
  co_return token->get<std::string>();
}

Task<Result<CallbackReply, ElyByCallbackError>> handle_elyby_callback(
    const CallbackRequest& request, const ElyByCallbackContext& ctx,
    std::optional<ElyByCallbackOutcome>& outcome) {
  std::string_view target = request.target;
  size_t qmark = target.find('?');
  // Without a "?" qmark is npos, and substr then returns the whole target.
  std::string_view path = target.substr(0, qmark);
  if (path != "/") {
    outcome = elyby_outcome::NotCallback{};
    co_return not_callback_page(404, "Not found");
  }
  if (qmark == std::string_view::npos) {
    outcome = elyby_outcome::NotCallback{};
    co_return not_callback_page(400, "Not a sign-in callback");
  }
  auto pairs = decode_form(target.substr(qmark + 1));
  // Both pointers refer to strings inside pairs, which must stay alive and unchanged until the
  // exchange has finished.
  const std::string* state = nullptr;
  const std::string* code = nullptr;
  int states = 0;
  int codes = 0;
  for (const auto& [key, value] : pairs) {
    if (key == "state") {
      ++states;
      state = &value;
    } else if (key == "code") {
      ++codes;
      code = &value;
    }
  }
  // The count is tested first because state is null when the field is missing. This check stands
  // before those on the code, so a request without the right state can't end the sign-in.
  if (states != 1 || !constant_time_equal(*state, ctx.state)) {
    outcome = elyby_outcome::NotCallback{};
    co_return not_callback_page(400, "Not a sign-in callback");
  }
  // The state matched, so this is our callback; a missing or repeated code is now an error that
  // ends the sign-in.
  if (codes == 0)
    co_return Err(ElyByCallbackError(FormDecodeError(FormDecodeError::MissingField{"code"})));
  if (codes > 1)
    co_return Err(ElyByCallbackError(FormDecodeError(FormDecodeError::DuplicateField{"code"})));

  auto token =
      co_await exchange_elyby_code(*ctx.client, *ctx.services, ctx.config, ctx.redirect_uri, *code);
  if (token) {
    std::string location =
        ctx.services->elyby_success_url.as_str() + "?appName=" + ctx.config.launcher_name;
    // The launcher name comes from the configuration and is appended unescaped, so the finished
    // header value is checked here.
    if (!valid_header_value(location)) {
      co_return Err(ElyByCallbackError(
          ResponseBuildError(ResponseBuildError::InvalidHeaderValue{"location"})));
    }
    outcome = elyby_outcome::AccessToken{std::move(*token)};
    co_return CallbackReply{302, {{"Location", std::move(location)}}, ""};
  }
  if (token.error().is<ElyByExchangeError::InvalidCode>()) {
    outcome = elyby_outcome::InvalidCode{};
    co_return CallbackReply{400, {}, "Invalid code"};
  }
  // The browser gets a fixed text; the actual cause goes only to the waiting sign-in.
  outcome = elyby_outcome::Failed{ElyByAuthError(std::move(token.error()))};
  co_return CallbackReply{500, {}, "Internal server error"};
}

Task<Result<ServeEnd, CallbackServeError>> serve_callback_connection(
    asio::ip::tcp::socket socket, const ElyByCallbackContext& ctx,
    std::optional<ElyByCallbackOutcome>& outcome, std::chrono::milliseconds idle) {
  auto executor = co_await asio::this_coro::executor;
  // Limits the time for the whole request head, not the gap between bytes; the exchange and the
  // reply aren't covered by it.
  asio::steady_timer timer(executor, idle);
  std::string head;
  auto tok = asio::experimental::as_tuple(asio::use_awaitable);
  // Bytes are collected in head, so after an end of stream its size tells an unused connection
  // from a request cut short.
  auto read_head = [&]() -> Task<std::pair<asio::error_code, size_t>> {
    auto buffer = asio::dynamic_buffer(head, kMaxRequestHead);
    auto [ec, n] = co_await asio::async_read_until(socket, buffer, "\r\n\r\n", tok);
    co_return std::pair{ec, n};
  };
  auto raced = co_await (read_head() || timer.async_wait(tok));
  if (raced.index() == 1) co_return ServeEnd::Idle;
  auto [ec, n] = std::get<0>(raced);
  if (ec) {
    if (ec == asio::error::eof && head.empty()) co_return ServeEnd::ClosedWithoutRequest;
    if (ec == asio::error::not_found) {
      co_return Err(CallbackServeError(CallbackServeError::RequestTooLarge{}));
    }
    if (ec == asio::error::eof) {
      co_return Err(
          CallbackServeError(CallbackServeError::MalformedRequest{"incomplete request head"}));
    }
    co_return Err(CallbackServeError(IoError(std::error_code(ec.value(), std::system_category()))));
  }
  // The read succeeded, so head contains a CRLF and find can't return npos here.
  std::string_view line(head.data(), head.find("\r\n"));
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos ||
      !line.substr(sp2 + 1).starts_with("HTTP/1.")) {
    co_return Err(CallbackServeError(CallbackServeError::MalformedRequest{"invalid request line"}));
  }
  // For "GET /?code=x HTTP/1.1", sp1 is 3 and sp2 is 12, so the target is the 8 characters from
  // position 4.
  CallbackRequest request{std::string(line.substr(0, sp1)),
                          std::string(line.substr(sp1 + 1, sp2 - sp1 - 1))};
  auto reply = co_await handle_elyby_callback(request, ctx, outcome);
  if (!reply) {
    asio::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    co_return Err(CallbackServeError(std::move(reply.error())));
  }
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", reply->status, reason_phrase(reply->status));
  for (const auto& [k, v] : reply->headers) out += k + ": " + v + "\r\n";
  out += fmt::format("Content-Length: {}\r\nConnection: close\r\nDate: {}\r\n\r\n",
                     reply->body.size(), http_date());
  out += reply->body;
  auto [wec, written] = co_await asio::async_write(socket, asio::buffer(out), tok);
  (void)written;
  // Shutdown comes before the write result is checked, so both paths close the connection, and its
  // own error is ignored so that a write error is the one reported.
  asio::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  if (wec)
    co_return Err(
        CallbackServeError(IoError(std::error_code(wec.value(), std::system_category()))));
  co_return ServeEnd::Served;
}

}  // namespace korvel
