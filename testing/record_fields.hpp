#pragma once
// The fields of a plain aggregate record, reached without naming them, so a
// test can judge every field a record has, those added later included.

#include <cstddef>

namespace korvel::testing {
namespace detail {

// Stands in for a value of any field type; only used unevaluated.
struct AnyField {
  template <class T>
  operator T() const;  // NOLINT: implicit by design
};

template <class T, class... Fields>
constexpr size_t count_fields() {
  if constexpr (requires { T{Fields{}..., AnyField{}}; }) {
    return count_fields<T, Fields..., AnyField>();
  } else {
    return sizeof...(Fields);
  }
}

}  // namespace detail

// How many fields the aggregate T has (one without base classes).
template <class T>
inline constexpr size_t field_count = detail::count_fields<T>();

// Calls `f` with each field of `record`, in declaration order.
template <class T, class F>
void for_each_field(const T& record, F&& f) {
  constexpr size_t n = field_count<T>;
  static_assert(n >= 1 && n <= 8, "for_each_field handles records of one to eight fields");
  if constexpr (n == 1) {
    const auto& [a] = record;
    f(a);
  } else if constexpr (n == 2) {
    const auto& [a, b] = record;
    f(a), f(b);
  } else if constexpr (n == 3) {
    const auto& [a, b, c] = record;
    f(a), f(b), f(c);
  } else if constexpr (n == 4) {
    const auto& [a, b, c, d] = record;
    f(a), f(b), f(c), f(d);
  } else if constexpr (n == 5) {
    const auto& [a, b, c, d, e] = record;
    f(a), f(b), f(c), f(d), f(e);
  } else if constexpr (n == 6) {
    const auto& [a, b, c, d, e, g] = record;
    f(a), f(b), f(c), f(d), f(e), f(g);
  } else if constexpr (n == 7) {
    const auto& [a, b, c, d, e, g, h] = record;
    f(a), f(b), f(c), f(d), f(e), f(g), f(h);
  } else {
    const auto& [a, b, c, d, e, g, h, i] = record;
    f(a), f(b), f(c), f(d), f(e), f(g), f(h), f(i);
  }
}

}  // namespace korvel::testing
