// The core's public face: the ten entry points, the declaration table in the
// order the compiler registers them, and `invoke`, through which a caller
// outside the core (the compiler bridge, tools, tests) runs any of them.
#pragma once

#include <array>
#include <cstddef>

#include "error.h"
#include "proc_macro/proc_macro.h"
#include "time.h"

namespace tollgate {

Expansion stable(TokenStream args, TokenStream item, const Environment& env);
Expansion beta(TokenStream args, TokenStream item, const Environment& env);
Expansion nightly(TokenStream args, TokenStream item, const Environment& env);
Expansion since(TokenStream args, TokenStream item, const Environment& env);
Expansion before(TokenStream args, TokenStream item, const Environment& env);
Expansion not_(TokenStream args, TokenStream item, const Environment& env);
Expansion any(TokenStream args, TokenStream item, const Environment& env);
Expansion all(TokenStream args, TokenStream item, const Environment& env);
Expansion attr(TokenStream args, TokenStream item, const Environment& env);
Expansion cfg(TokenStream input, const Environment& env);

enum class MacroKind { Attribute, FunctionLike };

struct MacroEntry {
  const char* name;
  MacroKind kind;
};

// Index i here is index i of `invoke`.
inline constexpr std::array<MacroEntry, 10> MACROS{{
    {"stable", MacroKind::Attribute},
    {"beta", MacroKind::Attribute},
    {"nightly", MacroKind::Attribute},
    {"since", MacroKind::Attribute},
    {"before", MacroKind::Attribute},
    {"not", MacroKind::Attribute},
    {"any", MacroKind::Attribute},
    {"all", MacroKind::Attribute},
    {"attr", MacroKind::Attribute},
    {"cfg", MacroKind::FunctionLike},
}};

// Runs entry `index` of MACROS. An attribute gets `args` and `item`; the
// function-like `cfg` gets `args` as its input and ignores `item`. Every
// failure, an index out of range, an allocation failure or any other
// exception included, comes back as a Fault: nothing escapes.
Expansion invoke(std::size_t index, TokenStream args, TokenStream item,
                 const Environment& env) noexcept;

}  // namespace tollgate
