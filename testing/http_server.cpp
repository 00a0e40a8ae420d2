/*
 * Runs an HTTP server on the loopback address in its own thread, with replies and failures that a
 * test can change while it runs. Each request is recorded, delayed by the latency, matched against
 * the faults for its path, and then answered by lookup or with 404. The setters and the request
 * threads share one state under a mutex. Waits inside a request end early when the server stops,
 * so shutdown need not sit through a long stall. A separate type holds a port on which nothing
 * listens.
 */
#include "testing/http_server.hpp"
#include "utils/text.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvel::testing {

namespace {

// Decodes form text: "a+b%41" gives "a bA". A "%" without two hex digits after it stays as it is,
// so "5%" comes out unchanged.
std::string url_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() &&
               std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The library hands each accepted connection to its task queue as one task.
class CountingPool : public httplib::ThreadPool {
 public:
  CountingPool(size_t workers, std::atomic<size_t>& accepted)
      : httplib::ThreadPool(workers), accepted_(accepted) {}
  void enqueue(std::function<void()> fn) override {
    // Counts connections, not requests: several requests on one kept-alive connection add one.
    ++accepted_;
    httplib::ThreadPool::enqueue(std::move(fn));
  }

 private:
  std::atomic<size_t>& accepted_;
};

struct Body {
  int status = 200;
  // Shared, because a content provider still reads the bytes after the request handler has
  // returned.
  std::shared_ptr<const std::string> data;
  std::string content_type;
  ServerHeaders headers;
};

}  // namespace

// Names match without regard to ASCII case, and the first match wins.
std::optional<std::string> ServerRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (ascii_iequals(k, name)) return v;
  return std::nullopt;
}

// Splits before decoding, so an encoded "&" or "=" stays part of its value. "a=1&b&a=2" gives a as
// "2" and b as empty: the last of equal keys wins.
std::map<std::string, std::string> ServerRequest::form() const {
  std::map<std::string, std::string> out;
  std::string_view rest = body;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    auto pair = rest.substr(0, amp);
    auto eq = pair.find('=');
    if (eq == std::string_view::npos) {
      out[url_decode(pair)] = "";
    } else {
      out[url_decode(pair.substr(0, eq))] = url_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

struct HttpTestServer::Impl {
  httplib::Server server;
  std::thread thread;

  // Guards the fields below except `in_flight`, which is atomic.
  mutable std::mutex mutex;
  std::condition_variable stopped_cv;
  bool stopping = false;

  std::map<std::string, std::shared_ptr<const std::string>> files;
  std::vector<std::pair<std::string, std::filesystem::path>> dirs;
  std::map<std::string, CannedResponse> canned;
  std::map<std::string, Handler> handlers;
  std::map<std::string, ServerFault> faults;
  std::chrono::milliseconds latency{0};
  std::vector<ServerRequest> requests;
  std::atomic<size_t> in_flight{0};

  // Sleeps for `d` or until the server stops; false when it stopped.
  bool pause(std::chrono::milliseconds d) {
    // The condition is tested before sleeping as well, so a pause begun after the stop returns
    // false at once.
    std::unique_lock lock(mutex);
    return !stopped_cv.wait_for(lock, d, [&] { return stopping; });
  }

  // The order decides when a path is set up in several ways: handler, canned response, file, then
  // directories as they were added. Files and directories answer only GET and HEAD.
  std::optional<Body> lookup(const ServerRequest& req) {
    std::unique_lock lock(mutex);
    if (auto it = handlers.find(req.path); it != handlers.end()) {
      // The handler is copied and runs unlocked, so it can call the server's setters without a
      // deadlock and a slow one does not hold up other requests.
      auto h = it->second;
      lock.unlock();
      auto r = h(req);
      return Body{r.status, std::make_shared<const std::string>(std::move(r.body)), r.content_type,
                  r.headers};
    }
    if (auto it = canned.find(req.path); it != canned.end()) {
      const auto& r = it->second;
      return Body{r.status, std::make_shared<const std::string>(r.body), r.content_type, r.headers};
    }
    if (req.method == "GET" || req.method == "HEAD") {
      if (auto it = files.find(req.path); it != files.end())
        return Body{200, it->second, "application/octet-stream", {}};
      for (const auto& [prefix, dir] : dirs) {
        if (!req.path.starts_with(prefix)) continue;
        // Leading slashes are removed below, because joining an absolute path to `dir` would
        // replace `dir` altogether.
        std::string rel = req.path.substr(prefix.size());
        while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
        // Refuses ".." anywhere in the rest of the path, even inside a name such as "a..b".
        if (rel.empty() || rel.find("..") != std::string::npos) continue;
        std::ifstream in(dir / rel, std::ios::binary);
        // A file that cannot be opened here may still be found in a later directory.
        if (!in) continue;
        std::ostringstream ss;
        ss << in.rdbuf();
        return Body{
            200, std::make_shared<const std::string>(ss.str()), "application/octet-stream", {}};
      }
    }
    return std::nullopt;
  }

  std::optional<ServerFault> take_fault(const std::string& path) {
    std::lock_guard lock(mutex);
    auto it = faults.find(path);
    if (it == faults.end()) return std::nullopt;
    // Copied before the count drops, since the last use erases the entry. With `times` at 2 the
    // fault hits two requests and is gone; at 0 it stays until cleared or replaced.
    ServerFault f = it->second;
    if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
    return f;
  }
};

HttpTestServer::HttpTestServer(HttpTestServerOptions options) : impl_(std::make_unique<Impl>()) {
  auto* impl = impl_.get();
  impl->latency = options.latency;
  size_t workers = std::max<size_t>(1, options.max_connections);
  impl->server.new_task_queue = [this, workers] { return new CountingPool(workers, accepted_); };
  // The library waits for a connection's first request as long as for the
  // next one on a kept-alive connection. A short wait would drop fresh
  // connections of a client slowed by a busy machine, so without keep-alive
  // each response closes its connection and the wait stays long.
  bool reuse = options.keep_alive.count() > 0;
  impl->server.set_keep_alive_max_count(reuse ? 1'000'000 : 1);
  impl->server.set_keep_alive_timeout(reuse ? options.keep_alive.count() : 5);
  impl->server.set_read_timeout(5);
  impl->server.set_write_timeout(5);
  // Accepted sockets inherit these from the listening socket.
  auto listen_fd = std::make_shared<socket_t>(INVALID_SOCKET);
  // Keeps the listening socket's descriptor so that the backlog can be raised after binding.
  impl->server.set_socket_options([listen_fd](socket_t sock) {
    *listen_fd = sock;
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
  });

  auto handle = [this, impl](const httplib::Request& hreq, httplib::Response& res) {
    size_t now = ++impl->in_flight;
    size_t seen = max_concurrent_.load();
    // A failed exchange reloads `seen`, so a higher peak from another thread is kept: with `now` 3
    // and a stored 4 the loop ends without writing.
    while (now > seen && !max_concurrent_.compare_exchange_weak(seen, now)) {
    }
    // Lowers the count on every way out of the handler. Bodies sent by a content provider go out
    // after that, so their sending time is not counted as in flight.
    struct Leave {
      Impl* impl;
      ~Leave() { --impl->in_flight; }
    } leave{impl};

    ServerRequest req;
    req.method = hreq.method;
    req.path = hreq.path;
    // The map holds one value per name; the last of repeated parameters stays.
    for (const auto& [k, v] : hreq.params) req.query[k] = v;
    for (const auto& [k, v] : hreq.headers) req.headers.emplace_back(k, v);
    req.body = hreq.body;
    std::chrono::milliseconds latency;
    {
      std::lock_guard lock(impl->mutex);
      // Recorded before any delay or fault, so requests that are stalled, failed or cut still
      // count.
      impl->requests.push_back(req);
      latency = impl->latency;
    }
    if (latency.count() > 0 && !impl->pause(latency)) return;

    // Uses up one of the fault's `times` whatever the method, and even if the path then turns out
    // to be unknown.
    auto fault = impl->take_fault(req.path);
    if (fault && fault->stall_before_head && !impl->pause(*fault->stall_before_head)) return;
    // An injected status replaces the whole reply, after any stall before the head; body faults in
    // the same entry have no effect.
    if (fault && fault->status) {
      res.status = *fault->status;
      res.set_content("injected failure", "text/plain");
      return;
    }
    auto body = impl->lookup(req);
    if (!body) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    res.status = body->status;
    for (const auto& [k, v] : body->headers) res.set_header(k, v);
    // Without a fault that shapes the body, the reply goes out whole.
    if (!fault || (!fault->cut_after && !fault->stall_in_body && !fault->chunked &&
                   fault->endless_bytes == 0 && !fault->trickle)) {
      // Setting the body directly adds no Content-Type header.
      if (body->content_type.empty()) {
        res.body = *body->data;
      } else {
        res.set_content(*body->data, body->content_type);
      }
      return;
    }
    auto data = body->data;
    // Of the body faults, the endless one comes first, then the trickle; cuts and stalls apply
    // only without either.
    if (fault->endless_bytes > 0) {
      // The real body comes first, then filler. With 10 bytes of data and 100000 endless bytes the
      // writes offered are 10, 65536 and 34464 bytes.
      const uint64_t total = data->size() + fault->endless_bytes;
      auto filler = std::make_shared<const std::string>(64 << 10, 'e');
      res.set_chunked_content_provider(
          body->content_type, [data, total, filler](size_t offset, httplib::DataSink& sink) {
            if (offset >= total) {
              sink.done();
              return true;
            }
            if (offset < data->size())
              return sink.write(data->data() + offset, data->size() - offset);
            return sink.write(filler->data(), std::min<uint64_t>(filler->size(), total - offset));
          });
      return;
    }
    if (fault->trickle) {
      auto every = *fault->trickle;
      res.set_content_provider(data->size(), body->content_type,
                               [impl, data, every](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first byte goes at once and each later one after a pause: 5
                                 // bytes at 100 ms take about 400 ms.
                                 if (offset > 0 && !impl->pause(every)) return false;
                                 return sink.write(data->data() + offset, 1);
                               });
      return;
    }
    // Without a cut the limit is the full size, so the body is sent to its end.
    size_t cut = fault->cut_after.value_or(data->size());
    auto stall = fault->stall_in_body;
    size_t stall_at = fault->stall_offset;
    // Shared by the copies of the provider, so that the stall happens once per response.
    auto stalled = std::make_shared<bool>(false);
    auto provide = [impl, data, cut, stall, stall_at, stalled](size_t offset, size_t length,
                                                               httplib::DataSink& sink) {
      if (stall && !*stalled && offset >= stall_at) {
        *stalled = true;
        if (!impl->pause(*stall)) return false;
      }
      if (offset >= cut) return false;  // closes the connection mid-body
      // Ends at the requested length, the cut or 64 KiB, whichever is nearest: with a cut at
      // 100000, a write from 65536 stops at 100000.
      size_t end = std::min({offset + length, cut, offset + (64 << 10)});
      // Until the stall has happened, a write stops at its offset. With `stall_offset` 10 the
      // first write carries bytes 0 to 9, and the next call waits.
      if (stall && !*stalled) end = std::min(end, std::max(stall_at, offset + 1));
      return sink.write(data->data() + offset, end - offset);
    };
    if (!fault->chunked) {
      // The full size is announced even when a cut is set, so the client can tell that the body is
      // short.
      res.set_content_provider(data->size(), body->content_type, provide);
      return;
    }
    res.set_chunked_content_provider(
        body->content_type, [data, provide](size_t offset, httplib::DataSink& sink) {
          if (offset >= data->size()) {
            // Ends the chunked body properly. A cut before this point closes the connection
            // without the final chunk, which is how a client notices it.
            sink.done();
            return true;
          }
          // A chunk of up to 16 KiB, so a body arrives in several writes.
          return provide(offset, std::min<size_t>(data->size() - offset, 16 << 10), sink);
        });
  };
  // The library passes HEAD requests to the Get handlers too, which is why `lookup` accepts both.
  impl->server.Get(".*", handle);
  impl->server.Post(".*", handle);
  impl->server.Put(".*", handle);
  impl->server.Delete(".*", handle);
  impl->server.Patch(".*", handle);

  int port = options.port;
  // A fixed port that is taken raises its own exception type, so a caller can tell it from other
  // failures. Port 0 lets the system choose one.
  if (port != 0 && !impl->server.bind_to_port("127.0.0.1", port)) {
    throw PortTaken("test server could not bind 127.0.0.1:" + std::to_string(port));
  }
  if (port == 0) port = impl->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("test server could not bind 127.0.0.1");
  port_ = static_cast<uint16_t>(port);
  // The library listens with a backlog of 5; many parallel connects would
  // then wait for SYN retransmits. Listening again only raises the backlog.
  if (*listen_fd != INVALID_SOCKET) ::listen(*listen_fd, 1024);
  // The port is already bound, so `port_` is known before the thread starts.
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // Waits up to about a second (500 times 2 ms) for the accept loop to run.
  for (int i = 0; i < 500 && !impl->server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HttpTestServer::~HttpTestServer() { stop(); }

// Can be called again: the destructor calls it too, and the thread is joined only once. `stopping`
// is not reset, so the server does not start again.
void HttpTestServer::stop() {
  if (!impl_) return;
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the mutex, so a thread about to sleep in `pause` cannot miss it. It comes before
    // the library's stop, because sleeping requests would hold up the join.
    impl_->stopping = true;
  }
  impl_->stopped_cv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string HttpTestServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string HttpTestServer::url(std::string_view path) const {
  return base_url() + std::string(path);
}

void HttpTestServer::serve_file(std::string path, std::string body) {
  std::lock_guard lock(impl_->mutex);
  // Replaces an earlier body for the path; a response under way keeps its share of the old one.
  impl_->files[std::move(path)] = std::make_shared<const std::string>(std::move(body));
}

void HttpTestServer::serve_directory(std::string prefix, std::filesystem::path dir) {
  std::lock_guard lock(impl_->mutex);
  impl_->dirs.emplace_back(std::move(prefix), std::move(dir));
}

void HttpTestServer::set_response(std::string path, CannedResponse response) {
  std::lock_guard lock(impl_->mutex);
  impl_->canned[std::move(path)] = std::move(response);
}

void HttpTestServer::set_handler(std::string path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers[std::move(path)] = std::move(handler);
}

// Stored as a canned response, so it replaces one at the same path, while a handler there still
// takes precedence.
void HttpTestServer::set_redirect(std::string path, std::string location, int status) {
  CannedResponse r;
  r.status = status;
  r.content_type = "text/plain";
  r.headers.emplace_back("Location", std::move(location));
  set_response(std::move(path), std::move(r));
}

void HttpTestServer::set_fault(std::string path, ServerFault fault) {
  std::lock_guard lock(impl_->mutex);
  // Replaces the earlier fault for the path, along with what was left of its count.
  impl_->faults[std::move(path)] = fault;
}

void HttpTestServer::clear_faults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

void HttpTestServer::set_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(impl_->mutex);
  // Requests already waiting keep the latency they read on arrival.
  impl_->latency = latency;
}

std::vector<ServerRequest> HttpTestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy, since request threads may append as soon as the lock is released.
  return impl_->requests;
}

size_t HttpTestServer::request_count(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  return std::count_if(impl_->requests.begin(), impl_->requests.end(),
                       [&](const ServerRequest& r) { return r.path == path; });
}

size_t HttpTestServer::total_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

// Binds a port but does not listen on it, so connections are refused while the held socket keeps
// the port from being given to others. The zeroed port lets the system choose, and `getsockname`
// then tells which one it was.
ClosedPort::ClosedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("test socket could not be created");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd_);
    throw std::runtime_error("test socket could not bind 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
}

// Frees the port for others, so the object must live as long as the test needs refusals.
ClosedPort::~ClosedPort() { ::close(fd_); }

}  // namespace korvel::testing
