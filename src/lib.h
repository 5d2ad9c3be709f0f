// The core's public face: the declaration table of the ten macros, read
// from the selector keywords, and `invoke`, through which a caller outside
// the core (the compiler bridge, tools, tests) runs any of them.
#pragma once

#include "error.h"
#include "expr.h"
#include "proc_macro/proc_macro.h"

namespace tollgate {

// The entries of the declaration table, in the order the compiler registers
// them: a selector attribute for each selector keyword, then `attr`, then
// the function-like `cfg`.
inline constexpr uint32_t MACRO_ATTR = expr::FORM_COUNT;
inline constexpr uint32_t MACRO_CFG = expr::FORM_COUNT + 1;
inline constexpr uint32_t MACRO_COUNT = expr::FORM_COUNT + 2;

// The name of entry `index`; empty out of range.
constexpr Str macro_name(uint32_t index) {
  if (index < expr::FORM_COUNT) return expr::FORMS[index].name;
  if (index == MACRO_ATTR) return "attr";
  if (index == MACRO_CFG) return "cfg";
  return Str();
}

// What an entry point gives back: the stream that replaces the input, one
// diagnostic to render as compile_error!, or a fault that ends the call
// without an expansion.
struct Expansion {
  enum class Kind : uint8_t { Stream, Diagnostic, Fault };
  Kind kind = Kind::Stream;
  TokenStream stream;
  Error error;  // Diagnostic: the error; Fault: its message

  static Expansion of(Arena& arena, const Result<TokenStream>& result);
};

// Runs entry `index` of the table in `arena`. An attribute gets `args` and
// `item`; the function-like `cfg` gets `args` as its input and ignores
// `item`. A diagnostic comes back unrendered (today's date is the caller's
// to fill in); an index out of range, running out of memory and every state
// the code excludes come back as a Fault.
Expansion invoke(uint32_t index, Arena& arena, TokenStream args,
                 TokenStream item) noexcept;

}  // namespace tollgate
