// The token cursor.
#include "iter.h"

namespace tollgate {

// Walks a token stream depth first on an explicit stack: next() resumes the innermost entered
// frame, drops it once exhausted and falls back to top_, while peek() parks one tree that next()
// hands out before moving on.
IterImpl::IterImpl(Arena& arena, TokenStream stream)
    : arena_(arena), top_{stream, 0} {}

TokenTree IterImpl::next() {
  if (has_peeked_) {
    has_peeked_ = false;
    return peeked_;
  }
  while (!arena_.failed()) {
    Frame& frame = entered_.empty() ? top_ : entered_.back();
    if (frame.pos == arena_.len(frame.stream)) {
      if (entered_.empty()) break;
      entered_.pop();
      continue;
    }
    // The position advances before any push, so once the entered group is popped its parent
    // resumes at the following tree instead of entering it again.
    const TokenTree tree = arena_.at(frame.stream, frame.pos++);
    const TreeRecord& record = arena_.tree(tree);
    if (record.kind == TreeKind::Splice ||
        (record.kind == TreeKind::Group &&
         record.form == static_cast<uint8_t>(Delimiter::None))) {
      if (!entered_.push(Frame{TokenStream{record.stream}, 0})) {
        arena_.fail_out_of_memory();
      }
      continue;
    }
    return tree;
  }
  return TokenTree{};
}

TokenTree IterImpl::peek() {
  peeked_ = next();
  has_peeked_ = true;
  return peeked_;
}

TokenStream collect(IterImpl& cursor) {
  StreamBuilder out(cursor.arena());
  while (const TokenTree tree = cursor.next()) out.push(tree);
  return out.finish();
}

}  // namespace tollgate
