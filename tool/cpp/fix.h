// `cargo tollgate fix`: the edits that remove what no compiler from a
// release on needs (dead alternatives, gates that always hold, constant
// `cfg!` calls and terms), and the proof that every compiler of the range
// sees the same code before and after them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "core_adapter.h"

namespace tollgate::tool {

// One replacement of the bytes [lo, hi) of a file.
struct FixEdit {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  std::string text;
};

enum class FixKind : std::uint8_t {
  RemoveItem,   // an alternative kept on no compiler
  RemoveGate,   // a gate that holds on every compiler
  ApplyAttr,    // `attr(..)` that always applies
  DropAttr,     // `attr(..)` that never applies
  ConstantCfg,  // `cfg!(..)` that is always true or false
  NotCfg,       // a gate under `cfg_attr` that always fails
  DropTerms,    // terms of `any`/`all`/`not` constant over the range
  RemoveUse,    // an import of tollgate's that nothing uses any more
};

// The edits of one gate, `cfg!` call or import, applied together or not
// at all.
struct FixChange {
  FixKind kind = FixKind::RemoveGate;
  ByteRange site;             // the gate, call or import: names the change
  std::string item;           // "fn f", "impl S", ...: what it stands on
  std::string what;           // the gate or call as written, `since(1.70)`
  std::uint32_t item_lo = 0;  // where the item starts, for messages
  std::vector<FixEdit> edits;
  bool literal = false;  // a `cfg!` call turned into `true` or `false`
};

// Which changes to leave out: by the byte offset of their site.
using Excluded = std::set<std::uint32_t>;

// 1-based lines, [first, last].
struct LineSpan {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

struct FileFix {
  std::vector<FixChange> changes;  // applied, in source order
  std::string fixed;               // the text with them applied
  std::vector<FixChange> refused;  // left out: the proof failed for them
  // Where each `cfg!` turned literal stands in `fixed`, by its site: for
  // matching a new warning to it.
  std::vector<std::pair<std::uint32_t, LineSpan>> literals;
};

// The changes of one file for every compiler from `since` on, the proof
// done: a change whose views differ is left out and listed in `refused`,
// and so is every change in `excluded`.
FileFix fix_file(const SourceFile& file, Release since,
                 const std::set<std::string>& crates,
                 const MacroContext& context, const Excluded& excluded);

// `text` with `edits` applied; edits inside an earlier one's range are
// skipped.
std::string apply_edits(std::string_view text, std::vector<FixEdit> edits);

// Whether every compiler class from `since` on sees `before` and `after`
// as the same tokens, tollgate's lint allowance aside and
// `#[cfg_attr(all(), X)]` read as `#[X]`.
bool same_views(std::string_view before, std::string_view after,
                Edition edition, Release since,
                const std::set<std::string>& crates,
                const MacroContext& context);

// A unified diff of `before` and `after` under the names `a/path`,
// `b/path`, three lines of context; empty when they are the same.
std::string unified_diff(const std::string& path, std::string_view before,
                         std::string_view after);

}  // namespace tollgate::tool
