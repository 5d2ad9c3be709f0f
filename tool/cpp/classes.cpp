// Splitting the compilers into classes, and naming sets of classes.
#include "classes.h"

#include <algorithm>
#include <set>

#include "calendar.h"

namespace tollgate::tool {

namespace {

// Largest value of a key's low 16 bits, so `release_key(N, ANY_PATCH)` is the last key of 1.N and
// the key after it is 1.(N+1).0.
constexpr std::uint16_t ANY_PATCH = 0xFFFF;
// Stands in for the end of the days when the range has no `until`. The class that reaches it is
// marked unbounded, so `days_text` leaves the date out.
constexpr Date LAST_DAY{2999, 12, 31};

// A key holds the minor above the low 16 bits and the patch in them, so keys compare as releases
// do: 1.70.1 is 70 * 65536 + 1 = 4587521.
std::uint16_t minor_of(ReleaseKey key) {
  return static_cast<std::uint16_t>(key >> 16);
}
std::uint16_t patch_of(ReleaseKey key) {
  return static_cast<std::uint16_t>(key & 0xFFFF);
}

// The releases a stable, beta or dev build may have in the range.
struct KeyDomain {
  // Both ends are included; `lo` above `hi` is an empty domain, for which `intervals` yields
  // nothing.
  ReleaseKey lo;
  ReleaseKey hi;
};

// Nightlies are placed by day number instead of release key. Both ends are included here too.
struct DayDomain {
  std::int64_t lo;
  std::int64_t hi;
};

// A `since` without a patch starts at patch 0, while `until` ends at exactly its own patch: up to
// 1.95.0 leaves out 1.95.1.
KeyDomain key_domain(const CompilerRange& range) {
  const ReleaseKey lo =
      release_key(range.since.minor, range.since.patch.value_or(0));
  if (!range.until) return KeyDomain{lo, MAX_RELEASE_KEY};
  return KeyDomain{lo, release_key(range.until->minor, range.until->patch)};
}

// The releases of `kind` that exist when `until` does: up to its release,
// except that on the day of a nightly 1.N the newest beta is 1.(N-1) and
// the newest stable 1.(N-2).
KeyDomain channel_domain(const CompilerRange& range, Channel::Kind kind) {
  KeyDomain keys = key_domain(range);
  if (!range.until || range.until->channel.kind() != Channel::Kind::Nightly) {
    return keys;
  }
  const std::uint16_t minor = range.until->minor;
  const std::uint16_t behind = kind == Channel::Kind::Stable ? 2
                               : kind == Channel::Kind::Beta ? 1
                                                             : 0;
  if (behind == 0) return keys;
  // Subtracting here would go below zero, and the cast would wrap it to a minor near 65535.
  if (minor < behind) return KeyDomain{keys.lo, 0};
  keys.hi = std::min(
      keys.hi,
      release_key(static_cast<std::uint16_t>(minor - behind), ANY_PATCH));
  // Gives every empty domain the same form, one key short of `lo`. `lo` is above `hi` here, so it
  // is at least 1 and the subtraction cannot wrap.
  if (keys.hi < keys.lo) keys.hi = keys.lo - 1;
  return keys;
}

// The first release N with 1.N.0 at or after `key`.
std::uint32_t first_minor_from(ReleaseKey key) {
  // Serves the channels that have patch 0 only: 1.70.0 gives 70, 1.70.1 gives 71. The result is
  // wider than a minor because 1.65535.1 gives 65536; check it against 0xFFFF before narrowing.
  return patch_of(key) == 0 ? minor_of(key) : minor_of(key) + 1u;
}

// The first day a nightly builds as 1.N.
std::int64_t first_day_of_release(std::uint32_t minor) {
  // Nightlies turn to 1.N on the day 1.(N-2) is released: those of 1.70 begin on 2023-03-09, the
  // release day of 1.68. Minors 0 and 1 have no such release and fall back to that of 1.0.
  if (minor < 2) return calendar::day_number(calendar::release_date(0));
  return calendar::day_number(
      calendar::release_date(static_cast<std::uint16_t>(minor - 2)));
}

DayDomain day_domain(const CompilerRange& range, KeyDomain keys) {
  const std::int64_t lo = first_day_of_release(first_minor_from(keys.lo));
  if (!range.until) return DayDomain{lo, calendar::day_number(LAST_DAY)};
  if (range.until->channel.kind() == Channel::Kind::Nightly) {
    return DayDomain{lo, calendar::day_number(range.until->channel.date())};
  }
  // Ends on the day before nightlies move past the last release, whatever the patch in `until`:
  // for 1.95.0 that is the day before 1.96 nightlies begin, 2026-03-04.
  return DayDomain{lo, first_day_of_release(minor_of(keys.hi) + 1u) - 1};
}

// Each cut is the first position of a new class: it parts itself from the position just before it.
struct Cuts {
  std::set<ReleaseKey> keys;
  std::set<std::int64_t> days;
};

// Where some selector's value may change, as release keys and as nightly
// days. A cut too many only splits a class in two; none may be missing.
Cuts cuts_of(const std::vector<Mention>& mentions) {
  Cuts cuts;
  for (const Mention& mention : mentions) {
    const std::uint16_t minor = mention.release.minor;
    const Option<std::uint16_t> patch = mention.release.patch;
    switch (mention.kind) {
      case Mention::Kind::ReleaseBound: {
        // `since(1.70)` cuts the keys at 1.70.0 and the days at the first 1.70 nightly. A bound
        // with a patch, such as 1.70.1, cuts the days only where 1.71 nightlies begin.
        const ReleaseKey key = release_key(minor, patch.value_or(0));
        cuts.keys.insert(key);
        cuts.days.insert(first_day_of_release(first_minor_from(key)));
        break;
      }
      case Mention::Kind::ReleaseExact:
        if (patch) {
          // Two cuts fence off the one release: 1.70.1 and 1.70.2 leave a class holding 1.70.1
          // alone.
          cuts.keys.insert(release_key(minor, *patch));
          cuts.keys.insert(release_key(minor, *patch) + 1);
        } else {
          // Without a patch the whole minor is fenced off, from 1.70.0 up to but not including
          // 1.71.0.
          cuts.keys.insert(release_key(minor, 0));
          cuts.keys.insert(release_key(minor, 0) + 0x10000u);
        }
        break;
      case Mention::Kind::DateBound:
        cuts.days.insert(
            calendar::day_number(calendar::first_real_from(mention.date)));
        break;
      case Mention::Kind::DateExact:
        // A date that is not in the calendar can equal no nightly's date, so it splits nothing.
        if (calendar::is_real(mention.date)) {
          const std::int64_t day = calendar::day_number(mention.date);
          cuts.days.insert(day);
          cuts.days.insert(day + 1);
        }
        break;
    }
  }
  return cuts;
}

// [lo, hi] split at each cut inside it.
template <class T>
std::vector<std::pair<T, T>> intervals(T lo, T hi, const std::set<T>& cuts) {
  // For [10, 20] and cuts 10, 15 and 25 the result is [10, 14] and [15, 20]. `upper_bound` passes
  // over a cut at `lo` itself, which would otherwise yield the empty interval [10, 9]. A cut equal
  // to `hi` leaves `hi` as an interval of its own.
  std::vector<std::pair<T, T>> out;
  if (lo > hi) return out;
  T start = lo;
  for (auto it = cuts.upper_bound(lo); it != cuts.end() && *it <= hi; ++it) {
    out.emplace_back(start, *it - 1);
    start = *it;
  }
  out.emplace_back(start, hi);
  return out;
}

// Each interval becomes a class whose representative is its first release that exists on the
// channel. Only the interval that ends the domain can be unbounded.
void add_release_classes(Channel::Kind kind, KeyDomain domain, bool unbounded,
                         const std::set<ReleaseKey>& cuts,
                         std::vector<CompilerClass>& out) {
  const Channel channel = kind == Channel::Kind::Stable ? Channel::Stable()
                          : kind == Channel::Kind::Beta ? Channel::Beta()
                                                        : Channel::Dev();
  for (const auto& [lo, hi] : intervals(domain.lo, domain.hi, cuts)) {
    ReleaseKey first = lo;
    if (kind == Channel::Kind::Beta) {
      // Betas are all patch 0.
      const std::uint64_t minor = first_minor_from(lo);
      // No beta falls in this interval, as in one holding 1.70.1 alone, so there is no compiler to
      // represent it. The size test comes first because the cast would cut 65536 down to 0.
      if (minor > 0xFFFF ||
          release_key(static_cast<std::uint16_t>(minor), 0) > hi) {
        continue;
      }
      first = release_key(static_cast<std::uint16_t>(minor), 0);
    }
    // `lo` stays the interval's start even if the representative lies later: a beta class from
    // 1.70.2 is represented by 1.71.0. `adjacent` and `channel_runs_text` allow for that.
    out.push_back(
        CompilerClass{kind, lo, hi, unbounded && hi == domain.hi,
                      Version{channel, minor_of(first), patch_of(first)}});
  }
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// Releases [lo, hi] as a person would say them: "1.63.x", "1.63.2 to 1.64.x".
std::string releases_text(ReleaseKey lo, ReleaseKey hi, bool unbounded,
                          bool whole_minors) {
  // Patches are written as "x" only if both ends fall on whole minors: 1.70.0 to 1.71.65535 reads
  // "1.70.x to 1.71.x", but 1.70.0 to 1.95.0 keeps its patches.
  const bool whole = whole_minors || (patch_of(lo) == 0 &&
                                      (unbounded || patch_of(hi) == ANY_PATCH));
  const std::string first = release_text(
      minor_of(lo), whole ? std::nullopt : std::optional(patch_of(lo)));
  if (unbounded) return first + " and later";
  // A range that runs to a release's last patch runs to its end.
  const bool to_end = whole || patch_of(hi) == ANY_PATCH;
  const std::string last = release_text(
      minor_of(hi), to_end ? std::nullopt : std::optional(patch_of(hi)));
  // Equal texts mean one whole minor. `lo == hi` also catches a lone last patch, whose two texts
  // differ because the second ends in "x".
  if (first == last || lo == hi) return first;
  return first + " to " + last;
}

std::string days_text(std::int64_t lo, std::int64_t hi, bool unbounded) {
  const std::string first =
      date_text(calendar::date_of_day(static_cast<std::int32_t>(lo)));
  if (unbounded) return "nightlies from " + first + " on";
  if (lo == hi) return "the nightly of " + first;
  return "nightlies from " + first + " to " +
         date_text(calendar::date_of_day(static_cast<std::int32_t>(hi)));
}

// Holds release keys or day numbers, depending on the channel it was built for.
struct Run {
  std::int64_t lo;
  std::int64_t hi;
  bool unbounded;
};

// Whether nothing of channel `kind` lies between a class ending at `hi` and
// one starting at `lo`: betas are patch 0 only, so no beta lies between
// 1.70.65534 and 1.71.0.
bool adjacent(std::int64_t hi, std::int64_t lo, Channel::Kind kind) {
  // Other channels have a build at each position, so only consecutive ones touch. For betas, a
  // class ending at 1.70.0 touches one starting at 1.70.2, since the next beta is 1.71.0.
  if (kind != Channel::Kind::Beta) return hi + 1 == lo;
  const std::uint32_t next_beta = first_minor_from(hi + 1);
  return next_beta > 0xFFFF ||
         release_key(static_cast<std::uint16_t>(next_beta), 0) >= lo;
}

// The member classes of one channel, neighbours merged.
std::vector<Run> runs_of(const std::vector<CompilerClass>& classes,
                         const std::vector<bool>& members, Channel::Kind kind) {
  // Relies on the classes of a channel being in ascending order, as `split_compilers` emits them,
  // and on `members` having one entry per class. A class that is not a member leaves a hole, which
  // `adjacent` sees, so the run ends there.
  std::vector<Run> runs;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const CompilerClass& c = classes[i];
    if (c.channel != kind || !members[i]) continue;
    if (!runs.empty() && adjacent(runs.back().hi, c.lo, kind)) {
      runs.back().hi = c.hi;
      runs.back().unbounded = c.unbounded;
    } else {
      runs.push_back(Run{c.lo, c.hi, c.unbounded});
    }
  }
  return runs;
}

std::string channel_runs_text(const std::vector<Run>& runs, bool whole_minors) {
  std::vector<std::string> parts;
  for (const Run& run : runs) {
    ReleaseKey lo = static_cast<ReleaseKey>(run.lo);
    if (whole_minors) {
      // A beta run may start between two betas; its text must name the first one in it, so 1.70.2
      // becomes 1.71.x.
      lo = release_key(static_cast<std::uint16_t>(first_minor_from(lo)), 0);
    }
    parts.push_back(releases_text(lo, static_cast<ReleaseKey>(run.hi),
                                  run.unbounded, whole_minors));
  }
  return join(parts, ", ");
}

}  // namespace

std::string release_text(std::uint16_t minor,
                         std::optional<std::uint16_t> patch) {
  return "1." + std::to_string(minor) + "." +
         (patch ? std::to_string(*patch) : std::string("x"));
}

std::vector<CompilerClass> split_compilers(const std::vector<Mention>& mentions,
                                           const CompilerRange& range) {
  // One compiler is one class, whatever the selectors mention, so neither the cuts nor the other
  // ends of the range matter.
  if (range.only) {
    const Version v = *range.only;
    const std::int64_t position = v.channel.kind() == Channel::Kind::Nightly
                                      ? calendar::day_number(v.channel.date())
                                      : release_key(v.minor, v.patch);
    return {CompilerClass{v.channel.kind(), position, position, false, v}};
  }
  const Cuts cuts = cuts_of(mentions);
  const KeyDomain keys = key_domain(range);
  const bool unbounded = !range.until;
  std::vector<CompilerClass> out;
  add_release_classes(Channel::Kind::Stable,
                      channel_domain(range, Channel::Kind::Stable), unbounded,
                      cuts.keys, out);
  add_release_classes(Channel::Kind::Beta,
                      channel_domain(range, Channel::Kind::Beta), unbounded,
                      cuts.keys, out);
  // Built from the full keys, not from a channel's shortened ones: a nightly `until` holds back
  // stable and beta, while nightlies run up to its own date.
  const DayDomain days = day_domain(range, keys);
  for (const auto& [lo, hi] : intervals(days.lo, days.hi, cuts.days)) {
    const Date first = calendar::date_of_day(static_cast<std::int32_t>(lo));
    out.push_back(CompilerClass{Channel::Kind::Nightly, lo, hi,
                                unbounded && hi == days.hi,
                                calendar::nightly(first)});
  }
  add_release_classes(Channel::Kind::Dev, keys, unbounded, cuts.keys, out);
  return out;
}

// Finds the class by position within the version's channel. The result is empty for a version
// outside the range, and for a beta with a patch, which no class stands for even where its key
// lies inside one.
std::optional<std::size_t> class_of(const std::vector<CompilerClass>& classes,
                                    Version version) {
  const Channel::Kind kind = version.channel.kind();
  const std::int64_t position =
      kind == Channel::Kind::Nightly
          ? calendar::day_number(version.channel.date())
          : release_key(version.minor, version.patch);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const CompilerClass& c = classes[i];
    if (c.channel == kind && c.lo <= position && position <= c.hi) {
      if (kind == Channel::Kind::Beta && version.patch != 0)
        return std::nullopt;
      return i;
    }
  }
  return std::nullopt;
}

// Channels without members are left out, so no members at all gives an empty string.
std::string describe(const std::vector<CompilerClass>& classes,
                     const std::vector<bool>& members) {
  const std::string stable = channel_runs_text(
      runs_of(classes, members, Channel::Kind::Stable), false);
  const std::string beta =
      channel_runs_text(runs_of(classes, members, Channel::Kind::Beta), true);
  const std::string dev =
      channel_runs_text(runs_of(classes, members, Channel::Kind::Dev), false);
  std::vector<std::string> parts;
  // Beta text always has "x" for the patch, so the two merge only if stable covers whole minors:
  // both "1.70.x" become "stable and beta 1.70.x", while "1.63.0 to 1.95.0" and "1.63.x to 1.95.x"
  // stay apart.
  if (!stable.empty() && stable == beta) {
    parts.push_back("stable and beta " + stable);
  } else {
    if (!stable.empty()) parts.push_back("stable " + stable);
    if (!beta.empty()) parts.push_back("beta " + beta);
  }
  for (const Run& run : runs_of(classes, members, Channel::Kind::Nightly)) {
    parts.push_back(days_text(run.lo, run.hi, run.unbounded));
  }
  if (!dev.empty()) parts.push_back("dev builds " + dev);
  return join(parts, ", ");
}

}  // namespace tollgate::tool
