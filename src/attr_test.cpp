// The `attr` macro: its arguments, the cfg_attr wrapper and the lint
// allowance of a true selector, and the untouched item of a false one.
#include "attr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expansion_testing.h"

namespace tollgate {
namespace {

using testing::Call;
using testing::expect_diagnostic;
using testing::expect_output;

constexpr const char* KEYWORDS =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, "
    "`any`, `all`";

TEST(Attr, AppliesTheActionOnlyWhenTheSelectorHolds) {
  struct Case {
    const char* args;
    const char* item;
    const char* expected;
  };
  const Case cases[] = {
      {"stable, repr(C)", "struct S;",
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), repr(C))] "
       "struct S;"},
      {"nightly, repr(C)", "struct S;", "struct S;"},
      {"stable, inline, must_use", "fn f() {}",
       "#[allow(clippy::incompatible_msrv)] "
       "#[cfg_attr(all(), inline, must_use)] fn f() {}"},
      {"stable, const", "fn f() {}",
       "#[allow(clippy::incompatible_msrv)] const fn f() {}"},
      {"stable, const,", "fn f() {}",
       "#[allow(clippy::incompatible_msrv)] const fn f() {}"},
      {"since(1.61), const", "pub fn f() {}",
       "#[allow(clippy::incompatible_msrv)] pub const fn f() {}"},
      // A false selector never looks at the item, so `const` needs no fn.
      {"nightly, const", "struct S;", "struct S;"},
      {"not(stable), const", "fn f() {}", "fn f() {}"},
      // Only the exact keyword is the const form.
      {"stable, constant", "fn f() {}",
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), constant)] "
       "fn f() {}"},
      {"stable, r#const", "fn f() {}",
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), r#const)] "
       "fn f() {}"},
      {"stable, Const", "fn f() {}",
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), Const)] "
       "fn f() {}"},
      {"stable, \"const\"", "fn f() {}",
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), \"const\")] "
       "fn f() {}"},
      {"stable, (const)", "fn f() {}",
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), (const))] "
       "fn f() {}"},
      // An invisible group around the keyword is opened.
      {"stable, \u27e6const\u27e7", "fn f() {}",
       "#[allow(clippy::incompatible_msrv)] const fn f() {}"},
      // The attribute tokens are passed on unread, invisible groups opened;
      // the item is passed on as it came, invisible groups kept.
      {"stable, \u27e6inline\u27e7", "\u27e6pub\u27e7 fn f() {}",
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), inline)] "
       "\u27e6pub\u27e7 fn f() {}"},
      {"stable, = ! (x)", "struct S;",
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), = ! (x))] "
       "struct S;"},
      {"any(), repr(C)", "struct S;", "struct S;"},
      {"all(), repr(C)", "",
       "#[allow(clippy::incompatible_msrv)] "
       "#[cfg_attr(all(), repr(C))]"},
  };
  for (const Case& c : cases) expect_output("attr", c.args, c.item, c.expected);
}

TEST(Attr, MalformedArgumentsGiveOneCompileErrorAndNoItem) {
  struct Case {
    const char* args;
    const char* item;
    const char* message;
    const char* covered;
  };
  const Case cases[] = {
      {"", "fn f() {}", KEYWORDS, "<call site>"},
      {"latest, inline", "fn f() {}", KEYWORDS, "latest"},
      {"stable", "fn f() {}", "expected `,`", "<call site>"},
      {"stable; inline", "fn f() {}", "expected `,`", ";"},
      {"since(1.40) inline", "fn f() {}", "expected `,`", "inline"},
      {"stable,", "fn f() {}", "expected one or more attrs", "<call site>"},
      {"stable, \u27e6\u27e7", "fn f() {}", "expected one or more attrs",
       "<call site>"},
      {"stable, const, inline", "fn f() {}", "unexpected token", "inline"},
      {"stable, const inline", "fn f() {}", "unexpected token", "inline"},
      {"stable, const,,", "fn f() {}", "unexpected token", ","},
      // Reported at the `const` of the arguments, not in the item.
      {"stable, const", "struct S;", "only allowed on a fn item", "const"},
      {"stable, \u27e6const\u27e7", "struct S;", "only allowed on a fn item",
       "const"},
      {"since(2.0), repr(C)", "struct S;",
       "expected rustc release number, like 1.31", "2.0"},
      {"nightly(x), const", "fn f() {}",
       "expected nightly date, like 2025-02-25", "x"},
  };
  for (const Case& c : cases) {
    expect_diagnostic("attr", c.args, c.item, c.message, c.covered);
  }
}

// Every token of the wrapper is made at the call site; the attribute tokens
// and the item keep their own.
TEST(Attr, WrapperIsMadeAtTheCallSite) {
  Call call("attr", "stable, repr(C)", "struct S;");
  Arena& arena = call.tokens.arena;
  const std::vector<TokenTree> trees = call.trees();
  ASSERT_EQ(trees.size(), 7u);  // # [allow] # [cfg_attr] struct S ;
  EXPECT_EQ(arena.span(trees[2]), Span::call_site());
  ASSERT_TRUE(arena.is_group(trees[3], Delimiter::Bracket));
  EXPECT_EQ(arena.span(trees[3]), Span::call_site());
  const std::vector<TokenTree> cfg_attr =
      testing::trees_of(arena, arena.contents(trees[3]));
  ASSERT_EQ(cfg_attr.size(), 2u);
  EXPECT_EQ(arena.span(cfg_attr[0]), Span::call_site());
  EXPECT_EQ(arena.span(cfg_attr[1]), Span::call_site());
  ASSERT_TRUE(arena.is_group(cfg_attr[1], Delimiter::Parenthesis));
  const std::vector<TokenTree> arguments =
      testing::trees_of(arena, arena.contents(cfg_attr[1]));
  ASSERT_EQ(arguments.size(), 5u);  // all () , repr (C)
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(arena.span(arguments[i]), Span::call_site()) << i;
  }
  EXPECT_EQ(call.covered(arguments[3]), "repr");
  EXPECT_EQ(call.covered(arguments[4]), "(C)");
  EXPECT_EQ(call.covered(trees[4]), "struct");
}

// A false selector hands back the host's own stream, opaque, as it came; a
// true attribute form appends it unread.
TEST(Attr, AttributeFormAndFalseSelectorNeverReadTheItem) {
  struct Case {
    const char* args;
    const char* expected;  // before the item; nullptr: the item alone
  };
  const Case cases[] = {
      {"nightly, repr(C)", nullptr},
      {"nightly, const", nullptr},
      {"stable, repr(C)",
       "#[allow(clippy::incompatible_msrv)] #[cfg_attr(all(), repr(C))]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    SourceMap map;
    Arena arena;
    const HostHandle handle = 42;
    const TokenStream args = testing::lex(map, arena, c.args);
    const Expansion result = invoke(testing::index_of("attr"), arena, args,
                                    arena.host_stream(handle));
    EXPECT_FALSE(arena.failed()) << arena.failure();
    ASSERT_EQ(result.kind, Expansion::Kind::Stream);
    const testing::Flat flat = testing::flatten(arena, result.stream);
    EXPECT_EQ(flat.host_streams, std::vector<HostHandle>{handle});
    if (c.expected == nullptr) {
      EXPECT_TRUE(flat.trees.empty());
    } else {
      const TokenStream wrapper =
          arena.new_stream(flat.trees.data(), flat.trees.size());
      EXPECT_EQ(to_string(arena, wrapper), testing::printed(c.expected));
    }
  }
}

}  // namespace
}  // namespace tollgate
