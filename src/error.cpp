// The diagnostic record and its rendering as `compile_error!`.
#include "error.h"

namespace tollgate {

Error::Error(Span span, std::string message)
    : Error(span, span, std::move(message), false) {}

Error::Error(Span begin, Span end, std::string message, bool fault)
    : message_(std::move(message)), begin_(begin), end_(end), fault_(fault) {}

Error Error::new2(Span begin, Span end, std::string message) {
  return Error(begin, end, std::move(message), false);
}

Error Error::unreachable() {
  return Error(Span::call_site(), Span::call_site(), UNREACHABLE_MESSAGE, true);
}

Error Error::group(Group group, std::string message) {
  // Only the top level: an inner group, invisible or not, is one tree.
  TokenStream::IntoIter trees = group.stream().into_iter();
  std::optional<TokenTree> first = trees.next();
  if (!first) return Error(group.span(), std::move(message));
  const Span begin = first->span();
  Span end = begin;
  while (std::optional<TokenTree> tree = trees.next()) end = tree->span();
  return new2(begin, end, std::move(message));
}

TokenStream Error::into_compile_error() && {
  Punct bang('!', Spacing::Alone);
  bang.set_span(begin_);
  Literal text = Literal::string(message_);
  text.set_span(end_);
  Group braces(Delimiter::Brace, TokenStream(TokenTree(std::move(text))));
  braces.set_span(end_);

  TokenStream out(TokenTree(Ident("compile_error", begin_)));
  out.extend(TokenTree(std::move(bang)));
  out.extend(TokenTree(std::move(braces)));
  return out;
}

}  // namespace tollgate
