// Fuzz target: the lexer on arbitrary bytes, as macro input (with and
// without `⟦ ⟧`) and as whole files in the oldest and newest editions.
// Whatever it accepts must map back onto the text it came from and lex again
// to the same tokens from its printed form; whatever it rejects must leave
// its map alone and say where.
#include "proc_macro/lexer.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz_support.h"
#include "proc_macro/print.h"

namespace tollgate::fuzz {
namespace {

// A map and the arena whose trees view its texts.
struct Lexed {
  SourceMap map;
  Arena arena;
};

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

// Doc comments become attribute tokens that all span the comment.
bool is_doc_comment(std::string_view covered) {
  return starts_with(covered, "//") || starts_with(covered, "/*");
}

std::string without_crlf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') {
      out += text[i];
    }
  }
  return out;
}

// The text the tree was read from, as the map gives it back; a literal reads
// each CRLF in it as LF.
bool covers_itself(Arena& arena, TokenTree tree, const std::string& covered) {
  const TreeRecord record = arena.tree(tree);
  switch (record.kind) {
    case TreeKind::Group: {
      const auto delimiter = static_cast<Delimiter>(record.form);
      return starts_with(covered, open_text(delimiter)) &&
             ends_with(covered, close_text(delimiter));
    }
    case TreeKind::Ident: return covered == text_of(record.text);
    case TreeKind::Punct: return covered == std::string(1, record.ch);
    case TreeKind::Literal:
      return without_crlf(covered) == text_of(record.text);
    case TreeKind::Splice: return false;
  }
  return false;
}

void check_spans(Lexed& lexed, TokenStream tokens) {
  std::vector<TokenStream> pending{tokens};
  while (!pending.empty()) {
    const TokenStream stream = pending.back();
    pending.pop_back();
    for (const TokenTree tree : trees_of(lexed.arena, stream)) {
      const std::string covered = lexed.map.covered(lexed.arena.span(tree));
      if (!is_doc_comment(covered) &&
          !covers_itself(lexed.arena, tree, covered)) {
        fail("every token's span covers the text it was read from",
             to_string(lexed.arena, tree) + " covers `" + covered + "`");
      }
      if (lexed.arena.kind(tree) == TreeKind::Group) {
        pending.push_back(lexed.arena.contents(tree));
      }
    }
  }
}

// The printed form is source text again, and it lexes to the same tokens.
void check_reprint(Lexed& lexed, TokenStream tokens, LexOptions options) {
  const std::string printed = to_string(lexed.arena, tokens);
  options.file = false;
  Lexed again;
  auto relexed = again.map.lex(again.arena, printed, options);
  if (const auto* error = std::get_if<LexError>(&relexed)) {
    fail("the printed form of lexed text lexes again",
         "`" + printed + "`: " + error->message + " at " +
             std::to_string(error->offset));
  }
  const TokenStream stream = std::get<TokenStream>(relexed);
  if (fingerprint(again.arena, stream, Detail::TextOnly) !=
      fingerprint(lexed.arena, tokens, Detail::TextOnly)) {
    fail("the printed form lexes to the same tokens",
         "`" + printed + "` gives `" + to_string(again.arena, stream) + "`");
  }
}

void check_error(std::string_view text, const LexError& error) {
  if (error.message.empty() ||
      std::isupper(static_cast<unsigned char>(error.message.front())) != 0 ||
      error.message.back() == '.') {
    fail("a lexing error has a lower-case message without a full stop",
         error.message);
  }
  if (error.offset > text.size()) {
    fail("a lexing error lies within the text",
         std::to_string(error.offset) + " > " + std::to_string(text.size()));
  }
  std::size_t line = 1;
  std::size_t column = 1;
  for (const char c : text.substr(0, error.offset)) {
    line += c == '\n' ? 1 : 0;
    column = c == '\n' ? 1 : column + 1;
  }
  if (error.line != line || error.column != column) {
    fail("a lexing error's line and column match its offset",
         error.message + " at " + std::to_string(error.offset) + ": " +
             std::to_string(error.line) + ":" + std::to_string(error.column));
  }
}

// The span the map gives the next identifier it lexes: shows whether a
// failed lex in between took span ids.
uint32_t next_span_id(Lexed& lexed) {
  auto result = lexed.map.lex(lexed.arena, "x");
  const TokenStream stream = std::get<TokenStream>(result);
  return lexed.arena.span(lexed.arena.at(stream, 0)).id;
}

void check_lex(std::string_view text, const LexOptions& options) {
  Lexed lexed;
  auto result = lexed.map.lex(lexed.arena, text, options);
  Lexed other;
  auto again = other.map.lex(other.arena, text, options);
  if (const auto* error = std::get_if<LexError>(&result)) {
    const auto* repeated = std::get_if<LexError>(&again);
    if (repeated == nullptr || repeated->message != error->message ||
        repeated->offset != error->offset) {
      fail("lexing the same text fails the same way twice", error->message);
    }
    check_error(text, *error);
    const uint32_t before = next_span_id(lexed);
    (void)lexed.map.lex(lexed.arena, text, options);
    if (next_span_id(lexed) != before + 1) {
      fail("a failed lex leaves the map unchanged", error->message);
    }
    return;
  }
  const TokenStream tokens = std::get<TokenStream>(result);
  if (!std::holds_alternative<TokenStream>(again) ||
      fingerprint(other.arena, std::get<TokenStream>(again)) !=
          fingerprint(lexed.arena, tokens)) {
    fail("lexing the same text gives the same tokens twice",
         to_string(lexed.arena, tokens));
  }
  if (lexed.arena.failed()) fail("lexing never fails the arena", text);
  check_spans(lexed, tokens);
  check_reprint(lexed, tokens, options);
}

}  // namespace
}  // namespace tollgate::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using tollgate::Edition;
  using tollgate::LexOptions;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tollgate::fuzz::check_lex(text, LexOptions{Edition::E2021, false, false});
  tollgate::fuzz::check_lex(text, LexOptions{Edition::E2021, true, false});
  tollgate::fuzz::check_lex(text, LexOptions{Edition::E2015, false, true});
  tollgate::fuzz::check_lex(text, LexOptions{Edition::E2024, false, true});
  return 0;
}
