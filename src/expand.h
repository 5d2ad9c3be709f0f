// Expansion of the selector attributes and of the function-like `cfg`,
// deciding from the arguments alone.
#pragma once

#include "error.h"
#include "expr.h"
#include "proc_macro/proc_macro.h"
#include "token.h"

namespace tollgate::expand {

// The selector of a selector attribute: the keyword of `form` (at the call
// site) as if followed by `(args)`, or by nothing when `args` is empty;
// nothing may follow.
Result<Expr> read_selector_attribute(Arena& arena, const expr::Form& form,
                                     TokenStream args, Exprs& exprs);
// The selector attribute itself: the lint allowance and the item when the
// selector holds, nothing when it does not; the item is never read.
Result<TokenStream> selector_attribute(Arena& arena, const expr::Form& form,
                                       TokenStream args, TokenStream item);

// The selector of `cfg!`: the whole input.
Result<Expr> read_cfg(Arena& arena, TokenStream input, Exprs& exprs);
// `cfg!` itself: the identifier `true` or `false` at the call site.
Result<TokenStream> cfg(Arena& arena, TokenStream input);

}  // namespace tollgate::expand
