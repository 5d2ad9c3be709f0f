// Const insertion: one left-to-right pass over the item's top level.
#include "constfn.h"

#include "iter.h"

namespace tollgate {
namespace {

// The rank of the qualifiers held back so far. A run is held back only while
// each qualifier ranks above the one before it.
enum Rank : uint8_t { None, Async, Unsafe, Extern, Abi };

// The rank `tree` lifts the held-back run to, when it continues the run: a
// qualifier ranking above the current one, or the ABI string after `extern`;
// None when it ends the run. By text form, so a raw identifier (`r#unsafe`)
// is never a qualifier.
Rank raised_rank(const TreeRecord& tree, Rank rank) {
  if (tree.kind == TreeKind::Literal && rank == Extern) return Abi;
  if (tree.kind != TreeKind::Ident) return None;
  const Rank next = tree.text == "async"    ? Async
                    : tree.text == "unsafe" ? Unsafe
                    : tree.text == "extern" ? Extern
                                            : None;
  return next > rank ? next : None;
}

void write_held(Vec<TokenTree>& held, StreamBuilder& out) {
  for (uint32_t i = 0; i < held.size(); ++i) out.push(held[i]);
  held.clear();
}

}  // namespace

Result<TokenStream> insert_const(Arena& arena, TokenStream item,
                                 Span const_span) {
  IterImpl cursor(arena, item);
  StreamBuilder out(arena);
  Vec<TokenTree> held;
  Rank rank = None;
  while (const TokenTree tree = cursor.next()) {
    const TreeRecord& record = arena.tree(tree);
    if (record.kind == TreeKind::Ident && record.text == "fn") {
      out.push(arena.new_ident("const", const_span));
      write_held(held, out);
      out.push(tree);
      while (const TokenTree rest = cursor.next()) out.push(rest);
      return out.finish();
    }
    if (const Rank raised = raised_rank(record, rank)) {
      rank = raised;
      if (!held.push(tree)) arena.fail_out_of_memory();
      continue;
    }
    // Anything else ends the run: it was not the one in front of `fn`.
    rank = None;
    write_held(held, out);
    out.push(tree);
  }
  return Error::at(const_span, "only allowed on a fn item");
}

}  // namespace tollgate
