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

// "internal error: no macro at index <index>".
static Expansion no_macro_at(Arena& arena, uint32_t index) {
  char digits[10];
  size_t count = 0;
  do {
    digits[sizeof digits - ++count] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index != 0);
  Error fault = Error::unreachable();
  fault.message = joined(arena, "internal error: no macro at index ",
                         Str(digits + sizeof digits - count, count), Str());
  return Expansion::of(arena, fault);
}

static Result<TokenStream> run(uint32_t index, Arena& arena, TokenStream args,
                               TokenStream item) {
  if (index < expr::FORM_COUNT) {
    return expand::selector_attribute(arena, expr::FORMS[index], args, item);
  }
  if (index == MACRO_CFG) return expand::cfg(arena, args);
  return attr::expand(arena, args, item);
}

Expansion invoke(uint32_t index, Arena& arena, TokenStream args,
                 TokenStream item) noexcept {
  if (index >= MACRO_COUNT) return no_macro_at(arena, index);
  return Expansion::of(arena, run(index, arena, args, item));
}

}  // namespace tollgate
