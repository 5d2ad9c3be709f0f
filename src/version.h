// The values selectors speak about: a compiler's Version and Channel, a
// nightly Date, a Release as a selector writes it, and a Bound of since/before;
// their orderings; and COMPILER_VERSION with the reader of `rustc -vV` text
// that the build uses to settle it.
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
constexpr bool operator!=(Date a, Date b) { return !(a == b); }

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
constexpr bool operator!=(Version a, Version b) { return !(a == b); }

// 1.minor or 1.minor.patch as a selector writes it.
struct Release {
  uint16_t minor = 0;
  Option<uint16_t> patch;
};

constexpr bool operator==(Release a, Release b) {
  return a.minor == b.minor && a.patch.present == b.patch.present &&
         (!a.patch.present || a.patch.value == b.patch.value);
}
constexpr bool operator!=(Release a, Release b) { return !(a == b); }

class Bound {
 public:
  constexpr Bound() : nightly_(false) {}
  static constexpr Bound Stable(Release release) { return Bound(release); }
  static constexpr Bound Nightly(Date date) { return Bound(date); }

  constexpr bool is_nightly() const { return nightly_; }
  // Meaningful only when the bound is not a nightly date.
  constexpr Release release() const { return release_; }
  // Meaningful only when the bound is a nightly date.
  constexpr Date date() const { return date_; }

  friend constexpr bool operator==(Bound a, Bound b) {
    if (a.nightly_ != b.nightly_) return false;
    return a.nightly_ ? a.date_ == b.date_ : a.release_ == b.release_;
  }
  friend constexpr bool operator!=(Bound a, Bound b) { return !(a == b); }

 private:
  constexpr explicit Bound(Release release)
      : nightly_(false), release_(release) {}
  constexpr explicit Bound(Date date) : nightly_(true), date_(date) {}
  bool nightly_;
  Release release_{};
  Date date_{};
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

namespace rustc_vv {

// Str's own operations use the C library, which is not constexpr.
constexpr Str sub(Str text, size_t pos, size_t n = ~size_t{0}) {
  if (pos > text.len) pos = text.len;
  if (n > text.len - pos) n = text.len - pos;
  return Str(text.ptr + pos, n);
}

constexpr bool same(Str a, Str b) {
  if (a.len != b.len) return false;
  for (size_t i = 0; i < a.len; ++i) {
    if (a.ptr[i] != b.ptr[i]) return false;
  }
  return true;
}

constexpr bool begins(Str text, Str prefix) {
  return prefix.len <= text.len && same(sub(text, 0, prefix.len), prefix);
}

// The position of `c` in `text`, or its length.
constexpr size_t find(Str text, char c) {
  for (size_t i = 0; i < text.len; ++i) {
    if (text.ptr[i] == c) return i;
  }
  return text.len;
}

constexpr Str trim(Str text) {
  while (text.len > 0 && (text.ptr[0] == ' ' || text.ptr[0] == '\t')) {
    text = sub(text, 1);
  }
  while (text.len > 0) {
    const char last = text.ptr[text.len - 1];
    if (last != ' ' && last != '\t' && last != '\r') break;
    text = sub(text, 0, text.len - 1);
  }
  return text;
}

// The lines that begin with `key` (such as "release:"): how many there are,
// and the trimmed rest of the first one.
struct KeyedLines {
  int count = 0;
  Str value;
};

constexpr KeyedLines find_lines(Str text, Str key) {
  KeyedLines found;
  while (text.len > 0) {
    const size_t end = find(text, '\n');
    const Str line = sub(text, 0, end);
    text = sub(text, end == text.len ? text.len : end + 1);
    if (!begins(line, key)) continue;
    if (found.count++ == 0) found.value = trim(sub(line, key.len));
  }
  return found;
}

// The text before the first `separator`, removed from `text` with the
// separator; all of `text` when there is none.
constexpr Str take_field(Str& text, char separator) {
  const size_t end = find(text, separator);
  const Str field = sub(text, 0, end);
  text = sub(text, end == text.len ? text.len : end + 1);
  return field;
}

// rustc writes its commit date as YYYY-MM-DD.
constexpr Option<Date> read_commit_date(Str text) {
  if (text.len != 10 || text.ptr[4] != '-' || text.ptr[7] != '-') return {};
  const Option<uint16_t> year = read_decimal_u16(sub(text, 0, 4));
  const Option<uint16_t> month = read_decimal_u16(sub(text, 5, 2));
  const Option<uint16_t> day = read_decimal_u16(sub(text, 8, 2));
  if (!year.present || !month.present || !day.present || month.value < 1 ||
      month.value > 12 || day.value < 1 || day.value > 31) {
    return {};
  }
  return Date{year.value, static_cast<uint8_t>(month.value),
              static_cast<uint8_t>(day.value)};
}

// "beta" alone or followed by ".N".
constexpr bool is_beta_suffix(Str suffix) {
  if (same(suffix, "beta")) return true;
  return begins(suffix, "beta.") && read_decimal_u16(sub(suffix, 5)).present;
}

// The channel a release suffix names; a nightly without a commit date has
// nothing to compare with, so it counts as a development build.
constexpr Option<Channel> read_channel(Str suffix, bool has_suffix,
                                       Option<Date> date) {
  if (!has_suffix) return Channel::Stable();
  if (is_beta_suffix(suffix)) return Channel::Beta();
  if (same(suffix, "nightly")) {
    return date.present ? Channel::Nightly(date.value) : Channel::Dev();
  }
  if (same(suffix, "dev")) return Channel::Dev();
  return {};
}

}  // namespace rustc_vv

// Reads the Version from what `rustc -vV` prints: the one `release:` line and,
// for a nightly, the `commit-date:` line, wherever they stand. Nothing when
// the text is not a 1.x compiler's answer: no guessing. constexpr, so that a
// build given unreadable text fails at compile time.
constexpr Option<Version> read_rustc_vv(Str text) {
  const rustc_vv::KeyedLines release = rustc_vv::find_lines(text, "release:");
  const rustc_vv::KeyedLines commit_date =
      rustc_vv::find_lines(text, "commit-date:");
  if (release.count != 1 || commit_date.count > 1) return {};

  Option<Date> date;
  if (commit_date.count == 1 && !rustc_vv::same(commit_date.value, "unknown")) {
    date = rustc_vv::read_commit_date(commit_date.value);
    if (!date.present) return {};
  }

  Str rest = release.value;
  const bool has_suffix = rustc_vv::find(rest, '-') != rest.len;
  Str numbers = rustc_vv::take_field(rest, '-');
  const Option<uint16_t> major =
      read_decimal_u16(rustc_vv::take_field(numbers, '.'));
  const Option<uint16_t> minor =
      read_decimal_u16(rustc_vv::take_field(numbers, '.'));
  const Option<uint16_t> patch = read_decimal_u16(numbers);
  const Option<Channel> channel =
      rustc_vv::read_channel(rest, has_suffix, date);
  if (!major.present || major.value != 1 || !minor.present || !patch.present ||
      !channel.present) {
    return {};
  }
  return Version{channel.value, minor.value, patch.value};
}

}  // namespace version
}  // namespace tollgate
