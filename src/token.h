// The small token parsers: demand a token or the end and fail with an Error,
// or look for an optional one and answer absent. The demanding forms that
// read with `next` consume the tree they examine even when they reject it;
// `parse_paren` and the optional forms consume only what matches.
#pragma once

#include <optional>
#include <string_view>

#include "error.h"
#include "iter.h"

namespace tollgate {

// A `Parenthesis` group after `introducer`; "expected `(`" at the next tree
// or "expected `(` after `<introducer>`" at the introducer when none is left.
Result<Group> parse_paren(const Ident& introducer, IterImpl& cursor);
std::optional<Group> parse_optional_paren(IterImpl& cursor);
// Any spacing matches; "expected `<ch>`" otherwise.
Result<void> parse_punct(IterImpl& cursor, char ch);
bool parse_optional_punct(IterImpl& cursor, char ch);
Result<Literal> parse_literal(IterImpl& cursor);
// The span of the identifier whose text form is exactly `keyword`.
std::optional<Span> parse_optional_keyword(IterImpl& cursor,
                                           std::string_view keyword);
// Succeeds at the end; "unexpected token" at the first surplus tree.
Result<void> parse_end(IterImpl& cursor);

}  // namespace tollgate
