// Tests of the diagnostic record: the spans Error::group chooses and the
// three trees of its rendering as `compile_error!` with today's date filled
// in at the edge.
#include "error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tollgate {
namespace {

using testing::str;
using testing::Tokens;

// The one group that `text` lexes to.
TokenTree group_of(Tokens& tokens, std::string_view text) {
  const std::vector<TokenTree> trees = tokens.trees_of(tokens.lex(text));
  EXPECT_EQ(trees.size(), 1u);
  // A function that returns a value cannot use ASSERT, so the failure is recorded above and an
  // empty group stands in, which keeps `trees[0]` from being read out of an empty vector.
  if (trees.empty()) return tokens.arena.new_group(Delimiter::Parenthesis, {});
  EXPECT_EQ(tokens.arena.kind(trees[0]), TreeKind::Group);
  return trees[0];
}

TEST(ErrorGroup, SpansTheTopLevelContentsOrTheGroupWhenEmpty) {
  struct Case {
    const char* group;
    const char* begin;
    const char* end;
    const char* covered;
  };
  // The last two cases hold invisible groups, written with the brackets U+27E6 and U+27E7. Each
  // counts as one tree: the begin span of the first of them covers the whole group and not just
  // `x`, and an empty one still supplies the begin span when it comes first.
  const Case cases[] = {
      {"()", "()", "()", "()"},
      {"(1.36)", "1.36", "1.36", "1.36"},
      {"(a, b)", "a", "b", "a, b"},
      {"(a b c)", "a", "c", "a b c"},
      {"((x) y)", "(x)", "y", "(x) y"},
      {"(\u27e6x y\u27e7)", "\u27e6x y\u27e7", "\u27e6x y\u27e7",
       "\u27e6x y\u27e7"},
      {"(\u27e6\u27e7 z)", "\u27e6\u27e7", "z", "\u27e6\u27e7 z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    Tokens tokens;
    const Error error =
        Error::group(tokens.arena, group_of(tokens, c.group), "message");
    EXPECT_EQ(str(error.message), "message");
    EXPECT_EQ(tokens.map.covered(error.begin), c.begin);
    EXPECT_EQ(tokens.map.covered(error.end), c.end);
    // The two spans together must also take in what lies between them, such as the comma in `a,
    // b`, which neither span covers alone.
    EXPECT_EQ(tokens.map.covered(error.begin, error.end), c.covered);
    EXPECT_FALSE(error.fault);
    EXPECT_FALSE(error.shows_today);
  }
}

// The trees of a rendered error, checked for kind and spacing.
struct Rendered {
  Span ident_span;
  Span bang_span;
  Span group_span;
  Span literal_span;
  // The literal as source text, with quotes and escapes, while `value` is the text held in the
  // record. For the message `two`, newline, `lines`, the first spells the newline as a backslash
  // and `n`, and the second contains the newline itself.
  std::string literal;
  std::string value;
};

// On a wrong number of trees the failure is recorded and a default Rendered comes back, so the
// caller's own comparisons still run without indexing past the vector.
Rendered render(Tokens& tokens, const Error& error, Str today = "2025-02-25") {
  Arena& arena = tokens.arena;
  const std::vector<TokenTree> trees =
      tokens.trees_of(into_compile_error(arena, error, today));
  Rendered out{};
  EXPECT_EQ(trees.size(), 3u);
  if (trees.size() != 3) return out;
  const TreeRecord ident = arena.tree(trees[0]);
  const TreeRecord bang = arena.tree(trees[1]);
  EXPECT_TRUE(ident.kind == TreeKind::Ident &&
              str(ident.text) == "compile_error");
  EXPECT_TRUE(bang.kind == TreeKind::Punct && bang.ch == '!' &&
              bang.form == static_cast<uint8_t>(Spacing::Alone));
  EXPECT_TRUE(arena.is_group(trees[2], Delimiter::Brace));
  const std::vector<TokenTree> inside =
      tokens.trees_of(arena.contents(trees[2]));
  EXPECT_EQ(inside.size(), 1u);
  if (inside.size() != 1) return out;
  const TreeRecord literal = arena.tree(inside[0]);
  EXPECT_EQ(literal.kind, TreeKind::Literal);
  // The form has to be checked before `literal.text` is used as the message: with StringValue the
  // record keeps the unescaped text, and escapes appear only when the literal is spelled out.
  EXPECT_EQ(literal.form, static_cast<uint8_t>(LiteralForm::StringValue));
  return Rendered{ident.span,
                  bang.span,
                  arena.span(trees[2]),
                  literal.span,
                  literal_text(literal),
                  str(literal.text)};
}

// The group `(a, b)` gives a begin span and an end span that differ, so a tree built with the
// wrong one of the two shows up here.
TEST(IntoCompileError, PutsBeginOnTheFirstTwoTreesAndEndOnTheRest) {
  Tokens tokens;
  const TokenTree group = group_of(tokens, "(a, b)");
  const Rendered rendered =
      render(tokens, Error::group(tokens.arena, group, "expected thing"));
  EXPECT_EQ(tokens.map.covered(rendered.ident_span), "a");
  EXPECT_EQ(tokens.map.covered(rendered.bang_span), "a");
  EXPECT_EQ(tokens.map.covered(rendered.group_span), "b");
  EXPECT_EQ(tokens.map.covered(rendered.literal_span), "b");
  EXPECT_EQ(rendered.literal, "\"expected thing\"");
}

TEST(IntoCompileError, OneSpanGoesOnAllFourTokens) {
  Tokens tokens;
  const std::vector<TokenTree> trees = tokens.trees_of(tokens.lex("x"));
  const Span x = tokens.arena.span(trees.at(0));
  const Rendered rendered = render(tokens, Error::at(x, "unexpected token"));
  for (const Span span : {rendered.ident_span, rendered.bang_span,
                          rendered.group_span, rendered.literal_span}) {
    EXPECT_EQ(span, x);
  }
  // The call site stands for no stretch of the lexed text, so it is compared as a span and not
  // through the source map.
  const Rendered at_call_site =
      render(tokens, Error::at(Span::call_site(), "expected literal"));
  EXPECT_EQ(at_call_site.ident_span, Span::call_site());
  EXPECT_EQ(at_call_site.literal_span, Span::call_site());
}

TEST(IntoCompileError, EveryMessageBecomesOneStringLiteral) {
  struct Case {
    const char* message;
    const char* literal;
  };
  // These strings are escaped once for C++ and, on the right, once more for the Rust literal: the
  // message `ends in \` has one backslash at its end, and its literal has two before the closing
  // quote.
  const Case cases[] = {
      {"expected `(`", "\"expected `(`\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"ends in \\", "\"ends in \\\\\""},
      {"two\nlines", "\"two\\nlines\""},
      // Braces mean nothing in a message that does not show today's date.
      {"like {}", "\"like {}\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Tokens tokens;
    const Error error =
        Error::at(Span::call_site(), Str::of_c_string(c.message));
    const Rendered rendered = render(tokens, error);
    EXPECT_EQ(rendered.literal, c.literal);
    EXPECT_EQ(rendered.value, c.message);
    // The printed invocation reads back as the same three trees.
    const std::string text =
        tokens.print(into_compile_error(tokens.arena, error, "2025-02-25"));
    EXPECT_EQ(text, std::string("compile_error ! {") + c.literal + "}");
    EXPECT_EQ(testing::printed(text), text);
  }
}

TEST(IntoCompileError, TodayFillsTheMessageThatShowsIt) {
  struct Case {
    const char* message;
    const char* today;
    const char* value;
  };
  // Only the first `{}` is filled, so `{} of {}` keeps its second pair. A message without a pair
  // comes out unchanged, and a lone `{` at the very end is not taken for one, since the search
  // stops before a character that has no successor.
  const Case cases[] = {
      {"expected nightly date, like {}", "2025-02-25",
       "expected nightly date, like 2025-02-25"},
      {"{} first", "2031-12-01", "2031-12-01 first"},
      {"only the first {} of {}", "x", "only the first x of {}"},
      {"no place for it", "2025-02-25", "no place for it"},
      {"ends in {", "2025-02-25", "ends in {"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Tokens tokens;
    Error error = Error::at(Span::call_site(), Str::of_c_string(c.message));
    // `Error::at` leaves this flag false, and without it `message_text` would return the message
    // with its braces untouched.
    error.shows_today = true;
    EXPECT_EQ(render(tokens, error, Str::of_c_string(c.today)).value, c.value);
    EXPECT_FALSE(tokens.arena.failed());
  }
}

TEST(Joined, PutsTheTextsOneAfterAnotherInTheBump) {
  struct Case {
    Str a, b, c;
    const char* joined;
  };
  // An empty part may stand in any position and adds nothing. When all three are empty, the result
  // is empty without the arena having failed, which the check in the loop tells apart from running
  // out of memory.
  const Case cases[] = {
      {"expected `", "since", "`", "expected `since`"},
      {"", "middle", "", "middle"},
      {"no index ", "10", Str(), "no index 10"},
      {Str(), Str(), Str(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joined);
    Arena arena;
    EXPECT_EQ(str(joined(arena, c.a, c.b, c.c)), c.joined);
    EXPECT_FALSE(arena.failed());
  }
}

TEST(Joined, AWholeLongerThanMaxIndexFailsTheArenaUnread) {
  // The long texts are never read: their length alone fails the whole.
  const char text[] = "never read";
  // One such text is within the limit, but two are not: for a MAX_INDEX of 2k or 2k + 1 each has k
  // + 1 bytes, together 2k + 2. The first pair therefore fails on its second text, the other pair
  // on its first.
  const Str half(text, size_t{MAX_INDEX} / 2 + 1);
  const Str pairs[][2] = {{half, half}, {Str(text, size_t{MAX_INDEX} + 1), ""}};
  for (const auto& pair : pairs) {
    // A new arena for each pair, so that the failure of the first cannot pass for a failure of the
    // second.
    Arena arena;
    EXPECT_EQ(joined(arena, "start ", pair[0], pair[1]).len, 0u);
    // ASSERT, because the text of `failure()` is read next and is only of interest once the arena
    // has failed.
    ASSERT_TRUE(arena.failed());
    EXPECT_EQ(str(Str::of_c_string(arena.failure())),
              "internal error: out of memory");
  }
}

TEST(Error, AtIsNoFaultAndUnreachableIsOne) {
  // The span ids in this test and the next are arbitrary numbers that are only compared, so no
  // source map is needed.
  const Error error = Error::at(Span{3}, "m");
  EXPECT_EQ(error.begin, Span{3});
  EXPECT_EQ(error.end, Span{3});
  EXPECT_FALSE(error.fault);
  const Error fault = Error::unreachable();
  EXPECT_TRUE(fault.fault);
  EXPECT_EQ(str(fault.message), "internal error: entered unreachable code");
}

TEST(Result, HoldsAValueOrAnErrorAndReadingTheOtherIsHarmless) {
  const Result<int> value = 5;
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 5);
  // Both fields of a Result are value-initialised, so the unused one has a known content: an empty
  // message here, and 0 for the `int` of the failed result below.
  EXPECT_EQ(str(value.error().message), "");
  const Result<int> failed = Error::at(Span{2}, "no");
  ASSERT_FALSE(failed);
  EXPECT_EQ(*failed, 0);
  EXPECT_EQ(failed.error().begin, Span{2});
  EXPECT_TRUE(ok());
}

}  // namespace
}  // namespace tollgate
