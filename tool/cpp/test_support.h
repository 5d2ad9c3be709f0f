// Helpers shared by the tool's C++ tests: selectors and files from text.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "check.h"
#include "core_adapter.h"

namespace tollgate::tool::testing {

inline MacroContext pinned_context() {
  return MacroContext{"tollgate-tests", 0};
}

// The tokens of `text`, which must lex.
inline Tokens lex(std::string_view text) {
  std::variant<Tokens, LexFailure> lexed = lex_file(text, Edition::E2021);
  if (std::holds_alternative<LexFailure>(lexed)) return {};
  return std::get<Tokens>(std::move(lexed));
}

// `text` read as cfg!'s input: a selector or its error.
inline std::variant<Selector, SelectorError> selector(std::string_view text) {
  const Tokens tokens = lex(text);
  return parse_cfg(
      tokens, TokenRange{0, static_cast<std::uint32_t>(tokens.size())},
      ByteRange{0, static_cast<std::uint32_t>(text.size())}, pinned_context());
}

// Files held in memory, by path; any other path names nothing. `files`
// must outlive the reader.
inline ReadFile read_from(const std::map<std::string, std::string>& files) {
  return [&files](const std::string& path) -> FileRead {
    const auto found = files.find(path);
    if (found == files.end()) return ReadError{true, "no such file"};
    return FileText{found->second, path};
  };
}

}  // namespace tollgate::tool::testing
