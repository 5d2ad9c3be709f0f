// The diagnostic record and its rendering as `compile_error!`.
#include "error.h"

namespace tollgate {

Error Error::group(Arena& arena, TokenTree group, Str message) {
  // Only the top level: an inner group, invisible or not, is one tree.
  const TokenStream contents = arena.contents(group);
  const uint32_t count = arena.len(contents);
  // Without this return, `count - 1` would wrap to 4294967295 for an empty group.
  if (count == 0) return at(arena.span(group), message);
  const Span begin = arena.span(arena.at(contents, 0));
  const Span end = arena.span(arena.at(contents, count - 1));
  return Error{message, begin, end};
}

// Gives empty text after failing the arena, so callers can return it directly; the arena, not the
// text, tells failure from an empty result.
static Str out_of_memory(Arena& arena) {
  arena.fail_out_of_memory();
  return Str();
}

Str joined(Arena& arena, Str a, Str b, Str c) {
  const Str parts[] = {a, b, c};
  size_t len = 0;
  for (const Str part : parts) {
    // `len` never exceeds MAX_INDEX here, so the subtraction cannot wrap, while `len + part.len`
    // could for a huge part. With 6 bytes counted, a part of MAX_INDEX - 6 still fits and one byte
    // more does not.
    if (part.len > MAX_INDEX - len) return out_of_memory(arena);
    len += part.len;
  }
  if (len == 0) return Str();
  char* const out = arena.bump().alloc(len);
  if (out == nullptr) return out_of_memory(arena);
  char* at = out;
  for (const Str part : parts) {
    if (part.len != 0) memcpy(at, part.ptr, part.len);
    at += part.len;
  }
  return Str(out, len);
}

Str message_text(Arena& arena, const Error& error, Str today) {
  if (!error.shows_today) return error.message;
  const Str message = error.message;
  // Writing the bound as `i + 1 < len` keeps `message[i + 1]` in range, also for an empty message,
  // where `len - 1` would wrap. In `like {}` the pair is found at 5, leaving an empty suffix.
  for (size_t i = 0; i + 1 < message.len; ++i) {
    if (message[i] != '{' || message[i + 1] != '}') continue;
    return joined(arena, message.substr(0, i), today, message.substr(i + 2));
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
