// The values selectors speak about: a compiler's Version and Channel, a
// nightly Date, a Release as a selector writes it, and a Bound of since/before;
// their orderings; and COMPILER_VERSION with the reader of `rustc -vV` text
// that the build uses to settle it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tollgate {

struct Date {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
};

constexpr bool operator==(Date a, Date b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}
constexpr bool operator!=(Date a, Date b) { return !(a == b); }
constexpr bool operator<(Date a, Date b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}

// YYYY-MM-DD, each field zero-padded to at least that width.
std::string to_string(Date date);

// Stable < Beta < Nightly(date) < Dev; only Nightly carries data.
class Channel {
 public:
  enum class Kind : std::uint8_t { Stable, Beta, Nightly, Dev };

  static constexpr Channel Stable() { return Channel(Kind::Stable, {}); }
  static constexpr Channel Beta() { return Channel(Kind::Beta, {}); }
  static constexpr Channel Nightly(Date date) {
    return Channel(Kind::Nightly, date);
  }
  static constexpr Channel Dev() { return Channel(Kind::Dev, {}); }

  constexpr Kind kind() const { return kind_; }
  // The nightly's date; meaningful only for Kind::Nightly.
  constexpr Date date() const { return date_; }

  friend constexpr bool operator==(Channel a, Channel b) {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::Nightly || a.date_ == b.date_);
  }
  friend constexpr bool operator!=(Channel a, Channel b) { return !(a == b); }

 private:
  constexpr Channel(Kind kind, Date date) : kind_(kind), date_(date) {}
  Kind kind_;
  Date date_;
};

// Always 1.minor.patch; the major number is not stored.
struct Version {
  Channel channel;
  std::uint16_t minor;
  std::uint16_t patch;
};

struct Release {
  std::uint16_t minor = 0;
  std::optional<std::uint16_t> patch;
};

class Bound {
 public:
  static constexpr Bound Stable(Release release) { return Bound(release); }
  static constexpr Bound Nightly(Date date) { return Bound(date); }

  constexpr bool is_nightly() const { return nightly_; }
  constexpr Release release() const { return release_; }
  constexpr Date date() const { return date_; }

 private:
  constexpr explicit Bound(Release release) : nightly_(false), release_(release) {}
  constexpr explicit Bound(Date date) : nightly_(true), date_(date) {}
  bool nightly_;
  Release release_{};
  Date date_{};
};

enum class Ordering : std::int8_t { Less = -1, Equal = 0, Greater = 1 };

// Where `version` stands against `bound`: older (Less), at it, or newer. Never
// unordered.
Ordering partial_cmp(Version version, Bound bound);

// The version of the compiler that built the plug-in.
extern const Version COMPILER_VERSION;

namespace version {

// Reads the Version from what `rustc -vV` prints: the `release:` line and, for
// a nightly, the `commit-date:` line, wherever they stand. Nothing when the
// text is not a 1.x compiler's answer. constexpr, so that a build given
// unreadable text fails at compile time instead of guessing.
constexpr std::optional<Version> read_rustc_vv(std::string_view text);

}  // namespace version
}  // namespace tollgate
