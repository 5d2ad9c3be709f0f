// Tests of the token model: string literals, printing, streams and splices,
// reading a host lazily, handles that name nothing, and very deep nesting.
#include "proc_macro/proc_macro.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tollgate {
namespace {

using testing::str;
using testing::Tokens;

// Builds trees in one arena, for the tables below.
struct Build {
  // Held by reference: the handles made here are indices into this one arena's tables and mean
  // nothing in another.
  Arena& arena;

  // The text is viewed, not copied, so callers pass string literals, which outlive the arena.
  TokenTree ident(const char* text) {
    return arena.new_ident(Str::of_c_string(text), Span::call_site());
  }
  TokenTree punct(char ch, Spacing spacing) {
    return arena.new_punct(ch, spacing);
  }
  // The vector may be a temporary, since the trees go into the arena's own entries. An empty list
  // passes a count of 0.
  TokenStream stream(const std::vector<TokenTree>& trees) {
    return arena.new_stream(trees.data(), static_cast<uint32_t>(trees.size()));
  }
  TokenTree group(Delimiter delimiter, const std::vector<TokenTree>& trees) {
    return arena.new_group(delimiter, stream(trees));
  }
  // Leaves `form` at 0, which is `LiteralForm::AsWritten`, so the text is printed as given: 1.5
  // stays 1.5, without the quotes `string_literal` would add.
  TokenTree literal(const char* text) {
    TreeRecord record;
    record.kind = TreeKind::Literal;
    record.text = Str::of_c_string(text);
    return arena.add_tree(record);
  }
};

TEST(LiteralString, EscapesWhatWouldNotReadBack) {
  struct Case {
    // A std::string rather than a C string, so that a value can hold a zero byte, as the three
    // bytes of a, zero, b do.
    std::string value;
    const char* text;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01\x1b\x1f\x7f", R"("\u{1}\u{1b}\u{1f}\u{7f}")"},
      {"\xc2\x85\xc2\x9f", R"("\u{85}\u{9f}")"},  // C1 controls
      {"' ` {}", R"("' ` {}")"},
      {"caf\u00e9 \u65e5\u672c \u00a0", "\"caf\u00e9 \u65e5\u672c \u00a0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Tokens tokens;
    // The literal views the bytes of `c.value`. The table of cases is declared outside the loop
    // and so outlives each `tokens`.
    const TokenTree literal =
        tokens.arena.string_literal(Str(c.value.data(), c.value.size()));
    // Copied, because `tree` returns a reference into a table that can move when the lexing below
    // adds trees.
    const TreeRecord record = tokens.arena.tree(literal);
    EXPECT_EQ(record.kind, TreeKind::Literal);
    EXPECT_EQ(literal_text(record), c.text);
    EXPECT_EQ(record.form, static_cast<uint8_t>(LiteralForm::StringValue));
    // The record keeps the raw value; the escapes appear only in what `literal_text` makes of it.
    EXPECT_EQ(str(record.text), c.value);
    EXPECT_EQ(record.span, Span::call_site());
    // The text reads back as exactly that one literal.
    const std::vector<TokenTree> trees =
        tokens.trees_of(tokens.lex(literal_text(record)));
    // Stops the test here on a wrong count, since `trees[0]` on an empty vector would be out of
    // bounds.
    ASSERT_EQ(trees.size(), 1u);
    const TreeRecord lexed = tokens.arena.tree(trees[0]);
    EXPECT_EQ(lexed.kind, TreeKind::Literal);
    EXPECT_EQ(literal_text(lexed), c.text);
  }
}

// Spacing counts only between neighbours in one stream. A joint `+` that ends a group therefore
// leaves the space after the closing parenthesis, while one that ends a splice joins the tree
// after the splice: a, splice of `+`, b gives "a +b".
TEST(Printing, OneSpaceBetweenTreesExceptAfterAJointPunct) {
  Arena arena;
  Build b{arena};
  struct Case {
    std::vector<TokenTree> trees;
    const char* printed;
  };
  const Case cases[] = {
      {{}, ""},
      {{b.ident("a"), b.ident("b")}, "a b"},
      {{b.punct('+', Spacing::Joint), b.ident("a")}, "+a"},
      {{b.punct('+', Spacing::Alone), b.ident("a")}, "+ a"},
      {{b.punct('=', Spacing::Joint), b.punct('=', Spacing::Joint),
        b.punct('>', Spacing::Alone), b.ident("x")},
       "==> x"},
      {{b.punct('#', Spacing::Joint),
        b.group(Delimiter::Bracket, {b.ident("a")})},
       "#[a]"},
      {{b.group(Delimiter::Parenthesis,
                {b.ident("a"), b.punct('+', Spacing::Joint)}),
        b.ident("b")},
       "(a +) b"},
      {{b.group(Delimiter::Brace, {}), b.literal("1.5")}, "{} 1.5"},
      {{b.group(Delimiter::None, {b.ident("a"), b.ident("b")}), b.ident("c")},
       "\u27e6a b\u27e7 c"},
      {{b.group(Delimiter::Parenthesis,
                {b.group(Delimiter::Bracket, {b.ident("x")}),
                 b.group(Delimiter::Brace, {})})},
       "([x] {})"},
      // A splice prints the trees it stands for, spaced as if they were here.
      {{b.ident("a"),
        arena.new_splice(b.stream({b.punct('+', Spacing::Joint)})),
        b.ident("b"), arena.new_splice(TokenStream()), b.ident("c")},
       "a +b c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    // The cases share one arena, so the single `failed()` check at the end covers all of them.
    EXPECT_EQ(to_string(arena, b.stream(c.trees)), c.printed);
  }
  EXPECT_EQ(to_string(arena, b.ident("one")), "one");
  EXPECT_FALSE(arena.failed());
}

TEST(TokenStream, BuildingKeepsOrderThroughSplices) {
  Arena arena;
  Build b{arena};
  // The default stream's index is NO_INDEX, yet reading it is no failure, unlike any other index
  // that names nothing.
  EXPECT_EQ(arena.len(TokenStream()), 0u);
  EXPECT_EQ(arena.len(b.stream({})), 0u);

  StreamBuilder only_empty(arena);
  only_empty.splice(TokenStream());
  // This stream does hold a tree, a splice of the empty stream. The result is compared as text,
  // because a splice can count towards `len` even when it stands for nothing.
  only_empty.splice(b.stream({arena.new_splice(TokenStream())}));
  const TokenStream nothing = only_empty.finish();
  EXPECT_EQ(to_string(arena, nothing), "");

  StreamBuilder builder(arena);
  builder.splice(TokenStream());
  builder.splice(b.stream({b.ident("a"), b.ident("b")}));
  builder.splice(b.stream({b.ident("c"), b.ident("d")}));
  builder.splice(TokenStream());
  builder.push(b.ident("e"));
  const TokenStream stream = builder.finish();
  EXPECT_EQ(to_string(arena, stream), "a b c d e");
  // An empty invisible group is still a tree.
  EXPECT_EQ(arena.len(b.stream({b.group(Delimiter::None, {})})), 1u);
  EXPECT_FALSE(arena.failed());
}

TEST(TokenStream, StreamsNeverChangeOnceMade) {
  Arena arena;
  Build b{arena};
  const TokenStream original = b.stream({b.ident("a"), b.ident("b")});

  StreamBuilder longer(arena);
  // The builder refers to `original` through a splice and collects c in its own list, so extending
  // a stream makes a new one.
  longer.splice(original).push(b.ident("c"));
  EXPECT_EQ(to_string(arena, longer.finish()), "a b c");

  // The group stores the index of `original`, not a copy of its trees. A change made through
  // either would show in both, which is why both are printed again at the end.
  const TokenTree braces = arena.new_group(Delimiter::Brace, original);
  StreamBuilder contents(arena);
  contents.splice(arena.contents(braces)).push(b.ident("z"));
  EXPECT_EQ(to_string(arena, contents.finish()), "a b z");
  EXPECT_EQ(to_string(arena, braces), "{a b}");
  EXPECT_EQ(to_string(arena, original), "a b");
  // Only a group has contents.
  EXPECT_EQ(arena.len(arena.contents(b.ident("x"))), 0u);
}

// An opaque host stream can be spliced and handed on, never read: each
// read answers neutrally and fails the arena with UNREAD_MESSAGE.
TEST(HostStreams, OpaqueOnesAreSplicedWholeAndNeverRead) {
  Arena arena;
  Build b{arena};
  const TokenStream from_host = arena.host_stream(1);
  StreamBuilder builder(arena);
  builder.push(b.ident("x")).splice(from_host);
  const TokenStream core = builder.finish();

  // The host's stream stays one tree, to be handed back by its handle.
  ASSERT_EQ(arena.len(core), 2u);
  const TreeRecord splice = arena.tree(arena.at(core, 1));
  EXPECT_EQ(splice.kind, TreeKind::Splice);
  // A splice's record holds a bare stream index, which has to be wrapped to be looked up.
  const StreamRecord* record = arena.stream_record(TokenStream{splice.stream});
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->host, 1u);
  EXPECT_TRUE(record->opaque);
  EXPECT_EQ(arena.stream_record(TokenStream()), nullptr);
  // Handle 0 names nothing, so it yields the empty stream and not an opaque one.
  EXPECT_EQ(arena.host_stream(0).index, TokenStream().index);
  // Building, `len` of the outer stream and looking up the record have not opened the host's
  // stream.
  EXPECT_FALSE(arena.failed());
  EXPECT_EQ(arena.unread(), 0u);

  struct Case {
    const char* name;
    void (*read)(Arena&, TokenStream);
  };
  const Case reads[] = {
      {"len", [](Arena& a, TokenStream s) { EXPECT_EQ(a.len(s), 0u); }},
      {"at", [](Arena& a, TokenStream s) { EXPECT_FALSE(a.at(s, 0)); }},
      {"printing a splice",
       [](Arena& a, TokenStream s) {
         // `len` would count the splice as one tree without entering it; printing has to enter it
         // and so reaches the opaque stream.
         const TokenTree splice = a.new_splice(s);
         EXPECT_EQ(to_string(a, a.new_stream(&splice, 1)), "");
       }},
  };
  for (const Case& c : reads) {
    SCOPED_TRACE(c.name);
    // A fresh arena for each read, because an arena keeps its first failure and would hide whether
    // a later read fails.
    Arena fresh;
    c.read(fresh, fresh.host_stream(3));
    EXPECT_STREQ(fresh.failure(), UNREAD_MESSAGE);
    // The handle tells the bridge which stream's top level to give before it runs the call again.
    EXPECT_EQ(fresh.unread(), 3u);
  }
}

// A host stream given with its top level reads as that level and still goes
// back whole by its handle.
TEST(HostStreams, OnesGivenWithTheirLevelReadAsIt) {
  Arena arena;
  Build b{arena};
  const TokenStream level =
      b.stream({b.ident("a"), b.group(Delimiter::Parenthesis, {b.ident("b")})});
  const TokenStream given = arena.host_stream(5, level);
  ASSERT_EQ(arena.len(given), 2u);
  EXPECT_EQ(to_string(arena, given), "a (b)");

  const StreamRecord* record = arena.stream_record(given);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->host, 5u);
  EXPECT_FALSE(record->opaque);
  // A level known to be empty differs from an opaque stream: it reads as length 0 without failing,
  // and still has a record carrying its handle.
  const TokenStream empty = arena.host_stream(6, TokenStream());
  EXPECT_EQ(arena.len(empty), 0u);
  EXPECT_EQ(arena.stream_record(empty)->host, 6u);
  EXPECT_FALSE(arena.failed());
}

// Each use of a handle that names nothing: a neutral answer and a failed
// arena, never a read out of bounds.
TEST(Arena, HandlesThatNameNothingAnswerNeutrallyAndFail) {
  struct Case {
    const char* name;
    void (*use)(Arena&);
  };
  const Case cases[] = {
      {"tree",
       [](Arena& a) { EXPECT_EQ(a.kind(TokenTree{}), TreeKind::Punct); }},
      {"span", [](Arena& a) { EXPECT_EQ(a.span(TokenTree{5}), Span{}); }},
      {"punct", [](Arena& a) { EXPECT_FALSE(a.is_punct(TokenTree{5}, ',')); }},
      {"contents",
       [](Arena& a) {
         // Indices are compared because `TokenStream` defines no equality.
         EXPECT_EQ(a.contents(TokenTree{5}).index, TokenStream().index);
       }},
      {"len", [](Arena& a) { EXPECT_EQ(a.len(TokenStream{3}), 0u); }},
      {"stream_record",
       [](Arena& a) { EXPECT_EQ(a.stream_record(TokenStream{3}), nullptr); }},
      {"at past the end",
       [](Arena& a) { EXPECT_FALSE(a.at(TokenStream(), 0)); }},
      {"stream of a missing tree",
       [](Arena& a) {
         // One missing tree spoils the whole stream: the answer is the empty stream, not one
         // holding just x.
         const TokenTree trees[] = {a.new_ident("x", Span{}), TokenTree{9}};
         EXPECT_EQ(a.new_stream(trees, 2).index, TokenStream().index);
       }},
      {"group of a missing stream",
       [](Arena& a) {
         const TokenTree group =
             a.new_group(Delimiter::Parenthesis, TokenStream{4});
         EXPECT_EQ(a.len(a.contents(group)), 0u);
       }},
      {"splice of a missing stream",
       [](Arena& a) { a.new_splice(TokenStream{4}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    c.use(arena);
    EXPECT_TRUE(arena.failed());
    // The message separates a bad handle from an opaque read or a failed allocation.
    EXPECT_STREQ(arena.failure(), UNREACHABLE_MESSAGE);
  }
}

TEST(Arena, KeepsTheFirstFailure) {
  Arena arena;
  EXPECT_FALSE(arena.failed());
  EXPECT_EQ(arena.failure(), nullptr);
  arena.fail_out_of_memory();
  arena.fail(UNREACHABLE_MESSAGE);
  EXPECT_STREQ(arena.failure(), OUT_OF_MEMORY_MESSAGE);
}

constexpr uint32_t MILLION = 1'000'000;

// The number of groups around the innermost tree, found without recursion.
uint32_t depth_of(Arena& arena, TokenStream stream) {
  // Follows only the first tree of each stream. For ((x)) it enters two groups, meets the ident
  // and returns 2; for () it counts one group and stops at the empty contents.
  uint32_t depth = 0;
  while (arena.len(stream) > 0) {
    const TokenTree tree = arena.at(stream, 0);
    if (arena.kind(tree) != TreeKind::Group) return depth;
    stream = arena.contents(tree);
    ++depth;
  }
  return depth;
}

// The arena is released in one step, whatever the nesting of its groups.
TEST(TokenStream, MillionDeepNestingIsBuiltReadAndReleasedWithoutRecursion) {
  Arena arena;
  TokenTree tree = arena.new_ident("x", Span::call_site());
  TokenStream stream = arena.new_stream(&tree, 1);
  TokenStream inner;
  for (uint32_t i = 0; i < MILLION; ++i) {
    // Taken before this pass wraps the stream, so at i = 500,000 it has exactly 500,000 groups
    // around x.
    if (i == MILLION / 2) inner = stream;
    tree = arena.new_group(Delimiter::Parenthesis, stream);
    // The arena keeps its own entry for the tree, so `tree` can be reused in the next pass.
    stream = arena.new_stream(&tree, 1);
  }
  EXPECT_EQ(depth_of(arena, stream), MILLION);
  // The groups added around `inner` afterwards leave its own depth as it was.
  EXPECT_EQ(depth_of(arena, inner), MILLION / 2);
  const std::string printed = to_string(arena, stream);
  // A million opening and a million closing parentheses plus x make 2,000,001 characters. Each
  // group holds one tree, so there are no spaces.
  EXPECT_EQ(printed.size(), 2 * MILLION + 1);
  // x stands at index 1,000,000, after all the opening parentheses, so three characters from
  // 999,999 show the innermost group.
  EXPECT_EQ(printed.substr(MILLION - 1, 3), "(x)");
  EXPECT_FALSE(arena.failed());
}

}  // namespace
}  // namespace tollgate
