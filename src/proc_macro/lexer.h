// A lexer from Rust source text into the token model, with a map from spans
// back to the text they cover. Tests write their inputs as source text
// through it; tools use it to read source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "proc_macro.h"

namespace tollgate {

struct LexError {
  std::string message;  // lower case, no full stop: "unterminated string"
  std::size_t offset;   // byte offset into the lexed text
  std::size_t line;     // 1-based
  std::size_t column;   // 1-based, in bytes
};

// The editions of Rust, as far as they lex differently. 2015 and 2018 lex
// alike: an identifier glued to `#`, `"` or `'` is two tokens, `c"x"` is `c`
// and a string, `'r#a` is `'r` `#` `a`. From 2021 such prefixes are an error
// ("prefix `k` is unknown", `'a#` too), and C strings and raw lifetimes
// exist. 2024 also reserves `#"..."` and runs of two or more `#`.
enum class Edition : std::uint8_t { E2015, E2018, E2021, E2024 };

struct LexOptions {
  Edition edition = Edition::E2021;
  // The characters ⟦ and ⟧ delimit `None` groups, which no Rust source can
  // spell: for tests.
  bool invisible_groups = false;
  // The text is a whole source file: a leading byte-order mark and a shebang
  // line (`#!` on line 1 not followed by `[`) are skipped. Spans and error
  // offsets still count every byte of the text as given.
  bool file = false;
};

// What the lexer finds, in source order, for a reader that keeps tokens in
// a form of its own rather than as trees in an arena. Offsets are bytes of
// the lexed text; a group's run from its opening to past its closing
// delimiter.
class LexSink {
 public:
  virtual void open_group(Delimiter delimiter, std::size_t lo) = 0;
  virtual void close_group(std::size_t hi) = 0;
  // `text` views the lexed text.
  virtual void ident(std::string_view text, std::size_t lo, std::size_t hi) = 0;
  virtual void punct(char ch, Spacing spacing, std::size_t lo,
                     std::size_t hi) = 0;
  // `text` views the lexed text, unless `rewritten` (a CRLF in it read as
  // LF): then it lives for the call only.
  virtual void literal(std::string_view text, bool rewritten, std::size_t lo,
                       std::size_t hi) = 0;
  // A doc comment, which the compiler reads as `#[doc = LITERAL]`
  // (`#![..]` when `inner`), every token spanning the comment; `literal`
  // lives for the call only.
  virtual void doc(bool inner, std::string_view literal, std::size_t lo,
                   std::size_t hi) = 0;

 protected:
  ~LexSink() = default;
};

// Lexes `text` as SourceMap::lex does, handing each token to `sink` and
// keeping nothing. On a failure, the sink has seen the tokens before it.
std::optional<LexError> lex_into(std::string_view text,
                                 const LexOptions& options, LexSink& sink);

// Owns the texts it has lexed and gives every token a span id of its own, so
// that a span found in any output can be turned back into source text.
class SourceMap {
 public:
  // Lexes `text` into a stream as the compiler tokenizes it: comments are
  // dropped, doc comments become `#[doc = r"..."]` attributes and spacing is
  // `Joint` exactly before an adjacent punctuation token. Line ends may be
  // CRLF: within doc comments and literals they read as LF, as the compiler
  // reads them, and a CR not before LF there is an error. The trees go into
  // `arena` and view texts the map keeps, so the map must outlive the arena.
  // A failed lex leaves the map unchanged (and may leave unused trees in the
  // arena).
  std::variant<TokenStream, LexError> lex(Arena& arena, std::string_view text,
                                          const LexOptions& options);
  // Edition 2021, not a whole file.
  std::variant<TokenStream, LexError> lex(Arena& arena, std::string_view text,
                                          bool invisible_groups = false) {
    return lex(arena, text,
               LexOptions{Edition::E2021, invisible_groups, false});
  }

  // The text from the start of `begin` to the end of `end`, or "<call site>"
  // when both are the call site. Spans that cannot form one stretch (only one
  // at the call site, different sources, `end` before `begin`) show as the
  // two texts joined by "...".
  std::string covered(Span begin, Span end) const;
  std::string covered(Span span) const { return covered(span, span); }

  // The byte range `span` covers in the text it was lexed from; nothing for
  // the call site and for a span the map did not give out.
  struct Range {
    std::size_t lo;
    std::size_t hi;
  };
  std::optional<Range> range(Span span) const;

 private:
  struct Entry {
    std::size_t source;
    std::size_t lo;
    std::size_t hi;
  };
  const Entry* entry(Span span) const;
  std::string text_of(Span span) const;

  // Deques: the trees view these texts, which must never move.
  std::deque<std::string> sources_;
  std::deque<std::string> texts_;  // doc literals, literals without CR
  std::vector<Entry> spans_;       // span id i + 1 is spans_[i]
};

}  // namespace tollgate
