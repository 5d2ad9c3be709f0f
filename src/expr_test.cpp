// Tests of selector expressions: evaluation against four compilers, the
// accepted and rejected forms with their messages and spans, the nesting
// limit, the form readers called directly, and handles that name nothing.
#include "expr.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_support.h"

namespace tollgate {
namespace {

using testing::str;

// Today's date as the edge renders it into messages in these tests.
constexpr Str TODAY = "2025-02-25";

std::string date_text(Date date) { return testing::str(text_of(date).str()); }

std::string describe(Release release) {
  std::string text = "1." + std::to_string(release.minor);
  if (release.patch) text += "." + std::to_string(*release.patch);
  return text;
}

std::string describe(Bound bound) {
  return bound.is_nightly ? date_text(bound.date) : describe(bound.release);
}

std::string describe(const Exprs& exprs, Expr expr);

std::string describe_list(const char* name, const Exprs& exprs,
                          const ExprNode& list) {
  std::string text = std::string(name) + "(";
  for (uint32_t i = list.first; i != NO_INDEX; i = exprs.node(Expr{i}).next) {
    text += (i == list.first ? "" : ", ") + describe(exprs, Expr{i});
  }
  return text + ")";
}

// The canonical source form of a parsed selector.
std::string describe(const Exprs& exprs, Expr expr) {
  const ExprNode& node = exprs.node(expr);
  switch (node.kind) {
    case ExprNode::Kind::Stable: return "stable";
    case ExprNode::Kind::Beta: return "beta";
    case ExprNode::Kind::Nightly: return "nightly";
    case ExprNode::Kind::NightlyDate:
      return "nightly(" + date_text(node.date) + ")";
    case ExprNode::Kind::Since: return "since(" + describe(node.bound) + ")";
    case ExprNode::Kind::Before: return "before(" + describe(node.bound) + ")";
    case ExprNode::Kind::StableRelease:
      return "stable(" + describe(node.release) + ")";
    case ExprNode::Kind::Not:
      // One operand, and only one.
      return describe_list("not", exprs, node);
    case ExprNode::Kind::Any: return describe_list("any", exprs, node);
    case ExprNode::Kind::All: return describe_list("all", exprs, node);
  }
  return "<invalid kind>";
}

// The operands of a not/any/all node.
std::size_t operand_count(const Exprs& exprs, Expr expr) {
  std::size_t count = 0;
  for (uint32_t i = exprs.node(expr).first; i != NO_INDEX;
       i = exprs.node(Expr{i}).next) {
    ++count;
  }
  return count;
}

// The entry of the keyword table named `name`.
const expr::Form& form(std::string_view name) {
  for (const expr::Form& form : expr::FORMS) {
    if (str(form.name) == name) return form;
  }
  ADD_FAILURE() << "no form named " << name;
  return expr::FORMS[0];
}

// One reading of source text, and all it needs kept alive: the tokens, the
// nodes, the cursor and what is left in it.
class Reading {
 public:
  // One whole selector, as expr::parse reads it.
  explicit Reading(std::string_view text)
      : stream_(tokens_.lex(text)),
        cursor_(tokens_.arena, stream_),
        result_(expr::parse(cursor_, exprs_)) {}
  // `form` read directly, as the declaration table reads it: with a
  // keyword it carries (at the call site) and a cursor on `arguments`.
  Reading(const expr::Form& form, Str keyword, std::string_view arguments)
      : stream_(tokens_.lex(arguments)),
        cursor_(tokens_.arena, stream_),
        result_(expr::parse_form(form, Keyword{keyword, Span::call_site()},
                                 cursor_, exprs_)) {}

  const Result<Expr>& result() const { return result_; }
  const Exprs& exprs() const { return exprs_; }
  IterImpl& cursor() { return cursor_; }
  bool holds(Version version) const { return eval(exprs_, *result_, version); }

  // The selector read and what follows it, or the error as the user sees
  // it: the message and the source text it spans.
  std::string outcome() {
    Arena& arena = tokens_.arena;
    if (arena.failed()) return std::string("failed arena: ") + arena.failure();
    if (!result_) {
      const Error& error = result_.error();
      return std::string(error.fault ? "fault `" : "error `") + shown(error) +
             "` at `" + tokens_.map.covered(error.begin, error.end) + "`";
    }
    const std::string rest = tokens_.print(collect(cursor_));
    return describe(exprs_, *result_) + (rest.empty() ? "" : " | rest " + rest);
  }

  // The source text from the first tree to the end of the error.
  std::string up_to_error() {
    if (result_) return "<no error>";
    IterImpl first(tokens_.arena, stream_);
    const Span start = tokens_.arena.span(first.next());
    return tokens_.map.covered(start, result_.error().end);
  }

 private:
  // The message as the user reads it: the error rendered as compile_error!,
  // whose string literal is the last tree, inside the braces.
  std::string shown(const Error& error) {
    Arena& arena = tokens_.arena;
    const TokenStream rendered = into_compile_error(arena, error, TODAY);
    const TokenTree braces = arena.at(rendered, 2);
    return tokens_.text(arena.at(arena.contents(braces), 0));
  }

  testing::Tokens tokens_;
  TokenStream stream_;
  Exprs exprs_;
  IterImpl cursor_;
  Result<Expr> result_;
};

std::string parsed(std::string_view text) { return Reading(text).outcome(); }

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
    Reading reading(c.selector);
    ASSERT_TRUE(reading.result()) << reading.outcome();
    ASSERT_FALSE(reading.cursor().peek()) << c.selector;
    EXPECT_EQ(reading.holds(stable), c.stable) << c.selector << " on stable";
    EXPECT_EQ(reading.holds(beta), c.beta) << c.selector << " on beta";
    EXPECT_EQ(reading.holds(nightly), c.nightly) << c.selector << " on nightly";
    EXPECT_EQ(reading.holds(dev), c.dev) << c.selector << " on dev";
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
    EXPECT_EQ(Reading(c.input).up_to_error(), c.up_to_error) << c.input;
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
    Reading reading(c.input);
    ASSERT_TRUE(reading.result()) << reading.outcome();
    EXPECT_FALSE(reading.cursor().peek());
    EXPECT_EQ(reading.holds(stable), c.on_stable);
    EXPECT_EQ(reading.holds(beta), c.on_beta);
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
    Reading reading(c.input);
    ASSERT_FALSE(reading.result());
    const Error& error = reading.result().error();
    EXPECT_EQ(str(error.message), message);
    EXPECT_FALSE(error.fault);
    EXPECT_EQ(error.begin, error.end);
    EXPECT_EQ(reading.up_to_error(), c.up_to_error);
  }
}

TEST(ExprNesting, LimitsDepthNotLength) {
  const std::string input = "any(" + repeated("not(stable), ", 10000) + "beta)";
  Reading reading(input);
  ASSERT_TRUE(reading.result()) << reading.outcome();
  const Expr any = *reading.result();
  ASSERT_EQ(reading.exprs().node(any).kind, ExprNode::Kind::Any);
  EXPECT_EQ(operand_count(reading.exprs(), any), 10001u);
  EXPECT_TRUE(reading.holds(Version{Channel::Beta(), 94, 0}));
  EXPECT_FALSE(reading.holds(Version{Channel::Stable(), 93, 1}));
}

// The message for a missing keyword lists the table's keywords, in its
// order, and every one of them reads as a selector of its own kind.
TEST(ExprForms, TheTableIsTheGrammarsKeywords) {
  std::string listed = "expected one of ";
  for (const expr::Form& entry : expr::FORMS) {
    if (&entry != expr::FORMS) listed += ", ";
    listed += "`" + str(entry.name) + "`";
    const bool bound = entry.kind == ExprNode::Kind::Since ||
                       entry.kind == ExprNode::Kind::Before;
    const bool one_operand = entry.kind == ExprNode::Kind::Not;
    const std::string text = str(entry.name) + (bound         ? "(1.40)"
                                                : one_operand ? "(beta)"
                                                : entry.nests ? "()"
                                                              : "");
    Reading reading(text);
    ASSERT_TRUE(reading.result()) << reading.outcome();
    EXPECT_EQ(reading.exprs().node(*reading.result()).kind, entry.kind) << text;
    const bool nests = entry.kind == ExprNode::Kind::Not ||
                       entry.kind == ExprNode::Kind::Any ||
                       entry.kind == ExprNode::Kind::All;
    EXPECT_EQ(entry.nests, nests) << text;
  }
  EXPECT_EQ(listed, KEYWORDS);
}

// The declaration table reads a form directly, with the keyword it carries
// at the call site and a cursor on what follows it.
TEST(ExprFormReaders, ReadTheirFormFromJustAfterTheKeyword) {
  struct Case {
    const expr::Form& form;
    Str keyword;
    const char* arguments;
    std::string expected;
  };
  const std::string bound_message =
      "expected rustc release number like 1.85, or nightly date like "
      "2025-02-25";
  const Case cases[] = {
      // Nothing after the keyword: the forms whose parentheses are required
      // fail at the keyword, the others are their bare form.
      {form("since"), "since", "",
       "error `expected `(` after `since`` at `<call site>`"},
      {form("before"), "before", "",
       "error `expected `(` after `before`` at `<call site>`"},
      {form("not"), "not", "",
       "error `expected `(` after `not`` at `<call site>`"},
      {form("any"), "any", "",
       "error `expected `(` after `any`` at `<call site>`"},
      {form("all"), "all", "",
       "error `expected `(` after `all`` at `<call site>`"},
      {form("stable"), "stable", "", "stable"},
      {form("beta"), "beta", "", "beta"},
      {form("nightly"), "nightly", "", "nightly"},
      // Each reads its parentheses and leaves what follows.
      {form("since"), "since", "(1.40) x", "since(1.40) | rest x"},
      {form("before"), "before", "(2025-01-01)", "before(2025-01-01)"},
      {form("stable"), "stable", "(1.61,)", "stable(1.61)"},
      {form("nightly"), "nightly", "(2025-01-01)", "nightly(2025-01-01)"},
      {form("not"), "not", "(beta) x", "not(beta) | rest x"},
      {form("any"), "any", "(stable, beta)", "any(stable, beta)"},
      {form("all"), "all", "()", "all()"},
      // beta has no parentheses: a group after it is left for the caller,
      // and so is one of the wrong kind after stable.
      {form("beta"), "beta", "(1.0)", "beta | rest (1.0)"},
      {form("stable"), "stable", "[1.61]", "stable | rest [1.61]"},
      // What follows the keyword is judged as after a keyword in a selector.
      {form("since"), "since", "[1.40]", "error `expected `(`` at `[1.40]`"},
      {form("since"), "since", "()", "error `" + bound_message + "` at `()`"},
      {form("not"), "not", "()",
       "error `" + std::string(KEYWORDS) + "` at `<call site>`"},
      {form("not"), "not", "(stable, beta)",
       "error `unexpected token` at `beta`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reading(c.form, c.keyword, c.arguments).outcome(), c.expected)
        << str(c.keyword) << " " << c.arguments;
  }
}

// The keyword's own text and span go into the message, whatever they are.
TEST(ExprFormReaders, NameTheKeywordTheyAreGiven) {
  testing::Tokens tokens;
  IterImpl keywords(tokens.arena, tokens.lex("since"));
  const TokenTree since = keywords.next();
  IterImpl cursor(tokens.arena, TokenStream());
  Exprs exprs;
  const Result<Expr> expr = expr::parse_form(
      form("since"),
      Keyword{tokens.arena.tree(since).text, tokens.arena.span(since)}, cursor,
      exprs);
  ASSERT_FALSE(expr);
  EXPECT_EQ(str(expr.error().message), "expected `(` after `since`");
  EXPECT_EQ(tokens.map.covered(expr.error().begin, expr.error().end), "since");

  EXPECT_EQ(Reading(form("before"), "until", "").outcome(),
            "error `expected `(` after `until`` at `<call site>`");
}

// A not/any/all read directly is the outermost form: one level of the limit.
TEST(ExprFormReaders, CountTheirOwnFormAsALevel) {
  const int limit = expr::MAX_DEPTH;
  const Version stable{Channel::Stable(), 93, 1};
  struct Case {
    const expr::Form& form;
    Str keyword;
    const char* innermost;
    bool on_stable;
  };
  const Case cases[] = {
      {form("not"), "not", "stable", true},  // 256 negations
      {form("any"), "any", "stable", false},
      {form("all"), "all", "beta", true},
  };
  for (const Case& c : cases) {
    const std::string within =
        "(" + repeated("not(", limit - 1) + c.innermost + repeated(")", limit);
    Reading at_limit(c.form, c.keyword, within);
    ASSERT_TRUE(at_limit.result()) << at_limit.outcome();
    EXPECT_EQ(at_limit.holds(stable), c.on_stable) << str(c.keyword);

    const std::string beyond =
        "(" + repeated("not(", limit) + c.innermost + repeated(")", limit + 1);
    Reading too_deep(c.form, c.keyword, beyond);
    EXPECT_EQ(too_deep.outcome(),
              "error `selector nested too deeply, the limit is 256 levels` "
              "at `not`")
        << str(c.keyword);
    EXPECT_EQ(too_deep.up_to_error(), "(" + repeated("not(", limit - 1) + "not")
        << str(c.keyword);
  }
}

// A handle that names no node reads as a neutral node: `stable`, with no
// operands and nothing after it.
TEST(Exprs, AHandleThatNamesNothingReadsAsANeutralNode) {
  const Version stable{Channel::Stable(), 93, 1};
  const Version beta{Channel::Beta(), 94, 0};
  Exprs exprs;
  ExprNode beta_node;
  beta_node.kind = ExprNode::Kind::Beta;
  const Result<Expr> added = exprs.add(beta_node);
  ASSERT_TRUE(added);
  for (const Expr missing :
       {Expr{}, Expr{added->index + 1}, Expr{NO_INDEX - 1}}) {
    const ExprNode& node = exprs.node(missing);
    EXPECT_EQ(node.kind, ExprNode::Kind::Stable) << missing.index;
    EXPECT_EQ(node.first, NO_INDEX) << missing.index;
    EXPECT_EQ(node.next, NO_INDEX) << missing.index;
    EXPECT_TRUE(eval(exprs, missing, stable)) << missing.index;
    EXPECT_FALSE(eval(exprs, missing, beta)) << missing.index;
  }

  // Linking under a parent that names nothing changes no node.
  exprs.link(Expr{}, Expr{}, *added);
  exprs.link(Expr{42}, Expr{}, *added);
  EXPECT_EQ(exprs.node(*added).next, NO_INDEX);
  EXPECT_EQ(exprs.node(Expr{}).first, NO_INDEX);

  // Operands that name nothing read as that neutral node too.
  ExprNode dangling;
  dangling.kind = ExprNode::Kind::Not;
  dangling.first = 42;
  const Result<Expr> negation = exprs.add(dangling);
  ASSERT_TRUE(negation);
  EXPECT_FALSE(eval(exprs, *negation, stable));
  EXPECT_TRUE(eval(exprs, *negation, beta));
  dangling.kind = ExprNode::Kind::All;
  const Result<Expr> all = exprs.add(dangling);
  ASSERT_TRUE(all);
  EXPECT_TRUE(eval(exprs, *all, stable));
  EXPECT_FALSE(eval(exprs, *all, beta));
}

// Nodes linked by hand into a cycle end the evaluation instead of hanging
// or overflowing the stack: through an operand, and through a sibling.
TEST(Exprs, ACycleLinkedByHandEndsTheEvaluation) {
  const Version stable{Channel::Stable(), 93, 1};
  Exprs exprs;
  ExprNode node;
  node.kind = ExprNode::Kind::Not;
  node.first = 0;  // itself
  const Result<Expr> negation = exprs.add(node);
  ASSERT_TRUE(negation);
  EXPECT_FALSE(eval(exprs, *negation, stable));

  node.kind = ExprNode::Kind::Any;
  node.first = 2;  // the `beta` below, whose next is itself
  const Result<Expr> any = exprs.add(node);
  ExprNode beta;
  beta.kind = ExprNode::Kind::Beta;
  beta.next = 2;
  const Result<Expr> looping = exprs.add(beta);
  ASSERT_TRUE(any && looping && looping->index == 2);
  EXPECT_FALSE(eval(exprs, *any, stable));
  node.kind = ExprNode::Kind::All;
  const Result<Expr> all = exprs.add(node);
  ASSERT_TRUE(all);
  EXPECT_FALSE(eval(exprs, *all, Version{Channel::Beta(), 94, 0}));
}

}  // namespace
}  // namespace tollgate
