// The version model's orderings, the text form of a Date, and
// COMPILER_VERSION, settled when the plug-in is built.
#include "version.h"

#include "rustc_vv.h"

namespace tollgate {

namespace {

#ifdef TOLLGATE_RUSTC_VV
// What `rustc -vV` printed for the compiler that builds the plug-in, as one
// string literal written by the build.
constexpr Str RUSTC_VV =
#include "rustc_vv.inc"
    ;
constexpr Option<Version> BUILT_BY = version::read_rustc_vv(RUSTC_VV);
static_assert(BUILT_BY.present,
              "cannot read the compiler version from the `rustc -vV` text "
              "given to the build: it needs one line `release: "
              "1.minor.patch`, optionally suffixed -beta.N, -nightly or "
              "-dev, and at most one `commit-date:` line, a YYYY-MM-DD date "
              "or `unknown`");
#endif

}  // namespace

#ifdef TOLLGATE_RUSTC_VV
const Version COMPILER_VERSION = BUILT_BY.value;
#else
const Version COMPILER_VERSION{Channel::Stable(), 93, 1};
#endif

DateText text_of(Date date) {
  DateText text;
  char* out = write_decimal(text.chars, date.year, 4);
  *out++ = '-';
  out = write_decimal(out, date.month, 2);
  *out++ = '-';
  out = write_decimal(out, date.day, 2);
  text.len = static_cast<uint8_t>(out - text.chars);
  return text;
}

Ordering partial_cmp(Version version, Bound bound) {
  // Against a date only the channel decides: stable and beta come before
  // every nightly date, a development build after every one.
  if (bound.is_nightly) {
    switch (version.channel.kind()) {
      case Channel::Kind::Nightly:
        return cmp(version.channel.date(), bound.date);
      case Channel::Kind::Dev: return Ordering::Greater;
      default: return Ordering::Less;
    }
  }
  // A release written without a patch stands for patch 0.
  const Release release = bound.release;
  const Ordering minor = cmp_unsigned(version.minor, release.minor);
  if (minor != Ordering::Equal) return minor;
  return cmp_unsigned(version.patch,
                      release.patch.present ? release.patch.value : 0);
}

}  // namespace tollgate
