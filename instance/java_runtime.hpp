#pragma once
// A Java runtime that an instance metadata document offers for download.

#include <string>

#include "utils/json_url.hpp"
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

template <>
struct korvel::json::Record<korvel::JavaRuntime> {
  static constexpr std::string_view name = "JavaRuntime";
  static constexpr auto fields =
      std::tuple{json::required("name", &JavaRuntime::name),
                 json::required("version", &JavaRuntime::version),
                 json::required("os", &JavaRuntime::os),
                 json::required("arch", &JavaRuntime::arch),
                 json::required("archive_type", &JavaRuntime::archive_type),
                 json::required("url", &JavaRuntime::url).with<json::UrlMessageOnlyCodec>()};
};
