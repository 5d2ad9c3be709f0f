// `invoke`, the one way in from outside the core, over the declaration table.
#include "lib.h"

#include "attr.h"
#include "bridge.h"
#include "expand.h"

namespace tollgate {

static constexpr bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// The bridge's indices name the table's entries.
static constexpr bool entry_is(uint32_t index, const char* name) {
  return index < MACRO_COUNT && same_text(MACROS[index].name.ptr, name);
}
static_assert(entry_is(TOLLGATE_MACRO_STABLE, "stable") &&
                  entry_is(TOLLGATE_MACRO_BETA, "beta") &&
                  entry_is(TOLLGATE_MACRO_NIGHTLY, "nightly") &&
                  entry_is(TOLLGATE_MACRO_SINCE, "since") &&
                  entry_is(TOLLGATE_MACRO_BEFORE, "before") &&
                  entry_is(TOLLGATE_MACRO_NOT, "not") &&
                  entry_is(TOLLGATE_MACRO_ANY, "any") &&
                  entry_is(TOLLGATE_MACRO_ALL, "all") &&
                  entry_is(TOLLGATE_MACRO_ATTR, "attr") &&
                  entry_is(TOLLGATE_MACRO_CFG, "cfg") &&
                  TOLLGATE_MACRO_COUNT == MACRO_COUNT,
              "bridge.h numbers the entries of MACROS");
static_assert(MACROS[TOLLGATE_MACRO_CFG].kind == MacroKind::FunctionLike &&
                  MACROS[TOLLGATE_MACRO_ATTR].selector == nullptr,
              "invoke runs attr and cfg by kind");

// "internal error: no macro at index <index>".
static Expansion no_macro_at(Arena& arena, uint32_t index) {
  char digits[10];
  size_t count = 0;
  do {
    digits[sizeof digits - ++count] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index != 0);
  StrBuilder message(arena.bump());
  message << "internal error: no macro at index "
          << Str(digits + sizeof digits - count, count);
  bool ok = true;
  Error fault = Error::unreachable();
  fault.message = message.finish(ok);
  if (!ok) fault.message = Str::of_c_string(OUT_OF_MEMORY_MESSAGE);
  return Expansion::of(arena, fault);
}

static Result<TokenStream> run(const MacroEntry& entry, Arena& arena,
                               TokenStream args, TokenStream item) {
  if (entry.selector != nullptr) {
    return expand::selector_attribute(arena,
                                      Keyword{entry.name, Span::call_site()},
                                      entry.selector, args, item);
  }
  if (entry.kind == MacroKind::FunctionLike) return expand::cfg(arena, args);
  return attr::expand(arena, args, item);
}

Expansion invoke(uint32_t index, Arena& arena, TokenStream args,
                 TokenStream item) noexcept {
  if (index >= MACRO_COUNT) return no_macro_at(arena, index);
  return Expansion::of(arena, run(MACROS[index], arena, args, item));
}

}  // namespace tollgate
