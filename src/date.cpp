// Reading a nightly date such as 2025-01-01 inside a selector's parentheses.
#include "date.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "token.h"

namespace tollgate::date {

namespace {

// The whole of `digits` as an unsigned 64-bit decimal number.
std::optional<std::uint64_t> read_decimal_u64(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

// 2025-01-01 arrives as the literals 2025, 01 and 01 with `-` between them.
std::optional<Date> try_parse(IterImpl& cursor) {
  Result<Literal> year = parse_literal(cursor);
  if (!year || !parse_punct(cursor, '-')) return std::nullopt;
  Result<Literal> month = parse_literal(cursor);
  if (!month || !parse_punct(cursor, '-')) return std::nullopt;
  Result<Literal> day = parse_literal(cursor);
  if (!day) return std::nullopt;

  const std::optional<std::uint64_t> y = read_decimal_u64(year->to_string());
  const std::optional<std::uint64_t> m = read_decimal_u64(month->to_string());
  const std::optional<std::uint64_t> d = read_decimal_u64(day->to_string());
  // Zero passes, and the day is not checked against its month's length.
  if (!y || !m || !d || *y >= 3000 || *m > 12 || *d > 31) return std::nullopt;
  return Date{static_cast<std::uint16_t>(*y), static_cast<std::uint8_t>(*m),
              static_cast<std::uint8_t>(*d)};
}

Result<Date> parse(Group group, IterImpl& cursor, const Environment& env) {
  if (std::optional<Date> date = try_parse(cursor)) return *date;
  // Today's date is read only here, on the failure path.
  return Error::group(std::move(group), "expected nightly date, like " +
                                            to_string(time::today(env)));
}

}  // namespace tollgate::date
