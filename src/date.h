// Reading a nightly date such as 2025-01-01 inside a selector's parentheses.
#pragma once

#include "error.h"
#include "iter.h"
#include "version.h"

namespace tollgate::date {

Option<Date> try_parse(IterImpl& cursor);
// "expected nightly date, like <today>" over the group's contents; today's
// date is filled in when the error is rendered.
Result<Date> parse(TokenTree group, IterImpl& cursor);

}  // namespace tollgate::date
