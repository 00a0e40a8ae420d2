#pragma once
// A Java runtime that an instance metadata document offers for download.

#include <string>
#include <vector>

#include "utils/json_codec.hpp"
#include "utils/url.hpp"

namespace korvel {

struct JavaRuntime {
  std::string name;     // archive file name, ending in "." + archive_type
  std::string version;  // Java major version as decimal text
  std::string os;
  std::string arch;
  std::string archive_type;  // "tar.gz"; anything else is a zip
  Url url;

  bool operator==(const JavaRuntime&) const = default;
};

}  // namespace korvel

KORVEL_JSON_CODEC(korvel::JavaRuntime);
KORVEL_JSON_CODEC(std::vector<korvel::JavaRuntime>);
