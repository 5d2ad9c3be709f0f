// Reading a release number such as 1.31 or 1.31.0 inside a selector's
// parentheses.
#include "release.h"

#include <string_view>
#include <utility>

#include "token.h"

namespace tollgate::release {

namespace {

// A literal whose whole text is an unsigned 16-bit decimal number.
std::optional<std::uint16_t> parse_u16_literal(IterImpl& cursor) {
  Result<Literal> literal = parse_literal(cursor);
  if (!literal) return std::nullopt;
  return version::read_decimal_u16(literal->to_string());
}

}  // namespace

// 1.31 arrives as one literal; 1.31.0 as that literal, `.` and a literal 0.
std::optional<Release> try_parse(IterImpl& cursor) {
  Result<Literal> literal = parse_literal(cursor);
  if (!literal) return std::nullopt;
  const std::string_view text = literal->to_string();
  if (text.substr(0, 2) != "1.") return std::nullopt;
  const std::optional<std::uint16_t> minor =
      version::read_decimal_u16(text.substr(2));
  if (!minor) return std::nullopt;
  if (!parse_optional_punct(cursor, '.')) return Release{*minor, std::nullopt};
  const std::optional<std::uint16_t> patch = parse_u16_literal(cursor);
  if (!patch) return std::nullopt;
  return Release{*minor, *patch};
}

Result<Release> parse(Group group, IterImpl& cursor) {
  if (std::optional<Release> release = try_parse(cursor)) return *release;
  return Error::group(std::move(group),
                      "expected rustc release number, like 1.31");
}

}  // namespace tollgate::release
