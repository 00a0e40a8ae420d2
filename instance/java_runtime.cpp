/*
 * Maps each JavaRuntime field to a JSON key of the same name and defines the codecs for one
 * runtime and for a list of them.
 */
#include "instance/java_runtime.hpp"
#include "utils/json.hpp"
#include "utils/json_url.hpp"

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

// These must follow the Record specialization, which has to be declared before its first use.
KORVEL_JSON_DEFINE_CODEC(korvel::JavaRuntime, json::RecordCodec<korvel::JavaRuntime>)
KORVEL_JSON_DEFINE_CODEC(std::vector<korvel::JavaRuntime>, json::VectorCodec<korvel::JavaRuntime>)
