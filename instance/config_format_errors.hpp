#pragma once
// The errors of the YAML and TOML libraries, held as values: the library's
// message, and the position when it gives one.

#include <string>

#include "utils/debug_format.hpp"
#include "utils/error.hpp"

namespace korvel {

template <class Tag>
class FormatLibraryError : public ErrorBase<FormatLibraryError<Tag>> {
 public:
  explicit FormatLibraryError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  std::string display() const override { return message_; }
  std::string debug(bool pretty) const override {
    return DebugTuple(Tag::name, pretty).field(message_).finish();
  }

 private:
  std::string message_;
};

struct YamlReadTag {
  static constexpr const char* name = "YamlReadError";
};
struct YamlWriteTag {
  static constexpr const char* name = "YamlWriteError";
};
struct TomlReadTag {
  static constexpr const char* name = "TomlReadError";
};

using YamlReadError = FormatLibraryError<YamlReadTag>;
using YamlWriteError = FormatLibraryError<YamlWriteTag>;
using TomlReadError = FormatLibraryError<TomlReadTag>;

}  // namespace korvel
