// Reading the bound of since(...) and before(...): a release or a date.
#include "bound.h"

#include "date.h"
#include "release.h"

namespace tollgate::bound {

namespace {

// The next tree, when it is a literal that begins with a digit.
bool is_digit_literal(Arena& arena, TokenTree next) {
  if (!next || arena.kind(next) != TreeKind::Literal) return false;
  const Str text = arena.tree(next).text;
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

}  // namespace

// A release number holds a dot and a date does not; the chosen reader starts
// again from the literal looked at, which stays in the cursor.
Result<Bound> parse(TokenTree group, IterImpl& cursor) {
  Arena& arena = cursor.arena();
  const TokenTree next = cursor.peek();
  if (!is_digit_literal(arena, next)) {
    Error error = Error::group(
        arena, group,
        "expected rustc release number like 1.85, or nightly date like {}");
    error.shows_today = true;
    return error;
  }
  const Str text = arena.tree(next).text;
  if (memchr(text.ptr, '.', text.len) != nullptr) {
    const Result<Release> release = release::parse(group, cursor);
    if (!release) return release.error();
    return Bound::Stable(*release);
  }
  const Result<Date> date = date::parse(group, cursor);
  if (!date) return date.error();
  return Bound::Nightly(*date);
}

}  // namespace tollgate::bound
