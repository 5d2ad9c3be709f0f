// Expansion of the selector attributes and of `attr`: deciding from the
// arguments alone, the lint-allowance prefix of a kept item, and turning the
// end of a call into its output.
#pragma once

#include <string_view>

#include "attr.h"
#include "error.h"
#include "expr.h"
#include "proc_macro/proc_macro.h"
#include "time.h"

namespace tollgate::expand {

// The output of a call that ended in `result`: its stream, the compile_error!
// of its Error, or a Fault when the Error is the unreachable-state fault.
Expansion into_expansion(Result<TokenStream> result);

// `tokens` read as one selector with nothing after it.
Result<Expr> parse_complete_selector(TokenStream tokens,
                                     const Environment& env);

// A selector attribute: the selector is `name`, followed by `(args)` unless
// `args` is empty. Keeps `item` behind the lint allowance when it holds,
// removes it otherwise; the item is never read.
Expansion cfg(std::string_view name, TokenStream args, TokenStream item,
              const Environment& env);
Result<TokenStream> try_cfg(std::string_view name, TokenStream args,
                            TokenStream item, const Environment& env);

// Applies the action of `args` to `item` when its condition holds; hands the
// item back untouched when it does not.
Result<TokenStream> try_attr(AttrArgs args, TokenStream item);

// `#[allow(clippy::incompatible_msrv)]` followed by `item`'s own chunks.
TokenStream allow_incompatible_msrv(TokenStream item);

}  // namespace tollgate::expand
