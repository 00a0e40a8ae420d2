#pragma once
// Requests hold their services and snapshot as shared values that nothing
// changes; a test that needs them different gives its request a changed
// copy of its own.

#include <memory>
#include <utility>

namespace korvel::testing {

template <class T, class F>
void edit_shared(std::shared_ptr<const T>& value, F change) {
  // Value-initialised, not from `{}`: a member may have only an explicit
  // default constructor.
  T copy = value ? *value : T();
  change(copy);
  value = std::make_shared<const T>(std::move(copy));
}

}  // namespace korvel::testing
