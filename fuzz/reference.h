// A second, independent reading of the selector language, written from its
// grammar: the fuzz targets hold every expansion against it.
#pragma once

#include <optional>

#include "proc_macro/proc_macro.h"
#include "version.h"

namespace tollgate::fuzz {

// Whether `tokens`, read as one whole selector, hold for `version`; nothing
// when they are not exactly one valid selector.
std::optional<bool> reference_selector(Arena& arena, TokenStream tokens,
                                       Version version);

}  // namespace tollgate::fuzz
