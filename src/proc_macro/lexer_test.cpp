// Tests of the lexer: token kinds and spacing as the compiler gives them,
// doc comments, spans, every kind of bad input, and very deep nesting.
#include "proc_macro/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "test_support.h"

namespace tollgate {
namespace {

using testing::printed;
using testing::Tokens;

// Each top-level tree as kind:text, so that the literal `1.36` differs from
// `1` `.` `36`; a joint punctuation reads `punct+`.
std::string kinds(Tokens& tokens, TokenStream stream) {
  std::string out;
  // Only the top level is walked: a group counts as one tree and is printed whole behind `group:`,
  // so `(a,)` gives the single entry `group:(a ,)`.
  for (const TokenTree tree : tokens.trees_of(stream)) {
    if (!out.empty()) out += ' ';
    switch (tokens.arena.kind(tree)) {
      case TreeKind::Punct:
        // A punctuation keeps its Spacing in the record's `form` byte, the same byte that holds
        // the delimiter of a group, so it has this meaning only once the kind is known to be
        // Punct.
        out +=
            tokens.arena.tree(tree).form == static_cast<uint8_t>(Spacing::Joint)
                ? "punct+:"
                : "punct:";
        break;
      case TreeKind::Ident: out += "ident:"; break;
      case TreeKind::Literal: out += "literal:"; break;
      case TreeKind::Group: out += "group:"; break;
      case TreeKind::Splice: out += "splice:"; break;
    }
    out += tokens.print(tree);
  }
  return out;
}

// Each call lexes into a fresh Tokens, so no spans or trees carry over from one case to the next.
std::string lexed_kinds(std::string_view text) {
  Tokens tokens;
  return kinds(tokens, tokens.lex(text));
}

// What lexing `text` fails with; an empty message when it lexes.
LexError lex_error(std::string_view text, bool invisible_groups = true) {
  // Goes to the map directly rather than through `Tokens::lex`, to get at the variant that holds
  // either a stream or the error. The error is returned by value, so it outlives the local
  // `tokens`.
  Tokens tokens;
  auto lexed = tokens.map.lex(tokens.arena, text, invisible_groups);
  if (auto* error = std::get_if<LexError>(&lexed)) return *error;
  // A case that lexes when it should fail then shows up as a mismatch against the expected
  // message, not as a crash.
  return LexError{"", 0, 0, 0};
}

struct KindsCase {
  // A C string, so an input with a NUL byte cannot be given here; the table of bad inputs uses
  // std::string for that.
  const char* text;
  const char* kinds;
};

// Uses EXPECT, not ASSERT, so one wrong case does not hide those after it; the trace names the
// input that failed.
void expect_kinds(const std::vector<KindsCase>& cases) {
  for (const KindsCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lexed_kinds(c.text), c.kinds);
  }
}

// A dot belongs to the number unless another dot or the start of an identifier follows, and only
// one dot can. So `1.` is one literal, `1..2` is `1`, two dots and `2`, `1.e5` is a `1`, a dot and
// the identifier `e5`, and `1.36.0` ends its literal at the second dot. In `0x1e5` the `e` is a
// hex digit, not an exponent. The lexer knows no context: `x.0.1` yields the literal `0.1`, which
// a parser of nested tuple fields must split itself.
TEST(Lexer, NumbersKeepTheirTextAndSplitWhereTheCompilerDoes) {
  expect_kinds({
      {"1", "literal:1"},
      {"1_000u32", "literal:1_000u32"},
      {"0xFF_u8", "literal:0xFF_u8"},
      {"0x1e5", "literal:0x1e5"},
      {"0o777 0b1010_1010i64", "literal:0o777 literal:0b1010_1010i64"},
      {"1.5 1.0f32 1f32", "literal:1.5 literal:1.0f32 literal:1f32"},
      {"1e10 1.5e-3 2.5E+7f64 1e_3",
       "literal:1e10 literal:1.5e-3 literal:2.5E+7f64 literal:1e_3"},
      {"1.", "literal:1."},
      {"(1.)", "group:(1.)"},
      {"1.36.0", "literal:1.36 punct:. literal:0"},
      {"1..2", "literal:1 punct+:. punct:. literal:2"},
      {"1..=2", "literal:1 punct+:. punct+:. punct:= literal:2"},
      {"1.foo", "literal:1 punct:. ident:foo"},
      {"1._x", "literal:1 punct:. ident:_x"},
      {"1.e5", "literal:1 punct:. ident:e5"},
      {"x.0.1", "ident:x punct:. literal:0.1"},
      {"2025-01-01", "literal:2025 punct:- literal:01 punct:- literal:01"},
      {"-1", "punct:- literal:1"},
  });
}

// A backslash and the character after it are read as a pair, so in `"\\"` the last quote still
// closes the string. A raw string closes only at a quote followed by as many `#` as opened it: in
// `r##"a"#b"##` the quote after `a` has one `#` and is content. Anything shaped like an identifier
// right behind the closing quote is a suffix and stays in the same literal.
TEST(Lexer, QuotedLiteralsKeepTheirTextEscapesAndSuffixes) {
  expect_kinds({
      {R"("")", R"(literal:"")"},
      {R"("a\"b" x)", R"(literal:"a\"b" ident:x)"},
      {R"("\\" x)", R"(literal:"\\" ident:x)"},
      {"\"two\nlines\"", "literal:\"two\nlines\""},
      {R"("x"suffix)", R"(literal:"x"suffix)"},
      {"\"caf\u00e9 \u65e5\"", "literal:\"caf\u00e9 \u65e5\""},
      {R"(r"a\b")", R"(literal:r"a\b")"},
      {R"(r#"a"b"# x)", R"(literal:r#"a"b"# ident:x)"},
      {R"(r##"a"#b"##)", R"(literal:r##"a"#b"##)"},
      {R"(b"bytes" br"x" br#"y"#)",
       R"(literal:b"bytes" literal:br"x" literal:br#"y"#)"},
      {R"(c"c" cr"x" cr#"y"#)",
       R"(literal:c"c" literal:cr"x" literal:cr#"y"#)"},
      {R"('a' '\'' '\n' '"')",
       R"(literal:'a' literal:'\'' literal:'\n' literal:'"')"},
      {R"('\u{1F600}' '\\')", R"(literal:'\u{1F600}' literal:'\\')"},
      {"'\u00e9'", "literal:'\u00e9'"},
      {R"(b'x' b'\'' 'x'suffix)",
       R"(literal:b'x' literal:b'\'' literal:'x'suffix)"},
      // Like the compiler: one quote after an identifier-like run makes a
      // (too long) character literal, not a lifetime.
      {"'ab'", "literal:'ab'"},
  });
}

// A lifetime is two trees, a joint `'` and an identifier, while a raw identifier is one tree that
// keeps its `r#`. The letters of literal prefixes are plain identifiers when no quote or `#`
// follows. U+2028 and U+0085 separate tokens like a space, although they are not ASCII.
TEST(Lexer, IdentifiersAndLifetimes) {
  expect_kinds({
      {"foo _bar _ Self", "ident:foo ident:_bar ident:_ ident:Self"},
      {"r#type r#fn", "ident:r#type ident:r#fn"},
      {"rust b c br cr r",
       "ident:rust ident:b ident:c ident:br ident:cr ident:r"},
      {"caf\u00e9 \u65e5\u672c \u0394x",
       "ident:caf\u00e9 ident:\u65e5\u672c ident:\u0394x"},
      {"a\u2028b\u0085c", "ident:a ident:b ident:c"},
      {"'a 'static '_",
       "punct+:' ident:a punct+:' ident:static punct+:' ident:_"},
      {"'r#a", "punct+:' ident:r#a"},
      // The compiler gives the `&` before a lifetime no joint spacing.
      {"&'a T", "punct:& punct+:' ident:a ident:T"},
  });
}

// The kinds of what `text` lexes to in `options`, or the error and offset.
std::string lexed_kinds(std::string_view text, const LexOptions& options) {
  Tokens tokens;
  auto lexed = tokens.map.lex(tokens.arena, text, options);
  if (auto* error = std::get_if<LexError>(&lexed)) {
    // An error becomes text so that one column of a table can hold either outcome, tokens or
    // failure. Line and column are left out; the table of bad inputs checks those.
    return "error at " + std::to_string(error->offset) + ": " + error->message;
  }
  return kinds(tokens, std::get<TokenStream>(lexed));
}

// The last flag is the one `lexed_file` turns on; with it off, a byte-order mark or shebang at the
// start gets no special treatment.
std::string lexed_kinds(std::string_view text, Edition edition) {
  return lexed_kinds(text, LexOptions{edition, false, false});
}

// Each case checked with rustc's stable lexer, `m!(text)` in each edition.
TEST(Lexer, PrefixesAndHashesFollowTheEdition) {
  // From 2021 an identifier touching a `#` or a quote is an error unless the two form a known
  // literal or raw identifier, so knowing the letters is not enough: `b"x"` is fine, yet `b#x` and
  // `br'x'` fail. A space undoes it, as `k #r` is three tokens in every edition. C strings go the
  // other way: `c"x"` is an identifier and a string before 2021 and one literal after.
  struct Case {
    const char* text;
    const char* before_2021;  // 2015 and 2018
    const char* in_2021;
    const char* in_2024;  // nullptr: as in 2021
  };
  // The offset in an error is where the offending run begins, not where the quote stands: `a
  // ##"x"##` reports 2, the first `#`. For a lifetime it is the `'`, so `'a#b` reports 0.
  const Case cases[] = {
      {"k#r", "ident:k punct:# ident:r", "error at 0: prefix `k` is unknown",
       nullptr},
      {"x k\"s\"", "ident:x ident:k literal:\"s\"",
       "error at 2: prefix `k` is unknown", nullptr},
      {"k'a'", "ident:k literal:'a'", "error at 0: prefix `k` is unknown",
       nullptr},
      {"br'x'", "ident:br literal:'x'", "error at 0: prefix `br` is unknown",
       nullptr},
      {"b#x", "ident:b punct:# ident:x", "error at 0: prefix `b` is unknown",
       nullptr},
      {"c'x'", "ident:c literal:'x'", "error at 0: prefix `c` is unknown",
       nullptr},
      {"c\"x\" cr\"y\"", "ident:c literal:\"x\" ident:cr literal:\"y\"",
       "literal:c\"x\" literal:cr\"y\"", nullptr},
      {"cr#\"x\"#", "ident:cr punct:# literal:\"x\" punct:#",
       "literal:cr#\"x\"#", nullptr},
      {"'r#a", "punct+:' ident:r punct:# ident:a", "punct+:' ident:r#a",
       nullptr},
      {"'r#_", "punct+:' ident:r punct:# ident:_",
       "error at 0: `_` cannot be a raw lifetime", nullptr},
      {"'a#b", "punct+:' ident:a punct:# ident:b",
       "error at 0: prefix `'a` is unknown", nullptr},
      // Not prefixes in any edition.
      {"r#a#b r#a\"x\"", "ident:r#a punct:# ident:b ident:r#a literal:\"x\"",
       "ident:r#a punct:# ident:b ident:r#a literal:\"x\"", nullptr},
      {"'a\"x\" 1# \"x\"#",
       "punct+:' ident:a literal:\"x\" literal:1 punct:# literal:\"x\" punct:#",
       "punct+:' ident:a literal:\"x\" literal:1 punct:# literal:\"x\" punct:#",
       nullptr},
      {"k #r", "ident:k punct:# ident:r", "ident:k punct:# ident:r", nullptr},
      // Guarded strings and runs of `#` are reserved from 2024.
      {"#\"x\"#", "punct:# literal:\"x\" punct:#",
       "punct:# literal:\"x\" punct:#", "error at 0: invalid string literal"},
      {"a ##\"x\"##", "ident:a punct+:# punct:# literal:\"x\" punct+:# punct:#",
       "ident:a punct+:# punct:# literal:\"x\" punct+:# punct:#",
       "error at 2: invalid string literal"},
      {"## x", "punct+:# punct:# ident:x", "punct+:# punct:# ident:x",
       "error at 0: reserved multi-hash token is forbidden"},
      {"# # #x #[a] r#\"s\"#",
       "punct:# punct:# punct:# ident:x punct:# group:[a] literal:r#\"s\"#",
       "punct:# punct:# punct:# ident:x punct:# group:[a] literal:r#\"s\"#",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 2015 and 2018 share one expected column, so a rule that told them apart would fail one of
    // these two checks.
    EXPECT_EQ(lexed_kinds(c.text, Edition::E2015), c.before_2021);
    EXPECT_EQ(lexed_kinds(c.text, Edition::E2018), c.before_2021);
    EXPECT_EQ(lexed_kinds(c.text, Edition::E2021), c.in_2021);
    // The null must be replaced before the comparison, since comparing a std::string with a null
    // `const char*` is undefined behaviour.
    EXPECT_EQ(lexed_kinds(c.text, Edition::E2024),
              c.in_2024 != nullptr ? c.in_2024 : c.in_2021);
  }
  // Without options, as in 2021.
  EXPECT_EQ(lex_error("k#r").message, "prefix `k` is unknown");
}

// The edition is fixed at 2021; only the treatment of the start of the text differs from the other
// helpers.
std::string lexed_file(std::string_view text) {
  return lexed_kinds(text, LexOptions{Edition::E2021, false, true});
}

TEST(Lexer, AWholeFileMayBeginWithAByteOrderMarkAndAShebang) {
  // U+FEFF in UTF-8, three bytes that still count in offsets.
  const std::string bom = "\xef\xbb\xbf";
  struct Case {
    // A std::string, so that `bom` can be put in front of a literal.
    std::string text;
    const char* kinds;
  };
  const Case cases[] = {
      {bom + "fn f", "ident:fn ident:f"},
      {"#!/usr/bin/env -S sh -c \"exec x\nfn f", "ident:fn ident:f"},
      {"#!/usr/bin/env run-cargo-script\r\nfn f", "ident:fn ident:f"},
      {bom + "#!shebang\nx", "ident:x"},
      {"#!", ""},
      {"#!\n", ""},
      // `[` after `#!`, across whitespace and plain comments, makes it an
      // inner attribute.
      {"#![allow(x)]", "punct+:# punct:! group:[allow (x)]"},
      {"#! [x]", "punct+:# punct:! group:[x]"},
      {"#!/* c */\n[x]", "punct+:# punct:! group:[x]"},
      {"#!// c\n[x]", "punct+:# punct:! group:[x]"},
      // A doc comment is a token: what precedes it is a shebang.
      {"#!/// doc\n[x]", "group:[x]"},
      {"#!/** doc */[x]", ""},
      {"#!/* unterminated", ""},
      // Only at the very start.
      {"x\n#!/bin", "ident:x punct+:# punct+:! punct:/ ident:bin"},
      {" #!/bin", "punct+:# punct+:! punct:/ ident:bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lexed_file(c.text), c.kinds);
  }
  // Not a file: a byte-order mark is no token, a shebang is tokens.
  EXPECT_EQ(lex_error(bom + "fn").message, "unknown start of token U+FEFF");
  EXPECT_EQ(lexed_kinds("#!/bin"), "punct+:# punct+:! punct:/ ident:bin");
}

TEST(Lexer, SpansAndErrorsOfAFileCountTheSkippedBytes) {
  // The mark takes bytes 0 to 2, the shebang 3 to 10 and its CRLF 11 and 12, so `fn` starts at
  // byte 13. If positions were counted from the end of the skipped part, `covered` would return
  // pieces of the shebang instead.
  const std::string text = "\xef\xbb\xbf#!/bin/x\r\nfn f() {}";
  Tokens tokens;
  auto lexed = tokens.map.lex(tokens.arena, text,
                              LexOptions{Edition::E2021, false, true});
  // ASSERT rather than EXPECT: going on would make std::get throw on the error alternative.
  ASSERT_TRUE(std::holds_alternative<TokenStream>(lexed));
  const std::vector<TokenTree> trees =
      tokens.trees_of(std::get<TokenStream>(lexed));
  // The trees are `fn`, `f`, `()` and `{}`; a wrong count must stop the test before index 3 is
  // read.
  ASSERT_EQ(trees.size(), 4u);
  EXPECT_EQ(tokens.map.covered(tokens.arena.span(trees[0])), "fn");
  EXPECT_EQ(tokens.map.covered(tokens.arena.span(trees[3])), "{}");

  auto failed = tokens.map.lex(tokens.arena, "\xef\xbb\xbf\n  )",
                               LexOptions{Edition::E2021, false, true});
  ASSERT_TRUE(std::holds_alternative<LexError>(failed));
  const LexError& error = std::get<LexError>(failed);
  EXPECT_EQ(error.offset, 6u);
  EXPECT_EQ(error.line, 2u);
  EXPECT_EQ(error.column, 3u);
}

// Only the CR of a CRLF pair is dropped, and only from the text of the token: an escaped line
// break keeps its backslash and the indentation after it. Between tokens a lone CR is whitespace.
// It does not end a `//` comment, so in `// a\rb\nx` the `b` is still comment and just `x`
// remains.
TEST(Lexer, CrlfReadsAsLfInDocCommentsAndLiterals) {
  struct Case {
    const char* text;
    const char* kinds;
  };
  const Case cases[] = {
      {"a\r\nb\rc", "ident:a ident:b ident:c"},
      {"/// crlf\r\nx", "punct:# group:[doc = r\" crlf\"] ident:x"},
      {"//! inner\r\n", "punct:# punct:! group:[doc = r\" inner\"]"},
      {"/** a\r\n b\r\n */", "punct:# group:[doc = r\" a\n b\n \"]"},
      {"\"a\r\nb\"", "literal:\"a\nb\""},
      {"\"a\\\r\n  b\"", "literal:\"a\\\n  b\""},
      {"br#\"a\r\nb\"#", "literal:br#\"a\nb\"#"},
      // Plain comments may hold any CR.
      {"// a\rb\nx", "ident:x"},
      {"/* a\rb */ x", "ident:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lexed_kinds(c.text), c.kinds);
  }
  // The literal's span still covers the text as stored.
  Tokens tokens;
  // The token text now has one byte fewer than the source it came from, so a span's length cannot
  // be taken from the length of the literal.
  const std::vector<TokenTree> trees = tokens.trees_of(tokens.lex("\"a\r\n\""));
  ASSERT_EQ(trees.size(), 1u);
  EXPECT_EQ(tokens.map.covered(tokens.arena.span(trees[0])), "\"a\r\n\"");
}

// A punctuation is joint when the very next character is punctuation too. In `a+=b` the `+` is
// joint, while the `=` is not because `b` follows. Whitespace and comments break the link, and so
// does a doc comment, even though its first token is itself a `#`. Quotes and delimiters do not
// count as punctuation.
TEST(Lexer, PunctuationIsJointExactlyBeforeAdjacentPunctuation) {
  expect_kinds({
      {"=<>!~+-*/%^&|@.,;:#$?",
       "punct+:= punct+:< punct+:> punct+:! punct+:~ punct+:+ punct+:- "
       "punct+:* punct+:/ punct+:% punct+:^ punct+:& punct+:| punct+:@ "
       "punct+:. punct+:, punct+:; punct+:: punct+:# punct+:$ punct:?"},
      {"a+=b", "ident:a punct+:+ punct:= ident:b"},
      {"a + = b", "ident:a punct:+ punct:= ident:b"},
      {"a::b", "ident:a punct+:: punct:: ident:b"},
      {"+\t+", "punct:+ punct:+"},
      {"+// comment\n+", "punct:+ punct:+"},
      {"+/* comment */+", "punct:+ punct:+"},
      {"+/// doc\n", "punct:+ punct:# group:[doc = r\" doc\"]"},
      {"=x =1 =\"s\" ='c' =()",
       "punct:= ident:x punct:= literal:1 punct:= literal:\"s\" "
       "punct:= literal:'c' punct:= group:()"},
      {"(a,)", "group:(a ,)"},
      {"$x", "punct:$ ident:x"},
      {"a?;", "ident:a punct+:? punct:;"},
  });
  // Inside a group as at the top level, and the last one is Alone.
  Tokens tokens;
  // The printed form `(a ,)` reads the same whether the last comma is joint or not, since no tree
  // follows it. Listing the contents one by one makes its spacing visible.
  const std::vector<TokenTree> top = tokens.trees_of(tokens.lex("(a,)"));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(kinds(tokens, tokens.arena.contents(top[0])), "ident:a punct:,");
}

TEST(Lexer, CommentsAreSkippedAndNest) {
  struct Case {
    const char* text;
    const char* printed;
  };
  const Case cases[] = {
      {"a // line\nb", "a b"},
      {"a /* block */ b", "a b"},
      {"a /* outer /* inner */ still outer */ b", "a b"},
      {"a /*/ b */ c", "a c"},
      {"a/**/b", "a b"},
      {"a /***/ b", "a b"},
      {"a /*** not doc */ b", "a b"},
      {"a //// not doc\nb", "a b"},
      {"a // unterminated line comment", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(printed(c.text), c.printed);
  }
}

// The body is kept as it stands, with its leading space and any nested comment marks. The raw
// string gets one `#` more than the longest run of `#` behind a quote in the body: `"hi"` has
// quotes with none and needs one, `"##` has two and needs three. A `#` with no quote before it
// needs none.
TEST(Lexer, DocCommentsBecomeDocAttributes) {
  struct Case {
    const char* text;
    const char* printed;
  };
  const Case cases[] = {
      {"/// outer\nfn f() {}", "# [doc = r\" outer\"] fn f () {}"},
      {"//! inner", "# ! [doc = r\" inner\"]"},
      {"/** block */", "# [doc = r\" block \"]"},
      {"/*! inner block */", "# ! [doc = r\" inner block \"]"},
      {"/*!*/", "# ! [doc = r\"\"]"},
      {"///", "# [doc = r\"\"]"},
      {"/// crlf\r\nx", "# [doc = r\" crlf\"] x"},
      {"/** a /* nested */ b */", "# [doc = r\" a /* nested */ b \"]"},
      // Enough `#`s that no quote inside ends the raw string.
      {"/// say \"hi\"", "# [doc = r#\" say \"hi\"\"#]"},
      {"/// \"# and \"##", "# [doc = r###\" \"# and \"##\"###]"},
      {"/// # no quote before", "# [doc = r\" # no quote before\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(printed(c.text), c.printed);
  }
}

TEST(Lexer, DocAttributeTokensAreWhatTheCompilerMakes) {
  Tokens tokens;
  Arena& arena = tokens.arena;
  // An inner doc comment, so a `!` stands between the `#` and the group. Both are Alone, whereas
  // the `#` of a written `#![x]` is joint.
  const TokenStream stream = tokens.lex("//! text");
  EXPECT_EQ(kinds(tokens, stream), "punct:# punct:! group:[doc = r\" text\"]");
  const std::vector<TokenTree> top = tokens.trees_of(stream);
  // Guards the read of index 2 below.
  ASSERT_EQ(top.size(), 3u);
  const TokenTree attribute = top[2];
  EXPECT_TRUE(arena.is_group(attribute, Delimiter::Bracket));
  // `kinds` prints a group as one piece, so its contents are listed on their own to see the kind
  // of each token inside.
  EXPECT_EQ(kinds(tokens, arena.contents(attribute)),
            "ident:doc punct:= literal:r\" text\"");
  // Every token of the attribute points at the comment.
  for (const TokenTree tree : top) {
    // None of these tokens has source text of its own, so an error about any of them can only show
    // the comment as a whole.
    EXPECT_EQ(tokens.map.covered(arena.span(tree)), "//! text");
  }
  for (const TokenTree tree : tokens.trees_of(arena.contents(attribute))) {
    EXPECT_EQ(tokens.map.covered(arena.span(tree)), "//! text");
  }
}

// Here U+27E6 and U+27E7 act as delimiters of a group without visible ones, the same marks the
// printer writes for such groups, so printed text can be lexed again. With the option off they are
// ordinary unknown characters.
TEST(Lexer, InvisibleGroupsOnlyWhenAsked) {
  Tokens tokens;
  Arena& arena = tokens.arena;
  const std::vector<TokenTree> top =
      tokens.trees_of(tokens.lex("a \u27e6b c\u27e7 d"));
  ASSERT_EQ(top.size(), 3u);
  EXPECT_TRUE(arena.is_group(top[1], Delimiter::None));
  EXPECT_EQ(tokens.print(arena.contents(top[1])), "b c");
  // As with other groups, the span includes both delimiters.
  EXPECT_EQ(tokens.map.covered(arena.span(top[1])), "\u27e6b c\u27e7");

  const LexError plain = lex_error("a \u27e6b\u27e7", false);
  EXPECT_EQ(plain.message, "unknown start of token U+27E6");
  EXPECT_EQ(plain.offset, 2u);
}

// The `'` and the name of a lifetime have separate spans although they are written as one. The doc
// comment appears twice in the expected list because its `#` and its bracket group share one span.
TEST(Lexer, EachTokenSpansItsOwnText) {
  Tokens tokens;
  Arena& arena = tokens.arena;
  const char* text = "fn f<'a>(x: &'a str) -> \"s\" { 1.5 } /// d";
  const std::vector<TokenTree> top = tokens.trees_of(tokens.lex(text));
  std::vector<std::string> covered;
  for (const TokenTree tree : top) {
    covered.push_back(tokens.map.covered(arena.span(tree)));
  }
  const std::vector<std::string> expected = {
      "fn", "f", "<",     "'",       "a",     ">",    "(x: &'a str)",
      "-",  ">", "\"s\"", "{ 1.5 }", "/// d", "/// d"};
  EXPECT_EQ(covered, expected);

  std::vector<std::string> inside;
  // Index 6 is the parameter list. Its tokens keep their own spans, which are not widened to that
  // of the group.
  for (const TokenTree tree : tokens.trees_of(arena.contents(top[6]))) {
    inside.push_back(tokens.map.covered(arena.span(tree)));
  }
  EXPECT_EQ(inside, (std::vector<std::string>{"x", ":", "&", "'", "a", "str"}));
  // From the start of one tree to the end of another.
  EXPECT_EQ(tokens.map.covered(arena.span(top[0]), arena.span(top[6])),
            "fn f<'a>(x: &'a str)");
}

// Two spans give real source text only if both lie in the same lexed text and in order. Otherwise
// the two ends are named separately with `...` between them, so that a message never shows text
// that was not there.
TEST(Lexer, CoveredNamesWhatIsNotOneStretchOfSource) {
  Tokens tokens;
  Arena& arena = tokens.arena;
  const std::vector<TokenTree> first = tokens.trees_of(tokens.lex("a b"));
  // A second lex into the same map is a separate source, so no single stretch runs from `a` to
  // `c`.
  const std::vector<TokenTree> second = tokens.trees_of(tokens.lex("c"));
  const Span a = arena.span(first[0]);
  const Span b = arena.span(first[1]);
  const Span c = arena.span(second[0]);
  const Span call_site = Span::call_site();
  struct Case {
    Span begin;
    Span end;
    const char* covered;
  };
  // `{a, b}` gives `a b`, including the space between, but `{b, a}` gives `b...a` since the end
  // comes before the beginning. When both ends are the same special or unknown span, its name
  // appears once.
  const Case cases[] = {
      {call_site, call_site, "<call site>"},
      {call_site, b, "<call site>...b"},
      {a, call_site, "a...<call site>"},
      {b, a, "b...a"},
      {a, c, "a...c"},
      {Span{999}, Span{999}, "<unknown span 999>"},
      {a, b, "a b"},
      {c, c, "c"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.covered);
    EXPECT_EQ(tokens.map.covered(k.begin, k.end), k.covered);
  }
}

// That `(` was never closed is known only at the end of the input, when `b` has already been read.
// Whatever was recorded for `b` must be gone again, or later spans would point into a source that
// was given up.
TEST(Lexer, FailedLexLeavesTheMapAsItWas) {
  Tokens tokens;
  Arena& arena = tokens.arena;
  const std::vector<TokenTree> before = tokens.trees_of(tokens.lex("a"));
  EXPECT_TRUE(std::holds_alternative<LexError>(tokens.map.lex(arena, "b (")));
  const std::vector<TokenTree> after = tokens.trees_of(tokens.lex("c"));
  EXPECT_EQ(tokens.map.covered(arena.span(before[0])), "a");
  EXPECT_EQ(tokens.map.covered(arena.span(after[0])), "c");
  // Ids are consecutive across the failure: the one after `a` goes to `c`, so the failed lex used
  // up none.
  EXPECT_EQ(arena.span(after[0]).id, arena.span(before[0]).id + 1);
}

// Which place is reported depends on the error. An unclosed delimiter is blamed on the innermost
// one still open, an unterminated literal or comment on its first byte, a wrong closing delimiter
// on itself, and a bare CR or broken UTF-8 on the first bad byte, even in the middle of a token.
TEST(Lexer, BadInputIsAnErrorWithItsPosition) {
  struct Case {
    // A std::string built with an explicit length, so that the NUL in the `a\0` case is part of
    // the input.
    std::string text;
    const char* message;
    // In bytes from the start of the text, counted from 0.
    std::size_t offset;
    std::size_t line;
    // Line and column count from 1, and the column is in bytes, not characters: in `⟦ )` the mark
    // takes three bytes, which puts `)` at offset 4 and column 5.
    std::size_t column;
  };
  // A CR is bare unless an LF comes right after it. In `x\n//! \r\r\n` the first CR, at offset 6,
  // is followed by another CR and is the error; the second belongs to the line end. A CR as the
  // last byte of the input is bare too. The raw string with 256 `#` is the shortest that breaks
  // the limit of 255.
  const Case cases[] = {
      {"a )", "unexpected closing delimiter `)`", 2, 1, 3},
      {"(]", "mismatched closing delimiter: expected `)`, found `]`", 1, 1, 2},
      {"{ ( }", "mismatched closing delimiter: expected `)`, found `}`", 4, 1,
       5},
      {"\u27e6 )", "mismatched closing delimiter: expected `\u27e7`, found `)`",
       4, 1, 5},
      {"f {\n  (b", "unclosed delimiter `(`", 6, 2, 3},
      {"{ () ", "unclosed delimiter `{`", 0, 1, 1},
      {"x \"abc", "unterminated string literal", 2, 1, 3},
      {"\"ends in escape\\\"", "unterminated string literal", 0, 1, 1},
      {"b\"abc", "unterminated byte string literal", 0, 1, 1},
      {"c\"", "unterminated C string literal", 0, 1, 1},
      {"r#\"abc\"", "unterminated raw string literal", 0, 1, 1},
      {"br##\"x\"#", "unterminated raw byte string literal", 0, 1, 1},
      {"cr\"x", "unterminated raw C string literal", 0, 1, 1},
      {"r##x", "expected `\"` to open raw string literal", 0, 1, 1},
      {"br#x", "expected `\"` to open raw byte string literal", 0, 1, 1},
      {"r" + std::string(256, '#') + "\"\"" + std::string(256, '#'),
       "too many `#` in raw string literal, at most 255", 0, 1, 1},
      {"'", "unterminated character literal", 0, 1, 1},
      {"'\\'", "unterminated character literal", 0, 1, 1},
      {"' ab\nx'", "unterminated character literal", 0, 1, 1},
      {"b'x", "unterminated byte literal", 0, 1, 1},
      {"x\n/* a /* b */", "unterminated block comment", 2, 2, 1},
      {"'1", "lifetimes cannot start with a number", 0, 1, 1},
      {"x 1e", "expected at least one digit in exponent", 2, 1, 3},
      {"1.5e+", "expected at least one digit in exponent", 0, 1, 1},
      {"0x", "no valid digits found for number", 0, 1, 1},
      {"0b_", "no valid digits found for number", 0, 1, 1},
      {"r#_", "`_` cannot be a raw identifier", 0, 1, 1},
      {"a r#self", "`self` cannot be a raw identifier", 2, 1, 3},
      {"\\", "unknown start of token `\\`", 0, 1, 1},
      {"a\n\n  `", "unknown start of token U+0060", 5, 3, 3},
      {"\x01", "unknown start of token U+0001", 0, 1, 1},
      {std::string("a\0", 2), "unknown start of token U+0000", 1, 1, 2},
      {"\u00a0", "unknown start of token U+00A0", 0, 1, 1},
      {"x \u201cq\u201d", "unknown start of token U+201C", 2, 1, 3},
      {"a\xff", "invalid UTF-8", 1, 1, 2},
      {"\"\x80\"", "invalid UTF-8", 1, 1, 2},
      {"\xc0\x80", "invalid UTF-8", 0, 1, 1},          // overlong
      {"ab\xed\xa0\x80", "invalid UTF-8", 2, 1, 3},    // surrogate
      {"\xf4\x90\x80\x80", "invalid UTF-8", 0, 1, 1},  // above U+10FFFF
      {"x \xe2\x82", "invalid UTF-8", 2, 1, 3},        // cut short
      {"/// a\rb", "bare CR not allowed in doc-comment", 5, 1, 6},
      {"x\n//! \r\r\n", "bare CR not allowed in doc-comment", 6, 2, 5},
      {"/// at the end\r", "bare CR not allowed in doc-comment", 14, 1, 15},
      {"/** a\rb */", "bare CR not allowed in block doc-comment", 5, 1, 6},
      {"x \"a\rb\"", "bare CR not allowed in string, use `\\r` instead", 4, 1,
       5},
      {"b\"\r\"", "bare CR not allowed in string, use `\\r` instead", 2, 1, 3},
      {"r\"a\r\"", "bare CR not allowed in raw string", 3, 1, 4},
      {"cr#\"\r\"#", "bare CR not allowed in raw string", 4, 1, 5},
      // Character and byte literals take no CR at all, not even before LF.
      {"'\r'", "character constant must be escaped: `\\r`", 1, 1, 2},
      {"x '\r\r\n'", "character constant must be escaped: `\\r`", 3, 1, 4},
      {"b'\r\n'", "character constant must be escaped: `\\r`", 2, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Runs with invisible groups on, the default of `lex_error`, which the case with U+27E6 relies
    // on.
    const LexError error = lex_error(c.text);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.offset, c.offset);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.column, c.column);
  }
}

// Deep enough that one call frame for each level would overflow a usual call stack.
constexpr std::size_t MILLION = 1'000'000;

// Lexing, building and printing must all work without recursion by depth. The output can be
// compared with the input directly because groups print with no padding and there is just one
// token inside.
TEST(Lexer, MillionDeepNestingLexesAndPrints) {
  const std::string text =
      std::string(MILLION, '(') + "x" + std::string(MILLION, ')');
  Tokens tokens;
  EXPECT_EQ(tokens.print(tokens.lex(text)), text);
}

TEST(Lexer, MillionDeepUnclosedNestingIsAnError) {
  const LexError error = lex_error(std::string(MILLION, '['));
  EXPECT_EQ(error.message, "unclosed delimiter `[`");
  // All the brackets are open, and the innermost, which is the last byte of the text, is the one
  // reported.
  EXPECT_EQ(error.offset, MILLION - 1);
}

}  // namespace
}  // namespace tollgate
