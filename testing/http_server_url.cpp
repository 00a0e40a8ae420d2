// Apart from the server itself, so that a change to the URL type does not
// rebuild the server.
#include <stdexcept>

#include "testing/http_server.hpp"
#include "utils/url.hpp"

namespace korvel::testing {

Url HttpTestServer::url_of(std::string_view path) const {
  auto parsed = Url::parse(url(path));
  if (!parsed) throw std::invalid_argument("not a URL: " + url(path));
  return std::move(*parsed);
}

}  // namespace korvel::testing
