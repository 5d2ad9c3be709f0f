// Reading the bound of since(...) and before(...): a release or a date.
#pragma once

#include "error.h"
#include "iter.h"
#include "time.h"
#include "version.h"

namespace tollgate::bound {

Result<Bound> parse(Group group, IterImpl& cursor, const Environment& env);

}  // namespace tollgate::bound
