// How rustc finds the file of `mod x;`: the value of a `#[path]`, read as
// the compiler reads a string literal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items.h"

namespace tollgate::tool {

// The value of a string literal as written (`"a\x2fb"`, `r#"a"#`, line
// continuations, `\u{..}`); nothing for byte and C strings, a suffix or an
// escape rustc refuses.
std::optional<std::string> string_literal_value(std::string_view literal);

// The first `#[path = ..]` among `attributes`.
struct PathAttribute {
  ByteRange range;                   // the attribute's brackets
  std::optional<std::string> value;  // nothing when it is no string rustc
                                     // takes for a path
};
std::optional<PathAttribute> path_attribute(
    const Tokens& tokens, const std::vector<Attribute>& attributes);

}  // namespace tollgate::tool
