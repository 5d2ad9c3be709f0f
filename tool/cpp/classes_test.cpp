// Tests of the compiler classes: exact against brute force over every
// release and day of a range, and their names.
#include "classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

#include "calendar.h"
#include "test_support.h"

namespace tollgate::tool {
namespace {

using testing::selector;

// Random selectors over a small window of releases and dates, impossible
// dates and patch releases included.
class SelectorGenerator {
 public:
  // The seed fixes the engine's sequence, so a failing round comes up again on the next run. How
  // uniform_int_distribution turns that sequence into numbers is left to the standard library, so
  // another library may produce other selectors.
  explicit SelectorGenerator(unsigned seed) : random_(seed) {}

  std::string next(int depth = 0) {
    // The last three forms call next again. From depth 2 on the draw covers the nine leaf forms
    // alone, which ends the recursion: `any(not(stable), beta)` has its `not` at depth 1 and
    // `stable` at depth 2, where no further operator can be drawn.
    const int pick = below(depth >= 2 ? 9 : 12);
    switch (pick) {
      case 0: return "stable";
      case 1: return "beta";
      case 2: return "nightly";
      case 3: return "stable(" + release() + ")";
      case 4: return "nightly(" + date() + ")";
      case 5: return "since(" + release() + ")";
      case 6: return "before(" + release() + ")";
      case 7: return "since(" + date() + ")";
      case 8: return "before(" + date() + ")";
      case 9: return "not(" + next(depth + 1) + ")";
      case 10: return "any(" + next(depth + 1) + ", " + next(depth + 1) + ")";
      default: return "all(" + next(depth + 1) + ", " + next(depth + 1) + ")";
    }
  }

 private:
  int below(int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random_);
  }

  // Gives minors 60 to 79, one in three with a patch of 0 to 2, so both `1.70` and `1.70.1` turn
  // up. The compilers tested run from 1.55 to 1.90 with patches up to 3, which leaves some on both
  // sides of whatever is named here.
  std::string release() {
    std::string text = "1." + std::to_string(60 + below(20));
    if (below(3) == 0) text += "." + std::to_string(below(3));
    return text;
  }

  std::string date() {
    const int year = 2021 + below(4);
    const int month = below(13);  // 0 never exists
    // One draw in five lands on 28 to 31, the others on 0 to 28. Month ends are thereby tried
    // often, along with days a month lacks, such as 2023-02-31, and day 0.
    const int day = below(5) == 0 ? 28 + below(4) : below(29);
    // Three ints at their widest take 11 characters each; with two dashes and the terminator that
    // is 36 bytes, so the text fits whatever the numbers are.
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
  }

  std::mt19937 random_;
};

// Lists the compilers of the brute-force test. The window is wider than what SelectorGenerator
// names: patch 3 lies above its largest patch, and the days run from the start of 2021 to the end
// of 2025 while its years end at 2024, so open-ended stretches have members too.
std::vector<Version> every_compiler() {
  std::vector<Version> out;
  for (std::uint16_t minor = 55; minor <= 90; ++minor) {
    for (std::uint16_t patch = 0; patch <= 3; ++patch) {
      out.push_back(Version{Channel::Stable(), minor, patch});
      out.push_back(Version{Channel::Dev(), minor, patch});
    }
    out.push_back(Version{Channel::Beta(), minor, 0});
  }
  // Counting in day numbers steps over month and year ends without a gap, and turning each number
  // back gives a date that exists.
  for (std::int32_t day = calendar::day_number(Date{2021, 1, 1});
       day <= calendar::day_number(Date{2025, 12, 31}); ++day) {
    out.push_back(calendar::nightly(calendar::date_of_day(day)));
  }
  return out;
}

// Membership as the range is meant, written independently of the splitting.
CompilerRange range_of(Release since, std::optional<Version> until) {
  // `only` stays empty here, which is why in_range has no case for a range of a single compiler.
  CompilerRange range;
  range.since = since;
  range.until = until;
  return range;
}

bool in_range(Version v, const CompilerRange& range) {
  const ReleaseKey lo =
      release_key(range.since.minor, range.since.patch.value_or(0));
  // The lower end is the same test for all channels, made before `until` is looked at. A `since`
  // without a patch starts at patch 0.
  if (release_key(v.minor, v.patch) < lo) return false;
  if (!range.until) return true;
  const Version until = *range.until;
  const bool nightly_until = until.channel.kind() == Channel::Kind::Nightly;
  if (v.channel.kind() == Channel::Kind::Nightly) {
    // Negating the comparison keeps the end inclusive: a nightly of the same day as `until` is in
    // the range.
    if (nightly_until) return !(until.channel.date() < v.channel.date());
    // When `until` is no nightly, nightlies are cut by minor alone. An end of 1.80.2 keeps all the
    // nightlies of 1.80, and its patch plays no part.
    return v.minor <= until.minor;
  }
  // On a nightly's day, stable is two releases behind and beta one.
  if (nightly_until && v.channel.kind() == Channel::Kind::Stable) {
    // With a nightly of 1.78 as the end, stable reaches 1.76, any patch included. The sum is
    // computed as an int, so minor 65535 does not wrap round to a small number.
    return v.minor + 2 <= until.minor;
  }
  if (nightly_until && v.channel.kind() == Channel::Kind::Beta) {
    // For the same nightly of 1.78, beta reaches 1.77.
    return v.minor + 1 <= until.minor;
  }
  // What remains is compared by minor and patch: dev builds under any `until`, and stable and beta
  // when `until` is not a nightly. An end of 1.80.2 takes in 1.80.2 and leaves out 1.80.3.
  return release_key(v.minor, v.patch) <= release_key(until.minor, until.patch);
}

// Every compiler of `compilers` falls in a class exactly when it is in the
// range, and evaluates each selector as its class's representative does.
void expect_exact(const std::vector<Selector>& selectors,
                  const std::vector<Mention>& mentions,
                  const CompilerRange& range,
                  const std::vector<Version>& compilers,
                  const std::string& texts) {
  const std::vector<CompilerClass> classes = split_compilers(mentions, range);
  // A representative found under another index would mean that two classes overlap or that it lies
  // outside its own class. The comparisons below rely on this, since they let it speak for the
  // class.
  for (std::size_t i = 0; i < classes.size(); ++i) {
    ASSERT_EQ(class_of(classes, classes[i].representative), i) << texts;
  }
  for (const Version& v : compilers) {
    const std::optional<std::size_t> c = class_of(classes, v);
    // Comparing the two booleans catches both mistakes: a compiler of the range that no class
    // holds, and one outside it that a class wrongly takes in.
    ASSERT_EQ(c.has_value(), in_range(v, range))
        << texts << " 1." << v.minor << "." << v.patch << " kind "
        << int(v.channel.kind());
    if (!c) continue;
    const Version rep = classes[*c].representative;
    for (const Selector& s : selectors) {
      // An assertion that fails leaves this function only. The calling test goes on with its next
      // range, so one run can report several sets.
      ASSERT_EQ(s.eval(v), s.eval(rep))
          << texts << " 1." << v.minor << "." << v.patch << " kind "
          << int(v.channel.kind()) << " " << date_text(v.channel.date());
    }
  }
}

// The selectors of one round with what they mention, pooled without removing duplicates. `texts`
// collects their sources so that a failure shows the whole set.
struct SelectorSet {
  std::vector<Selector> selectors;
  std::vector<Mention> mentions;
  std::string texts;

  void add(const std::string& text) {
    auto parsed = selector(text);
    // Fatal assertions need a function that returns void, hence no result here. Stopping at this
    // point also keeps std::get below from throwing on a selector that did not parse.
    ASSERT_TRUE(std::holds_alternative<Selector>(parsed)) << text;
    selectors.push_back(std::get<Selector>(parsed));
    const auto& m = selectors.back().mentions();
    mentions.insert(mentions.end(), m.begin(), m.end());
    texts += text + "; ";
  }
};

TEST(CompilerClasses, AgreeWithBruteForceOverEveryReleaseAndDay) {
  const std::vector<Version> compilers = every_compiler();
  // The four ends differ in kind, as in_range does: none, a stable release with a patch, a nightly
  // and a beta.
  const CompilerRange ranges[] = {
      range_of(Release{63, {}}, std::nullopt),
      range_of(Release{63, 1}, Version{Channel::Stable(), 80, 2}),
      range_of(Release{58, {}}, calendar::nightly(Date{2024, 3, 9})),
      range_of(Release{70, {}}, Version{Channel::Beta(), 78, 0}),
  };
  SelectorGenerator generator(20260519);
  for (int round = 0; round < 40; ++round) {
    SelectorSet set;
    // Four selectors are split together, so the classes have to respect the cuts of all of them at
    // once.
    for (int i = 0; i < 4; ++i) set.add(generator.next());
    for (const CompilerRange& range : ranges) {
      expect_exact(set.selectors, set.mentions, range, compilers, set.texts);
    }
  }
}

// The numbers at the ends of what a selector can name: minors and patches 0
// and 65535 and their neighbours, years 0 and 2999, months and days 0 and
// their largest values.
constexpr std::uint16_t EDGE_MINORS[] = {
    0, 1, 2, 3, 69, 70, 71, 79, 80, 81, 8550, 8551, 65533, 65534, 65535};
constexpr std::uint16_t EDGE_PATCHES[] = {0, 1, 2, 65533, 65534, 65535};
constexpr Date EDGE_DATES[] = {
    {0, 0, 0},     {0, 1, 1},      {0, 12, 31},   {2015, 5, 15},
    {2016, 2, 29}, {2016, 2, 30},  {2024, 0, 5},  {2023, 2, 31},
    {2024, 4, 31}, {2999, 12, 31}, {2999, 12, 0}, {2999, 1, 31},
};

std::vector<Version> edge_compilers() {
  std::vector<Version> out;
  for (const std::uint16_t minor : EDGE_MINORS) {
    for (const std::uint16_t patch : EDGE_PATCHES) {
      out.push_back(Version{Channel::Stable(), minor, patch});
      out.push_back(Version{Channel::Dev(), minor, patch});
    }
    out.push_back(Version{Channel::Beta(), minor, 0});  // betas are patch 0
  }
  // The first and last days a nightly can have, and the days around each
  // edge date and each release's first nightly.
  std::vector<std::int32_t> days;
  for (const Date date : EDGE_DATES) days.push_back(calendar::day_number(date));
  for (const std::uint16_t minor : EDGE_MINORS) {
    // For minors 0 and 1 the subtraction is negative, and the cast would turn it into 65534 or
    // 65535, the date of a quite different release.
    if (minor >= 2) {
      days.push_back(calendar::day_number(
          calendar::release_date(static_cast<std::uint16_t>(minor - 2))));
    }
  }
  const std::int32_t first = calendar::day_number(calendar::release_date(0));
  const std::int32_t last = calendar::day_number(Date{2999, 12, 31});
  for (const std::int32_t day : days) {
    for (std::int32_t d = day - 2; d <= day + 2; ++d) {
      // Days with no nightly are dropped. Around 2999-12-31 this leaves the 29th, 30th and 31st.
      // Days may be listed twice where neighbourhoods meet, which only repeats a check.
      if (d >= first && d <= last) {
        out.push_back(calendar::nightly(calendar::date_of_day(d)));
      }
    }
  }
  out.push_back(calendar::nightly(calendar::date_of_day(first)));
  out.push_back(calendar::nightly(calendar::date_of_day(last)));
  return out;
}

std::string edge_release(std::mt19937& random) {
  auto pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  // The counts 15 and 6 are the lengths of EDGE_MINORS and EDGE_PATCHES and must change with them:
  // too small a count leaves entries undrawn, too large a one reads past the table.
  std::string text = "1." + std::to_string(EDGE_MINORS[pick(15)]);
  if (pick(2) == 0) text += "." + std::to_string(EDGE_PATCHES[pick(6)]);
  return text;
}

std::string edge_date(std::mt19937& random) {
  const Date d = EDGE_DATES[std::uniform_int_distribution<std::size_t>(
      0, std::size(EDGE_DATES) - 1)(random)];
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{d.year},
                unsigned{d.month}, unsigned{d.day});
  return text;
}

TEST(CompilerClasses, AgreeWithBruteForceAtTheEdgesOfEveryNumber) {
  const std::vector<Version> compilers = edge_compilers();
  const CompilerRange ranges[] = {
      range_of(Release{0, {}}, std::nullopt),
      range_of(Release{0, 0}, Version{Channel::Stable(), 65535, 65535}),
      range_of(Release{65534, 65535}, std::nullopt),
      range_of(Release{69, 65535}, calendar::nightly(Date{2999, 12, 31})),
      range_of(Release{2, {}}, Version{Channel::Beta(), 65535, 0}),
  };
  const char* const forms[] = {"stable({})", "since({})", "before({})"};
  const char* const date_forms[] = {"nightly({})", "since({})", "before({})"};
  std::mt19937 random(65535);
  for (int round = 0; round < 60; ++round) {
    SelectorSet set;
    for (int i = 0; i < 4; ++i) {
      const bool date = random() % 3 == 0;
      std::string text = date ? date_forms[random() % 3] : forms[random() % 3];
      // Each form holds `{}` exactly once, so find succeeds. About one selector in three gets a
      // date, the others a release.
      text.replace(text.find("{}"), 2,
                   date ? edge_date(random) : edge_release(random));
      set.add(text);
    }
    for (const CompilerRange& range : ranges) {
      expect_exact(set.selectors, set.mentions, range, compilers, set.texts);
    }
  }
}

// The case that found the missing cut after patch 65535: the stable
// releases 1.71.x to 1.79.x hold none of the three.
TEST(CompilerClasses, ACutFollowsTheLastPatch) {
  SelectorSet set;
  for (const char* text : {"before(1.70)", "stable(1.70.65535)", "since(1.80)"})
    set.add(text);
  const CompilerRange range = range_of(Release{63, {}}, std::nullopt);
  const std::vector<CompilerClass> classes =
      split_compilers(set.mentions, range);
  std::vector<bool> none(classes.size());
  for (std::size_t i = 0; i < classes.size(); ++i) {
    none[i] = std::none_of(
        set.selectors.begin(), set.selectors.end(),
        [&](const Selector& s) { return s.eval(classes[i].representative); });
  }
  // before(1.70) covers what is below 1.70.0 and since(1.80) what is from 1.80 on. The middle
  // selector takes a single patch out of stable, so stable breaks after 1.70.65534 and resumes at
  // 1.71, while beta and dev builds run through.
  EXPECT_EQ(describe(classes, none),
            "stable 1.70.0 to 1.70.65534, 1.71.x to 1.79.x, beta 1.70.x to "
            "1.79.x, nightlies from 2023-03-09 to 2024-05-01, dev builds "
            "1.70.x to 1.79.x");
}

// The classes one set of selectors needs, and names for sets of them.
TEST(CompilerClasses, NamesOfSetsOfClasses) {
  const struct {
    const char* selectors[2];
    CompilerRange range;
    const char* none_hold;  // where neither selector holds
  } cases[] = {
      {{"since(1.64)", "before(1.63)"},
       range_of(Release{60, {}}, Version{Channel::Stable(), 70, 0}),
       "stable and beta 1.63.x, nightlies from 2022-05-19 to 2022-06-29, "
       "dev builds 1.63.x"},
      {{"stable", "nightly"},
       range_of(Release{63, {}}, Version{Channel::Stable(), 95, 0}),
       "beta 1.63.x to 1.95.x"},
      {{"all(nightly, before(2024-05-01))", "all(nightly, since(2024-06-13))"},
       range_of(Release{63, {}}, calendar::nightly(Date{2026, 5, 19})),
       "stable 1.63.x to 1.95.x, beta 1.63.x to 1.96.x, nightlies from "
       "2024-05-01 to 2024-06-12"},  // dev builds are after every date
      {{"stable(1.70.1)", "not(stable)"},
       range_of(Release{70, {}}, std::nullopt),
       "stable 1.70.0, 1.70.2 and later"},
  };
  for (const auto& c : cases) {
    std::vector<Selector> selectors;
    std::vector<Mention> mentions;
    for (const char* text : c.selectors) {
      selectors.push_back(std::get<Selector>(selector(text)));
      mentions.insert(mentions.end(), selectors.back().mentions().begin(),
                      selectors.back().mentions().end());
    }
    const std::vector<CompilerClass> classes =
        split_compilers(mentions, c.range);
    std::vector<bool> none(classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
      // Each case has exactly two selectors, and a class is marked when its representative
      // satisfies neither.
      none[i] = !selectors[0].eval(classes[i].representative) &&
                !selectors[1].eval(classes[i].representative);
    }
    EXPECT_EQ(describe(classes, none), c.none_hold) << c.selectors[0];
  }
}

}  // namespace
}  // namespace tollgate::tool
