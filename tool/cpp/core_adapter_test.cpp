// Tests of the adapter: byte ranges of lexed tokens in files as stored, and
// selectors read with the macros' messages and ranges.
#include "core_adapter.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tollgate::tool {
namespace {

// Every token's range holds its text; groups open and close where they say.
void expect_ranges_hold_their_text(std::string_view text,
                                   const Tokens& tokens) {
  // An index loop, so that a failure can print the token's position. Group contents follow their
  // group in the same vector, so this flat walk reaches nested tokens without recursion.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    const std::string_view covered = text.substr(t.lo, t.hi - t.lo);
    // Tested before the group case: a doc comment's tokens stand for an attribute the file does
    // not spell out, so their ranges cover the comment itself. Its bracket group would otherwise
    // be looked up as `[` where the file has `/`.
    if (t.doc) {
      EXPECT_EQ(covered.substr(0, 1), "/") << i;
    } else if (t.kind == TokenKind::Group) {
      const char* pairs = t.delim == Delim::Paren   ? "()"
                          : t.delim == Delim::Brace ? "{}"
                                                    : "[]";
      EXPECT_EQ(covered.front(), pairs[0]) << i;
      EXPECT_EQ(covered.back(), pairs[1]) << i;
    } else {
      // Exact equality holds only for text the lexer did not rewrite. A literal with a CRLF inside
      // reads as LF in `text` but not in the file, so inputs to this helper must have none.
      EXPECT_EQ(covered, t.text) << i;
    }
  }
}

TEST(LexFile, RangesAreByteOffsetsIntoTheFileAsStored) {
  // Each input hides something that would shift or unbalance a careless reading: a two-byte `é`, a
  // lone `(` in a string or comment, a byte-order mark with CRLF line ends, an open quote in a
  // shebang.
  const std::string_view files[] = {
      "fn main() { let s = \"é (\"; /* ( */ f(a[1], { b }) }",
      "\xEF\xBB\xBF"
      "fn f() {}\r\n// c\r\nstruct S;\r\n",
      "#!/usr/bin/env -S sh -c \"exec x\nfn f() {}",
      "#![allow(x)]\n/// doc (\nfn f() -> u8 { 1 / 2 }\n/** b */ mod m {}",
      "mod a { mod b { mod c { ( ( ( ) ) ) } } } // trailing ( comment",
  };
  for (std::string_view text : files) {
    const auto lexed = lex_file(text, Edition::E2021);
    ASSERT_TRUE(std::holds_alternative<Tokens>(lexed)) << text;
    const Tokens& tokens = std::get<Tokens>(lexed);
    // Without this an empty result would pass, since the helper's loop would check nothing.
    ASSERT_FALSE(tokens.empty());
    expect_ranges_hold_their_text(text, tokens);
  }
}

// The tool reads tokens straight from the lexer, not through the core's
// trees; both must say the same of every file.
TEST(LexFile, TokensAreTheCoresTreesFlattened) {
  // Contents are compared here, not ranges, so inputs the range helper cannot take are welcome: a
  // string with a CRLF inside, and the empty file, which must lex to no tokens rather than fail.
  const std::string_view files[] = {
      "fn main() { let s = \"\\u{e9} é\"; f(a[1], { b }) }",
      "//! inner\n/// outer \"#\n#[x] /** block */ /*! inner block */ fn f() "
      "{}",
      "let a = 'x'; let b: &'a str = r#\"raw \"# ; x += 1; a::<B>() -> C",
      "s(\"crlf\r\nin a string\"); /// doc\r\nfn g() {}\r\n",
      "\xEF\xBB\xBF#!/bin/sh\nr#match!(1.5e3f64 0x_1u8 b'a' br\"b\")",
      "",
  };
  for (std::string_view text : files) {
    const auto lexed = lex_file(text, Edition::E2021);
    ASSERT_TRUE(std::holds_alternative<Tokens>(lexed)) << text;
    EXPECT_EQ(testing::tool_tokens(std::get<Tokens>(lexed)),
              testing::core_tokens(text))
        << text;
  }
}

TEST(LexFile, ShebangAndBomAreSkippedButAnInnerAttributeIsNot) {
  // The open quote would be an unterminated string if the first line were lexed, so reaching `fn`
  // shows that the whole line was skipped.
  const Tokens shebang = testing::lex("#!/bin/sh -c \"x\nfn f() {}");
  ASSERT_FALSE(shebang.empty());
  EXPECT_EQ(shebang[0].text, "fn");
  // `#!` starts a shebang only if the next token, past spaces and comments, is not `[`. Here a
  // comment and a line break stand between, and the line must still be kept.
  const Tokens inner = testing::lex("#! // c\n [allow(x)] fn f() {}");
  ASSERT_FALSE(inner.empty());
  EXPECT_EQ(inner[0].text, "#");
  // The literal is split because `f` is a hex digit: written together, `\xBFf` would be read as
  // one escape.
  const Tokens bom = testing::lex(
      "\xEF\xBB\xBF"
      "fn f() {}");
  ASSERT_FALSE(bom.empty());
  // The mark is skipped but still counted, so `fn` starts at byte 3 and edits made by offset land
  // correctly in the stored file.
  EXPECT_EQ(bom[0].lo, 3u);
}

TEST(LexFile, GroupEndsAndDocComments) {
  const Tokens tokens = testing::lex("/// d\nfn f(a: u8) {}");
  // # [doc = r" d"] fn f (a : u8) {}
  ASSERT_EQ(tokens.size(), 12u);
  EXPECT_TRUE(tokens[0].doc);
  EXPECT_EQ(tokens[1].kind, TokenKind::Group);
  // The doc group is token 1 and its contents are tokens 2 to 4, so `end` is 5, the index of `fn`.
  EXPECT_EQ(tokens[1].end, 5u);
  EXPECT_TRUE(tokens[4].doc);
  EXPECT_FALSE(tokens[5].doc);
  EXPECT_EQ(tokens[7].end, 11u);
  // An empty group ends right after itself, as a plain token does: `{}` is token 11, so 12.
  EXPECT_EQ(tokens[11].end, 12u);
}

TEST(LexFile, FailuresAndEditions) {
  const struct {
    const char* text;
    Edition edition;
    const char* message;  // nullptr: lexes
    // Counted in bytes from the start of the file, the byte-order mark included: 3 for the mark,
    // then `@` and a space, put U+0001 at 5. An unclosed string or group is reported where it
    // opens.
    std::size_t offset;
  } cases[] = {
      {"fn f() { \"open }", Edition::E2021, "unterminated string literal", 9},
      {"fn f() {", Edition::E2021, "unclosed delimiter `{`", 7},
      {"\xEF\xBB\xBF"
       "@ \x01",
       Edition::E2021, "unknown start of token U+0001", 5},
      {"m!(k#r)", Edition::E2021, "prefix `k` is unknown", 3},
      {"m!(k#r)", Edition::E2015, nullptr, 0},
      {"m!(r#x b\"s\" br#\"t\"#)", Edition::E2021, nullptr, 0},
  };
  for (const auto& c : cases) {
    const auto lexed = lex_file(c.text, c.edition);
    if (c.message == nullptr) {
      EXPECT_TRUE(std::holds_alternative<Tokens>(lexed)) << c.text;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<LexFailure>(lexed)) << c.text;
    EXPECT_EQ(std::get<LexFailure>(lexed).message, c.message);
    EXPECT_EQ(std::get<LexFailure>(lexed).offset, c.offset) << c.text;
  }
}

TEST(LexFile, CStringsAreAnIdentifierAndAStringBefore2021) {
  const std::string text = "m!(c\"x\" cr\"y\") f(c\"z\")";
  const auto old = lex_file(text, Edition::E2018);
  ASSERT_TRUE(std::holds_alternative<Tokens>(old));
  const Tokens& split = std::get<Tokens>(old);
  std::string dump;
  // A group has no text of its own, so it shows as an empty field: `!||c` is `!`, the group, then
  // `c`.
  for (const Token& t : split) dump += std::string(t.text) + "|";
  EXPECT_EQ(dump, "m|!||c|\"x\"|cr|\"y\"|f||c|\"z\"|");
  // Splitting `c"x"` and `cr"y"` adds two tokens inside this group, moving its end from 5 to 7.
  // The second group's end moves by three, from 8 to 11, as it also counts its own split.
  EXPECT_EQ(split[2].end, 7u);   // the first group, its tokens shifted
  EXPECT_EQ(split[8].end, 11u);  // the second
  expect_ranges_hold_their_text(text, split);
  const auto now = lex_file(text, Edition::E2021);
  ASSERT_TRUE(std::holds_alternative<Tokens>(now));
  EXPECT_EQ(std::get<Tokens>(now).size(), 8u);
}

// The macros' own messages, with the range the compile_error! would cover.
TEST(Selectors, ErrorsAsTheMacroGivesThem) {
  const std::string text =
      "#[tollgate::since(x.1)] #[tollgate::since()] #[tollgate::beta(1.0)]";
  const Tokens tokens = testing::lex(text);
  const struct {
    std::uint32_t attr;  // index of the attribute's `#`
    const char* name;
    const char* message;
    const char* covered;
  } cases[] = {
      {0, "since",
       "expected rustc release number like 1.85, or nightly date like "
       "2025-02-25",
       "x.1"},
      {10, "since", "expected `(` after `since`", "#[tollgate::since()]"},
      {17, "beta", "unexpected token", "#[tollgate::beta(1.0)]"},
  };
  for (const auto& c : cases) {
    const Token& bracket = tokens[c.attr + 1];
    // From `#` the tokens run: bracket group, `tollgate`, two colons, the name, then the
    // parentheses at +6 and their contents from +7. For `since()` that range is empty, 17 to 17,
    // which gives the "expected `(`" message.
    const Token& args = tokens[c.attr + 6];
    const ByteRange call_site{tokens[c.attr].lo, bracket.hi};
    const auto parsed =
        parse_gate(c.name, tokens, TokenRange{c.attr + 7, args.end}, call_site,
                   testing::pinned_context());
    ASSERT_TRUE(std::holds_alternative<SelectorError>(parsed)) << c.message;
    const SelectorError& error = std::get<SelectorError>(parsed);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(text.substr(error.range.lo, error.range.hi - error.range.lo),
              c.covered);
  }
}

TEST(Selectors, AttrActionsAndMentions) {
  const std::string text = "since(1.61), const";
  const Tokens tokens = testing::lex(text);
  const auto attr = parse_attr(
      tokens, TokenRange{0, static_cast<std::uint32_t>(tokens.size())},
      ByteRange{0, 0}, testing::pinned_context());
  ASSERT_TRUE(std::holds_alternative<AttrGate>(attr));
  const AttrGate& gate = std::get<AttrGate>(attr);
  ASSERT_TRUE(gate.const_keyword.has_value());
  EXPECT_EQ(text.substr(gate.const_keyword->lo, 5), "const");
  EXPECT_TRUE(gate.selector.eval(Version{Channel::Stable(), 61, 0}));
  // The minor number decides before the patch: 1.60.9 is still below 1.61.
  EXPECT_FALSE(gate.selector.eval(Version{Channel::Stable(), 60, 9}));

  const std::string repr = "stable, repr(C), derive(Debug)";
  const Tokens repr_tokens = testing::lex(repr);
  const auto applied =
      parse_attr(repr_tokens,
                 TokenRange{0, static_cast<std::uint32_t>(repr_tokens.size())},
                 ByteRange{0, 0}, testing::pinned_context());
  ASSERT_TRUE(std::holds_alternative<AttrGate>(applied));
  const TokenRange attrs = std::get<AttrGate>(applied).attributes;
  EXPECT_EQ(repr_tokens[attrs.begin].text, "repr");
  // The range takes in all the attributes with the commas between them: tokens 2 to 9, the last
  // being `Debug` inside its group.
  EXPECT_EQ(attrs.end, repr_tokens.size());

  const auto s = testing::selector(
      "any(stable(1.70.1), nightly(2024-01-02), since(2024-03-04), "
      "before(1.80))");
  ASSERT_TRUE(std::holds_alternative<Selector>(s));
  const std::vector<Mention>& m = std::get<Selector>(s).mentions();
  // Stops the test here on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].kind, Mention::Kind::ReleaseExact);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(m[0].release, (Release{70, 1}));
  EXPECT_EQ(m[1].kind, Mention::Kind::DateExact);
  EXPECT_EQ(m[2].kind, Mention::Kind::DateBound);
  EXPECT_EQ(m[3].release, (Release{80, {}}));
}

TEST(Selectors, DateBoundsOutsideANightlyConditionAreUnguarded) {
  // `not(nightly)` in an `any` guards the date because every other channel already passes without
  // it. `stable` does not: on beta the date would still decide, so that case counts 1.
  const struct {
    const char* text;
    std::size_t unguarded;
  } cases[] = {
      {"before(2025-01-01)", 1},
      {"all(nightly, since(2025-01-01))", 0},
      {"any(not(nightly), since(2025-01-01))", 0},
      {"any(stable, since(2025-01-01))", 1},
      {"all(nightly(2024-01-01), not(before(2025-01-01)))", 0},
      {"since(1.80)", 0},
  };
  for (const auto& c : cases) {
    const auto s = testing::selector(c.text);
    ASSERT_TRUE(std::holds_alternative<Selector>(s)) << c.text;
    EXPECT_EQ(std::get<Selector>(s).unguarded_dates().size(), c.unguarded)
        << c.text;
  }
}

}  // namespace
}  // namespace tollgate::tool
