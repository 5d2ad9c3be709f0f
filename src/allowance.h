// What the macros write in front of an item they keep: the lint allowance,
// and outer attributes in general.
#pragma once

#include "proc_macro/proc_macro.h"

namespace tollgate {

// Appends `#[allow(clippy::incompatible_msrv)]`, every token at the call
// site.
void push_lint_allowance(Arena& arena, StreamBuilder& out);

// Appends `#[contents]`, the `#` and brackets at the call site.
void push_outer_attribute(Arena& arena, TokenStream contents,
                          StreamBuilder& out);

}  // namespace tollgate
