#pragma once
// A small shell-style glob for mod jar file names: "*" (any run of
// characters), "?" (one character), "[...]" classes ("[!...]" or "[^...]"
// negated, "a-z" ranges, a "]" right after the opening is literal) and
// "{a,b}" alternatives (not nested). Matching is case-sensitive and a
// backslash is an ordinary character.

#include <string>
#include <string_view>
#include <vector>

#include "utils/error.hpp"

namespace korvel {

class ModGlob {
 public:
  // The error is the reason the glob does not compile.
  static Result<ModGlob, std::string> compile(std::string_view glob);

  bool matches(std::string_view text) const;

  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Class } kind = Kind::Literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

 private:
  // One token sequence per combination of alternatives.
  std::vector<std::vector<Token>> sequences_;
};

}  // namespace korvel
