#pragma once
// Texts and lists that both sides may hold: shared and immutable, so a
// publication copies pointers, not contents.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

using SharedText = std::shared_ptr<const std::string>;

inline SharedText share_text(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

template <class T>
using SharedList = std::shared_ptr<const std::vector<T>>;

template <class T>
SharedList<T> share_list(std::vector<T> items) {
  return std::make_shared<const std::vector<T>>(std::move(items));
}

// Equality of published values, so a view model can tell which rows
// changed: shared texts and lists by what they hold (two nulls are equal,
// a null and a value are not), everything else by its own ==.
template <class T>
bool same_value(const T& a, const T& b) {
  return a == b;
}
template <class T>
bool same_value(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  return a == b || (a && b && *a == *b);
}

// Whether two records agree in each of the given members.
template <class R, class... Members>
bool same_members(const R& a, const R& b, Members... members) {
  return (same_value(a.*members, b.*members) && ...);
}

}  // namespace korvel
