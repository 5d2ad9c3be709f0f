// `cargo tollgate matrix`: for every gated item, which classes of compilers
// in the range keep it.
#pragma once

#include <string>

#include "check.h"
#include "render.h"

namespace tollgate::tool {

// Whether some gated item's own selector does not parse: its row is marked
// `?` (`kept` is null in JSON), and matrix exits with 1.
bool has_malformed(const Analysis& analysis);

// A numbered legend of the classes and one row of marks per gated item.
std::string matrix_text(const Analysis& analysis, const DisplayPath& display);
// {"classes": [...], "items": [{"file", "line", "column", "item", "kept",
// "malformed"}]}.
std::string matrix_json(const Analysis& analysis, const DisplayPath& display);

}  // namespace tollgate::tool
