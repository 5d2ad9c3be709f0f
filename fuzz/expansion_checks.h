// The properties every macro call must have, checked on one call of one
// entry of the declaration table; shared by the macro fuzz targets.
#pragma once

#include <cstdint>
#include <functional>

#include "fuzz_support.h"
#include "proc_macro/proc_macro.h"

namespace tollgate::fuzz {

// Makes the arguments and the item of one call in `arena`, host streams
// through `host`. Called once per run of the call, each time in a fresh
// arena and host; the same input must come out the same each time.
using MakeInputs = std::function<void(Arena& arena, FakeHost& host,
                                      TokenStream& args, TokenStream& item)>;

// Runs entry `entry` of the declaration table on the inputs `make` builds and
// aborts unless:
// - the same call gives the same output twice, and never a Fault (but for
//   running out of memory);
// - a failed call gives one diagnostic with a known message, spanning only
//   tokens of the arguments or the call site, that renders as exactly
//   compile_error ! { "message" } and shows today's date exactly when its
//   message is one of the two that do;
// - a selector attribute gives nothing, the lint allowance and the item
//   unchanged, or the diagnostic, exactly as `cfg` of its selector decides;
// - `attr` gives the item unchanged on a false selector, on a true one the
//   lint allowance and the cfg_attr wrapper or the item with one `const`
//   added, and otherwise the diagnostic its arguments call for;
// - `cfg` gives the identifier `true` or `false`, or one diagnostic;
// - the item is not read at all unless `const` is inserted into it.
void check_call(uint32_t entry, const MakeInputs& make);

}  // namespace tollgate::fuzz
