// The `attr` macro: its arguments and their application.
#include "attr.h"

#include "allowance.h"
#include "constfn.h"
#include "iter.h"
#include "token.h"
#include "version.h"

namespace tollgate::attr {

Result<AttrArgs> parse(Arena& arena, TokenStream args, Exprs& exprs) {
  IterImpl cursor(arena, args);
  AttrArgs parsed;
  const Result<Expr> condition = expr::parse(cursor, exprs);
  if (!condition) return condition.error();
  parsed.condition = *condition;
  if (const Status comma = parse_punct(cursor, ','); !comma) {
    return comma.error();
  }
  // What follows the comma: `const`, or the attribute's tokens.
  const TokenTree next = cursor.peek();
  if (!next) return Error::at(Span::call_site(), "expected one or more attrs");
  if (arena.is_ident(next, "const")) {
    cursor.next();
    parse_optional_punct(cursor, ',');  // one trailing comma is allowed
    if (const Status end = parse_end(cursor); !end) return end.error();
    parsed.is_const = true;
    parsed.const_span = arena.span(next);
    return parsed;
  }
  parsed.attribute = collect(cursor);
  return parsed;
}

// `#[cfg_attr(all(), attribute)]`, every token of it at the call site but
// the attribute's own: the compiler, not this code, reads and checks the
// attribute.
static void push_cfg_attr(Arena& arena, TokenStream attribute,
                          StreamBuilder& out) {
  StreamBuilder arguments(arena);
  arguments.push(arena.new_ident("all", Span::call_site()))
      .push(arena.new_group(Delimiter::Parenthesis, TokenStream()))
      .push(arena.new_punct(',', Spacing::Alone))
      .splice(attribute);
  StreamBuilder contents(arena);
  contents.push(arena.new_ident("cfg_attr", Span::call_site()))
      .push(arena.new_group(Delimiter::Parenthesis, arguments.finish()));
  push_outer_attribute(arena, contents.finish(), out);
}

Result<TokenStream> apply(Arena& arena, const Exprs& exprs,
                          const AttrArgs& args, TokenStream item) {
  if (!eval(exprs, args.condition, COMPILER_VERSION)) return item;
  // The item first: the bridge's first call ends where it is read, and
  // builds nothing before that.
  if (args.is_const) {
    const Result<TokenStream> const_item =
        insert_const(arena, item, args.const_span);
    if (!const_item) return const_item;
    item = *const_item;
  }
  StreamBuilder out(arena);
  push_lint_allowance(arena, out);
  if (!args.is_const) push_cfg_attr(arena, args.attribute, out);
  out.splice(item);
  return out.finish();
}

Result<TokenStream> expand(Arena& arena, TokenStream args, TokenStream item) {
  Exprs exprs;
  const Result<AttrArgs> parsed = parse(arena, args, exprs);
  if (!parsed) return parsed.error();
  return apply(arena, exprs, *parsed, item);
}

}  // namespace tollgate::attr
