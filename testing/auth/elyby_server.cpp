#include "testing/auth/elyby_server.hpp"

#include <httplib.h>

// The client apart, so that the fakes' includers do not read httplib.
namespace korvel::testing {

BrowserReply ElyBrowser::get(const std::string& target) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(false);
  client.set_url_encode(false);
  auto res = client.Get(target);
  if (!res) return {};
  return BrowserReply{res->status, res->body, res->get_header_value("Location")};
}

}  // namespace korvel::testing
