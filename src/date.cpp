// Reading a nightly date such as 2025-01-01 inside a selector's parentheses.
#include "date.h"

#include "token.h"

namespace tollgate::date {

// 2025-01-01 arrives as the literals 2025, 01 and 01 with `-` between them;
// the numbers are judged once all five tokens are read.
Option<Date> try_parse(IterImpl& cursor) {
  const Result<TokenTree> year = parse_literal(cursor);
  if (!year || !parse_punct(cursor, '-')) return {};
  const Result<TokenTree> month = parse_literal(cursor);
  if (!month || !parse_punct(cursor, '-')) return {};
  const Result<TokenTree> day = parse_literal(cursor);
  if (!day) return {};
  Arena& arena = cursor.arena();
  const Option<uint16_t> y = version::read_decimal_u16(arena.tree(*year).text);
  const Option<uint16_t> m = version::read_decimal_u16(arena.tree(*month).text);
  const Option<uint16_t> d = version::read_decimal_u16(arena.tree(*day).text);
  // Zero passes, and the day is not checked against its month's length.
  if (!y || !m || !d || *y >= 3000 || *m > 12 || *d > 31) return {};
  return Date{*y, static_cast<uint8_t>(*m), static_cast<uint8_t>(*d)};
}

Result<Date> parse(TokenTree group, IterImpl& cursor) {
  const Option<Date> date = try_parse(cursor);
  if (date) return *date;
  Error error =
      Error::group(cursor.arena(), group, "expected nightly date, like {}");
  error.shows_today = true;
  return error;
}

}  // namespace tollgate::date
