// The `#[path]` of a module and the string literals it is written with.
#include "modules.h"

namespace tollgate::tool {

namespace {

// Finds the `path` attribute among a module's attributes and decodes the string literal it is
// given. The attribute's third token goes to the literal reader, which hands raw strings to a
// reader of their own and decodes the others byte by byte, with escapes handled by helpers that
// share and advance one index. A refused escape or malformed literal gives up the whole value,
// never a partial one. The attribute itself is still reported then, with its range but no value.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9, for example, becomes 0xc3 0xa9: its top bits, 3, go into the lead byte and its low
    // six, 0x29, into the next.
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Gives -1 for anything but a hex digit, which callers must test before using the result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `\u{..}` from the `{` at `i`: one to six hex digits, `_` after the first,
// a scalar value. Advances `i` past the `}`.
std::optional<char32_t> unicode_escape(std::string_view body, std::size_t& i) {
  if (i >= body.size() || body[i] != '{') return std::nullopt;
  char32_t value = 0;
  int digits = 0;
  for (++i; i < body.size() && body[i] != '}'; ++i) {
    // Underscores do not count towards the six digits. A leading one falls through to `hex_value`
    // and is refused.
    if (body[i] == '_' && digits > 0) continue;
    const int digit = hex_value(body[i]);
    // Six digits stay below 0x1000000, so `value` cannot overflow before the range check.
    if (digit < 0 || ++digits > 6) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(digit);
  }
  // Either the body ended before a `}` or the braces held no digit.
  if (i >= body.size() || digits == 0) return std::nullopt;
  ++i;
  // Surrogates and values above 0x10ffff are no scalar values, and `append_utf8` relies on their
  // being refused here.
  if (value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
    return std::nullopt;
  }
  return value;
}

// The escape after the `\` at `i - 1`, appended to `out`; false when rustc
// refuses it. Advances `i` past it.
bool unescape_one(std::string_view body, std::size_t& i, std::string& out) {
  if (i >= body.size()) return false;
  const char c = body[i++];
  switch (c) {
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case '\\':
    case '\'':
    case '"': out += c; return true;
    case '0': out += '\0'; return true;
    case 'x': {
      if (i + 2 > body.size()) return false;
      const int high = hex_value(body[i]);
      const int low = hex_value(body[i + 1]);
      // The first digit stops at 7, so the result is a single ASCII byte and the output stays
      // valid UTF-8: `\x2f` gives 2 * 16 + 15 = 47, a `/`.
      if (high < 0 || high > 7 || low < 0) return false;
      out += static_cast<char>(high * 16 + low);
      i += 2;
      return true;
    }
    case 'u': {
      const std::optional<char32_t> value = unicode_escape(body, i);
      if (!value) return false;
      append_utf8(out, *value);
      return true;
    }
    case '\n':
      // A line continuation: the line end and the whitespace after it go.
      while (i < body.size() && (body[i] == ' ' || body[i] == '\t' ||
                                 body[i] == '\n' || body[i] == '\r')) {
        ++i;
      }
      return true;
    default: return false;
  }
}

// Takes the text between the quotes unchanged, since raw strings have no escapes. For `r#"a"#`,
// `hashes` ends at 2, `fence` is 1 and `close` is 4, which leaves the one character at index 3.
std::optional<std::string> raw_value(std::string_view literal) {
  std::size_t hashes = 1;
  while (hashes < literal.size() && literal[hashes] == '#') ++hashes;
  const std::size_t fence = hashes - 1;
  // The shortest literal is `r`, two quotes and both fences. Checking the size first also keeps
  // `literal[hashes]` in bounds.
  if (literal.size() < 2 * fence + 3 || literal[hashes] != '"') {
    return std::nullopt;
  }
  const std::size_t close = literal.size() - fence - 1;
  if (literal[close] != '"' ||
      literal.find_first_not_of('#', close + 1) != std::string_view::npos) {
    return std::nullopt;  // a suffix
  }
  return std::string(literal.substr(hashes + 1, close - hashes - 1));
}

}  // namespace

std::optional<std::string> string_literal_value(std::string_view literal) {
  if (!literal.empty() && literal[0] == 'r') return raw_value(literal);
  // Byte and C strings fail here because they begin with a letter. The size test stops a lone
  // quote from serving as both ends.
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
    return std::nullopt;
  }
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string out;
  // No increment here: the body steps over each byte, and `unescape_one` moves `i` past the
  // escape.
  for (std::size_t i = 0; i < body.size();) {
    const char c = body[i++];
    if (c == '"') return std::nullopt;  // the literal ended before a suffix
    if (c != '\\') {
      out += c;
    } else if (!unescape_one(body, i, out)) {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<PathAttribute> path_attribute(
    const Tokens& tokens, const std::vector<Attribute>& attributes) {
  for (const Attribute& a : attributes) {
    // The tokens inside the brackets run from `group + 1` up to `end`, which is exclusive.
    const std::uint32_t i = a.group + 1;
    const std::uint32_t end = tokens[a.group].end;
    if (i >= end || tokens[i].kind != TokenKind::Ident ||
        tokens[i].text != "path") {
      continue;
    }
    PathAttribute path{ByteRange{tokens[a.hash].lo, tokens[a.group].hi},
                       std::nullopt};
    // The count comes first, so the two tokens after `path` are known to lie inside the brackets.
    // Anything beyond `path`, `=` and one literal leaves the value unset.
    const bool literal =
        i + 3 == end && tokens[i + 1].kind == TokenKind::Punct &&
        tokens[i + 1].text == "=" && tokens[i + 2].kind == TokenKind::Literal;
    if (literal) path.value = string_literal_value(tokens[i + 2].text);
    if (path.value && path.value->empty()) path.value.reset();
    // The first `path` attribute decides even without a usable value; later ones are not
    // consulted.
    return path;
  }
  return std::nullopt;
}

}  // namespace tollgate::tool
