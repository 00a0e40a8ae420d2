#pragma once
// Errors are values. Every error in a chain implements `Error`: a fixed
// English display text, a derived debug form and an optional source (the next
// link of the chain). Component enumerations derive from `ErrorEnum`;
// jobs, the command loop and start-up carry `GeneralError`.
//
// Formatting with fmt:
//   {}    display text (the outermost error only)
//   {:#}  alternate display: for GeneralError the whole chain joined by ": ",
//         for component errors the same as {}
//   {:?}  debug: the derived form; for GeneralError the report with "Caused by:"
//   {:#?} pretty derived debug form

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "utils/debug_format.hpp"

namespace korvel {

// A value or an error; dropping one unlooked-at is a warning.
template <class T, class E>
class [[nodiscard]] Result : public tl::expected<T, E> {
  using Base = tl::expected<T, E>;

 public:
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}        // NOLINT: implicit
  Result(Base&& other) : Base(std::move(other)) {}  // NOLINT: implicit
};

template <class E>
auto Err(E&& e) {
  return tl::unexpected<std::decay_t<E>>(std::forward<E>(e));
}

class Error {
 public:
  virtual ~Error() = default;
  virtual std::string display() const = 0;
  virtual std::string debug(bool pretty) const = 0;
  virtual const Error* source() const { return nullptr; }
  // Overridden only by GeneralError (chain walk and report forms).
  virtual std::string display_alternate() const { return display(); }
  virtual std::string debug_report() const { return debug(false); }
  // Copies this error into a shared handle (for type-erased sources).
  virtual std::shared_ptr<const Error> share() const = 0;

  std::string debug() const { return debug(false); }
};

// Type-erased, immutable, shared error; copying shares the same value.
using ErrorPtr = std::shared_ptr<const Error>;

// The chain of an error: the error itself, then each source in turn.
std::vector<const Error*> error_chain(const Error& e);

// The chain as a player reads it (a failure's details): the alternate form
// with each cause written once. A wrapping variant already ends with its
// source's text, so a cause that its parent's text ends with is not written
// again.
std::string error_chain_text(const Error& e);

// CRTP helper supplying `share()`.
template <class Derived>
class ErrorBase : public Error {
 public:
  std::shared_ptr<const Error> share() const override {
    return std::make_shared<Derived>(static_cast<const Derived&>(*this));
  }
};

template <class V>
concept HasErrorSource = requires(const V& v) {
  { v.error_source() } -> std::convertible_to<const Error*>;
};

// A copyable, immutable indirection for a field whose type is incomplete or
// recursive where the variant is declared.
template <class T>
class Box {
 public:
  Box(T value) : ptr_(std::make_shared<const T>(std::move(value))) {}  // NOLINT: implicit
  const T& operator*() const { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }
  const T* get() const { return ptr_.get(); }
  std::string debug(bool pretty) const { return ptr_->debug(pretty); }
  std::string display() const { return ptr_->display(); }

 private:
  std::shared_ptr<const T> ptr_;
};

// The error a source field designates, for generated variants.
inline const Error* as_error_ptr(const Error& e) { return &e; }
template <class T>
const Error* as_error_ptr(const Box<T>& b) {
  return b.get();
}
inline const Error* as_error_ptr(const ErrorPtr& p) { return p.get(); }

// Base of the component error enumerations. Each variant is a struct with
//   static constexpr std::string_view name;   // used by is<>/debug helpers
//   std::string display() const;
//   std::string debug(bool pretty) const;
//   const Error* error_source() const;         // optional; none when absent
// Enumerations are normally generated from a table (tools/gen_errors.py).
template <class Derived, class... Variants>
class ErrorEnum : public ErrorBase<Derived> {
 public:
  using Variant = std::variant<Variants...>;

  template <class V>
  requires(std::is_constructible_v<Variant, V&&> &&
           !std::is_same_v<std::remove_cvref_t<V>, Derived>) ErrorEnum(V&& v)
      : value_(std::forward<V>(v)) {}  // NOLINT: implicit by design

  std::string display() const override {
    return std::visit([](const auto& v) { return v.display(); }, value_);
  }
  std::string debug(bool pretty) const override {
    return std::visit([pretty](const auto& v) { return v.debug(pretty); }, value_);
  }
  const Error* source() const override {
    return std::visit(
        [](const auto& v) -> const Error* {
          if constexpr (HasErrorSource<std::remove_cvref_t<decltype(v)>>) {
            return v.error_source();
          } else {
            return nullptr;
          }
        },
        value_);
  }

  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value_);
  }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value_);
  }
  const Variant& value() const { return value_; }

 private:
  Variant value_;
};

// An operating-system I/O error, optionally with its own message (for errors
// that the system's code raises itself, such as "unexpected end of file").
class [[nodiscard]] IoError : public ErrorBase<IoError> {
 public:
  explicit IoError(std::error_code code) : code_(code) {}
  IoError(std::error_code code, std::string message)
      : code_(code), message_(std::move(message)), custom_(true) {}
  static IoError from_errno(int err);
  static IoError last();  // from the current errno
  static IoError other(std::string message);

  std::error_code code() const { return code_; }
  bool is_not_found() const;
  bool is_custom() const { return custom_; }
  // The kind's name as the debug form shows it ("NotFound", "Other", ...).
  std::string_view kind_name() const;

  std::string display() const override;
  std::string debug(bool pretty) const override;

 private:
  std::error_code code_;
  std::string message_;
  bool custom_ = false;
};

// A context text placed in front of another error (its source).
class [[nodiscard]] ContextError : public ErrorBase<ContextError> {
 public:
  ContextError(std::string context, ErrorPtr inner)
      : context_(std::move(context)), inner_(std::move(inner)) {}
  std::string display() const override { return context_; }
  std::string debug(bool pretty) const override;
  const Error* source() const override { return inner_.get(); }

 private:
  std::string context_;
  ErrorPtr inner_;
};

// A plain message raised as an error; it has no source.
class [[nodiscard]] MessageError : public ErrorBase<MessageError> {
 public:
  explicit MessageError(std::string text) : text_(std::move(text)) {}
  std::string display() const override { return text_; }
  std::string debug(bool) const override { return debug_quote(text_); }

 private:
  std::string text_;
};

// The general error of jobs, the command loop and start-up: one shared handle
// to any held error. Its own display, debug and source are the held error's.
class [[nodiscard]] GeneralError : public ErrorBase<GeneralError> {
 public:
  explicit GeneralError(ErrorPtr held) : held_(std::move(held)) {}

  const Error& held() const { return *held_; }
  const ErrorPtr& held_ptr() const { return held_; }

  std::string display() const override { return held_->display(); }
  std::string debug(bool pretty) const override { return held_->debug(pretty); }
  const Error* source() const override { return held_->source(); }
  std::string display_alternate() const override;
  std::string debug_report() const override;

 private:
  ErrorPtr held_;
};

template <class E>
requires std::is_base_of_v<Error, std::remove_cvref_t<E>> GeneralError
general_error_from(const E& e) {
  if constexpr (std::is_same_v<std::remove_cvref_t<E>, GeneralError>) {
    return e;
  } else {
    return GeneralError(e.share());
  }
}

GeneralError general_error_msg(std::string text);

template <class... Args>
requires(sizeof...(Args) > 0) GeneralError
    general_error_msg(fmt::format_string<Args...> f, Args&&... args) {
  return general_error_msg(fmt::format(f, std::forward<Args>(args)...));
}

template <class E>
requires std::is_base_of_v<Error, std::remove_cvref_t<E>> GeneralError
with_context(const E& e, std::string context) {
  ErrorPtr inner;
  if constexpr (std::is_same_v<std::remove_cvref_t<E>, GeneralError>) {
    inner = e.held_ptr();
  } else {
    inner = e.share();
  }
  return GeneralError(std::make_shared<ContextError>(std::move(context), std::move(inner)));
}

}  // namespace korvel

// fmt support for every error type: {} {:#} {:?} {:#?}.
template <class T>
requires std::is_base_of_v<korvel::Error, T>
struct fmt::formatter<T> {
  bool alternate = false;
  bool debug = false;

  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      alternate = true;
      ++it;
    }
    if (it != ctx.end() && *it == '?') {
      debug = true;
      ++it;
    }
    if (it != ctx.end() && *it != '}') throw fmt::format_error("invalid error format spec");
    return it;
  }

  template <class Ctx>
  auto format(const T& e, Ctx& ctx) const {
    std::string text;
    if (debug) {
      text = alternate ? e.debug(true) : e.debug_report();
    } else {
      text = alternate ? e.display_alternate() : e.display();
    }
    return fmt::format_to(ctx.out(), "{}", text);
  }
};
