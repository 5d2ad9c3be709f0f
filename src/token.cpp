// The small token parsers.
#include "token.h"

#include <string>
#include <utility>

namespace tollgate {

static bool is_paren_group(const TokenTree* tree) {
  return tree != nullptr && tree->group() != nullptr &&
         tree->group()->delimiter() == Delimiter::Parenthesis;
}

// Takes the group a peek has just shown.
static Result<Group> take_peeked_group(IterImpl& cursor) {
  std::optional<Group> group = std::move(*cursor.next()).into_group();
  if (!group) return Error::unreachable();
  return std::move(*group);
}

static Span span_or_call_site(const std::optional<TokenTree>& tree) {
  return tree ? tree->span() : Span::call_site();
}

Result<Group> parse_paren(const Ident& introducer, IterImpl& cursor) {
  const TokenTree* next = cursor.peek();
  if (is_paren_group(next)) return take_peeked_group(cursor);
  if (next != nullptr) return Error(next->span(), "expected `(`");
  return Error(introducer.span(),
               "expected `(` after `" + introducer.to_string() + "`");
}

std::optional<Group> parse_optional_paren(IterImpl& cursor) {
  if (!is_paren_group(cursor.peek())) return std::nullopt;
  return std::move(*cursor.next()).into_group();
}

Result<void> parse_punct(IterImpl& cursor, char ch) {
  std::optional<TokenTree> tree = cursor.next();
  if (tree && tree->punct() != nullptr && tree->punct()->as_char() == ch) {
    return {};
  }
  return Error(span_or_call_site(tree), std::string("expected `") + ch + "`");
}

bool parse_optional_punct(IterImpl& cursor, char ch) {
  const TokenTree* next = cursor.peek();
  if (next == nullptr || next->punct() == nullptr ||
      next->punct()->as_char() != ch) {
    return false;
  }
  cursor.next();
  return true;
}

Result<Literal> parse_literal(IterImpl& cursor) {
  std::optional<TokenTree> tree = cursor.next();
  if (tree && tree->literal() != nullptr) return *tree->literal();
  return Error(span_or_call_site(tree), "expected literal");
}

std::optional<Span> parse_optional_keyword(IterImpl& cursor,
                                           std::string_view keyword) {
  const TokenTree* next = cursor.peek();
  if (next == nullptr || next->ident() == nullptr ||
      next->ident()->to_string() != keyword) {
    return std::nullopt;
  }
  const Span span = next->span();
  cursor.next();
  return span;
}

Result<void> parse_end(IterImpl& cursor) {
  std::optional<TokenTree> tree = cursor.next();
  if (!tree) return {};
  return Error(tree->span(), "unexpected token");
}

}  // namespace tollgate
