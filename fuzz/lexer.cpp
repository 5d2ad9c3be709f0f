// Fuzz target: the test lexer on arbitrary bytes, in both modes. Whatever it
// accepts must map back onto the text it came from and lex again to the same
// tokens from its printed form; whatever it rejects must leave its map alone
// and say where.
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

namespace tollgate::fuzz {
namespace {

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

// The text the tree was read from, as the map gives it back.
bool covers_itself(const TokenTree& tree, const std::string& covered) {
  if (const Group* group = tree.group()) {
    return starts_with(covered, open_text(group->delimiter())) &&
           ends_with(covered, close_text(group->delimiter()));
  }
  if (const Ident* ident = tree.ident()) return covered == ident->to_string();
  if (const Punct* punct = tree.punct()) {
    return covered == std::string(1, punct->as_char());
  }
  return covered == tree.literal()->to_string();
}

void check_spans(const SourceMap& map, const TokenStream& tokens) {
  std::vector<TokenStream> pending{tokens};
  while (!pending.empty()) {
    const TokenStream stream = std::move(pending.back());
    pending.pop_back();
    for (const TokenTree& tree : trees_of(stream)) {
      const std::string covered = map.covered(tree.span());
      if (!is_doc_comment(covered) && !covers_itself(tree, covered)) {
        fail("every token's span covers the text it was read from",
             to_string(tree) + " covers `" + covered + "`");
      }
      if (const Group* group = tree.group()) pending.push_back(group->stream());
    }
  }
}

// The printed form is source text again, and it lexes to the same tokens.
void check_reprint(const TokenStream& tokens, bool invisible_groups) {
  const std::string printed = to_string(tokens);
  SourceMap map;
  auto again = map.lex(printed, invisible_groups);
  if (const auto* error = std::get_if<LexError>(&again)) {
    fail("the printed form of lexed text lexes again",
         "`" + printed + "`: " + error->message + " at " +
             std::to_string(error->offset));
  }
  const TokenStream& relexed = std::get<TokenStream>(again);
  if (fingerprint(relexed, Detail::TextOnly) !=
      fingerprint(tokens, Detail::TextOnly)) {
    fail("the printed form lexes to the same tokens",
         "`" + printed + "` gives `" + to_string(relexed) + "`\n" +
             fingerprint(tokens, Detail::TextOnly) + "\n" +
             fingerprint(relexed, Detail::TextOnly));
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
  const std::string_view before = text.substr(0, error.offset);
  std::size_t line = 1;
  std::size_t column = 1;
  for (const char c : before) {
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
std::uint32_t next_span_id(SourceMap& map) {
  auto lexed = map.lex("x");
  const std::vector<TokenTree> trees = trees_of(std::get<TokenStream>(lexed));
  return trees.at(0).span().id;
}

void check_lex(std::string_view text, bool invisible_groups) {
  SourceMap map;
  auto lexed = map.lex(text, invisible_groups);
  SourceMap other;
  auto again = other.lex(text, invisible_groups);
  if (const auto* error = std::get_if<LexError>(&lexed)) {
    const auto* repeated = std::get_if<LexError>(&again);
    if (repeated == nullptr || repeated->message != error->message ||
        repeated->offset != error->offset) {
      fail("lexing the same text fails the same way twice", error->message);
    }
    check_error(text, *error);
    const std::uint32_t before = next_span_id(map);
    (void)map.lex(text, invisible_groups);
    if (next_span_id(map) != before + 1) {
      fail("a failed lex leaves the map unchanged", error->message);
    }
    return;
  }
  const TokenStream& tokens = std::get<TokenStream>(lexed);
  if (!std::holds_alternative<TokenStream>(again) ||
      fingerprint(std::get<TokenStream>(again)) != fingerprint(tokens)) {
    fail("lexing the same text gives the same tokens twice", to_string(tokens));
  }
  check_spans(map, tokens);
  check_reprint(tokens, invisible_groups);
}

}  // namespace
}  // namespace tollgate::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tollgate::fuzz::check_lex(text, false);
  tollgate::fuzz::check_lex(text, true);
  return 0;
}
