// Helpers shared by the unit tests: an arena with a source map, lexing
// inputs written as source text, building invisible groups, which no source
// text spells, and reading trees back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "proc_macro/lexer.h"
#include "proc_macro/print.h"
#include "proc_macro/proc_macro.h"

namespace tollgate::testing {

// The source map outlives the arena, whose trees view its texts.
struct Tokens {
  SourceMap map;
  Arena arena;

  // Lexes `text` (⟦ and ⟧ delimit `None` groups); a lexing error fails the
  // test and yields an empty stream.
  TokenStream lex(std::string_view text) {
    auto lexed = map.lex(arena, text, /*invisible_groups=*/true);
    if (auto* error = std::get_if<LexError>(&lexed)) {
      ADD_FAILURE() << "cannot lex `" << text << "`: " << error->message
                    << " at " << error->line << ":" << error->column;
      return TokenStream();
    }
    return std::get<TokenStream>(lexed);
  }

  std::string print(TokenStream stream) { return to_string(arena, stream); }
  std::string print(TokenTree tree) { return to_string(arena, tree); }

  TokenTree none_group(TokenStream contents) {
    return arena.new_group(Delimiter::None, contents);
  }

  // The top-level trees of `stream`, as the host sees them (splices and
  // invisible groups are trees here).
  std::vector<TokenTree> trees_of(TokenStream stream) {
    std::vector<TokenTree> trees;
    for (std::uint32_t i = 0; i < arena.len(stream); ++i) {
      trees.push_back(arena.at(stream, i));
    }
    return trees;
  }

  std::string text(TokenTree tree) {
    const Str text = arena.tree(tree).text;
    return std::string(text.ptr, text.len);
  }
};

// The printed form of what `text` lexes to, for comparing outputs as text.
inline std::string printed(std::string_view text) {
  Tokens tokens;
  return tokens.print(tokens.lex(text));
}

inline std::string str(Str text) { return std::string(text.ptr, text.len); }

}  // namespace tollgate::testing
