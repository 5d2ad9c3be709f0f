// Reading the values inside a selector's parentheses: a release number such
// as 1.31 or 1.31.0, a nightly date such as 2025-01-01, and the bound of
// since(...) and before(...), which is either.
#pragma once

#include "error.h"
#include "iter.h"
#include "version.h"

namespace tollgate {
namespace release {

// "expected rustc release number, like 1.31" over the group's contents.
Result<Release> parse(TokenTree group, IterImpl& cursor);

}  // namespace release

namespace date {

// "expected nightly date, like <today>" over the group's contents; today's
// date is filled in when the error is rendered.
Result<Date> parse(TokenTree group, IterImpl& cursor);

}  // namespace date

namespace bound {

Result<Bound> parse(TokenTree group, IterImpl& cursor);

}  // namespace bound
}  // namespace tollgate
