#pragma once
// Texts and lists that both sides may hold: shared and immutable, so a
// publication copies pointers, not contents.

#include <memory>
#include <string>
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

}  // namespace korvel
