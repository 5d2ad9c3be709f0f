// Tests of the token cursor: what it yields, how it sees through invisible
// groups, and how lookahead and draining behave.
#include "iter.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace tollgate {
namespace {

using testing::lex;
using testing::none_group;

// Every tree `next` yields, printed and joined by `|`.
std::string read_all(IterImpl& cursor) {
  std::string out;
  while (std::optional<TokenTree> tree = cursor.next()) {
    if (!out.empty()) out += '|';
    out += to_string(*tree);
  }
  return out;
}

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
    SourceMap map;
    IterImpl cursor(lex(map, c.text));
    EXPECT_EQ(read_all(cursor), c.trees);
  }
}

TEST(IterImpl, ContentsOfAnOpenedParenthesisNeedASecondCursor) {
  SourceMap map;
  IterImpl cursor(lex(map, "\u27e6(x)\u27e7"));
  std::optional<TokenTree> group = cursor.next();
  ASSERT_TRUE(group && group->group() != nullptr);
  EXPECT_EQ(group->group()->delimiter(), Delimiter::Parenthesis);
  EXPECT_FALSE(cursor.next());
  IterImpl inner(group->group()->stream());
  EXPECT_EQ(read_all(inner), "x");
}

TEST(IterImpl, SeesThroughInvisibleGroupsNestedDeeperThanTheStack) {
  constexpr std::size_t DEPTH = 1'000'000;
  TokenStream stream(TokenTree(Ident("x", Span::call_site())));
  for (std::size_t i = 0; i < DEPTH; ++i) {
    stream = TokenStream(none_group(std::move(stream)));
  }
  stream.extend(TokenTree(Ident("y", Span::call_site())));
  IterImpl cursor(std::move(stream));
  EXPECT_EQ(read_all(cursor), "x|y");
}

TEST(IterImpl, PeekShowsTheTreeThatNextTakes) {
  SourceMap map;
  IterImpl cursor(lex(map, "\u27e6a\u27e7 b"));
  const TokenTree* first = cursor.peek();
  ASSERT_NE(first, nullptr);
  const Span a = first->span();
  EXPECT_EQ(map.covered(a), "a");
  const TokenTree* again = cursor.peek();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->span(), a);
  std::optional<TokenTree> taken = cursor.next();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->span(), a);
  EXPECT_EQ(to_string(*taken), "a");
  EXPECT_EQ(read_all(cursor), "b");
}

TEST(IterImpl, DrainingAfterPeekYieldsThePeekedTreeFirst) {
  SourceMap map;
  IterImpl cursor(lex(map, "a \u27e6b c\u27e7 (d)"));
  ASSERT_TRUE(cursor.next());
  ASSERT_NE(cursor.peek(), nullptr);
  const TokenStream rest = collect(cursor);
  EXPECT_EQ(to_string(rest), "b c (d)");
  EXPECT_FALSE(cursor.next());
}

TEST(IterImpl, StaysAtItsEnd) {
  SourceMap map;
  IterImpl cursor(lex(map, "a"));
  ASSERT_TRUE(cursor.next());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cursor.peek(), nullptr);
    EXPECT_FALSE(cursor.next());
  }
  EXPECT_TRUE(collect(cursor).is_empty());
}

}  // namespace
}  // namespace tollgate
