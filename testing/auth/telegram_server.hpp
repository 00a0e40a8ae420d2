/*
 * Plays the server half of a bot login over loopback HTTP: a start reply hands out a code and an
 * intermediate token, polls go through a replaceable callback, and the profile reply depends on
 * the bearer token. The constructors register handlers that hold `this`, so the object has to
 * outlive the requests they answer. The counters are atomic and `mutex` guards the last poll's
 * details, but the callbacks and `valid_token` are read without a lock, so set them before
 * requests arrive.
 */
#pragma once
// A loopback Telegram bot login server (/info, /login/start, /login/poll,
// /login/profile) for the sign-in tests; included by tests only.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/http_server.hpp"

namespace korvel::testing {

inline constexpr const char* kTelegramProfile =
    R"({"uuid":"e9df5bd128bb31c68eb04ad41f47d874","username":"Steve","x":1})";

// A bot login server: /info, /login/start, /login/poll, /login/profile, on
// a server of its own or below `prefix` of a shared one.
struct TelegramServer {
  // Declared before `fake` because members are initialised in declaration order and `fake` may
  // bind to `*own`; null when the server is shared.
  std::unique_ptr<HttpTestServer> own;
  HttpTestServer& fake;
  std::atomic<int> logins{0};
  std::atomic<int> polls{0};
  std::function<void(int poll, CannedResponse&)> on_poll = [](int, CannedResponse& res) {
    res.set_content(R"({"user":{"access_token":"tg-token"}})", "application/json");
  };
  std::string valid_token = "tg-token";
  std::mutex mutex;
  std::string poll_body;
  std::string poll_type;
  std::function<void(int login, CannedResponse&)> on_start = [](int n, CannedResponse& res) {
    // Doubled braces are fmt's escape for literal ones, so login 1 gets code1 and it1, login 2
    // gets code2 and it2.
    res.set_content(fmt::format(R"({{"code":"code{}","intermediate_token":"it{}"}})", n, n),
                    "application/json");
  };

  // Not filtered by prefix: on a shared server, requests to other services are listed too.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) out.push_back(r.path);
    return out;
  }

  explicit TelegramServer(const std::string& prefix = "")
      : own(std::make_unique<HttpTestServer>()), fake(*own) {
    install(prefix);
  }
  TelegramServer(HttpTestServer& shared, const std::string& prefix) : fake(shared) {
    install(prefix);
  }
  // An own server stops before the callbacks its handlers run go.
  ~TelegramServer() {
    if (own) own->stop();
  }
  TelegramServer(const TelegramServer&) = delete;
  TelegramServer& operator=(const TelegramServer&) = delete;

 private:
  void install(const std::string& prefix) {
    auto answer = [](std::function<void(CannedResponse&)> fill) {
      return [fill](const ServerRequest&) {
        CannedResponse res;
        fill(res);
        return res;
      };
    };
    fake.set_handler(prefix + "/info", answer([](CannedResponse& res) {
                       res.set_content(R"({"bot_username":"korvel_bot"})", "application/json");
                     }));
    fake.set_handler(prefix + "/login/start",
                     answer([this](CannedResponse& res) { on_start(++logins, res); }));
    fake.set_handler(prefix + "/login/poll", [this](const ServerRequest& req) {
      {
        std::lock_guard lock(mutex);
        poll_body = req.body;
        poll_type = req.header("Content-Type").value_or("");
      }
      CannedResponse res;
      // The lock is released by now, so a callback may take `mutex` itself; the first poll sees 1.
      on_poll(++polls, res);
      return res;
    });
    fake.set_handler(prefix + "/login/profile", [this](const ServerRequest& req) {
      CannedResponse res;
      if (req.header("Authorization").value_or("") != "Bearer " + valid_token) {
        res.status = 401;
        return res;
      }
      res.set_content(kTelegramProfile, "application/json");
      return res;
    });
  }
};

}  // namespace korvel::testing
