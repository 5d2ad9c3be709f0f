// The declaration table, the eight selector attributes, the function-like
// `cfg` and the fault path of `invoke`, all called through `invoke`; and
// what an entry point's Expansion makes of a result.
#include "lib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expansion_testing.h"

namespace tollgate {
namespace {

using testing::Call;
using testing::expect_diagnostic;
using testing::expect_output;
using testing::index_of;
using testing::str;
using testing::Tokens;

constexpr const char* KEYWORDS =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, "
    "`any`, `all`";
constexpr const char* ALLOW = "#[allow(clippy::incompatible_msrv)] ";

std::string allowed(const std::string& item) { return ALLOW + item; }

// Each index reaches the entry of its name: every row's arguments give an
// outcome that no other entry gives for them.
TEST(Invoke, EachIndexRunsTheEntryOfItsName) {
  struct Row {
    const char* name;
    const char* args;
    const char* output;  // nullptr: a diagnostic
    const char* message;
    const char* covered;
  };
  const Row rows[] = {
      {"stable", "", "#[allow(clippy::incompatible_msrv)] struct S;", "", ""},
      {"beta", "1.0", nullptr, "unexpected token", "<call site>"},
      {"nightly", "1.0", nullptr, "expected nightly date, like 2025-02-25",
       "1.0"},
      {"since", "", nullptr, "expected `(` after `since`", "<call site>"},
      {"before", "", nullptr, "expected `(` after `before`", "<call site>"},
      {"not", "", nullptr, "expected `(` after `not`", "<call site>"},
      {"any", "", nullptr, "expected `(` after `any`", "<call site>"},
      {"all", "", nullptr, "expected `(` after `all`", "<call site>"},
      {"attr", "stable", nullptr, "expected `,`", "<call site>"},
      {"cfg", "stable", "true", "", ""},
  };
  ASSERT_EQ(MACRO_COUNT, std::size(rows));
  for (std::size_t i = 0; i < MACRO_COUNT; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(testing::str(macro_name(i)), row.name);
    if (row.output != nullptr) {
      expect_output(row.name, row.args, "struct S;", row.output);
    } else {
      expect_diagnostic(row.name, row.args, "struct S;", row.message,
                        row.covered);
    }
  }
}

struct OutputCase {
  const char* name;
  const char* args;
  const char* item;
  std::string expected;
};

TEST(SelectorAttribute, KeepsOrRemovesTheItem) {
  const OutputCase cases[] = {
      {"stable", "", "fn f() {}", allowed("fn f() {}")},
      {"nightly", "", "fn f() {}", ""},
      {"beta", "", "fn f() {}", ""},
      {"not", "beta", "struct S;", allowed("struct S;")},
      {"not", "stable", "struct S;", ""},
      {"since", "1.40", "fn f() {}", allowed("fn f() {}")},
      {"since", "1.93.1", "fn f() {}", allowed("fn f() {}")},
      {"since", "1.93.2", "fn f() {}", ""},
      {"since", "1.36,", "fn f() {}", allowed("fn f() {}")},
      {"since", "2025-06-01", "fn f() {}", ""},
      {"before", "1.94", "fn f() {}", allowed("fn f() {}")},
      {"before", "1.93", "fn f() {}", ""},
      {"before", "2025-06-01", "fn f() {}", allowed("fn f() {}")},
      {"stable", "1.93", "fn f() {}", allowed("fn f() {}")},
      {"stable", "1.93.0", "fn f() {}", ""},
      {"nightly", "2025-11-20", "fn f() {}", ""},
      {"any", "nightly, beta", "fn f() {}", ""},
      {"any", "nightly, stable", "fn f() {}", allowed("fn f() {}")},
      {"all", "since(1.90), before(1.94)", "fn f() {}", allowed("fn f() {}")},
      {"all", "stable, nightly", "fn f() {}", ""},
      // Arguments inside invisible groups read as if written plainly.
      {"since", "\u27e61.40\u27e7", "fn f() {}", allowed("fn f() {}")},
      // The item is passed on as it came: invisible groups stay groups.
      {"stable", "", "\u27e6pub\u27e7 fn \u27e6f\u27e7() { \u27e6x\u27e7 }",
       allowed("\u27e6pub\u27e7 fn \u27e6f\u27e7() { \u27e6x\u27e7 }")},
      {"stable", "", "", allowed("")},
  };
  for (const OutputCase& c : cases) {
    expect_output(c.name, c.args, c.item, c.expected);
  }
}

struct DiagnosticCase {
  const char* name;
  const char* args;
  const char* message;
  const char* covered;
};

TEST(SelectorAttribute, MalformedArgumentsGiveOneCompileErrorAndNoItem) {
  const DiagnosticCase cases[] = {
      // The rebuilt name and group carry the call site.
      {"since", "", "expected `(` after `since`", "<call site>"},
      {"any", "", "expected `(` after `any`", "<call site>"},
      {"beta", "1.0", "unexpected token", "<call site>"},
      {"stable", "[1.80]", "expected rustc release number, like 1.31",
       "[1.80]"},
      // Tokens inside the arguments keep their own spans.
      {"since", "2.0", "expected rustc release number, like 1.31", "2.0"},
      {"since", "1", "expected nightly date, like 2025-02-25", "1"},
      {"since", "foo bar",
       "expected rustc release number like 1.85, or nightly date like "
       "2025-02-25",
       "foo bar"},
      {"since", "1.36, 1.37", "unexpected token", "1.37"},
      {"not", "stable, beta", "unexpected token", "beta"},
      {"any", "stable beta", "expected `,`", "beta"},
      {"all", ",", KEYWORDS, ","},
      {"not", "latest", KEYWORDS, "latest"},
  };
  for (const DiagnosticCase& c : cases) {
    expect_diagnostic(c.name, c.args, "fn f() {}", c.message, c.covered);
  }
}

TEST(Cfg, ExpandsToTrueOrFalse) {
  const OutputCase cases[] = {
      {"cfg", "any(beta, stable)", "", "true"},
      {"cfg", "nightly", "", "false"},
      {"cfg", "stable", "", "true"},
      {"cfg", "since(1.40)", "", "true"},
      {"cfg", "not(all())", "", "false"},
      {"cfg", "\u27e6stable\u27e7", "", "true"},
  };
  for (const OutputCase& c : cases) {
    expect_output(c.name, c.args, c.item, c.expected);
  }
}

TEST(Cfg, MalformedInputGivesOneCompileError) {
  const DiagnosticCase cases[] = {
      {"cfg", "", KEYWORDS, "<call site>"},
      {"cfg", "stable beta", "unexpected token", "beta"},
      {"cfg", "stable,", "unexpected token", ","},
      {"cfg", "since", "expected `(` after `since`", "since"},
      {"cfg", "true", KEYWORDS, "true"},
  };
  for (const DiagnosticCase& c : cases) {
    expect_diagnostic(c.name, c.args, "", c.message, c.covered);
  }
}

TEST(Cfg, ResultIsOneIdentifierAtTheCallSite) {
  Call call("cfg", "stable", "");
  Arena& arena = call.tokens.arena;
  const std::vector<TokenTree> trees = call.trees();
  ASSERT_EQ(trees.size(), 1u);
  ASSERT_EQ(arena.kind(trees[0]), TreeKind::Ident) << "must not be a literal";
  EXPECT_EQ(call.tokens.text(trees[0]), "true");
  EXPECT_EQ(arena.span(trees[0]), Span::call_site());
}

void expect_all_at_call_site(Arena& arena, TokenTree tree) {
  EXPECT_EQ(arena.span(tree), Span::call_site()) << to_string(arena, tree);
  if (arena.kind(tree) != TreeKind::Group) return;
  for (const TokenTree inner : testing::trees_of(arena, arena.contents(tree))) {
    expect_all_at_call_site(arena, inner);
  }
}

TEST(SelectorAttribute, LintAllowanceIsMadeAtTheCallSiteAndItemKeepsItsSpans) {
  Call call("since", "1.40", "fn f() {}");
  Arena& arena = call.tokens.arena;
  const std::vector<TokenTree> trees = call.trees();
  ASSERT_EQ(trees.size(), 6u);
  expect_all_at_call_site(arena, trees[0]);
  expect_all_at_call_site(arena, trees[1]);
  EXPECT_EQ(call.covered(trees[2]), "fn");
  EXPECT_EQ(call.covered(trees[3]), "f");
  EXPECT_EQ(call.covered(trees[5]), "{}");
}

// The selector's keyword is the attribute's name, at the call site, and the
// parentheses around the arguments are the attribute's too: an empty list
// is no list, and a list where none belongs is one surplus token.
TEST(SelectorAttribute, TheKeywordAndItsParenthesesAreTheAttributes) {
  expect_diagnostic("since", "", "fn f() {}", "expected `(` after `since`",
                    "<call site>");
  expect_output("stable", "", "fn f() {}", allowed("fn f() {}"));
  expect_diagnostic("beta", "1.0", "fn f() {}", "unexpected token",
                    "<call site>");
  // Both ends of each message are the call site, not only its cover.
  for (const char* name : {"since", "beta"}) {
    Call call(name, name == std::string("since") ? "" : "1.0", "fn f() {}");
    ASSERT_EQ(call.result.kind, Expansion::Kind::Diagnostic) << name;
    EXPECT_EQ(call.result.error.begin, Span::call_site()) << name;
    EXPECT_EQ(call.result.error.end, Span::call_site()) << name;
  }
}

// The decision is made from the arguments alone: the item, here an opaque
// host stream that fails the call when read, is never read, and a kept item
// goes out as that same host stream.
TEST(SelectorAttribute, NeverReadsTheItem) {
  struct Case {
    const char* name;
    const char* args;
    bool kept;
    bool fails;
  };
  const Case cases[] = {
      {"stable", "", true, false},
      {"any", "beta, since(1.40)", true, false},
      {"nightly", "", false, false},
      {"before", "1.40", false, false},
      {"since", "2.0", false, true},
      {"cfg", "stable", false, false},
      {"stable", "1.93", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "(" + c.args + ")");
    SourceMap map;
    Arena arena;
    const HostHandle handle = 42;
    const TokenStream args = testing::lex(map, arena, c.args);
    const Expansion result =
        invoke(index_of(c.name), arena, args, arena.host_stream(handle));
    EXPECT_FALSE(arena.failed()) << arena.failure();
    ASSERT_EQ(result.kind,
              c.fails ? Expansion::Kind::Diagnostic : Expansion::Kind::Stream);
    const testing::Flat flat = testing::flatten(arena, result.stream);
    EXPECT_EQ(flat.host_streams, c.kept ? std::vector<HostHandle>{handle}
                                        : std::vector<HostHandle>{});
    if (c.kept) {
      const TokenStream allowance =
          arena.new_stream(flat.trees.data(), flat.trees.size());
      EXPECT_EQ(to_string(arena, allowance), testing::printed(allowed("")));
    }
  }
}

TEST(Invoke, IndexOutOfRangeIsAFault) {
  for (uint32_t index : {MACRO_COUNT, MACRO_COUNT + 1, UINT32_MAX}) {
    Arena arena;
    const Expansion result = invoke(index, arena, TokenStream(), TokenStream());
    ASSERT_EQ(result.kind, Expansion::Kind::Fault) << index;
    EXPECT_EQ(testing::str(result.error.message),
              "internal error: no macro at index " + std::to_string(index));
  }
}

// Reading an opaque host stream, wherever the core would, ends the call in
// a fault that says so: the bridge answers it by giving the stream's level.
TEST(Invoke, ReadingAnOpaqueStreamIsAFault) {
  SourceMap map;
  Arena from_args;
  const Expansion args_read =
      invoke(index_of("since"), from_args, from_args.host_stream(1),
             testing::lex(map, from_args, "fn f() {}"));
  Arena from_item;
  const Expansion item_read = invoke(
      index_of("attr"), from_item,
      testing::lex(map, from_item, "stable, const"), from_item.host_stream(1));
  EXPECT_EQ(from_args.unread(), 1u);
  EXPECT_EQ(from_item.unread(), 1u);
  for (const Expansion* result : {&args_read, &item_read}) {
    ASSERT_EQ(result->kind, Expansion::Kind::Fault);
    EXPECT_EQ(testing::str(result->error.message), UNREAD_MESSAGE);
  }
}

TEST(Expansion, OfAResultIsAStreamADiagnosticOrAFault) {
  Tokens tokens;
  Arena& arena = tokens.arena;
  const TokenStream stream = tokens.lex("x");

  const Expansion kept = Expansion::of(arena, stream);
  EXPECT_EQ(kept.kind, Expansion::Kind::Stream);
  EXPECT_EQ(kept.stream.index, stream.index);

  const Expansion diagnostic =
      Expansion::of(arena, Error::at(Span{1}, "unexpected token"));
  EXPECT_EQ(diagnostic.kind, Expansion::Kind::Diagnostic);
  EXPECT_EQ(str(diagnostic.error.message), "unexpected token");
  EXPECT_EQ(diagnostic.error.begin, Span{1});

  const Expansion fault = Expansion::of(arena, Error::unreachable());
  EXPECT_EQ(fault.kind, Expansion::Kind::Fault);
  EXPECT_EQ(str(fault.error.message), UNREACHABLE_MESSAGE);

  // A failed arena wins over any result: what was read may be incomplete.
  arena.fail_out_of_memory();
  for (const Result<TokenStream>& result :
       {Result<TokenStream>(stream),
        Result<TokenStream>(Error::at(Span{1}, "unexpected token"))}) {
    const Expansion out = Expansion::of(arena, result);
    EXPECT_EQ(out.kind, Expansion::Kind::Fault);
    EXPECT_EQ(str(out.error.message), OUT_OF_MEMORY_MESSAGE);
  }
}

}  // namespace
}  // namespace tollgate
