// `cargo tollgate expand`: a file as one compiler sees it after tollgate's
// expansion, as source text, and the compiler names the user may give.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core_adapter.h"
#include "items.h"
#include "version.h"

namespace tollgate::tool {

// `1.70`, `1.70.1`, `1.80-beta`, `1.80-beta.3`, `1.86-dev`, or a rustup
// toolchain name `nightly-2025-01-01`, whose compiler reports the day
// before as its commit date.
std::optional<Version> parse_compiler_name(std::string_view text);

// A release as `--since` and `rust-version` write it: 1.x or 1.x.y.
std::optional<Release> parse_release(std::string_view text);

// The compiler's name as parse_compiler_name reads it back.
std::string compiler_name(Version version);

struct PreviewOptions {
  // Kept items show `#[allow(clippy::incompatible_msrv)]` in place of their
  // gates; without it a gate leaves nothing.
  bool lint_allowance = true;
  // Dropped and replaced text becomes blanks (line ends kept), so every
  // line and, but for insertions, every column stays where it was.
  bool keep_layout = false;
  // Without it, imports of tollgate's names go too: what a build without
  // the crate sees.
  bool tollgate_imports = true;
  // Without it, `#[clippy::msrv = ".."]` goes too: a view is judged by the
  // release of its own oldest compiler, not what one item says.
  bool msrv_attributes = true;
};

// A stretch [lo, hi) of the original text that became `size` bytes.
struct Replaced {
  std::uint32_t lo;
  std::uint32_t hi;
  std::uint32_t size;
};

struct PreviewResult {
  std::string text;
  std::optional<LexFailure> failure;
  std::vector<Replaced> replaced;  // in order
};

// Where `const ` goes to make the `fn` of `item` const: before the
// qualifiers that stand right before `fn`; none for an item without `fn`.
std::optional<std::uint32_t> const_place(const Tokens& tokens,
                                         const Item& item);

// `text` with tollgate's work done for `version`: dropped items removed,
// `cfg!(..)` replaced by `true` or `false`, `attr`'s attributes or `const`
// applied, and the lint allowance of kept items in place of their gates.
PreviewResult preview(std::string_view text, Edition edition, Version version,
                      const std::set<std::string>& crates,
                      const MacroContext& context,
                      const PreviewOptions& options = {});

// The same for a file already read into `tokens` and `root`.
PreviewResult preview_read(std::string_view text, const Tokens& tokens,
                           const Item& root, Version version,
                           const std::set<std::string>& crates,
                           const MacroContext& context,
                           const PreviewOptions& options);

}  // namespace tollgate::tool
