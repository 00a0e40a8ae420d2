#include "utils/json.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "utils/json_value.hpp"
#include "utils/text.hpp"
#include "utils/utf8.hpp"

bool korvel::json::Codec<korvel::JsonValue>::read(Reader& r, JsonValue& out) {
  return r.read_value(out);
}
void korvel::json::Codec<korvel::JsonValue>::write(Writer& w, const JsonValue& v) { w.value(v); }
std::string korvel::json::Codec<korvel::JsonValue>::expecting() { return "any valid JSON value"; }

namespace korvel {
namespace json {

namespace {

// Bytes a string may hold as they are: printable ASCII other than '"' and '\'.
constexpr std::array<bool, 256> make_plain() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}
constexpr std::array<bool, 256> kPlain = make_plain();

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Offset of the first byte from `i` on that is not plain, or `n`. Eight
// bytes at a time: a quote, a backslash, a control character or a byte of
// a multi-byte sequence sets the top bit of its byte in the mask. A borrow
// may also flag bytes above a real hit, never below one, so the lowest
// flagged byte is the first non-plain one.
size_t plain_run_end(const char* p, size_t i, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t w = load8(p + i);
      uint64_t quote = w ^ (kOnes * '"');
      uint64_t backslash = w ^ (kOnes * '\\');
      uint64_t hits = (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                       ((w - kOnes * 0x20) & ~w) | w) &
                      kHighs;
      if (hits) return i + static_cast<size_t>(std::countr_zero(hits) / 8);
    }
  }
  while (i < n && kPlain[static_cast<unsigned char>(p[i])]) ++i;
  return i;
}

// Bytes written without an escape.
constexpr std::array<bool, 256> make_unescaped() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x100; ++c) t[c] = c != '"' && c != '\\';
  return t;
}
constexpr std::array<bool, 256> kUnescaped = make_unescaped();

using JsonObjectBase = std::vector<std::pair<const std::string, JsonValue>>;
static_assert(std::is_base_of_v<JsonObjectBase, JsonValue::object_t>);

bool is_digit(int c) { return c >= '0' && c <= '9'; }

std::string one_of(std::string_view what, const std::string_view* names, size_t n) {
  std::vector<std::string_view> list;
  for (size_t i = 0; i < n; ++i) {
    if (!names[i].empty()) list.push_back(names[i]);
  }
  if (list.empty()) return fmt::format("there are no {}", what);
  if (list.size() == 1) return fmt::format("expected `{}`", list[0]);
  if (list.size() == 2) return fmt::format("expected `{}` or `{}`", list[0], list[1]);
  std::string s = "expected one of ";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) s += ", ";
    s += fmt::format("`{}`", list[i]);
  }
  return s;
}

}  // namespace

std::string format_double(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, res.ptr);
  size_t e = s.find('e');
  if (e != std::string::npos) {
    // "1e+20" -> "1e20", "1e-07" -> "1e-7"
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "e" + (neg ? "-" : "") + exp;
  }
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// ---------------------------------------------------------------------------
// Reader

Kind Reader::peek_kind() {
  switch (peek()) {
    case -1: return Kind::End;
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default: {
      int c = peek();
      if (c == '-' || is_digit(c)) return Kind::Number;
      return Kind::Invalid;
    }
  }
}

JsonError Reader::error() const {
  size_t line = 1, column = 0;
  size_t end = std::min(err_off_, in_.size());
  const char* p = in_.data();
  size_t line_start = 0;
  for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', end - (q - p))));) {
    ++line;
    ++q;
    line_start = static_cast<size_t>(q - p);
  }
  column = end - line_start;
  return JsonError(err_msg_, line, column);
}

bool Reader::fail_at(std::string message, size_t offset) {
  if (failed_) return false;
  failed_ = true;
  if (quiet_) return false;
  err_msg_ = std::move(message);
  err_off_ = offset;
  return false;
}

bool Reader::fail_peek(std::string message) {
  return fail_at(std::move(message), std::min(pos_ + 1, in_.size()));
}

bool Reader::enter() {
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return fail_peek("recursion limit exceeded");
  }
  return true;
}

void Reader::skip_ws_run() {
  const char* p = in_.data();
  size_t n = in_.size();
  size_t i = pos_;  // local: reads through p may alias pos_
  while (i < n) {
    char c = p[i];
    if (c == '\n' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == ' ') {
      // Indentation comes in runs of spaces; measure them eight at a time.
      size_t run = 8;
      if constexpr (std::endian::native == std::endian::little) {
        while (run == 8 && i + 8 <= n) {
          uint64_t other = load8(p + i) ^ (kOnes * ' ');
          run = other ? static_cast<size_t>(std::countr_zero(other) / 8) : 8;
          i += run;
        }
      }
      if (run == 8) {
        while (i < n && p[i] == ' ') ++i;
      }
    } else {
      break;
    }
  }
  pos_ = i;
}

bool Reader::parse_literal(std::string_view rest) {
  // The first byte is already known to match.
  ++pos_;
  for (char c : rest) {
    if (pos_ >= in_.size()) return fail_at("EOF while parsing a value", pos_);
    if (in_[pos_] != c) return fail_at("expected ident", pos_ + 1);
    ++pos_;
  }
  return true;
}

bool Reader::read_null() {
  if (peek() != 'n') return fail_invalid_type("null");
  return parse_literal("ull");
}

bool Reader::read_bool(bool& out, std::string_view expecting) {
  int c = peek();
  if (c == 't') {
    out = true;
    return parse_literal("rue");
  }
  if (c == 'f') {
    out = false;
    return parse_literal("alse");
  }
  return fail_invalid_type(expecting);
}

bool Reader::read_number(Number& out, std::string_view expecting) {
  int c = peek();
  if (c == '-' || is_digit(c)) return parse_number(out);
  return fail_invalid_type(expecting);
}

bool Reader::read_str(std::string_view& out, std::string_view expecting) {
  if (peek() != '"') return fail_invalid_type(expecting);
  return parse_string(out);
}

bool Reader::read_string(std::string& out, std::string_view expecting) {
  std::string_view v;
  if (!read_str(v, expecting)) return false;
  out.assign(v.data(), v.size());
  return true;
}

bool Reader::parse_string(std::string_view& out) {
  size_t start = ++pos_;
  const char* p = in_.data();
  size_t n = in_.size();
  size_t i = plain_run_end(p, start, n);
  if (i < n && p[i] == '"') {
    out = std::string_view(p + start, i - start);
    pos_ = i + 1;
    return true;
  }
  pos_ = i;
  return parse_string_slow(start, out);
}

bool Reader::parse_string_slow(size_t start, std::string_view& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in_.data());
  size_t n = in_.size();
  bool escaped = false;
  size_t i = pos_;
  size_t run = start;  // start of the bytes not yet copied to scratch_
  while (true) {
    i = plain_run_end(in_.data(), i, n);
    if (i >= n) return fail_at("EOF while parsing a string", n);
    unsigned char c = p[i];
    if (c == '"') {
      if (!escaped) {
        out = in_.substr(start, i - start);
      } else {
        scratch_.append(in_.data() + run, i - run);
        out = scratch_;
      }
      pos_ = i + 1;
      return true;
    }
    if (c < 0x20) {
      return fail_at("control character (\\u0000-\\u001F) found while parsing a string", i + 1);
    }
    if (c >= 0x80) {
      size_t subpart = 0;
      size_t len = utf8_sequence_at(in_, i, subpart);
      if (len == 0) return fail_at("invalid unicode code point", i + 1);
      i += len;
      continue;
    }
    // A backslash escape.
    if (!escaped) {
      escaped = true;
      scratch_.clear();
    }
    scratch_.append(in_.data() + run, i - run);
    ++i;
    if (i >= n) return fail_at("EOF while parsing a string", n);
    char e = static_cast<char>(p[i++]);
    switch (e) {
      case '"': scratch_ += '"'; break;
      case '\\': scratch_ += '\\'; break;
      case '/': scratch_ += '/'; break;
      case 'b': scratch_ += '\b'; break;
      case 'f': scratch_ += '\f'; break;
      case 'n': scratch_ += '\n'; break;
      case 'r': scratch_ += '\r'; break;
      case 't': scratch_ += '\t'; break;
      case 'u': {
        auto hex4 = [&](uint32_t& v) -> bool {
          if (n - i < 4) {
            fail_at("EOF while parsing a string", n);
            return false;
          }
          v = 0;
          for (int k = 0; k < 4; ++k) {
            int h = hex_digit_value(static_cast<char>(p[i]));
            ++i;
            if (h < 0) {
              fail_at("invalid escape", i);
              return false;
            }
            v = v * 16 + static_cast<uint32_t>(h);
          }
          return true;
        };
        uint32_t cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at("invalid unicode code point", i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (n - i < 2 || p[i] != '\\' || p[i + 1] != 'u') {
            return fail_at("lone leading surrogate in hex escape", i);
          }
          i += 2;
          uint32_t lo;
          if (!hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) return fail_at("invalid unicode code point", i);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(scratch_, cp);
        break;
      }
      default: return fail_at("invalid escape", i);
    }
    run = i;
  }
}

bool Reader::parse_number(Number& out) {
  // A local index: the compiler cannot keep pos_ in a register across
  // reads through a char pointer, which may alias it.
  const char* p = in_.data();
  size_t n = in_.size();
  size_t start = pos_;
  size_t i = pos_;
  bool neg = false;
  if (p[i] == '-') {
    neg = true;
    ++i;
  }
  pos_ = i;
  if (i >= n) return fail_at("EOF while parsing a value", n);
  uint64_t value = 0;
  bool overflow = false;
  if (p[i] == '0') {
    pos_ = ++i;
    if (i < n && is_digit(p[i])) return fail_peek("invalid number");
  } else if (is_digit(p[i])) {
    // Up to 19 digits cannot overflow; later ones are checked.
    size_t safe_end = std::min(n, i + 19);
    while (i < safe_end && is_digit(p[i])) value = value * 10 + static_cast<uint64_t>(p[i++] - '0');
    while (i < n && is_digit(p[i])) {
      auto d = static_cast<uint64_t>(p[i] - '0');
      if (value > (std::numeric_limits<uint64_t>::max() - d) / 10) overflow = true;
      value = value * 10 + d;
      ++i;
    }
    pos_ = i;
  } else {
    return fail_peek("invalid number");
  }
  bool is_float = overflow;
  if (pos_ < n && p[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= n) return fail_at("EOF while parsing a value", n);
    if (!is_digit(p[pos_])) return fail_peek("invalid number");
    while (pos_ < n && is_digit(p[pos_])) ++pos_;
  }
  if (pos_ < n && (p[pos_] == 'e' || p[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < n && (p[pos_] == '+' || p[pos_] == '-')) ++pos_;
    if (pos_ >= n) return fail_at("EOF while parsing a value", n);
    if (!is_digit(p[pos_])) return fail_peek("invalid number");
    while (pos_ < n && is_digit(p[pos_])) ++pos_;
  }
  if (!is_float) {
    if (!neg) {
      out.kind = Number::Kind::Unsigned;
      out.u = value;
      return true;
    }
    if (value == 0) {
      out.kind = Number::Kind::Float;
      out.f = -0.0;
      return true;
    }
    if (value <= uint64_t{1} << 63) {
      out.kind = Number::Kind::Negative;
      out.i = value == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                           : -static_cast<int64_t>(value);
      return true;
    }
  }
  double d = 0;
  auto res = std::from_chars(p + start, p + pos_, d);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is an error.
    if (std::fabs(d) > 1 || std::isinf(d)) return fail_at("number out of range", pos_);
    std::string_view text(p + start, pos_ - start);
    size_t e = text.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    if (!tiny) return fail_at("number out of range", pos_);
    d = neg ? -0.0 : 0.0;
  } else if (res.ec != std::errc() || std::isinf(d)) {
    return fail_at("number out of range", pos_);
  }
  out.kind = Number::Kind::Float;
  out.f = d;
  return true;
}

std::string Reader::describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: return fmt::format("integer `{}`", n.u);
    case Number::Kind::Negative: return fmt::format("integer `{}`", n.i);
    case Number::Kind::Float: return fmt::format("floating point `{}`", format_double(n.f));
  }
  return "number";
}

bool Reader::fail_invalid_type_after(std::string_view unexpected, std::string_view expecting) {
  if (quiet_) return fail_at({}, pos_);
  return fail(fmt::format("invalid type: {}, expected {}", unexpected, expecting));
}

bool Reader::fail_invalid_value(std::string_view unexpected, std::string_view expecting) {
  if (quiet_) return fail_at({}, pos_);
  return fail(fmt::format("invalid value: {}, expected {}", unexpected, expecting));
}

bool Reader::fail_invalid_type(std::string_view expecting) {
  if (failed_) return false;
  if (quiet_) return fail_at({}, pos_);
  int c = peek();
  std::string found;
  switch (c) {
    case -1: return fail_peek("EOF while parsing a value");
    case 'n':
      if (!parse_literal("ull")) return false;
      found = "null";
      break;
    case 't':
      if (!parse_literal("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      if (!parse_literal("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      std::string_view s;
      if (!parse_string(s)) return false;
      found = "string " + debug_quote(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || is_digit(c)) {
        Number num;
        if (!parse_number(num)) return false;
        found = describe(num);
        break;
      }
      return fail_peek("expected value");
  }
  return fail_invalid_type_after(found, expecting);
}

bool Reader::fail_invalid_length(size_t length, std::string_view expecting) {
  if (quiet_) return fail_at({}, pos_);
  return fail(fmt::format("invalid length {}, expected {}", length, expecting));
}

bool Reader::fail_missing_field(std::string_view key) {
  if (quiet_) return fail_at({}, pos_);
  return fail(fmt::format("missing field `{}`", key));
}

bool Reader::fail_duplicate_field(std::string_view key) {
  if (quiet_) return fail_at({}, pos_);
  return fail_at(fmt::format("duplicate field `{}`", key), key_end_);
}

bool Reader::fail_unknown_field(std::string_view key, const std::string_view* fields, size_t n) {
  if (quiet_) return fail_at({}, pos_);
  return fail_at(fmt::format("unknown field `{}`, {}", key, one_of("fields", fields, n)), key_end_);
}

bool Reader::fail_unknown_variant(std::string_view variant, const std::string_view* tags,
                                  size_t n) {
  if (quiet_) return fail_at({}, pos_);
  return fail(fmt::format("unknown variant `{}`, {}", variant, one_of("variants", tags, n)));
}

bool Reader::begin_object(Scope& s, std::string_view expecting) {
  if (peek() != '{') return fail_invalid_type(expecting);
  if (!enter()) return false;
  ++pos_;
  s.first = true;
  return true;
}

bool Reader::next_member(Scope& s, std::string_view& key) {
  if (failed_) return false;
  int c = peek();
  if (c == '}') {
    ++pos_;
    ++remaining_depth_;
    return false;
  }
  if (!s.first) {
    if (c != ',') {
      return fail_peek(c < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
    }
    ++pos_;
    c = peek();
    if (c == '}') return fail_peek("trailing comma");
  }
  s.first = false;
  if (c != '"') return fail_peek(c < 0 ? "EOF while parsing an object" : "key must be a string");
  if (!parse_string(key)) return false;
  key_end_ = pos_;
  c = peek();
  if (c != ':') return fail_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
  ++pos_;
  return true;
}

bool Reader::begin_array(Scope& s, std::string_view expecting) {
  if (peek() != '[') return fail_invalid_type(expecting);
  if (!enter()) return false;
  ++pos_;
  s.first = true;
  return true;
}

bool Reader::next_element(Scope& s) {
  if (failed_) return false;
  int c = peek();
  if (c == ']') {
    ++pos_;
    ++remaining_depth_;
    return false;
  }
  if (!s.first) {
    if (c != ',') return fail_peek(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
    ++pos_;
    c = peek();
    if (c == ']') return fail_peek("trailing comma");
  } else if (c < 0) {
    return fail_peek("EOF while parsing a list");
  }
  s.first = false;
  return true;
}

bool Reader::skip_value() {
  int c = peek();
  switch (c) {
    case '"': {
      std::string_view s;
      return parse_string(s);
    }
    case '{': {
      Scope s;
      if (!begin_object(s, "")) return false;
      std::string_view key;
      while (next_member(s, key)) {
        if (!skip_value()) return false;
      }
      return !failed_;
    }
    case '[': {
      Scope s;
      if (!begin_array(s, "")) return false;
      while (next_element(s)) {
        if (!skip_value()) return false;
      }
      return !failed_;
    }
    case 'n': return parse_literal("ull");
    case 't': return parse_literal("rue");
    case 'f': return parse_literal("alse");
    case -1: return fail_peek("EOF while parsing a value");
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        return parse_number(n);
      }
      return fail_peek("expected value");
  }
}

bool Reader::read_value(JsonValue& out) {
  int c = peek();
  switch (c) {
    case '"': {
      std::string_view s;
      if (!parse_string(s)) return false;
      out = std::string(s);
      return true;
    }
    case '{': {
      Scope s;
      if (!begin_object(s, "")) return false;
      out = JsonValue::object();
      // Members go straight to the back; a repeated key keeps its first
      // place. Large objects find repeats through an index.
      auto& members = static_cast<JsonObjectBase&>(out.get_ref<JsonValue::object_t&>());
      std::unordered_map<std::string_view, size_t> index;
      size_t index_capacity = 0;
      std::string_view key;
      while (next_member(s, key)) {
        JsonValue* slot = nullptr;
        if (members.size() < 16) {
          for (auto& m : members) {
            if (m.first == key) slot = &m.second;
          }
        } else {
          if (index.empty()) {
            for (size_t k = 0; k < members.size(); ++k) index.emplace(members[k].first, k);
          }
          auto it = index.find(key);
          if (it != index.end()) slot = &members[it->second].second;
        }
        if (!slot) {
          members.emplace_back(std::string(key), nullptr);
          slot = &members.back().second;
          // Keys live in the members; re-index after the vector moved them.
          if (!index.empty()) {
            if (members.capacity() != index_capacity) {
              index.clear();
              for (size_t k = 0; k < members.size(); ++k) index.emplace(members[k].first, k);
            } else {
              index.emplace(members.back().first, members.size() - 1);
            }
          }
        }
        index_capacity = members.capacity();
        if (!read_value(*slot)) return false;
      }
      return !failed_;
    }
    case '[': {
      Scope s;
      if (!begin_array(s, "")) return false;
      out = JsonValue::array();
      while (next_element(s)) {
        out.push_back(nullptr);
        if (!read_value(out.back())) return false;
      }
      return !failed_;
    }
    case 'n': out = nullptr; return parse_literal("ull");
    case 't': out = true; return parse_literal("rue");
    case 'f': out = false; return parse_literal("alse");
    case -1: return fail_peek("EOF while parsing a value");
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!parse_number(n)) return false;
        switch (n.kind) {
          case Number::Kind::Unsigned: out = n.u; break;
          case Number::Kind::Negative: out = n.i; break;
          case Number::Kind::Float: out = n.f; break;
        }
        return true;
      }
      return fail_peek("expected value");
  }
}

bool Reader::finish() {
  if (failed_) return false;
  if (peek() != -1) return fail_peek("trailing characters");
  return true;
}

// ---------------------------------------------------------------------------
// Writer

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(has_items_.size() * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (pretty_) newline_indent();
}

void Writer::open(char c) {
  before_value();
  out_ += c;
  has_items_.push_back(false);
}

void Writer::close(char c) {
  bool had = has_items_.back();
  has_items_.pop_back();
  if (pretty_ && had) newline_indent();
  out_ += c;
}

void Writer::key(std::string_view k) {
  before_value();
  write_escaped(k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::u64(uint64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::i64(int64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::f64(double v) {
  before_value();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  out_ += format_double(v);
}

void Writer::write_escaped(std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(v.data());
  size_t n = v.size();
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = p[i];
    if (kUnescaped[c]) continue;
    out_.append(v.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
    }
  }
  out_.append(v.data() + run, n - run);
  out_ += '"';
}

void Writer::value(const JsonValue& v) {
  using T = JsonValue::value_t;
  switch (v.type()) {
    case T::null: null(); break;
    case T::boolean: boolean(v.get<bool>()); break;
    case T::number_unsigned: u64(v.get<uint64_t>()); break;
    case T::number_integer: i64(v.get<int64_t>()); break;
    case T::number_float: f64(v.get<double>()); break;
    case T::string: string(v.get_ref<const std::string&>()); break;
    case T::array:
      begin_array();
      for (const auto& e : v) value(e);
      end_array();
      break;
    case T::object:
      begin_object();
      for (const auto& [k, e] : v.items()) {
        key(k);
        value(e);
      }
      end_object();
      break;
    default: null(); break;
  }
}

// ---------------------------------------------------------------------------

namespace detail {
std::string struct_expecting(std::string_view name) { return fmt::format("struct {}", name); }
std::string struct_with_elements(std::string_view name, size_t n) {
  return fmt::format("struct {} with {} element{}", name, n, n == 1 ? "" : "s");
}

Result<void, JsonError> read_document(std::string_view text, ReadFn read, void* out) {
  Reader r(text);
  if (!read(r, out) || !r.finish()) return Err(r.error());
  return {};
}

void write_document(std::string& out, bool pretty, WriteFn write, const void* value) {
  Writer w(out, pretty);
  write(w, value);
}
}  // namespace detail

}  // namespace json

std::string json_value_text(const JsonValue& value) {
  std::string text;
  json::Writer w(text);
  w.value(value);
  return text;
}

Result<JsonValue, JsonError> json_parse_value(std::string_view text) {
  json::Reader r(text);
  JsonValue v;
  if (!r.read_value(v) || !r.finish()) return Err(r.error());
  return v;
}

}  // namespace korvel
