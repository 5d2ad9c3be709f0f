// What every fuzz target shares: ending the run on a broken property, a host
// that serves streams one level a read and counts the reads of the item, and
// a printed form of a stream exact enough to compare two of them, even from
// two arenas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "proc_macro/proc_macro.h"

namespace tollgate::fuzz {

// Reports the broken property with what it was about and aborts, which
// libFuzzer records as a finding with the input that caused it.
[[noreturn]] void fail(std::string_view property, std::string_view detail);

// One tree a FakeHost adds to the arena when its stream is read. A group
// whose contents the host serves too names them by `contents`; any other
// group's record names a stream of the arena.
struct HostTree {
  TreeRecord record;
  HostHandle contents = 0;
};

// Serves the streams it was given, one level per read, as the compiler
// bridge does, and counts every question about a stream of the item.
class FakeHost final : public Host {
 public:
  HostHandle add(std::vector<HostTree> trees, bool of_item);
  TokenStream expand(HostHandle stream, Arena& arena) override;
  bool is_empty(HostHandle stream) override;

  int item_reads() const { return item_reads_; }

 private:
  struct Stream {
    std::vector<HostTree> trees;
    bool of_item;
  };
  Stream& stream(HostHandle handle);

  std::vector<Stream> streams_;
  int item_reads_ = 0;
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
