// The reader of `rustc -vV` text that settles COMPILER_VERSION when the
// plug-in is built. Kept out of version.h, which most of the core's units
// read: only version.cpp (and the tools and tests) read the text.
#pragma once

#include "version.h"

namespace tollgate {
namespace version {

namespace rustc_vv {

// The position of `c` in `text`, or its length.
constexpr size_t find(Str text, char c) {
  for (size_t i = 0; i < text.len; ++i) {
    if (text.ptr[i] == c) return i;
  }
  return text.len;
}

constexpr Str trim(Str text) {
  while (text.len > 0 && (text.ptr[0] == ' ' || text.ptr[0] == '\t')) {
    text = text.substr(1);
  }
  while (text.len > 0) {
    const char last = text.ptr[text.len - 1];
    if (last != ' ' && last != '\t' && last != '\r') break;
    text = text.substr(0, text.len - 1);
  }
  return text;
}

// The text before the first `separator`, removed from `text` with the
// separator; all of `text` when there is none.
constexpr Str take_field(Str& text, char separator) {
  const size_t end = find(text, separator);
  const Str field = text.substr(0, end);
  text = text.substr(end + 1);
  return field;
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
    const Str line = take_field(text, '\n');
    if (!line.starts_with(key)) continue;
    if (found.count++ == 0) found.value = trim(line.substr(key.len));
  }
  return found;
}

// rustc writes its commit date as YYYY-MM-DD.
constexpr Option<Date> read_commit_date(Str text) {
  if (text.len != 10 || text.ptr[4] != '-' || text.ptr[7] != '-') return {};
  const Option<uint16_t> year = read_decimal_u16(text.substr(0, 4));
  const Option<uint16_t> month = read_decimal_u16(text.substr(5, 2));
  const Option<uint16_t> day = read_decimal_u16(text.substr(8, 2));
  if (!year.present || !month.present || !day.present || month.value < 1 ||
      month.value > 12 || day.value < 1 || day.value > 31) {
    return {};
  }
  return Date{year.value, static_cast<uint8_t>(month.value),
              static_cast<uint8_t>(day.value)};
}

// "beta" alone or followed by ".N".
constexpr bool is_beta_suffix(Str suffix) {
  if (suffix == "beta") return true;
  return suffix.starts_with("beta.") &&
         read_decimal_u16(suffix.substr(5)).present;
}

// The channel a release suffix names; a nightly without a commit date has
// nothing to compare with, so it counts as a development build.
constexpr Option<Channel> read_channel(Str suffix, bool has_suffix,
                                       Option<Date> date) {
  if (!has_suffix) return Channel::Stable();
  if (is_beta_suffix(suffix)) return Channel::Beta();
  if (suffix == "nightly") {
    return date.present ? Channel::Nightly(date.value) : Channel::Dev();
  }
  if (suffix == "dev") return Channel::Dev();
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
  if (commit_date.count == 1 && commit_date.value != "unknown") {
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
