// The diagnostic record and its rendering as `compile_error!`.
#include "error.h"

namespace tollgate {

Error Error::group(Arena& arena, TokenTree group, Str message) {
  // Only the top level: an inner group, invisible or not, is one tree.
  const TokenStream contents = arena.contents(group);
  const uint32_t count = arena.len(contents);
  if (count == 0) return at(arena.span(group), message);
  const Span begin = arena.span(arena.at(contents, 0));
  const Span end = arena.span(arena.at(contents, count - 1));
  return new2(begin, end, message);
}

Str message_text(Arena& arena, const Error& error, Str today) {
  if (!error.shows_today) return error.message;
  const Str message = error.message;
  for (size_t i = 0; i + 1 < message.len; ++i) {
    if (message[i] != '{' || message[i + 1] != '}') continue;
    StrBuilder text(arena.bump());
    text << message.substr(0, i) << today << message.substr(i + 2, message.len);
    bool ok = true;
    const Str filled = text.finish(ok);
    if (!ok) arena.fail_out_of_memory();
    return filled;
  }
  return message;
}

TokenStream into_compile_error(Arena& arena, const Error& error, Str today) {
  const TokenTree text =
      arena.string_literal(message_text(arena, error, today), error.end);
  const TokenTree braces =
      arena.new_group(Delimiter::Brace, arena.new_stream(&text, 1), error.end);
  const TokenTree trees[] = {
      arena.new_ident("compile_error", error.begin),
      arena.new_punct('!', Spacing::Alone, error.begin),
      braces,
  };
  return arena.new_stream(trees, 3);
}

}  // namespace tollgate
