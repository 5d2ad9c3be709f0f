// The token cursor.
#include "iter.h"

namespace tollgate {

IterImpl::IterImpl(Arena& arena, TokenStream stream) : arena_(arena) {
  enter(stream);
}

bool IterImpl::enter(TokenStream stream) {
  if (stack_.push(Frame{stream, 0})) return true;
  arena_.fail_out_of_memory();
  return false;
}

TokenTree IterImpl::next() {
  if (has_peeked_) {
    has_peeked_ = false;
    return peeked_;
  }
  while (!stack_.empty() && !arena_.failed()) {
    Frame& frame = stack_.back();
    if (frame.pos == arena_.len(frame.stream)) {
      stack_.pop();
      continue;
    }
    const TokenTree tree = arena_.at(frame.stream, frame.pos++);
    const TreeRecord& record = arena_.tree(tree);
    if (record.kind == TreeKind::Splice ||
        (record.kind == TreeKind::Group &&
         record.form == static_cast<uint8_t>(Delimiter::None))) {
      if (!enter(TokenStream{record.stream})) break;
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
