// Const insertion: one left-to-right pass over the item's top level.
#include "constfn.h"

#include "iter.h"

namespace tollgate {

Qualifiers Qualifiers::from_ident(Str text) {
  if (text == "async") return Async;
  if (text == "unsafe") return Unsafe;
  if (text == "extern") return Extern;
  return None;
}

// The rank `tree` lifts the held-back run to, when it continues the run: a
// qualifier ranking above the current one, or the ABI string after `extern`.
static Option<Qualifiers> raised_rank(const TreeRecord& tree, Qualifiers rank) {
  if (tree.kind == TreeKind::Ident) {
    const Qualifiers next = Qualifiers::from_ident(tree.text);
    if (next > rank) return next;
  } else if (tree.kind == TreeKind::Literal && rank == Qualifiers::Extern) {
    return Qualifiers(Qualifiers::Abi);
  }
  return {};
}

static void write_held(Vec<TokenTree>& held, StreamBuilder& out) {
  for (uint32_t i = 0; i < held.size(); ++i) out.push(held[i]);
  held.clear();
}

Result<TokenStream> insert_const(Arena& arena, TokenStream item,
                                 Span const_span) {
  IterImpl cursor(arena, item);
  StreamBuilder out(arena);
  Vec<TokenTree> held;
  Qualifiers rank = Qualifiers::None;
  while (const TokenTree tree = cursor.next()) {
    const TreeRecord& record = arena.tree(tree);
    if (record.kind == TreeKind::Ident && record.text == "fn") {
      out.push(arena.new_ident("const", const_span));
      write_held(held, out);
      out.push(tree);
      while (const TokenTree rest = cursor.next()) out.push(rest);
      return out.finish();
    }
    if (const Option<Qualifiers> raised = raised_rank(record, rank)) {
      rank = *raised;
      if (!held.push(tree)) arena.fail_out_of_memory();
      continue;
    }
    // Anything else ends the run: it was not the one in front of `fn`.
    rank = Qualifiers::None;
    write_held(held, out);
    out.push(tree);
  }
  return Error::at(const_span, "only allowed on a fn item");
}

}  // namespace tollgate
