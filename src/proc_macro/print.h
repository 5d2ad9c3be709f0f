// The readable text form of trees and streams, for tests and tools.
#pragma once

#include <string>

#include "proc_macro.h"

namespace tollgate {

// One rule: trees are separated by one space, except after a `Joint`
// punctuation. Groups print their delimiters with no padding inside;
// invisible groups print as ⟦ and ⟧ so tests can see them; a splice prints
// the trees it stands for.
std::string to_string(Arena& arena, TokenStream stream);
std::string to_string(Arena& arena, TokenTree tree);
// A literal's text form: as written, or a string literal escaped as the
// compiler's `Literal::string` writes it.
std::string literal_text(const TreeRecord& literal);
// A delimiter as printed: `(`, `{`, `[`, or ⟦ for an invisible group.
const char* open_text(Delimiter delimiter);
const char* close_text(Delimiter delimiter);

}  // namespace tollgate
