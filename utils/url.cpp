/*
 * Turns text into Url objects with the state machine of the URL Standard, edits them, and writes
 * them back as text. Parsing without a base first tries a short path for plain http(s) texts;
 * otherwise the input is cleaned and read byte by byte, each state filling fields of the Url.
 * serialise() then builds the cached text from those fields, so code that changes a field has to
 * call it again before the text is read. Path, query and user info are percent-encoded on the way
 * in and stay so in the fields.
 */
#include "utils/url.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>

#include "utils/debug_format.hpp"
#include "utils/fatal.hpp"
#include "utils/text.hpp"

namespace korvel {
namespace {

constexpr std::string_view kMaskedPassword = "***";

// Outside the 0 to 255 that at() gives for real bytes, so a NUL byte in the text is not taken for
// the end.
constexpr int kEof = -1;

// Bytes the direct reading of plain http(s) URLs accepts as they are: in a
// host (lower-case letters, digits, "-") and in a path segment (those the
// path percent-encode set leaves alone, without "%").
constexpr std::array<bool, 256> kPlainHostByte = [] {
  std::array<bool, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  t['-'] = true;
  return t;
}();
constexpr std::array<bool, 256> kPlainPathByte = [] {
  std::array<bool, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (char c : std::string_view("-._~!$&'()*+,;=:@")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

// These take int so that kEof can be passed as well; being -1, it matches none of the ranges.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Special schemes change the parsing in many states: a backslash counts as a slash, the host is
// read as a domain or IPv4 address, and an empty host is refused except for "file".
bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The percent-encode sets of the URL Standard, as predicates on one byte.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo, Component, Form };

// The order of the tests matters, because most sets add to the ones tested before: Path has all of
// Query, Userinfo all of Path. Fragment stands apart, since it leaves "#" alone. "%" is first
// added for Component, so escapes already in a path or query are not encoded twice.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  if (set == EncodeSet::C0) return false;
  auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != chars.npos; };
  if (set == EncodeSet::Fragment) return any(" \"<>`");
  if (any(" \"#<>")) return true;
  if (set == EncodeSet::Query) return false;
  if (set == EncodeSet::SpecialQuery) return c == '\'';
  if (any("?`{}")) return true;
  if (set == EncodeSet::Path) return false;
  if (any("/:;=@[\\]^|")) return true;
  if (set == EncodeSet::Userinfo) return false;
  if (any("$%&+,")) return true;
  if (set == EncodeSet::Component) return false;
  return any("!'()~");
}

void encode_byte(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set)) {
    out.push_back('%');
    out.push_back(kHexDigitsUpper[c >> 4]);
    out.push_back(kHexDigitsUpper[c & 15]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

std::string encode(std::string_view text, EncodeSet set) {
  std::string out;
  for (unsigned char c : text) encode_byte(out, c, set);
  return out;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Segments are compared while still encoded, so the "%2e" spellings of a dot are listed; otherwise
// "%2e%2e" would pass as an ordinary name.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// One IPv4 part: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    // A leading zero means octal: "010" gives 8 and "08" is refused. A lone "0" stays decimal.
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  uint64_t value = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_digit_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    // Saturate: any value this large fails the range check anyway.
    value = value > (uint64_t{1} << 40) ? value : value * radix + d;
  }
  return value;
}

// Gives at least one part, even for empty input, so callers may use back().
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == s.npos ? s.npos : dot - start));
    if (dot == s.npos) break;
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); }))
    return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string, UrlParseError> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Err(UrlParseError(UrlParseError::InvalidIpv4Address{}));
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return Err(UrlParseError(UrlParseError::InvalidIpv4Address{}));
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return Err(UrlParseError(UrlParseError::InvalidIpv4Address{}));
  }
  // With n parts the last one covers 5 - n bytes: the limit is 2^32 for one part and 2^8 for four.
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return Err(UrlParseError(UrlParseError::InvalidIpv4Address{}));
  uint64_t ipv4 = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (ipv4 >> 24) & 255, (ipv4 >> 16) & 255, (ipv4 >> 8) & 255,
                     ipv4 & 255);
}

// Reads the text between the brackets into eight 16-bit pieces, then prints them in compressed
// form. compress is the index just after the zero piece where "::" stood, or -1. For "::1" it is
// 1, address[1] holds 1, and piece ends at 2.
Result<std::string, UrlParseError> parse_ipv6(std::string_view in) {
  auto fail = [] { return Err(UrlParseError(UrlParseError::InvalidIpv6Address{})); };
  std::array<uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return fail();
    if (at(p) == ':') {
      if (compress != -1) return fail();
      ++p;
      compress = ++piece;
      continue;
    }
    int value = 0;
    int length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_digit_value(at(p));
      ++p;
      ++length;
    }
    // A dot means that the digits just read begin an embedded IPv4 address, so p goes back to read
    // them again in decimal. The address fills two pieces, which is why piece may be at most 6.
    if (at(p) == '.') {
      if (length == 0) return fail();
      p -= length;
      if (piece > 6) return fail();
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (!is_digit(at(p))) return fail();
        while (is_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail();
          ++p;
        }
        // Two decimal bytes share a piece, the first in the high half: "1.2" gives 0x0102. piece
        // moves on after the second and the fourth.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail();
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return fail();
    } else if (at(p) != kEof) {
      return fail();
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end and leaves zeros between. For "::1" swaps is 1,
    // so address[7] and address[1] trade places.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the first of equal runs, and starting best_len at 1 leaves a
    // single zero alone: 1:0:0:2:0:0:0:3 prints as "1:0:0:2::3".
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ":";
  }
  out += "]";
  return out;
}

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7f;
}

// Gives the host as host_ stores it: bracketed IPv6, encoded text for the opaque host of a
// non-special scheme, otherwise a lower-case ASCII domain or dotted IPv4. The domain steps depend
// on their order, as each works on what the one before produced.
Result<std::string, UrlParseError> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return Err(UrlParseError(UrlParseError::InvalidIpv6Address{}));
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (opaque) {
    for (unsigned char c : input) {
      if (forbidden_host_char(c))
        return Err(UrlParseError(UrlParseError::InvalidDomainCharacter{}));
    }
    return encode(input, EncodeSet::C0);
  }
  // Decoding first lets the later checks see what an escape stands for: "%2F" becomes "/" and is
  // refused below as a forbidden character.
  std::string domain = percent_decode(input);
  bool ascii = std::all_of(domain.begin(), domain.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    // International names: UTS #46 mapping to their ASCII (punycode) form.
    if (domain.find('\0') != domain.npos) return Err(UrlParseError(UrlParseError::IdnaError{}));
    // idn2 reads a C string, which would end early at a NUL without the test above. It allocates
    // the result, so both ways out release it, the successful one after copying it into domain.
    char* out = nullptr;
    int rc = idn2_to_ascii_8z(domain.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK) {
      idn2_free(out);
      return Err(UrlParseError(UrlParseError::IdnaError{}));
    }
    domain = out;
    idn2_free(out);
  }
  // Plain ASCII names have had no case mapping yet, and the FileHost comparison with "localhost"
  // relies on lower case.
  for (char& c : domain) c = ascii_lower(c);
  if (domain.empty()) return Err(UrlParseError(UrlParseError::EmptyHost{}));
  for (unsigned char c : domain) {
    if (forbidden_domain_char(c))
      return Err(UrlParseError(UrlParseError::InvalidDomainCharacter{}));
  }
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

// The part of the URL that the current byte is read as. Relative and RelativeSlash are entered
// only with a base, and so use base_ without a null test.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

}  // namespace

// The basic URL parser of the URL Standard. `override_path` runs only the
// path states on an existing URL (the path setter).
class UrlParser {
 public:
  static Result<Url, UrlParseError> run(std::string_view raw, const Url* base) {
    if (!base) {
      if (auto fast = parse_plain_http(raw)) return std::move(*fast);
    }
    return run_full(raw, base);
  }

  static Result<Url, UrlParseError> run_full(std::string_view raw, const Url* base) {
    // Strip leading and trailing C0 controls and blanks; drop tabs and newlines.
    size_t b = 0, e = raw.size();
    while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
    // The parser keeps a view of this string and a reference to url, so both must outlive it.
    std::string input;
    for (char c : raw.substr(b, e - b)) {
      if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
    }
    Url url;
    UrlParser p(url, input, base, State::SchemeStart, false);
    auto r = p.parse();
    if (!r) return Err(r.error());
    url.serialise();
    return url;
  }

  // Most URLs in game metadata are plain "https://host/a/b" texts that the
  // full parser leaves unchanged. They are taken apart directly; anything
  // with a port, user info, query, fragment, escape, dot segment, upper-case
  // or numeric-looking host, or a character the path would encode goes
  // through the full parser.
  static std::optional<Url> parse_plain_http(std::string_view in) {
    std::string_view scheme;
    if (in.substr(0, 8) == "https://") {
      scheme = "https";
    } else if (in.substr(0, 7) == "http://") {
      scheme = "http";
    } else {
      return std::nullopt;
    }
    size_t pos = scheme.size() + 3;
    size_t host_end = in.find('/', pos);
    std::string_view host =
        in.substr(pos, host_end == std::string_view::npos ? in.npos : host_end - pos);
    if (host.empty() || host.size() > 253) return std::nullopt;
    bool last_label_alpha = false;
    for (size_t label_start = 0;;) {
      size_t i = label_start;
      bool alpha = false;
      while (i < host.size() && kPlainHostByte[static_cast<unsigned char>(host[i])]) {
        alpha |= host[i] >= 'a';
        ++i;
      }
      if (i < host.size() && host[i] != '.') return std::nullopt;
      std::string_view label = host.substr(label_start, i - label_start);
      // Such labels are not refused, only passed on to the full parser: an empty one comes from
      // "a..b" or a trailing dot, and "xn" may begin a punycode name.
      if (label.empty() || label.size() > 63 || label.substr(0, 2) == "xn" ||
          label.front() == '-' || label.back() == '-') {
        return std::nullopt;
      }
      last_label_alpha = alpha;
      if (i == host.size()) break;
      label_start = i + 1;
    }
    // A last label that reads as a number (digits, or "0x" and hex digits)
    // makes the host an IPv4 address.
    std::string_view last =
        host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
    if (!last_label_alpha || last.substr(0, 2) == "0x") return std::nullopt;
    Url url;
    url.scheme_ = std::string(scheme);
    url.host_ = std::string(host);
    if (host_end == std::string_view::npos) {
      url.segments_.emplace_back();
    } else {
      std::string_view path = in.substr(host_end + 1);
      url.segments_.reserve(8);
      for (size_t seg_start = 0;;) {
        size_t i = seg_start;
        while (i < path.size() && kPlainPathByte[static_cast<unsigned char>(path[i])]) ++i;
        if (i < path.size() && path[i] != '/') return std::nullopt;
        std::string_view seg = path.substr(seg_start, i - seg_start);
        if (seg == "." || seg == "..") return std::nullopt;
        url.segments_.emplace_back(seg);
        if (i == path.size()) break;
        seg_start = i + 1;
      }
    }
    // What serialise() would give: the input itself, with "/" for an empty path.
    url.text_.reserve(in.size() + 1);
    url.text_.assign(in);
    if (host_end == std::string_view::npos) url.text_.push_back('/');
    return url;
  }

  // Replaces the path and leaves the other components. raw is copied before the segments are
  // cleared, so it may point into them. With override_path set, "?" and "#" do not end the path
  // but are encoded as "%3F" and "%23". The result of parse() can be ignored, because PathStart
  // and Path return no errors.
  static void set_path(Url& url, std::string_view raw) {
    std::string input;
    for (char c : raw) {
      if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
    }
    url.segments_.clear();
    UrlParser p(url, input, nullptr, State::PathStart, true);
    (void)p.parse();
    url.serialise();
  }

 private:
  UrlParser(Url& url, std::string_view input, const Url* base, State state, bool override_path)
      : url_(url), in_(input), base_(base), state_(state), override_(override_path) {}

  int at(size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : kEof; }
  std::string_view remaining() const {
    return pointer_ + 1 < in_.size() ? in_.substr(pointer_ + 1) : std::string_view{};
  }
  bool special() const { return special_scheme(url_.scheme_); }

  void shorten_path() {
    auto& path = url_.segments_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
      return;
    if (!path.empty()) path.pop_back();
  }

  void copy_base_authority() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  Result<void, UrlParseError> parse() {
    // The pointer runs one past the end, where c is EOF.
    for (pointer_ = 0;; ++pointer_) {
      int c = at(pointer_);
      auto step = handle(c);
      if (!step) return Err(step.error());
      // The end is handled once as EOF, so that the last state can finish its component. rewound_
      // is needed because a step back from position 0 wraps to the largest size_t, which would
      // otherwise look like the end.
      if (pointer_ >= in_.size() && !rewound_) break;
      rewound_ = false;
    }
    return {};
  }

  // "Decrease the pointer by one": the loop's increment brings it back.
  void back() {
    --pointer_;
    rewound_ = true;
  }

  // Reads c in the current state. A state that finds a byte belonging to the next one switches and
  // calls back(), so the byte is read again there.
  Result<void, UrlParseError> handle(int c) {
    switch (state_) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer_.push_back(ascii_lower(static_cast<char>(c)));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          back();
        }
        break;
      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url_.scheme_ = buffer_;
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with("/")) {
            state_ = State::PathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_ = true;
            state_ = State::OpaquePath;
          }
        } else {
          // Not a scheme after all: start over without one.
          buffer_.clear();
          state_ = State::NoScheme;
          // The loop's increment wraps this to 0, so the first byte is read again as well.
          pointer_ = static_cast<size_t>(-1);
          rewound_ = true;
        }
        break;
      case State::NoScheme:
        if (!base_) return Err(UrlParseError(UrlParseError::RelativeUrlWithoutBase{}));
        if (base_->opaque_ && c != '#')
          return Err(UrlParseError(UrlParseError::RelativeUrlWithCannotBeABaseBase{}));
        if (base_->opaque_) {
          url_.scheme_ = base_->scheme_;
          url_.opaque_ = true;
          url_.opaque_path_ = base_->opaque_path_;
          url_.query_ = base_->query_;
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state_ = State::Relative;
          back();
        } else {
          state_ = State::File;
          back();
        }
        break;
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with("/")) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::Relative;
          back();
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          back();
        }
        break;
      case State::Relative:
        url_.scheme_ = base_->scheme_;
        if (c == '/') {
          state_ = State::RelativeSlash;
        } else if (special() && c == '\\') {
          state_ = State::RelativeSlash;
        } else {
          copy_base_authority();
          url_.segments_ = base_->segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = "";
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::Path;
            back();
          }
        }
        break;
      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          copy_base_authority();
          state_ = State::Path;
          back();
        }
        break;
      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining().starts_with("/")) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          back();
        }
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          back();
        }
        break;
      case State::Authority:
        if (c == '@') {
          // A further "@" shows that the earlier one was part of the user info, so that one is
          // added in encoded form: "a@b@h" gives the user name "a%40b". The Userinfo set leaves
          // "%" alone.
          if (at_sign_seen_) buffer_ = "%40" + buffer_;
          at_sign_seen_ = true;
          for (unsigned char b : buffer_) {
            // Just the first colon separates name and password. Later ones are encoded: "u:a:b@h"
            // gives the password "a%3Ab".
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            encode_byte(password_token_seen_ ? url_.password_ : url_.username_, b,
                        EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty())
            return Err(UrlParseError(UrlParseError::EmptyHost{}));
          pointer_ -= buffer_.size() + 1;
          rewound_ = true;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;
      case State::Host:
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return Err(UrlParseError(UrlParseError::EmptyHost{}));
          auto host = parse_host(buffer_, !special());
          if (!host) return Err(host.error());
          url_.host_ = std::move(*host);
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // PathStart has to see this byte, since "/", "?" and "#" can lead it to different
          // states.
          back();
          if (special() && buffer_.empty()) return Err(UrlParseError(UrlParseError::EmptyHost{}));
          if (buffer_.empty()) {
            url_.host_ = "";
          } else {
            auto host = parse_host(buffer_, !special());
            if (!host) return Err(host.error());
            url_.host_ = std::move(*host);
          }
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_.push_back(static_cast<char>(c));
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              // Testing after each digit keeps the value below 655360, so a long run of digits
              // cannot overflow.
              if (port > 65535) return Err(UrlParseError(UrlParseError::InvalidPort{}));
            }
            auto def = default_port(url_.scheme_);
            if (def && *def == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<uint16_t>(port);
            }
            buffer_.clear();
          }
          state_ = State::PathStart;
          back();
        } else {
          return Err(UrlParseError(UrlParseError::InvalidPort{}));
        }
        break;
      case State::File:
        url_.scheme_ = "file";
        url_.host_ = "";
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.segments_ = base_->segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = "";
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(in_.substr(pointer_))) {
              shorten_path();
            } else {
              url_.segments_.clear();
            }
            state_ = State::Path;
            back();
          }
        } else {
          state_ = State::Path;
          back();
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(in_.substr(pointer_)) &&
                !base_->segments_.empty() &&
                is_normalized_windows_drive_letter(base_->segments_[0])) {
              url_.segments_.push_back(base_->segments_[0]);
            }
          }
          state_ = State::Path;
          back();
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          back();
          if (is_windows_drive_letter(buffer_)) {
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host_ = "";
            state_ = State::PathStart;
          } else {
            auto host = parse_host(buffer_, false);
            if (!host) return Err(host.error());
            url_.host_ = *host == "localhost" ? std::string() : std::move(*host);
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;
      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') back();
        } else if (!override_ && c == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (!override_ && c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') back();
        }
        break;
      case State::Path:
        if (c == kEof || c == '/' || (special() && c == '\\') ||
            (!override_ && (c == '?' || c == '#'))) {
          // Whether a slash follows decides how a dot segment ends. "/a/b/.." drops "b" and adds
          // an empty segment to give "/a/", while "/a/../b" adds none, because "b" comes next.
          bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot(buffer_)) {
            shorten_path();
            if (!slash) url_.segments_.emplace_back();
          } else if (is_single_dot(buffer_) && !slash) {
            url_.segments_.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            if (url_.scheme_ == "file" && url_.segments_.empty() &&
                is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.segments_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = "";
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::Fragment;
          }
        } else {
          encode_byte(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;
      case State::OpaquePath:
        if (c == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (c != kEof) {
          encode_byte(url_.opaque_path_, static_cast<unsigned char>(c), EncodeSet::C0);
        }
        break;
      case State::Query:
        if (c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (c != kEof) {
          // Every switch to Query sets query_ to an empty string first, so the optional is filled
          // here.
          encode_byte(*url_.query_, static_cast<unsigned char>(c),
                      special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        break;
      case State::Fragment:
        if (c != kEof) {
          encode_byte(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
        }
        break;
    }
    return {};
  }

  Url& url_;
  std::string_view in_;
  const Url* base_;
  State state_;
  bool override_;
  size_t pointer_ = 0;
  bool rewound_ = false;
  // What the current state has gathered: scheme, user info or host, port digits, or one path
  // segment. It is empty when the next state begins, except after FileHost met a drive letter.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Stays set over later "@" signs, so "u:p@x@h" adds to the password, giving "p%40x", and not to
  // the user name.
  bool password_token_seen_ = false;
};

Result<Url, UrlParseError> Url::parse(std::string_view input) {
  return UrlParser::run(input, nullptr);
}

// Trims Unicode white space first, as the parser itself strips only bytes up to 0x20. The scheme
// can be compared exactly because parsing lower-cases it.
std::optional<Url> parse_http_url(std::string_view text) {
  auto url = Url::parse(trim_white_space(text));
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  return std::move(*url);
}

Result<Url, UrlParseError> Url::join(std::string_view input) const {
  return UrlParser::run(input, this);
}

bool Url::is_special() const { return special_scheme(scheme_); }

// An empty password and a missing one are not told apart: "u:@h" gives nullopt and is written as
// "u@h".
std::optional<std::string> Url::password() const {
  if (password_.empty()) return std::nullopt;
  return password_;
}

std::optional<uint16_t> Url::port_or_known_default() const {
  if (port_) return port_;
  return default_port(scheme_);
}

// The path stays percent-encoded. Each segment brings its own slash, so no segments give "" and
// one empty segment gives "/".
std::string Url::path() const {
  if (opaque_) return opaque_path_;
  std::string out;
  for (const auto& s : segments_) {
    out.push_back('/');
    out += s;
  }
  return out;
}

// Copies the fields as they stand, so they must already be encoded. A query or fragment that is
// present but empty still writes its "?" or "#".
void Url::serialise() {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += *host_;
    if (port_) out += fmt::format(":{}", *port_);
  } else if (!opaque_ && segments_.size() > 1 && segments_[0].empty()) {
    // Otherwise an empty first segment would put "//" after the scheme, and reading the text back
    // would take the next segment for a host. Segments "" and "x" are written as "web:/.//x".
    out += "/.";
  }
  out += path();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  text_ = std::move(out);
}

void Url::set_path(std::string_view path) {
  if (opaque_) return;
  UrlParser::set_path(*this, path);
}

Url Url::with_path_appended(std::string_view relative) const {
  Url out = *this;
  if (opaque_ || relative.empty()) return out;
  // A base ending in "/" has an empty last segment: the new ones replace it.
  if (!out.segments_.empty() && out.segments_.back().empty()) out.segments_.pop_back();
  const bool trailing = !relative.empty() && relative.back() == '/';
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string segment;
    for (unsigned char c : relative.substr(start, end - start)) {
      if (c == '\\') {
        // The Path set leaves a backslash alone, and a special URL would read it as a slash when
        // parsed again.
        segment += "%5C";
      } else {
        encode_byte(segment, c, EncodeSet::Path);
      }
    }
    if (!segment.empty() && !is_single_dot(segment) && !is_double_dot(segment)) {
      out.segments_.push_back(std::move(segment));
    }
    start = end + 1;
  }
  // The loop skipped the empty piece after a final slash, so it is put back here. An otherwise
  // empty path becomes "/".
  if (trailing || out.segments_.empty()) out.segments_.emplace_back();
  out.serialise();
  return out;
}

// nullopt removes the query, while an empty text keeps a bare "?". Existing escapes pass through,
// as "%" is not encoded.
void Url::set_query(std::optional<std::string_view> query) {
  if (!query) {
    query_.reset();
  } else {
    std::string out;
    for (unsigned char c : *query) {
      if (c == '\t' || c == '\n' || c == '\r') continue;
      encode_byte(out, c, is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
    query_ = std::move(out);
  }
  serialise();
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  if (!fragment) {
    fragment_.reset();
  } else {
    std::string out;
    for (unsigned char c : *fragment) {
      if (c == '\t' || c == '\n' || c == '\r') continue;
      encode_byte(out, c, EncodeSet::Fragment);
    }
    fragment_ = std::move(out);
  }
  serialise();
}

// Has no effect on a URL without a host or with the file scheme. A default port is stored as none,
// just as in parsing.
void Url::set_port(std::optional<uint16_t> port) {
  if (!host_ || host_->empty() || scheme_ == "file") return;
  auto def = default_port(scheme_);
  port_ = (port && def && *port == *def) ? std::nullopt : port;
  serialise();
}

// Splits before decoding, so an encoded "&" stays inside its value: "a=1%262&b" gives ("a", "1&2")
// and ("b", ""). Empty items are skipped.
std::vector<std::pair<std::string, std::string>> Url::query_pairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!query_) return pairs;
  auto decode = [](std::string_view s) {
    std::string plus(s);
    // Done before decoding; the other way round, a "+" that came from "%2B" would turn into a
    // space.
    for (char& c : plus) {
      if (c == '+') c = ' ';
    }
    return percent_decode(plus);
  };
  std::string_view q = *query_;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view item = q.substr(0, amp);
    q = amp == q.npos ? std::string_view{} : q.substr(amp + 1);
    if (item.empty()) continue;
    size_t eq = item.find('=');
    pairs.emplace_back(decode(item.substr(0, eq)),
                       eq == item.npos ? std::string() : decode(item.substr(eq + 1)));
  }
  return pairs;
}

void Url::append_query_pair(std::string_view key, std::string_view value) {
  std::string q = query_.value_or("");
  if (!q.empty()) q.push_back('&');
  q += form_urlencode(key) + "=" + form_urlencode(value);
  query_ = std::move(q);
  serialise();
}

std::string Url::redacted() const {
  if (password_.empty()) return text_;
  // The serialisation starts "scheme://username:password@".
  size_t start = scheme_.size() + 3 + username_.size() + 1;
  std::string out = text_;
  out.replace(start, password_.size(), kMaskedPassword);
  return out;
}

// Meant for texts fixed in the program: a failed parse is fatal, and the dereference relies on
// fatal_error not returning.
Url builtin_url(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) fatal_error("built-in service URL does not parse");
  return std::move(*url);
}

std::string redact_url_passwords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  for (size_t pos = text.find("://"); pos != std::string_view::npos; pos = text.find("://", pos)) {
    size_t authority = pos + 3;
    size_t end = text.find_first_of("/?#\\ \t\r\n\"')", authority);
    if (end == std::string_view::npos) end = text.size();
    std::string_view auth = text.substr(authority, end - authority);
    size_t at = auth.rfind('@');
    size_t colon = at == std::string_view::npos ? at : auth.substr(0, at).find(':');
    if (colon != std::string_view::npos && colon + 1 < at) {
      out.append(text.substr(done, authority + colon + 1 - done));
      out += kMaskedPassword;
      done = authority + at;
    }
    // end lies past the "://" just found, so the search moves forward on every turn.
    pos = end;
  }
  out.append(text.substr(done));
  return out;
}

std::string Url::debug(bool pretty) const {
  std::optional<std::string> password;
  if (!password_.empty()) password = std::string(kMaskedPassword);
  return DebugStruct("Url", pretty)
      .field("scheme", scheme_)
      .field("username", username_)
      .field("password", password)
      .field("host", host_)
      .field("port", port_)
      .field("path", path())
      .field("query", query_)
      .field("fragment", fragment_)
      .finish();
}

// An incomplete or non-hex escape is copied as it is: "%41%4" gives "A%4". The result can hold any
// byte, also NUL and invalid UTF-8.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(
          static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Space becomes "+", so a real "+" has to be encoded, which the Form set does: "a b+c" gives
// "a+b%2Bc".
std::string form_urlencode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == ' ') {
      out.push_back('+');
    } else {
      encode_byte(out, c, EncodeSet::Form);
    }
  }
  return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [key, value] : fields) {
    // After the first pair the body holds at least "=", so even a pair of empty strings is
    // followed by "&".
    if (!body.empty()) body += '&';
    body += form_urlencode(key);
    body += '=';
    body += form_urlencode(value);
  }
  return body;
}

// Encodes "/", "&" and "%" too, so the text stays one component. A space becomes "%20", not "+".
std::string percent_encode_component(std::string_view text) {
  return encode(text, EncodeSet::Component);
}

}  // namespace korvel
