/*
 * Reads and writes a ModEntry as JSON: mod_id and object are required, an absent os list reads as
 * empty, and an empty one is not written.
 */
#include "instance/mod_entry.hpp"
#include "utils/json.hpp"
#include "utils/json_url.hpp"

template <>
struct korvel::json::Record<korvel::ModEntry> {
  static constexpr std::string_view name = "ModEntry";
  static constexpr auto fields = std::tuple{json::required("mod_id", &ModEntry::mod_id),
                                            json::required("object", &ModEntry::object),
                                            json::defaulted("os", &ModEntry::os).skip_if_empty()};
};

KORVEL_JSON_DEFINE_CODEC(korvel::ModEntry, json::RecordCodec<korvel::ModEntry>)
