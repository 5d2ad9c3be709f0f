// Tests of the token model: string literals, printing, streams and their
// sharing, laziness over a host, and release of very deep nesting.
#include "proc_macro/proc_macro.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "test_support.h"

namespace tollgate {
namespace {

TokenTree ident(const char* text) {
  return TokenTree(Ident(text, Span::call_site()));
}

TokenTree punct(char ch, Spacing spacing) {
  return TokenTree(Punct(ch, spacing));
}

TokenTree group(Delimiter delimiter, std::vector<TokenTree> trees) {
  return TokenTree(Group(delimiter, TokenStream(std::move(trees))));
}

TEST(LiteralString, EscapesWhatWouldNotReadBack) {
  struct Case {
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
    const Literal literal = Literal::string(c.value);
    EXPECT_EQ(literal.to_string(), c.text);
    EXPECT_EQ(literal.string_value(), std::optional<std::string>(c.value));
    EXPECT_EQ(literal.span(), Span::call_site());
    // The text reads back as exactly that one literal.
    SourceMap map;
    auto lexed = map.lex(literal.to_string());
    ASSERT_TRUE(std::holds_alternative<TokenStream>(lexed));
    TokenStream::IntoIter trees =
        std::get<TokenStream>(std::move(lexed)).into_iter();
    std::optional<TokenTree> only = trees.next();
    ASSERT_TRUE(only && only->literal() != nullptr);
    EXPECT_EQ(only->literal()->to_string(), c.text);
    EXPECT_FALSE(trees.next());
  }
}

TEST(Printing, OneSpaceBetweenTreesExceptAfterAJointPunct) {
  struct Case {
    std::vector<TokenTree> trees;
    const char* printed;
  };
  std::vector<Case> cases;
  cases.push_back({{}, ""});
  cases.push_back({{ident("a"), ident("b")}, "a b"});
  cases.push_back({{punct('+', Spacing::Joint), ident("a")}, "+a"});
  cases.push_back({{punct('+', Spacing::Alone), ident("a")}, "+ a"});
  cases.push_back({{punct('=', Spacing::Joint), punct('=', Spacing::Joint),
                    punct('>', Spacing::Alone), ident("x")},
                   "==> x"});
  cases.push_back(
      {{punct('#', Spacing::Joint), group(Delimiter::Bracket, {ident("a")})},
       "#[a]"});
  cases.push_back(
      {{group(Delimiter::Parenthesis, {ident("a"), punct('+', Spacing::Joint)}),
        ident("b")},
       "(a +) b"});
  cases.push_back({{group(Delimiter::Brace, {}),
                    TokenTree(Literal("1.5", Span::call_site()))},
                   "{} 1.5"});
  cases.push_back(
      {{group(Delimiter::None, {ident("a"), ident("b")}), ident("c")},
       "\u27e6a b\u27e7 c"});
  cases.push_back(
      {{group(Delimiter::Parenthesis, {group(Delimiter::Bracket, {ident("x")}),
                                       group(Delimiter::Brace, {})})},
       "([x] {})"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.printed);
    const TokenStream stream(std::move(c.trees));
    EXPECT_EQ(to_string(stream), c.printed);
  }
}

TEST(TokenStream, ExtendKeepsOrderAndIsEmptyCountsTrees) {
  EXPECT_TRUE(TokenStream().is_empty());
  EXPECT_TRUE(TokenStream(std::vector<TokenTree>{}).is_empty());
  TokenStream stream;
  stream.extend(TokenStream());
  EXPECT_TRUE(stream.is_empty());
  stream.extend(TokenStream({ident("a"), ident("b")}));
  stream.extend(TokenStream({ident("c"), ident("d")}));
  stream.extend(TokenStream());
  stream.extend(ident("e"));
  EXPECT_FALSE(stream.is_empty());
  EXPECT_EQ(to_string(stream), "a b c d e");
  EXPECT_FALSE(TokenStream(group(Delimiter::None, {})).is_empty());
}

TEST(TokenStream, CopiesAreIndependentOnceWritten) {
  const TokenStream original({ident("a"), ident("b")});

  TokenStream copy = original;
  copy.extend(ident("c"));
  EXPECT_EQ(to_string(copy), "a b c");

  TokenStream adopted;  // an empty stream takes the other's storage
  adopted.extend(original);
  adopted.extend(ident("d"));
  EXPECT_EQ(to_string(adopted), "a b d");

  TokenStream appended(ident("x"));
  TokenStream source = original;
  appended.extend(source);
  source.extend(ident("y"));
  EXPECT_EQ(to_string(appended), "x a b");
  EXPECT_EQ(to_string(source), "a b y");

  const Group braces(Delimiter::Brace, original);
  TokenStream contents = braces.stream();
  contents.extend(ident("z"));
  EXPECT_EQ(to_string(braces.stream()), "a b");

  // Iterating a shared stream copies its trees instead of taking them.
  TokenStream consumed = original;
  TokenStream::IntoIter trees = std::move(consumed).into_iter();
  while (trees.next()) {
  }
  EXPECT_EQ(to_string(original), "a b");
}

// A host serving a fixed table of streams, counting what it is asked.
class FakeHost final : public Host {
 public:
  struct Node {
    const char* ident;    // an identifier, when `child` is 0
    Delimiter delimiter;  // otherwise a group of this delimiter
    HostHandle child;     // whose contents are this host stream
  };

  explicit FakeHost(std::map<HostHandle, std::vector<Node>> streams)
      : streams_(std::move(streams)) {}

  void expand(HostHandle stream, std::vector<TokenTree>& out) override {
    ++expanded[stream];
    HostHandle tree = stream * 100;
    for (const Node& node : streams_.at(stream)) {
      const Span span{++tree};
      if (node.child == 0) {
        out.emplace_back(Ident(node.ident, span, tree));
      } else {
        out.emplace_back(Group(node.delimiter,
                               TokenStream::from_host(*this, node.child), span,
                               tree));
      }
    }
  }

  bool is_empty(HostHandle stream) override {
    ++asked_empty;
    return streams_.at(stream).empty();
  }

  std::map<HostHandle, int> expanded;
  int asked_empty = 0;

 private:
  std::map<HostHandle, std::vector<Node>> streams_;
};

// Stream 1 is `a (b [c])`, stream 4 is empty.
FakeHost nested_host() {
  return FakeHost({
      {1, {{"a", {}, 0}, {nullptr, Delimiter::Parenthesis, 2}}},
      {2, {{"b", {}, 0}, {nullptr, Delimiter::Bracket, 3}}},
      {3, {{"c", {}, 0}}},
      {4, {}},
  });
}

TEST(HostStreams, CopyingAndExtendingExpandNothing) {
  FakeHost host = nested_host();
  const TokenStream from_host = TokenStream::from_host(host, 1);
  TokenStream copy = from_host;
  copy.extend(ident("z"));
  TokenStream core(ident("x"));
  core.extend(from_host);
  EXPECT_TRUE(host.expanded.empty());

  // The host's stream stays one chunk, to be handed back by its handle.
  std::vector<HostHandle> host_chunks;
  int tree_chunks = 0;
  core.for_each_chunk(
      [&](const TokenTree&) { ++tree_chunks; },
      [&](const HostStream& chunk) { host_chunks.push_back(chunk.handle); });
  EXPECT_EQ(tree_chunks, 1);
  EXPECT_EQ(host_chunks, std::vector<HostHandle>{1});

  // Emptiness is the host's answer, not an expansion.
  EXPECT_FALSE(from_host.is_empty());
  EXPECT_TRUE(TokenStream::from_host(host, 4).is_empty());
  EXPECT_EQ(host.asked_empty, 2);
  EXPECT_TRUE(host.expanded.empty());
}

TEST(HostStreams, IteratingExpandsOneLevelAtATime) {
  FakeHost host = nested_host();
  TokenStream::IntoIter trees = TokenStream::from_host(host, 1).into_iter();
  std::optional<TokenTree> a = trees.next();
  ASSERT_TRUE(a && a->ident() != nullptr);
  EXPECT_EQ(host.expanded, (std::map<HostHandle, int>{{1, 1}}));
  EXPECT_EQ(a->ident()->host_tree(), 101u);

  std::optional<TokenTree> parens = trees.next();
  ASSERT_TRUE(parens && parens->group() != nullptr);
  EXPECT_FALSE(trees.next());
  EXPECT_EQ(host.expanded, (std::map<HostHandle, int>{{1, 1}}));

  EXPECT_EQ(to_string(parens->group()->stream()), "b [c]");
  EXPECT_EQ(host.expanded, (std::map<HostHandle, int>{{1, 1}, {2, 1}, {3, 1}}));

  // A tree the core changes is no longer the host's.
  EXPECT_EQ(parens->group()->host_tree(), 102u);
  parens->set_span(Span::call_site());
  EXPECT_EQ(parens->group()->host_tree(), 0u);
}

TEST(HostStreams, PrintingReadsEachLevelOnce) {
  FakeHost host = nested_host();
  TokenStream stream(ident("x"));
  stream.extend(TokenStream::from_host(host, 1));
  stream.extend(TokenStream::from_host(host, 4));
  EXPECT_EQ(to_string(stream), "x a (b [c])");
  EXPECT_EQ(host.expanded,
            (std::map<HostHandle, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
}

constexpr std::size_t MILLION = 1'000'000;

// The number of groups around the innermost tree, found without recursion.
std::size_t depth_of(TokenStream stream) {
  std::size_t depth = 0;
  while (true) {
    std::optional<TokenTree> tree = std::move(stream).into_iter().next();
    if (!tree || tree->group() == nullptr) return depth;
    stream = tree->group()->stream();
    ++depth;
  }
}

TEST(TokenStream, MillionDeepNestingIsReleasedWithoutRecursion) {
  TokenStream inner;
  {
    TokenStream stream(ident("x"));
    for (std::size_t i = 0; i < MILLION; ++i) {
      if (i == MILLION / 2) inner = stream;
      stream = TokenStream(TokenTree(Group(Delimiter::Parenthesis, stream)));
    }
    EXPECT_EQ(depth_of(stream), MILLION);
  }
  // The half still held elsewhere survives the release of the rest.
  EXPECT_EQ(depth_of(inner), MILLION / 2);
}

}  // namespace
}  // namespace tollgate
