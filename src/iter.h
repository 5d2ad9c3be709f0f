// The token cursor every parser reads from: one tree at a time, one tree of
// lookahead, and invisible (`None`-delimited) groups opened transparently.
#pragma once

#include <optional>
#include <vector>

#include "proc_macro/proc_macro.h"

namespace tollgate {

class IterImpl {
 public:
  // Opens a cursor on `stream` (the spec's `iter::new`).
  explicit IterImpl(TokenStream stream);

  IterImpl(IterImpl&&) = default;
  IterImpl& operator=(IterImpl&&) = default;
  IterImpl(const IterImpl&) = delete;
  IterImpl& operator=(const IterImpl&) = delete;

  // The next tree, moved to the caller; nothing at the end. Never a
  // `None`-delimited group: those are entered, at any depth, without
  // recursion.
  std::optional<TokenTree> next();
  // The tree `next` would return, left in the cursor; valid until the cursor
  // is used again.
  const TokenTree* peek();

 private:
  std::vector<TokenStream::IntoIter> stack_;
  std::optional<TokenTree> peeked_;
};

// Drains what remains of the cursor into a stream, lookahead first.
TokenStream collect(IterImpl& cursor);

}  // namespace tollgate
