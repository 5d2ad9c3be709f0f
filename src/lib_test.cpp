// The declaration table, the eight selector attributes, the function-like
// `cfg` and the fault path of `invoke`, all called through `invoke`.
#include "lib.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "expand.h"
#include "expansion_testing.h"

namespace tollgate {
namespace {

using testing::Call;
using testing::CountingHost;
using testing::expect_diagnostic;
using testing::expect_output;
using testing::index_of;
using testing::PinnedEnvironment;
using testing::ThrowingHost;
using testing::trees_of;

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
    MacroKind kind;
    const char* args;
    const char* output;  // nullptr: a diagnostic
    const char* message;
    const char* covered;
  };
  const Row rows[] = {
      {"stable", MacroKind::Attribute, "",
       "#[allow(clippy::incompatible_msrv)] struct S;", "", ""},
      {"beta", MacroKind::Attribute, "1.0", nullptr, "unexpected token",
       "<call site>"},
      {"nightly", MacroKind::Attribute, "1.0", nullptr,
       "expected nightly date, like 2025-02-25", "1.0"},
      {"since", MacroKind::Attribute, "", nullptr, "expected `(` after `since`",
       "<call site>"},
      {"before", MacroKind::Attribute, "", nullptr,
       "expected `(` after `before`", "<call site>"},
      {"not", MacroKind::Attribute, "", nullptr, "expected `(` after `not`",
       "<call site>"},
      {"any", MacroKind::Attribute, "", nullptr, "expected `(` after `any`",
       "<call site>"},
      {"all", MacroKind::Attribute, "", nullptr, "expected `(` after `all`",
       "<call site>"},
      {"attr", MacroKind::Attribute, "stable", nullptr, "expected `,`",
       "<call site>"},
      {"cfg", MacroKind::FunctionLike, "stable", "true", "", ""},
  };
  ASSERT_EQ(MACROS.size(), std::size(rows));
  for (std::size_t i = 0; i < MACROS.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(std::string(MACROS[i].name), row.name);
    EXPECT_EQ(MACROS[i].kind, row.kind);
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
  std::vector<TokenTree> trees = trees_of(call.output());
  ASSERT_EQ(trees.size(), 1u);
  ASSERT_NE(trees[0].ident(), nullptr) << "must not be a literal";
  EXPECT_EQ(trees[0].ident()->to_string(), "true");
  EXPECT_EQ(trees[0].span(), Span::call_site());
}

void expect_all_at_call_site(const TokenTree& tree) {
  EXPECT_EQ(tree.span(), Span::call_site()) << to_string(tree);
  if (const Group* group = tree.group()) {
    for (const TokenTree& inner : trees_of(group->stream())) {
      expect_all_at_call_site(inner);
    }
  }
}

TEST(SelectorAttribute, LintAllowanceIsMadeAtTheCallSiteAndItemKeepsItsSpans) {
  Call call("since", "1.40", "fn f() {}");
  std::vector<TokenTree> trees = trees_of(call.output());
  ASSERT_EQ(trees.size(), 6u);
  expect_all_at_call_site(trees[0]);
  expect_all_at_call_site(trees[1]);
  EXPECT_EQ(call.map.covered(trees[2].span()), "fn");
  EXPECT_EQ(call.map.covered(trees[3].span()), "f");
  EXPECT_EQ(call.map.covered(trees[5].span()), "{}");
}

// The decision is made from the arguments alone: the item, here a stream the
// host would supply on demand, is never asked for, and a kept item goes out
// as that same host stream.
TEST(SelectorAttribute, NeverReadsTheItem) {
  struct Case {
    const char* name;
    const char* args;
    bool kept;
    bool fails;
  };
  const Case cases[] = {
      {"stable", "", true, false},   {"any", "beta, since(1.40)", true, false},
      {"nightly", "", false, false}, {"before", "1.40", false, false},
      {"since", "2.0", false, true}, {"cfg", "stable", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "(" + c.args + ")");
    SourceMap map;
    CountingHost host;
    const HostHandle handle = host.add(testing::lex(map, "fn f() {}"));
    Expansion result =
        invoke(index_of(c.name), testing::lex(map, c.args),
               TokenStream::from_host(host, handle), PinnedEnvironment());
    EXPECT_EQ(host.reads, 0);
    ASSERT_TRUE(std::holds_alternative<TokenStream>(result));
    const TokenStream& output = std::get<TokenStream>(result);
    std::vector<HostHandle> host_chunks;
    output.for_each_chunk([](const TokenTree&) {},
                          [&](const HostStream& stream) {
                            host_chunks.push_back(stream.handle);
                          });
    EXPECT_EQ(host_chunks, c.kept ? std::vector<HostHandle>{handle}
                                  : std::vector<HostHandle>{});
    if (c.kept) {
      EXPECT_EQ(to_string(output), testing::printed(allowed("fn f() {}")));
    }
    if (c.fails) {
      EXPECT_TRUE(testing::as_diagnostic(output, map));
    }
  }
}

TEST(Invoke, IndexOutOfRangeIsAFault) {
  for (std::size_t index :
       {MACROS.size(), MACROS.size() + 1, std::size_t(-1)}) {
    Expansion result =
        invoke(index, TokenStream(), TokenStream(), PinnedEnvironment());
    ASSERT_TRUE(std::holds_alternative<Fault>(result)) << index;
    EXPECT_EQ(std::get<Fault>(result).message,
              "internal error: no macro at index " + std::to_string(index));
  }
}

// An exception from the host, wherever the core meets it, comes back as a
// Fault naming what happened.
TEST(Invoke, ExceptionsBecomeFaults) {
  struct Raise {
    std::function<void()> raise;
    const char* message;
  };
  const Raise raises[] = {
      {[] { throw std::bad_alloc(); }, "internal error: out of memory"},
      {[] { throw std::runtime_error("host went away"); },
       "internal error: uncaught exception: host went away"},
      {[] { throw 7; }, "internal error: uncaught exception of unknown type"},
  };
  for (const Raise& r : raises) {
    SCOPED_TRACE(r.message);
    ThrowingHost host(r.raise);
    SourceMap map;
    // The selector's arguments are read (is_empty, then their trees)...
    Expansion from_args =
        invoke(index_of("since"), TokenStream::from_host(host, 1),
               testing::lex(map, "fn f() {}"), PinnedEnvironment());
    // ...and so is the item of a const insertion.
    Expansion from_item =
        invoke(index_of("attr"), testing::lex(map, "stable, const"),
               TokenStream::from_host(host, 1), PinnedEnvironment());
    for (const Expansion* result : {&from_args, &from_item}) {
      ASSERT_TRUE(std::holds_alternative<Fault>(*result));
      EXPECT_EQ(std::get<Fault>(*result).message, r.message);
    }
  }
}

// States the code excluded cannot be reached through the entry points, so
// the conversion that every entry point ends with is checked on its own.
TEST(IntoExpansion, UnreachableIsAFaultOtherErrorsAreCompileErrors) {
  Expansion fault = expand::into_expansion(Error::unreachable());
  ASSERT_TRUE(std::holds_alternative<Fault>(fault));
  EXPECT_EQ(std::get<Fault>(fault).message,
            "internal error: entered unreachable code");

  SourceMap map;
  Expansion error = expand::into_expansion(Error(Span::call_site(), "bad"));
  ASSERT_TRUE(std::holds_alternative<TokenStream>(error));
  std::optional<testing::Diagnostic> diagnostic =
      testing::as_diagnostic(std::get<TokenStream>(error), map);
  ASSERT_TRUE(diagnostic);
  EXPECT_EQ(diagnostic->message, "bad");
}

}  // namespace
}  // namespace tollgate
