// Reading the bound of since(...) and before(...): a release or a date.
#pragma once

#include "error.h"
#include "iter.h"
#include "version.h"

namespace tollgate::bound {

Result<Bound> parse(TokenTree group, IterImpl& cursor);

}  // namespace tollgate::bound
