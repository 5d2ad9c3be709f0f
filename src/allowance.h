// What the macros write in front of an item they keep: the lint allowance,
// and outer attributes in general.
#pragma once

#include "proc_macro/proc_macro.h"

namespace tollgate {

// Appends `#[allow(clippy::incompatible_msrv)]`, every token at the call
// site, as one splice of its trees marked as the allowance: readers and
// printers see the trees, and the bridge writes it as one op, which saves
// the Rust side replaying eight trees on every kept item.
void push_lint_allowance(Arena& arena, StreamBuilder& out);

// Whether `record` is the splice push_lint_allowance appends.
bool is_lint_allowance(const TreeRecord& record);

// Appends `#[contents]`, the `#` and brackets at the call site.
void push_outer_attribute(Arena& arena, TokenStream contents,
                          StreamBuilder& out);

}  // namespace tollgate
