#pragma once
// A loopback Ely.by: the token and account endpoints, and a stand-in
// browser that follows a sign-in link to the launcher's callback server.
// Included by tests only.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/http_server.hpp"

namespace korvel::testing {

// The Ely.by token and account endpoints, on a server of their own or on a
// shared one.
struct ElyServer {
  std::unique_ptr<HttpTestServer> own;
  HttpTestServer& fake;
  std::mutex mutex;
  std::vector<std::string> exchanges;  // bodies of the token requests
  std::string info_body =
      R"({"id":7,"uuid":"5bd670ce-29c8-3369-a8a1-10ce44c7259e","username":"Alex"})";

  ElyServer() : own(std::make_unique<HttpTestServer>()), fake(*own) { install(); }
  explicit ElyServer(HttpTestServer& shared) : fake(shared) { install(); }

  std::vector<std::string> exchanged() {
    std::lock_guard lock(mutex);
    return exchanges;
  }

 private:
  void install() {
    fake.set_handler("/api/oauth2/v1/token", [this](const ServerRequest& req) {
      CannedResponse res;
      std::string code = req.form()["code"];
      {
        std::lock_guard lock(mutex);
        exchanges.push_back(req.body);
      }
      if (code == "bad") {
        res.status = 400;
        res.set_content(R"({"error":"invalid_request"})", "application/json");
      } else if (code == "grant") {
        res.status = 400;
        res.set_content(R"({"error":"invalid_grant"})", "application/json");
      } else if (code == "lower") {
        res.set_content(R"({"access_token":"t","token_type":"bearer"})", "application/json");
      } else if (code == "number") {
        res.set_content(R"({"access_token":5,"token_type":"Bearer"})", "application/json");
      } else if (code == "odd") {
        res.set_content(
            R"({"error":"invalid_request","access_token":"ely-token","token_type":"Bearer"})",
            "application/json");
      } else if (code == "page") {
        res.set_content("<html>ely-secret</html>", "text/html");
      } else {
        res.set_content(R"({"access_token":"ely-token","token_type":"Bearer","expires_in":3600})",
                        "application/json");
      }
      return res;
    });
    fake.set_handler("/api/account/v1/info", [this](const ServerRequest& req) {
      CannedResponse res;
      if (req.header("Authorization").value_or("") != "Bearer ely-token") {
        res.status = 401;
        return res;
      }
      res.set_content(info_body, "application/json");
      return res;
    });
  }
};

struct BrowserReply {
  int status = 0;  // 0: the connection closed without a reply
  std::string body;
  std::string location;
};

// Acts as the browser once the sign-in has opened its authorize URL.
struct ElyBrowser {
  std::string authorize;
  int port = 0;
  std::string state;
  std::vector<BrowserReply> replies;
  std::thread thread;

  ~ElyBrowser() {
    if (thread.joinable()) thread.join();
  }

  void take(const std::string& url) {
    authorize = url;
    auto r = url.find("redirect_uri=http://localhost:");
    port = std::stoi(url.substr(r + 30));
    state = url.substr(url.find("&state=") + 7);
  }

  // GET of `target` on the launcher's callback port.
  BrowserReply get(const std::string& target);

  // The callback target that hands `code` back with the link's state.
  std::string callback(const std::string& code) const {
    return "/?code=" + code + "&state=" + state;
  }
};

}  // namespace korvel::testing
