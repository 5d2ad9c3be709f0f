// Const insertion: one left-to-right pass over the item's top level.
#include "constfn.h"

#include <optional>
#include <utility>
#include <vector>

#include "iter.h"

namespace tollgate {

Qualifiers Qualifiers::from_ident(const Ident& ident) {
  const std::string& text = ident.to_string();
  if (text == "async") return Async;
  if (text == "unsafe") return Unsafe;
  if (text == "extern") return Extern;
  return None;
}

static bool is_fn(const TokenTree& tree) {
  return tree.ident() != nullptr && tree.ident()->to_string() == "fn";
}

// The rank `tree` lifts the held-back run to, when it continues the run: a
// qualifier ranking above the current one, or the ABI string after `extern`.
static std::optional<Qualifiers> raised_rank(const TokenTree& tree,
                                             Qualifiers rank) {
  if (const Ident* ident = tree.ident()) {
    const Qualifiers next = Qualifiers::from_ident(*ident);
    if (next > rank) return next;
  } else if (tree.literal() != nullptr && rank == Qualifiers::Extern) {
    return Qualifiers::Abi;
  }
  return std::nullopt;
}

static void write_held(std::vector<TokenTree>& held, TokenStream& out) {
  for (TokenTree& tree : held) out.extend(std::move(tree));
  held.clear();
}

Result<TokenStream> insert_const(TokenStream item, Span const_span) {
  IterImpl cursor(std::move(item));
  TokenStream out;
  std::vector<TokenTree> held;
  Qualifiers rank = Qualifiers::None;
  while (std::optional<TokenTree> tree = cursor.next()) {
    if (is_fn(*tree)) {
      out.extend(TokenTree(Ident("const", const_span)));
      write_held(held, out);
      out.extend(std::move(*tree));
      while (std::optional<TokenTree> rest = cursor.next()) {
        out.extend(std::move(*rest));
      }
      return out;
    }
    if (std::optional<Qualifiers> raised = raised_rank(*tree, rank)) {
      rank = *raised;
      held.push_back(std::move(*tree));
      continue;
    }
    // Anything else ends the run: it was not the one in front of `fn`.
    rank = Qualifiers::None;
    write_held(held, out);
    out.extend(std::move(*tree));
  }
  return Error(const_span, "only allowed on a fn item");
}

}  // namespace tollgate
