// Tests of selector expressions: evaluation against four compilers, the
// accepted and rejected forms with their messages and spans, and the nesting
// limit.
#include "expr.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_support.h"

namespace tollgate {
namespace {

// Pins today's date to 2025-02-25 through the package name.
class PinnedEnvironment final : public Environment {
 public:
  std::optional<std::string> var(const char*) const override {
    return "tollgate-tests";
  }
  std::int64_t unix_seconds() const override { return 0; }
};

std::string describe(Release release) {
  std::string text = "1." + std::to_string(release.minor);
  if (release.patch) text += "." + std::to_string(*release.patch);
  return text;
}

std::string describe(Bound bound) {
  return bound.is_nightly() ? to_string(bound.date())
                            : describe(bound.release());
}

std::string describe(const Expr& expr);

std::string describe_list(const char* name, const std::vector<Expr>& list) {
  std::string text = std::string(name) + "(";
  for (std::size_t i = 0; i < list.size(); ++i) {
    text += (i == 0 ? "" : ", ") + describe(list[i]);
  }
  return text + ")";
}

// The canonical source form of a parsed selector.
std::string describe(const Expr& expr) {
  const Expr::Variant& v = expr.variant();
  if (std::holds_alternative<Expr::Stable>(v)) return "stable";
  if (std::holds_alternative<Expr::Beta>(v)) return "beta";
  if (std::holds_alternative<Expr::Nightly>(v)) return "nightly";
  if (auto* f = std::get_if<Expr::NightlyDate>(&v)) {
    return "nightly(" + to_string(f->date) + ")";
  }
  if (auto* f = std::get_if<Expr::Since>(&v)) {
    return "since(" + describe(f->bound) + ")";
  }
  if (auto* f = std::get_if<Expr::Before>(&v)) {
    return "before(" + describe(f->bound) + ")";
  }
  if (auto* f = std::get_if<Expr::StableRelease>(&v)) {
    return "stable(" + describe(f->release) + ")";
  }
  if (auto* f = std::get_if<Expr::Not>(&v)) {
    return "not(" + describe(*f->operand) + ")";
  }
  if (auto* f = std::get_if<Expr::Any>(&v)) {
    return describe_list("any", f->operands);
  }
  return describe_list("all", std::get<Expr::All>(v).operands);
}

// What remains in the cursor, printed; empty when nothing does.
std::string rest(IterImpl& cursor) {
  const std::string text = to_string(collect(cursor));
  return text.empty() ? "" : " | rest " + text;
}

// Parses `text` and describes the selector and what follows it, or the
// error and the source text it spans.
std::string parsed(std::string_view text) {
  SourceMap map;
  IterImpl cursor(testing::lex(map, text));
  Result<Expr> expr = expr::parse(cursor, PinnedEnvironment());
  if (!expr) {
    const Error& error = expr.error();
    return "error `" + error.message() + "` at `" +
           map.covered(error.begin(), error.end()) + "`";
  }
  return describe(*expr) + rest(cursor);
}

std::string repeated(std::string_view piece, int times) {
  std::string text;
  text.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(ExprEval, AgainstFourCompilers) {
  const Version stable{Channel::Stable(), 93, 1};
  const Version beta{Channel::Beta(), 94, 0};
  const Version nightly{Channel::Nightly({2025, 11, 20}), 94, 0};
  const Version dev{Channel::Dev(), 95, 0};
  struct Case {
    const char* selector;
    bool stable, beta, nightly, dev;
  };
  const Case cases[] = {
      {"stable", true, false, false, false},
      {"beta", false, true, false, false},
      {"nightly", false, false, true, true},
      {"nightly(2025-11-20)", false, false, true, false},
      {"nightly(2025-11-21)", false, false, false, false},
      {"stable(1.93)", true, false, false, false},
      {"stable(1.93.0)", false, false, false, false},
      {"stable(1.93.1)", true, false, false, false},
      {"stable(1.94)", false, false, false, false},
      {"since(1.93)", true, true, true, true},
      {"since(1.93.2)", false, true, true, true},
      {"since(1.95)", false, false, false, true},
      {"before(1.94)", true, false, false, false},
      {"before(1.93.1)", false, false, false, false},
      {"since(2025-06-01)", false, false, true, true},
      {"since(2025-11-20)", false, false, true, true},
      {"since(2025-11-21)", false, false, false, true},
      {"before(2025-06-01)", true, true, false, false},
      {"not(stable)", false, true, true, true},
      {"not(not(stable))", true, false, false, false},
      {"all(since(1.90), before(1.94))", true, false, false, false},
      {"any(stable, beta)", true, true, false, false},
      {"any(beta, nightly(2025-11-20), since(1.95))", false, true, true, true},
      {"all(nightly, not(nightly(2025-11-20)))", false, false, false, true},
      {"any()", false, false, false, false},
      {"all()", true, true, true, true},
  };
  for (const Case& c : cases) {
    SourceMap map;
    IterImpl cursor(testing::lex(map, c.selector));
    Result<Expr> expr = expr::parse(cursor, PinnedEnvironment());
    ASSERT_TRUE(expr) << c.selector << ": " << expr.error().message();
    ASSERT_EQ(cursor.peek(), nullptr) << c.selector;
    EXPECT_EQ(expr->eval(stable), c.stable) << c.selector << " on stable";
    EXPECT_EQ(expr->eval(beta), c.beta) << c.selector << " on beta";
    EXPECT_EQ(expr->eval(nightly), c.nightly) << c.selector << " on nightly";
    EXPECT_EQ(expr->eval(dev), c.dev) << c.selector << " on dev";
  }
}

TEST(ExprParse, AcceptsEveryFormAndLeavesWhatFollows) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"stable", "stable"},
      {"stable(1.80)", "stable(1.80)"},
      {"stable(1.80.1,)", "stable(1.80.1)"},
      {"beta", "beta"},
      {"nightly", "nightly"},
      {"nightly(2025-01-01)", "nightly(2025-01-01)"},
      {"nightly(2025-1-1,)", "nightly(2025-01-01)"},
      {"since(1.36)", "since(1.36)"},
      {"since(1.36,)", "since(1.36)"},
      {"before(2025-01-01)", "before(2025-01-01)"},
      {"not(stable)", "not(stable)"},
      {"not(stable,)", "not(stable)"},
      {"any()", "any()"},
      {"all()", "all()"},
      {"any(stable,)", "any(stable)"},
      {"all(nightly, beta, stable)", "all(nightly, beta, stable)"},
      {"any(beta, not(nightly(2025-01-01)), all(since(1.36), before(1.40.1)))",
       "any(beta, not(nightly(2025-01-01)), all(since(1.36), before(1.40.1)))"},
      // Invisible groups read as if they were not there.
      {"⟦since⟧ ⟦(1.36)⟧", "since(1.36)"},
      {"any(⟦stable, beta⟧,)", "any(stable, beta)"},
      {"not(⟦⟦beta⟧⟧)", "not(beta)"},
      // One selector is read; the caller judges the rest.
      {"stable x", "stable | rest x"},
      {"stable[1.80]", "stable | rest [1.80]"},
      {"stable{1.80}", "stable | rest {1.80}"},
      {"nightly[2025-01-01]", "nightly | rest [2025 - 01 - 01]"},
      {"beta(1.2)", "beta | rest (1.2)"},
      {"since(1.36), stable", "since(1.36) | rest , stable"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

constexpr const char* KEYWORDS =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, "
    "`any`, `all`";

TEST(ExprParse, RejectsWithTheMessageAndSpanOfTheFault) {
  struct Case {
    const char* input;
    std::string message;
    const char* at;
  };
  const Case cases[] = {
      // No selector where one belongs.
      {"", KEYWORDS, "<call site>"},
      {"⟦⟧", KEYWORDS, "<call site>"},
      {"not()", KEYWORDS, "<call site>"},
      {"1.36", KEYWORDS, "1.36"},
      {"Stable", KEYWORDS, "Stable"},
      {"NOT(stable)", KEYWORDS, "NOT"},
      {"r#stable", KEYWORDS, "r#stable"},
      {"(stable)", KEYWORDS, "(stable)"},
      {"-", KEYWORDS, "-"},
      {"any(,)", KEYWORDS, ","},
      {"any(,stable)", KEYWORDS, ","},
      {"all(stable, 1.36)", KEYWORDS, "1.36"},
      // Required parentheses.
      {"since", "expected `(` after `since`", "since"},
      {"before", "expected `(` after `before`", "before"},
      {"not", "expected `(` after `not`", "not"},
      {"any", "expected `(` after `any`", "any"},
      {"all", "expected `(` after `all`", "all"},
      {"since[1.36]", "expected `(`", "[1.36]"},
      {"since 1.36", "expected `(`", "1.36"},
      {"any{stable}", "expected `(`", "{stable}"},
      {"not stable", "expected `(`", "stable"},
      {"any(since)", "expected `(` after `since`", "since"},
      // Surplus inside parentheses.
      {"not(stable, beta)", "unexpected token", "beta"},
      {"not(beta(1.2))", "unexpected token", "(1.2)"},
      {"since(1.36, 1.37)", "unexpected token", "1.37"},
      {"since(1.36 x)", "unexpected token", "x"},
      {"before(2025-01-01 2025)", "unexpected token", "2025"},
      {"stable(1.80 x)", "unexpected token", "x"},
      {"nightly(2025-01-01, x)", "unexpected token", "x"},
      {"not(stable stable)", "unexpected token", "stable"},
      // Missing separators in lists.
      {"any(stable beta)", "expected `,`", "beta"},
      {"all(beta(1.2))", "expected `,`", "(1.2)"},
      {"any(stable; beta)", "expected `,`", ";"},
      // The value readers' own messages, unchanged through every level.
      {"stable()", "expected rustc release number, like 1.31", "()"},
      {"stable(1.65536)", "expected rustc release number, like 1.31",
       "1.65536"},
      {"nightly()", "expected nightly date, like 2025-02-25", "()"},
      {"nightly(2025-13-01)", "expected nightly date, like 2025-02-25",
       "2025-13-01"},
      {"since(2.0)", "expected rustc release number, like 1.31", "2.0"},
      {"since(1)", "expected nightly date, like 2025-02-25", "1"},
      {"since()",
       "expected rustc release number like 1.85, or nightly date like "
       "2025-02-25",
       "()"},
      {"before(foo bar)",
       "expected rustc release number like 1.85, or nightly date like "
       "2025-02-25",
       "foo bar"},
      {"any(stable, not(all(since(1.36 x))))", "unexpected token", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed(c.input), "error `" + c.message + "` at `" + c.at + "`")
        << c.input;
  }
}

// Several tokens print alike; these errors must land on one of them in
// particular, shown by the source text from the start up to the error.
TEST(ExprParse, ErrorsLandOnTheOffendingOneOfAlikeTokens) {
  struct Case {
    const char* input;
    const char* up_to_error;
  };
  const Case cases[] = {
      {"any(stable,,beta)", "any(stable,,"},
      {"any(stable, beta,,)", "any(stable, beta,,"},
      {"since(1.36,,)", "since(1.36,,"},
      {"not(stable, stable)", "not(stable, stable"},
      {"any(any(stable) any(beta))", "any(any(stable) any"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    TokenStream stream = testing::lex(map, c.input);
    IterImpl first(stream);
    const Span start = first.next()->span();
    IterImpl cursor(stream);
    Result<Expr> expr = expr::parse(cursor, PinnedEnvironment());
    ASSERT_FALSE(expr) << c.input;
    EXPECT_EQ(map.covered(start, expr.error().end()), c.up_to_error) << c.input;
  }
}

TEST(ExprNesting, ParsesAndEvaluatesAtTheLimit) {
  const int limit = expr::MAX_DEPTH;
  const Version stable{Channel::Stable(), 93, 1};
  const Version beta{Channel::Beta(), 94, 0};
  struct Case {
    std::string input;
    bool on_stable;
    bool on_beta;
  };
  const Case cases[] = {
      // An even number of negations keeps the operand's value.
      {repeated("not(", limit) + "stable" + repeated(")", limit), true, false},
      {repeated("any(beta, ", limit) + "stable" + repeated(")", limit), true,
       true},
      {repeated("all(", limit) + "since(1.93.2)" + repeated(")", limit), false,
       true},
      // since and stable are no levels of their own.
      {repeated("not(", limit) + "since(1.36)" + repeated(")", limit), true,
       true},
  };
  for (const Case& c : cases) {
    SourceMap map;
    IterImpl cursor(testing::lex(map, c.input));
    Result<Expr> expr = expr::parse(cursor, PinnedEnvironment());
    ASSERT_TRUE(expr) << expr.error().message();
    EXPECT_EQ(cursor.peek(), nullptr);
    EXPECT_EQ(expr->eval(stable), c.on_stable);
    EXPECT_EQ(expr->eval(beta), c.on_beta);
  }
}

TEST(ExprNesting, FailsAtTheKeywordThatCrossesTheLimit) {
  const int limit = expr::MAX_DEPTH;
  const std::string message =
      "selector nested too deeply, the limit is 256 levels";
  struct Case {
    std::string input;
    std::string up_to_error;
  };
  const Case cases[] = {
      {repeated("not(", limit + 1) + "stable" + repeated(")", limit + 1),
       repeated("not(", limit) + "not"},
      {repeated("any(stable, ", limit) + "all(beta)" + repeated(")", limit),
       repeated("any(stable, ", limit) + "all"},
      {repeated("not(any(", limit / 2) + "not" + repeated("))", limit / 2),
       repeated("not(any(", limit / 2) + "not"},
      // Far deeper than any stack allows for recursion: still one clean
      // error.
      {repeated("not(", 100000) + "stable" + repeated(")", 100000),
       repeated("not(", limit) + "not"},
      {repeated("all(", 100000) + repeated(")", 100000),
       repeated("all(", limit) + "all"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    TokenStream stream = testing::lex(map, c.input);
    IterImpl first(stream);
    const Span start = first.next()->span();
    IterImpl cursor(stream);
    Result<Expr> expr = expr::parse(cursor, PinnedEnvironment());
    ASSERT_FALSE(expr);
    EXPECT_EQ(expr.error().message(), message);
    EXPECT_EQ(expr.error().begin(), expr.error().end());
    EXPECT_EQ(map.covered(start, expr.error().end()), c.up_to_error);
  }
}

TEST(ExprNesting, LimitsDepthNotLength) {
  const std::string input = "any(" + repeated("not(stable), ", 10000) + "beta)";
  SourceMap map;
  IterImpl cursor(testing::lex(map, input));
  Result<Expr> expr = expr::parse(cursor, PinnedEnvironment());
  ASSERT_TRUE(expr) << expr.error().message();
  EXPECT_EQ(std::get<Expr::Any>(expr->variant()).operands.size(), 10001u);
  EXPECT_TRUE(expr->eval(Version{Channel::Beta(), 94, 0}));
  EXPECT_FALSE(expr->eval(Version{Channel::Stable(), 93, 1}));
}

}  // namespace
}  // namespace tollgate
