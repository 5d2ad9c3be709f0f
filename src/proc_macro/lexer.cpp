// The lexer from Rust source text into the token model, and the map from
// spans back to the text they cover.
#include "lexer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <optional>
#include <utility>

#include "print.h"

namespace tollgate {
namespace {

// Why lexing stopped, and where.
struct Failure {
  std::string message;
  std::size_t offset;
};

// The end of a scanned token, or why it has none.
using Scan = std::variant<std::size_t, Failure>;

struct CodePoint {
  char32_t value;
  std::size_t length;  // in bytes; 0 past the end of the text
};

// --- UTF-8 -----------------------------------------------------------------

// The length of the well-formed UTF-8 sequence at `pos`, 0 if there is none:
// no stray continuation byte, overlong form, surrogate or code point above
// U+10FFFF.
std::size_t utf8_length(std::string_view text, std::size_t pos) {
  const auto byte = [text](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned second_min = 0x80;
  unsigned second_max = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) second_min = 0xa0;
    if (lead == 0xed) second_max = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) second_min = 0x90;
    if (lead == 0xf4) second_max = 0x8f;
  } else {
    return 0;
  }
  if (text.size() - pos < length) return 0;
  if (byte(pos + 1) < second_min || byte(pos + 1) > second_max) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(pos + i) & 0xc0) != 0x80) return 0;
  }
  return length;
}

std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t length = utf8_length(text, pos);
    if (length == 0) return pos;
    pos += length;
  }
  return std::nullopt;
}

// The code point at `pos` of text already checked to be UTF-8; U+0000 of
// length 0 past the end.
CodePoint decode(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return CodePoint{0, 0};
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return CodePoint{lead, 1};
  const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
  char32_t value = lead & (0x7fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3fu);
  }
  return CodePoint{value, length};
}

// --- Character classes -----------------------------------------------------

// The compiler's whitespace: Unicode's Pattern_White_Space.
bool is_whitespace(char32_t c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0x200e:
    case 0x200f:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
  }
}

struct CodeRange {
  char32_t lo;
  char32_t hi;
};

// Non-ASCII spaces, punctuation and symbols: what an identifier may not
// hold. Every other non-ASCII code point passes for a letter, a rough
// stand-in for XID_Start and XID_Continue.
constexpr std::array<CodeRange, 22> NOT_IDENTIFIER{{
    {0x80, 0xa9},     {0xab, 0xb4},       {0xb6, 0xb9},     {0xbb, 0xbf},
    {0xd7, 0xd7},     {0xf7, 0xf7},       {0x2000, 0x206f}, {0x20a0, 0x20cf},
    {0x2190, 0x2bff}, {0x2e00, 0x2e7f},   {0x3000, 0x3004}, {0x3008, 0x3020},
    {0x3030, 0x3030}, {0xfe10, 0xfe1f},   {0xfe30, 0xfe6f}, {0xfeff, 0xfeff},
    {0xff01, 0xff0f}, {0xff1a, 0xff20},   {0xff3b, 0xff40}, {0xff5b, 0xff65},
    {0xfff0, 0xffff}, {0x1f000, 0x1faff},
}};

bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_id_start(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '_';
  if (is_whitespace(c)) return false;
  return std::none_of(
      NOT_IDENTIFIER.begin(), NOT_IDENTIFIER.end(),
      [c](const CodeRange& range) { return c >= range.lo && c <= range.hi; });
}

bool is_id_continue(char32_t c) { return is_id_start(c) || is_digit(c); }

// The characters that stand alone as a `Punct`. The quote is one too, but
// only the lexer's lifetimes make it.
bool is_punct_char(char32_t c) {
  constexpr std::string_view PUNCT = "=<>!~+-*/%^&|@.,;:#$?";
  return c < 0x80 && PUNCT.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string unknown_token_message(char32_t c) {
  if (c > ' ' && c < 0x7f && c != '`') {
    return std::string("unknown start of token `") + static_cast<char>(c) + "`";
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return std::string("unknown start of token ") + code;
}

// --- Scanners: where a token that starts at a given offset ends -------------

char byte_at(std::string_view text, std::size_t pos) {
  return pos < text.size() ? text[pos] : '\0';
}

std::size_t skip_id_continue(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const CodePoint c = decode(text, pos);
    if (!is_id_continue(c.value)) break;
    pos += c.length;
  }
  return pos;
}

// Any literal may end in a suffix (`u8`, `f32`, `_x`): an identifier glued
// to it.
std::size_t skip_suffix(std::string_view text, std::size_t pos) {
  if (!is_id_start(decode(text, pos).value)) return pos;
  return skip_id_continue(text, pos);
}

// Digits and `_` separators; true if there was a digit among them.
bool skip_digits(std::string_view text, std::size_t& pos, bool hex) {
  bool any = false;
  while (true) {
    const char c = byte_at(text, pos);
    const bool digit = hex ? is_hex_digit(c) : is_digit(c);
    if (!digit && c != '_') return any;
    any = any || digit;
    ++pos;
  }
}

bool skip_exponent(std::string_view text, std::size_t& pos) {
  const char sign = byte_at(text, pos);
  if (sign == '+' || sign == '-') ++pos;
  return skip_digits(text, pos, false);
}

// Integers and floats as the compiler splits them: a `.` belongs to the
// number only when neither a second `.` nor an identifier follows it, so
// `1..2` is a range and `1.foo` a field access. Digits that do not fit the
// base are kept; judging them is not the lexer's job.
Scan scan_number(std::string_view text, std::size_t start) {
  std::size_t pos = start + 1;
  const char base = byte_at(text, pos);
  if (text[start] == '0' && (base == 'b' || base == 'o' || base == 'x')) {
    ++pos;
    if (!skip_digits(text, pos, base == 'x')) {
      return Failure{"no valid digits found for number", start};
    }
  } else {
    skip_digits(text, pos, false);
  }
  const char next = byte_at(text, pos);
  const bool fraction = next == '.' && byte_at(text, pos + 1) != '.' &&
                        !is_id_start(decode(text, pos + 1).value);
  if (fraction) {
    ++pos;
    if (is_digit(byte_at(text, pos))) skip_digits(text, pos, false);
  }
  const char exponent = byte_at(text, pos);
  if (exponent == 'e' || exponent == 'E') {
    ++pos;
    if (!skip_exponent(text, pos)) {
      return Failure{"expected at least one digit in exponent", start};
    }
  }
  return skip_suffix(text, pos);
}

// A double-quoted literal whose body starts at `body`; a backslash escapes
// the character after it.
Scan scan_string(std::string_view text, std::size_t start, std::size_t body,
                 std::string_view kind) {
  for (std::size_t pos = body; pos < text.size(); ++pos) {
    if (text[pos] == '"') return skip_suffix(text, pos + 1);
    if (text[pos] == '\\') ++pos;
  }
  return Failure{"unterminated " + std::string(kind) + " literal", start};
}

constexpr std::size_t MAX_RAW_HASHES = 255;

// A raw literal whose `#`s, if any, start at `hashes`. It ends at the first
// `"` followed by as many `#`s; nothing inside is an escape.
Scan scan_raw_string(std::string_view text, std::size_t start,
                     std::size_t hashes, std::string_view kind) {
  std::size_t open = hashes;
  while (byte_at(text, open) == '#') ++open;
  const std::string name = "raw " + std::string(kind) + " literal";
  if (byte_at(text, open) != '"') {
    return Failure{"expected `\"` to open " + name, start};
  }
  if (open - hashes > MAX_RAW_HASHES) {
    return Failure{"too many `#` in " + name + ", at most 255", start};
  }
  const std::string close = "\"" + std::string(open - hashes, '#');
  const std::size_t found = text.find(close, open + 1);
  if (found == std::string_view::npos) {
    return Failure{"unterminated " + name, start};
  }
  return skip_suffix(text, found + close.size());
}

// A single-quoted literal whose body starts at `body`, delimited as the
// compiler does: one character and `'`, or else anything up to `'` with
// escapes, giving up at a line end or at a `/` that may begin a comment.
Scan scan_char(std::string_view text, std::size_t start, std::size_t body,
               std::string_view kind) {
  const CodePoint first = decode(text, body);
  if (first.length != 0 && first.value != '\\' &&
      byte_at(text, body + first.length) == '\'') {
    return skip_suffix(text, body + first.length + 1);
  }
  std::size_t pos = body;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\'') return skip_suffix(text, pos + 1);
    if (c == '/' || (c == '\n' && byte_at(text, pos + 1) != '\'')) break;
    pos += c == '\\' ? 2 : 1;
  }
  return Failure{"unterminated " + std::string(kind) + " literal", start};
}

// The literals that begin with a letter: `r"`, `r#"`, `b'`, `b"`, `br"`,
// and with `c_strings`, `c"` and `cr"`. Nothing when the letter begins an
// identifier, `r#x` included.
std::optional<Scan> scan_prefixed_literal(std::string_view text,
                                          std::size_t start, bool c_strings) {
  const char first = text[start];
  if (first != 'r' && first != 'b' && !(first == 'c' && c_strings)) {
    return std::nullopt;
  }
  const std::string_view kind = first == 'b'   ? "byte string"
                                : first == 'c' ? "C string"
                                               : "string";
  const std::size_t after_letter = first == 'r' ? start : start + 1;
  if (byte_at(text, after_letter) == 'r') {
    const std::size_t hashes = after_letter + 1;
    const char next = byte_at(text, hashes);
    const bool raw_identifier = first == 'r' && next == '#' &&
                                is_id_start(decode(text, start + 2).value);
    if ((next != '"' && next != '#') || raw_identifier) return std::nullopt;
    return scan_raw_string(text, start, hashes, kind);
  }
  const char quote = byte_at(text, after_letter);
  if (quote == '"') return scan_string(text, start, after_letter + 1, kind);
  if (quote == '\'' && first == 'b') {
    return scan_char(text, start, after_letter + 1, "byte");
  }
  return std::nullopt;
}

// The end of the nested block comment that starts at `start`.
Scan scan_block_comment(std::string_view text, std::size_t start) {
  std::size_t depth = 1;
  std::size_t pos = start + 2;
  while (pos < text.size()) {
    const char next = byte_at(text, pos + 1);
    if (text[pos] == '/' && next == '*') {
      ++depth;
      pos += 2;
    } else if (text[pos] == '*' && next == '/') {
      pos += 2;
      if (--depth == 0) return pos;
    } else {
      ++pos;
    }
  }
  return Failure{"unterminated block comment", start};
}

enum class DocStyle { Outer, Inner };

// `///` and `//!` are doc comments, `////` is not.
std::optional<DocStyle> line_doc_style(std::string_view text,
                                       std::size_t start) {
  const char marker = byte_at(text, start + 2);
  if (marker == '!') return DocStyle::Inner;
  if (marker == '/' && byte_at(text, start + 3) != '/') return DocStyle::Outer;
  return std::nullopt;
}

// `/**` and `/*!` are doc comments, `/***` and `/**/` are not.
std::optional<DocStyle> block_doc_style(std::string_view text,
                                        std::size_t start) {
  const char marker = byte_at(text, start + 2);
  const char after = byte_at(text, start + 3);
  if (marker == '!') return DocStyle::Inner;
  if (marker == '*' && after != '*' && after != '/') return DocStyle::Outer;
  return std::nullopt;
}

// A raw string holding `body`, with one `#` more than the longest run of
// `#`s after a `"` in it, so that nothing inside can end the literal.
std::string doc_literal(std::string_view body) {
  std::size_t hashes = 0;
  std::size_t run = 0;
  for (const char c : body) {
    run = c == '"' ? 1 : (c == '#' && run > 0 ? run + 1 : 0);
    hashes = std::max(hashes, run);
  }
  const std::string fence(hashes, '#');
  return "r" + fence + "\"" + std::string(body) + "\"" + fence;
}

// The compiler's message for a CR where `literal` allows none: strings
// (quoted or raw) take one only before LF, character and byte literals none.
const char* bare_cr_message(std::string_view literal) {
  std::size_t pos = 0;
  bool raw = false;
  while (pos < 2 && pos < literal.size() &&
         (literal[pos] == 'b' || literal[pos] == 'c' || literal[pos] == 'r')) {
    raw = raw || literal[pos] == 'r';
    ++pos;
  }
  const char open = byte_at(literal, pos);
  if (raw) return "bare CR not allowed in raw string";
  if (open == '"') return "bare CR not allowed in string, use `\\r` instead";
  return "character constant must be escaped: `\\r`";
}

// A character or byte literal, in which no CR may stand, not even before LF.
bool is_char_literal(std::string_view literal) {
  return !literal.empty() &&
         (literal[0] == '\'' ||
          (literal[0] == 'b' && byte_at(literal, 1) == '\''));
}

// The offset of the first CR in `text` that does not begin a CRLF, if any.
std::optional<std::size_t> find_bare_cr(std::string_view text) {
  for (std::size_t pos = text.find('\r'); pos != std::string_view::npos;
       pos = text.find('\r', pos + 1)) {
    if (byte_at(text, pos + 1) != '\n') return pos;
  }
  return std::nullopt;
}

// `text` with each CRLF read as LF, as the compiler reads source files.
std::string without_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || byte_at(text, i + 1) != '\n') out += text[i];
  }
  return out;
}

// What follows a leading `#!` when the text is a shebang line rather than
// an inner attribute: anything but `[` after whitespace and comments that
// are not doc comments.
bool is_shebang_after(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const CodePoint c = decode(text, pos);
    if (is_whitespace(c.value)) {
      pos += c.length;
      continue;
    }
    const bool comment = text[pos] == '/' && (byte_at(text, pos + 1) == '/' ||
                                              byte_at(text, pos + 1) == '*');
    if (!comment) return text[pos] != '[';
    if (text[pos + 1] == '/') {
      if (line_doc_style(text, pos)) return true;
      pos = std::min(text.find('\n', pos), text.size());
      continue;
    }
    if (block_doc_style(text, pos)) return true;
    Scan scan = scan_block_comment(text, pos);
    if (std::holds_alternative<Failure>(scan)) return true;
    pos = std::get<std::size_t>(scan);
  }
  return true;
}

// Where the tokens of a whole source file begin: after a byte-order mark
// and a shebang line, which the compiler skips too.
std::size_t start_of_tokens(std::string_view text) {
  constexpr std::string_view BYTE_ORDER_MARK = "\xef\xbb\xbf";
  std::size_t pos = 0;
  if (text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) {
    pos = BYTE_ORDER_MARK.size();
  }
  if (text.substr(pos, 2) == "#!" && is_shebang_after(text, pos + 2)) {
    pos = std::min(text.find('\n', pos), text.size());
  }
  return pos;
}

// Cannot be written raw: they would mean the same as the keyword.
bool cannot_be_raw(std::string_view name) {
  return name == "_" || name == "crate" || name == "self" || name == "super" ||
         name == "Self";
}

constexpr char32_t INVISIBLE_OPEN = 0x27e6;   // ⟦
constexpr char32_t INVISIBLE_CLOSE = 0x27e7;  // ⟧

// An opening delimiter waiting for its match.
struct OpenGroup {
  Delimiter delimiter;
  std::size_t lo;
};

// One pass over one text, of UTF-8 already checked, handing each token to
// the sink. Open groups are kept on an explicit stack, so nesting is
// bounded by memory, not by the call stack.
class Lexer {
 public:
  Lexer(std::string_view text, const LexOptions& options, LexSink& sink)
      : text_(text), options_(options), sink_(sink) {}

  std::optional<Failure> run() {
    if (options_.file) pos_ = start_of_tokens(text_);
    while (pos_ < text_.size()) {
      if (std::optional<Failure> failure = lex_next()) return failure;
    }
    if (!open_.empty()) {
      const OpenGroup& group = open_.back();
      return Failure{std::string("unclosed delimiter `") +
                         open_text(group.delimiter) + "`",
                     group.lo};
    }
    return std::nullopt;
  }

 private:
  // Reads one token, or skips whitespace or a comment, at pos_.
  std::optional<Failure> lex_next() {
    const CodePoint c = decode(text_, pos_);
    if (is_whitespace(c.value)) {
      pos_ += c.length;
      return std::nullopt;
    }
    if (starts_comment(pos_)) return lex_comment();
    if (std::optional<Delimiter> delimiter = opening(c.value)) {
      open_.push_back(OpenGroup{*delimiter, pos_});
      sink_.open_group(*delimiter, pos_);
      pos_ += c.length;
      return std::nullopt;
    }
    if (std::optional<Delimiter> delimiter = closing(c.value)) {
      return close_group(*delimiter, c.length);
    }
    if (c.value == '\'') return lex_quote();
    if (c.value == '"') {
      return lex_literal(scan_string(text_, pos_, pos_ + 1, "string"));
    }
    if (is_digit(c.value)) return lex_literal(scan_number(text_, pos_));
    if (std::optional<Scan> scan =
            scan_prefixed_literal(text_, pos_, since(Edition::E2021))) {
      return lex_literal(std::move(*scan));
    }
    if (is_id_start(c.value)) return lex_ident(false);
    if (c.value == '#' && since(Edition::E2024)) {
      if (std::optional<Failure> reserved = reserved_hashes()) return reserved;
    }
    if (is_punct_char(c.value)) {
      lex_punct();
      return std::nullopt;
    }
    return Failure{unknown_token_message(c.value), pos_};
  }

  bool starts_comment(std::size_t pos) const {
    const char next = byte_at(text_, pos + 1);
    return byte_at(text_, pos) == '/' && (next == '/' || next == '*');
  }

  std::optional<Delimiter> opening(char32_t c) const {
    switch (c) {
      case '(': return Delimiter::Parenthesis;
      case '[': return Delimiter::Bracket;
      case '{': return Delimiter::Brace;
      case INVISIBLE_OPEN:
        if (options_.invisible_groups) return Delimiter::None;
        return std::nullopt;
      default: return std::nullopt;
    }
  }

  std::optional<Delimiter> closing(char32_t c) const {
    switch (c) {
      case ')': return Delimiter::Parenthesis;
      case ']': return Delimiter::Bracket;
      case '}': return Delimiter::Brace;
      case INVISIBLE_CLOSE:
        if (options_.invisible_groups) return Delimiter::None;
        return std::nullopt;
      default: return std::nullopt;
    }
  }

  std::optional<Failure> close_group(Delimiter delimiter, std::size_t length) {
    if (open_.empty()) {
      return Failure{std::string("unexpected closing delimiter `") +
                         close_text(delimiter) + "`",
                     pos_};
    }
    if (open_.back().delimiter != delimiter) {
      return Failure{std::string("mismatched closing delimiter: expected `") +
                         close_text(open_.back().delimiter) + "`, found `" +
                         close_text(delimiter) + "`",
                     pos_};
    }
    open_.pop_back();
    pos_ += length;
    sink_.close_group(pos_);
    return std::nullopt;
  }

  bool since(Edition edition) const { return options_.edition >= edition; }

  // A literal's text views the source, unless a CRLF in it must read as LF.
  std::optional<Failure> lex_literal(Scan scan) {
    if (Failure* failure = std::get_if<Failure>(&scan)) {
      return std::move(*failure);
    }
    const std::size_t end = std::get<std::size_t>(scan);
    const std::string_view text = text_.substr(pos_, end - pos_);
    if (const std::size_t cr = text.find('\r'); cr != std::string_view::npos) {
      const std::optional<std::size_t> bare =
          is_char_literal(text) ? cr : find_bare_cr(text);
      if (bare) return Failure{bare_cr_message(text), pos_ + *bare};
      sink_.literal(without_crlf(text), true, pos_, end);
    } else {
      sink_.literal(text, false, pos_, end);
    }
    pos_ = end;
    return std::nullopt;
  }

  // From 2024, `#"..."`, `##"..."##` and runs of two or more `#` are
  // reserved.
  std::optional<Failure> reserved_hashes() const {
    std::size_t end = pos_;
    while (byte_at(text_, end) == '#') ++end;
    if (byte_at(text_, end) == '"') {
      return Failure{"invalid string literal", pos_};
    }
    if (end - pos_ >= 2) {
      return Failure{"reserved multi-hash token is forbidden", pos_};
    }
    return std::nullopt;
  }

  bool raw_at(std::size_t pos) const {
    return byte_at(text_, pos) == 'r' && byte_at(text_, pos + 1) == '#' &&
           is_id_start(decode(text_, pos + 2).value);
  }

  // `r#name` keeps its "r#" in the text form. The name of a lifetime is raw
  // only from 2021; an identifier glued to `#`, `"` or `'` is an unknown
  // prefix from 2021.
  std::optional<Failure> lex_ident(bool lifetime) {
    const std::size_t start = pos_;
    const bool raw = raw_at(start) && (!lifetime || since(Edition::E2021));
    const std::size_t name = raw ? start + 2 : start;
    const std::size_t end = skip_id_continue(text_, name);
    if (raw && cannot_be_raw(text_.substr(name, end - name))) {
      return Failure{"`" + std::string(text_.substr(name, end - name)) +
                         (lifetime ? "` cannot be a raw lifetime"
                                   : "` cannot be a raw identifier"),
                     lifetime ? start - 1 : start};
    }
    const char next = byte_at(text_, end);
    if (!raw && !lifetime && since(Edition::E2021) &&
        (next == '#' || next == '"' || next == '\'')) {
      return unknown_prefix(start, end);
    }
    sink_.ident(text_.substr(start, end - start), start, end);
    pos_ = end;
    return std::nullopt;
  }

  // A quote begins a lifetime (`'a`, given as a joint `'` and the identifier
  // `a`) or a character literal; like the compiler, `'ab'` counts as a
  // character literal, and `'a` followed by no quote as a lifetime.
  std::optional<Failure> lex_quote() {
    const std::size_t start = pos_;
    const CodePoint first = decode(text_, start + 1);
    const bool one_char_quoted =
        byte_at(text_, start + 1 + first.length) == '\'';
    if (one_char_quoted ||
        !(is_id_start(first.value) || is_digit(first.value))) {
      return lex_literal(scan_char(text_, start, start + 1, "character"));
    }
    const std::size_t name_end =
        skip_id_continue(text_, start + 1 + first.length);
    if (byte_at(text_, name_end) == '\'') {
      return lex_literal(skip_suffix(text_, name_end + 1));
    }
    if (is_digit(first.value)) {
      return Failure{"lifetimes cannot start with a number", start};
    }
    if (since(Edition::E2021) && byte_at(text_, name_end) == '#' &&
        !raw_at(start + 1)) {
      return unknown_prefix(start, name_end);
    }
    sink_.punct('\'', Spacing::Joint, start, start + 1);
    pos_ = start + 1;
    return lex_ident(true);
  }

  Failure unknown_prefix(std::size_t start, std::size_t end) const {
    return Failure{"prefix `" + std::string(text_.substr(start, end - start)) +
                       "` is unknown",
                   start};
  }

  // Joint exactly when the next character is itself a punctuation token;
  // whitespace, a comment or any other token after it makes it Alone.
  void lex_punct() {
    const std::size_t next = pos_ + 1;
    const char after = byte_at(text_, next);
    const bool joint = is_punct_char(static_cast<unsigned char>(after)) &&
                       !starts_comment(next);
    sink_.punct(text_[pos_], joint ? Spacing::Joint : Spacing::Alone, pos_,
                next);
    pos_ = next;
  }

  std::optional<Failure> lex_comment() {
    const std::size_t start = pos_;
    if (byte_at(text_, start + 1) == '/') {
      const std::size_t end = std::min(text_.find('\n', start), text_.size());
      if (std::optional<DocStyle> style = line_doc_style(text_, start)) {
        std::string_view body = text_.substr(start + 3, end - start - 3);
        // The CR of a CRLF line end is no part of the comment.
        if (end < text_.size() && !body.empty() && body.back() == '\r') {
          body.remove_suffix(1);
        }
        if (std::optional<std::size_t> bare = find_bare_cr(body)) {
          return Failure{"bare CR not allowed in doc-comment",
                         start + 3 + *bare};
        }
        sink_.doc(*style == DocStyle::Inner, doc_literal(body), start, end);
      }
      pos_ = end;
      return std::nullopt;
    }
    Scan scan = scan_block_comment(text_, start);
    if (Failure* failure = std::get_if<Failure>(&scan)) {
      return std::move(*failure);
    }
    const std::size_t end = std::get<std::size_t>(scan);
    if (std::optional<DocStyle> style = block_doc_style(text_, start)) {
      const std::string_view body =
          text_.substr(start + 3, end - 2 - (start + 3));
      if (std::optional<std::size_t> bare = find_bare_cr(body)) {
        return Failure{"bare CR not allowed in block doc-comment",
                       start + 3 + *bare};
      }
      sink_.doc(*style == DocStyle::Inner, doc_literal(without_crlf(body)),
                start, end);
    }
    pos_ = end;
    return std::nullopt;
  }

  std::string_view text_;
  LexOptions options_;
  LexSink& sink_;
  std::size_t pos_ = 0;
  std::vector<OpenGroup> open_;
};

struct SpanRange {
  std::size_t lo;
  std::size_t hi;
};

TreeRecord record_of(TreeKind kind, Span span) {
  TreeRecord record;
  record.kind = kind;
  record.span = span;
  return record;
}

// The lexer's tokens as trees in an arena, each with a span id of its own.
class TreeBuilder final : public LexSink {
 public:
  // Texts of the trees view the lexed text and `texts`, which must outlive
  // the arena.
  TreeBuilder(Arena& arena, std::uint32_t first_id,
              std::deque<std::string>& texts)
      : arena_(arena), first_id_(first_id), texts_(texts) {}

  void open_group(Delimiter delimiter, std::size_t lo) override {
    open_.push_back(Open{delimiter, lo, {}});
  }

  void close_group(std::size_t hi) override {
    Open group = std::move(open_.back());
    open_.pop_back();
    TreeRecord record = record_of(TreeKind::Group, span(group.lo, hi));
    record.form = static_cast<std::uint8_t>(group.delimiter);
    record.stream = stream_of(group.trees).index;
    push(record);
  }

  void ident(std::string_view text, std::size_t lo, std::size_t hi) override {
    push(text_record(TreeKind::Ident, text, span(lo, hi)));
  }

  void punct(char ch, Spacing spacing, std::size_t lo,
             std::size_t hi) override {
    push(punct_record(ch, spacing, span(lo, hi)));
  }

  void literal(std::string_view text, bool rewritten, std::size_t lo,
               std::size_t hi) override {
    if (rewritten) text = texts_.emplace_back(text);
    push(text_record(TreeKind::Literal, text, span(lo, hi)));
  }

  // What the compiler makes of a doc comment: `#[doc = r"body"]`, or
  // `#![doc = r"body"]` for an inner one, every token spanning the comment.
  void doc(bool inner, std::string_view literal, std::size_t lo,
           std::size_t hi) override {
    const Span at = span(lo, hi);
    push(punct_record('#', Spacing::Alone, at));
    if (inner) push(punct_record('!', Spacing::Alone, at));
    const std::string& text = texts_.emplace_back(literal);
    std::vector<TokenTree> attribute{
        arena_.add_tree(text_record(TreeKind::Ident, "doc", at)),
        arena_.add_tree(punct_record('=', Spacing::Alone, at)),
        arena_.add_tree(text_record(TreeKind::Literal, text, at)),
    };
    TreeRecord group = record_of(TreeKind::Group, at);
    group.form = static_cast<std::uint8_t>(Delimiter::Bracket);
    group.stream = stream_of(attribute).index;
    push(group);
  }

  TokenStream finish() { return stream_of(top_); }

  // Span id first_id + i covers ranges()[i].
  const std::vector<SpanRange>& ranges() const { return ranges_; }

 private:
  // An open group, with the trees read since.
  struct Open {
    Delimiter delimiter;
    std::size_t lo;
    std::vector<TokenTree> trees;
  };

  Span span(std::size_t lo, std::size_t hi) {
    ranges_.push_back(SpanRange{lo, hi});
    return Span{first_id_ + static_cast<std::uint32_t>(ranges_.size() - 1)};
  }

  static TreeRecord text_record(TreeKind kind, std::string_view text,
                                Span span) {
    TreeRecord record = record_of(kind, span);
    record.text = Str(text.data(), text.size());
    return record;
  }

  static TreeRecord punct_record(char ch, Spacing spacing, Span span) {
    TreeRecord record = record_of(TreeKind::Punct, span);
    record.ch = ch;
    record.form = static_cast<std::uint8_t>(spacing);
    return record;
  }

  TokenStream stream_of(const std::vector<TokenTree>& trees) {
    return arena_.new_stream(trees.data(),
                             static_cast<std::uint32_t>(trees.size()));
  }

  void push(const TreeRecord& record) {
    (open_.empty() ? top_ : open_.back().trees)
        .push_back(arena_.add_tree(record));
  }

  Arena& arena_;
  std::uint32_t first_id_;
  std::deque<std::string>& texts_;
  std::vector<SpanRange> ranges_;
  std::vector<TokenTree> top_;
  std::vector<Open> open_;
};

LexError lex_error(std::string_view text, Failure failure) {
  const std::string_view before = text.substr(0, failure.offset);
  const std::size_t line_break = before.rfind('\n');
  const std::size_t line_start =
      line_break == std::string_view::npos ? 0 : line_break + 1;
  const auto lines =
      static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  return LexError{std::move(failure.message), failure.offset, lines + 1,
                  failure.offset - line_start + 1};
}

}  // namespace

std::variant<TokenStream, LexError> SourceMap::lex(Arena& arena,
                                                   std::string_view source,
                                                   const LexOptions& options) {
  // Trees view the stored copy, which a deque never moves.
  const std::string_view text = sources_.emplace_back(source);
  const std::size_t source_index = sources_.size() - 1;
  if (std::optional<std::size_t> bad = find_invalid_utf8(text)) {
    LexError error = lex_error(text, Failure{"invalid UTF-8", *bad});
    sources_.pop_back();
    return error;
  }
  // Every span covers at least one byte no other span starts at, so ids
  // run out only after the bytes do.
  if (text.size() >=
      std::numeric_limits<std::uint32_t>::max() - spans_.size()) {
    sources_.pop_back();
    return lex_error(source, Failure{"source text too long", 0});
  }
  TreeBuilder trees(arena, static_cast<std::uint32_t>(spans_.size() + 1),
                    texts_);
  if (std::optional<Failure> failure = Lexer(text, options, trees).run()) {
    LexError error = lex_error(text, std::move(*failure));
    sources_.pop_back();
    return error;
  }
  for (const SpanRange& range : trees.ranges()) {
    spans_.push_back(Entry{source_index, range.lo, range.hi});
  }
  return trees.finish();
}

std::optional<LexError> lex_into(std::string_view text,
                                 const LexOptions& options, LexSink& sink) {
  if (std::optional<std::size_t> bad = find_invalid_utf8(text)) {
    return lex_error(text, Failure{"invalid UTF-8", *bad});
  }
  if (std::optional<Failure> failure = Lexer(text, options, sink).run()) {
    return lex_error(text, std::move(*failure));
  }
  return std::nullopt;
}

const SourceMap::Entry* SourceMap::entry(Span span) const {
  if (span.id == 0 || span.id > spans_.size()) return nullptr;
  return &spans_[span.id - 1];
}

std::optional<SourceMap::Range> SourceMap::range(Span span) const {
  const Entry* found = entry(span);
  if (found == nullptr) return std::nullopt;
  return Range{found->lo, found->hi};
}

std::string SourceMap::text_of(Span span) const {
  if (span == Span::call_site()) return "<call site>";
  const Entry* found = entry(span);
  if (found == nullptr) return "<unknown span " + std::to_string(span.id) + ">";
  return sources_[found->source].substr(found->lo, found->hi - found->lo);
}

std::string SourceMap::covered(Span begin, Span end) const {
  const Entry* first = entry(begin);
  const Entry* last = entry(end);
  if (first != nullptr && last != nullptr && first->source == last->source &&
      first->lo <= last->hi) {
    return sources_[first->source].substr(first->lo, last->hi - first->lo);
  }
  if (begin == end) return text_of(begin);
  return text_of(begin) + "..." + text_of(end);
}

}  // namespace tollgate
