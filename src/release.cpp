// Reading a release number such as 1.31 or 1.31.0 inside a selector's
// parentheses.
#include "release.h"

#include "token.h"

namespace tollgate::release {

namespace {

// The text of the next tree when it is a literal; nothing otherwise. The
// tree is taken either way.
Option<Str> literal_text(IterImpl& cursor) {
  const Result<TokenTree> literal = parse_literal(cursor);
  if (!literal) return {};
  return cursor.arena().tree(*literal).text;
}

}  // namespace

// 1.31 arrives as one literal; 1.31.0 as that literal, `.` and a literal 0.
Option<Release> try_parse(IterImpl& cursor) {
  const Option<Str> text = literal_text(cursor);
  if (!text || !text->starts_with("1.")) return {};
  const Option<uint16_t> minor =
      version::read_decimal_u16(text->substr(2, text->len));
  if (!minor) return {};
  if (!parse_optional_punct(cursor, '.')) return Release{*minor, {}};
  const Option<Str> patch_text = literal_text(cursor);
  if (!patch_text) return {};
  const Option<uint16_t> patch = version::read_decimal_u16(*patch_text);
  if (!patch) return {};
  return Release{*minor, patch};
}

Result<Release> parse(TokenTree group, IterImpl& cursor) {
  const Option<Release> release = try_parse(cursor);
  if (release) return *release;
  return Error::group(cursor.arena(), group,
                      "expected rustc release number, like 1.31");
}

}  // namespace tollgate::release
