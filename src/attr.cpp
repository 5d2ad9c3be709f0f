// Parsing the arguments of `attr`.
#include "attr.h"

#include <optional>
#include <utility>

#include "iter.h"
#include "token.h"

namespace tollgate {

// What follows the comma after the selector.
static Result<AttrAction> parse_action(IterImpl& cursor) {
  if (cursor.peek() == nullptr) {
    return Error(Span::call_site(), "expected one or more attrs");
  }
  if (std::optional<Span> const_span =
          parse_optional_keyword(cursor, "const")) {
    parse_optional_punct(cursor, ',');  // one trailing comma is allowed
    Result<void> end = parse_end(cursor);
    if (!end) return std::move(end).take_error();
    return AttrAction{AttrAction::Const{*const_span}};
  }
  return AttrAction{AttrAction::Attribute{collect(cursor)}};
}

Result<AttrArgs> AttrArgs::parse(TokenStream args, const Environment& env) {
  IterImpl cursor(std::move(args));
  Result<Expr> condition = expr::parse(cursor, env);
  if (!condition) return std::move(condition).take_error();
  Result<void> comma = parse_punct(cursor, ',');
  if (!comma) return std::move(comma).take_error();
  Result<AttrAction> action = parse_action(cursor);
  if (!action) return std::move(action).take_error();
  return AttrArgs{std::move(condition).take(), std::move(action).take()};
}

}  // namespace tollgate
