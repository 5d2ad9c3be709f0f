// The version model's orderings, the text form of a Date, and
// COMPILER_VERSION, settled when the plug-in is built.
#include "version.h"

namespace tollgate {

namespace {

#ifdef TOLLGATE_RUSTC_VV
// What `rustc -vV` printed for the compiler that builds the plug-in, as one
// string literal written by the build.
constexpr std::string_view RUSTC_VV =
#include "rustc_vv.inc"
    ;
constexpr std::optional<Version> BUILT_BY = version::read_rustc_vv(RUSTC_VV);
static_assert(BUILT_BY.has_value(),
              "cannot read the compiler version from the `rustc -vV` text "
              "given to the build: it needs one line `release: "
              "1.minor.patch`, optionally suffixed -beta.N, -nightly or "
              "-dev, and at most one `commit-date:` line, a YYYY-MM-DD date "
              "or `unknown`");
#endif

std::string padded(unsigned value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Only the channel decides: stable and beta come before every nightly date,
// a development build after every one.
Ordering cmp_channel_with_date(Channel channel, Date date) {
  switch (channel.kind()) {
    case Channel::Kind::Nightly: return cmp(channel.date(), date);
    case Channel::Kind::Dev: return Ordering::Greater;
    default: return Ordering::Less;
  }
}

}  // namespace

#ifdef TOLLGATE_RUSTC_VV
const Version COMPILER_VERSION = *BUILT_BY;
#else
const Version COMPILER_VERSION{Channel::Stable(), 93, 1};
#endif

std::string to_string(Date date) {
  return padded(date.year, 4) + "-" + padded(date.month, 2) + "-" +
         padded(date.day, 2);
}

Ordering partial_cmp(Version version, Bound bound) {
  if (bound.is_nightly()) {
    return cmp_channel_with_date(version.channel, bound.date());
  }
  // A release written without a patch stands for patch 0.
  const Release release = bound.release();
  const Ordering minor = cmp_unsigned(version.minor, release.minor);
  if (minor != Ordering::Equal) return minor;
  return cmp_unsigned(version.patch, release.patch.value_or(0));
}

}  // namespace tollgate
