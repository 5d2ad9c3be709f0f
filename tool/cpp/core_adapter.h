// The one place where the tool meets tollgate's core: the lexer, the token
// model and the selector parser. Everything else in the tool works on the flat
// tokens and the opaque Selector declared here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "version.h"

namespace tollgate::tool {

enum class TokenKind : std::uint8_t { Ident, Punct, Literal, Group };
enum class Delim : std::uint8_t { Paren, Brace, Bracket, None };

// One token of a file, in source order; a group comes before its contents,
// which run up to `end`. 32 bytes, as the core's own tree record: a large
// generated file is mostly tokens.
struct Token {
  TokenKind kind = TokenKind::Ident;
  Delim delim = Delim::None;  // groups only
  bool joint = false;         // punctuation only: glued to the next punct
  bool doc = false;           // part of a doc comment's `#[doc = ".."]`
  std::uint32_t lo = 0;       // byte range in the file as stored; a group's
  std::uint32_t hi = 0;       // range runs from its open to its close
  std::uint32_t end = 0;      // one past the group's last token; i + 1 else
  std::string_view text;      // ident, punct char or literal as written
};

// The texts tokens view: a copy of the file's text, and what the lexer
// rewrote (doc comments, literals whose CRLFs read as LF).
struct TokenTexts {
  std::string source;
  std::deque<std::string> rewritten;  // a deque: its strings never move
};

// A file's tokens, which keep the texts they view alive: copies share them.
class Tokens : public std::vector<Token> {
 public:
  std::shared_ptr<const TokenTexts> texts;
};

struct ByteRange {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
};

struct LexFailure {
  std::string message;
  std::size_t offset;
};

enum class Edition : std::uint8_t { E2015, E2018, E2021, E2024 };

// Lexes a whole file as stored: a leading byte-order mark and a shebang line
// are skipped, CRLF line ends are taken; from the 2021 edition on an
// identifier glued to `#`, `"` or `'` is the reserved-prefix error, and
// before it `c"x"` is the identifier `c` and a string.
std::variant<Tokens, LexFailure> lex_file(std::string_view text,
                                          Edition edition);
// The same, the tokens viewing `text` itself, which must outlive them and
// stay in place: a file's text is then held once.
std::variant<Tokens, LexFailure> lex_file_in_place(std::string_view text,
                                                   Edition edition);

// What a selector mentions, for splitting the compilers into classes.
struct Mention {
  enum class Kind : std::uint8_t {
    ReleaseBound,  // since/before 1.x[.y]
    ReleaseExact,  // stable(1.x[.y])
    DateBound,     // since/before a date
    DateExact,     // nightly(date)
  };
  Kind kind;
  Release release;
  Date date;
};

// A parsed selector, shared cheaply.
class Selector {
 public:
  bool eval(Version version) const;
  const std::vector<Mention>& mentions() const;
  // Date bounds that no `nightly` beside them in an `all` (or `not(nightly)`
  // in an `any`) confines to nightlies.
  const std::vector<Date>& unguarded_dates() const;

  struct Impl;
  explicit Selector(std::shared_ptr<const Impl> impl);

 private:
  std::shared_ptr<const Impl> impl_;
};

// A failure as the macro reports it: its message and the byte range its
// compile_error! covers.
struct SelectorError {
  std::string message;
  ByteRange range;
};

// A span of tokens within Tokens: [begin, end).
struct TokenRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// What the macros read beyond the tokens: the package being compiled (pinned
// test packages keep today's date out of messages) and the clock.
struct MacroContext {
  std::string package;
  std::int64_t unix_seconds = 0;
};

// A selector attribute `#[tollgate::NAME(ARGS)]`, read as the macro reads it:
// NAME followed by `(ARGS)` when `args` is set (the group's contents), and
// `call_site` standing for the attribute as a whole.
std::variant<Selector, SelectorError> parse_gate(std::string_view name,
                                                 const Tokens& tokens,
                                                 std::optional<TokenRange> args,
                                                 ByteRange call_site,
                                                 const MacroContext& context);

// `tollgate::cfg!(INPUT)`: the tokens inside the parentheses.
std::variant<Selector, SelectorError> parse_cfg(const Tokens& tokens,
                                                TokenRange input,
                                                ByteRange call_site,
                                                const MacroContext& context);

// `#[tollgate::attr(SELECTOR, ACTION)]`: the selector and what follows it.
struct AttrGate {
  Selector selector;
  std::optional<ByteRange> const_keyword;  // the action is `const`
  TokenRange attributes;                   // otherwise, the attributes
};
std::variant<AttrGate, SelectorError> parse_attr(const Tokens& tokens,
                                                 TokenRange args,
                                                 ByteRange call_site,
                                                 const MacroContext& context);

// The compiler `rustc -vV` describes, as the build of the macros reads it.
std::optional<Version> read_rustc_vv(std::string_view text);

// YYYY-MM-DD.
std::string date_text(Date date);

}  // namespace tollgate::tool
