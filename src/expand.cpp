// Expansion of the selector attributes and of `attr`.
#include "expand.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "constfn.h"
#include "iter.h"
#include "token.h"
#include "version.h"

namespace tollgate::expand {

Expansion into_expansion(Result<TokenStream> result) {
  if (result) return std::move(result).take();
  Error error = std::move(result).take_error();
  if (error.is_fault()) return Fault{error.message()};
  return std::move(error).into_compile_error();
}

Result<Expr> parse_complete_selector(TokenStream tokens,
                                     const Environment& env) {
  IterImpl cursor(std::move(tokens));
  Result<Expr> selector = expr::parse(cursor, env);
  if (!selector) return selector;
  Result<void> end = parse_end(cursor);
  if (!end) return std::move(end).take_error();
  return selector;
}

Expansion cfg(std::string_view name, TokenStream args, TokenStream item,
              const Environment& env) {
  return into_expansion(try_cfg(name, std::move(args), std::move(item), env));
}

Result<TokenStream> try_cfg(std::string_view name, TokenStream args,
                            TokenStream item, const Environment& env) {
  // Made at the call site, so errors about the name or the group as a whole
  // point at the attribute.
  TokenStream selector(TokenTree(Ident(std::string(name), Span::call_site())));
  if (!args.is_empty()) {
    selector.extend(TokenTree(Group(Delimiter::Parenthesis, std::move(args))));
  }
  Result<Expr> condition = parse_complete_selector(std::move(selector), env);
  if (!condition) return std::move(condition).take_error();
  if (!condition->eval(COMPILER_VERSION)) return TokenStream();
  return allow_incompatible_msrv(std::move(item));
}

static TokenTree call_site_ident(const char* text) {
  return Ident(text, Span::call_site());
}

// `#[contents]`, every token at the call site.
static TokenStream outer_attribute(TokenStream contents) {
  return TokenStream(std::vector<TokenTree>{
      Punct('#', Spacing::Alone),
      Group(Delimiter::Bracket, std::move(contents)),
  });
}

// `#[cfg_attr(all(), attribute)]`: the compiler, not this code, reads and
// checks the attribute.
static TokenStream cfg_attr_wrapper(TokenStream attribute) {
  TokenStream arguments(std::vector<TokenTree>{
      call_site_ident("all"),
      Group(Delimiter::Parenthesis, TokenStream()),
      Punct(',', Spacing::Alone),
  });
  arguments.extend(std::move(attribute));
  return outer_attribute(TokenStream(std::vector<TokenTree>{
      call_site_ident("cfg_attr"),
      Group(Delimiter::Parenthesis, std::move(arguments)),
  }));
}

Result<TokenStream> try_attr(AttrArgs args, TokenStream item) {
  if (!args.condition.eval(COMPILER_VERSION)) {
    return Result<TokenStream>(std::move(item));
  }
  if (auto* attribute = std::get_if<AttrAction::Attribute>(&args.action.kind)) {
    TokenStream out = cfg_attr_wrapper(std::move(attribute->tokens));
    out.extend(std::move(item));
    return allow_incompatible_msrv(std::move(out));
  }
  const Span const_span = std::get<AttrAction::Const>(args.action.kind).span;
  Result<TokenStream> const_item = insert_const(std::move(item), const_span);
  if (!const_item) return const_item;
  return allow_incompatible_msrv(std::move(const_item).take());
}

TokenStream allow_incompatible_msrv(TokenStream item) {
  TokenStream lint(std::vector<TokenTree>{
      call_site_ident("clippy"),
      Punct(':', Spacing::Joint),
      Punct(':', Spacing::Alone),
      call_site_ident("incompatible_msrv"),
  });
  TokenStream out = outer_attribute(TokenStream(std::vector<TokenTree>{
      call_site_ident("allow"),
      Group(Delimiter::Parenthesis, std::move(lint)),
  }));
  out.extend(std::move(item));
  return out;
}

}  // namespace tollgate::expand
