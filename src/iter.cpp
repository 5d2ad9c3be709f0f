// The token cursor.
#include "iter.h"

#include <utility>

namespace tollgate {

IterImpl::IterImpl(TokenStream stream) {
  stack_.push_back(std::move(stream).into_iter());
}

std::optional<TokenTree> IterImpl::next() {
  if (peeked_) {
    std::optional<TokenTree> tree = std::move(peeked_);
    peeked_.reset();
    return tree;
  }
  while (!stack_.empty()) {
    std::optional<TokenTree> tree = stack_.back().next();
    if (!tree) {
      stack_.pop_back();
      continue;
    }
    const Group* group = tree->group();
    if (group != nullptr && group->delimiter() == Delimiter::None) {
      stack_.push_back(group->stream().into_iter());
      continue;
    }
    return tree;
  }
  return std::nullopt;
}

const TokenTree* IterImpl::peek() {
  peeked_ = next();
  return peeked_ ? &*peeked_ : nullptr;
}

TokenStream collect(IterImpl& cursor) {
  TokenStream out;
  while (std::optional<TokenTree> tree = cursor.next()) {
    out.extend(std::move(*tree));
  }
  return out;
}

}  // namespace tollgate
