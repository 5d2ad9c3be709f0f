// Tests of the token cursor: what it yields, how it sees through invisible
// groups and splices, and how lookahead and draining behave.
#include "iter.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace tollgate {
namespace {

using testing::Tokens;

// Every tree `next` yields, printed and joined by `|`.
std::string read_all(Tokens& tokens, IterImpl& cursor) {
  std::string out;
  while (const TokenTree tree = cursor.next()) {
    if (!out.empty()) out += '|';
    out += tokens.print(tree);
  }
  return out;
}

// Visible groups come back whole and unopened: in the last case the brackets are one tree, and the
// invisible group inside them is still there when printed. Empty invisible groups, even nested
// ones, leave no trace between `a` and `b`.
TEST(IterImpl, YieldsTopLevelTreesAndOpensOnlyInvisibleGroups) {
  struct Case {
    const char* text;
    const char* trees;
  };
  const Case cases[] = {
      {"", ""},
      {"\u27e6\u27e7", ""},
      {"a \u27e6\u27e7 \u27e6\u27e6\u27e7\u27e7 b", "a|b"},
      {"a (b) c", "a|(b)|c"},
      {"a \u27e6b c\u27e7 d", "a|b|c|d"},
      {"\u27e6\u27e6a\u27e7 b\u27e7 c", "a|b|c"},
      {"\u27e6(x)\u27e7", "(x)"},
      {"[\u27e6x\u27e7] {y}", "[\u27e6x\u27e7]|{y}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Tokens tokens;
    IterImpl cursor(tokens.arena, tokens.lex(c.text));
    EXPECT_EQ(read_all(tokens, cursor), c.trees);
  }
}

TEST(IterImpl, EntersSplicesLikeInvisibleGroups) {
  Tokens tokens;
  StreamBuilder inner(tokens.arena);
  // The empty splice at the end must add nothing, and the invisible group around `c` sits inside a
  // splice, so the two kinds of nesting are entered one within the other.
  inner.splice(tokens.lex("b \u27e6c\u27e7")).splice(TokenStream());
  StreamBuilder outer(tokens.arena);
  outer.splice(tokens.lex("a"))
      .splice(inner.finish())
      .push(tokens.none_group(tokens.lex("d")));
  IterImpl cursor(tokens.arena, outer.finish());
  EXPECT_EQ(read_all(tokens, cursor), "a|b|c|d");
}

TEST(IterImpl, ContentsOfAnOpenedParenthesisNeedASecondCursor) {
  Tokens tokens;
  IterImpl cursor(tokens.arena, tokens.lex("\u27e6(x)\u27e7"));
  const TokenTree group = cursor.next();
  ASSERT_TRUE(group);
  EXPECT_TRUE(tokens.arena.is_group(group, Delimiter::Parenthesis));
  // The cursor enters the invisible group but hands out the parenthesis as a single tree, so it is
  // at its end here without having shown `x`.
  EXPECT_FALSE(cursor.next());
  IterImpl inner(tokens.arena, tokens.arena.contents(group));
  EXPECT_EQ(read_all(tokens, inner), "x");
}

// Entering a group costs one loop turn and one stack entry in the cursor, not a call, so a million
// levels must not exhaust the call stack.
TEST(IterImpl, SeesThroughInvisibleGroupsNestedDeeperThanTheStack) {
  constexpr uint32_t DEPTH = 1'000'000;
  Tokens tokens;
  Arena& arena = tokens.arena;
  TokenTree tree = arena.new_ident("x", Span::call_site());
  for (uint32_t i = 0; i < DEPTH; ++i) {
    tree = tokens.none_group(arena.new_stream(&tree, 1));
  }
  // The `y` after the nest shows that the cursor leaves all the exhausted inner frames and resumes
  // the outer stream where it stopped.
  const TokenTree trees[] = {tree, arena.new_ident("y", Span::call_site())};
  IterImpl cursor(arena, arena.new_stream(trees, 2));
  EXPECT_EQ(read_all(tokens, cursor), "x|y");
  EXPECT_FALSE(arena.failed());
}

TEST(IterImpl, PeekShowsTheTreeThatNextTakes) {
  Tokens tokens;
  IterImpl cursor(tokens.arena, tokens.lex("\u27e6a\u27e7 b"));
  const TokenTree first = cursor.peek();
  ASSERT_TRUE(first);
  // Spans identify the token itself, so equal spans show that both peeks and the following next
  // give the same `a`, not merely equal text.
  const Span a = tokens.arena.span(first);
  EXPECT_EQ(tokens.map.covered(a), "a");
  const TokenTree again = cursor.peek();
  ASSERT_TRUE(again);
  EXPECT_EQ(tokens.arena.span(again), a);
  const TokenTree taken = cursor.next();
  ASSERT_TRUE(taken);
  EXPECT_EQ(tokens.arena.span(taken), a);
  EXPECT_EQ(tokens.print(taken), "a");
  EXPECT_EQ(read_all(tokens, cursor), "b");
}

// After `a` is taken, peek parks `b` from inside the invisible group. Since collect reads through
// next, it gets `b` first, then `c` and `(d)`, and the result no longer has the invisible
// delimiters.
TEST(IterImpl, DrainingAfterPeekYieldsThePeekedTreeFirst) {
  Tokens tokens;
  IterImpl cursor(tokens.arena, tokens.lex("a \u27e6b c\u27e7 (d)"));
  ASSERT_TRUE(cursor.next());
  ASSERT_TRUE(cursor.peek());
  const TokenStream rest = collect(cursor);
  EXPECT_EQ(tokens.print(rest), "b c (d)");
  EXPECT_FALSE(cursor.next());
}

TEST(IterImpl, StaysAtItsEnd) {
  Tokens tokens;
  IterImpl cursor(tokens.arena, tokens.lex("a"));
  ASSERT_TRUE(cursor.next());
  // Peeking at the end parks an empty tree, which the next call hands back; repeating the pair
  // checks that this leaves the cursor at its end.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(cursor.peek());
    EXPECT_FALSE(cursor.next());
  }
  EXPECT_EQ(tokens.arena.len(collect(cursor)), 0u);
}

TEST(IterImpl, AFailedArenaEndsTheCursor) {
  Tokens tokens;
  IterImpl cursor(tokens.arena, tokens.lex("a b c"));
  ASSERT_TRUE(cursor.next());
  tokens.arena.fail_out_of_memory();
  // Trees `b` and `c` are still unread, but next checks the arena before each read and so returns
  // no tree.
  EXPECT_FALSE(cursor.next());
  // A handle naming nothing reads as the end too.
  Arena arena;
  IterImpl bad(arena, TokenStream{42});
  EXPECT_FALSE(bad.next());
  EXPECT_TRUE(arena.failed());
}

}  // namespace
}  // namespace tollgate
