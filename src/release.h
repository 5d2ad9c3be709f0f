// Reading a release number such as 1.31 or 1.31.0 inside a selector's
// parentheses.
#pragma once

#include "error.h"
#include "iter.h"
#include "version.h"

namespace tollgate::release {

Option<Release> try_parse(IterImpl& cursor);
// "expected rustc release number, like 1.31" over the group's contents.
Result<Release> parse(TokenTree group, IterImpl& cursor);

}  // namespace tollgate::release
