#pragma once
// A loopback HTTP server for tests and benchmarks: binds 127.0.0.1 on an
// ephemeral port and serves files (from a map or a directory), canned answers
// and handlers. Fault knobs per path: a failing status, a body cut short, a
// stall before or inside the body, a body that goes on past its end, a body
// that trickles; server-wide: added latency and a cap on
// the connections served at once. Every wait is bounded and ends when the
// server stops; the destructor stops it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace korvel {
class Url;
}  // namespace korvel

namespace korvel::testing {

using ServerHeaders = std::vector<std::pair<std::string, std::string>>;

struct ServerRequest {
  std::string method;
  std::string path;  // without the query
  std::map<std::string, std::string> query;
  ServerHeaders headers{};
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
  // Fields of an application/x-www-form-urlencoded body.
  std::map<std::string, std::string> form() const;
};

struct CannedResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/octet-stream";  // empty: no Content-Type header
  ServerHeaders headers{};

  void set_content(std::string text, std::string type) {
    body = std::move(text);
    content_type = std::move(type);
  }
};

// What goes wrong with a request for a path. `times` limits how many requests
// the fault hits (negative: all of them).
struct ServerFault {
  std::optional<int> status{};        // answer with this status instead
  std::optional<size_t> cut_after{};  // send this many body bytes, then close
  std::optional<std::chrono::milliseconds> stall_before_head{};
  std::optional<std::chrono::milliseconds> stall_in_body{};  // after `stall_offset` bytes
  size_t stall_offset = 0;
  bool chunked = false;  // the body in chunks, with no Content-Length
  // After the body this many filler bytes more, chunked with no length: to a
  // client with a cap below that, a body that never ends.
  uint64_t endless_bytes = 0;
  // One body byte at a time, this long apart (the length announced).
  std::optional<std::chrono::milliseconds> trickle{};
  int times = -1;
};

// Thrown when the port asked for is taken.
struct PortTaken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct HttpTestServerOptions {
  // Connections served at once; more wait for a free worker.
  size_t max_connections = 64;
  std::chrono::milliseconds latency{0};
  // How long an idle kept-alive connection is held; 0 closes every
  // connection after its response. Stopping the server waits up to this long
  // for idle connections.
  std::chrono::seconds keep_alive{0};
  // The port to listen on; 0 takes any free one. A port that is taken makes
  // the constructor throw `PortTaken`.
  uint16_t port = 0;
};

class HttpTestServer {
 public:
  using Handler = std::function<CannedResponse(const ServerRequest&)>;

  explicit HttpTestServer(HttpTestServerOptions options = {});
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  // The base URL followed by `path` (which starts with "/").
  std::string url(std::string_view path) const;
  // The same as a `Url`, for what requests it (utils/url.hpp to use it).
  // Throws std::invalid_argument when the text is no URL.
  Url url_of(std::string_view path) const;

  // GET (and HEAD) of `path` answers 200 with `body`.
  void serve_file(std::string path, std::string body);
  // GET of `prefix` + a relative path answers with that file below `dir`.
  void serve_directory(std::string prefix, std::filesystem::path dir);
  // Any method of `path` gets this answer.
  void set_response(std::string path, CannedResponse response);
  // Any method of `path` is answered by the handler (on a server thread).
  void set_handler(std::string path, Handler handler);
  // A redirect (302 with Location) from `path` to `location`.
  void set_redirect(std::string path, std::string location, int status = 302);

  void set_fault(std::string path, ServerFault fault);
  void clear_faults();
  void set_latency(std::chrono::milliseconds latency);

  std::vector<ServerRequest> requests() const;
  size_t request_count(std::string_view path) const;
  size_t total_requests() const;
  // The most requests that were being answered at one time.
  size_t max_concurrent() const { return max_concurrent_.load(); }
  // The connections accepted so far.
  size_t connections_accepted() const { return accepted_.load(); }

  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  std::atomic<size_t> max_concurrent_{0};
  std::atomic<size_t> accepted_{0};
};

// A loopback port where nothing listens, for as long as this lives: it is
// bound without listening, so connections are refused and no other test can
// take the port meanwhile (as it could after a server is stopped).
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace korvel::testing
