// The lint allowance and outer attributes, every token at the call site.
#include "allowance.h"

namespace tollgate {
namespace {

// The form of the allowance's splice; other splices have form 0.
constexpr uint8_t LINT_ALLOWANCE_FORM = 1;

}  // namespace

void push_outer_attribute(Arena& arena, TokenStream contents,
                          StreamBuilder& out) {
  out.push(arena.new_punct('#', Spacing::Alone))
      .push(arena.new_group(Delimiter::Bracket, contents));
}

void push_lint_allowance(Arena& arena, StreamBuilder& out) {
  // Arrays made into streams, not builders: this runs on every kept item.
  const TokenTree lint[] = {
      arena.new_ident("clippy", Span::call_site()),
      arena.new_punct(':', Spacing::Joint),
      arena.new_punct(':', Spacing::Alone),
      arena.new_ident("incompatible_msrv", Span::call_site()),
  };
  const TokenTree allow[] = {
      arena.new_ident("allow", Span::call_site()),
      arena.new_group(Delimiter::Parenthesis, arena.new_stream(lint, 4)),
  };
  const TokenTree attribute[] = {
      arena.new_punct('#', Spacing::Alone),
      arena.new_group(Delimiter::Bracket, arena.new_stream(allow, 2)),
  };
  TreeRecord splice;
  splice.kind = TreeKind::Splice;
  splice.form = LINT_ALLOWANCE_FORM;
  splice.stream = arena.new_stream(attribute, 2).index;
  out.push(arena.add_tree(splice));
}

bool is_lint_allowance(const TreeRecord& record) {
  return record.kind == TreeKind::Splice && record.form == LINT_ALLOWANCE_FORM;
}

}  // namespace tollgate
