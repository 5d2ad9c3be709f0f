// Const insertion: makes a function item a const fn by putting `const` in
// front of the run of qualifiers that stands directly before its `fn`.
#pragma once

#include "error.h"
#include "proc_macro/proc_macro.h"

namespace tollgate {

// The rank of the qualifiers held back so far. A run is held back only while
// each qualifier ranks above the one before it.
class Qualifiers {
 public:
  enum Rank : uint8_t { None, Async, Unsafe, Extern, Abi };

  constexpr Qualifiers(Rank rank = None) : rank_(rank) {}

  // By text form, so a raw identifier (`r#unsafe`) is never a qualifier.
  static Qualifiers from_ident(Str text);

  friend constexpr bool operator==(Qualifiers a, Qualifiers b) {
    return a.rank_ == b.rank_;
  }
  friend constexpr bool operator!=(Qualifiers a, Qualifiers b) {
    return a.rank_ != b.rank_;
  }
  friend constexpr bool operator<(Qualifiers a, Qualifiers b) {
    return a.rank_ < b.rank_;
  }
  friend constexpr bool operator>(Qualifiers a, Qualifiers b) {
    return a.rank_ > b.rank_;
  }

 private:
  Rank rank_;
};

// Inserts `const`, carrying `const_span`, before the qualifiers of the first
// top-level `fn`; "only allowed on a fn item" at `const_span` when there is
// none. Reads the item's top level only, up to its end; invisible groups at
// the top level come out opened, every other tree is the item's own.
Result<TokenStream> insert_const(Arena& arena, TokenStream item,
                                 Span const_span);

}  // namespace tollgate
