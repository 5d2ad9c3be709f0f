// Reading a nightly date such as 2025-01-01 inside a selector's parentheses.
#pragma once

#include <optional>

#include "error.h"
#include "iter.h"
#include "time.h"
#include "version.h"

namespace tollgate::date {

std::optional<Date> try_parse(IterImpl& cursor);
// "expected nightly date, like <today>" over the group's contents.
Result<Date> parse(Group group, IterImpl& cursor, const Environment& env);

}  // namespace tollgate::date
