#pragma once
// The zip reader's own error: the archive's structure could not be read or an
// entry cannot be opened (bad headers, unsupported method, limits exceeded).

#include <string>
#include <utility>

#include "utils/error.hpp"

namespace korvel {

class [[nodiscard]] ZipReaderError : public ErrorBase<ZipReaderError> {
 public:
  explicit ZipReaderError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  std::string display() const override { return message_; }
  std::string debug(bool pretty) const override {
    return DebugTuple("ZipReaderError", pretty).field(message_).finish();
  }

 private:
  std::string message_;
};

}  // namespace korvel
