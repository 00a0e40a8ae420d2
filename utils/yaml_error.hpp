#pragma once
// The YAML reader's error (message and, when known, the 1-based line and
// column) and the YAML writer's error (the emitter's message). Kept free of
// the library's headers; `from_exception` adapts yaml-cpp's exception.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "utils/reader_error.hpp"

namespace korvel {

class [[nodiscard]] YamlError : public ReaderError<YamlError> {
 public:
  static constexpr std::string_view kName = "YamlError";
  using ReaderError::ReaderError;

  // From `YAML::Exception`, whose mark counts from 0 and may be unset.
  template <class Exception>
  static YamlError from_exception(const Exception& e) {
    if (e.mark.is_null()) return YamlError(e.msg);
    return YamlError(e.msg, static_cast<size_t>(e.mark.line) + 1,
                     static_cast<size_t>(e.mark.column) + 1);
  }
};

class [[nodiscard]] YamlWriteError : public ErrorBase<YamlWriteError> {
 public:
  explicit YamlWriteError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  std::string display() const override { return message_; }
  std::string debug(bool pretty) const override;

 private:
  std::string message_;
};

}  // namespace korvel
