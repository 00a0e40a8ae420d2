#pragma once
// The JSON layer every document goes through: a reader over the bytes that
// maps straight into records (no tree first), and a compact or pretty writer.
//
// A record declares its JSON form once, as a table of fields:
//
//   struct Download { std::string sha1; Url url; uint64_t size = 0; };
//   struct Library {
//     std::string name;
//     std::optional<Download> artifact;       // null or absent -> empty
//     std::vector<std::string> tags;          // absent -> member's initial value
//     bool overwrite = true;                  // absent -> true
//   };
//   template <> struct korvel::json::Record<Library> {
//     static constexpr std::string_view name = "Library";   // "struct Library"
//     static constexpr auto fields = std::tuple{
//         json::required("name", &Library::name),
//         json::optional("artifact", &Library::artifact),
//         json::defaulted("tags", &Library::tags).skip_if_empty(),
//         json::defaulted("overwrite", &Library::overwrite)};
//     // Optional switches (shown with their defaults):
//     // static constexpr bool deny_unknown_fields = false;
//     // static constexpr bool array_form = true;   // also read from [v1, v2, ...]
//   };
//
//
// A record used beyond one file keeps the table in its .cpp and declares
// only its codec in the header (utils/json_codec.hpp), so that the reader
// and writer are compiled once.
//
//   Result<Library, JsonError> lib = json_read<Library>(text);
//   std::string compact = json_write(*lib);          // fields in table order
//   std::string pretty = json_write_pretty(*lib);    // two-space indented
//
// Field presence:
//   required   absent -> "missing field `k`" (reported at the closing brace)
//   optional   absent -> member left as constructed (an empty std::optional);
//              in the array form its element must be there (null is fine)
//   defaulted  absent (or missing at the end of the array form) -> the
//              member's initial value, or `.default_from(fn)` when given
// Writing: every field is written (an empty std::optional as null) unless
// the field says `.skip_if_none()`, `.skip_if_empty()` or `.read_only()`.
// A field reads and writes through `json::Codec<M>` unless it names its own
// with `.with<MyCodec>()`; a codec is a type with
//   static bool read(json::Reader& r, M& out);   // false: r holds the error
//   static void write(json::Writer& w, const M& value);
// Built-in codecs: bool, every integer type (range-checked: "invalid value:
// integer `-1`, expected u32"), double, std::string, std::optional,
// std::vector, std::set / std::unordered_set, std::map / std::unordered_map keyed by
// text (a repeated key keeps the later value), records (json::Record), unit
// enums (json::Enum), tagged variants (json::Tagged, also flattened into a
// record with json::flatten) and untagged variants (json::Untagged).
// JsonValue (any JSON, object members in document order) has its codec in
// utils/json_value.hpp, Url (a field written "url": "https://...";
// json::UrlMessageOnlyCodec for fields whose error is the parser's message
// alone) in utils/json_url.hpp; other texts parsed into values:
// json::ParsedStringCodec.
//
// A hand-written codec walks the reader directly, for example a list given
// either as one text or as an array of texts:
//   static bool read(json::Reader& r, std::vector<std::string>& out) {
//     if (r.peek() == '"') return r.read_string(out.emplace_back());
//     json::Reader::Scope s;
//     if (!r.begin_array(s, "a string or a sequence")) return false;
//     while (r.next_element(s)) {
//       if (!r.read_string(out.emplace_back())) return false;
//     }
//     return !r.failed();
//   }
// and reports its own errors with r.fail("message") (just past what it read),
// r.fail_invalid_type(expecting), r.fail_invalid_value(found, expecting),
// r.fail_missing_field(key) and the like. Writers use w.begin_object(),
// w.key(k), w.string(v), w.u64(n), w.end_object() and so on.
//
// Reader errors are values: every read returns false and leaves the message
// in the reader; json_read returns it as a JsonError whose text ends with
// " at line {} column {}". Syntax errors point at the offending byte; errors
// about a value point just past it; errors about a whole record point at its
// closing brace or bracket. Columns count bytes from 1. Nesting deeper than
// 127 arrays and objects fails with "recursion limit exceeded".

#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "utils/error.hpp"
#include "utils/json_codec.hpp"
#include "utils/json_error.hpp"

namespace korvel {

namespace json {

// A number as the reader found it.
struct Number {
  enum class Kind { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

// The kind of the next value, judged by its first byte.
enum class Kind { End, Null, Bool, Number, String, Array, Object, Invalid };

// Shortest text that reads back as the same double ("1.0", "1e20", "0.5").
std::string format_double(double value);

class Reader {
 public:
  explicit Reader(std::string_view input) : in_(input) {}

  // Per-container state for begin_object/next_member and
  // begin_array/next_element.
  struct Scope {
    bool first = true;
  };
  // A position to come back to (for trying the forms of an untagged value).
  struct Mark {
    size_t pos;
    int remaining_depth;
  };

  // Skips blanks; the next byte, or -1 at the end of the input.
  int peek() {
    skip_ws();
    return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : -1;
  }
  Kind peek_kind();
  size_t offset() const { return pos_; }
  std::string_view input() const { return in_; }
  Mark mark() const { return {pos_, remaining_depth_}; }
  void reset(Mark m) {
    pos_ = m.pos;
    remaining_depth_ = m.remaining_depth;
  }
  // Offset just past the key that next_member last read; duplicate- and
  // unknown-field errors point there.
  size_t key_end() const { return key_end_; }
  void set_key_end(size_t offset) { key_end_ = offset; }

  // Scalars. Each fails with an invalid-type error naming `expecting` when
  // the value is of another kind.
  bool read_null();
  bool read_bool(bool& out, std::string_view expecting = "a boolean");
  bool read_number(Number& out, std::string_view expecting);
  bool read_string(std::string& out, std::string_view expecting = "a string");
  // The text, valid until the next read.
  bool read_str(std::string_view& out, std::string_view expecting = "a string");

  // Containers. begin_* fail with an invalid-type error when the value is of
  // another kind. next_member/next_element return false at the end (the
  // closing bracket is consumed) or on error (check failed()).
  bool begin_object(Scope& s, std::string_view expecting);
  bool next_member(Scope& s, std::string_view& key);
  bool begin_array(Scope& s, std::string_view expecting);
  bool next_element(Scope& s);

  bool skip_value();
  bool read_value(JsonValue& out);
  // Only blanks may follow the document.
  bool finish();

  // While quiet (nestable), failures only mark the reader failed and build
  // no message: for trying a form that may well not fit.
  void push_quiet() { ++quiet_; }
  void pop_quiet() { --quiet_; }
  bool quiet() const { return quiet_ > 0; }

  // Errors. Each records the first error and returns false.
  bool failed() const { return failed_; }
  JsonError error() const;
  const std::string& error_message() const { return err_msg_; }
  void clear_error() { failed_ = false; }
  bool fail(std::string message) { return fail_at(std::move(message), pos_); }
  bool fail_at(std::string message, size_t offset);
  bool fail_peek(std::string message);
  // "invalid type: {found}, expected {expecting}"; reads a scalar value to
  // describe it.
  bool fail_invalid_type(std::string_view expecting);
  // The same with the value already read and described by the caller.
  bool fail_invalid_type_after(std::string_view unexpected, std::string_view expecting);
  bool fail_invalid_value(std::string_view unexpected, std::string_view expecting);
  bool fail_invalid_length(size_t length, std::string_view expecting);
  bool fail_missing_field(std::string_view key);
  bool fail_duplicate_field(std::string_view key);
  bool fail_unknown_field(std::string_view key, const std::string_view* fields, size_t n);
  bool fail_unknown_variant(std::string_view variant, const std::string_view* tags, size_t n);

  // "integer `5`", "floating point `1.5`".
  static std::string describe(const Number& n);

 private:
  void skip_ws() {
    // Compact documents rarely hold a blank here; pretty ones hold runs.
    if (pos_ < in_.size() && static_cast<unsigned char>(in_[pos_]) > ' ') return;
    skip_ws_run();
  }
  void skip_ws_run();
  bool parse_string(std::string_view& out);
  bool parse_string_slow(size_t start, std::string_view& out);
  bool parse_number(Number& out);
  bool parse_literal(std::string_view rest);
  bool enter();

  std::string_view in_;
  size_t pos_ = 0;
  int remaining_depth_ = 128;
  size_t key_end_ = 0;
  std::string scratch_;
  bool failed_ = false;
  int quiet_ = 0;
  std::string err_msg_;
  size_t err_off_ = 0;
};

class Writer {
 public:
  explicit Writer(std::string& out, bool pretty = false) : out_(out), pretty_(pretty) {}

  void null() {
    before_value();
    out_ += "null";
  }
  void boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
  }
  void u64(uint64_t v);
  void i64(int64_t v);
  void f64(double v);
  void string(std::string_view v) {
    before_value();
    write_escaped(v);
  }
  void begin_object() { open('{'); }
  void key(std::string_view k);
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void value(const JsonValue& v);

  std::string& out() { return out_; }

 private:
  void before_value();
  void open(char c);
  void close(char c);
  void newline_indent();
  void write_escaped(std::string_view v);

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<bool> has_items_;
};

// ---------------------------------------------------------------------------
// Codecs

template <class T>
struct Codec;

// Declaration points; specialise them for your types (see the header comment).
template <class T>
struct Record {};
template <class T>
struct Enum {};
template <class T>
struct Tagged {};
template <class T>
struct Untagged {};

template <class T>
concept HasRecord = requires {
  Record<T>::fields;
};
template <class T>
concept HasEnum = requires {
  Enum<T>::values;
};
template <class T>
concept HasTagged = requires {
  Tagged<T>::tags;
};
template <class T>
concept HasUntagged = requires {
  Untagged<T>::name;
};

template <class T>
concept HasExpecting = requires {
  { Codec<T>::expecting() } -> std::convertible_to<std::string>;
};

// What a value of type T is described as in "expected {}".
template <class T>
std::string expecting_of() {
  if constexpr (HasExpecting<T>) {
    return Codec<T>::expecting();
  } else {
    return "a value";
  }
}

template <>
struct Codec<bool> {
  static bool read(Reader& r, bool& out) { return r.read_bool(out); }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static std::string expecting() { return "a boolean"; }
};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, uint8_t>) return "u8";
  if constexpr (std::is_same_v<T, uint16_t>) return "u16";
  if constexpr (std::is_same_v<T, uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, uint64_t>) return "u64";
  if constexpr (std::is_same_v<T, unsigned long long>) return "u64";  // NOLINT
  if constexpr (std::is_same_v<T, int8_t>) return "i8";
  if constexpr (std::is_same_v<T, int16_t>) return "i16";
  if constexpr (std::is_same_v<T, int32_t>) return "i32";
  if constexpr (std::is_same_v<T, int64_t>) return "i64";
  if constexpr (std::is_same_v<T, long long>) return "i64";  // NOLINT
  return "integer";
}

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) struct Codec<T> {
  static bool read(Reader& r, T& out) {
    Number n;
    if (!r.read_number(n, integer_name<T>())) return false;
    switch (n.kind) {
      case Number::Kind::Unsigned:
        if (n.u <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
          out = static_cast<T>(n.u);
          return true;
        }
        break;
      case Number::Kind::Negative:
        if constexpr (std::is_signed_v<T>) {
          if (n.i >= static_cast<int64_t>(std::numeric_limits<T>::min())) {
            out = static_cast<T>(n.i);
            return true;
          }
        }
        break;
      case Number::Kind::Float:
        return r.fail_invalid_type_after(Reader::describe(n), integer_name<T>());
    }
    return r.fail_invalid_value(Reader::describe(n), integer_name<T>());
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.i64(v);
    } else {
      w.u64(v);
    }
  }
  static std::string expecting() { return std::string(integer_name<T>()); }
};

template <>
struct Codec<double> {
  static bool read(Reader& r, double& out) {
    Number n;
    if (!r.read_number(n, "f64")) return false;
    out = n.kind == Number::Kind::Float      ? n.f
          : n.kind == Number::Kind::Negative ? static_cast<double>(n.i)
                                             : static_cast<double>(n.u);
    return true;
  }
  static void write(Writer& w, double v) { w.f64(v); }
  static std::string expecting() { return "f64"; }
};

template <>
struct Codec<std::string> {
  static bool read(Reader& r, std::string& out) { return r.read_string(out); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static std::string expecting() { return "a string"; }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Reader& r, std::optional<T>& out) {
    if (r.peek() == 'n') {
      out.reset();
      return r.read_null();
    }
    out.emplace();
    return Codec<T>::read(r, *out);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static std::string expecting() { return expecting_of<T>(); }
};

// Arrays. A record header may declare the codec of a vector of its record
// (KORVEL_JSON_CODEC(std::vector<T>)) and define it through this one, so
// that files reading such lists need only the declarations.
template <class T>
struct VectorCodec {
  static bool read(Reader& r, std::vector<T>& out) {
    Reader::Scope s;
    if (!r.begin_array(s, "a sequence")) return false;
    out.clear();
    while (r.next_element(s)) {
      if (!Codec<T>::read(r, out.emplace_back())) return false;
    }
    return !r.failed();
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static std::string expecting() { return "a sequence"; }
};

template <class T>
struct Codec<std::vector<T>> : VectorCodec<T> {};

// Sets from arrays; a repeated element is kept once.
template <class Set>
struct SetCodec {
  static bool read(Reader& r, Set& out) {
    Reader::Scope s;
    if (!r.begin_array(s, "a sequence")) return false;
    out.clear();
    while (r.next_element(s)) {
      typename Set::value_type v{};
      if (!Codec<typename Set::value_type>::read(r, v)) return false;
      out.insert(std::move(v));
    }
    return !r.failed();
  }
  static void write(Writer& w, const Set& v) {
    w.begin_array();
    for (const auto& e : v) Codec<typename Set::value_type>::write(w, e);
    w.end_array();
  }
  static std::string expecting() { return "a sequence"; }
};
template <class T, class C, class A>
struct Codec<std::set<T, C, A>> : SetCodec<std::set<T, C, A>> {};
template <class T, class H, class E, class A>
struct Codec<std::unordered_set<T, H, E, A>> : SetCodec<std::unordered_set<T, H, E, A>> {};

// Maps keyed by text; a repeated key keeps the later value.
template <class Map>
struct MapCodec {
  static bool read(Reader& r, Map& out) {
    Reader::Scope s;
    if (!r.begin_object(s, "a map")) return false;
    out.clear();
    std::string_view key;
    while (r.next_member(s, key)) {
      // The key is copied before the value is read (an escaped key lives in
      // the reader's scratch space); a repeated key starts from a fresh value.
      auto [it, inserted] = out.try_emplace(std::string(key));
      if (!inserted) it->second = typename Map::mapped_type{};
      if (!Codec<typename Map::mapped_type>::read(r, it->second)) return false;
    }
    return !r.failed();
  }
  static void write(Writer& w, const Map& m) {
    w.begin_object();
    if constexpr (requires { typename Map::hasher; }) {
      // Hash maps are written in ascending key order, so that equal maps
      // always give the same bytes.
      std::vector<const typename Map::value_type*> entries;
      entries.reserve(m.size());
      for (const auto& e : m) entries.push_back(&e);
      std::sort(entries.begin(), entries.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
      for (const auto* e : entries) {
        w.key(e->first);
        Codec<typename Map::mapped_type>::write(w, e->second);
      }
    } else {
      for (const auto& [k, v] : m) {
        w.key(k);
        Codec<typename Map::mapped_type>::write(w, v);
      }
    }
    w.end_object();
  }
  static std::string expecting() { return "a map"; }
};

template <class V, class C, class A>
struct Codec<std::map<std::string, V, C, A>> : MapCodec<std::map<std::string, V, C, A>> {};
template <class V, class H, class E, class A>
struct Codec<std::unordered_map<std::string, V, H, E, A>>
    : MapCodec<std::unordered_map<std::string, V, H, E, A>> {};

// A text parsed into a value by `Parse`, a type with
//   static Result<T, E> parse(std::string_view text);   // E has display()
//   static std::string text(const T& value);            // written form
//   static constexpr std::string_view expecting = "a string representing an URL";
//   static constexpr bool quote_text = true;   // "{message}: {quoted text}"
//                                              // false: the message alone
template <class T, class Parse>
struct ParsedStringCodec {
  static bool read(Reader& r, T& out) {
    std::string_view text;
    if (!r.read_str(text, Parse::expecting)) return false;
    auto parsed = Parse::parse(text);
    if (!parsed) {
      if constexpr (Parse::quote_text) {
        return r.fail(parsed.error().display() + ": " + debug_quote(text));
      } else {
        return r.fail(parsed.error().display());
      }
    }
    out = std::move(*parsed);
    return true;
  }
  static void write(Writer& w, const T& v) { w.string(Parse::text(v)); }
  static std::string expecting() { return std::string(Parse::expecting); }
};

// std::optional read and written by another codec: null is absent and is
// written as null; e.g. json::optional("url", &Lib::url).with<json::NullOr<MyUrlCodec>>().
template <class Inner>
struct NullOr {
  template <class T>
  static bool read(Reader& r, std::optional<T>& out) {
    if (r.peek() == 'n') {
      out.reset();
      return r.read_null();
    }
    out.emplace();
    return Inner::read(r, *out);
  }
  template <class T>
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Inner::write(w, *v);
    } else {
      w.null();
    }
  }
};

// ---------------------------------------------------------------------------
// Records

enum class Presence : uint8_t { Required, Optional, Defaulted };
enum class WriteMode : uint8_t { Always, SkipNone, SkipEmpty, Never };

template <class T>
struct IsStdOptional : std::false_type {};
template <class T>
struct IsStdOptional<std::optional<T>> : std::true_type {};

template <class C, class M, class FieldCodec = Codec<M>>
struct Field {
  using Class = C;
  using Member = M;
  static constexpr bool is_flatten = false;

  std::string_view key;
  M C::*member;
  Presence presence;
  WriteMode write_mode = WriteMode::Always;
  M (*default_fn)() = nullptr;

  bool read(Reader& r, C& obj) const { return FieldCodec::read(r, obj.*member); }
  void apply_default(C& obj) const {
    if (default_fn) obj.*member = default_fn();
  }
  bool should_write(const C& obj) const {
    switch (write_mode) {
      case WriteMode::Always: return true;
      case WriteMode::Never: return false;
      case WriteMode::SkipNone:
        if constexpr (IsStdOptional<M>::value) return (obj.*member).has_value();
        return true;
      case WriteMode::SkipEmpty:
        if constexpr (requires(const M& m) { m.empty(); }) return !(obj.*member).empty();
        return true;
    }
    return true;
  }
  void write(Writer& w, const C& obj) const { FieldCodec::write(w, obj.*member); }

  template <class Other>
  constexpr Field<C, M, Other> with() const {
    return {key, member, presence, write_mode, default_fn};
  }
  constexpr Field skip_if_none() const {
    Field f = *this;
    f.write_mode = WriteMode::SkipNone;
    return f;
  }
  constexpr Field skip_if_empty() const {
    Field f = *this;
    f.write_mode = WriteMode::SkipEmpty;
    return f;
  }
  constexpr Field read_only() const {
    Field f = *this;
    f.write_mode = WriteMode::Never;
    return f;
  }
  constexpr Field default_from(M (*fn)()) const {
    Field f = *this;
    f.default_fn = fn;
    return f;
  }
};

template <class C, class M>
constexpr Field<C, M> required(std::string_view key, M C::*member) {
  return {key, member, Presence::Required};
}
template <class C, class M>
constexpr Field<C, M> optional(std::string_view key, M C::*member) {
  return {key, member, Presence::Optional};
}
template <class C, class M>
constexpr Field<C, M> defaulted(std::string_view key, M C::*member) {
  return {key, member, Presence::Defaulted};
}

// A tagged variant member whose tag and fields stand among the record's own
// members (read from an object only).
template <class C, class M>
struct FlattenField {
  using Class = C;
  using Member = M;
  static constexpr bool is_flatten = true;
  M C::*member;
};
template <class C, class M>
constexpr FlattenField<C, M> flatten(M C::*member) {
  return {member};
}

// One member set aside while its record's tag is not yet known.
struct SavedMember {
  std::string key;
  size_t key_end;
  size_t value_offset;
  bool used = false;
};

namespace detail {

template <class T>
constexpr bool record_deny_unknown() {
  if constexpr (requires { Record<T>::deny_unknown_fields; }) {
    return Record<T>::deny_unknown_fields;
  } else {
    return false;
  }
}
template <class T>
constexpr bool record_array_form() {
  if constexpr (requires { Record<T>::array_form; }) {
    return Record<T>::array_form;
  } else {
    return true;
  }
}

template <class T>
constexpr size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;
}

template <class T, size_t I>
constexpr const auto& field_at() {
  return std::get<I>(Record<T>::fields);
}

template <class F>
constexpr bool is_flatten_v = std::remove_cvref_t<F>::is_flatten;

template <class T>
constexpr int flatten_index() {
  int idx = -1;
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((is_flatten_v<decltype(std::get<I>(Record<T>::fields))> ? (idx = static_cast<int>(I)) : 0),
     ...);
  }
  (std::make_index_sequence<field_count<T>()>{});
  return idx;
}

template <class T>
struct RecordKeys {
  static constexpr auto make() {
    return []<size_t... I>(std::index_sequence<I...>) {
      return std::array<std::string_view, sizeof...(I)>{key_of(std::get<I>(Record<T>::fields))...};
    }
    (std::make_index_sequence<field_count<T>()>{});
  }
  template <class F>
  static constexpr std::string_view key_of(const F& f) {
    if constexpr (is_flatten_v<F>) {
      return {};
    } else {
      return f.key;
    }
  }
  static constexpr auto keys = make();
};

template <class T>
inline size_t find_key(std::string_view key) {
  constexpr auto& keys = RecordKeys<T>::keys;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].size() == key.size() && !keys[i].empty() && keys[i] == key) return i;
  }
  return static_cast<size_t>(-1);
}

std::string struct_expecting(std::string_view name);
std::string struct_with_elements(std::string_view name, size_t n);

template <class T, size_t I>
bool read_one(Reader& r, T& out) {
  const auto& f = std::get<I>(Record<T>::fields);
  if constexpr (is_flatten_v<decltype(f)>) {
    return false;
  } else {
    return f.read(r, out);
  }
}

template <class T>
bool read_field(Reader& r, T& out, size_t idx) {
  bool ok = false;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (void)((idx == I ? (ok = read_one<T, I>(r, out), true) : false) || ...);
  }
  (std::make_index_sequence<field_count<T>()>{});
  return ok;
}

// After the members: required fields that never appeared fail in declared
// order; defaulted ones take their default.
template <class T>
bool finish_fields(Reader& r, T& out, uint64_t seen) {
  bool ok = true;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          if (!ok) return;
          const auto& f = std::get<I>(Record<T>::fields);
          if constexpr (!is_flatten_v<decltype(f)>) {
            if (seen & (uint64_t{1} << I)) return;
            if (f.presence == Presence::Required) {
              ok = r.fail_missing_field(f.key);
            } else if (f.presence == Presence::Defaulted) {
              f.apply_default(out);
            }
          }
        }(),
        ...);
  }
  (std::make_index_sequence<field_count<T>()>{});
  return ok;
}

template <class T>
bool read_flatten(Reader& r, T& out, std::vector<SavedMember>& saved, size_t end_offset);

// Fields read from members set aside earlier (the kind of a tagged value).
template <class T>
bool read_saved_fields(Reader& r, T& out, std::vector<SavedMember>& saved, size_t end_offset) {
  static_assert(field_count<T>() <= 64, "a record holds at most 64 fields");
  uint64_t seen = 0;
  for (auto& m : saved) {
    if (m.used) continue;
    size_t idx = find_key<T>(m.key);
    if (idx == static_cast<size_t>(-1)) {
      if constexpr (record_deny_unknown<T>()) {
        constexpr auto& keys = RecordKeys<T>::keys;
        r.set_key_end(m.key_end);
        return r.fail_unknown_field(m.key, keys.data(), keys.size());
      }
      continue;
    }
    if (seen & (uint64_t{1} << idx)) {
      r.set_key_end(m.key_end);
      return r.fail_duplicate_field(m.key);
    }
    seen |= uint64_t{1} << idx;
    m.used = true;
    r.reset({m.value_offset, r.mark().remaining_depth});
    if (!read_field(r, out, idx)) return false;
  }
  r.reset({end_offset, r.mark().remaining_depth});
  return finish_fields(r, out, seen);
}

template <class T>
bool read_record_object(Reader& r, T& out) {
  static_assert(field_count<T>() <= 64, "a record holds at most 64 fields");
  constexpr int flat = flatten_index<T>();
  Reader::Scope s;
  // The caller saw the '{', so only the nesting limit can fail here; the
  // expected-type text is not built for every record.
  if (!r.begin_object(s, {})) return false;
  uint64_t seen = 0;
  std::string_view key;
  std::vector<SavedMember> saved;
  while (r.next_member(s, key)) {
    size_t idx = find_key<T>(key);
    if (idx == static_cast<size_t>(-1)) {
      if constexpr (flat >= 0) {
        saved.push_back({std::string(key), r.key_end(), r.offset()});
        if (!r.skip_value()) return false;
        continue;
      } else if constexpr (record_deny_unknown<T>()) {
        constexpr auto& keys = RecordKeys<T>::keys;
        return r.fail_unknown_field(key, keys.data(), keys.size());
      } else {
        if (!r.skip_value()) return false;
        continue;
      }
    }
    if (seen & (uint64_t{1} << idx)) return r.fail_duplicate_field(key);
    seen |= uint64_t{1} << idx;
    if (!read_field(r, out, idx)) return false;
  }
  if (r.failed()) return false;
  if (!finish_fields(r, out, seen)) return false;
  if constexpr (flat >= 0) {
    return read_flatten(r, out, saved, r.offset());
  }
  return true;
}

// Reads fields in declared order from the elements of an array whose
// opening bracket is consumed; `before` elements were already taken (a tag).
template <class T>
bool read_array_fields(Reader& r, T& out, Reader::Scope& s, size_t before, std::string_view name) {
  constexpr size_t n = field_count<T>();
  bool ok = true;
  bool ended = false;
  size_t count = 0;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          if (!ok) return;
          const auto& f = std::get<I>(Record<T>::fields);
          if constexpr (!is_flatten_v<decltype(f)>) {
            if (!ended && !r.next_element(s)) {
              if (r.failed()) {
                ok = false;
                return;
              }
              ended = true;
            }
            if (ended) {
              if (f.presence == Presence::Defaulted) {
                f.apply_default(out);
              } else {
                ok = r.fail_invalid_length(before + count, struct_with_elements(name, n));
              }
              return;
            }
            ++count;
            ok = f.read(r, out);
          }
        }(),
        ...);
  }
  (std::make_index_sequence<n>{});
  if (!ok) return false;
  if (!ended && r.next_element(s)) return r.fail_peek("trailing characters");
  return !r.failed();
}

template <class T>
bool read_record(Reader& r, T& out) {
  int c = r.peek();
  if (c == '{') return read_record_object(r, out);
  if constexpr (record_array_form<T>() && flatten_index<T>() < 0) {
    if (c == '[') {
      Reader::Scope s;
      if (!r.begin_array(s, "")) return false;
      return read_array_fields(r, out, s, 0, Record<T>::name);
    }
  }
  return r.fail_invalid_type(struct_expecting(Record<T>::name));
}

template <class T>
void write_fields(Writer& w, const T& v);

template <class T>
void write_record(Writer& w, const T& v) {
  w.begin_object();
  write_fields(w, v);
  w.end_object();
}

}  // namespace detail

template <class T>
struct RecordCodec {
  static bool read(Reader& r, T& out) { return detail::read_record(r, out); }
  static void write(Writer& w, const T& v) { detail::write_record(w, v); }
  static std::string expecting() { return detail::struct_expecting(Record<T>::name); }
};
template <class T>
requires HasRecord<T>
struct Codec<T> : RecordCodec<T> {
};

// ---------------------------------------------------------------------------
// Unit enums: a tag text, or an object whose single member is named by the
// tag with the value null (and {} too when `empty_object_unit`). Written as
// the tag text.
//
//   template <> struct json::Enum<ApplyOn> {
//     static constexpr std::string_view name = "ApplyOn";
//     static constexpr std::array<std::pair<std::string_view, ApplyOn>, 2> values{
//         {{"update", ApplyOn::Update}, {"always", ApplyOn::Always}}};
//     // static constexpr bool map_form = true;
//     // static constexpr bool empty_object_unit = false;
//   };

namespace detail {
template <class T>
constexpr bool enum_map_form() {
  if constexpr (requires { Enum<T>::map_form; }) {
    return Enum<T>::map_form;
  } else {
    return true;
  }
}
template <class T>
constexpr bool enum_empty_object_unit() {
  if constexpr (requires { Enum<T>::empty_object_unit; }) {
    return Enum<T>::empty_object_unit;
  } else {
    return false;
  }
}
template <class T>
struct EnumTags {
  static constexpr auto make() {
    std::array<std::string_view, Enum<T>::values.size()> a{};
    for (size_t i = 0; i < a.size(); ++i) a[i] = Enum<T>::values[i].first;
    return a;
  }
  static constexpr auto tags = make();
};
}  // namespace detail

template <class T>
struct EnumCodec {
  static bool match(Reader& r, std::string_view tag, T& out) {
    for (const auto& [t, v] : Enum<T>::values) {
      if (t == tag) {
        out = v;
        return true;
      }
    }
    constexpr auto& tags = detail::EnumTags<T>::tags;
    return r.fail_unknown_variant(tag, tags.data(), tags.size());
  }
  static bool read(Reader& r, T& out) {
    int c = r.peek();
    if (c == '"') {
      std::string_view tag;
      return r.read_str(tag) && match(r, tag, out);
    }
    if constexpr (detail::enum_map_form<T>()) {
      if (c == '{') {
        Reader::Scope s;
        if (!r.begin_object(s, "")) return false;
        std::string_view key;
        if (!r.next_member(s, key)) {
          if (r.failed()) return false;
          return r.fail_invalid_value("map", "map with a single key");
        }
        if (!match(r, key, out)) return false;
        int v = r.peek();
        if (v == 'n') {
          if (!r.read_null()) return false;
        } else if (detail::enum_empty_object_unit<T>() && v == '{') {
          Reader::Scope inner;
          std::string_view ik;
          if (!r.begin_object(inner, "unit")) return false;
          if (r.next_member(inner, ik)) return r.fail_invalid_value("map", "unit");
          if (r.failed()) return false;
        } else {
          return r.fail_invalid_type("unit");
        }
        if (r.next_member(s, key)) return r.fail_invalid_value("map", "map with a single key");
        return !r.failed();
      }
    }
    return r.fail_invalid_type(expecting());
  }
  static void write(Writer& w, const T& v) { w.string(tag_of(v)); }
  static std::string_view tag_of(const T& v) {
    for (const auto& [t, e] : Enum<T>::values) {
      if (e == v) return t;
    }
    return {};
  }
  static std::string expecting() {
    if constexpr (detail::enum_map_form<T>()) {
      return "string or map";
    } else {
      return "enum " + std::string(Enum<T>::name);
    }
  }
};
template <class T>
requires HasEnum<T>
struct Codec<T> : EnumCodec<T> {
};

// ---------------------------------------------------------------------------
// Tagged variants: the variant is named by a tag member (such as "type")
// standing beside the alternative's own fields; each alternative is a record.
//
//   using RuleKind = std::variant<FileRule, ConfigOptionsRule, DirectoryRule>;
//   template <> struct json::Tagged<RuleKind> {
//     static constexpr std::string_view name = "RuleKind";
//     static constexpr std::string_view tag_key = "type";
//     static constexpr std::array<std::string_view, 3> tags{"file", "config_options",
//                                                           "directory"};
//     // static constexpr bool tag_index = false;  // also 0..n-1 as the tag
//     // static constexpr bool array_form = true;  // [tag, field1, field2, ...]
//   };
// For a class that holds the variant, add
//     using Variant = std::variant<...>;
//     static const Variant& get(const T& v);
//     static void set(T& v, Variant&& alt);
// The tag may stand anywhere among the members; a missing tag is "missing
// field `type`", an unknown one "unknown variant `x`, expected one of ...".

namespace detail {
template <class T>
struct TaggedVariant {
  using type = T;
};
template <class T>
requires requires { typename Tagged<T>::Variant; }
struct TaggedVariant<T> {
  using type = typename Tagged<T>::Variant;
};

template <class T>
constexpr bool tagged_index() {
  if constexpr (requires { Tagged<T>::tag_index; }) {
    return Tagged<T>::tag_index;
  } else {
    return false;
  }
}
template <class T>
constexpr bool tagged_array_form() {
  if constexpr (requires { Tagged<T>::array_form; }) {
    return Tagged<T>::array_form;
  } else {
    return true;
  }
}

template <class T>
const typename TaggedVariant<T>::type& tagged_get(const T& v) {
  if constexpr (requires { typename Tagged<T>::Variant; }) {
    return Tagged<T>::get(v);
  } else {
    return v;
  }
}

template <class T>
void tagged_set(T& v, typename TaggedVariant<T>::type&& alt) {
  if constexpr (requires { typename Tagged<T>::Variant; }) {
    Tagged<T>::set(v, std::move(alt));
  } else {
    v = std::move(alt);
  }
}

// Reads the tag value at the reader; gives the alternative's index.
template <class T>
bool read_tag(Reader& r, size_t& index) {
  constexpr auto& tags = Tagged<T>::tags;
  int c = r.peek();
  if (c == '"') {
    std::string_view tag;
    if (!r.read_str(tag)) return false;
    for (size_t i = 0; i < tags.size(); ++i) {
      if (tags[i] == tag) {
        index = i;
        return true;
      }
    }
    return r.fail_unknown_variant(tag, tags.data(), tags.size());
  }
  if constexpr (tagged_index<T>()) {
    if (c >= '0' && c <= '9') {
      Number n;
      if (!r.read_number(n, "variant identifier")) return false;
      if (n.kind == Number::Kind::Unsigned) {
        if (n.u < tags.size()) {
          index = static_cast<size_t>(n.u);
          return true;
        }
        return r.fail_invalid_value(Reader::describe(n),
                                    "variant index 0 <= i < " + std::to_string(tags.size()));
      }
      return r.fail_invalid_type_after(Reader::describe(n), "variant identifier");
    }
  }
  return r.fail_invalid_type("variant identifier");
}

template <class V, size_t I>
using Alt = std::variant_alternative_t<I, V>;

// Reads alternative `index` from saved members into a fresh value.
template <class T>
bool read_tagged_saved(Reader& r, T& out, size_t index, std::vector<SavedMember>& saved,
                       size_t end_offset) {
  using V = typename TaggedVariant<T>::type;
  bool ok = false;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          if (index != I) return;
          Alt<V, I> alt{};
          ok = read_saved_fields(r, alt, saved, end_offset);
          if (ok) tagged_set(out, V(std::in_place_index<I>, std::move(alt)));
        }(),
        ...);
  }
  (std::make_index_sequence<std::variant_size_v<V>>{});
  return ok;
}

// The tag among saved members, then the alternative from the rest.
template <class T>
bool read_tagged_from_saved(Reader& r, T& out, std::vector<SavedMember>& saved, size_t end_offset) {
  constexpr std::string_view tag_key = Tagged<T>::tag_key;
  SavedMember* tag = nullptr;
  for (auto& m : saved) {
    if (m.key != tag_key) continue;
    if (tag) {
      r.set_key_end(m.key_end);
      return r.fail_duplicate_field(tag_key);
    }
    tag = &m;
  }
  if (!tag) {
    r.reset({end_offset, r.mark().remaining_depth});
    return r.fail_missing_field(tag_key);
  }
  tag->used = true;
  r.reset({tag->value_offset, r.mark().remaining_depth});
  size_t index = 0;
  if (!read_tag<T>(r, index)) return false;
  return read_tagged_saved(r, out, index, saved, end_offset);
}

template <class T>
bool read_tagged(Reader& r, T& out) {
  using V = typename TaggedVariant<T>::type;
  int c = r.peek();
  if (c == '{') {
    Reader::Scope s;
    if (!r.begin_object(s, "")) return false;
    std::vector<SavedMember> saved;
    std::string_view key;
    while (r.next_member(s, key)) {
      saved.push_back({std::string(key), r.key_end(), r.offset()});
      if (!r.skip_value()) return false;
    }
    if (r.failed()) return false;
    return read_tagged_from_saved(r, out, saved, r.offset());
  }
  if constexpr (tagged_array_form<T>()) {
    if (c == '[') {
      Reader::Scope s;
      if (!r.begin_array(s, "")) return false;
      if (!r.next_element(s)) {
        if (r.failed()) return false;
        return r.fail_invalid_length(0, "internally tagged enum " + std::string(Tagged<T>::name));
      }
      size_t index = 0;
      if (!read_tag<T>(r, index)) return false;
      bool ok = false;
      [&]<size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
              if (index != I) return;
              using A = Alt<V, I>;
              A alt{};
              ok = read_array_fields(r, alt, s, 1, Record<A>::name);
              if (ok) tagged_set(out, V(std::in_place_index<I>, std::move(alt)));
            }(),
            ...);
      }
      (std::make_index_sequence<std::variant_size_v<V>>{});
      return ok;
    }
  }
  return r.fail_invalid_type("internally tagged enum " + std::string(Tagged<T>::name));
}

// Writes the tag member and the alternative's fields (no braces).
template <class T>
void write_tagged_members(Writer& w, const T& v) {
  const auto& var = tagged_get(v);
  w.key(Tagged<T>::tag_key);
  w.string(Tagged<T>::tags[var.index()]);
  std::visit([&](const auto& alt) { write_fields(w, alt); }, var);
}

template <class T>
bool read_flatten(Reader& r, T& out, std::vector<SavedMember>& saved, size_t end_offset) {
  constexpr int flat = flatten_index<T>();
  const auto& f = std::get<flat>(Record<T>::fields);
  using M = typename std::remove_cvref_t<decltype(f)>::Member;
  return read_tagged_from_saved<M>(r, out.*(f.member), saved, end_offset);
}

template <class T>
void write_fields(Writer& w, const T& v) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          const auto& f = std::get<I>(Record<T>::fields);
          if constexpr (is_flatten_v<decltype(f)>) {
            write_tagged_members(w, v.*(f.member));
          } else {
            if (!f.should_write(v)) return;
            w.key(f.key);
            f.write(w, v);
          }
        }(),
        ...);
  }
  (std::make_index_sequence<field_count<T>()>{});
}

}  // namespace detail

template <class T>
struct TaggedCodec {
  static bool read(Reader& r, T& out) { return detail::read_tagged(r, out); }
  static void write(Writer& w, const T& v) {
    w.begin_object();
    detail::write_tagged_members(w, v);
    w.end_object();
  }
  static std::string expecting() {
    return "internally tagged enum " + std::string(Tagged<T>::name);
  }
};
template <class T>
requires HasTagged<T>
struct Codec<T> : TaggedCodec<T> {
};

// ---------------------------------------------------------------------------
// Untagged variants: the forms are tried in declared order against the same
// value; when none fits, "data did not match any variant of untagged enum
// {name}". A syntax error inside the value is reported as itself.
//
//   using ArgumentValue = std::variant<std::string, std::vector<std::string>>;
//   template <> struct json::Untagged<ArgumentValue> {
//     static constexpr std::string_view name = "ArgumentValue";
//   };
// For a class that holds the variant, add `using Variant`, `get` and `set`
// as for tagged variants.

namespace detail {
template <class T>
struct UntaggedVariant {
  using type = T;
};
template <class T>
requires requires { typename Untagged<T>::Variant; }
struct UntaggedVariant<T> {
  using type = typename Untagged<T>::Variant;
};
}  // namespace detail

template <class T>
struct UntaggedCodec {
  using V = typename detail::UntaggedVariant<T>::type;
  static constexpr bool wrapped = requires { typename Untagged<T>::Variant; };

  static bool read(Reader& r, T& out) {
    Reader::Mark start = r.mark();
    if (!r.skip_value()) return false;
    size_t end = r.offset();
    bool ok = false;
    r.push_quiet();
    [&]<size_t... I>(std::index_sequence<I...>) {
      (
          [&] {
            if (ok) return;
            r.reset(start);
            std::variant_alternative_t<I, V> alt{};
            if (Codec<std::variant_alternative_t<I, V>>::read(r, alt) && r.offset() == end) {
              if constexpr (wrapped) {
                Untagged<T>::set(out, V(std::in_place_index<I>, std::move(alt)));
              } else {
                out = V(std::in_place_index<I>, std::move(alt));
              }
              ok = true;
            } else {
              r.clear_error();
            }
          }(),
          ...);
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
    r.pop_quiet();
    r.reset({end, start.remaining_depth});
    if (ok) return true;
    return r.fail("data did not match any variant of untagged enum " +
                  std::string(Untagged<T>::name));
  }
  static void write(Writer& w, const T& v) {
    const V* var;
    if constexpr (wrapped) {
      var = &Untagged<T>::get(v);
    } else {
      var = &v;
    }
    std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::write(w, alt); },
               *var);
  }
  static std::string expecting() { return "untagged enum " + std::string(Untagged<T>::name); }
};
template <class T>
requires HasUntagged<T>
struct Codec<T> : UntaggedCodec<T> {
};

}  // namespace json

}  // namespace korvel
