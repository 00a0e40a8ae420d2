#include "utils/utf8.hpp"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(Utf8Lossy, OneReplacementPerMaximalInvalidSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\x80z", "a" + R + "z"},                 // lone continuation byte
      {"\x80\x80", R + R},                       // each one its own
      {"\xC0\xAF", R + R},                       // never a lead byte
      {"\xE2\x82", R},                           // truncated at the end
      {"\xE2\x82z", R + "z"},                    // truncated, then ASCII
      {"\xF0\x9F\x98", R},                       // three of four
      {"\xE0\x80\x80", R + R + R},               // overlong: E0 needs A0-BF
      {"\xED\xA0\x80", R + R + R},               // surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},       // past U+10FFFF
      {"\xF5z", R + "z"},                        // no such lead
      {"\xE2\x28\xA1", R + "(" + R},             // broken after one byte
      {"\xF0\x9F\x98\xC3\xA9", R + "\xC3\xA9"},  // a valid one follows
      {std::string("\0\xFF", 2), std::string("\0", 1) + R},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(utf8_lossy(std::string_view(c.in)), c.out);
    EXPECT_EQ(utf8_lossy(std::string(c.in)), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace korvel
