// Const insertion, run as `attr(stable, const)` on items written as source,
// and on an item a host serves.
#include "constfn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expansion_testing.h"

namespace tollgate {
namespace {

using testing::Call;
using testing::expect_diagnostic;
using testing::expect_output;

std::string allowed(const std::string& item) {
  return "#[allow(clippy::incompatible_msrv)] " + item;
}

TEST(InsertConst, PutsConstBeforeTheRisingRunOfQualifiers) {
  struct Case {
    const char* item;
    const char* expected;
  };
  const Case cases[] = {
      {"fn f() {}", "const fn f() {}"},
      {"pub fn f() {}", "pub const fn f() {}"},
      {"pub(super) fn f() {}", "pub(super) const fn f() {}"},
      {"#[inline] pub unsafe fn f() {}",
       "#[inline] pub const unsafe fn f() {}"},
      {"pub async unsafe extern \"C\" fn f() {}",
       "pub const async unsafe extern \"C\" fn f() {}"},
      {"extern fn f() {}", "const extern fn f() {}"},
      {"unsafe extern \"C\" fn f() {}", "const unsafe extern \"C\" fn f() {}"},
      {"async fn f() {}", "const async fn f() {}"},
      // A qualifier that does not rise flushes the run and is written out
      // itself; the run starts again empty.
      {"unsafe async fn f() {}", "unsafe async const fn f() {}"},
      {"unsafe unsafe fn f() {}", "unsafe unsafe const fn f() {}"},
      {"extern \"C\" extern fn f() {}", "extern \"C\" extern const fn f() {}"},
      {"extern \"C\" unsafe fn f() {}", "extern \"C\" unsafe const fn f() {}"},
      // A literal is held back only right after `extern`.
      {"async \"x\" fn f() {}", "async \"x\" const fn f() {}"},
      {"unsafe \"C\" fn f() {}", "unsafe \"C\" const fn f() {}"},
      // Any other token ends the run too.
      {"unsafe ! fn f() {}", "unsafe ! const fn f() {}"},
      {"unsafe (x) fn f() {}", "unsafe (x) const fn f() {}"},
      {"async r#unsafe fn f() {}", "async r#unsafe const fn f() {}"},
      // The first top-level `fn` decides, whatever the item is, and nothing
      // after it is looked at.
      {"type F = fn();", "type F = const fn();"},
      {"fn f() { unsafe fn g() {} } fn h() {}",
       "const fn f() { unsafe fn g() {} } fn h() {}"},
      {"r#fn fn f() {}", "r#fn const fn f() {}"},
      // Invisible groups at the top level are opened, before and after
      // `fn`; those inside delimited groups are not.
      {"\u27e6pub\u27e7 \u27e6unsafe\u27e7 fn f() {}",
       "pub const unsafe fn f() {}"},
      {"\u27e6pub unsafe fn\u27e7 f() {}", "pub const unsafe fn f() {}"},
      {"\u27e6\u27e6async\u27e7 unsafe\u27e7 fn \u27e6f\u27e7() { "
       "\u27e6x\u27e7 }",
       "const async unsafe fn f() { \u27e6x\u27e7 }"},
  };
  for (const Case& c : cases) {
    expect_output("attr", "stable, const", c.item, allowed(c.expected));
  }
}

TEST(InsertConst, ItemWithoutTopLevelFnFailsAtTheConstKeyword) {
  const char* const items[] = {
      "struct S;",
      "",
      "\u27e6\u27e7",
      "const X: u8 = { fn g() {} 0 };",
      "extern \"C\" { fn g(); }",
      "unsafe impl X for Y { fn f() {} }",
      "pub unsafe r#fn f() {}",
      "Fn f() {}",
  };
  for (const char* item : items) {
    expect_diagnostic("attr", "stable, const", item,
                      "only allowed on a fn item", "const");
  }
}

// The inserted keyword is the one written in the arguments; every other
// token is the item's own.
TEST(InsertConst, InsertedKeywordCarriesTheSpanOfTheArgumentsConst) {
  Call call("attr", "stable, const", "pub unsafe fn f() {}");
  const std::vector<TokenTree> trees = call.trees();
  ASSERT_EQ(trees.size(), 9u);  // # [allow] pub const unsafe fn f () {}
  Arena& arena = call.tokens.arena;
  EXPECT_TRUE(arena.is_ident(trees[3], "const"));
  EXPECT_NE(arena.span(trees[3]), Span::call_site());
  EXPECT_EQ(call.covered(trees[3]), "const");
  const char* const own[] = {"pub", nullptr, "unsafe", "fn", "f", "()", "{}"};
  for (std::size_t i = 2; i < trees.size(); ++i) {
    if (own[i - 2] == nullptr) continue;
    EXPECT_EQ(call.covered(trees[i]), own[i - 2]) << i;
  }
}

// Only the item's top level is read (deeper levels are opaque here, and
// would fail the arena), and every tree but `const` goes out as the host's
// own.
TEST(InsertConst, ReadsTheTopLevelOnlyAndKeepsHostTrees) {
  SourceMap map;
  Arena arena;
  const TokenStream item = testing::given_top_level(
      arena, 42, testing::lex(map, arena, "pub fn f() { unsafe fn g() {} }"));
  const Span const_span{7};
  const Result<TokenStream> made = insert_const(arena, item, const_span);
  ASSERT_TRUE(made);
  EXPECT_FALSE(arena.failed()) << arena.failure();
  const std::vector<TokenTree> trees = testing::trees_of(arena, *made);
  ASSERT_EQ(trees.size(), 6u);
  EXPECT_TRUE(arena.is_ident(trees[1], "const"));
  EXPECT_EQ(arena.span(trees[1]), const_span);
  EXPECT_EQ(arena.tree(trees[1]).host, 0u);
  for (std::size_t i : {0, 2, 3, 4, 5}) {
    EXPECT_NE(arena.tree(trees[i]).host, 0u) << i;
  }
}

}  // namespace
}  // namespace tollgate
