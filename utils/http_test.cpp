/*
 * Runs the HTTP client against a test server whose paths are given canned answers, redirects or
 * faults such as stalls, trickles and cut bodies. Bodies are taken in three ways: whole through
 * `get` or `send`, in chunks from the stream that `open` returns, and pushed into a sink by
 * `fetch`. `block_on` drives each coroutine to its end on behalf of the test, which then checks
 * the result, the error kind, or what the server or sink recorded. Several tests also bound the
 * elapsed time, so the fault delays and the client's time-outs have to be changed together.
 */
#include "utils/http.hpp"

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <mutex>
#include <set>
#include <thread>

#include "testing/http_server.hpp"

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::CannedResponse;
using testing::HttpTestServer;
using testing::ServerFault;
using testing::ServerRequest;

// The stall time-out lies between the faults it has to tell apart: far above the 2 ms and 20 ms
// between trickled bytes, far below the 5 s stall that must fail.
HttpClientOptions short_timeouts() {
  HttpClientOptions o;
  o.connect_timeout = 2s;
  o.stall_timeout = 500ms;
  return o;
}

TEST(HttpClient, GetReturnsBodyStatusAndHeaders) {
  HttpTestServer server;
  server.set_response("/doc", {200, "hello", "text/plain", {{"X-Thing", "42"}}});
  HttpClient client(short_timeouts());
  auto r = block_on(client.get(server.url_of("/doc"), {{"Authorization", "Bearer abc"}}));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello");
  // The server sent "X-Thing", so the lookup has to ignore case.
  EXPECT_EQ(r->header("x-thing"), "42");
  auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.header("Authorization"), "Bearer abc");
}

TEST(HttpClient, PostsFormAndJsonBodies) {
  HttpTestServer server;
  // Echoes the content type and the raw body in one string, so a single comparison checks both the
  // header and the encoding.
  server.set_handler("/echo", [](const ServerRequest& req) {
    return CannedResponse{200, req.header("Content-Type").value_or("") + "|" + req.body};
  });
  HttpClient client(short_timeouts());
  auto form = block_on(client.send(
      HttpRequest::post_form(server.url_of("/echo"), {{"code", "a b&c"}, {"grant_type", "x"}})));
  ASSERT_TRUE(form) << form.error().display();
  // A space is sent as `+` and the `&` inside the value as `%26`; left bare, it would split the
  // value into two fields. The fields keep the order in which they were given.
  EXPECT_EQ(form->body, "application/x-www-form-urlencoded|code=a+b%26c&grant_type=x");
  // The server's own decoding gives back the original value, which checks the encoding from the
  // other side.
  EXPECT_EQ(server.requests().at(0).form().at("code"), "a b&c");

  auto json = block_on(client.send(HttpRequest::post_json(server.url_of("/echo"), R"({"a":1})")));
  ASSERT_TRUE(json) << json.error().display();
  EXPECT_EQ(json->body, R"(application/json|{"a":1})");
}

TEST(HttpClient, ErrorStatusIsAResponseUntilChecked) {
  HttpTestServer server;
  HttpClient client(short_timeouts());
  auto r = block_on(client.get(server.url_of("/missing?token=secret")));
  // No response was set for this path, so the server answers 404. The transfer itself worked, and
  // that makes it a result and not an error.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  // The check consumes the response, so `r` must not be read after this line.
  auto checked = std::move(*r).error_for_status();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind(), HttpError::Kind::Status);
  EXPECT_EQ(checked.error().status(), 404);
  // The query held the token and the path did not: the error text has to lose the first and keep
  // the second.
  EXPECT_EQ(checked.error().display().find("secret"), std::string::npos);
  EXPECT_NE(checked.error().display().find("/missing"), std::string::npos);
}

TEST(HttpClient, FollowsRedirectsWithinHttp) {
  HttpTestServer server;
  server.serve_file("/final", "arrived");
  server.set_redirect("/start", server.url("/final"));
  HttpClient client(short_timeouts());
  auto r = block_on(client.get(server.url_of("/start")));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->body, "arrived");
  // The response names the address that finally answered, not the one that was asked for.
  EXPECT_EQ(r->effective_url, server.url_of("/final"));
}

// One table maps each way a request can fail to the kind callers branch on. The same bad scheme
// counts as `Builder` when the caller asks for it and as `Redirect` when a server sends the client
// there.
TEST(HttpClient, FailuresHaveTheirKind) {
  HttpTestServer server;
  std::string payload(200'000, 'x');
  server.serve_file("/cut", payload);
  // The connection ends after 1000 of the 200,000 bytes, when the head has already arrived, so the
  // failure belongs to the body.
  server.set_fault("/cut", ServerFault{.cut_after = 1000});
  server.serve_file("/stall", payload);
  // The pause comes after 100 bytes and lasts ten times the 500 ms stall time-out, so the client
  // gives up long before the server goes on.
  server.set_fault("/stall", ServerFault{.stall_in_body = 5s, .stall_offset = 100});
  server.set_redirect("/to-file", "file:///etc/passwd");
  // The path redirects to itself, so only the client's limit on redirects ends the request.
  server.set_redirect("/loop", "/loop");

  testing::ClosedPort closed;
  const uint16_t closed_port = closed.port();

  struct Case {
    std::string name;
    std::string url;
    HttpError::Kind kind;
  };
  // In the last case the port is open but speaks no TLS: the handshake fails before any request is
  // sent, and that counts as `Connect`.
  const std::vector<Case> cases = {
      {"file scheme", "file:///etc/passwd", HttpError::Kind::Builder},
      {"ftp scheme", "ftp://127.0.0.1/x", HttpError::Kind::Builder},
      {"ws scheme", "ws://127.0.0.1/x", HttpError::Kind::Builder},
      {"data scheme", "data:text/plain,x", HttpError::Kind::Builder},
      {"javascript scheme", "javascript:alert(1)", HttpError::Kind::Builder},
      {"redirect to file", server.url("/to-file"), HttpError::Kind::Redirect},
      {"redirect loop", server.url("/loop"), HttpError::Kind::Redirect},
      {"refused", "http://127.0.0.1:" + std::to_string(closed_port) + "/x",
       HttpError::Kind::Connect},
      {"cut short", server.url("/cut"), HttpError::Kind::Body},
      {"stall", server.url("/stall"), HttpError::Kind::Timeout},
      {"https at a plain server", fmt::format("https://127.0.0.1:{}/cut", server.port()),
       HttpError::Kind::Connect},
  };
  HttpClient client(short_timeouts());
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    // The refused schemes still parse as URLs; it is the client that turns them down, not the
    // parser.
    ASSERT_TRUE(url) << c.name;
    auto r = block_on(client.get(*url));
    ASSERT_FALSE(r) << c.name << " answered " << r->status;
    EXPECT_EQ(r.error().kind(), c.kind) << c.name << ": " << r.error().display();
    // The innermost text of a chain: its ": " would cut the toast there.
    EXPECT_EQ(r.error().display().find(": "), std::string::npos) << r.error().display();
  }
  // Text that is no URL never becomes a request, and the placeholder is
  // refused rather than sent.
  EXPECT_FALSE(Url::parse("not a url"));
  auto placeholder = block_on(client.get(Url()));
  ASSERT_FALSE(placeholder);
  EXPECT_EQ(placeholder.error().kind(), HttpError::Kind::Builder);
}

// A body read whole may be as long as its cap and not a byte longer, whether the cap is the
// default or the request's own, and whether it is read by `send` or by `read_all`.
TEST(HttpClient, BodiesReadWholeStopAtTheirCap) {
  HttpTestServer server;
  server.serve_file("/endless", "0.2.0\n");
  // 80 MiB in all. It has to stay larger than `kMaxBodyBytes`, or the cases with the default cap
  // would read to the end and succeed.
  server.set_fault("/endless", ServerFault{.endless_bytes = 80u << 20});
  server.serve_file("/4k", std::string(4096, 'a'));
  // One byte past the 4096 cap, next to a file of exactly 4096: the pair pins the limit as
  // inclusive.
  server.serve_file("/4k1", std::string(4097, 'a'));
  HttpClient client(short_timeouts());
  struct Case {
    const char* name;
    const char* path;
    std::optional<uint64_t> cap;  // the request's, or the default
    bool through_stream;          // `open` and `read_all` rather than `send`
    bool fits;
  };
  const Case cases[] = {
      {"endless, default cap", "/endless", std::nullopt, false, false},
      {"endless, default cap of the stream", "/endless", std::nullopt, true, false},
      {"endless, small cap", "/endless", 4096, false, false},
      {"endless, small cap of the stream", "/endless", 4096, true, false},
      {"announced past the cap", "/4k1", 4096, false, false},
      {"exactly the cap", "/4k", 4096, false, true},
  };
  for (const auto& c : cases) {
    // The cap expected in the error message and, for the body that fits, also its exact size.
    const uint64_t cap = c.cap.value_or(kMaxBodyBytes);
    auto start = std::chrono::steady_clock::now();
    // The closure is a temporary that lives until the end of this full expression. Its captures
    // stay valid for the coroutine only because `block_on` finishes within the same expression.
    auto body = block_on([&]() -> Task<Result<std::string, HttpError>> {
      auto request = HttpRequest::get(server.url_of(c.path));
      if (c.cap) request.max_body = *c.cap;
      if (!c.through_stream) {
        auto r = co_await client.send(std::move(request));
        if (!r) co_return Err(std::move(r.error()));
        co_return std::move(r->body);
      }
      auto stream = co_await client.open(std::move(request));
      if (!stream) co_return Err(std::move(stream.error()));
      // Called without an argument so that the default cap of `read_all` itself is tested.
      if (!c.cap) co_return co_await stream->read_all();
      co_return co_await stream->read_all(*c.cap);
    }());
    // The transfer has to stop at the cap and not drain the rest of the body first.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    if (c.fits) {
      ASSERT_TRUE(body) << c.name << ": " << body.error().display();
      EXPECT_EQ(body->size(), cap) << c.name;
      continue;
    }
    ASSERT_FALSE(body) << c.name << " read " << body->size() << " bytes";
    EXPECT_EQ(body.error().kind(), HttpError::Kind::Body) << c.name;
    // Both ways of reading must give the same text, which names the cap in force and not the size
    // of the body.
    EXPECT_EQ(body.error().message(), fmt::format("response body is larger than {} bytes", cap))
        << c.name;
  }
}

// At one byte every 20 ms the server sends about 50 bytes a second. The stall time-out never
// fires, since data keeps coming, so only the low-speed rule can end the transfer.
TEST(HttpClient, TrickleFailsAsATimeout) {
  HttpTestServer server;
  const std::string payload(150, 't');
  server.serve_file("/trickle", payload);
  server.set_fault("/trickle", ServerFault{.trickle = 20ms});
  server.serve_file("/quick", payload);
  auto options = short_timeouts();  // each byte comes well within the stall time-out
  // The 150 bytes would take 3 s in full. With a window of 250 ms the failure comes well inside
  // the 2 s allowed below.
  options.low_speed_time = 250ms;
  HttpClient client(options);
  auto start = std::chrono::steady_clock::now();
  auto slow = block_on(client.get(server.url_of("/trickle")));
  ASSERT_FALSE(slow) << "read " << slow->body.size() << " bytes";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(slow.error().kind(), HttpError::Kind::Timeout);
  EXPECT_EQ(slow.error().message(),
            "transfer too slow (fewer than 1024 bytes a second for 250 ms)");
  // The kind alone is shared with connect and stall time-outs; this flag tells the slow transfer
  // apart.
  EXPECT_TRUE(slow.error().is_low_speed());
  // The same limit lets a body that comes at once through.
  auto quick = block_on(client.get(server.url_of("/quick")));
  ASSERT_TRUE(quick) << quick.error().display();
  EXPECT_EQ(quick->body, payload);
}

// A document that trickles in faster than the low-speed limit still ends,
// as a time-out, once its time is up; a body taken as a stream has no such
// time.
TEST(HttpClient, DocumentsReadWholeEndAtTheirTime) {
  // 5000 bytes at 2 ms each take about 10 s, fifty times the 200 ms document time set below.
  HttpTestServer server;
  server.serve_file("/doc", std::string(5000, 'd'));
  server.set_fault("/doc", ServerFault{.trickle = 2ms});
  auto options = short_timeouts();
  // About 500 bytes a second would fall under the 1024 seen in the low-speed message. Zero
  // switches that rule off, so the only limit left to hit is the document's.
  options.low_speed_limit = 0;
  options.document_timeout = 200ms;
  HttpClient client(options);
  const std::string late = "operation timed out (document not complete after 200 ms)";

  auto sent = block_on(client.get(server.url_of("/doc")));
  ASSERT_FALSE(sent) << "read " << sent->body.size() << " bytes";
  EXPECT_EQ(sent.error().kind(), HttpError::Kind::Timeout);
  EXPECT_EQ(sent.error().message(), late);
  EXPECT_FALSE(sent.error().is_low_speed());

  // `open` followed by `read_all` also yields a whole document, so the same time limit and message
  // apply as for `get`.
  auto read = block_on([&]() -> Task<Result<std::string, HttpError>> {
    auto stream = co_await client.open(HttpRequest::get(server.url_of("/doc")));
    if (!stream) co_return Err(std::move(stream.error()));
    co_return co_await stream->read_all();
  }());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), late);

  // Streamed, the body goes on past that time: 300 bytes take 600 ms.
  auto streamed = block_on([&]() -> Task<Result<size_t, HttpError>> {
    auto stream = co_await client.open(HttpRequest::get(server.url_of("/doc")));
    if (!stream) co_return Err(std::move(stream.error()));
    size_t got = 0;
    // Stops once 300 bytes are in and drops the stream with its body unfinished, which spares the
    // test the full 10 s.
    while (got < 300) {
      auto chunk = co_await stream->next();
      if (!chunk) co_return Err(std::move(chunk.error()));
      // An empty optional marks the end of the body, as distinct from an error. Ending here would
      // leave `got` under 300 and fail the check below.
      if (!*chunk) break;
      got += (*chunk)->size();
    }
    co_return got;
  }());
  ASSERT_TRUE(streamed) << streamed.error().display();
  EXPECT_GE(*streamed, 300u);
}

// Keeps what it is handed; refuses once it holds `limit` bytes, or at the
// head for a status it does not take. Notes how it was called.
class CollectingSink : public HttpBodySink {
 public:
  // The default limit is never reached, so such a sink takes the whole body.
  explicit CollectingSink(size_t limit = SIZE_MAX) : limit_(limit) {}
  bool begin(long status, const HttpHeaders&) override {
    // The client calls the sink from a thread of its own while the test reads it from another, so
    // each access takes the lock.
    std::lock_guard lock(mutex_);
    calls_ += "b";
    status_ = status;
    // Returning false refuses the body before any of it is delivered.
    return status < 400;
  }
  bool write(std::string_view chunk) override {
    std::lock_guard lock(mutex_);
    // How many chunks a body arrives in is not fixed, so a run of writes is noted as a single "w"
    // and the expected strings stay stable.
    if (calls_.empty() || calls_.back() != 'w') calls_ += "w";
    data_ += chunk;
    // The chunk is kept before the limit is checked, so a refusing sink still holds the chunk it
    // refused. With a limit of 1, the first chunk that has any bytes ends the transfer.
    return data_.size() < limit_;
  }
  void end() override {
    std::lock_guard lock(mutex_);
    calls_ += "e";
  }
  std::string data() const {
    std::lock_guard lock(mutex_);
    return data_;
  }
  // "b" for begin, "w" for a run of writes, "e" for end.
  std::string calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  long status() const {
    std::lock_guard lock(mutex_);
    return status_;
  }

 private:
  mutable std::mutex mutex_;
  std::string data_;
  std::string calls_;
  long status_ = 0;
  size_t limit_;
};

// Goes through the ways a delivery can end and checks for each what the sink was told. `end` is
// called only for a complete body; a refusal, a stall or a failed connection shows only in the
// returned `HttpDelivery`.
TEST(HttpClient, DeliversBodiesToASink) {
  HttpTestServer server;
  std::string body(3'000'000, 'z');
  // Every seventh byte gets a varying letter ('a' at 0, 'h' at 7, 'o' at 14), so lost or swapped
  // chunks tend to show, which they would not in a uniform body.
  for (size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
  server.serve_file("/big", body);
  server.serve_file("/stall", body);
  server.set_fault("/stall", ServerFault{.stall_in_body = 2s, .stall_offset = 1000});
  server.set_redirect("/moved", "/big");
  HttpClient client(short_timeouts());
  auto deliver = [&](std::string path, std::shared_ptr<CollectingSink> sink) {
    // The 300 ms passed here lie well below the 2 s pause of "/stall", so that delivery ends as
    // `Stalled` before the server goes on.
    return block_on(client.fetch(HttpRequest::get(server.url_of(path)), sink, 300ms));
  };

  auto whole = std::make_shared<CollectingSink>();
  EXPECT_EQ(deliver("/big", whole).end, HttpDelivery::End::Complete);
  EXPECT_EQ(whole->data(), body);
  EXPECT_EQ(whole->calls(), "bwe");
  EXPECT_EQ(whole->status(), 200);

  // The head the sink sees is the final one.
  auto moved = std::make_shared<CollectingSink>();
  // Had the redirect's own head reached the sink, the status would not be 200 or the calls would
  // start with a second "b".
  EXPECT_EQ(deliver("/moved", moved).end, HttpDelivery::End::Complete);
  EXPECT_EQ(moved->status(), 200);
  // Compared inside `EXPECT_TRUE` so that a mismatch does not print three million characters.
  EXPECT_TRUE(moved->data() == body);

  auto refusing = std::make_shared<CollectingSink>(1);
  EXPECT_EQ(deliver("/big", refusing).end, HttpDelivery::End::Refused);
  // Less than the whole body proves that the refusal stopped the transfer and was not merely noted
  // at its end.
  EXPECT_LT(refusing->data().size(), body.size());
  EXPECT_EQ(refusing->calls(), "bw");

  auto missing = std::make_shared<CollectingSink>();
  EXPECT_EQ(deliver("/none", missing).end, HttpDelivery::End::Refused);
  EXPECT_EQ(missing->status(), 404);
  // Refused at the head: the body of the 404 never reaches `write`.
  EXPECT_EQ(missing->calls(), "b");

  auto stalled = std::make_shared<CollectingSink>();
  EXPECT_EQ(deliver("/stall", stalled).end, HttpDelivery::End::Stalled);
  // The bytes sent before the pause are delivered and kept, so a caller knows how far the body
  // got.
  EXPECT_EQ(stalled->data(), body.substr(0, 1000));
  EXPECT_EQ(stalled->calls(), "bw");

  testing::ClosedPort closed;
  auto unreachable = std::make_shared<CollectingSink>();
  auto failed = block_on(client.fetch(
      HttpRequest::get(*Url::parse("http://127.0.0.1:" + std::to_string(closed.port()) + "/x")),
      unreachable, 300ms));
  EXPECT_EQ(failed.end, HttpDelivery::End::Failed);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->kind(), HttpError::Kind::Connect);
  // Without a response there is no head, so not even `begin` is called; the reason is in
  // `failed.error`.
  EXPECT_EQ(unreachable->calls(), "");
}

// Notes the threads that call it.
class ThreadNotingSink : public HttpBodySink {
 public:
  bool begin(long, const HttpHeaders&) override { return note(); }
  bool write(std::string_view) override { return note(); }
  std::set<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  // Answers true each time, so the transfer runs to its end and each call made along the way is
  // noted.
  bool note() {
    std::lock_guard lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    return true;
  }
  mutable std::mutex mutex_;
  std::set<std::thread::id> threads_;
};

// Six lanes on an engine made with 3 must share its threads by remainder: lanes 0 and 3 on one
// thread, 1 and 4 on the next, 2 and 5 on the last.
TEST(HttpClient, LanesSpreadSinksOverThreads) {
  HttpTestServer server;
  server.serve_file("/f", std::string(300'000, 'l'));
  HttpClient client(short_timeouts(), make_http_engine(3));
  std::vector<std::shared_ptr<ThreadNotingSink>> sinks;
  for (size_t lane = 0; lane < 6; ++lane) {
    auto sink = std::make_shared<ThreadNotingSink>();
    auto request = HttpRequest::get(server.url_of("/f"));
    request.lane = lane;
    // Each transfer ends before the next one starts, so the spread comes from the lane number and
    // not from how busy the threads are.
    auto delivered = block_on(client.fetch(std::move(request), sink, 1s));
    EXPECT_EQ(delivered.end, HttpDelivery::End::Complete) << lane;
    sinks.push_back(sink);
  }
  std::set<std::thread::id> all;
  for (size_t lane = 0; lane < 6; ++lane) {
    // One transfer, one thread, which is its lane's.
    ASSERT_EQ(sinks[lane]->threads().size(), 1u) << lane;
    // For lanes 0 to 2 this compares a sink with itself; the real checks are lanes 3 to 5, whose
    // partner has already run.
    EXPECT_EQ(sinks[lane]->threads(), sinks[lane % 3]->threads()) << lane;
    all.insert(*sinks[lane]->threads().begin());
  }
  // Three distinct threads rule out that the lanes agree merely because one thread serves them
  // all.
  EXPECT_EQ(all.size(), 3u);
  // Sinks never run on the thread that waits in `block_on`, so a slow sink does not hold up that
  // thread's other work.
  EXPECT_EQ(all.count(std::this_thread::get_id()), 0u);
}

TEST(HttpClient, StreamsLargeBodyWhenConsumerIsSlow) {
  HttpTestServer server;
  std::string payload;
  // 6 MiB in a pattern that repeats every 23 bytes. As 23 divides no power of two, losing a buffer
  // of such a size shifts all that follows and the comparison fails.
  for (int i = 0; i < 6 << 20; ++i) payload += static_cast<char>('a' + i % 23);
  server.serve_file("/big", payload);
  HttpClient client(short_timeouts());
  auto got = block_on([&]() -> Task<Result<std::string, HttpError>> {
    auto s = co_await client.open(HttpRequest::get(server.url_of("/big")));
    if (!s) co_return Err(s.error());
    EXPECT_EQ(s->status(), 200);
    std::string all;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
      auto c = co_await s->next();
      if (!c) co_return Err(c.error());
      if (!*c) break;
      all += **c;
      // A slow reader makes the transfer pause and resume.
      timer.expires_after(5ms);
      // Waits on the coroutine's own executor without blocking its thread, so other work there can
      // go on between chunks.
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return all;
  }());
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->size(), payload.size());
  EXPECT_TRUE(*got == payload);
}

// Giving up the wait must free the caller at once and leave the client usable for the next
// request.
TEST(HttpClient, CancellingTheWaitAbortsTheRequest) {
  using namespace asio::experimental::awaitable_operators;
  HttpTestServer server;
  server.serve_file("/slow", "late");
  server.set_fault("/slow", ServerFault{.stall_before_head = 3s});
  server.serve_file("/ok", "fine");
  HttpClient client;
  auto start = std::chrono::steady_clock::now();
  bool timer_won = block_on([&]() -> Task<bool> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 100ms);
    // The first to finish cancels the other. The result is a variant in the order of the operands,
    // so index 1 means the timer won.
    auto r = co_await (client.get(server.url_of("/slow")) || timer.async_wait(asio::use_awaitable));
    co_return r.index() == 1;
  }());
  EXPECT_TRUE(timer_won);
  // The server holds its answer back for 3 s, so returning within 2 s shows that the abandoned
  // request was not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The engine goes on serving other requests.
  auto r = block_on(client.get(server.url_of("/ok")));
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->body, "fine");
}

TEST(HttpClient, ManyConcurrentRequestsComplete) {
  HttpTestServer server({.max_connections = 16, .latency = 10ms});
  for (int i = 0; i < 40; ++i) server.serve_file("/f" + std::to_string(i), std::to_string(i));
  HttpClient client(short_timeouts());
  auto bodies = block_on([&]() -> Task<std::vector<std::string>> {
    auto ex = co_await asio::this_coro::executor;
    std::vector<std::string> out(40);
    std::atomic<int> left = 40;
    // Never expires by itself: it serves as a signal, and cancelling it wakes the coroutine
    // waiting below.
    asio::steady_timer done(ex, std::chrono::steady_clock::time_point::max());
    for (int i = 0; i < 40; ++i) {
      // `i` is captured by value because the loop moves on before the coroutines finish. The rest
      // is captured by reference, which holds because this frame stays suspended until the last of
      // them is done.
      asio::co_spawn(
          ex,
          [&, i]() -> Task<void> {
            auto r = co_await client.get(server.url_of("/f" + std::to_string(i)));
            // A failure is stored as text in its own slot, so the comparison at the end shows
            // which request failed and why.
            out[i] = r ? r->body : "error: " + r.error().display();
            if (--left == 0) done.cancel();
          },
          asio::detached);
    }
    asio::error_code ec;
    // The wait ends by cancellation, which would otherwise be thrown as an exception; redirecting
    // it into `ec` makes it the normal way on.
    co_await done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return out;
  }());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(bodies[i], std::to_string(i));
  EXPECT_LE(server.max_concurrent(), 16u);
}

}  // namespace
}  // namespace korvel
