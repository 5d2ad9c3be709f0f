// Reading a nightly date such as 2025-01-01 inside a selector's parentheses.
#include "date.h"

#include "token.h"

namespace tollgate::date {

namespace {

// The whole of `digits` as an unsigned 64-bit decimal number.
Option<uint64_t> read_decimal_u64(Str digits) {
  if (digits.empty()) return {};
  uint64_t value = 0;
  for (size_t i = 0; i < digits.len; ++i) {
    const char c = digits[i];
    if (c < '0' || c > '9') return {};
    const auto digit = static_cast<uint64_t>(c - '0');
    if (value > (~uint64_t{0} - digit) / 10) return {};
    value = value * 10 + digit;
  }
  return value;
}

// The next tree as a decimal literal; nothing otherwise. Taken either way.
Option<uint64_t> number(IterImpl& cursor) {
  const Result<TokenTree> literal = parse_literal(cursor);
  if (!literal) return {};
  return read_decimal_u64(cursor.arena().tree(*literal).text);
}

}  // namespace

// 2025-01-01 arrives as the literals 2025, 01 and 01 with `-` between them;
// the numbers are judged once all five tokens are read.
Option<Date> try_parse(IterImpl& cursor) {
  const Result<TokenTree> year = parse_literal(cursor);
  if (!year || !parse_punct(cursor, '-')) return {};
  const Result<TokenTree> month = parse_literal(cursor);
  if (!month || !parse_punct(cursor, '-')) return {};
  const Option<uint64_t> d = number(cursor);
  Arena& arena = cursor.arena();
  const Option<uint64_t> y = read_decimal_u64(arena.tree(*year).text);
  const Option<uint64_t> m = read_decimal_u64(arena.tree(*month).text);
  // Zero passes, and the day is not checked against its month's length.
  if (!y || !m || !d || *y >= 3000 || *m > 12 || *d > 31) return {};
  return Date{static_cast<uint16_t>(*y), static_cast<uint8_t>(*m),
              static_cast<uint8_t>(*d)};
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
