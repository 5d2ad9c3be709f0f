// `invoke`, the one way in from outside the core, over the declaration table.
#include "lib.h"

#include "attr.h"
#include "expand.h"

namespace tollgate {

Expansion Expansion::of(Arena& arena, const Result<TokenStream>& result) {
  Expansion out;
  if (arena.failed()) {
    out.kind = Kind::Fault;
    out.error = Error::unreachable();
    out.error.message = Str::of_c_string(arena.failure());
  } else if (!result) {
    out.kind = result.error().fault ? Kind::Fault : Kind::Diagnostic;
    out.error = result.error();
  } else {
    out.stream = *result;
  }
  return out;
}

// Entry `index`'s macro; a fault naming the index when there is none.
static Result<TokenStream> run(uint32_t index, Arena& arena, TokenStream args,
                               TokenStream item) {
  if (index < expr::FORM_COUNT) {
    return expand::selector_attribute(arena, expr::FORMS[index], args, item);
  }
  if (index == MACRO_ATTR) return attr::expand(arena, args, item);
  if (index == MACRO_CFG) return expand::cfg(arena, args);
  char digits[10];
  const char* end = write_decimal(digits, index, 1);
  Error fault = Error::unreachable();
  fault.message = joined(arena, "internal error: no macro at index ",
                         Str(digits, static_cast<size_t>(end - digits)), Str());
  return fault;
}

Expansion invoke(uint32_t index, Arena& arena, TokenStream args,
                 TokenStream item) noexcept {
  return Expansion::of(arena, run(index, arena, args, item));
}

}  // namespace tollgate
