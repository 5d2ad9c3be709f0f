// Tests of views: the compilers grouped by the code they see, each file as a
// group sees it with every line and column in place, and the way back from
// a view's offsets to the original's.
#include "views.h"

#include <gtest/gtest.h>

#include <map>

#include "test_support.h"

namespace tollgate::tool {
namespace {

// The selectors here and in MOD decide how many views there are. `since(1.64)` and 1.70 cut a
// range starting at 1.63 into three stretches, and `nightly` splits each of them in two, hence the
// six rows the first test expects. The two `f` have opposite gates at 1.70, so one of them is
// left. A new selector here can add views and shift the rows.
constexpr const char* LIB =
    "#[tollgate::since(1.70)]\n"
    "pub fn f() -> bool { true }\n"
    "#[tollgate::before(1.70)]\n"
    "pub fn f() -> bool { tollgate::cfg!(nightly) }\n"
    "#[tollgate::attr(nightly, inline)]\n"
    "pub fn g() {}\n"
    "mod m;\n";

// The attribute is 37 bytes and a space follows, so `pub` starts at offset 38, `fn` at 42 and `{}`
// at 49; the offset test depends on these places.
constexpr const char* MOD =
    "#[tollgate::attr(since(1.64), const)] pub fn c() {}\n";

// `since` is the low end of the range, so it decides which compilers the first view holds. Only
// lib.rs is given as a target; m.rs comes in through `mod m;` and is the second file.
Analysis analysis_of(Release since) {
  const std::map<std::string, std::string> files{{"/p/src/lib.rs", LIB},
                                                 {"/p/src/m.rs", MOD}};
  PackageInput package;
  package.name = "p";
  package.rust_version = since;
  package.targets.push_back(TargetInput{"p", "/p/src/lib.rs", Edition::E2021});
  CheckOptions options;
  // The names of the last groups, such as `1.70.x to 1.95.x`, follow from this upper end, so a
  // change here must be carried into the expected rows.
  options.until = Version{Channel::Stable(), 95, 0xFFFF};
  options.context = testing::pinned_context();
  return check_package(package, options, testing::read_from(files));
}

// The classes of a view, named.
std::string members_of(const Views& views, const View& view) {
  return describe(views.classes, view.members);
}

TEST(Views, GroupClassesByTheTextTheySeeAndKeepTheLayout) {
  const Analysis analysis = analysis_of(Release{63, {}});
  ASSERT_EQ(analysis.files.size(), 2u);
  // Both options are false here, yet the expected texts are padded, because views_of keeps the
  // layout whatever it is given.
  const Views views =
      views_of(analysis, {"tollgate"}, testing::pinned_context(),
               PreviewOptions{false, false});
  // A null text is not compared. In the first row `tollgate::cfg!(nightly)`, 23 bytes, becomes
  // `false` and 18 blanks, so the closing brace keeps its column; the gates and the item that
  // failed its gate turn into blanks of their own length.
  const struct {
    const char* members;
    const char* lowest;
    const char* lib;
    const char* mod;
  } expected[] = {
      {"stable and beta 1.63.x", "1.63.0",
       "                        \n"
       "                           \n"
       "                         \n"
       "pub fn f() -> bool { false                   }\n"
       "                                  \n"
       "pub fn g() {}\n"
       "mod m;\n",
       "                                      pub fn c() {}\n"},
      {"stable and beta 1.64.x to 1.69.x", "1.64.0", nullptr,
       "                                      pub const fn c() {}\n"},
      {"stable and beta 1.70.x to 1.95.x", "1.70.0",
       "                        \n"
       "pub fn f() -> bool { true }\n"
       "                         \n"
       "                                              \n"
       "                                  \n"
       "pub fn g() {}\n"
       "mod m;\n",
       nullptr},
      // A nightly 1.63 is no older than the range; a nightly 1.70 counts
      // as 1.69.
      {"nightlies from 2022-05-19 to 2022-06-29, dev builds 1.63.x", "1.63.0",
       nullptr, nullptr},
      {"nightlies from 2022-06-30 to 2023-03-08, dev builds 1.64.x to 1.69.x",
       "1.63.0",
       "                        \n"
       "                           \n"
       "                         \n"
       "pub fn f() -> bool { true                    }\n"
       "#[inline]                         \n"
       "pub fn g() {}\n"
       "mod m;\n",
       nullptr},
      {"nightlies from 2023-03-09 to 2026-03-04, dev builds 1.70.x to 1.95.x",
       "1.69.0", nullptr, nullptr},
  };
  // The loop indexes `expected` by view, so a different count has to stop the test here. Matching
  // by index also checks the order of the views.
  ASSERT_EQ(views.views.size(), std::size(expected));
  for (std::size_t v = 0; v < views.views.size(); ++v) {
    const View& view = views.views[v];
    EXPECT_EQ(members_of(views, view), expected[v].members);
    // A release without a patch number is printed as patch 0, which is why each expected value
    // ends in `.0`.
    EXPECT_EQ(release_text(view.lowest.minor, view.lowest.patch.value_or(0)),
              expected[v].lowest)
        << v;
    ASSERT_EQ(view.files.size(), 2u);
    if (expected[v].lib) {
      EXPECT_EQ(view.files[0].text, expected[v].lib) << v;
    }
    if (expected[v].mod) {
      EXPECT_EQ(view.files[1].text, expected[v].mod) << v;
    }
    // Every line stays: what was on line N of a file is on line N.
    for (std::size_t f = 0; f < 2; ++f) {
      const std::string& original = analysis.files[f].text;
      const std::string& text = view.files[f].text;
      // Newlines are counted, not bytes, since a view can be longer than its source: from 1.64 on,
      // m.rs gains the six bytes of `const `.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
                std::count(original.begin(), original.end(), '\n'));
    }
  }
}

TEST(Views, OffsetsMapBackToTheOriginal) {
  // The range starts at 1.64 so that the first view already has `const ` inserted in m.rs; from
  // 1.63 its first view would have no insertion to map across.
  const Analysis analysis = analysis_of(Release{64, {}});
  const Views views =
      views_of(analysis, {"tollgate"}, testing::pinned_context(), {});
  ASSERT_FALSE(views.views.empty());
  // `const ` goes in front of `fn`, so what follows moves by six bytes.
  const ViewFile& mod = views.views[0].files[1];
  const std::string original = MOD;
  // In the view `pub` is still at 38, ahead of the insertion, and maps to itself. `fn` is at 48
  // and maps to 42, and `{}` is at 55 and maps to 49.
  const struct {
    const char* view_text;
    const char* original_text;
  } cases[] = {{"pub const", "pub fn"}, {"fn c()", "fn c()"}, {"{}", "{}"}};
  for (const auto& c : cases) {
    const std::size_t at = mod.text.find(c.view_text);
    // The search must succeed before the cast below, which would cut `npos` down to an
    // ordinary-looking offset.
    ASSERT_NE(at, std::string::npos) << mod.text;
    EXPECT_EQ(original_offset(mod.replaced, static_cast<std::uint32_t>(at)),
              original.find(c.original_text))
        << c.view_text;
  }
  // Inside an inserted stretch: where it was inserted.
  const std::size_t inserted = mod.text.find("const ");
  // `const ` starts at 42 in the view, so this asks about 45. The insertion replaced an empty
  // range, so there is no place inside it to count to, and the answer stays at 42.
  EXPECT_EQ(
      original_offset(mod.replaced, static_cast<std::uint32_t>(inserted + 3)),
      original.find("fn c()"));
}

TEST(Views, OffsetTable) {
  // [4, 10) became 6 bytes, [20, 20) 3 bytes, [30, 40) 2 bytes.
  const std::vector<Replaced> replaced{{4, 10, 6}, {20, 20, 3}, {30, 40, 2}};
  // In the view the three replacements cover [4, 10), [20, 23) and [33, 35). Offset 34 is one byte
  // into the third, so it gives 30 + 1 = 31. Offset 22 would give 20 + 2 but is capped at the end
  // of the empty range, 20. From 35 on the shifts add up to 3 - 8 = -5, so 40 comes from 45.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0},   {5, 5},   {12, 12}, {20, 20}, {22, 20},
      {23, 20}, {33, 30}, {34, 31}, {35, 40}, {40, 45},
  };
  for (const auto& [view, original] : cases) {
    EXPECT_EQ(original_offset(replaced, view), original) << view;
  }
}

// Without the allowance a gate leaves blanks, one under `cfg_attr` too; a
// failing one there keeps the item where the predicate does not hold.
TEST(Views, GatesLeaveBlanksWithoutTheAllowance) {
  constexpr const char* text =
      "#[cfg_attr(feature = \"x\", tollgate::since(1.70))] pub fn h() {}\n"
      "#[cfg_attr(test, tollgate::since(1.70), inline)] pub fn i() {}\n"
      "#[tollgate::attr(since(1.70), inline, cold)] pub fn j() {}\n";
  // At 1.69 the first gate fails, so `h` may stay only where the feature is off: the 26 bytes of
  // `#[cfg(not(...))]` are padded to the 49 of the attribute. At 1.70 that gate has nothing left
  // to say and goes whole, while the second keeps its `cfg_attr`, because `inline` still depends
  // on `test`. `attr` never removes its item, so `j` stays in both.
  const struct {
    const char* compiler;
    const char* expected;
  } cases[] = {
      {"1.69",
       "#[cfg(not(feature = \"x\"))]                        pub fn h() {}\n"
       // Where `test` holds the item goes, and `inline` with it.
       "#[cfg(not(test))]                                pub fn i() {}\n"
       "                                             pub fn j() {}\n"},
      {"1.70",
       "                                                  pub fn h() {}\n"
       "#[cfg_attr(test,                        inline)] pub fn i() {}\n"
       "#[inline] #[cold]                            pub fn j() {}\n"},
  };
  for (const auto& c : cases) {
    const Tokens tokens = testing::lex(text);
    const PreviewResult result = preview_read(
        text, tokens, read_file(tokens), *parse_compiler_name(c.compiler),
        {"tollgate"}, testing::pinned_context(), PreviewOptions{false, true});
    EXPECT_EQ(result.text, c.expected) << c.compiler;
  }
}

// A view is built without tollgate: imports of its names go, blanked, and
// every other import stays.
TEST(Views, ImportsOfTollgateGoWithTheCrate) {
  // A null `expected` means the source comes back unchanged. The `tg` and `t2` rows need aliases
  // followed, as their second lines do not name the crate. `pub` and `#[macro_use]` go with their
  // import, while `crate::tollgate_like` and `self::tollgate` are other paths and stay.
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"use tollgate::since;\n", "                    \n"},
      {"pub use tollgate::{before, since as s};\n",
       "                                       \n"},
      {"use ::tollgate::cfg;\n", "                    \n"},
      {"use tollgate as tg;\nuse tg::nightly;\n",
       "                   \n                \n"},
      {"extern crate tollgate as t2;\nuse t2::stable;\n",
       "                            \n               \n"},
      {"#[macro_use]\nextern crate tollgate;\n",
       "            \n                      \n"},
      {"fn f() {\n    use tollgate::since;\n}\n",
       "fn f() {\n                        \n}\n"},
      {"use std::io;\nuse crate::tollgate_like;\nuse self::tollgate;\n",
       nullptr},
      {"use r#tollgate::since;\n", "                      \n"},
  };
  for (const auto& c : cases) {
    const Tokens tokens = testing::lex(c.source);
    PreviewOptions options{false, true};
    // This first run is the control: with `tollgate_imports` left at its default, the same source
    // comes back untouched, so the blanks in the second run are due to that option alone.
    const PreviewResult kept = preview_read(
        c.source, tokens, read_file(tokens), *parse_compiler_name("1.70"),
        {"tollgate"}, testing::pinned_context(), options);
    EXPECT_EQ(kept.text, c.source);
    options.tollgate_imports = false;
    const PreviewResult result = preview_read(
        c.source, tokens, read_file(tokens), *parse_compiler_name("1.70"),
        {"tollgate"}, testing::pinned_context(), options);
    EXPECT_EQ(result.text, c.expected ? c.expected : c.source) << c.source;
  }
}

// A view is judged by its own oldest release: the package's
// `#[clippy::msrv]` attributes, which would judge an item by another, go.
TEST(Views, MsrvAttributesGoForTheViewsOwn) {
  // The attribute goes in its outer and inner forms and at any depth shown here, down to a method
  // in an `impl` inside a module. Its neighbours `#[inline]` and `#![feature(...)]` keep their
  // columns, and the last row shows that another `clippy::` attribute is left alone.
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"#[clippy::msrv = \"1.75\"]\npub fn f() {}\n",
       "                        \npub fn f() {}\n"},
      {"#![feature(custom_inner_attributes)]\n#![clippy::msrv = \"1.80\"]\n",
       "#![feature(custom_inner_attributes)]\n                         \n"},
      {"mod m {\n    #![clippy::msrv = \"1.80\"]\n    impl S {\n"
       "        #[inline] #[clippy::msrv = \"1.70\"] fn g() {}\n    }\n}\n",
       "mod m {\n                             \n    impl S {\n"
       "        #[inline]                          fn g() {}\n    }\n}\n"},
      {"#[clippy::cognitive_complexity = \"9\"]\nfn h() {}\n", nullptr},
  };
  for (const auto& c : cases) {
    const Tokens tokens = testing::lex(c.source);
    PreviewOptions options{false, true};
    options.msrv_attributes = false;
    const PreviewResult result = preview_read(
        c.source, tokens, read_file(tokens), *parse_compiler_name("1.70"),
        {"tollgate"}, testing::pinned_context(), options);
    EXPECT_EQ(result.text, c.expected ? c.expected : c.source) << c.source;
  }
}

}  // namespace
}  // namespace tollgate::tool
