// Const insertion: makes a function item a const fn by putting `const` in
// front of the run of qualifiers that stands directly before its `fn`.
#pragma once

#include "error.h"
#include "proc_macro/proc_macro.h"

namespace tollgate {

// Inserts `const`, carrying `const_span`, before the qualifiers of the first
// top-level `fn`; "only allowed on a fn item" at `const_span` when there is
// none. Reads the item's top level only, up to its end; invisible groups at
// the top level come out opened, every other tree is the item's own.
Result<TokenStream> insert_const(Arena& arena, TokenStream item,
                                 Span const_span);

}  // namespace tollgate
