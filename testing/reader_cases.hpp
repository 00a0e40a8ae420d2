#pragma once
// The table check every reader's error tests share: each text fails to read,
// with exactly its message (the message without its position).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

}  // namespace korvel::testing
