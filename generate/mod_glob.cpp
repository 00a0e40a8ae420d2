/*
 * Compiles a glob into flat token sequences and tests whether a whole text fits at least one of
 * them. Brace groups are expanded during compile, so the matcher itself never deals with
 * alternatives. Glob and text are both decoded to code points first, so '?' and character classes
 * consume one code point, not one byte. A malformed glob yields an error message in place of a
 * ModGlob.
 */
#include "generate/mod_glob.hpp"

#include <optional>

#include "utils/utf8.hpp"

namespace korvel {

namespace {

using Token = ModGlob::Token;
using Seq = std::vector<Token>;

std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // The loop has no increment of its own: next_code_point has to advance i.
  for (size_t i = 0; i < text.size();) out.push_back(next_code_point(text, i));
  return out;
}

// Parses "[...]" starting after the "["; `at` ends after the "]".
std::optional<Token> parse_class(const std::u32string& p, size_t& at) {
  Token token;
  token.kind = Token::Kind::Class;
  if (at < p.size() && (p[at] == U'!' || p[at] == U'^')) {
    token.negated = true;
    ++at;
  }
  // A "]" in first place is a member, not the end, so "[]a]" accepts "]" or "a".
  bool first = true;
  while (at < p.size()) {
    char32_t c = p[at];
    if (c == U']' && !first) {
      ++at;
      return token;
    }
    first = false;
    // A dash forms a range only with a character other than "]" after it: "[a-z]" is one range,
    // "[a-]" is "a" and "-".
    if (at + 2 < p.size() && p[at + 1] == U'-' && p[at + 2] != U']') {
      token.ranges.push_back({c, p[at + 2]});
      at += 3;
    } else {
      token.ranges.push_back({c, c});
      ++at;
    }
  }
  return std::nullopt;
}

bool class_matches(const Token& token, char32_t c) {
  bool in = false;
  for (const auto& r : token.ranges) in = in || (r.first <= c && c <= r.last);
  return in != token.negated;
}

// On a mismatch, the latest star takes one more code point and matching resumes behind it. With
// "*ab" on "aab", the star first takes nothing and "b" fails at index 1; it then takes one "a" and
// the rest fits. Going back to earlier stars is never needed. No token treats "/" specially, so a
// star crosses it.
bool match_seq(const Seq& seq, const std::u32string& text) {
  size_t t = 0, s = 0;
  std::optional<size_t> star_t;
  size_t star_s = 0;
  while (s < text.size()) {
    if (t < seq.size()) {
      const Token& tok = seq[t];
      if (tok.kind == Token::Kind::AnyRun) {
        star_t = t++;
        star_s = s;
        continue;
      }
      const bool one = tok.kind == Token::Kind::AnyOne ||
                       (tok.kind == Token::Kind::Literal && tok.literal == text[s]) ||
                       (tok.kind == Token::Kind::Class && class_matches(tok, text[s]));
      if (one) {
        ++t;
        ++s;
        continue;
      }
    }
    // Also reached when the tokens run out before the text does.
    if (!star_t) return false;
    t = *star_t + 1;
    s = ++star_s;
  }
  while (t < seq.size() && seq[t].kind == Token::Kind::AnyRun) ++t;
  return t == seq.size();
}

}  // namespace

Result<ModGlob, std::string> ModGlob::compile(std::string_view glob) {
  const std::u32string p = code_points(glob);
  ModGlob out;
  // One empty sequence gives push something to extend, and makes an empty glob match only the
  // empty text.
  out.sequences_.emplace_back();
  // Inside "{...}": the alternatives read so far, each a token list.
  std::optional<std::vector<Seq>> group;
  // Outside a group a token extends every sequence; inside, only the alternative being read.
  auto push = [&](Token token) {
    if (group) {
      group->back().push_back(std::move(token));
    } else {
      for (auto& seq : out.sequences_) seq.push_back(token);
    }
  };
  for (size_t at = 0; at < p.size();) {
    const char32_t c = p[at++];
    if (c == U'*') {
      push(Token{Token::Kind::AnyRun});
    } else if (c == U'?') {
      push(Token{Token::Kind::AnyOne});
    } else if (c == U'[') {
      auto token = parse_class(p, at);
      if (!token) return Err(std::string("unclosed character class; missing ']'"));
      push(std::move(*token));
    } else if (c == U'{') {
      if (group) return Err(std::string("nested alternate groups are not allowed"));
      group.emplace(1);
    } else if (c == U'}' && group) {
      // Joins every sequence with every alternative, so "{a,b}{c,d}" gives ac, ad, bc and bd. The
      // number of sequences multiplies with each group.
      std::vector<Seq> combined;
      for (const auto& seq : out.sequences_) {
        for (const auto& alt : *group) {
          Seq joined = seq;
          joined.insert(joined.end(), alt.begin(), alt.end());
          combined.push_back(std::move(joined));
        }
      }
      out.sequences_ = std::move(combined);
      group.reset();
    } else if (c == U'}') {
      return Err(std::string("unopened alternate group; missing '{'"));
    } else if (c == U',' && group) {
      group->emplace_back();
    } else {
      // A comma outside a group and a backslash both end up here as ordinary characters.
      Token token;
      token.literal = c;
      push(std::move(token));
    }
  }
  if (group) return Err(std::string("unclosed alternate group; missing '}'"));
  return out;
}

bool ModGlob::matches(std::string_view text) const {
  const std::u32string t = code_points(text);
  for (const auto& seq : sequences_) {
    if (match_seq(seq, t)) return true;
  }
  return false;
}

}  // namespace korvel
