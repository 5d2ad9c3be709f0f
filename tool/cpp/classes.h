// The compilers that exist, split into the finitely many classes that a set
// of selectors cannot tell apart: every selector holds on all of a class or
// on none of it, so evaluating one representative decides the whole class.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_adapter.h"
#include "version.h"

namespace tollgate::tool {

// A release 1.minor.patch as one number ordered like the pair, wide enough
// that the release after 1.65535.65535 has a key too.
using ReleaseKey = std::int64_t;
constexpr ReleaseKey release_key(std::uint16_t minor, std::uint16_t patch) {
  return (ReleaseKey{minor} << 16) | patch;
}
constexpr ReleaseKey MAX_RELEASE_KEY = 0xFFFFFFFF;

// Which compilers are asked about: every channel from release `since` on, up
// to `until` (its release, and for a nightly its date, with the stable and
// beta releases out on that date); none above when `until` is absent.
struct CompilerRange {
  Release since{63, 0};
  std::optional<Version> until;
  // When set, the range is this one compiler and nothing else.
  std::optional<Version> only;
};

// One class: stable, beta or dev builds of releases in [lo, hi], or the
// nightlies of the days in [lo, hi] (day numbers).
struct CompilerClass {
  Channel::Kind channel;
  std::int64_t lo;
  std::int64_t hi;  // inclusive; the end of the range when unbounded
  bool unbounded = false;
  Version representative;
};

// The classes of `range` for selectors that mention `mentions`, by channel,
// each channel's in ascending order.
std::vector<CompilerClass> split_compilers(const std::vector<Mention>& mentions,
                                           const CompilerRange& range);

// The index of the class that holds `version`; nothing outside the range.
std::optional<std::size_t> class_of(const std::vector<CompilerClass>& classes,
                                    Version version);

// A short English name for the classes marked in `members`, adjacent ones
// merged: "stable and beta 1.63.x", "nightlies from 2024-05-01 to
// 2024-06-12", joined with ", ".
std::string describe(const std::vector<CompilerClass>& classes,
                     const std::vector<bool>& members);

// "1.63.x" (no patch: any), "1.63.2", as a compiler's release.
std::string release_text(std::uint16_t minor,
                         std::optional<std::uint16_t> patch);

}  // namespace tollgate::tool
