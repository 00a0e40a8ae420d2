#pragma once
// The shape shared by the errors of the structured-data readers (TOML, YAML,
// XML): a message and, when known, the 1-based line and column where reading
// stopped. Kept free of the readers' own headers so that error tables can
// hold them.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "utils/error.hpp"

namespace korvel {

// `Derived` names itself for the debug form with `static constexpr
// std::string_view kName`.
template <class Derived>
class ReaderError : public ErrorBase<Derived> {
 public:
  explicit ReaderError(std::string message) : message_(std::move(message)) {}
  ReaderError(std::string message, size_t line, size_t column)
      : message_(std::move(message)), line_(line), column_(column) {}

  const std::string& message() const { return message_; }
  std::optional<size_t> line() const { return line_; }
  std::optional<size_t> column() const { return column_; }

  // "{message} at line {} column {}" when the position is known.
  std::string display() const override {
    if (line_ && column_) return fmt::format("{} at line {} column {}", message_, *line_, *column_);
    return message_;
  }
  std::string debug(bool pretty) const override {
    DebugStruct s(Derived::kName, pretty);
    s.field("message", message_);
    if (line_ && column_) s.field("line", *line_).field("column", *column_);
    return s.finish();
  }

 private:
  std::string message_;
  std::optional<size_t> line_;
  std::optional<size_t> column_;
};

}  // namespace korvel
