// Lexes many real source files as whole files and reports how many lex, how
// long it took, and why each of the others does not: a sweep to run by hand,
// for instance over Debian's rust-src:
//
//   dpkg -L rust-src | grep '\.rs$' | tollgate_lex_sweep --edition 2021
//
// Files are named on the command line or, with none, one a line on stdin.
// A file's own `// edition:YYYY` line (the compiler's test suite marks its
// tests so) overrides --edition, which defaults to 2021.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "proc_macro/lexer.h"

namespace {

using tollgate::Edition;

std::optional<Edition> edition_named(std::string_view year) {
  if (year == "2015") return Edition::E2015;
  if (year == "2018") return Edition::E2018;
  if (year == "2021") return Edition::E2021;
  if (year == "2024") return Edition::E2024;
  return std::nullopt;
}

// The edition a `// edition:YYYY` line names, if the text has one.
std::optional<Edition> marked_edition(std::string_view text) {
  constexpr std::string_view MARK = "// edition:";
  const std::size_t found = text.find(MARK);
  if (found == std::string_view::npos) return std::nullopt;
  std::size_t pos = found + MARK.size();
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return edition_named(text.substr(pos, 4));
}

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in),
              std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Edition edition = Edition::E2021;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--edition") == 0 && i + 1 < argc) {
      const std::optional<Edition> named = edition_named(argv[++i]);
      if (!named) {
        std::fprintf(stderr, "unknown edition %s\n", argv[i]);
        return 2;
      }
      edition = *named;
    } else {
      paths.emplace_back(argv[i]);
    }
  }
  if (paths.empty()) {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty()) paths.push_back(line);
    }
  }

  std::size_t lexed = 0;
  std::size_t bytes = 0;
  std::chrono::steady_clock::duration spent{};
  std::string text;
  for (const std::string& path : paths) {
    if (!read_file(path, text)) {
      std::printf("%s: cannot read\n", path.c_str());
      continue;
    }
    bytes += text.size();
    const tollgate::LexOptions options{marked_edition(text).value_or(edition),
                                       false, true};
    const auto start = std::chrono::steady_clock::now();
    tollgate::SourceMap map;
    tollgate::Arena arena;
    auto result = map.lex(arena, text, options);
    spent += std::chrono::steady_clock::now() - start;
    if (const auto* error = std::get_if<tollgate::LexError>(&result)) {
      std::printf("%s:%zu:%zu: %s\n", path.c_str(), error->line, error->column,
                  error->message.c_str());
    } else {
      ++lexed;
    }
  }
  const double seconds = std::chrono::duration<double>(spent).count();
  std::printf("%zu of %zu files lex (%.1f MB in %.2f s of lexing)\n", lexed,
              paths.size(), static_cast<double>(bytes) / 1e6, seconds);
  return 0;
}
