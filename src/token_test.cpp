// Tests of the token parsers: what each one accepts, what it consumes on a
// mismatch, and the message and span of each failure.
#include "token.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace tollgate {
namespace {

using testing::str;

// A cursor over source text, with the map that names its spans.
struct Input {
  explicit Input(std::string_view text)
      : cursor(tokens.arena, tokens.lex(text)) {}

  // What the cursor still holds, printed.
  std::string rest() { return tokens.print(collect(cursor)); }
  std::string covered(const Error& error) const {
    return tokens.map.covered(error.begin, error.end);
  }
  std::string covered(Span span) const { return tokens.map.covered(span); }
  std::string covered(TokenTree tree) {
    return covered(tokens.arena.span(tree));
  }

  // Must stay declared before `cursor`: members are initialised in declaration order, and the
  // cursor is built from this arena and from the stream lexed here.
  testing::Tokens tokens;
  IterImpl cursor;
};

// The failure of `result`, which must have failed with one span.
template <class T>
Error failure(const Result<T>& result) {
  EXPECT_FALSE(result);
  // A fatal gtest assertion needs a void function, so a success is only recorded above. Returning
  // here avoids reading an error that is absent, and the placeholder message then fails the
  // caller's message check too.
  if (result) return Error::at(Span::call_site(), "<no failure>");
  const Error error = result.error();
  // These parsers blame a single tree or keyword, so both ends of the error are the same span,
  // even when that span covers a whole group such as `(a b)`.
  EXPECT_EQ(error.begin, error.end);
  EXPECT_FALSE(error.fault);
  return error;
}

// Consumes the identifier, leaving the cursor on whatever follows it, which is where parse_paren
// expects to start. The span is kept because an error at the end of input has nothing else to
// point at.
Keyword take_keyword(Input& input) {
  const TokenTree tree = input.cursor.next();
  Arena& arena = input.tokens.arena;
  EXPECT_TRUE(tree && arena.kind(tree) == TreeKind::Ident);
  if (!tree || arena.kind(tree) != TreeKind::Ident) {
    return Keyword{"?", Span::call_site()};
  }
  return Keyword{arena.tree(tree).text, arena.span(tree)};
}

TEST(ParseParen, TakesAParenthesisedGroupVisibleOrNot) {
  for (const char* text : {"since (1.36) x", "since \u27e6(1.36)\u27e7 x"}) {
    SCOPED_TRACE(text);
    Input input(text);
    const Keyword since = take_keyword(input);
    const Result<TokenTree> group = parse_paren(since, input.cursor);
    // Fatal, because the lines below dereference the group.
    ASSERT_TRUE(group);
    EXPECT_EQ(input.covered(*group), "(1.36)");
    EXPECT_EQ(input.tokens.print(input.tokens.arena.contents(*group)), "1.36");
    EXPECT_EQ(input.rest(), "x");
  }
}

TEST(ParseParen, LeavesAnythingElseInTheCursor) {
  struct Case {
    const char* text;
    const char* at;
  };
  // The last row shows that the error names the tree inside an invisible group: `x` is blamed,
  // without the brackets around it.
  const Case cases[] = {
      {"since 1.36", "1.36"},
      {"since [1.36]", "[1.36]"},
      {"since {1.36}", "{1.36}"},
      {"since \u27e6x\u27e7", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Input input(c.text);
    const Keyword since = take_keyword(input);
    const Error error = failure(parse_paren(since, input.cursor));
    EXPECT_EQ(str(error.message), "expected `(`");
    EXPECT_EQ(input.covered(error), c.at);
    // The same string serves as error position and as rest, because the refused tree is the only
    // one left and must not have been taken.
    EXPECT_EQ(input.rest(), c.at);
  }
}

TEST(ParseParen, AtTheEndNamesTheIntroducer) {
  Input input("since");
  const Keyword since = take_keyword(input);
  const Error error = failure(parse_paren(since, input.cursor));
  EXPECT_EQ(str(error.message), "expected `(` after `since`");
  EXPECT_EQ(input.covered(error), "since");
}

TEST(ParseOptionalParen, TakesOnlyAParenthesisedGroup) {
  struct Case {
    const char* text;
    const char* group;  // nullptr: absent
    const char* rest;
  };
  const Case cases[] = {
      {"(a) b", "(a)", "b"},       {"\u27e6(a)\u27e7 b", "(a)", "b"},
      {"[a] b", nullptr, "[a] b"}, {"a (b)", nullptr, "a (b)"},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Input input(c.text);
    const Option<TokenTree> group = parse_optional_paren(input.cursor);
    EXPECT_EQ(bool(group), c.group != nullptr);
    // The presence check above does not stop the test, so this guard keeps a wrong answer from
    // dereferencing an absent group or comparing with a null string.
    if (group && c.group != nullptr) {
      EXPECT_EQ(input.covered(*group), c.group);
    }
    EXPECT_EQ(input.rest(), c.rest);
  }
}

TEST(ParsePunct, AcceptsEitherSpacingAndConsumesWhatItReads) {
  struct Case {
    const char* text;
    char ch;
    const char* error_at;  // nullptr: success
    const char* rest;
  };
  // A mismatch still costs one tree: `a b` read for `-` leaves `b`. A visible group counts as one
  // tree and is not searched, so `(,) x` fails on the whole `(,)` although it holds the comma. On
  // empty input the error sits at the call site.
  const Case cases[] = {
      {", x", ',', nullptr, "x"},
      {"-= x", '-', nullptr, "= x"},  // `-` is Joint here
      {"- x", '-', nullptr, "x"},
      {"\u27e6,\u27e7 x", ',', nullptr, "x"},
      {"; x", ',', ";", "x"},
      {"a b", '-', "a", "b"},
      {"(,) x", ',', "(,)", "x"},
      {"", '-', "<call site>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Input input(c.text);
    const Status result = parse_punct(input.cursor, c.ch);
    if (c.error_at == nullptr) {
      EXPECT_TRUE(result);
    } else {
      const Error error = failure(result);
      EXPECT_EQ(str(error.message), std::string("expected `") + c.ch + "`");
      EXPECT_EQ(input.covered(error), c.error_at);
    }
    EXPECT_EQ(input.rest(), c.rest);
  }
}

TEST(ParseOptionalPunct, TakesOnlyThatCharacter) {
  struct Case {
    const char* text;
    char ch;
    bool present;
    const char* rest;
  };
  // Unlike parse_punct, a mismatch leaves everything in place: `; x` stays `; x`. Only the next
  // tree is examined, so the comma further along in `x ,` is not found.
  const Case cases[] = {
      {", x", ',', true, "x"},    {"-= x", '-', true, "= x"},
      {"- x", '-', true, "x"},    {"\u27e6,\u27e7 x", ',', true, "x"},
      {"; x", ',', false, "; x"}, {"x ,", ',', false, "x ,"},
      {"", ',', false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Input input(c.text);
    EXPECT_EQ(parse_optional_punct(input.cursor, c.ch), c.present);
    EXPECT_EQ(input.rest(), c.rest);
  }
}

TEST(ParseOptionalPunct, ASecondCallLooksAtTheNextTree) {
  Input input(", , ;");
  EXPECT_TRUE(parse_optional_punct(input.cursor, ','));
  EXPECT_TRUE(parse_optional_punct(input.cursor, ','));
  // The two successes have each taken a comma, so this call meets `;`, answers false and leaves it
  // for the final check.
  EXPECT_FALSE(parse_optional_punct(input.cursor, ','));
  EXPECT_EQ(input.rest(), ";");
}

TEST(ParseLiteralText, TakesAnyLiteral) {
  struct Case {
    const char* text;
    const char* literal;
  };
  // Expected texts keep quotes, the `b` prefix and the `u8` suffix, since the parser returns
  // source text rather than a decoded value.
  const Case cases[] = {
      {"1.36 rest", "1.36"},
      {"\"s\" rest", "\"s\""},
      {"'c' rest", "'c'"},
      {"b\"x\" rest", "b\"x\""},
      {"\u27e61u8\u27e7 rest", "1u8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Input input(c.text);
    const Option<Str> literal = parse_literal_text(input.cursor);
    ASSERT_TRUE(literal);
    EXPECT_EQ(str(*literal), c.literal);
    EXPECT_EQ(input.rest(), "rest");
  }
}

TEST(ParseLiteralText, RejectsAndConsumesAnythingElse) {
  struct Case {
    const char* text;
    const char* rest;
  };
  // A minus sign is a separate punctuation tree, so `- 1` is refused at the sign and the 1
  // remains. `(1) y` loses its whole group, because a literal inside visible parentheses does not
  // count.
  const Case cases[] = {
      {"x y", "y"},
      {"- 1", "1"},
      {"(1) y", "y"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Input input(c.text);
    // Absence alone does not tell a wrong tree from the end of input: `x y` and the empty text
    // both give it, and only the rest differs.
    EXPECT_FALSE(parse_literal_text(input.cursor));
    EXPECT_EQ(input.rest(), c.rest);
  }
}

TEST(ParseEnd, SucceedsOnlyWhenNothingIsLeft) {
  // Invisible groups with nothing in them, even nested ones, count as the end, so a stream need
  // not be empty to pass.
  for (const char* text : {"", "\u27e6\u27e7", "\u27e6\u27e6\u27e7\u27e7"}) {
    SCOPED_TRACE(text);
    Input input(text);
    EXPECT_TRUE(parse_end(input.cursor));
  }
  struct Case {
    const char* text;
    const char* error_at;
    const char* rest;
  };
  // In the last row the empty invisible group is passed over and `z`, inside the next one, is the
  // surplus tree. Each failure consumes just the tree it blames, so `x y` leaves `y`.
  const Case cases[] = {
      {"x y", "x", "y"},
      {"(a b) c", "(a b)", "c"},
      {"\u27e6\u27e7 \u27e6z\u27e7", "z", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Input input(c.text);
    const Error error = failure(parse_end(input.cursor));
    EXPECT_EQ(str(error.message), "unexpected token");
    EXPECT_EQ(input.covered(error), c.error_at);
    EXPECT_EQ(input.rest(), c.rest);
  }
}

}  // namespace
}  // namespace tollgate
