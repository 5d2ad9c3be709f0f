// The properties every macro call must have, checked on one call of one
// entry of the declaration table; shared by the macro fuzz targets.
#pragma once

#include <cstddef>

#include "fuzz_support.h"
#include "proc_macro/proc_macro.h"

namespace tollgate::fuzz {

// Runs entry `entry` of MACROS on `args` and `item` and aborts unless:
// - the same call gives the same output twice, and never a Fault (but for
//   running out of memory);
// - a failed call gives exactly one compile_error! with a known message,
//   spanning only tokens of the arguments or the call site;
// - a selector attribute gives nothing, the lint allowance and the item
//   unchanged, or the diagnostic, exactly as `cfg` of its selector decides;
// - `attr` gives the item unchanged on a false selector, on a true one the
//   lint allowance and the cfg_attr wrapper or the item with one `const`
//   added, and otherwise the diagnostic its arguments call for;
// - `cfg` gives the identifier `true` or `false`, or one diagnostic;
// - the environment is read only for the two messages that show a date;
// - the item is not read at all unless `const` is inserted into it.
// `item_host` serves the item's host streams, if it has any.
void check_call(std::size_t entry, const TokenStream& args,
                const TokenStream& item, const FakeHost* item_host);

}  // namespace tollgate::fuzz
