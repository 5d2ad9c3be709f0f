// Fuzz target: every entry of the declaration table on arguments and an item
// written as source text, `⟦ ⟧` making invisible groups.
//
// Input: one byte choosing the entry (the digits '0' to '9' give entries 0 to
// 9), the arguments, and optionally a line "%%" followed by the item. Input
// that does not lex is skipped.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "expansion_checks.h"
#include "lib.h"
#include "proc_macro/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::size_t entry =
      static_cast<unsigned char>(data[0] - '0') % tollgate::MACROS.size();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  constexpr std::string_view SEPARATOR = "\n%%\n";
  const std::size_t split = text.find(SEPARATOR);
  const std::string_view args = text.substr(0, split);
  const std::string_view item = split == std::string_view::npos
                                    ? std::string_view()
                                    : text.substr(split + SEPARATOR.size());
  tollgate::SourceMap map;
  auto lexed_args = map.lex(args, /*invisible_groups=*/true);
  auto lexed_item = map.lex(item, /*invisible_groups=*/true);
  if (!std::holds_alternative<tollgate::TokenStream>(lexed_args) ||
      !std::holds_alternative<tollgate::TokenStream>(lexed_item)) {
    return 0;
  }
  tollgate::fuzz::check_call(entry, std::get<tollgate::TokenStream>(lexed_args),
                             std::get<tollgate::TokenStream>(lexed_item),
                             nullptr);
  return 0;
}
