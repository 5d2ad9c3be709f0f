// The `attr` macro: its arguments (a selector, a comma, and then either the
// keyword `const` or the tokens of an attribute) and what they do to the
// item.
#pragma once

#include "error.h"
#include "expr.h"
#include "proc_macro/proc_macro.h"

namespace tollgate {

// The arguments of one `attr` call. The condition is a node of the Exprs the
// arguments were read into.
struct AttrArgs {
  Expr condition;
  // Make the item a const fn; `const_span` is that of `const` in the
  // arguments.
  bool is_const = false;
  Span const_span;
  // Otherwise: the attribute tokens, passed on unread.
  TokenStream attribute;
};

namespace attr {

// Reads the whole argument list of one call.
Result<AttrArgs> parse(Arena& arena, TokenStream args, Exprs& exprs);

// `item` unread when the condition does not hold; otherwise the lint
// allowance, then `#[cfg_attr(all(), attribute)]` and the unread item, or
// the item made a const fn.
Result<TokenStream> apply(Arena& arena, const Exprs& exprs,
                          const AttrArgs& args, TokenStream item);

// The macro: the arguments are read completely before the item is touched.
Result<TokenStream> expand(Arena& arena, TokenStream args, TokenStream item);

}  // namespace attr
}  // namespace tollgate
