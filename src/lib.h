// The core's public face: the declaration table of the ten macros, in the
// order the compiler registers them, and `invoke`, through which a caller
// outside the core (the compiler bridge, tools, tests) runs any of them.
#pragma once

#include "error.h"
#include "expr.h"
#include "proc_macro/proc_macro.h"

namespace tollgate {

enum class MacroKind : uint8_t { Attribute, FunctionLike };

struct MacroEntry {
  Str name;
  MacroKind kind;
  // A selector attribute: the reader of the selector form its name is the
  // keyword of. Null for `attr` and `cfg`.
  expr::FormReader selector;
};

// Index i here is entry TOLLGATE_MACRO_* = i of bridge.h.
inline constexpr uint32_t MACRO_COUNT = 10;
inline constexpr MacroEntry MACROS[MACRO_COUNT] = {
    {"stable", MacroKind::Attribute, expr::parse_stable},
    {"beta", MacroKind::Attribute, expr::parse_beta},
    {"nightly", MacroKind::Attribute, expr::parse_nightly},
    {"since", MacroKind::Attribute, expr::parse_since},
    {"before", MacroKind::Attribute, expr::parse_before},
    {"not", MacroKind::Attribute, expr::parse_not},
    {"any", MacroKind::Attribute, expr::parse_any},
    {"all", MacroKind::Attribute, expr::parse_all},
    {"attr", MacroKind::Attribute, nullptr},
    {"cfg", MacroKind::FunctionLike, nullptr},
};

// Runs entry `index` of MACROS in `arena`. An attribute gets `args` and
// `item`; the function-like `cfg` gets `args` as its input and ignores
// `item`. A diagnostic comes back unrendered (today's date is the caller's
// to fill in); an index out of range, running out of memory and every state
// the code excludes come back as a Fault.
Expansion invoke(uint32_t index, Arena& arena, TokenStream args,
                 TokenStream item) noexcept;

}  // namespace tollgate
