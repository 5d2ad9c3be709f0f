// Helpers shared by the unit tests: lexing inputs written as source text and
// building invisible groups, which no source text spells.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "proc_macro/lexer.h"
#include "proc_macro/proc_macro.h"

namespace tollgate::testing {

// Lexes `text` (⟦ and ⟧ delimit `None` groups); a lexing error fails the test
// and yields an empty stream.
inline TokenStream lex(SourceMap& map, std::string_view text) {
  auto lexed = map.lex(text, /*invisible_groups=*/true);
  if (auto* error = std::get_if<LexError>(&lexed)) {
    ADD_FAILURE() << "cannot lex `" << text << "`: " << error->message << " at "
                  << error->line << ":" << error->column;
    return TokenStream();
  }
  return std::get<TokenStream>(std::move(lexed));
}

// The printed form of what `text` lexes to, for comparing outputs as text.
inline std::string printed(std::string_view text) {
  SourceMap map;
  return to_string(lex(map, text));
}

inline TokenTree none_group(TokenStream contents) {
  return TokenTree(Group(Delimiter::None, std::move(contents)));
}

}  // namespace tollgate::testing
