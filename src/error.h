// The diagnostic record, `Result<T>` for operations that can fail, and the
// rendering of a diagnostic as `compile_error!`.
#pragma once

#include "proc_macro/proc_macro.h"

namespace tollgate {

// One message about the user's input and the stretch of source it concerns,
// carried unchanged from the failing operation to the entry point. Plain
// data: the message is a literal or text in the arena's bump.
struct Error {
  Str message;
  Span begin;
  Span end;
  // The message holds one `{}`, filled with today's date when the error is
  // rendered (the date is an example of a nightly date, nothing more).
  bool shows_today = false;
  // Not about the input: a state the code has excluded was reached, or the
  // call ran out of memory. Entry points turn it into a fault, never into a
  // diagnostic.
  bool fault = false;

  // Both spans are `span` (`Error::new`).
  static Error at(Span span, Str message) { return Error{message, span, span}; }
  // Spans the group's contents: first tree to last, or the group when empty.
  static Error group(Arena& arena, TokenTree group, Str message);
  static Error unreachable() {
    return Error{Str::of_c_string(UNREACHABLE_MESSAGE), Span::call_site(),
                 Span::call_site(), false, true};
  }
};

// A value or the Error that stopped it. Both fields always exist, so reading
// the wrong one gives a default value, never undefined behaviour.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(value), ok_(true) {}
  Result(Error error) : error_(error), ok_(false) {}

  explicit operator bool() const { return ok_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }
  const Error& error() const { return error_; }

 private:
  T value_{};
  Error error_{};
  bool ok_;
};

struct Unit {};
// Success with no value, or an Error.
using Status = Result<Unit>;
inline Status ok() { return Status(Unit{}); }

// `a`, `b` and `c` one after another in the arena's bump, for the few
// messages that carry a token's text; empty, and the arena failed, when
// memory runs out or the whole would be longer than MAX_INDEX.
Str joined(Arena& arena, Str a, Str b, Str c);

// The message as the user reads it: a message that shows today's date gets
// `today` in place of its `{}`.
Str message_text(Arena& arena, const Error& error, Str today);

// `compile_error ! { "message" }`: begin on the first two trees, end on the
// brace group and the string. `today` fills a message that shows it.
TokenStream into_compile_error(Arena& arena, const Error& error, Str today);

}  // namespace tollgate
