// The diagnostic record, `Result<T>` for operations that can fail, and the
// fault that ends a macro call when a state the code excluded is reached.
#pragma once

#include <cassert>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "proc_macro/proc_macro.h"

namespace tollgate {

// One message about the user's input and the stretch of source it concerns.
// Moved from the failing operation to the entry point, never copied.
class Error {
 public:
  Error(Span span, std::string message);  // both spans are `span`
  static Error new2(Span begin, Span end, std::string message);
  // Spans the group's contents: first tree to last, or the group when empty.
  static Error group(Group group, std::string message);
  // The fault for a state the code has excluded. It travels like any other
  // Error, and the entry points turn it into a fault instead of a diagnostic.
  static Error unreachable();

  Error(Error&&) = default;
  Error& operator=(Error&&) = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  const std::string& message() const { return message_; }
  Span begin() const { return begin_; }
  Span end() const { return end_; }
  bool is_fault() const { return fault_; }

  // `compile_error ! { "message" }`: begin on the first two, end on the rest.
  TokenStream into_compile_error() &&;

 private:
  Error(Span begin, Span end, std::string message, bool fault);

  std::string message_;
  Span begin_;
  Span end_;
  bool fault_ = false;
};

// A value or the Error that stopped it. A value converts implicitly, an Error
// too; reading the value of a failure is a bug and asserts. A hand-written
// union rather than std::variant: it is instantiated for every parser's type,
// and the core is compiled inside every user's build.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : ok_(true) { new (&value_) T(std::move(value)); }
  Result(Error error) : ok_(false) { new (&error_) Error(std::move(error)); }
  Result(Result&& other) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(std::move(other.value_));
    } else {
      new (&error_) Error(std::move(other.error_));
    }
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&&) = delete;
  ~Result() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~Error();
    }
  }

  explicit operator bool() const { return ok_; }

  T& operator*() {
    assert(ok_);
    return value_;
  }
  T* operator->() { return &**this; }
  T take() && { return std::move(**this); }

  const Error& error() const {
    assert(!ok_);
    return error_;
  }
  Error take_error() && {
    assert(!ok_);
    return std::move(error_);
  }

 private:
  bool ok_;
  union {
    T value_;
    Error error_;
  };
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  explicit operator bool() const { return !error_; }
  const Error& error() const {
    assert(!*this);
    return *error_;
  }
  Error take_error() && {
    assert(!*this);
    return std::move(*error_);
  }

 private:
  std::optional<Error> error_;
};

// Ends a macro call without an expansion; the compiler reports the message
// as a failed expansion.
struct Fault {
  std::string message;
};

// What an entry point gives back: the stream that replaces the input, or a
// fault.
using Expansion = std::variant<TokenStream, Fault>;

// The message of the fault raised by Error::unreachable.
inline constexpr const char* UNREACHABLE_MESSAGE =
    "internal error: entered unreachable code";

}  // namespace tollgate
