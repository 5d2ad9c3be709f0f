// What every fuzz target shares: ending the run on a broken property, a host
// that hands streams over as the compiler bridge does, and
// a printed form of a stream exact enough to compare two of them, even from
// two arenas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "proc_macro/proc_macro.h"

namespace tollgate::fuzz {

// Reports the broken property with what it was about and aborts, which
// libFuzzer records as a finding with the input that caused it.
[[noreturn]] void fail(std::string_view property, std::string_view detail);

// One tree of a stream a FakeHost holds. A group whose contents the host
// holds too names them by `contents`; any other group's record names a
// stream of the arena.
struct HostTree {
  TreeRecord record;
  HostHandle contents = 0;
};

// Holds streams by handle and hands them to an arena as the compiler bridge
// does: the arguments with every level given, the item opaque, or, once the
// core asked for it, with its top level given (invisible groups opened at
// any depth, every other group's contents opaque).
class FakeHost {
 public:
  HostHandle add(std::vector<HostTree> trees);
  // The trees of `handle`, every level given.
  TokenStream all_levels(Arena& arena, HostHandle handle);
  // The item `handle` as the bridge hands it over.
  TokenStream item(Arena& arena, HostHandle handle);

  // Set when the core has asked for the item's level.
  bool gives_item_level = false;

 private:
  TokenStream give(Arena& arena, HostHandle handle, bool all_levels);

  std::vector<std::vector<HostTree>> streams_;
};

std::string text_of(Str text);
TokenStream stream_of(Arena& arena, const std::vector<TokenTree>& trees);
// The top-level trees as the compiler receives them: splices replaced by the
// trees they stand for, invisible groups kept.
std::vector<TokenTree> trees_of(Arena& arena, TokenStream stream);
// The top-level trees as the core's cursor reads them: invisible groups and
// splices opened, at any depth.
std::vector<TokenTree> flattened(Arena& arena, TokenStream stream);

enum class Detail { Full, TextOnly };

// Every tree as the compiler receives it, depth first: its kind, text,
// spacing and delimiter and, with Detail::Full, its span and host handle.
// Equal fingerprints mean equal streams as far as the compiler can tell.
// Works without recursion, so any nesting depth is fine.
std::string fingerprint(Arena& arena, TokenStream stream,
                        Detail detail = Detail::Full);
std::string fingerprint(Arena& arena, TokenTree tree);
std::string fingerprint(Arena& arena, const Expansion& expansion);

// Every span in the stream, groups' own spans included, the call site too.
std::vector<Span> spans_of(Arena& arena, TokenStream stream);

}  // namespace tollgate::fuzz
