// The values selectors speak about: a compiler's Version and Channel, a
// nightly Date, a Release as a selector writes it, and a Bound of since/before;
// their orderings; and COMPILER_VERSION (rustc_vv.h reads it from the
// compiler's `rustc -vV` text).
#pragma once

#include "base.h"

namespace tollgate {

enum class Ordering : int8_t { Less = -1, Equal = 0, Greater = 1 };

// The type enforces no range: readers and the clock decide what they accept.
struct Date {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
};

constexpr bool operator==(Date a, Date b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

constexpr Ordering cmp_unsigned(unsigned a, unsigned b) {
  if (a == b) return Ordering::Equal;
  return a < b ? Ordering::Less : Ordering::Greater;
}

// By year, then month, then day, each as an unsigned number.
constexpr Ordering cmp(Date a, Date b) {
  if (a.year != b.year) return cmp_unsigned(a.year, b.year);
  if (a.month != b.month) return cmp_unsigned(a.month, b.month);
  return cmp_unsigned(a.day, b.day);
}
constexpr bool operator<(Date a, Date b) { return cmp(a, b) == Ordering::Less; }

// The text form of a date: YYYY-MM-DD, each field zero-padded to at least
// that width.
struct DateText {
  char chars[24];
  uint8_t len;
  Str str() const { return Str(chars, len); }
};
DateText text_of(Date date);

// Stable, Beta, Nightly(date), Dev, in that order; only Nightly carries data.
class Channel {
 public:
  enum class Kind : uint8_t { Stable, Beta, Nightly, Dev };

  constexpr Channel() : Channel(Kind::Stable, {}) {}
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
    return a.kind_ == b.kind_ &&
           (a.kind_ != Kind::Nightly || a.date_ == b.date_);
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
  uint16_t minor = 0;
  uint16_t patch = 0;
};

constexpr bool operator==(Version a, Version b) {
  return a.channel == b.channel && a.minor == b.minor && a.patch == b.patch;
}

// 1.minor or 1.minor.patch as a selector writes it.
struct Release {
  uint16_t minor = 0;
  Option<uint16_t> patch;
};

constexpr bool operator==(Release a, Release b) {
  return a.minor == b.minor && a.patch.present == b.patch.present &&
         (!a.patch.present || a.patch.value == b.patch.value);
}

// What since(...) and before(...) compare against: a nightly date, or else
// a release.
struct Bound {
  bool is_nightly = false;
  Release release;  // when not nightly
  Date date;        // when nightly
};

// Where `version` stands against `bound`: older (Less), at it, or newer. Never
// unordered.
Ordering partial_cmp(Version version, Bound bound);

// The version of the compiler that built the plug-in.
extern const Version COMPILER_VERSION;

namespace version {

// The whole of `digits` as an unsigned 16-bit decimal number: digits only, at
// least one, value at most 65535.
constexpr Option<uint16_t> read_decimal_u16(Str digits) {
  if (digits.len == 0) return {};
  uint32_t value = 0;
  for (size_t i = 0; i < digits.len; ++i) {
    const char c = digits.ptr[i];
    if (c < '0' || c > '9') return {};
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 0xFFFF) return {};
  }
  return static_cast<uint16_t>(value);
}

}  // namespace version
}  // namespace tollgate
