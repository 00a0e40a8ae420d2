#pragma once
// The YAML reader's error (message and, when known, the 1-based line and
// column) and the YAML writer's error (the emitter's message). Kept free of
// the library's headers; `from_exception` adapts yaml-cpp's exception.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "utils/error.hpp"

namespace korvel {

class YamlError : public ErrorBase<YamlError> {
 public:
  explicit YamlError(std::string message) : message_(std::move(message)) {}
  YamlError(std::string message, size_t line, size_t column)
      : message_(std::move(message)), line_(line), column_(column) {}

  // From `YAML::Exception`, whose mark counts from 0 and may be unset.
  template <class Exception>
  static YamlError from_exception(const Exception& e) {
    if (e.mark.is_null()) return YamlError(e.msg);
    return YamlError(e.msg, static_cast<size_t>(e.mark.line) + 1,
                     static_cast<size_t>(e.mark.column) + 1);
  }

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

class YamlWriteError : public ErrorBase<YamlWriteError> {
 public:
  explicit YamlWriteError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  std::string display() const override { return message_; }
  std::string debug(bool pretty) const override;

 private:
  std::string message_;
};

}  // namespace korvel
