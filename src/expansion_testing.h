// Shared by the expansion tests: host streams as the bridge hands them over,
// the output of a call read back through its splices,
// and checks of one macro call made through `invoke` on inputs written as
// source text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "test_support.h"
#include "time.h"

namespace tollgate::testing {

// Today's date as the tests of the plug-in pin it (their package name does).
inline std::string pinned_today() {
  const Date today = time::today(Str("tollgate-tests"), 1740484800);
  return str(text_of(today).str());
}

// `text` lexed into `arena`, with spans of `map`; an empty stream and a
// failed test when it does not lex.
inline TokenStream lex(SourceMap& map, Arena& arena, std::string_view text) {
  auto lexed = map.lex(arena, text, /*invisible_groups=*/true);
  if (std::get_if<TokenStream>(&lexed) == nullptr) {
    ADD_FAILURE() << "cannot lex `" << text << "`";
    return TokenStream();
  }
  return std::get<TokenStream>(lexed);
}

// The host's stream `handle` as the bridge hands over an item whose top
// level the core asked for: `lexed`'s top-level trees, each carrying a host
// handle (its span id, as in the bridge), every visible group's contents
// left opaque, so that reading deeper fails the arena.
inline TokenStream given_top_level(Arena& arena, HostHandle handle,
                                   TokenStream lexed) {
  std::vector<TokenTree> trees;
  for (uint32_t i = 0; i < arena.len(lexed); ++i) {
    TreeRecord record = arena.tree(arena.at(lexed, i));
    record.host = record.span.id;
    if (record.kind == TreeKind::Group &&
        record.form != static_cast<uint8_t>(Delimiter::None)) {
      record.stream = arena.host_stream(record.host).index;
    }
    trees.push_back(arena.add_tree(record));
  }
  const TokenStream level =
      arena.new_stream(trees.data(), static_cast<uint32_t>(trees.size()));
  return arena.host_stream(handle, level);
}

inline uint32_t index_of(std::string_view name) {
  for (uint32_t i = 0; i < MACRO_COUNT; ++i) {
    if (str(macro_name(i)) == name) return i;
  }
  ADD_FAILURE() << "no macro named " << name;
  return MACRO_COUNT;
}

// An output as the compiler gets it: its trees with the core's splices
// opened, and the host streams spliced in whole, which are not read.
struct Flat {
  std::vector<TokenTree> trees;
  std::vector<HostHandle> host_streams;
};

inline void flatten_into(Arena& arena, TokenStream stream, Flat& flat) {
  const StreamRecord* record = arena.stream_record(stream);
  if (record != nullptr && record->host != 0) {
    flat.host_streams.push_back(record->host);
    return;
  }
  for (uint32_t i = 0; i < arena.len(stream); ++i) {
    const TokenTree tree = arena.at(stream, i);
    if (arena.kind(tree) == TreeKind::Splice) {
      flatten_into(arena, TokenStream{arena.tree(tree).stream}, flat);
    } else {
      flat.trees.push_back(tree);
    }
  }
}

inline Flat flatten(Arena& arena, TokenStream stream) {
  Flat flat;
  flatten_into(arena, stream, flat);
  return flat;
}

inline std::vector<TokenTree> trees_of(Arena& arena, TokenStream stream) {
  return flatten(arena, stream).trees;
}

struct Diagnostic {
  std::string message;
  std::string covered;  // the source text from its begin span to its end
};

// The message and place of `stream` when it is exactly the three trees
// `compile_error ! { "message" }`, and nothing else.
inline std::optional<Diagnostic> as_diagnostic(Tokens& tokens,
                                               TokenStream stream) {
  Arena& arena = tokens.arena;
  const std::vector<TokenTree> trees = trees_of(arena, stream);
  if (trees.size() != 3 || !arena.is_ident(trees[0], "compile_error") ||
      !arena.is_punct(trees[1], '!') ||
      !arena.is_group(trees[2], Delimiter::Brace)) {
    return std::nullopt;
  }
  const std::vector<TokenTree> message =
      trees_of(arena, arena.contents(trees[2]));
  if (message.size() != 1 || arena.kind(message[0]) != TreeKind::Literal ||
      arena.tree(message[0]).form !=
          static_cast<uint8_t>(LiteralForm::StringValue)) {
    return std::nullopt;
  }
  return Diagnostic{
      tokens.text(message[0]),
      tokens.map.covered(arena.span(trees[0]), arena.span(trees[2]))};
}

// One call of macro `name` on `args` and `item`, lexed into the call's
// arena so that the spans of its output can be read back as source text.
struct Call {
  Call(std::string_view name, std::string_view args, std::string_view item) {
    const TokenStream args_stream = tokens.lex(args);
    const TokenStream item_stream = tokens.lex(item);
    result = invoke(index_of(name), tokens.arena, args_stream, item_stream);
  }

  // The output stream, a diagnostic rendered with the pinned date; fails
  // the test on a fault.
  TokenStream output() {
    switch (result.kind) {
      case Expansion::Kind::Stream: return result.stream;
      case Expansion::Kind::Diagnostic: {
        const std::string today = pinned_today();
        return into_compile_error(tokens.arena, result.error,
                                  Str(today.data(), today.size()));
      }
      case Expansion::Kind::Fault: break;
    }
    ADD_FAILURE() << "fault: " << str(result.error.message);
    return TokenStream();
  }

  std::vector<TokenTree> trees() { return trees_of(tokens.arena, output()); }
  std::string covered(TokenTree tree) {
    return tokens.map.covered(tokens.arena.span(tree));
  }

  Tokens tokens;
  Expansion result;
};

// The call gives `expected` (source text), not a diagnostic.
inline void expect_output(std::string_view name, std::string_view args,
                          std::string_view item, std::string_view expected) {
  SCOPED_TRACE(std::string(name) + "(" + std::string(args) + ") on `" +
               std::string(item) + "`");
  Call call(name, args, item);
  EXPECT_EQ(call.result.kind, Expansion::Kind::Stream);
  const TokenStream output = call.output();
  EXPECT_EQ(call.tokens.print(output), printed(expected));
  EXPECT_FALSE(as_diagnostic(call.tokens, output));
}

// The call gives exactly one compile_error! with `message`, spanning the
// source text `covered` ("<call site>" for the macro call itself).
inline void expect_diagnostic(std::string_view name, std::string_view args,
                              std::string_view item, std::string_view message,
                              std::string_view covered) {
  SCOPED_TRACE(std::string(name) + "(" + std::string(args) + ") on `" +
               std::string(item) + "`");
  Call call(name, args, item);
  EXPECT_EQ(call.result.kind, Expansion::Kind::Diagnostic);
  const TokenStream output = call.output();
  std::optional<Diagnostic> diagnostic = as_diagnostic(call.tokens, output);
  ASSERT_TRUE(diagnostic) << "not a lone compile_error!: "
                          << call.tokens.print(output);
  EXPECT_EQ(diagnostic->message, message);
  EXPECT_EQ(diagnostic->covered, covered);
}

}  // namespace tollgate::testing
