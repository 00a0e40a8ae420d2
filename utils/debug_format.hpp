#pragma once
// Builders for the derived debug forms of records and error variants:
//   Name, Name(value), Name { field: value, .. }
// and their pretty ("alternate") forms with one field per line, indented by
// four blanks and followed by a comma. Texts are quoted with escapes.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace korvel {

// A text in double quotes with \", \\, \n, \r, \t, \0 and \u{..} escapes.
std::string debug_quote(std::string_view text);

// Indents every line after the first by four blanks (nested pretty values).
std::string debug_indent(std::string_view text);

template <class T>
concept HasDebugMember = requires(const T& v, bool pretty) {
  { v.debug(pretty) } -> std::convertible_to<std::string>;
};

template <class T>
std::string debug_of(const T& value, bool pretty = false);

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsSmartPtr : std::false_type {};
template <class T>
struct IsSmartPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsSmartPtr<std::unique_ptr<T>> : std::true_type {};
}  // namespace detail

class DebugTuple {
 public:
  DebugTuple(std::string_view name, bool pretty) : name_(name), pretty_(pretty) {}
  template <class T>
  DebugTuple& field(const T& value) {
    return raw(debug_of(value, pretty_));
  }
  DebugTuple& raw(std::string text);
  std::string finish() const;

 private:
  std::string name_;
  bool pretty_;
  std::vector<std::string> fields_;
};

class DebugStruct {
 public:
  DebugStruct(std::string_view name, bool pretty) : name_(name), pretty_(pretty) {}
  template <class T>
  DebugStruct& field(std::string_view key, const T& value) {
    return raw(key, debug_of(value, pretty_));
  }
  DebugStruct& raw(std::string_view key, std::string text);
  std::string finish() const;

 private:
  std::string name_;
  bool pretty_;
  std::vector<std::pair<std::string, std::string>> fields_;
};

std::string debug_list(const std::vector<std::string>& items, bool pretty);

template <class T>
std::string debug_of(const T& value, bool pretty) {
  using U = std::remove_cvref_t<T>;
  if constexpr (HasDebugMember<U>) {
    return value.debug(pretty);
  } else if constexpr (std::is_same_v<U, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_integral_v<U>) {
    return std::to_string(value);
  } else if constexpr (std::is_floating_point_v<U>) {
    return std::to_string(value);
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return debug_quote(std::string_view(value));
  } else if constexpr (std::is_same_v<U, std::filesystem::path>) {
    return debug_quote(value.string());
  } else if constexpr (detail::IsOptional<U>::value) {
    if (!value) return "None";
    return DebugTuple("Some", pretty).field(*value).finish();
  } else if constexpr (detail::IsVector<U>::value) {
    std::vector<std::string> items;
    for (const auto& item : value) items.push_back(debug_of(item, pretty));
    return debug_list(items, pretty);
  } else if constexpr (detail::IsSmartPtr<U>::value) {
    return value ? debug_of(*value, pretty) : std::string("None");
  } else {
    static_assert(sizeof(U) == 0, "no debug form for this type");
  }
}

// Text of a path, with bytes that are not valid UTF-8 replaced by U+FFFD.
std::string path_display(const std::filesystem::path& path);

template <class T>
concept HasDisplayMember = requires(const T& v) {
  { v.display() } -> std::convertible_to<std::string>;
};

// The display form of a field: texts unchanged, paths as text, errors and
// records with `display()` by it, numbers in decimal.
template <class T>
std::string display_of(const T& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (HasDisplayMember<U>) {
    return value.display();
  } else if constexpr (std::is_same_v<U, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_integral_v<U>) {
    return std::to_string(value);
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_same_v<U, std::filesystem::path>) {
    return path_display(value);
  } else if constexpr (detail::IsSmartPtr<U>::value) {
    return display_of(*value);
  } else {
    static_assert(sizeof(U) == 0, "no display form for this type");
  }
}

}  // namespace korvel
