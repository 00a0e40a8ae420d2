/*
 * Signs in through the browser: it listens on a loopback port, builds the authorize URL from that
 * port and a random state, opens the link, then serves connections one at a time until one gives a
 * token, an error ends the attempt or the deadline passes. The listener must exist first, because
 * the redirect address contains its port. The token leaves as a Tokens state, and fetch_user_info
 * later turns a token into the user's profile.
 */
#include "auth/providers/elyby.hpp"

#include <openssl/rand.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "auth/provider_http.hpp"
#include "auth/providers/elyby_callback.hpp"

namespace korvel {
namespace {

using namespace asio::experimental::awaitable_operators;

AuthProviderError fail(ElyByAuthError e) { return AuthProviderError(std::move(e)); }

IoError io_error(const asio::error_code& ec) {
  return IoError(std::error_code(ec.value(), std::system_category()));
}

}  // namespace

// The path is "/" because handle_elyby_callback answers any other path with 404. The same string
// goes into the authorize URL and the code exchange.
std::string elyby_redirect_uri(uint16_t port) { return fmt::format("http://localhost:{}/", port); }

std::string elyby_authorize_url(const AuthServices& services, const ElyByAuthProvider& config,
                                const std::string& redirect_uri, const std::string& state) {
  // Values go in as given, without percent-encoding; the scope's blank is already written as %20,
  // and the hexadecimal state needs no escaping.
  return fmt::format(
      "{}?client_id={}&redirect_uri={}&response_type=code&scope=account_info%20minecraft_server_"
      "session&prompt=select_account&state={}",
      services.elyby_authorize_url.as_str(), config.client_id, redirect_uri, state);
}

std::string random_state() {
  unsigned char bytes[32];
  // There is no error result here, and a predictable state would defeat the callback check, so a
  // failing generator ends the process.
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

Task<AuthResult> ElyByAuth::authenticate(const HttpClient& ctx, AuthPromptCallbackPtr prompt) {
  auto executor = co_await asio::this_coro::executor;
  // Completions return their error code as a value instead of throwing, so each failure can be
  // mapped to its own ElyByAuthError.
  auto tok = asio::experimental::as_tuple(asio::use_awaitable);
  asio::ip::tcp::acceptor acceptor(executor);
  asio::error_code ec;
  // Port 0 lets the system pick a free port, which is known only after the bind, through
  // local_endpoint.
  const asio::ip::tcp::endpoint bind_to(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor.open(bind_to.protocol(), ec);
  if (!ec) acceptor.bind(bind_to, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) co_return Err(fail(ElyByAuthError::BindListener{io_error(ec)}));
  auto local = acceptor.local_endpoint(ec);
  if (ec) co_return Err(fail(ElyByAuthError::LocalAddr{io_error(ec)}));

  // Holds pointers to ctx and services_, so the client and this provider must outlive the
  // coroutine.
  ElyByCallbackContext handler_ctx{&ctx, &services_, config_, elyby_redirect_uri(local.port()),
                                   random_state()};
  std::string authorize =
      elyby_authorize_url(services_, config_, handler_ctx.redirect_uri, handler_ctx.state);
  // The socket is already listening, so even an immediate redirect is queued until the loop
  // accepts it.
  open_link(services_, authorize);
  AuthPrompt shown = AuthPromptLink{authorize};
  co_await prompt->show_prompt(std::move(shown));
  prompt.reset();

  // A fixed point in time, not a duration per round: stray requests can't extend the wait.
  auto deadline = std::chrono::steady_clock::now() + services_.elyby_callback_wait;
  for (;;) {
    asio::steady_timer timer(executor, deadline);
    // The first to finish cancels the other; index 0 is the accept, index 1 the timer.
    auto raced = co_await (acceptor.async_accept(tok) || timer.async_wait(tok));
    if (raced.index() == 1) co_return Err(fail(ElyByAuthError::AuthTimeout{}));
    auto [accept_ec, socket] = std::move(std::get<0>(raced));
    if (accept_ec) co_return Err(fail(ElyByAuthError::AcceptConnection{io_error(accept_ec)}));

    std::optional<ElyByCallbackOutcome> outcome;
    auto served = co_await serve_callback_connection(std::move(socket), handler_ctx, outcome,
                                                     services_.elyby_connection_idle);
    if (!served) co_return Err(fail(ElyByAuthError(std::move(served.error()))));
    // Must come before the outcome check: an idle connection leaves outcome empty and would
    // otherwise end the sign-in.
    if (*served == ServeEnd::Idle) continue;
    if (!outcome) co_return Err(fail(ElyByAuthError::RequestChannelClosed{}));
    if (auto* token = std::get_if<elyby_outcome::AccessToken>(&*outcome)) {
      co_return auth_state::Tokens{std::move(token->token), std::nullopt};
    }
    if (std::holds_alternative<elyby_outcome::InvalidCode>(*outcome)) {
      // A rejected code gives the user a full new waiting period.
      deadline = std::chrono::steady_clock::now() + services_.elyby_callback_wait;
      continue;
    }
    if (auto* failed = std::get_if<elyby_outcome::Failed>(&*outcome)) {
      co_return Err(fail(std::move(failed->error)));
    }
    // Not our callback: keep waiting within the same deadline.
  }
}

// Makes no request: authenticate returns no refresh token, so the answer is the Start state.
Task<AuthResult> ElyByAuth::refresh(const HttpClient&, std::string) {
  co_return auth_state::Start{};
}

Task<AuthResult> ElyByAuth::fetch_user_info(const HttpClient& ctx, std::string access_token) {
  auto response =
      co_await ctx.send(HttpRequest::get(services_.elyby_info_url, bearer(access_token)));
  if (!response) co_return Err(fail(ElyByAuthError(std::move(response.error()))));
  // Checked before decoding, so a refused token shows up as a status error and not as a malformed
  // profile.
  auto status = server_error_status(*response);
  if (status) {
    co_return Err(fail(ElyByAuthError(std::move(*status))));
  }
  auto info = decode_record<UserInfo>(*response);
  if (!info) co_return Err(fail(ElyByAuthError(std::move(info.error()))));
  co_return auth_state::Success{std::move(*info)};
}

}  // namespace korvel
