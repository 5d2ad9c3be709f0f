// Tests of the compiler classes: exact against brute force over every
// release and day of a range, and their names.
#include "classes.h"

#include <gtest/gtest.h>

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
  explicit SelectorGenerator(unsigned seed) : random_(seed) {}

  std::string next(int depth = 0) {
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

  std::string release() {
    std::string text = "1." + std::to_string(60 + below(20));
    if (below(3) == 0) text += "." + std::to_string(below(3));
    return text;
  }

  std::string date() {
    const int year = 2021 + below(4);
    const int month = below(13);  // 0 never exists
    const int day = below(5) == 0 ? 28 + below(4) : below(29);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
  }

  std::mt19937 random_;
};

std::vector<Version> every_compiler() {
  std::vector<Version> out;
  for (std::uint16_t minor = 55; minor <= 90; ++minor) {
    for (std::uint16_t patch = 0; patch <= 3; ++patch) {
      out.push_back(Version{Channel::Stable(), minor, patch});
      out.push_back(Version{Channel::Dev(), minor, patch});
    }
    out.push_back(Version{Channel::Beta(), minor, 0});
  }
  for (std::int32_t day = calendar::day_number(Date{2021, 1, 1});
       day <= calendar::day_number(Date{2025, 12, 31}); ++day) {
    out.push_back(calendar::nightly(calendar::date_of_day(day)));
  }
  return out;
}

// Membership as the range is meant, written independently of the splitting.
CompilerRange range_of(Release since, std::optional<Version> until) {
  CompilerRange range;
  range.since = since;
  range.until = until;
  return range;
}

bool in_range(Version v, const CompilerRange& range) {
  const std::uint32_t lo =
      release_key(range.since.minor, range.since.patch.value_or(0));
  if (release_key(v.minor, v.patch) < lo) return false;
  if (!range.until) return true;
  const Version until = *range.until;
  const bool nightly_until = until.channel.kind() == Channel::Kind::Nightly;
  if (v.channel.kind() == Channel::Kind::Nightly) {
    if (nightly_until) return !(until.channel.date() < v.channel.date());
    return v.minor <= until.minor;
  }
  // On a nightly's day, stable is two releases behind and beta one.
  if (nightly_until && v.channel.kind() == Channel::Kind::Stable) {
    return v.minor + 2 <= until.minor;
  }
  if (nightly_until && v.channel.kind() == Channel::Kind::Beta) {
    return v.minor + 1 <= until.minor;
  }
  return release_key(v.minor, v.patch) <= release_key(until.minor, until.patch);
}

TEST(CompilerClasses, AgreeWithBruteForceOverEveryReleaseAndDay) {
  const std::vector<Version> compilers = every_compiler();
  const CompilerRange ranges[] = {
      range_of(Release{63, {}}, std::nullopt),
      range_of(Release{63, 1}, Version{Channel::Stable(), 80, 2}),
      range_of(Release{58, {}}, calendar::nightly(Date{2024, 3, 9})),
      range_of(Release{70, {}}, Version{Channel::Beta(), 78, 0}),
  };
  SelectorGenerator generator(20260519);
  for (int round = 0; round < 40; ++round) {
    std::vector<Selector> selectors;
    std::vector<Mention> mentions;
    std::string texts;
    for (int i = 0; i < 4; ++i) {
      const std::string text = generator.next();
      auto parsed = selector(text);
      ASSERT_TRUE(std::holds_alternative<Selector>(parsed)) << text;
      selectors.push_back(std::get<Selector>(parsed));
      const auto& m = selectors.back().mentions();
      mentions.insert(mentions.end(), m.begin(), m.end());
      texts += text + "; ";
    }
    for (const CompilerRange& range : ranges) {
      const std::vector<CompilerClass> classes =
          split_compilers(mentions, range);
      for (std::size_t i = 0; i < classes.size(); ++i) {
        ASSERT_EQ(class_of(classes, classes[i].representative), i) << texts;
      }
      for (const Version& v : compilers) {
        const std::optional<std::size_t> c = class_of(classes, v);
        ASSERT_EQ(c.has_value(), in_range(v, range))
            << texts << " 1." << v.minor << "." << v.patch;
        if (!c) continue;
        const Version rep = classes[*c].representative;
        for (const Selector& s : selectors) {
          ASSERT_EQ(s.eval(v), s.eval(rep))
              << texts << " 1." << v.minor << "." << v.patch << " kind "
              << int(v.channel.kind()) << " " << date_text(v.channel.date());
        }
      }
    }
  }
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
      none[i] = !selectors[0].eval(classes[i].representative) &&
                !selectors[1].eval(classes[i].representative);
    }
    EXPECT_EQ(describe(classes, none), c.none_hold) << c.selectors[0];
  }
}

}  // namespace
}  // namespace tollgate::tool
