/*
 * Runs HTTP transfers on libcurl for coroutine callers. An engine owns several lanes, each a multi
 * handle driven by its own thread, and once a transfer is handed to a lane its curl handle is
 * touched there only, through commands queued with `post`. The calling side looks at a transfer
 * under the transfer's mutex, remembers the version it saw, and waits until that version moves on.
 * A body goes either into a chunk queue, which a stream drains and which pauses curl when full, or
 * straight into a sink on the lane's thread. Everything the engine thread needs must be set before
 * `add` is posted.
 */
#include "utils/http.hpp"
#include "utils/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>
#include <unordered_map>

namespace korvel {

namespace {

// Received data a transfer buffers before libcurl is told to pause it.
constexpr size_t kBufferLimit = 1 << 20;

std::string trim(std::string_view s) {
  // The second loop stops at `b`, so a text of nothing but blanks ends as an empty string and the
  // length below cannot go negative.
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return std::string(s.substr(b, e - b));
}

// libcurl's detail texts may quote a URL; keep queries and user info out.
std::string sanitize_detail(std::string text) {
  static const std::regex query(R"(\?[^\s'"]*)");
  static const std::regex userinfo(R"(://[^/\s'"@]*@)");
  text = std::regex_replace(text, query, "");
  text = std::regex_replace(text, userinfo, "://");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// An error's text separates it from its cause with ": ", and the toast of a
// notice keeps what follows the last one: curl's words go in without it.
std::string curl_words(std::string_view detail) {
  // Only a colon followed by a space becomes a comma: "a: b" turns into "a, b", while "h:443" and
  // a colon at the very end stay as they are.
  std::string out;
  out.reserve(detail.size());
  for (size_t i = 0; i < detail.size(); ++i) {
    if (detail[i] == ':' && i + 1 < detail.size() && detail[i + 1] == ' ') {
      out += ',';
    } else {
      out += detail[i];
    }
  }
  return out;
}

std::string lower_first(std::string text) {
  // Only the first byte changes, so names later in the sentence keep their case; the empty text is
  // let through because it has no first byte.
  if (!text.empty()) text[0] = ascii_lower(text[0]);
  return text;
}

// What curl's "<prefix><name>" names, else `fallback`.
std::string curl_subject(std::string_view detail, std::string_view prefix,
                         std::string_view fallback) {
  // The detail must be longer than the prefix, so a bare prefix with no name after it gives the
  // fallback and not an empty subject.
  if (detail.starts_with(prefix) && detail.size() > prefix.size())
    return curl_words(detail.substr(prefix.size()));
  return std::string(fallback);
}

// curl says "Failed to connect to <host> port <port> after <n> ms: <reason>";
// the reason goes in only when it says more than that.
HttpError connect_error(std::string_view detail, std::string_view host, std::string_view url) {
  constexpr std::string_view kPrefix = "Failed to connect to ";
  constexpr std::string_view kGeneric = "Couldn't connect to server";
  std::string text;
  if (detail.starts_with(kPrefix)) {
    std::string_view rest = detail.substr(kPrefix.size());
    // For "Failed to connect to h port 443 after 12 ms: Connection refused" the target is "h port
    // 443" and the reason "Connection refused", which gives "could not connect to h port 443
    // (Connection refused)". The search runs from the end because the reason is the last part.
    auto reason_at = rest.rfind(": ");
    std::string_view reason =
        reason_at == std::string_view::npos ? std::string_view() : rest.substr(reason_at + 2);
    // `npos` is the largest value, so the minimum picks whichever mark was found first; with
    // neither present the whole rest is the target.
    std::string_view target = rest.substr(0, std::min(rest.find(" after "), reason_at));
    text = "could not connect to " + curl_words(target);
    if (!reason.empty() && reason != kGeneric) text += " (" + curl_words(reason) + ")";
  } else {
    text = fmt::format("could not connect to {}", host);
    if (!detail.empty()) text += " (" + curl_words(detail) + ")";
  }
  return HttpError(HttpError::Kind::Connect, std::move(text), std::string(url));
}

void curl_global() {
  // Each engine core calls this before its first curl call. The flag makes one thread initialise
  // libcurl while others that arrive meanwhile wait for it to finish.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A move-only type-erased nullary call.
class MoveFn {
 public:
  MoveFn() = default;
  template <class F>
  explicit MoveFn(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}
  explicit operator bool() const { return impl_ != nullptr; }
  // Must hold a callable: `impl_` is dereferenced without a test, and it is null after default
  // construction or after a move.
  void operator()() { impl_->call(); }

 private:
  // The virtual call hides the callable's type, and the sole `unique_ptr` owner means the callable
  // only has to be movable, which `std::function` would not accept.
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Impl : Base {
    explicit Impl(F f) : f(std::move(f)) {}
    void call() override { f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

}  // namespace

// Header names compare without regard to case. The first match wins and its value is copied out,
// so the result does not depend on the list's lifetime.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (ascii_iequals(k, name)) return v;
  return std::nullopt;
}

HttpRequest HttpRequest::get(Url url, HttpHeaders headers) {
  HttpRequest r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return r;
}

HttpRequest HttpRequest::post_form(Url url,
                                   const std::vector<std::pair<std::string, std::string>>& fields,
                                   HttpHeaders headers) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  // A content type given by the caller wins; adding the default next to it would send the field
  // twice.
  if (!find_header(r.headers, "Content-Type"))
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  r.body = form_urlencode(fields);
  return r;
}

HttpRequest HttpRequest::post_json(Url url, std::string json, HttpHeaders headers) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  if (!find_header(r.headers, "Content-Type"))
    r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(json);
  return r;
}

std::optional<HttpError> status_error(long status, std::string_view url) {
  // Codes from 400 to 499 give a client error and 500 to 599 a server error; 304, 399 or 600 give
  // no error at all.
  if (status < 400 || status > 599) return std::nullopt;
  std::string reason = status < 500 ? "(client error)" : "(server error)";
  return HttpError(HttpError::Kind::Status, std::move(reason), std::string(url), status);
}

// Callable on an rvalue only, since the success path moves the whole response, body included, into
// the result.
Result<HttpResponse, HttpError> HttpResponse::error_for_status() && {
  if (auto e = status_error(status, effective_url.as_str())) return Err(std::move(*e));
  return std::move(*this);
}

// ---------------------------------------------------------------------------
// Engine: a few lanes, each a multi handle with a thread of its own.

class EngineCore {
 public:
  EngineCore() {
    curl_global();
    multi_ = curl_multi_init();
    // Lets transfers to the same host share one HTTP/2 connection instead of opening one each.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    // Without it the cache follows the handles attached at the moment, so
    // connections close whenever few transfers happen to be attached.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kHttpConnectionCache);
  }
  // Runs when the last owner lets go: the engine, the lane's thread or a transfer that still holds
  // its core.
  ~EngineCore() { curl_multi_cleanup(multi_); }

  // The thread keeps the core alive until it has failed what was left.
  static void start(const std::shared_ptr<EngineCore>& core) {
    // Detached, so destroying an engine does not block on its threads. The captured pointer is
    // this thread's own share of the core.
    std::thread([core] { core->run(); }).detach();
  }
  void stop() {
    {
      // Setting the flag under the lock draws a line through `post`: a command accepted before it
      // is still run by the shutdown part of `run`, and one after it is refused.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    curl_multi_wakeup(multi_);
  }

  // False once the engine has stopped. Only a lane that waits in its poll
  // is woken, once however many commands come meanwhile: a busy lane takes
  // them before it polls again, and each wake-up costs a write, a read and
  // a turn of the loop.
  bool post(std::function<void()> fn) {
    bool wake;
    {
      std::lock_guard lock(mutex_);
      // A `true` result therefore promises that the command will run. Callers rely on it, since a
      // transfer whose `add` was dropped silently would leave its waiter asleep forever.
      if (stop_) return false;
      commands_.push_back(std::move(fn));
      wake = polling_ && !woken_;
      if (wake) woken_ = true;
    }
    // Sent after the lock is released, so the woken thread does not run straight into it. libcurl
    // allows this call from any thread.
    if (wake) curl_multi_wakeup(multi_);
    return true;
  }

  // Called on the engine thread only.
  void add(std::shared_ptr<HttpTransfer> t);
  // Ends an attached transfer with `error`, or successfully when there is none; does nothing for
  // one that is no longer attached.
  void remove(HttpTransfer* t, std::optional<HttpError> error);
  void unpause(HttpTransfer* t);

 private:
  void run();
  void finished(CURL* easy, CURLcode code);
  void check_stalls();

  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  // Guarded by `mutex_`, as are the three flags below.
  std::vector<std::function<void()>> commands_;
  bool stop_ = false;
  bool polling_ = false;  // the thread waits in its poll, or is about to
  bool woken_ = false;    // and a wake-up has been sent since
  // Engine thread only. It owns each attached transfer, which matters because curl holds raw
  // pointers to the transfer for its callbacks and private data.
  std::unordered_map<HttpTransfer*, std::shared_ptr<HttpTransfer>> active_;
};

class HttpEngine {
 public:
  explicit HttpEngine(size_t lanes) {
    // At least one lane is made even for 0, so the modulo in `core` never divides by zero.
    for (size_t i = 0; i < std::max<size_t>(1, lanes); ++i) {
      cores_.push_back(std::make_shared<EngineCore>());
      EngineCore::start(cores_.back());
    }
  }
  ~HttpEngine() {
    for (auto& c : cores_) c->stop();
  }
  const std::shared_ptr<EngineCore>& core(size_t lane) const {
    // Any lane number is valid: with 4 lanes, 6 maps to lane 2. Requests with the same number
    // share a multi handle and so its cached connections.
    return cores_[lane % cores_.size()];
  }

 private:
  std::vector<std::shared_ptr<EngineCore>> cores_;
};

class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
 public:
  HttpTransfer(std::shared_ptr<EngineCore> engine, Url url)
      : engine_(std::move(engine)), request_url_(std::move(url)) {}
  ~HttpTransfer() {
    // The easy handle goes before the header list, which curl only points to. Both go before the
    // members are destroyed, so `engine_` still keeps the multi handle alive here.
    if (easy_) curl_easy_cleanup(easy_);
    if (headers_list_) curl_slist_free_all(headers_list_);
  }

  Result<void, HttpError> configure(const HttpRequest& req, const HttpClientOptions& opt);

  struct Take {
    enum Kind { Chunk, End, Failed, Wait } kind = Wait;
    std::string chunk;
    std::optional<HttpError> error;
    // The version at the time of the look, for `wait_change`. It is filled in for `Wait` only, as
    // the other kinds need no waiting.
    uint64_t seen = 0;
  };
  // Takes what has been received (non-blocking).
  Take take();
  struct Head {
    bool ready = false;
    std::optional<HttpError> error;
    uint64_t seen = 0;
  };
  Head head_state();
  struct Delivery {
    bool ended = false;  // the sink is done with the body
    HttpDelivery result;
    uint64_t seen = 0;
  };
  Delivery delivery_state();

  // Waits until the state changed since `seen` (or changes at once when it
  // already has). Cancelling the wait aborts the transfer.
  Task<void> wait_change(uint64_t seen);

  void abort() {
    {
      std::lock_guard lock(mutex_);
      // Repeated calls and calls after completion do nothing, so destructors may call this without
      // checking.
      if (done_ || abort_requested_) return;
      abort_requested_ = true;
    }
    // The command holds a reference of its own, because the caller may be dropping the last one.
    // If the engine has stopped, `post` refuses the command and the engine's shutdown completes
    // the transfer instead.
    auto self = shared_from_this();
    engine_->post([self] {
      self->engine_->remove(self.get(),
                            HttpError(HttpError::Kind::Cancelled, "request was cancelled",
                                      self->request_url_.as_str()));
    });
  }

  // Engine-thread callbacks.
  static size_t on_write(char* data, size_t size, size_t n, void* user);
  static size_t on_header(char* data, size_t size, size_t n, void* user);
  void complete(std::optional<HttpError> error);

  // Sink mode, set before the transfer starts: the body goes to the sink on
  // the engine thread as it arrives, and only the sink's end wakes the
  // waiter.
  std::shared_ptr<HttpBodySink> sink_;
  // Longest silence allowed between body chunks in sink mode; until the head is in,
  // `stall_timeout_` applies.
  std::chrono::milliseconds chunk_wait_{0};

  // Waiting side: state under the lock.
  std::mutex mutex_;
  // Raised by every `notify_locked`. A reader passes back the value it saw, so a change between
  // its look and its wait is noticed.
  uint64_t version_ = 0;
  bool head_ready_ = false;
  bool done_ = false;
  bool abort_requested_ = false;
  // Set by `on_write` when the buffer is full and cleared by `take` once it has emptied it.
  bool paused_ = false;
  long status_ = 0;
  HttpHeaders headers_;
  Url effective_url_;
  std::deque<std::string> chunks_;
  // Sum of the sizes in `chunks_`; both are changed together under the lock.
  size_t buffered_ = 0;
  std::optional<HttpError> error_;
  // Set before the removal of a sink transfer that fell silent, so that `complete` reports a stall
  // and not a plain failure.
  bool stalled_ = false;
  bool delivered_ = false;  // sink mode: the sink is done
  HttpDelivery delivery_;

  // Keeps the core usable for `post` even when the `HttpEngine` itself is already gone.
  std::shared_ptr<EngineCore> engine_;
  Url request_url_;
  CURL* easy_ = nullptr;
  // Engine thread only.
  bool attached_ = false;
  std::chrono::milliseconds stall_timeout_{30'000};
  std::chrono::steady_clock::time_point last_activity_;
  bool head_seen_ = false;  // the final head arrived
  // Remembers that the sink said no. curl reports that as a write error, which would otherwise
  // look like a cancelled request.
  bool sink_refused_ = false;
  uint64_t low_speed_limit_ = 0;
  std::chrono::milliseconds low_speed_time_{60'000};
  std::chrono::milliseconds document_timeout_{300'000};
  std::chrono::steady_clock::time_point started_;
  uint64_t received_ = 0;  // head and body bytes
  // Set by the reader once it reads the body whole: from then on the
  // transfer ends at `started_` + `document_timeout_`.
  std::atomic<bool> read_whole_{false};
  // (instant, `received_`) about every 1/16 of the low-speed time; the
  // first is the latest that lies a whole low-speed time back.
  std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> speed_marks_;

  // Whether the bytes received over the last low-speed time fall short of
  // the limit; `now` is the check's instant.
  bool too_slow(std::chrono::steady_clock::time_point now);

 private:
  friend class EngineCore;
  void fill_head_locked();
  void notify_locked(std::unique_lock<std::mutex>& lock);

  struct Waiter {
    MoveFn resume;  // posts the handler to its executor
  };
  // There is room for one waiter only, so a transfer must not be awaited from two places at once.
  std::optional<Waiter> waiter_;
  curl_slist* headers_list_ = nullptr;
  // curl writes its detail text here while the transfer runs, so the buffer must live as long as
  // the easy handle.
  char errbuf_[CURL_ERROR_SIZE] = {};
  bool follow_ = true;
};

void EngineCore::add(std::shared_ptr<HttpTransfer> t) {
  bool aborted;
  {
    std::lock_guard lock(t->mutex_);
    // An abort can be asked for before this command gets its turn. Its own removal then finds
    // nothing in `active_`, so the waiter has to be told from here.
    aborted = t->abort_requested_;
  }
  if (aborted) {
    t->complete(
        HttpError(HttpError::Kind::Cancelled, "request was cancelled", t->request_url_.as_str()));
    return;
  }
  CURLMcode rc = curl_multi_add_handle(multi_, t->easy_);
  if (rc != CURLM_OK) {
    t->complete(HttpError(HttpError::Kind::Request,
                          fmt::format("could not start request ({})", curl_multi_strerror(rc)),
                          t->request_url_.as_str()));
    return;
  }
  t->attached_ = true;
  t->last_activity_ = std::chrono::steady_clock::now();
  // The document's time counts from here, so time spent waiting in the command queue is not
  // charged to it.
  t->started_ = t->last_activity_;
  t->speed_marks_.clear();
  // `std::move` is only a cast here and the pointer is taken over inside `emplace`, so `t.get()`
  // is still valid whichever argument is evaluated first.
  active_.emplace(t.get(), std::move(t));
}

void EngineCore::remove(HttpTransfer* t, std::optional<HttpError> error) {
  auto it = active_.find(t);
  // The lookup makes a second removal harmless, such as an abort queued just before the transfer
  // finished by itself.
  if (it == active_.end()) return;
  // Without this reference the erase could destroy the transfer while the lines below still use
  // it.
  auto keep = std::move(it->second);
  active_.erase(it);
  curl_multi_remove_handle(multi_, t->easy_);
  t->attached_ = false;
  t->complete(std::move(error));
}

void EngineCore::unpause(HttpTransfer* t) {
  // The transfer may have finished between the reader's `take` and this command, and a detached
  // handle must not be resumed.
  if (!t->attached_) return;
  // The time the reader needed must not count as silence from the server.
  t->last_activity_ = std::chrono::steady_clock::now();
  // curl may deliver the held data from within this call, which enters `on_write`. That takes the
  // transfer's lock, so it must not be held here.
  curl_easy_pause(t->easy_, CURLPAUSE_CONT);
}

bool HttpTransfer::too_slow(std::chrono::steady_clock::time_point now) {
  // A limit of 0 turns the check off.
  if (low_speed_limit_ == 0) return false;
  // 60000 ms gives a mark every 3750 ms. The floor of 1 ms keeps very short times from rounding
  // down to a step of zero.
  auto step = std::max(low_speed_time_ / 16, std::chrono::milliseconds(1));
  if (speed_marks_.empty() || now - speed_marks_.back().first >= step)
    speed_marks_.emplace_back(now, received_);
  // The front is dropped only while the next mark is also old enough, so the window stays at least
  // one full low-speed time long and grows past it by little more than the marks' spacing.
  while (speed_marks_.size() > 1 && now - speed_marks_[1].first >= low_speed_time_)
    speed_marks_.pop_front();
  const auto& [since, bytes] = speed_marks_.front();
  // No verdict before a whole low-speed time has been observed, so a slow start alone does not
  // fail a transfer.
  if (now - since < low_speed_time_) return false;
  double seconds = std::chrono::duration<double>(now - since).count();
  // The limit is scaled by the time really measured, not the nominal one. With 1000 bytes a second
  // and a window of 62 s, 61000 bytes are too slow and 62000 pass.
  return static_cast<double>(received_ - bytes) < static_cast<double>(low_speed_limit_) * seconds;
}

void EngineCore::check_stalls() {
  auto now = std::chrono::steady_clock::now();
  // Victims are collected first and removed afterwards, because `remove` erases from `active_` and
  // would break the loop over it. Each transfer lands in at most one list, so no pointer is used
  // after its removal.
  std::vector<HttpTransfer*> stalled;
  std::vector<HttpTransfer*> silent;
  std::vector<HttpTransfer*> slow;
  std::vector<HttpTransfer*> late;
  for (auto& [t, keep] : active_) {
    // A document read whole has its time, however its bytes come.
    if (t->read_whole_.load() && now - t->started_ > t->document_timeout_) {
      // Tested before the pause, so a slow reader does not extend the document's time.
      late.push_back(t);
      continue;
    }
    bool paused;
    {
      std::lock_guard lock(t->mutex_);
      paused = t->paused_;
    }
    // A sink's body waits for its next chunk at most the chunk wait, once
    // the head is in.
    bool chunk_wait = t->sink_ && t->head_seen_;
    // A transfer paused because its reader is behind is neither stalled nor
    // slow.
    if (paused) {
      // Both clocks start again with every check during a pause, so after resuming the transfer
      // has its full time and the average does not include the gap.
      t->last_activity_ = now;
      t->speed_marks_.clear();
    } else if (now - t->last_activity_ > (chunk_wait ? t->chunk_wait_ : t->stall_timeout_)) {
      (chunk_wait ? silent : stalled).push_back(t);
    } else if (t->too_slow(now)) {
      slow.push_back(t);
    }
  }
  for (auto* t : late) {
    remove(t, HttpError(HttpError::Kind::Timeout,
                        fmt::format("operation timed out (document not complete after {} ms)",
                                    t->document_timeout_.count()),
                        t->request_url_.as_str()));
  }
  for (auto* t : slow) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t->low_speed_time_).count();
    remove(t, HttpError::low_speed(
                  fmt::format("transfer too slow (fewer than {} bytes a second for {} ms)",
                              t->low_speed_limit_, ms),
                  t->request_url_.as_str()));
  }
  for (auto* t : stalled) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t->stall_timeout_).count();
    remove(t, HttpError(HttpError::Kind::Timeout,
                        fmt::format("operation timed out (no data for {} ms)", ms),
                        t->request_url_.as_str()));
  }
  for (auto* t : silent) {
    {
      std::lock_guard lock(t->mutex_);
      // Must be set before `remove`, whose call to `complete` reads it when it chooses how the
      // delivery ended.
      t->stalled_ = true;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t->chunk_wait_).count();
    remove(t, HttpError(HttpError::Kind::Timeout,
                        fmt::format("operation timed out (no body chunk for {} ms)", ms),
                        t->request_url_.as_str()));
  }
}

HttpError http_transfer_error(int curl_code, std::string_view curl_text, const Url& request_url,
                              bool head) {
  // Cleaned once, up front, so every message built below from curl's text is free of queries and
  // user info.
  const std::string detail = trim(sanitize_detail(std::string(curl_text)));
  using K = HttpError::Kind;
  const std::string& url = request_url.as_str();
  // The cause in the client's words, then curl's where they add to them.
  auto make = [&](K kind, std::string text, bool with_detail = true) {
    // Callers pass false for `with_detail` when they have already worked curl's subject into the
    // text, which would otherwise appear twice.
    if (with_detail && !detail.empty()) text += " (" + curl_words(detail) + ")";
    return HttpError(kind, std::move(text), url);
  };
  const std::string host = request_url.host().value_or(std::string());
  std::optional<HttpError> error;
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      // `configure` has already rejected other schemes in the request itself, so this code can be
      // put down to a redirect.
      error = make(K::Redirect, "redirect to a scheme other than http or https refused");
      break;
    case CURLE_TOO_MANY_REDIRECTS: error = make(K::Redirect, "too many redirects"); break;
    case CURLE_URL_MALFORMAT: error = make(K::Builder, "invalid URL"); break;
    case CURLE_COULDNT_RESOLVE_HOST:
      error =
          make(K::Connect,
               "could not resolve host " + curl_subject(detail, "Could not resolve host: ", host),
               false);
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
      error =
          make(K::Connect,
               "could not resolve proxy " + curl_subject(detail, "Could not resolve proxy: ", ""),
               false);
      break;
    case CURLE_COULDNT_CONNECT: error = connect_error(detail, host, url); break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      error = make(K::Connect, fmt::format("TLS handshake with {} failed", host));
      break;
    case CURLE_OPERATION_TIMEDOUT:
      // curl's own words say what timed out and when.
      error = detail.empty() ? make(K::Timeout, "operation timed out")
                             : HttpError(K::Timeout, lower_first(curl_words(detail)), url);
      break;
    case CURLE_PARTIAL_FILE:
      // Part of the body had come, hence a body error; when nothing at all was received, the next
      // case makes it a request error.
      error = make(K::Body, "connection closed before message completed");
      break;
    case CURLE_GOT_NOTHING:
      error = make(K::Request, "connection closed before message completed");
      break;
    case CURLE_RECV_ERROR:
      // The same reset counts against the body once the head was in, and against the request
      // before that.
      error = make(head ? K::Body : K::Request, "connection reset while receiving");
      break;
    case CURLE_SEND_ERROR:
      error = make(K::Request, "connection error while sending the request");
      break;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: error = make(K::Request, "connection error"); break;
    case CURLE_BAD_CONTENT_ENCODING: error = make(K::Decode, "error decoding body"); break;
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
      // The callbacks return a short count when the transfer is aborted, and curl turns that into
      // a write error.
      error = HttpError(K::Cancelled, "request was cancelled", url);
      break;
    default: error = make(head ? K::Body : K::Request, "request failed"); break;
  }
  // Every case above, the default included, sets `error`, so the dereference is valid. A new case
  // must do the same.
  return std::move(*error);
}

void EngineCore::finished(CURL* easy, CURLcode code) {
  HttpTransfer* t = nullptr;
  // `configure` stored the transfer's address in the handle, which is how a finished handle leads
  // back to it.
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
  if (!t) return;
  std::optional<HttpError> error;
  if (code != CURLE_OK) {
    // The buffer has the specific text when curl wrote one; an empty buffer falls back to the
    // general wording for the code.
    std::string detail = t->errbuf_[0] ? std::string(t->errbuf_) : curl_easy_strerror(code);
    bool head;
    {
      // The lock ends with this block because `remove` leads to `complete`, which takes the same
      // lock.
      std::lock_guard lock(t->mutex_);
      head = t->head_ready_;
    }
    error = http_transfer_error(code, detail, t->request_url_, head);
  }
  remove(t, std::move(error));
}

void EngineCore::run() {
  auto last_check = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<std::function<void()>> cmds;
    {
      std::lock_guard lock(mutex_);
      // Cleared in the same locked section that takes the commands: from here on a `post` needs no
      // wake-up, since the queue is looked at again before the next poll.
      polling_ = false;
      if (stop_) break;
      cmds.swap(commands_);
    }
    // Run without the lock, so a command may itself post another.
    for (auto& c : cmds) c();
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      // `finished` detaches the handle, after which curl's message is no longer valid; its fields
      // are therefore read as arguments before the call.
      if (msg->msg == CURLMSG_DONE) finished(msg->easy_handle, msg->data.result);
    }
    auto now = std::chrono::steady_clock::now();
    // A busy lane may turn far more often than this, and each check walks all attached transfers.
    if (now - last_check >= std::chrono::milliseconds(50)) {
      last_check = now;
      check_stalls();
    }
    {
      std::lock_guard lock(mutex_);
      // The queue test and `polling_` share one locked section, so a command either is seen here
      // or finds `polling_` set and sends a wake-up. One sent before the poll begins makes the
      // poll return at once, so none is lost.
      if (stop_ || !commands_.empty()) continue;
      polling_ = true;
      woken_ = false;
    }
    // With transfers attached the lane wakes every 50 ms to let the stall checks run; an idle lane
    // has nothing to time.
    curl_multi_poll(multi_, nullptr, 0, active_.empty() ? 1000 : 50, nullptr);
  }
  // Shutting down: start what was still queued, then fail all of it.
  std::vector<std::function<void()>> cmds;
  {
    std::lock_guard lock(mutex_);
    cmds.swap(commands_);
  }
  // Queued `add` commands still run, so their transfers reach `active_` and are failed below with
  // the rest; skipping them would leave their waiters without an answer.
  for (auto& c : cmds) c();
  // Moved to a local, which also drops the references between core and transfers that would
  // otherwise keep both alive.
  auto left = std::move(active_);
  for (auto& [t, keep] : left) {
    curl_multi_remove_handle(multi_, t->easy_);
    t->attached_ = false;
    t->complete(
        HttpError(HttpError::Kind::Cancelled, "HTTP engine stopped", t->request_url_.as_str()));
  }
}

// ---------------------------------------------------------------------------
// Transfer.

Result<void, HttpError> HttpTransfer::configure(const HttpRequest& req,
                                                const HttpClientOptions& opt) {
  // Runs on the caller's thread before the engine knows the transfer, so it takes no lock and can
  // report its errors directly.
  const std::string& url = req.url.as_str();
  const std::string& scheme = req.url.scheme();
  if (scheme.empty()) return Err(HttpError(HttpError::Kind::Builder, "invalid URL", url));
  if (scheme != "http" && scheme != "https")
    return Err(HttpError(HttpError::Kind::Builder,
                         fmt::format("URL scheme {} is not allowed (only http and https)", scheme),
                         url));
  easy_ = curl_easy_init();
  if (!easy_) return Err(HttpError(HttpError::Kind::Builder, "could not create request", url));
  auto* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
  // Keeps curl from using signals for timeouts, which do not work in a program with many threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Applies the same restriction to redirect targets, which the scheme check above does not see.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, opt.max_redirects);
  // HTTP/2 is negotiated over TLS only; plain http stays with HTTP/1.1.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024);
  // At least 1 ms, because curl reads 0 as its own default timeout, not as no time.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<int64_t>(1, opt.connect_timeout.count())));
  // This and the other clamped times feed `check_stalls`; the floor keeps a zero or negative
  // option from failing a transfer instantly.
  stall_timeout_ = std::max(opt.stall_timeout, std::chrono::milliseconds(1));
  low_speed_limit_ = opt.low_speed_limit;
  low_speed_time_ = std::max(opt.low_speed_time, std::chrono::milliseconds(1));
  document_timeout_ = std::max(opt.document_timeout, std::chrono::milliseconds(1));
  if (opt.total_timeout)
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(opt.total_timeout->count()));
  if (!opt.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, opt.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  for (const auto& [k, v] : req.headers) {
    // curl sends a field with an empty value only when it is written "Name;". The form "Name:"
    // would remove the field instead.
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    headers_list_ = curl_slist_append(headers_list_, line.c_str());
  }
  // libcurl adds "Expect: 100-continue" to large POSTs; servers that do not
  // answer it only add a delay.
  headers_list_ = curl_slist_append(headers_list_, "Expect:");
  // curl keeps the pointer and does not copy the list, so it is freed only in the destructor.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_list_);

  if (req.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (req.method == "POST") {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else {
      // This changes only the method's name on the request line; the body is set up below as for a
      // POST.
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    // POST and PUT set even an empty body explicitly, since a POST without one would make curl ask
    // its read callback for data. Other methods, such as DELETE, get a body only when there is
    // one.
    if (!req.body.empty() || req.method == "POST" || req.method == "PUT") {
      // The size must come before the copy, which uses it. Otherwise curl would measure the body
      // as a C string and cut it at the first zero byte.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, req.body.c_str());
    }
  }
  return {};
}

void HttpTransfer::fill_head_locked() {
  // Called with the lock held, from the head's last line, from the first body data and from
  // completion; the first call wins. A transfer that failed before any response thus still gets an
  // effective address.
  if (head_ready_) return;
  head_ready_ = true;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
  char* eff = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &eff);
  // The client follows only what it parsed itself; a text it cannot give
  // back as a URL leaves the address that was asked for.
  effective_url_ = request_url_;
  if (eff) {
    if (auto parsed = Url::parse(eff)) effective_url_ = std::move(*parsed);
  }
}

void HttpTransfer::notify_locked(std::unique_lock<std::mutex>& lock) {
  ++version_;
  // Taking the waiter out under the lock means it is resumed once, either here or by a
  // cancellation. The reset is needed because a moved-from optional still counts as filled.
  auto w = std::move(waiter_);
  waiter_.reset();
  // The lock is gone when this returns, so callers must not touch guarded state afterwards.
  lock.unlock();
  if (w) w->resume();
}

size_t HttpTransfer::on_write(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t len = size * n;
  t->last_activity_ = std::chrono::steady_clock::now();
  if (t->sink_) {
    // Straight from libcurl's buffer; a refusal aborts with a write error.
    if (t->sink_refused_ || !t->sink_->write(std::string_view(data, len))) {
      // Kept, so that the sink is not offered any more data after it has refused once.
      t->sink_refused_ = true;
      return 0;
    }
    t->received_ += len;
    return len;
  }
  std::unique_lock lock(t->mutex_);
  if (t->abort_requested_) return 0;  // aborts with a write error
  t->fill_head_locked();
  // Checked before storing, so the buffer may pass the limit by one delivery: at 1048575 bytes the
  // data is still taken, at 1048576 curl is paused. curl keeps the refused data and delivers it
  // again after the resume, which is why it is not counted here.
  if (t->buffered_ >= kBufferLimit) {
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->chunks_.emplace_back(data, len);
  t->buffered_ += len;
  t->received_ += len;
  t->notify_locked(lock);
  return len;
}

size_t HttpTransfer::on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<HttpTransfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  t->last_activity_ = std::chrono::steady_clock::now();
  t->received_ += len;
  std::unique_lock lock(t->mutex_);
  if (t->head_ready_) return len;  // trailers
  if (line.starts_with("HTTP/")) {
    // A new status line starts another response, so fields of an interim answer or a followed
    // redirect do not mix with the final ones.
    t->headers_.clear();
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &code);
    bool interim = code < 200;
    // Only these codes together with a `Location` are followed. A 304, or a 302 without the field,
    // is the final head and is reported at once.
    bool redirect = (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
                    t->follow_ && find_header(t->headers_, "Location").has_value();
    if (!interim && !redirect) {
      t->fill_head_locked();
      t->head_seen_ = true;
      if (!t->sink_) {
        t->notify_locked(lock);
      } else {
        long status = t->status_;
        // The sink is called without the lock. Reading `headers_` is still sound, because nothing
        // changes it once the head is marked ready.
        lock.unlock();
        // A length other than the line's aborts with a write error.
        if (!t->sink_->begin(status, t->headers_)) {
          t->sink_refused_ = true;
          return 0;
        }
      }
    }
  } else {
    auto colon = line.find(':');
    // Split at the first colon, so "Date: 12:30" gives "Date" and "12:30". A line without a colon
    // is dropped.
    if (colon != std::string_view::npos)
      t->headers_.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return len;
}

void HttpTransfer::complete(std::optional<HttpError> error) {
  // On the engine thread; a sink that took a whole body ends first.
  bool whole = sink_ && !sink_refused_ && !error;
  if (whole) {
    std::lock_guard lock(mutex_);
    whole = !error_;
  }
  // Called without the lock and before the delivery is published, so the waiter cannot resume
  // before the sink has ended.
  if (whole) sink_->end();
  std::unique_lock lock(mutex_);
  if (easy_) fill_head_locked();
  done_ = true;
  // The first error stays; a later one does not replace it.
  if (error && !error_) error_ = std::move(error);
  if (sink_) {
    HttpDelivery d;
    // The order matters: a refusal and a stall also leave an error behind, so testing `error_`
    // first would report both as failures.
    if (sink_refused_) {
      d.end = HttpDelivery::End::Refused;
    } else if (stalled_) {
      d.end = HttpDelivery::End::Stalled;
    } else if (error_) {
      d.end = HttpDelivery::End::Failed;
      d.error = *error_;
    }
    delivery_ = std::move(d);
    delivered_ = true;
  }
  notify_locked(lock);
}

HttpTransfer::Take HttpTransfer::take() {
  Take out;
  std::unique_lock lock(mutex_);
  // Buffered data is handed out before the end or an error is looked at, so a reader gets every
  // byte received ahead of a failure.
  if (!chunks_.empty()) {
    out.kind = Take::Chunk;
    // A single chunk is moved out without a copy; several are joined into one string reserved at
    // its full size.
    if (chunks_.size() == 1) {
      out.chunk = std::move(chunks_.front());
    } else {
      out.chunk.reserve(buffered_);
      for (auto& c : chunks_) out.chunk += c;
    }
    chunks_.clear();
    buffered_ = 0;
    // Read before the flag is cleared. A finished transfer needs no resume, and curl may be
    // resumed on the engine thread only, hence the command.
    bool resume = paused_ && !done_;
    paused_ = false;
    lock.unlock();
    if (resume) {
      auto self = shared_from_this();
      engine_->post([self] { self->engine_->unpause(self.get()); });
    }
    return out;
  }
  if (done_) {
    if (error_) {
      out.kind = Take::Failed;
      out.error = *error_;
    } else {
      out.kind = Take::End;
    }
    return out;
  }
  out.kind = Take::Wait;
  // Taken under the same lock as the look at the queue, so anything that arrives later has a
  // different version and ends the wait.
  out.seen = version_;
  return out;
}

HttpTransfer::Head HttpTransfer::head_state() {
  std::lock_guard lock(mutex_);
  Head h;
  // A transfer that has already failed counts as failed even when its head had arrived.
  if (done_ && error_) {
    h.error = *error_;
  } else {
    h.ready = head_ready_ || done_;
  }
  h.seen = version_;
  return h;
}

HttpTransfer::Delivery HttpTransfer::delivery_state() {
  std::lock_guard lock(mutex_);
  Delivery d;
  d.seen = version_;
  // Only `complete` sets this, and only in sink mode, so waiting for it on a transfer without a
  // sink would not end.
  d.ended = delivered_;
  if (d.ended) d.result = delivery_;
  return d;
}

// Callers loop around this: look at the state, wait with the version seen, look again. A wake-up
// says only that something changed, not what.
Task<void> HttpTransfer::wait_change(uint64_t seen) {
  // Not a coroutine itself: the operation object is the awaitable.
  return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [self = shared_from_this(), seen](auto handler) {
        auto ex = asio::get_associated_executor(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto state = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
        // Runs once, often on the engine thread. The resumed coroutine may
        // end its io_context at once, so this side must have dropped every
        // executor copy before the handler runs: the gate holds it back until
        // then. The window is a few instructions, so the handler spins on
        // it before it sleeps, and opening it costs no call into the kernel
        // unless the handler sleeps (a mutex here put the woken thread to
        // sleep on most resumes).
        auto resume = [state = std::move(state), ex = std::move(ex), slot]() mutable {
          auto gate = std::make_shared<std::atomic<bool>>(false);
          {
            // The inner scope ends this copy of the executor before the gate opens, which is the
            // point of the gate.
            auto target = std::move(ex);
            asio::post(target, [state = std::move(state), slot, gate]() mutable {
              gate->wait(false, std::memory_order_acquire);
              // Disconnects the cancellation, so that a later signal does not act on a wait that
              // is already over.
              if (slot.is_connected()) slot.clear();
              if (*state) {
                // The handler is moved to the stack and its shared storage emptied before the
                // call, since the call may resume code that tears down what surrounds it.
                auto h = std::move(**state);
                state->reset();
                std::move(h)();
              }
            });
          }
          // The release store pairs with the acquire wait above, so everything this side did is
          // visible before the handler goes on.
          gate->store(true, std::memory_order_release);
          gate->notify_one();
        };
        std::unique_lock lock(self->mutex_);
        // The change may have come between the caller's look and this lock; waiting for another
        // could then take forever.
        if (self->version_ != seen) {
          lock.unlock();
          resume();
          return;
        }
        if (slot.is_connected()) {
          // A weak pointer, so a registered cancellation does not keep the transfer alive.
          std::weak_ptr<HttpTransfer> weak = self;
          slot.assign([weak](asio::cancellation_type) {
            if (auto t = weak.lock()) {
              std::unique_lock lock(t->mutex_);
              // Whoever takes the waiter under the lock resumes it, so cancellation and
              // notification cannot both do so. The lock is released before `abort`, which takes
              // it again.
              auto w = std::move(t->waiter_);
              t->waiter_.reset();
              lock.unlock();
              t->abort();
              if (w) w->resume();
            }
          });
        }
        // Stored under the lock held since the version test, so no notification can slip in
        // between.
        self->waiter_ = Waiter{MoveFn(std::move(resume))};
      },
      asio::use_awaitable);
}

// ---------------------------------------------------------------------------
// Stream and client.

HttpBodyStream::HttpBodyStream(std::shared_ptr<HttpTransfer> transfer)
    : transfer_(std::move(transfer)) {
  // The engine thread may be writing these fields. They are a snapshot: a stream built before the
  // head is ready holds empty ones.
  std::lock_guard lock(transfer_->mutex_);
  status_ = transfer_->status_;
  headers_ = transfer_->headers_;
  effective_url_ = transfer_->effective_url_;
}

HttpBodyStream::HttpBodyStream(HttpBodyStream&&) noexcept = default;
HttpBodyStream& HttpBodyStream::operator=(HttpBodyStream&& other) noexcept {
  if (this != &other) {
    // The transfer being replaced would otherwise go on receiving with no reader.
    if (transfer_) transfer_->abort();
    transfer_ = std::move(other.transfer_);
    capped_ = other.capped_;
    status_ = other.status_;
    headers_ = std::move(other.headers_);
    effective_url_ = std::move(other.effective_url_);
  }
  return *this;
}

HttpBodyStream::~HttpBodyStream() {
  // Dropping a stream early stops its download; for a finished transfer the abort does nothing. A
  // moved-from stream has no transfer left.
  if (transfer_) transfer_->abort();
}

Task<Result<std::optional<std::string>, HttpError>> HttpBodyStream::next() {
  // Locals stay at function scope and each path has one co_return: g++ 12
  // mishandles co_return out of nested scopes with non-trivial locals.
  std::shared_ptr<HttpTransfer> t = transfer_;
  // An empty optional means the end of the body, which is also what a moved-from stream reports.
  Result<std::optional<std::string>, HttpError> out{std::nullopt};
  if (t) {
    HttpTransfer::Take take = t->take();
    while (take.kind == HttpTransfer::Take::Wait) {
      co_await t->wait_change(take.seen);
      take = t->take();
    }
    if (take.kind == HttpTransfer::Take::Chunk) {
      out = std::optional<std::string>(std::move(take.chunk));
    } else if (take.kind == HttpTransfer::Take::Failed) {
      out = Err(std::move(*take.error));
    }
  }
  co_return out;
}

namespace {

// Whether the head announces a body of more than `max_bytes`.
bool announced_larger(const HttpHeaders& headers, uint64_t max_bytes) {
  auto announced = find_header(headers, "Content-Length");
  if (!announced) return false;
  const char* end = announced->data() + announced->size();
  uint64_t length = 0;
  auto [stop, ec] = std::from_chars(announced->data(), end, length);
  // A length that does not fit 64 bits is larger than any cap.
  if (ec == std::errc::result_out_of_range) return true;
  // The whole value must be one number: "12, 12" leaves text behind and announces nothing. The
  // count kept by `next_capped` still applies then.
  return ec == std::errc{} && stop == end && length > max_bytes;
}

HttpError body_too_large(uint64_t max_bytes, const Url& url) {
  return HttpError(HttpError::Kind::Body,
                   fmt::format("response body is larger than {} bytes", max_bytes), url.as_str());
}

}  // namespace

Task<Result<std::optional<std::string>, HttpError>> HttpBodyStream::next_capped(
    uint64_t max_bytes) {
  auto chunk = co_await next();
  if (chunk && *chunk) {
    const uint64_t size = (*chunk)->size();
    // Written as a subtraction because a sum could wrap around. With a cap of 100 and 90 bytes
    // taken, a chunk of 11 is refused and one of 10 passes. The first test keeps the difference
    // from going below zero when a call passes a smaller cap than an earlier one.
    if (capped_ > max_bytes || size > max_bytes - capped_) {
      chunk = Err(body_too_large(max_bytes, effective_url_));
    } else {
      capped_ += size;
    }
  }
  co_return chunk;
}

Task<Result<std::string, HttpError>> HttpBodyStream::read_all(uint64_t max_bytes) {
  std::string body;
  // Refuses before any body is read when the head already says it is too large.
  if (announced_larger(headers_, max_bytes))
    co_return Err(body_too_large(max_bytes, effective_url_));
  // From now on `check_stalls` holds the transfer to its document time, counted from its start and
  // not from this call.
  if (transfer_) transfer_->read_whole_.store(true);
  for (;;) {
    auto chunk = co_await next_capped(max_bytes);
    if (!chunk) co_return Err(std::move(chunk.error()));
    if (!*chunk) break;
    if (body.empty()) {
      // The first chunk becomes the body without a copy, which covers a body that arrives in one
      // piece.
      body = std::move(**chunk);
    } else {
      body += **chunk;
    }
  }
  co_return body;
}

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), engine_(shared_http_engine()) {}

HttpClient::HttpClient(HttpClientOptions options, std::shared_ptr<HttpEngine> engine)
    : options_(std::move(options)), engine_(std::move(engine)) {}

Task<Result<HttpBodyStream, HttpError>> HttpClient::open(HttpRequest request) const {
  auto t = std::make_shared<HttpTransfer>(engine_->core(request.lane), request.url);
  // Nothing has been posted yet, so a bad request fails here without involving the engine.
  if (auto r = t->configure(request, options_); !r) co_return Err(std::move(r.error()));
  if (!t->engine_->post([t] { t->engine_->add(t); }))
    co_return Err(
        HttpError(HttpError::Kind::Cancelled, "HTTP engine stopped", t->request_url_.as_str()));
  // Owned from here on, so that a cancelled or dropped wait aborts it.
  HttpBodyStream stream(t);
  for (;;) {
    HttpTransfer::Head head = t->head_state();
    // Returning drops `stream`, whose destructor asks for an abort; for a failed transfer that
    // does nothing.
    if (head.error) co_return Err(std::move(*head.error));
    if (head.ready) break;
    co_await t->wait_change(head.seen);
  }
  // A new stream is built because `stream` copied its status and headers before they had arrived.
  // Moving the transfer out leaves the old one nothing to abort.
  co_return HttpBodyStream(std::move(stream.transfer_));
}

Task<HttpDelivery> HttpClient::fetch(HttpRequest request, std::shared_ptr<HttpBodySink> sink,
                                     std::chrono::milliseconds chunk_wait) const {
  auto t = std::make_shared<HttpTransfer>(engine_->core(request.lane), request.url);
  HttpDelivery out;
  out.end = HttpDelivery::End::Failed;
  auto configured = t->configure(request, options_);
  bool started = false;
  if (!configured) {
    out.error = std::move(configured.error());
  } else {
    // Set before the post, since the callbacks test `sink_` without a lock to choose their mode.
    t->sink_ = std::move(sink);
    t->chunk_wait_ = std::max(chunk_wait, std::chrono::milliseconds(1));
    started = t->engine_->post([t] { t->engine_->add(t); });
    if (!started)
      out.error =
          HttpError(HttpError::Kind::Cancelled, "HTTP engine stopped", t->request_url_.as_str());
  }
  if (started) {
    // A wait that is dropped rather than cancelled stops the transfer too.
    struct AbortUnlessDone {
      HttpTransfer* t;
      // After a normal end the transfer is already done and this has no effect.
      ~AbortUnlessDone() { t->abort(); }
    } abort_unless_done{t.get()};
    HttpTransfer::Delivery state = t->delivery_state();
    // In sink mode neither the head nor the body wakes this loop; only completion does, or a
    // cancellation of the wait.
    while (!state.ended) {
      co_await t->wait_change(state.seen);
      state = t->delivery_state();
    }
    out = std::move(state.result);
  }
  co_return out;
}

Task<Result<HttpResponse, HttpError>> HttpClient::send(HttpRequest request) const {
  // Read first, because the request is moved away in the next line.
  const uint64_t max_body = request.max_body;
  auto opened = co_await open(std::move(request));
  if (!opened) co_return Err(std::move(opened.error()));
  auto body = co_await opened->read_all(max_body);
  // Leaving here destroys the opened stream, which aborts what is left of a body that was too
  // large.
  if (!body) co_return Err(std::move(body.error()));
  HttpResponse r;
  // The status is passed on as it is: a 404 is a response here, and becomes an error only through
  // `error_for_status`.
  r.status = opened->status();
  r.headers = opened->headers();
  r.effective_url = opened->effective_url();
  r.body = std::move(*body);
  co_return r;
}

size_t default_http_lanes() {
  // Half the hardware threads, within the bounds: 16 threads ask for 8 lanes. The count may be
  // reported as 0 when unknown, which gives 1.
  return std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, kMaxHttpLanes);
}

std::shared_ptr<HttpEngine> shared_http_engine() {
  // Built on first use, with later callers sharing it; the language guarantees a single
  // initialisation even when threads race here.
  static std::shared_ptr<HttpEngine> engine = std::make_shared<HttpEngine>(default_http_lanes());
  return engine;
}

std::shared_ptr<HttpEngine> make_http_engine(size_t lanes) {
  // Has its own threads and connections, and stops when the last holder of the pointer lets go.
  return std::make_shared<HttpEngine>(lanes);
}

}  // namespace korvel
