#pragma once
// The table check every reader's error tests share: each text fails to read,
// with exactly its message (the message without its position).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "utils/json_codec.hpp"

namespace korvel::testing {

// `cases` holds (text, message) pairs; `read` takes the text and gives a
// result whose error has message() and display(). With `positioned`, the
// error's display text must also end with its line and column.
template <class Cases, class Read>
void expect_reader_errors(const Cases& cases, Read read, bool positioned = false) {
  for (const auto& [text, message] : cases) {
    std::string input(text);
    auto result = read(std::string_view(input));
    ASSERT_FALSE(result) << input;
    EXPECT_EQ(result.error().message(), message) << input;
    if (positioned) {
      EXPECT_NE(result.error().display().find(" at line "), std::string::npos)
          << result.error().display();
    }
  }
}

// A text read as a T: accepted (`error` null), or refused with a message
// that holds `error`.
struct JsonCase {
  std::string input;
  const char* error;
};

// The same table over any reader taking the text.
template <class Read>
void expect_read_cases(const std::vector<JsonCase>& cases, Read read) {
  for (const auto& c : cases) {
    auto got = read(c.input);
    if (c.error == nullptr) {
      EXPECT_TRUE(got) << c.input << " -> " << got.error().display();
    } else {
      ASSERT_FALSE(got) << c.input;
      EXPECT_NE(got.error().display().find(c.error), std::string::npos)
          << c.input << " -> " << got.error().display();
    }
  }
}

template <class T>
void expect_json_cases(const std::vector<JsonCase>& cases) {
  expect_read_cases(cases, [](const std::string& text) { return json_read<T>(text); });
}

}  // namespace korvel::testing
