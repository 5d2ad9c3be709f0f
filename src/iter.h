// The token cursor every parser reads from: one tree at a time, one tree of
// lookahead, and invisible (`None`-delimited) groups opened transparently.
#pragma once

#include "proc_macro/proc_macro.h"

namespace tollgate {

class IterImpl {
 public:
  // Opens a cursor on `stream` (`iter::new`).
  IterImpl(Arena& arena, TokenStream stream);
  IterImpl(const IterImpl&) = delete;
  IterImpl& operator=(const IterImpl&) = delete;

  // The next tree, or no tree at the end. Never a `None`-delimited group or
  // a splice: those are entered, at any depth, without recursion.
  TokenTree next();
  // The tree `next` would return, left in the cursor.
  TokenTree peek();

  Arena& arena() { return arena_; }

 private:
  struct Frame {
    TokenStream stream;
    uint32_t pos;
  };

  Arena& arena_;
  // The stream opened, and the invisible groups entered within it, the
  // innermost last: most cursors enter none and allocate nothing.
  Frame top_;
  Vec<Frame> entered_;
  TokenTree peeked_;
  bool has_peeked_ = false;
};

// Drains what remains of the cursor into a stream, lookahead first.
TokenStream collect(IterImpl& cursor);

}  // namespace tollgate
