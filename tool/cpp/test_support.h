// Helpers shared by the tool's C++ tests: selectors and files from text.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "check.h"
#include "core_adapter.h"
#include "proc_macro/lexer.h"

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

// The core's own trees for a whole file (edition 2021), flattened in
// source order as "kind:text:lo-hi:end" (`j` joint, `d` in a doc comment):
// what tool_tokens of its lex_file must equal. Empty when it does not lex.
inline std::vector<std::string> core_tokens(std::string_view text) {
  SourceMap map;
  Arena arena;
  const auto lexed =
      map.lex(arena, text, LexOptions{tollgate::Edition::E2021, false, true});
  if (!std::holds_alternative<TokenStream>(lexed)) return {};
  std::vector<std::string> out;
  std::vector<std::pair<TokenStream, std::uint32_t>> stack{
      {std::get<TokenStream>(lexed), 0}};
  std::vector<std::size_t> groups;
  std::vector<bool> docs{false};
  while (!stack.empty()) {
    auto& [stream, pos] = stack.back();
    if (pos == arena.len(stream)) {
      stack.pop_back();
      docs.pop_back();
      if (!groups.empty()) {
        out[groups.back()] += std::to_string(out.size());
        groups.pop_back();
      }
      continue;
    }
    const TreeRecord tree = arena.tree(arena.at(stream, pos++));
    const SourceMap::Range r = *map.range(tree.span);
    const bool doc =
        docs.back() || (tree.kind == TreeKind::Punct && r.hi - r.lo > 1);
    const std::string where =
        ":" + std::to_string(r.lo) + "-" + std::to_string(r.hi) + ":";
    switch (tree.kind) {
      case TreeKind::Group: {
        const TokenStream contents{tree.stream};
        const bool doc_group =
            doc || (arena.len(contents) > 0 &&
                    arena.span(arena.at(contents, 0)) == tree.span);
        groups.push_back(out.size());
        out.push_back(std::string(doc_group ? "d" : "") + "g" +
                      std::to_string(tree.form) + where);
        stack.push_back({contents, 0});
        docs.push_back(doc_group);
        continue;
      }
      case TreeKind::Punct:
        out.push_back(std::string(doc ? "d" : "") + "p" +
                      (tree.form == 0 ? "j" : "") + std::string(1, tree.ch) +
                      where + std::to_string(out.size() + 1));
        break;
      default:
        out.push_back(std::string(doc ? "d" : "") +
                      (tree.kind == TreeKind::Ident ? "i" : "l") +
                      std::string(tree.text.ptr, tree.text.len) + where +
                      std::to_string(out.size() + 1));
    }
  }
  return out;
}

// The tool's tokens in the form of core_tokens.
inline std::vector<std::string> tool_tokens(const Tokens& tokens) {
  std::vector<std::string> out;
  for (const Token& t : tokens) {
    const std::string where = ":" + std::to_string(t.lo) + "-" +
                              std::to_string(t.hi) + ":" +
                              std::to_string(t.end);
    const std::string doc = t.doc ? "d" : "";
    switch (t.kind) {
      case TokenKind::Group:
        out.push_back(doc + "g" + std::to_string(static_cast<int>(t.delim)) +
                      where);
        break;
      case TokenKind::Punct:
        out.push_back(doc + "p" + (t.joint ? "j" : "") + std::string(t.text) +
                      where);
        break;
      default:
        out.push_back(doc + (t.kind == TokenKind::Ident ? "i" : "l") +
                      std::string(t.text) + where);
    }
  }
  return out;
}

}  // namespace tollgate::tool::testing
