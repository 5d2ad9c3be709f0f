// Reading release numbers, nightly dates and bounds.
#include "values.h"

#include "token.h"

namespace tollgate {
namespace {

// "{}" in a message stands for today's date, filled in when it is rendered.
Error showing_today(Arena& arena, TokenTree group, Str message) {
  Error error = Error::group(arena, group, message);
  error.shows_today = true;
  return error;
}

}  // namespace

// 1.31 arrives as one literal; 1.31.0 as that literal, `.` and a literal 0.
Result<Release> release::parse(TokenTree group, IterImpl& cursor) {
  const Option<Str> text = parse_literal_text(cursor);
  Option<uint16_t> minor;
  if (text && text->starts_with("1.")) {
    minor = version::read_decimal_u16(text->substr(2));
  }
  Option<uint16_t> patch;
  if (minor && parse_optional_punct(cursor, '.')) {
    const Option<Str> patch_text = parse_literal_text(cursor);
    if (patch_text) patch = version::read_decimal_u16(*patch_text);
    if (!patch) minor = {};
  }
  if (minor) return Release{*minor, patch};
  return Error::group(cursor.arena(), group,
                      "expected rustc release number, like 1.31");
}

// 2025-01-01 arrives as the literals 2025, 01 and 01 with `-` between them;
// the numbers are judged once all five tokens are read.
Result<Date> date::parse(TokenTree group, IterImpl& cursor) {
  Str fields[3];
  bool valid = true;
  for (int i = 0; valid && i < 3; ++i) {
    const Option<Str> text = parse_literal_text(cursor);
    valid = text && (i == 2 || parse_punct(cursor, '-'));
    if (valid) fields[i] = *text;
  }
  // Zero passes, and the day is not checked against its month's length.
  const uint16_t most[3] = {2999, 12, 31};
  uint16_t numbers[3];
  for (int i = 0; valid && i < 3; ++i) {
    const Option<uint16_t> number = version::read_decimal_u16(fields[i]);
    valid = number && *number <= most[i];
    if (valid) numbers[i] = *number;
  }
  if (valid) {
    return Date{numbers[0], static_cast<uint8_t>(numbers[1]),
                static_cast<uint8_t>(numbers[2])};
  }
  return showing_today(cursor.arena(), group, "expected nightly date, like {}");
}

// A release number holds a dot and a date does not; the chosen reader starts
// again from the literal looked at, which stays in the cursor.
Result<Bound> bound::parse(TokenTree group, IterImpl& cursor) {
  Arena& arena = cursor.arena();
  const TokenTree next = cursor.peek();
  const Str text = next ? arena.tree(next).text : Str();
  if (!next || arena.kind(next) != TreeKind::Literal || text.empty() ||
      text[0] < '0' || text[0] > '9') {
    return showing_today(
        arena, group,
        "expected rustc release number like 1.85, or nightly date like {}");
  }
  if (memchr(text.ptr, '.', text.len) != nullptr) {
    const Result<Release> release = release::parse(group, cursor);
    if (!release) return release.error();
    return Bound{false, *release, {}};
  }
  const Result<Date> date = date::parse(group, cursor);
  if (!date) return date.error();
  return Bound{true, {}, *date};
}

}  // namespace tollgate
