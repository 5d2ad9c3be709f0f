// Tests of the version model: date order and text form, channel equality, the
// order of versions against bounds, and reading `rustc -vV` text.
#include "version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rustc_vv.h"
#include "test_support.h"

namespace tollgate {
namespace {

// Checks the version model and the `rustc -vV` reader by turning results into short text and
// comparing it with tables, so a failure prints `less` or `nightly 2026-05-19 1.97.0` instead of
// raw fields. The describe overloads build on each other: the optional one calls the Version one,
// which takes a nightly's date from date_text. The tests share no state. Static asserts also run
// the reader in constant evaluation, where a break stops the build.
std::string describe(Ordering ordering) {
  switch (ordering) {
    case Ordering::Less: return "less";
    case Ordering::Equal: return "equal";
    case Ordering::Greater: return "greater";
  }
  return "invalid";
}

std::string date_text(Date date) { return testing::str(text_of(date).str()); }

// The expected strings of the reader's table follow this form exactly, channel, then a date for
// nightlies alone, then numbers, so a change here must be made there too. The leading `1.` is a
// constant: the reader refuses majors 0 and 2.
std::string describe(Version version) {
  const Channel channel = version.channel;
  std::string text;
  switch (channel.kind()) {
    case Channel::Kind::Stable: text = "stable"; break;
    case Channel::Kind::Beta: text = "beta"; break;
    case Channel::Kind::Nightly:
      text = "nightly " + date_text(channel.date());
      break;
    case Channel::Kind::Dev: text = "dev"; break;
  }
  return text + " 1." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

// An absent version becomes `nothing`, so accepted and refused inputs fit one column of expected
// text.
std::string describe(Option<Version> version) {
  return version ? describe(*version) : "nothing";
}

TEST(Date, OrdersFieldByFieldAsNumbers) {
  struct Case {
    Date a;
    Date b;
    Ordering expected;
  };
  // Two rows would come out wrong if fields were compared as unpadded text: `2` sorts after `10`,
  // and `65535` before `999`. A month and day of 0 are accepted and simply count as less than 1.
  const Case cases[] = {
      {{2025, 2, 3}, {2025, 10, 1}, Ordering::Less},
      {{2024, 12, 31}, {2025, 1, 1}, Ordering::Less},
      {{2025, 1, 2}, {2025, 1, 1}, Ordering::Greater},
      {{2025, 1, 1}, {2025, 1, 1}, Ordering::Equal},
      {{2025, 0, 0}, {2025, 1, 1}, Ordering::Less},
      {{65535, 1, 1}, {999, 12, 31}, Ordering::Greater},
  };
  for (const Case& c : cases) {
    const std::string pair = date_text(c.a) + " vs " + date_text(c.b);
    EXPECT_EQ(describe(cmp(c.a, c.b)), describe(c.expected)) << pair;
    // The operators are held to the same expected ordering as cmp, so the three cannot drift
    // apart: an Equal row needs `<` false and `==` true.
    EXPECT_EQ(c.a < c.b, c.expected == Ordering::Less) << pair;
    EXPECT_EQ(c.a == c.b, c.expected == Ordering::Equal) << pair;
  }
}

TEST(Date, TextIsZeroPaddedToMinimumWidths) {
  struct Case {
    Date date;
    const char* text;
  };
  // The widths are minimums of four, two and two digits: 999 gains a zero, while 65535-255-255
  // keeps all its digits. The date need not exist to be printed.
  const Case cases[] = {
      {{2025, 2, 25}, "2025-02-25"},        {{2025, 2, 5}, "2025-02-05"},
      {{999, 1, 1}, "0999-01-01"},          {{7, 10, 31}, "0007-10-31"},
      {{2025, 0, 0}, "2025-00-00"},         {{0, 0, 0}, "0000-00-00"},
      {{65535, 255, 255}, "65535-255-255"},
  };
  for (const Case& c : cases) EXPECT_EQ(date_text(c.date), c.text);
}

TEST(Channel, EqualWhenSameVariantAndNightlyDate) {
  EXPECT_EQ(Channel::Stable(), Channel::Stable());
  EXPECT_NE(Channel::Beta(), Channel::Stable());
  EXPECT_EQ(Channel::Dev(), Channel::Dev());
  EXPECT_EQ(Channel::Nightly({2025, 1, 1}), Channel::Nightly({2025, 1, 1}));
  EXPECT_NE(Channel::Nightly({2025, 1, 1}), Channel::Nightly({2025, 1, 2}));
  // Dev carries no date, so no nightly equals it, not even one dated zero.
  EXPECT_NE(Channel::Nightly({}), Channel::Dev());
}

TEST(PartialCmp, ReleaseBoundsCompareMinorThenPatchWhateverTheChannel) {
  struct Case {
    std::uint16_t minor;
    std::uint16_t patch;
    Release bound;
    Ordering expected;
  };
  // The patch counts only when the minors tie: 1.93.1 is Greater than a bound of 93 without a
  // patch because 1 exceeds 0, but Less than 100 by the minor alone. In the row of 0 against
  // 65535, a 16-bit subtraction would wrap to 1 and give the wrong order.
  const Case cases[] = {
      {93, 1, {93, {}}, Ordering::Greater},
      {93, 1, {93, 1}, Ordering::Equal},
      {93, 1, {93, 2}, Ordering::Less},
      {93, 1, {100, {}}, Ordering::Less},  // numeric, not textual
      {93, 1, {9, {}}, Ordering::Greater},
      {93, 0, {93, {}}, Ordering::Equal},  // no patch stands for 0
      {94, 0, {94, {}}, Ordering::Equal},
      {0, 0, {65535, 65535}, Ordering::Less},
      {65535, 65535, {65535, 65535}, Ordering::Equal},
  };
  const Channel channels[] = {Channel::Stable(), Channel::Beta(),
                              Channel::Nightly({2025, 11, 20}), Channel::Dev()};
  for (const Case& c : cases) {
    // The nine rows run under each of the four channels, 36 comparisons, with one expected result
    // per row.
    for (Channel channel : channels) {
      const Version version{channel, c.minor, c.patch};
      // With false in the first field the bound is a release and its date stays empty; the date
      // test below passes true and leaves the release empty.
      EXPECT_EQ(describe(partial_cmp(version, Bound{false, c.bound, {}})),
                describe(c.expected))
          << describe(version) << " vs minor " << c.bound.minor;
    }
  }
}

TEST(PartialCmp, DateBoundsAreDecidedByTheChannelAlone) {
  struct Case {
    Channel channel;
    Date bound;
    Ordering expected;
  };
  // Only nightlies are ordered by their date, where one day either way changes the result. Dev
  // comes out Greater even against the last day of 2999.
  const Case cases[] = {
      // Stable and beta are older than every nightly, even one long before.
      {Channel::Stable(), {2000, 1, 1}, Ordering::Less},
      {Channel::Beta(), {2000, 1, 1}, Ordering::Less},
      {Channel::Dev(), {2999, 12, 31}, Ordering::Greater},
      {Channel::Nightly({2025, 1, 1}), {2025, 1, 1}, Ordering::Equal},
      {Channel::Nightly({2025, 1, 1}), {2025, 1, 2}, Ordering::Less},
      {Channel::Nightly({2025, 1, 1}), {2024, 12, 31}, Ordering::Greater},
  };
  for (const Case& c : cases) {
    // The minor number plays no part: a huge one changes nothing.
    for (std::uint16_t minor : {std::uint16_t{0}, std::uint16_t{65535}}) {
      const Version version{c.channel, minor, 0};
      EXPECT_EQ(describe(partial_cmp(version, Bound{true, {}, c.bound})),
                describe(c.expected))
          << describe(version) << " vs " << date_text(c.bound);
    }
  }
}

TEST(CompilerVersion, IsTheBuildsCompiler) {
#ifndef TOLLGATE_RUSTC_VV
  // The expected text is a literal, so it has to change together with the value COMPILER_VERSION
  // takes when TOLLGATE_RUSTC_VV is undefined.
  EXPECT_EQ(describe(COMPILER_VERSION), "stable 1.93.1");
#else
  GTEST_SKIP() << "COMPILER_VERSION comes from the build's rustc -vV text";
#endif
}

// The reader is usable where the build needs it, at compile time.
static_assert(version::read_rustc_vv("release: 1.95.0\n").value.minor == 95);
// The date must come from the commit-date line, and the channel comparison must work in a constant
// expression too.
static_assert(
    version::read_rustc_vv("release: 1.97.0-nightly\ncommit-date: 2026-05-19\n")
        .value.channel == Channel::Nightly({2026, 5, 19}));
static_assert(!version::read_rustc_vv("release: 2.0.0\n").present);

TEST(ReadRustcVv, ReadsRealAndEdgeOutputs) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // Numbers and channel come from the `release:` line. The commit date matters for nightlies:
  // `unknown` or no line turns a nightly into dev, while a malformed, impossible or repeated date
  // refuses the whole text. The two lines may come in either order, as the CRLF row shows. A
  // beta's number is checked but dropped: `beta.3` reads as `beta 1.96.0`, `beta.x` as nothing.
  // Minor and patch must fit 16 bits, so 65536 is refused, not wrapped to 0.
  const Case cases[] = {
      {"rustup stable",
       "rustc 1.95.0 (59807616e 2026-04-14)\n"
       "binary: rustc\n"
       "commit-hash: 59807616e1fa2540724bfbac14d7976d7e4a3860\n"
       "commit-date: 2026-04-14\n"
       "host: x86_64-unknown-linux-gnu\n"
       "release: 1.95.0\n"
       "LLVM version: 22.1.2\n",
       "stable 1.95.0"},
      {"debian stable",
       "rustc 1.63.0\n"
       "binary: rustc\n"
       "commit-hash: unknown\n"
       "commit-date: unknown\n"
       "host: x86_64-unknown-linux-gnu\n"
       "release: 1.63.0\n"
       "LLVM version: 14.0.6\n",
       "stable 1.63.0"},
      {"beta",
       "rustc 1.96.0-beta.3 (0123456789 2026-05-10)\n"
       "binary: rustc\n"
       "commit-hash: 0123456789abcdef0123456789abcdef01234567\n"
       "commit-date: 2026-05-10\n"
       "host: x86_64-unknown-linux-gnu\n"
       "release: 1.96.0-beta.3\n"
       "LLVM version: 22.1.4\n",
       "beta 1.96.0"},
      {"rustup nightly",
       "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\n"
       "binary: rustc\n"
       "commit-hash: e50aa6fba4e63ab34c72bf9acfd2c307c1155d1a\n"
       "commit-date: 2026-05-19\n"
       "host: x86_64-unknown-linux-gnu\n"
       "release: 1.97.0-nightly\n"
       "LLVM version: 22.1.4\n",
       "nightly 2026-05-19 1.97.0"},
      {"dev build", "release: 1.97.0-dev\ncommit-date: 2026-05-19\n",
       "dev 1.97.0"},
      {"nightly without a known date",
       "release: 1.97.0-nightly\ncommit-date: unknown\n", "dev 1.97.0"},
      {"nightly without a date line", "release: 1.97.0-nightly\n",
       "dev 1.97.0"},
      {"release line alone, no final newline", "release: 1.95.0",
       "stable 1.95.0"},
      {"warnings before, extra lines after, CRLF",
       "warning: unused manifest key\r\n"
       "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\r\n"
       "commit-date: 2026-05-19\r\n"
       "release: 1.97.0-nightly\r\n"
       "LLVM version: 22.1.4\r\n"
       "note: something else\r\n",
       "nightly 2026-05-19 1.97.0"},
      {"beta without a number", "release: 1.96.0-beta\n", "beta 1.96.0"},
      {"16-bit limits", "release: 1.65535.65535\n", "stable 1.65535.65535"},
      // Anything else is nothing: the reader never guesses.
      {"empty", "", "nothing"},
      {"no release line", "rustc 1.95.0 (59807616e 2026-04-14)\n", "nothing"},
      {"release key not at line start", " release: 1.95.0\n", "nothing"},
      {"two release lines", "release: 1.95.0\nrelease: 1.96.0\n", "nothing"},
      {"major 2", "release: 2.0.0\n", "nothing"},
      {"major 0", "release: 0.95.0\n", "nothing"},
      {"minor beyond 16 bits", "release: 1.65536.0\n", "nothing"},
      {"patch beyond 16 bits", "release: 1.95.65536\n", "nothing"},
      {"missing patch", "release: 1.95\n", "nothing"},
      {"extra number", "release: 1.95.0.1\n", "nothing"},
      {"empty number", "release: 1..0\n", "nothing"},
      {"signed number", "release: 1.+95.0\n", "nothing"},
      {"unknown channel", "release: 1.95.0-rc.1\n", "nothing"},
      {"empty channel", "release: 1.95.0-\n", "nothing"},
      {"beta with garbage", "release: 1.96.0-beta.x\n", "nothing"},
      {"empty release", "release:\n", "nothing"},
      {"garbage release", "release: banana\n", "nothing"},
      {"garbage commit date",
       "release: 1.97.0-nightly\ncommit-date: yesterday\n", "nothing"},
      {"commit date month 13",
       "release: 1.97.0-nightly\ncommit-date: 2026-13-01\n", "nothing"},
      {"two commit dates",
       "release: 1.97.0-nightly\ncommit-date: 2026-05-19\n"
       "commit-date: 2026-05-20\n",
       "nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(version::read_rustc_vv(Str::of_c_string(c.text))),
              c.expected)
        << c.name;
  }
}

TEST(ReadRustcVv, ReadsOnlyTheTextInView) {
  // Whatever lies past the view is not read: neither the second release
  // line, which would make the text ambiguous, nor the patch when the view
  // ends inside the number.
  const char buffer[] = "release: 1.95.0\nrelease: 1.96.0\n";
  // The first line is 15 characters and its newline the 16th, so this view stops just before the
  // second release line.
  EXPECT_EQ(describe(version::read_rustc_vv(Str(buffer, 16))), "stable 1.95.0");
  EXPECT_EQ(describe(version::read_rustc_vv(Str(buffer, 15))), "stable 1.95.0");
  // At 14 the view ends after `1.95.`, leaving an empty patch, which is refused although the 0
  // comes next in the buffer.
  EXPECT_EQ(describe(version::read_rustc_vv(Str(buffer, 14))), "nothing");
  // The subtraction leaves out the terminating NUL. Both release lines are now in view, so the
  // same buffer is refused.
  EXPECT_EQ(describe(version::read_rustc_vv(Str(buffer, sizeof buffer - 1))),
            "nothing");
}

}  // namespace
}  // namespace tollgate
