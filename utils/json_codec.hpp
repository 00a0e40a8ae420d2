#pragma once
// The light face of the JSON layer: what a record's header declares and what
// a reader or writer of whole documents calls. The codec machinery itself
// (utils/json.hpp) is included only where codecs are defined, so that each
// record's reader and writer are compiled once, in the record's own file:
//
//   // library.hpp
//   struct Library { ... };
//   KORVEL_JSON_CODEC(korvel::Library);
//
//   // library.cpp
//   template <> struct korvel::json::Record<korvel::Library> { ... };
//   KORVEL_JSON_DEFINE_CODEC(korvel::Library, json::RecordCodec<Library>);
//
// Any file may then call json_read<Library>(text) or json_write(library)
// with this header alone.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "utils/error.hpp"
#include "utils/json_error.hpp"

namespace korvel {

// A generic JSON value for the few places that keep arbitrary JSON
// (utils/json_value.hpp). Objects keep their members in document order; a
// repeated key keeps its first place and the later value. Numbers keep the
// reader's kind: unsigned, negative integer or floating.
using JsonValue = nlohmann::ordered_json;

namespace json {

class Reader;
class Writer;

template <class T>
struct Codec;

namespace detail {

using ReadFn = bool (*)(Reader&, void*);
using WriteFn = void (*)(Writer&, const void*);

template <class T>
bool read_erased(Reader& r, void* out) {
  return Codec<T>::read(r, *static_cast<T*>(out));
}
template <class T>
void write_erased(Writer& w, const void* value) {
  Codec<T>::write(w, *static_cast<const T*>(value));
}

// Reads one document into `out` with `read`; only blanks may follow it.
Result<void, JsonError> read_document(std::string_view text, ReadFn read, void* out);
// Appends the compact (or pretty) form of `value` to `out`.
void write_document(std::string& out, bool pretty, WriteFn write, const void* value);

}  // namespace detail
}  // namespace json

// Reads one document into T; only blanks may follow it.
template <class T>
Result<T, JsonError> json_read(std::string_view text) {
  T out{};
  auto read = json::detail::read_document(text, &json::detail::read_erased<T>, &out);
  if (!read) return Err(std::move(read.error()));
  return out;
}

// Compact JSON: no blanks, no line break at the end.
template <class T>
std::string json_write(const T& value) {
  std::string out;
  out.reserve(128);
  json::detail::write_document(out, false, &json::detail::write_erased<T>, &value);
  return out;
}

// Appends the compact form to `out`.
template <class T>
void json_write_to(std::string& out, const T& value) {
  json::detail::write_document(out, false, &json::detail::write_erased<T>, &value);
}

// Two-space indented, ": " after keys, empty containers as [] and {}, no
// line break at the end.
template <class T>
std::string json_write_pretty(const T& value) {
  std::string out;
  json::detail::write_document(out, true, &json::detail::write_erased<T>, &value);
  return out;
}

}  // namespace korvel

// Declares the codec of T, whose reader and writer are defined once, in T's
// own file, by KORVEL_JSON_DEFINE_CODEC. Used at namespace scope outside any
// namespace, with T fully qualified.
#define KORVEL_JSON_CODEC(T)                                      \
  template <>                                                     \
  struct korvel::json::Codec<T> {                                 \
    static bool read(::korvel::json::Reader& r, T& out);          \
    static void write(::korvel::json::Writer& w, const T& value); \
    static std::string expecting();                               \
  }

// Defines the codec declared by KORVEL_JSON_CODEC(T) through `Impl` (for
// instance json::RecordCodec<T>, json::EnumCodec<T>, json::TaggedCodec<T> or
// json::UntaggedCodec<T>).
#define KORVEL_JSON_DEFINE_CODEC(T, ...)                                          \
  bool korvel::json::Codec<T>::read(::korvel::json::Reader& r, T& out) {          \
    return __VA_ARGS__::read(r, out);                                             \
  }                                                                               \
  void korvel::json::Codec<T>::write(::korvel::json::Writer& w, const T& value) { \
    __VA_ARGS__::write(w, value);                                                 \
  }                                                                               \
  std::string korvel::json::Codec<T>::expecting() { return __VA_ARGS__::expecting(); }
