// The values selectors speak about: a compiler's Version and Channel, a
// nightly Date, a Release as a selector writes it, and a Bound of since/before;
// their orderings; and COMPILER_VERSION with the reader of `rustc -vV` text
// that the build uses to settle it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tollgate {

enum class Ordering : std::int8_t { Less = -1, Equal = 0, Greater = 1 };

// The type enforces no range: readers and the clock decide what they accept.
struct Date {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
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

// YYYY-MM-DD, each field zero-padded to at least that width.
std::string to_string(Date date);

// Stable, Beta, Nightly(date), Dev, in that order; only Nightly carries data.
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
  std::uint16_t minor;
  std::uint16_t patch;
};

constexpr bool operator==(Version a, Version b) {
  return a.channel == b.channel && a.minor == b.minor && a.patch == b.patch;
}
constexpr bool operator!=(Version a, Version b) { return !(a == b); }

// 1.minor or 1.minor.patch as a selector writes it.
struct Release {
  std::uint16_t minor = 0;
  std::optional<std::uint16_t> patch;
};

constexpr bool operator==(Release a, Release b) {
  return a.minor == b.minor && a.patch == b.patch;
}
constexpr bool operator!=(Release a, Release b) { return !(a == b); }

class Bound {
 public:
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
constexpr std::optional<std::uint16_t> read_decimal_u16(
    std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

namespace rustc_vv {

constexpr std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The lines that begin with `key` (such as "release:"): how many there are,
// and the trimmed rest of the first one.
struct KeyedLines {
  int count = 0;
  std::string_view value;
};

constexpr KeyedLines find_lines(std::string_view text, std::string_view key) {
  KeyedLines found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.substr(0, key.size()) != key) continue;
    if (found.count++ == 0) found.value = trim(line.substr(key.size()));
  }
  return found;
}

// The text before the first `separator`, removed from `text` with the
// separator; all of `text` when there is none.
constexpr std::string_view take_field(std::string_view& text, char separator) {
  const std::size_t end = text.find(separator);
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return field;
}

// rustc writes its commit date as YYYY-MM-DD.
constexpr std::optional<Date> read_commit_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  const std::optional<std::uint16_t> year = read_decimal_u16(text.substr(0, 4));
  const std::optional<std::uint16_t> month =
      read_decimal_u16(text.substr(5, 2));
  const std::optional<std::uint16_t> day = read_decimal_u16(text.substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 ||
      *day > 31) {
    return std::nullopt;
  }
  return Date{*year, static_cast<std::uint8_t>(*month),
              static_cast<std::uint8_t>(*day)};
}

// "beta" alone or followed by ".N".
constexpr bool is_beta_suffix(std::string_view suffix) {
  if (suffix == "beta") return true;
  return suffix.substr(0, 5) == "beta." &&
         read_decimal_u16(suffix.substr(5)).has_value();
}

// The channel a release suffix names; a nightly without a commit date has
// nothing to compare with, so it counts as a development build.
constexpr std::optional<Channel> read_channel(std::string_view suffix,
                                              bool has_suffix,
                                              std::optional<Date> date) {
  if (!has_suffix) return Channel::Stable();
  if (is_beta_suffix(suffix)) return Channel::Beta();
  if (suffix == "nightly")
    return date ? Channel::Nightly(*date) : Channel::Dev();
  if (suffix == "dev") return Channel::Dev();
  return std::nullopt;
}

}  // namespace rustc_vv

// Reads the Version from what `rustc -vV` prints: the one `release:` line and,
// for a nightly, the `commit-date:` line, wherever they stand. Nothing when
// the text is not a 1.x compiler's answer: no guessing. constexpr, so that a
// build given unreadable text fails at compile time.
constexpr std::optional<Version> read_rustc_vv(std::string_view text) {
  const rustc_vv::KeyedLines release = rustc_vv::find_lines(text, "release:");
  const rustc_vv::KeyedLines commit_date =
      rustc_vv::find_lines(text, "commit-date:");
  if (release.count != 1 || commit_date.count > 1) return std::nullopt;

  std::optional<Date> date;
  if (commit_date.count == 1 && commit_date.value != "unknown") {
    date = rustc_vv::read_commit_date(commit_date.value);
    if (!date) return std::nullopt;
  }

  std::string_view rest = release.value;
  const bool has_suffix = rest.find('-') != std::string_view::npos;
  std::string_view numbers = rustc_vv::take_field(rest, '-');
  const std::optional<std::uint16_t> major =
      read_decimal_u16(rustc_vv::take_field(numbers, '.'));
  const std::optional<std::uint16_t> minor =
      read_decimal_u16(rustc_vv::take_field(numbers, '.'));
  const std::optional<std::uint16_t> patch = read_decimal_u16(numbers);
  const std::optional<Channel> channel =
      rustc_vv::read_channel(rest, has_suffix, date);
  if (major != std::uint16_t{1} || !minor || !patch || !channel) {
    return std::nullopt;
  }
  return Version{*channel, *minor, *patch};
}

}  // namespace version
}  // namespace tollgate
