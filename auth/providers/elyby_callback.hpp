#pragma once
// The loopback server side of the Ely.by sign-in: serving one accepted
// connection (HTTP/1, one request, no keep-alive) and the handler of the
// request that the browser's redirect sends.

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "auth/auth_errors.hpp"
#include "auth/flow.hpp"

namespace korvel {

// What the handler tells the waiting sign-in about one request.
namespace elyby_outcome {
struct AccessToken {
  std::string token;
};
struct InvalidCode {};
struct Failed {
  ElyByAuthError error;
};
// Not our callback (another path, no query, a wrong or missing state): the
// browser got an error page and the sign-in keeps waiting.
struct NotCallback {};
}  // namespace elyby_outcome

using ElyByCallbackOutcome = std::variant<elyby_outcome::AccessToken, elyby_outcome::InvalidCode,
                                          elyby_outcome::Failed, elyby_outcome::NotCallback>;

struct CallbackRequest {
  std::string method;
  std::string target;
};

struct CallbackReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct ElyByCallbackContext {
  const HttpClient* client = nullptr;
  const AuthServices* services = nullptr;
  ElyByAuthProvider config;
  std::string redirect_uri;
  // The random state of this sign-in, carried by the authorize URL.
  std::string state;
};

// Key-value pairs of an application/x-www-form-urlencoded text.
std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query);

Task<Result<std::string, ElyByExchangeError>> exchange_elyby_code(const HttpClient& client,
                                                                  const AuthServices& services,
                                                                  const ElyByAuthProvider& config,
                                                                  const std::string& redirect_uri,
                                                                  const std::string& code);

// Sends at most one outcome into `outcome`, only when it returns a reply.
Task<Result<CallbackReply, ElyByCallbackError>> handle_elyby_callback(
    const CallbackRequest& request, const ElyByCallbackContext& ctx,
    std::optional<ElyByCallbackOutcome>& outcome);

enum class ServeEnd {
  Served,  // a request was handled (an outcome may have been sent)
  ClosedWithoutRequest,
  Idle,  // no complete request within the idle time; dropped
};

// Serves one connection: reads one request head, calls the handler, writes
// its reply and closes. A rejected request closes without a reply.
Task<Result<ServeEnd, CallbackServeError>> serve_callback_connection(
    asio::ip::tcp::socket socket, const ElyByCallbackContext& ctx,
    std::optional<ElyByCallbackOutcome>& outcome, std::chrono::milliseconds idle);

}  // namespace korvel
