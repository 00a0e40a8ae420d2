/*
 * Checks the text helpers against fixed tables and single values: white space trimming, hex
 * digits, ASCII case folding and memory sizes. The trimming and memory tests loop over a table of
 * cases and attach the input to each expectation, so a failing row can be told from the output.
 * The tests share no state and can run in any order.
 */
#include "utils/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

TEST(TextTest, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, both, leading, trailing;
  };
  // The columns are input, trimmed on both sides, leading side only, trailing side only.
  const Case cases[] = {
      {"", "", "", ""},
      {" \t a b \n", "a b", "a b \n", " \t a b"},
      {"\u3000\u00a0x\u2009\u0085", "x", "x\u2009\u0085", "\u3000\u00a0x"},
      {"\u2009", "", "", ""},
      {"\u00e9", "\u00e9", "\u00e9", "\u00e9"},
      // Malformed bytes are text, even next to white space.
      {"\xff a \xe3\x80", "\xff a \xe3\x80", "\xff a \xe3\x80", "\xff a \xe3\x80"},
      // A lone continuation byte before a space is not part of it.
      {"a\x80 ", "a\x80", "a\x80 ", "a\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.both) << c.in;
    EXPECT_EQ(trim_leading_white_space(c.in), c.leading) << c.in;
    EXPECT_EQ(trim_trailing_white_space(c.in), c.trailing) << c.in;
  }
}

TEST(TextTest, HexDigitsAndCaseFolding) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('f'), 15);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(hex_digit_value('g'), -1);
  // Covers a leading zero and both halves of a byte, which would show a dropped or swapped digit.
  const uint8_t bytes[] = {0x00, 0x9f, 0xa0, 0xff};
  EXPECT_EQ(hex_lower(bytes, 4), "009fa0ff");
  EXPECT_TRUE(ascii_iequals("Content-LENGTH", "content-length"));
  // The two UTF-8 forms of an accented letter stay different, since folding covers ASCII only.
  EXPECT_FALSE(ascii_iequals("\xc3\xa9", "\xc3\x89"));
  EXPECT_FALSE(ascii_iequals("ab", "abc"));
}

TEST(TextTest, MemoryTextInMebibytes) {
  struct Case {
    std::optional<std::string> in;
    std::optional<uint64_t> mb;
  };
  // A bare number already counts mebibytes, and G multiplies by 1024.
  const Case cases[] = {
      {"4096", 4096},
      {" 4G ", 4096},
      {"512m", 512},
      {"+2g", 2048},
      {"4 G", 4096},
      {"0", 0},
      {"\u30002M\u3000", 2},
      {"G", std::nullopt},
      {"4k", std::nullopt},
      {"1.5G", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"4MM", std::nullopt},
      {"4 0", std::nullopt},
      {"", std::nullopt},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"18014398509481984G", std::nullopt},  // 2^54 GiB overflows
      {"18014398509481983G", 18014398509481983ull * 1024},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> in;
    if (c.in) in = *c.in;
    EXPECT_EQ(parse_memory_mb(in), c.mb) << c.in.value_or("<none>");
  }
}

}  // namespace
}  // namespace korvel
