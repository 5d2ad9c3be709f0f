// Tests of the fix engine: the text after the fix for each kind of change,
// the proof by views, and diffs.
#include "fix.h"

#include <gtest/gtest.h>

#include "items.h"
#include "preview.h"
#include "test_support.h"

namespace tollgate::tool {
namespace {

// Lexes the text and builds the item tree from those tokens, which is the form `fix_file` takes
// its input in. `file.text` and the tokens come from the same bytes, so a token's byte range also
// points into `file.text`; a test that changed the text alone would leave the ranges stale.
SourceFile source(std::string_view text) {
  SourceFile file;
  file.path = "src/lib.rs";
  file.text = std::string(text);
  file.tokens = testing::lex(text);
  file.root = read_file(file.tokens);
  return file;
}

// Runs the fix on one file in memory. The default `Release{70, {}}` makes 1.70 the oldest
// supported release, so a version gate at or below it has one answer on every release that counts.
// The crate goes by the name `tollgate` alone, and an empty `excluded` leaves no change out.
FileFix fix(std::string_view text, Release since = Release{70, {}},
            const Excluded& excluded = {}) {
  return fix_file(source(text), since, {"tollgate"}, testing::pinned_context(),
                  excluded);
}

// `after` is the whole file and not a fragment, so a case also settles which blank lines,
// comments, indentation and line ends survive. `name` states the rule the case holds and is
// printed when it fails.
struct Case {
  const char* name;
  const char* before;
  const char* after;
};

// Every case runs with 1.70 as the oldest release. There `since(1.60)` and `since(1.70)` hold on
// each release, so the gate goes and the item stays; `before(1.60)` and `before(1.70)` hold on
// none, so the item goes with its gate. `since(1.100)` means minor 100, above that floor, and
// `nightly` depends on the channel, so both stay. In a compound selector the settled terms drop
// out: `any(before(1.50), nightly)` becomes `any(nightly)`, and the `any` stays around its single
// term.
TEST(Fix, RemovesWhatNoCompilerFromTheReleaseOnNeeds) {
  // Under `cfg_attr` a dead gate drops its item just where the condition holds, so the item gets
  // the opposite condition: a `before(1.50)` under `feature = "x"` becomes `cfg(not(feature =
  // "x"))`, and nested conditions join, `unix` and `test` giving `cfg(not(all(unix, test)))`. A
  // gate that holds leaves nothing behind. `attr(since(1.50), const)` under `cfg_attr(unix, ..)`
  // stays, because `const` is a keyword of the signature and no plain attribute can add it for one
  // platform.
  const Case cases[] = {
      {"a dead pair after a bump: the fallback goes with its doc comment, "
       "the comment above and one blank line; the kept gate goes",
       "//! crate docs\n"
       "\n"
       "/// The new one.\n"
       "#[tollgate::since(1.70)]\n"
       "#[inline]\n"
       "pub fn f() {}\n"
       "\n"
       "// The fallback for old compilers.\n"
       "/// The old one.\n"
       "#[tollgate::before(1.70)]\n"
       "pub fn f() {}\n"
       "\n"
       "pub fn g() {}\n",
       "//! crate docs\n"
       "\n"
       "/// The new one.\n"
       "#[inline]\n"
       "pub fn f() {}\n"
       "\n"
       "pub fn g() {}\n"},
      {"a forward gate stays; a gate on one line with its item goes alone",
       "#[tollgate::since(1.100)]\n"
       "pub fn future() {}\n"
       "#[tollgate::since(1.60)] pub fn now() {}\n"
       "fn a() {} #[tollgate::before(1.60)] fn b() {}\n",
       "#[tollgate::since(1.100)]\n"
       "pub fn future() {}\n"
       "pub fn now() {}\n"
       "fn a() {}\n"},
      {"a gated module enclosing gated items",
       "#[tollgate::since(1.65)]\n"
       "mod m {\n"
       "    #[tollgate::before(1.66)]\n"
       "    fn old() {}\n"
       "\n"
       "    #[tollgate::nightly]\n"
       "    fn n() {}\n"
       "}\n"
       "#[tollgate::before(1.69)]\n"
       "mod gone {\n"
       "    #[tollgate::since(1.60)]\n"
       "    fn inner() {}\n"
       "}\n",
       "mod m {\n"
       "    #[tollgate::nightly]\n"
       "    fn n() {}\n"
       "}\n"},
      {"inner fns, impl and trait items",
       "fn outer() -> u8 {\n"
       "    #[tollgate::since(1.70)]\n"
       "    fn probe() -> u8 { 1 }\n"
       "    #[tollgate::before(1.70)]\n"
       "    fn probe() -> u8 { 0 }\n"
       "    probe()\n"
       "}\n"
       "impl S {\n"
       "    #[tollgate::before(1.50)]\n"
       "    fn m() {}\n"
       "}\n"
       "trait T {\n"
       "    #[tollgate::since(1.50)]\n"
       "    fn t() {}\n"
       "}\n",
       "fn outer() -> u8 {\n"
       "    fn probe() -> u8 { 1 }\n"
       "    probe()\n"
       "}\n"
       "impl S {\n"
       "}\n"
       "trait T {\n"
       "    fn t() {}\n"
       "}\n"},
      {"cfg! in expressions; a varying one keeps its varying terms",
       "fn f() -> bool {\n"
       "    if tollgate::cfg!(since(1.60)) { tollgate::cfg!(before(1.60)) }\n"
       "    else { tollgate::cfg!(any(before(1.50), nightly)) }\n"
       "}\n",
       "fn f() -> bool {\n"
       "    if true { false }\n"
       "    else { tollgate::cfg!(any(nightly)) }\n"
       "}\n"},
      {"attr: const, repr(C) and two attributes applied; a dead one goes",
       "#[tollgate::attr(since(1.61), const)]\n"
       "pub unsafe fn c() -> u8 { 7 }\n"
       "#[tollgate::attr(since(1.50), repr(C))]\n"
       "struct H { a: u8 }\n"
       "#[tollgate::attr(since(1.50), derive(Debug), derive(Clone))]\n"
       "struct D;\n"
       "#[tollgate::attr(before(1.50), repr(C))]\n"
       "struct Old;\n",
       "pub const unsafe fn c() -> u8 { 7 }\n"
       "#[repr(C)]\n"
       "struct H { a: u8 }\n"
       "#[derive(Debug)] #[derive(Clone)]\n"
       "struct D;\n"
       "struct Old;\n"},
      {"compound selectors keep their varying terms under their own path",
       "#[tollgate::any(before(1.50), nightly)]\n"
       "fn a() {}\n"
       "#[tollgate::all(since(1.50), not(nightly), since(1.60))]\n"
       "fn b() {}\n"
       "#[tollgate::all(stable, any(before(1.50), since(1.80)))]\n"
       "fn c() {}\n"
       "#[tollgate::not(any(beta, before(1.40)))]\n"
       "fn d() {}\n"
       "#[tollgate::attr(any(nightly, before(1.50)), inline)]\n"
       "fn e() {}\n",
       "#[tollgate::any(nightly)]\n"
       "fn a() {}\n"
       "#[tollgate::all(not(nightly))]\n"
       "fn b() {}\n"
       "#[tollgate::all(stable, any(since(1.80)))]\n"
       "fn c() {}\n"
       "#[tollgate::not(any(beta))]\n"
       "fn d() {}\n"
       "#[tollgate::attr(any(nightly), inline)]\n"
       "fn e() {}\n"},
      {"gates under cfg_attr, nested ones too",
       "#[cfg_attr(feature = \"x\", tollgate::before(1.50))]\n"
       "fn a() {}\n"
       "#[cfg_attr(feature = \"x\", tollgate::since(1.50))]\n"
       "fn b() {}\n"
       "#[cfg_attr(feature = \"x\", tollgate::since(1.50), inline)]\n"
       "fn c() {}\n"
       "#[cfg_attr(feature = \"x\", tollgate::attr(since(1.50), inline))]\n"
       "fn d() {}\n"
       "#[cfg_attr(feature = \"x\", tollgate::attr(before(1.50), inline))]\n"
       "fn e() {}\n"
       "#[cfg_attr(unix, cfg_attr(test, tollgate::before(1.50)), cold)]\n"
       "fn f() {}\n"
       "#[cfg_attr(unix, tollgate::attr(since(1.50), const))]\n"
       "fn g() {}\n",
       "#[cfg(not(feature = \"x\"))]\n"
       "fn a() {}\n"
       "fn b() {}\n"
       "#[cfg_attr(feature = \"x\", inline)]\n"
       "fn c() {}\n"
       "#[cfg_attr(feature = \"x\", inline)]\n"
       "fn d() {}\n"
       "fn e() {}\n"
       "#[cfg(not(all(unix, test)))] #[cfg_attr(unix, cold)]\n"
       "fn f() {}\n"
       "#[cfg_attr(unix, tollgate::attr(since(1.50), const))]\n"
       "fn g() {}\n"},
      {"a top-level import goes when only modules with imports of their own "
       "use the name; one those modules may see through `use super::*` stays",
       "use tollgate::since;\n"
       "use tollgate::before;\n"
       "\n"
       "#[since(1.60)]\n"
       "pub fn f() {}\n"
       "\n"
       "#[tollgate::since(1.100)]\n"
       "mod inner {\n"
       "    use tollgate::since;\n"
       "\n"
       "    #[since(1.100)]\n"
       "    pub fn g() {}\n"
       "}\n"
       "\n"
       "mod glob {\n"
       "    use super::*;\n"
       "\n"
       "    #[before(1.100)]\n"
       "    pub fn h() {}\n"
       "}\n",
       "use tollgate::before;\n"
       "\n"
       "pub fn f() {}\n"
       "\n"
       "#[tollgate::since(1.100)]\n"
       "mod inner {\n"
       "    use tollgate::since;\n"
       "\n"
       "    #[since(1.100)]\n"
       "    pub fn g() {}\n"
       "}\n"
       "\n"
       "mod glob {\n"
       "    use super::*;\n"
       "\n"
       "    #[before(1.100)]\n"
       "    pub fn h() {}\n"
       "}\n"},
      {"imports of tollgate's names the fix leaves unused go; others stay",
       "use tollgate::before;\n"
       "use tollgate::{since, nightly, any};\n"
       "use tollgate::stable;\n"
       "pub use tollgate::beta;\n"
       "#[since(1.70)]\n"
       "fn f() {}\n"
       "#[before(1.70)]\n"
       "fn f() {}\n"
       "#[nightly]\n"
       "fn n() {}\n"
       "#[cfg_attr(unix, any(beta, before(1.50)))]\n"
       "fn a() {}\n"
       "#[beta]\n"
       "fn b() {}\n",
       "use tollgate::{nightly, any};\n"
       "use tollgate::stable;\n"
       "pub use tollgate::beta;\n"
       "fn f() {}\n"
       "#[nightly]\n"
       "fn n() {}\n"
       "#[cfg_attr(unix, any(beta))]\n"
       "fn a() {}\n"
       "#[beta]\n"
       "fn b() {}\n"},
      {"a file that includes another keeps its imports",
       "use tollgate::since;\n"
       "#[since(1.60)]\n"
       "fn f() {}\n"
       "include!(\"more.rs\");\n",
       "use tollgate::since;\n"
       "fn f() {}\n"
       "include!(\"more.rs\");\n"},
      {"macro_rules! bodies are never edited; their own gates are",
       "#[tollgate::since(1.50)]\n"
       "macro_rules! m {\n"
       "    () => { tollgate::cfg!(since(1.50)) };\n"
       "}\n"
       "fn f() {\n"
       "    macro_rules! inner { () => { tollgate::cfg!(since(1.50)) } }\n"
       "}\n",
       "macro_rules! m {\n"
       "    () => { tollgate::cfg!(since(1.50)) };\n"
       "}\n"
       "fn f() {\n"
       "    macro_rules! inner { () => { tollgate::cfg!(since(1.50)) } }\n"
       "}\n"},
      {"CRLF line ends and a byte-order mark stay",
       "\xEF\xBB\xBF#[tollgate::before(1.50)]\r\n"
       "fn old() {}\r\n"
       "\r\n"
       "#[tollgate::since(1.50)]\r\n"
       "fn new() {}\r\n",
       "\xEF\xBB\xBF"
       "fn new() {}\r\n"},
      {"a removed last item takes the blank line before the brace",
       "mod m {\n"
       "    fn a() {}\n"
       "\n"
       "    #[tollgate::before(1.50)]\n"
       "    fn b() {}\n"
       "}\n",
       "mod m {\n"
       "    fn a() {}\n"
       "}\n"},
      {"dead items next to each other between blank lines: one blank line "
       "stays",
       "pub fn a() {}\n"
       "\n"
       "#[tollgate::before(1.60)]\n"
       "pub fn x() {}\n"
       "#[tollgate::before(1.60)]\n"
       "pub fn y() {}\n"
       "// the comment above z\n"
       "#[tollgate::before(1.60)]\n"
       "pub fn z() {}\n"
       "\n"
       "pub fn b() {}\n",
       "pub fn a() {}\n"
       "\n"
       "pub fn b() {}\n"},
      {"imports and items next to each other at the start of the file and "
       "of a block: no blank line opens either",
       "#[tollgate::before(1.50)]\n"
       "use std::fmt;\n"
       "#[tollgate::before(1.50)]\n"
       "use std::io;\n"
       "\n"
       "mod m {\n"
       "    #[tollgate::before(1.50)]\n"
       "    fn x() {}\n"
       "    #[tollgate::before(1.50)]\n"
       "    fn y() {}\n"
       "\n"
       "    fn a() {}\n"
       "}\n",
       "mod m {\n"
       "    fn a() {}\n"
       "}\n"},
  };
  // The import cases turn on what the fix itself leaves unused: `since` and `before` go when their
  // last gates go, while `stable`, which had no use to begin with, stays. With an `include!` the
  // imports stay, because the included text is not among these tokens and may use them.
  for (const Case& c : cases) {
    const FileFix result = fix(c.before);
    // The comparison is byte for byte, so losing one `\r` fails the CRLF case, and the byte-order
    // mark must stay first although the item right behind it goes.
    EXPECT_EQ(result.fixed, c.after) << c.name;
    // An edit the views could not confirm is listed in `refused` and left out of the text. The
    // list must be empty even for the `const` gate that stays under `cfg_attr`: leaving it is the
    // expected outcome, not a failed proof.
    EXPECT_TRUE(result.refused.empty()) << c.name;
  }
}

// Each gate here still has two possible answers: 1.80 lies above the floor of 1.70, so 1.75 and
// 1.85 disagree, and `nightly` depends on the channel. The two spaces after the second attribute
// check that text next to a gate is not tidied when nothing changes.
TEST(Fix, LeavesAPackageWithNothingToFixAsItIs) {
  const char* text =
      "#[tollgate::since(1.80)]\n"
      "fn f() {}\n"
      "#[tollgate::before(1.80)]  \n"
      "fn f() {}\n"
      "const C: bool = tollgate::cfg!(nightly);\n";
  const FileFix result = fix(text);
  EXPECT_EQ(result.fixed, text);
  // Equal text alone could hide edits that write back what they replaced, so the list of changes
  // is checked too.
  EXPECT_TRUE(result.changes.empty());
}

// Two texts are equal when every class of compilers from the given release on sees the same code
// in both, so the answer depends on that release. At 1.63 the old text offers the `f` that returns
// 0 and the fixed text the one that returns 1.
TEST(Fix, ProvesEachChangeByTheViewsOfEveryClass) {
  const char* before =
      "#[tollgate::since(1.70)]\n"
      "fn f() -> u8 { 1 }\n"
      "#[tollgate::before(1.70)]\n"
      "fn f() -> u8 { 0 }\n"
      "fn g() -> bool { tollgate::cfg!(all(nightly, since(1.50))) }\n";
  const MacroContext context = testing::pinned_context();
  const FileFix result = fix(before);
  // The three are the gate of the first `f`, the whole second `f`, and the term `since(1.50)` in
  // the `cfg!`, which holds from 1.70 on and leaves `all(nightly)`.
  ASSERT_EQ(result.changes.size(), 3u);
  EXPECT_TRUE(same_views(before, result.fixed, Edition::E2021, Release{70, {}},
                         {"tollgate"}, context));
  // The same edits are not sound from an older release on: 1.63 keeps the
  // fallback.
  EXPECT_FALSE(same_views(before, result.fixed, Edition::E2021, Release{63, {}},
                          {"tollgate"}, context));
  // A change in kept code is seen; one in a dropped item is not.
  EXPECT_FALSE(same_views(before,
                          "#[tollgate::since(1.70)]\nfn f() -> u8 { 2 }\n"
                          "#[tollgate::before(1.70)]\nfn f() -> u8 { 0 }\n"
                          "fn g() -> bool { tollgate::cfg!(all(nightly, "
                          "since(1.50))) }\n",
                          Edition::E2021, Release{70, {}}, {"tollgate"},
                          context));
  // The fallback's body is the one difference, 0 against 2, and `before(1.70)` drops that item
  // from every view at 1.70 or later, so the texts count as equal.
  EXPECT_TRUE(same_views(before,
                         "#[tollgate::since(1.70)]\nfn f() -> u8 { 1 }\n"
                         "#[tollgate::before(1.70)]\nfn f() -> u8 { 2 }\n"
                         "fn g() -> bool { tollgate::cfg!(all(nightly, "
                         "since(1.50))) }\n",
                         Edition::E2021, Release{70, {}}, {"tollgate"},
                         context));
}

TEST(Fix, RefusesAChangeTheViewsDoNotConfirm) {
  // The views do not read a fn body's own imports, so removing the gate
  // `s` stands for there is no edit they can prove.
  const char* before =
      "fn f() {\n"
      "    use tollgate::since as s;\n"
      "    #[s(1.50)]\n"
      "    fn inner() {}\n"
      "}\n"
      "#[tollgate::before(1.50)]\n"
      "fn old() {}\n";
  const FileFix result = fix(before);
  // An ASSERT, because the next lines index `refused[0]` and must not run on an empty list.
  ASSERT_EQ(result.refused.size(), 1u);
  EXPECT_EQ(result.refused[0].item, "fn inner");
  // The report names the macro with the rename undone: the source says `s(1.50)`, `what` says
  // `since(1.50)`.
  EXPECT_EQ(result.refused[0].what, "since(1.50)");
  // A refused change does not hold back the others: the gate on `inner` stays, while `old` still
  // goes.
  EXPECT_EQ(result.fixed,
            "fn f() {\n"
            "    use tollgate::since as s;\n"
            "    #[s(1.50)]\n"
            "    fn inner() {}\n"
            "}\n");
}

TEST(Fix, ComparesWithoutTheLintAllowanceAndReadsCfgAttrAllAsTheAttribute) {
  const MacroContext context = testing::pinned_context();
  const struct {
    const char* before;
    const char* after;
    bool same;
  } cases[] = {
      {"#[tollgate::since(1.50)] fn f() {}", "fn f() {}", true},
      {"#[allow(clippy::incompatible_msrv)] fn f() {}", "fn f() {}", false},
      {"#[cfg_attr(all(), inline)] fn f() {}", "#[inline] fn f() {}", true},
      {"#[cfg_attr(all(), inline, cold)] fn f() {}",
       "#[inline] #[cold] fn f() {}", true},
      {"#[cfg_attr(unix, inline)] fn f() {}", "#[inline] fn f() {}", false},
      {"#[cfg_attr(unix, tollgate::since(1.50))] fn f() {}", "fn f() {}", true},
      {"#[allow(dead_code)] fn f() {}", "fn f() {}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_views(c.before, c.after, Edition::E2021, Release{70, {}},
                         {"tollgate"}, context),
              c.same)
        << c.before << " / " << c.after;
  }
}

// Fixes the same text twice. The first run yields the key of the change that put a literal in
// place of the `cfg!`; the second run gets that key as excluded and must leave the call alone, yet
// still remove `old`. This matters where a literal brings a new warning, as `while true` does
// through rustc's `while_true` lint.
TEST(Fix, LeavesOutExcludedChangesAndWhereLiteralsLand) {
  const char* before =
      "#[tollgate::before(1.50)]\n"
      "fn old() {}\n"
      "fn f() {\n"
      "    while tollgate::cfg!(since(1.50)) {}\n"
      "}\n";
  const FileFix all = fix(before);
  // Removing `old` writes no literal, so the `while` condition is the single entry.
  ASSERT_EQ(all.literals.size(), 1u);
  EXPECT_EQ(all.literals[0].second.first, 2u);
  EXPECT_EQ(all.literals[0].second.last, 2u);
  const FileFix kept = fix(before, Release{70, {}}, {all.literals[0].first});
  EXPECT_EQ(kept.fixed,
            "fn f() {\n"
            "    while tollgate::cfg!(since(1.50)) {}\n"
            "}\n");
}

TEST(Fix, DiffsAreUnified) {
  // Equal texts give an empty string, without even the two file headers, so empty output means no
  // change.
  EXPECT_EQ(unified_diff("src/lib.rs", "a\n", "a\n"), "");
  EXPECT_EQ(unified_diff("src/lib.rs", "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
                         "1\n2\n3\n4\nfive\n6\n7\n8\n9\n"),
            "--- a/src/lib.rs\n+++ b/src/lib.rs\n"
            "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n");
  // Far apart: two hunks; a removal at the start; no newline at the end.
  EXPECT_EQ(unified_diff("f", "x\na\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl",
                         "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nL"),
            "--- a/f\n+++ b/f\n"
            "@@ -1,4 +1,3 @@\n-x\n a\n b\n c\n"
            "@@ -10,4 +9,4 @@\n i\n j\n k\n-l\n\\ No newline at end of file\n"
            "+L\n\\ No newline at end of file\n");
  // An empty new file is written as start 0 and count 0, and a count of 1 is spelled out as `1,1`.
  EXPECT_EQ(unified_diff("f", "a\n", ""),
            "--- a/f\n+++ b/f\n@@ -1,1 +0,0 @@\n-a\n");
}

}  // namespace
}  // namespace tollgate::tool
