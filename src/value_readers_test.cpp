// Tests of the readers of release numbers, nightly dates and bounds: what
// they accept, where they stop, and their messages with the spans they cover.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_support.h"
#include "time.h"
#include "values.h"

namespace tollgate {
namespace {

// Today's date as the edge renders it into messages in these tests.
constexpr Str TODAY = "2025-02-25";

std::string date_text(Date date) { return testing::str(text_of(date).str()); }

std::string describe(Release release) {
  std::string text = "1." + std::to_string(release.minor);
  if (release.patch) text += "." + std::to_string(*release.patch);
  return text;
}

std::string describe(Date date) { return date_text(date); }

std::string describe(Bound bound) {
  return bound.is_nightly ? "date " + date_text(bound.date)
                          : "release " + describe(bound.release);
}

// The message as the user reads it: the error rendered as compile_error!,
// whose string literal is the last tree, inside the braces.
std::string shown(testing::Tokens& tokens, const Error& error, Str today) {
  Arena& arena = tokens.arena;
  const TokenStream rendered = into_compile_error(arena, error, today);
  const TokenTree braces = arena.at(rendered, 2);
  return tokens.text(arena.at(arena.contents(braces), 0));
}

// The error as the user sees it: message and the source text it spans.
std::string describe_error(testing::Tokens& tokens, const Error& error,
                           Str today = TODAY) {
  return std::string(error.fault ? "fault `" : "error `") +
         shown(tokens, error, today) + "` at `" +
         tokens.map.covered(error.begin, error.end) + "`";
}

// What is left in the cursor, printed; empty when nothing is.
std::string rest(testing::Tokens& tokens, IterImpl& cursor) {
  const std::string text = tokens.print(collect(cursor));
  return text.empty() ? "" : " | rest " + text;
}

// Runs `read` on the contents of the parenthesised group `argument` and
// describes the value and the rest, or the error and the text it spans.
template <class Read>
std::string run(std::string_view argument, Read read, Str today = TODAY) {
  testing::Tokens tokens;
  Arena& arena = tokens.arena;
  IterImpl outer(arena, tokens.lex(argument));
  const TokenTree group = outer.next();
  if (!arena.is_group(group, Delimiter::Parenthesis)) {
    return "<no group in fixture>";
  }
  IterImpl cursor(arena, arena.contents(group));
  const auto result = read(group, cursor);
  if (arena.failed()) return std::string("failed arena: ") + arena.failure();
  if (!result) return describe_error(tokens, result.error(), today);
  return describe(*result) + rest(tokens, cursor);
}

// What a reader leaves in the cursor whether it reads a value or fails.
template <class Read>
std::string run_leaving(std::string_view argument, Read read) {
  testing::Tokens tokens;
  IterImpl outer(tokens.arena, tokens.lex(argument));
  const TokenTree group = outer.next();
  IterImpl cursor(tokens.arena, tokens.arena.contents(group));
  const auto result = read(group, cursor);
  return (result ? describe(*result) : "error") + rest(tokens, cursor);
}

struct Case {
  const char* argument;
  const char* expected;
};

constexpr const char* NOT_A_RELEASE =
    "error `expected rustc release number, like 1.31` at ";
constexpr const char* NOT_A_DATE =
    "error `expected nightly date, like 2025-02-25` at ";
constexpr const char* NOT_A_BOUND =
    "error `expected rustc release number like 1.85, or nightly date like "
    "2025-02-25` at ";

std::string fails(const char* message, const char* covered) {
  return std::string(message) + "`" + covered + "`";
}

TEST(ReleaseParse, AcceptsOneOrTwoDottedNumbersWithin16Bits) {
  const Case accepted[] = {
      {"(1.36)", "1.36"},
      {"(1.36.0)", "1.36.0"},
      {"(1.0)", "1.0"},
      {"(1.031)", "1.31"},  // leading zeros
      {"(1.36 . 0)", "1.36.0"},
      {"(1.65535.65535)", "1.65535.65535"},
      {"(⟦1.36⟧ . ⟦0⟧)", "1.36.0"},
      // The reader stops after the value and leaves the rest.
      {"(1.36 x)", "1.36 | rest x"},
      {"(1.36,)", "1.36 | rest ,"},
      {"(1.36.0 .)", "1.36.0 | rest ."},
  };
  for (const Case& c : accepted) {
    EXPECT_EQ(run(c.argument, release::parse), c.expected) << c.argument;
  }
}

TEST(ReleaseParse, RejectsAnythingElseOverTheWholeArgument) {
  const Case rejected[] = {
      {"(1.65536)", "1.65536"},        // minor beyond 16 bits
      {"(1.36.65536)", "1.36.65536"},  // patch beyond 16 bits
      {"(2.0)", "2.0"},                // not 1.
      {"(1)", "1"},                    // no dot
      {"(1.)", "1."},                  // no minor
      {"(1.36.)", "1.36."},            // dot with no patch
      {"(1.36.x)", "1.36.x"},          // patch not a literal
      {"(1.36.\"0\")", "1.36.\"0\""},  // patch not a plain number
      {"(1.36.0u16)", "1.36.0u16"},    // suffix on the patch
      {"(1.36.0.1)", "1.36.0.1"},      // patch literal 0.1
      {"(1.36f32)", "1.36f32"},        // suffix on the minor
      {"(1.3_6)", "1.3_6"},            // digits only
      {"(\"1.36\")", "\"1.36\""},      // quotes are part of the text
      {"(-1.36)", "-1.36"},            // not a literal
      {"(a b c)", "a b c"},            // first to last tree
      {"()", "()"},                    // the group itself when empty
  };
  for (const Case& c : rejected) {
    EXPECT_EQ(run(c.argument, release::parse), fails(NOT_A_RELEASE, c.expected))
        << c.argument;
  }
}

// A reader stops where its value ends, and where it failed.
TEST(ReleaseParse, LeavesWhatFollowsTheValue) {
  EXPECT_EQ(run_leaving("(1.36 . 0 x)", release::parse), "1.36.0 | rest x");
  EXPECT_EQ(run_leaving("(1.36 , 0)", release::parse), "1.36 | rest , 0");
  EXPECT_EQ(run_leaving("(1.36 . x y)", release::parse), "error | rest y");
  EXPECT_EQ(run_leaving("(2.0 . 0)", release::parse), "error | rest . 0");
  EXPECT_EQ(run_leaving("()", release::parse), "error");
}

// The numbers are judged only once all five tokens are read.
TEST(DateParse, ReadsFiveTokensBeforeJudgingTheNumbers) {
  EXPECT_EQ(run_leaving("(2025-01-01 x)", date::parse), "2025-01-01 | rest x");
  EXPECT_EQ(run_leaving("(3000-01-01 x)", date::parse), "error | rest x");
  EXPECT_EQ(run_leaving("(2025-01 x)", date::parse), "error");
  EXPECT_EQ(run_leaving("(2025 / 01 x)", date::parse), "error | rest 01 x");
  EXPECT_EQ(run_leaving("()", date::parse), "error");
}

TEST(DateParse, AcceptsThreeNumbersWithinTheirRanges) {
  const Case accepted[] = {
      {"(2025-01-01)", "2025-01-01"},
      {"(2025-1-1)", "2025-01-01"},
      {"(2025-02-31)", "2025-02-31"},  // not checked against the month
      {"(2025-00-00)", "2025-00-00"},  // zero passes
      {"(0-0-0)", "0000-00-00"},
      {"(2999-12-31)", "2999-12-31"},
      {"(02025-012-031)", "2025-12-31"},
      {"(⟦2025 - 01⟧ - ⟦01⟧)", "2025-01-01"},
      {"(2025-01-01,)", "2025-01-01 | rest ,"},
      {"(2025-01-01 x)", "2025-01-01 | rest x"},
  };
  for (const Case& c : accepted) {
    EXPECT_EQ(run(c.argument, date::parse), c.expected) << c.argument;
  }
}

TEST(DateParse, RejectsAnythingElseShowingTodaysDate) {
  const Case rejected[] = {
      {"(3000-01-01)", "3000-01-01"},
      {"(2025-13-01)", "2025-13-01"},
      {"(2025-01-32)", "2025-01-32"},
      {"(2025-01)", "2025-01"},
      {"(2025)", "2025"},
      {"(18446744073709551616-01-01)", "18446744073709551616-01-01"},
      {"(2025-01-18446744073709551617)", "2025-01-18446744073709551617"},
      {"(2025u16-01-01)", "2025u16-01-01"},
      {"(2025-01-1.5)", "2025-01-1.5"},
      {"(2025/01/01)", "2025/01/01"},
      {"(2025--01-01)", "2025--01-01"},
      {"(2025-x-01)", "2025-x-01"},
      {"(\"2025\"-01-01)", "\"2025\"-01-01"},
      {"()", "()"},
  };
  for (const Case& c : rejected) {
    EXPECT_EQ(run(c.argument, date::parse), fails(NOT_A_DATE, c.expected))
        << c.argument;
  }
}

// The error record as a reader leaves it, before rendering: its message and
// whether today's date goes into it.
template <class Read>
std::string unrendered(std::string_view argument, Read read) {
  testing::Tokens tokens;
  IterImpl outer(tokens.arena, tokens.lex(argument));
  const TokenTree group = outer.next();
  IterImpl cursor(tokens.arena, tokens.arena.contents(group));
  const auto result = read(group, cursor);
  if (result) return "<no error>";
  const Error& error = result.error();
  return testing::str(error.message) + (error.shows_today ? " | today" : "") +
         (error.fault ? " | fault" : "");
}

// The readers leave today's date to the edge: the message holds a place for
// it, filled with whatever date the error is rendered with.
TEST(ValueReaders, MessagesHoldAPlaceForTodaysDate) {
  EXPECT_EQ(unrendered("(2025-13-01)", date::parse),
            "expected nightly date, like {} | today");
  EXPECT_EQ(unrendered("(1)", bound::parse),
            "expected nightly date, like {} | today");
  EXPECT_EQ(unrendered("(x)", bound::parse),
            "expected rustc release number like 1.85, or nightly date like {} "
            "| today");
  EXPECT_EQ(unrendered("(2.0)", bound::parse),
            "expected rustc release number, like 1.31");
  EXPECT_EQ(unrendered("(2.0)", release::parse),
            "expected rustc release number, like 1.31");
}

TEST(ValueReaders, MessagesShowTheDateTheyAreRenderedWith) {
  const DateText march_2020 =
      text_of(time::today(Str("other-crate"), 1583020800));
  EXPECT_EQ(run("(2025-13-01)", date::parse, march_2020.str()),
            "error `expected nightly date, like 2020-03-01` at `2025-13-01`");
  EXPECT_EQ(run("(x)", bound::parse, march_2020.str()),
            "error `expected rustc release number like 1.85, or nightly date "
            "like 2020-03-01` at `x`");
  EXPECT_EQ(run("(2.0)", release::parse, march_2020.str()),
            "error `expected rustc release number, like 1.31` at `2.0`");
}

TEST(BoundParse, ChoosesReleaseOrDateByTheFirstLiteral) {
  const Case cases[] = {
      {"(1.36)", "release 1.36"},
      {"(1.36.0)", "release 1.36.0"},
      {"(⟦1.36⟧)", "release 1.36"},
      {"(2025-01-01)", "date 2025-01-01"},
      {"(1.36 x)", "release 1.36 | rest x"},
      {"(2025-01-01,)", "date 2025-01-01 | rest ,"},
      // A digit and a dot make a release, whose own message is reported.
      {"(2.0)", "error `expected rustc release number, like 1.31` at `2.0`"},
      {"(1.36f32)",
       "error `expected rustc release number, like 1.31` at `1.36f32`"},
      // A digit without a dot makes a date.
      {"(1)", "error `expected nightly date, like 2025-02-25` at `1`"},
      {"(0x10)", "error `expected nightly date, like 2025-02-25` at `0x10`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.argument, bound::parse), c.expected) << c.argument;
  }
}

TEST(BoundParse, RejectsWhatBeginsWithNoDigitLiteral) {
  const Case rejected[] = {
      {"()", "()"},     {"(nightly)", "nightly"}, {"(\"1.36\")", "\"1.36\""},
      {"(-1)", "-1"},   {"(foo bar)", "foo bar"}, {"((1.36))", "(1.36)"},
      {"('1')", "'1'"},
  };
  for (const Case& c : rejected) {
    EXPECT_EQ(run(c.argument, bound::parse), fails(NOT_A_BOUND, c.expected))
        << c.argument;
  }
}

}  // namespace
}  // namespace tollgate
