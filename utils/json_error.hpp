#pragma once
// The JSON reader's and writer's error: a message and, when known, the
// position (1-based line and column) where reading stopped.

#include <cstddef>
#include <optional>
#include <string>

#include "utils/error.hpp"

namespace korvel {

class [[nodiscard]] JsonError : public ErrorBase<JsonError> {
 public:
  explicit JsonError(std::string message) : message_(std::move(message)) {}
  JsonError(std::string message, size_t line, size_t column)
      : message_(std::move(message)), line_(line), column_(column) {}

  // The message without the position.
  const std::string& message() const { return message_; }
  std::optional<size_t> line() const { return line_; }
  std::optional<size_t> column() const { return column_; }

  // "{message} at line {} column {}" when the position is known.
  std::string display() const override;
  std::string debug(bool pretty) const override;

 private:
  std::string message_;
  std::optional<size_t> line_;
  std::optional<size_t> column_;
};

}  // namespace korvel
