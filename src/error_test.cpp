// Tests of the diagnostic record: the spans Error::group chooses and the
// three trees of its rendering as `compile_error!`.
#include "error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tollgate {
namespace {

std::vector<TokenTree> trees_of(TokenStream stream) {
  std::vector<TokenTree> trees;
  TokenStream::IntoIter iter = std::move(stream).into_iter();
  while (std::optional<TokenTree> tree = iter.next()) {
    trees.push_back(std::move(*tree));
  }
  return trees;
}

// The one group that `text` lexes to.
Group group_of(SourceMap& map, std::string_view text) {
  std::vector<TokenTree> trees = trees_of(testing::lex(map, text));
  EXPECT_EQ(trees.size(), 1u);
  std::optional<Group> group =
      trees.empty() ? std::nullopt : std::move(trees[0]).into_group();
  EXPECT_TRUE(group);
  return group ? std::move(*group)
               : Group(Delimiter::Parenthesis, TokenStream());
}

TEST(ErrorGroup, SpansTheTopLevelContentsOrTheGroupWhenEmpty) {
  struct Case {
    const char* group;
    const char* begin;
    const char* end;
    const char* covered;
  };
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
    SourceMap map;
    const Error error = Error::group(group_of(map, c.group), "message");
    EXPECT_EQ(error.message(), "message");
    EXPECT_EQ(map.covered(error.begin()), c.begin);
    EXPECT_EQ(map.covered(error.end()), c.end);
    EXPECT_EQ(map.covered(error.begin(), error.end()), c.covered);
    EXPECT_FALSE(error.is_fault());
  }
}

// The three trees of a rendered error, checked for kind and spacing.
struct Rendered {
  Span ident_span;
  Span bang_span;
  Span group_span;
  Span literal_span;
  std::string literal;
  std::optional<std::string> value;
};

Rendered render(Error error) {
  std::vector<TokenTree> trees =
      trees_of(std::move(error).into_compile_error());
  Rendered out{};
  EXPECT_EQ(trees.size(), 3u);
  if (trees.size() != 3) return out;
  const Ident* ident = trees[0].ident();
  const Punct* bang = trees[1].punct();
  const Group* braces = trees[2].group();
  EXPECT_TRUE(ident != nullptr && ident->to_string() == "compile_error");
  EXPECT_TRUE(bang != nullptr && bang->as_char() == '!' &&
              bang->spacing() == Spacing::Alone);
  EXPECT_TRUE(braces != nullptr && braces->delimiter() == Delimiter::Brace);
  if (ident == nullptr || bang == nullptr || braces == nullptr) return out;
  std::vector<TokenTree> inside = trees_of(braces->stream());
  EXPECT_EQ(inside.size(), 1u);
  const Literal* literal = inside.empty() ? nullptr : inside[0].literal();
  EXPECT_NE(literal, nullptr);
  if (literal == nullptr) return out;
  return Rendered{ident->span(),        bang->span(),
                  braces->span(),       literal->span(),
                  literal->to_string(), literal->string_value()};
}

TEST(IntoCompileError, PutsBeginOnTheFirstTwoTreesAndEndOnTheRest) {
  SourceMap map;
  const Group group = group_of(map, "(a, b)");
  const Rendered rendered = render(Error::group(group, "expected thing"));
  EXPECT_EQ(map.covered(rendered.ident_span), "a");
  EXPECT_EQ(map.covered(rendered.bang_span), "a");
  EXPECT_EQ(map.covered(rendered.group_span), "b");
  EXPECT_EQ(map.covered(rendered.literal_span), "b");
  EXPECT_EQ(rendered.literal, "\"expected thing\"");
}

TEST(IntoCompileError, OneSpanGoesOnAllFourTokens) {
  SourceMap map;
  const std::vector<TokenTree> trees = trees_of(testing::lex(map, "x"));
  const Span x = trees.at(0).span();
  const Rendered rendered = render(Error(x, "unexpected token"));
  for (const Span span : {rendered.ident_span, rendered.bang_span,
                          rendered.group_span, rendered.literal_span}) {
    EXPECT_EQ(span, x);
  }
  const Rendered at_call_site =
      render(Error(Span::call_site(), "expected literal"));
  EXPECT_EQ(at_call_site.ident_span, Span::call_site());
  EXPECT_EQ(at_call_site.literal_span, Span::call_site());
}

TEST(IntoCompileError, EveryMessageBecomesOneStringLiteral) {
  struct Case {
    const char* message;
    const char* literal;
  };
  const Case cases[] = {
      {"expected `(`", "\"expected `(`\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"ends in \\", "\"ends in \\\\\""},
      {"two\nlines", "\"two\\nlines\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Rendered rendered = render(Error(Span::call_site(), c.message));
    EXPECT_EQ(rendered.literal, c.literal);
    EXPECT_EQ(rendered.value, std::optional<std::string>(c.message));
    // The printed invocation reads back as the same three trees.
    const std::string text =
        to_string(Error(Span::call_site(), c.message).into_compile_error());
    EXPECT_EQ(text, std::string("compile_error ! {") + c.literal + "}");
    EXPECT_EQ(testing::printed(text), text);
  }
}

TEST(Error, New2KeepsBothSpansAndUnreachableIsAFault) {
  const Error error = Error::new2(Span{3}, Span{7}, "m");
  EXPECT_EQ(error.begin(), Span{3});
  EXPECT_EQ(error.end(), Span{7});
  EXPECT_FALSE(error.is_fault());
  const Error fault = Error::unreachable();
  EXPECT_TRUE(fault.is_fault());
  EXPECT_EQ(fault.message(), "internal error: entered unreachable code");
}

}  // namespace
}  // namespace tollgate
