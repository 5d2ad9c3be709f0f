// Fuzz target: every entry of the declaration table on arguments and an item
// written as source text, `⟦ ⟧` making invisible groups.
//
// Input: one byte choosing the entry (the digits '0' to '9' give entries 0 to
// 9), the arguments, and optionally a line "%%" followed by the item. Input
// that does not lex is skipped.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <variant>

#include "expansion_checks.h"
#include "lib.h"
#include "proc_macro/lexer.h"

namespace tollgate::fuzz {
namespace {

bool lexes(std::string_view text) {
  SourceMap map;
  Arena arena;
  return std::holds_alternative<TokenStream>(map.lex(arena, text, true));
}

}  // namespace
}  // namespace tollgate::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tollgate;
  if (size == 0) return 0;
  const uint32_t entry =
      static_cast<unsigned char>(data[0] - '0') % MACRO_COUNT;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  constexpr std::string_view SEPARATOR = "\n%%\n";
  const std::size_t split = text.find(SEPARATOR);
  const std::string_view args = text.substr(0, split);
  const std::string_view item = split == std::string_view::npos
                                    ? std::string_view()
                                    : text.substr(split + SEPARATOR.size());
  if (!fuzz::lexes(args) || !fuzz::lexes(item)) return 0;
  // One map per call, each outliving the arena whose trees view it; a fresh
  // map gives the same span ids each time.
  std::deque<SourceMap> maps;
  fuzz::check_call(entry, [&](Arena& arena, fuzz::FakeHost&,
                              TokenStream& args_out, TokenStream& item_out) {
    SourceMap& map = maps.emplace_back();
    args_out = std::get<TokenStream>(map.lex(arena, args, true));
    item_out = std::get<TokenStream>(map.lex(arena, item, true));
  });
  return 0;
}
