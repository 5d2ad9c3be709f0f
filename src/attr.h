// The arguments of `attr`: a selector, a comma, and then either the keyword
// `const` or the tokens of an attribute.
#pragma once

#include <variant>

#include "error.h"
#include "expr.h"
#include "proc_macro/proc_macro.h"
#include "time.h"

namespace tollgate {

// What `attr` applies to its item when the selector holds.
struct AttrAction {
  // Make the item a const fn; the span is that of `const` in the arguments.
  struct Const {
    Span span;
  };
  // Apply these attribute tokens, which are passed on unread.
  struct Attribute {
    TokenStream tokens;
  };

  std::variant<Const, Attribute> kind;
};

struct AttrArgs {
  Expr condition;
  AttrAction action;

  // Reads the whole argument list of one `attr` call. (`attr::parse`: a
  // namespace `attr` would clash with the entry point of that name.)
  static Result<AttrArgs> parse(TokenStream args, const Environment& env);
};

}  // namespace tollgate
