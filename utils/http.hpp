#pragma once
// The shared HTTP client. One process-wide engine carries every request: a
// few lanes, each a libcurl multi handle run by a thread of its own, so
// connections are reused and HTTP/2 is used where the server offers it, and
// a bulk transfer spreads its per-byte work over the lanes' threads. Requests are awaited from
// coroutines; completion resumes the waiting coroutine on its own executor,
// and cancelling the wait (asio cancellation slots, e.g. through `||` with a
// timer) aborts the transfer.
//
// Only http and https are requested, for the first URL and every redirect.
// Every request has a connect time-out, a stall time-out and a low-speed
// limit, so nothing waits forever, and a body read whole has a size cap, so
// no answer fills the memory, and a time limit, so no document holds its
// reader for long. Proxies come from the environment (http_proxy,
// https_proxy, no_proxy).
//
// A response with an error status is still a response: `error_for_status`
// turns a status from 400 to 599 into an `HttpError`.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/error.hpp"
#include "utils/http_error.hpp"
#include "utils/runtime.hpp"
#include "utils/url.hpp"

namespace korvel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The most a body read whole takes unless the request says otherwise: far
// above any document the launcher reads whole (version documents, asset
// indexes, loader lists), far below what would hurt.
inline constexpr uint64_t kMaxBodyBytes = 64ull << 20;

// The first value of a header, names compared without regard to case.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

struct HttpRequest {
  std::string method = "GET";
  // Only http and https are requested; other schemes and the empty
  // placeholder fail with a `Builder` error.
  Url url;
  HttpHeaders headers;
  // Sent when not empty, or always for POST and PUT.
  std::string body;
  // A response body read whole (`HttpClient::send`) that grows past this
  // fails with a `Body` error as soon as it does.
  uint64_t max_body = kMaxBodyBytes;
  // The engine lane that carries the transfer (taken modulo the engine's
  // lanes): a bulk transfer spreads its transfers over the lanes, so over
  // that many threads; what gives none shares the first.
  size_t lane = 0;

  static HttpRequest get(Url url, HttpHeaders headers = {});
  // An application/x-www-form-urlencoded body from the fields, in order
  // (`form_urlencode` of url.hpp).
  static HttpRequest post_form(Url url,
                               const std::vector<std::pair<std::string, std::string>>& fields,
                               HttpHeaders headers = {});
  // A body of type application/json; `json` is sent as given.
  static HttpRequest post_json(Url url, std::string json, HttpHeaders headers = {});
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;
  std::string body;
  // The URL that finally answered (after redirects).
  Url effective_url;

  std::optional<std::string> header(std::string_view name) const {
    return find_header(headers, name);
  }
  bool is_success() const { return status >= 200 && status < 300; }
  // The response itself, or a `Status` error for a status from 400 to 599.
  Result<HttpResponse, HttpError> error_for_status() &&;
};

// The `Status` error of a status from 400 to 599, or none.
std::optional<HttpError> status_error(long status, std::string_view url);

// The error of a transfer that libcurl ended with `curl_code` (not
// CURLE_OK) and `curl_text`, its words for it; `head`: the response head had
// arrived. The text names the cause once, in words that hold no ": " (which
// separates an error from its cause in a chain), with curl's where they add
// to it.
HttpError http_transfer_error(int curl_code, std::string_view curl_text, const Url& request_url,
                              bool head);

struct HttpClientOptions {
  // Time to establish a connection (TCP and TLS).
  std::chrono::milliseconds connect_timeout{10'000};
  // A transfer that receives nothing for this long (waiting for the
  // response head included) fails with a `Timeout`. Checked every 50 ms.
  std::chrono::milliseconds stall_timeout{30'000};
  // A transfer that receives fewer than `low_speed_limit` bytes a second,
  // averaged over `low_speed_time`, fails with a `Timeout` (as curl's
  // low-speed limit): a trickle that never stalls still ends. 0 switches it
  // off.
  uint64_t low_speed_limit = 1024;
  std::chrono::milliseconds low_speed_time{60'000};
  // A body read whole (`send`, `HttpBodyStream::read_all`) that is not in
  // this long after the request started fails with a `Timeout`: a document
  // trickling just above the low-speed limit still ends.
  std::chrono::milliseconds document_timeout{std::chrono::minutes(5)};
  // Time of the whole request, when set.
  std::optional<std::chrono::milliseconds> total_timeout;
  long max_redirects = 10;
  std::string user_agent = "KorvelLauncher/0.1";
};

// Connections each lane keeps open for reuse: the adaptive downloader's
// highest number of transfers, so a run at full speed reuses its connections
// instead of opening new ones (each a TCP and TLS handshake on https).
inline constexpr long kHttpConnectionCache = 50;

// The most lanes an engine has: enough threads for the bytes of a fast
// line, few enough that the downloader's transfers fill each lane's
// connections.
inline constexpr size_t kMaxHttpLanes = 4;

// Takes a response's body straight from libcurl's buffer, on the thread of
// the transfer's lane, as it arrives: no copy and no wake-up per chunk; the
// sinks of transfers on different lanes run side by side. Returning false
// stops the transfer; the sink keeps why.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // Once, before the first chunk, with the final response's status and
  // headers; false refuses the body (an error status, a file that cannot be
  // created). Work that must precede the chunks goes here, so it costs no
  // hop to another thread.
  virtual bool begin(long /*status*/, const HttpHeaders& /*headers*/) { return true; }
  virtual bool write(std::string_view chunk) = 0;
  // Once, after the last chunk of a body that arrived whole, before the
  // delivery's waiter is woken.
  virtual void end() {}
};

// How a body handed to a sink ended.
struct HttpDelivery {
  enum class End {
    Complete,  // the whole body reached the sink
    Refused,   // the sink returned false (at `begin` too)
    Stalled,   // no chunk came for the chunk wait
    Failed,    // the transfer failed: `error`
  };
  End end = End::Complete;
  std::optional<HttpError> error;
};

class HttpEngine;
class HttpTransfer;

// The body of a response being received, chunk by chunk. Dropping it before
// its end aborts the transfer. Move-only.
class HttpBodyStream {
 public:
  HttpBodyStream(HttpBodyStream&&) noexcept;
  HttpBodyStream& operator=(HttpBodyStream&&) noexcept;
  ~HttpBodyStream();

  long status() const { return status_; }
  const HttpHeaders& headers() const { return headers_; }
  const Url& effective_url() const { return effective_url_; }
  std::optional<std::string> header(std::string_view name) const {
    return find_header(headers_, name);
  }

  // The next chunk, or none at the end of the body. A body that breaks off
  // gives an error (`Body`, `Timeout`, ...).
  Task<Result<std::optional<std::string>, HttpError>> next();
  // The next chunk as `next` gives it, counted with the chunks the earlier
  // capped reads took: one that would take the count past `max_bytes` is
  // not handed out but fails with a `Body` error ("response body is larger
  // than N bytes").
  Task<Result<std::optional<std::string>, HttpError>> next_capped(uint64_t max_bytes);
  // Everything not yet taken, whole, through `next_capped`; a body announced
  // past `max_bytes` fails as one grown past it, before any of it is taken,
  // one not complete within the client's `document_timeout` with a `Timeout`.
  Task<Result<std::string, HttpError>> read_all(uint64_t max_bytes = kMaxBodyBytes);

 private:
  friend class HttpClient;
  explicit HttpBodyStream(std::shared_ptr<HttpTransfer> transfer);
  std::shared_ptr<HttpTransfer> transfer_;
  // What `next_capped` has handed out.
  uint64_t capped_ = 0;
  long status_ = 0;
  HttpHeaders headers_;
  Url effective_url_;
};

// A cheap handle: options plus the engine. Copies share the engine.
class HttpClient {
 public:
  // A client on the process-wide engine.
  explicit HttpClient(HttpClientOptions options = {});
  HttpClient(HttpClientOptions options, std::shared_ptr<HttpEngine> engine);

  const HttpClientOptions& options() const { return options_; }

  // Sends the request and receives the whole body, up to its `max_body`.
  Task<Result<HttpResponse, HttpError>> send(HttpRequest request) const;
  Task<Result<HttpResponse, HttpError>> get(Url url, HttpHeaders headers = {}) const {
    return send(HttpRequest::get(std::move(url), std::move(headers)));
  }

  // Sends the request and completes once the final response's head has
  // arrived; the body follows through the stream.
  Task<Result<HttpBodyStream, HttpError>> open(HttpRequest request) const;

  // Sends the request with `sink` taking the response (`HttpBodySink`) and
  // completes once the sink is done with it: one wake-up of the caller per
  // transfer, however many chunks. A wait of more than `chunk_wait` for the
  // next byte ends it as Stalled. Cancelling the wait aborts the transfer;
  // the sink may still see calls until the transfer has stopped.
  Task<HttpDelivery> fetch(HttpRequest request, std::shared_ptr<HttpBodySink> sink,
                           std::chrono::milliseconds chunk_wait) const;

 private:
  HttpClientOptions options_;
  std::shared_ptr<HttpEngine> engine_;
};

// Lanes for this machine: half its processors, 1 to `kMaxHttpLanes`.
size_t default_http_lanes();
// The process-wide engine; created on first use.
std::shared_ptr<HttpEngine> shared_http_engine();
// A separate engine with threads of its own (tests, benchmarks).
std::shared_ptr<HttpEngine> make_http_engine(size_t lanes = default_http_lanes());

}  // namespace korvel
