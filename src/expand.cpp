// Expansion of the selector attributes and of `cfg`.
#include "expand.h"

#include "allowance.h"
#include "iter.h"
#include "version.h"

namespace tollgate::expand {

// `selector`, read from `cursor`, when nothing follows it.
static Result<Expr> alone(IterImpl& cursor, const Result<Expr>& selector) {
  if (!selector) return selector;
  if (const Status end = parse_end(cursor); !end) return end.error();
  return selector;
}

Result<Expr> read_selector_attribute(Arena& arena, const expr::Form& form,
                                     TokenStream args, Exprs& exprs) {
  // The arguments as the cursor after the keyword sees them: nothing, or one
  // parenthesised group at the call site, so that errors about the group as
  // a whole point at the attribute.
  TokenTree group;
  if (arena.len(args) != 0) {
    group = arena.new_group(Delimiter::Parenthesis, args);
  }
  IterImpl cursor(arena, group ? arena.new_stream(&group, 1) : TokenStream());
  return alone(cursor,
               expr::parse_form(form, Keyword{form.name, Span::call_site()},
                                cursor, exprs));
}

Result<TokenStream> selector_attribute(Arena& arena, const expr::Form& form,
                                       TokenStream args, TokenStream item) {
  Exprs exprs;
  const Result<Expr> condition =
      read_selector_attribute(arena, form, args, exprs);
  if (!condition) return condition.error();
  if (!eval(exprs, *condition, COMPILER_VERSION)) return TokenStream();
  StreamBuilder out(arena);
  push_lint_allowance(arena, out);
  out.splice(item);
  return out.finish();
}

Result<Expr> read_cfg(Arena& arena, TokenStream input, Exprs& exprs) {
  IterImpl cursor(arena, input);
  return alone(cursor, expr::parse(cursor, exprs));
}

Result<TokenStream> cfg(Arena& arena, TokenStream input) {
  Exprs exprs;
  const Result<Expr> selector = read_cfg(arena, input, exprs);
  if (!selector) return selector.error();
  const bool holds = eval(exprs, *selector, COMPILER_VERSION);
  const TokenTree answer =
      arena.new_ident(holds ? Str("true") : Str("false"), Span::call_site());
  return arena.new_stream(&answer, 1);
}

}  // namespace tollgate::expand
