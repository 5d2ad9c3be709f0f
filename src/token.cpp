// The small token parsers.
#include "token.h"

namespace tollgate {

Option<TokenTree> parse_optional_paren(IterImpl& cursor) {
  const TokenTree next = cursor.peek();
  // Peeking before taking is what leaves a mismatch in the cursor: `next` runs only once the tree
  // is known to be a parenthesised group.
  if (!next || !cursor.arena().is_group(next, Delimiter::Parenthesis)) {
    return {};
  }
  return cursor.next();
}

Result<TokenTree> parse_paren(Keyword introducer, IterImpl& cursor) {
  if (const Option<TokenTree> group = parse_optional_paren(cursor)) {
    return *group;
  }
  Arena& arena = cursor.arena();
  // The failed attempt above consumed nothing, so this peek finds the very tree that was refused
  // and the error lands on it.
  if (const TokenTree next = cursor.peek()) {
    return Error::at(arena.span(next), "expected `(`");
  }
  return Error::at(introducer.span,
                   joined(arena, "expected `(` after `", introducer.text, "`"));
}

Status parse_punct(IterImpl& cursor, char ch) {
  Arena& arena = cursor.arena();
  const TokenTree tree = cursor.next();
  if (tree && arena.is_punct(tree, ch)) return ok();
  // At the end no tree exists to supply a span, so the error falls back to the call site.
  return Error::at(tree ? arena.span(tree) : Span::call_site(),
                   joined(arena, "expected `", Str(&ch, 1), "`"));
}

bool parse_optional_punct(IterImpl& cursor, char ch) {
  const TokenTree next = cursor.peek();
  if (!next || !cursor.arena().is_punct(next, ch)) return false;
  cursor.next();
  return true;
}

Option<Str> parse_literal_text(IterImpl& cursor) {
  const TokenTree tree = cursor.next();
  // The text comes back as written, quotes and suffix included: 1u8 yields `1u8`, not a number, so
  // callers must judge its form themselves.
  if (!tree || cursor.arena().kind(tree) != TreeKind::Literal) return {};
  return cursor.arena().tree(tree).text;
}

Status parse_end(IterImpl& cursor) {
  const TokenTree tree = cursor.next();
  if (!tree) return ok();
  return Error::at(cursor.arena().span(tree), "unexpected token");
}

}  // namespace tollgate
