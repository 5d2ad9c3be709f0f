// Small readers of the adapter's flat tokens that the readers of attributes,
// `use` trees and paths share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core_adapter.h"

namespace tollgate::tool {

inline bool is_punct(const Token& t, char c) {
  return t.kind == TokenKind::Punct && t.text[0] == c;
}

// Whether `::` starts at token `i`, before `end`.
inline bool is_path_sep(const Tokens& t, std::uint32_t i, std::uint32_t end) {
  return i + 1 < end && is_punct(t[i], ':') && t[i].joint &&
         is_punct(t[i + 1], ':');
}

// The comma-separated parts of tokens [begin, end), at the top level; a
// trailing comma makes no empty part.
inline std::vector<TokenRange> split_commas(const Tokens& t,
                                            std::uint32_t begin,
                                            std::uint32_t end) {
  std::vector<TokenRange> parts;
  std::uint32_t start = begin;
  for (std::uint32_t i = begin; i < end; i = t[i].end) {
    if (is_punct(t[i], ',')) {
      parts.push_back(TokenRange{start, i});
      start = i + 1;
    }
  }
  if (start < end) parts.push_back(TokenRange{start, end});
  return parts;
}

// An identifier's name, `r#` dropped.
inline std::string unraw(std::string_view name) {
  return std::string(name.compare(0, 2, "r#") == 0 ? name.substr(2) : name);
}

// A path `::a::b::c` as its tokens spell it: its segments, and whether it
// began with `::`.
struct TokenPath {
  bool global = false;
  std::vector<std::string> segments;
  std::uint32_t end = 0;  // the token after it
};

// The path from token `i` on, before `end`.
inline TokenPath read_path(const Tokens& t, std::uint32_t i,
                           std::uint32_t end) {
  TokenPath path;
  if (is_path_sep(t, i, end)) {
    path.global = true;
    i += 2;
  }
  while (i < end && t[i].kind == TokenKind::Ident) {
    path.segments.push_back(unraw(t[i].text));
    ++i;
    if (!is_path_sep(t, i, end)) break;
    i += 2;
  }
  path.end = i;
  return path;
}

}  // namespace tollgate::tool
