// The small token parsers: demand a token or the end and fail with an Error,
// or look for an optional one and answer absent. The demanding forms that
// read with `next` consume the tree they examine even when they reject it;
// `parse_paren` and the optional forms consume only what matches.
#pragma once

#include "error.h"
#include "iter.h"

namespace tollgate {

// The identifier a parenthesised argument follows: its text and span.
struct Keyword {
  Str text;
  Span span;
};

// A `Parenthesis` group after `introducer`; "expected `(`" at the next tree
// or "expected `(` after `<introducer>`" at the introducer when none is left.
Result<TokenTree> parse_paren(Keyword introducer, IterImpl& cursor);
Option<TokenTree> parse_optional_paren(IterImpl& cursor);
// Any spacing matches; "expected `<ch>`" otherwise.
Status parse_punct(IterImpl& cursor, char ch);
bool parse_optional_punct(IterImpl& cursor, char ch);
// The text of the next tree when it is a literal; nothing otherwise. Takes
// the tree either way.
Option<Str> parse_literal_text(IterImpl& cursor);
// Succeeds at the end; "unexpected token" at the first surplus tree.
Status parse_end(IterImpl& cursor);

}  // namespace tollgate
