// Tests of expand: a file as one compiler sees it, and compiler names.
#include "preview.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tollgate::tool {
namespace {

// Between them the items cover a since/before pair of one name, a const `attr`, an `attr` with two
// attributes, gates in an impl and in a fn body, and a `cfg!` call. The trailing comment shows
// whether a dropped item takes it along.
constexpr const char* SOURCE =
    "// kept comment\n"
    "#[tollgate::since(1.70)]\n"
    "fn new() {} // trailing\n"
    "#[tollgate::before(1.70)]\n"
    "fn new() {}\n"
    "#[tollgate::attr(since(1.61), const)]\n"
    "pub unsafe fn c() {}\n"
    "#[tollgate::attr(stable, repr(C), derive(Debug))]\n"
    "struct H;\n"
    "impl H {\n"
    "    #[tollgate::nightly] fn n() {}\n"
    "    fn m() -> bool { tollgate::cfg!(any(beta, since(1.80))) }\n"
    "}\n"
    "fn outer() {\n"
    "    #[tollgate::nightly]\n"
    "    fn inner() {}\n"
    "}\n";

TEST(Preview, DropsItemsAppliesAttributesAndReplacesCfg) {
  // On 1.63 the `before` twin stays, both nightly items go with their lines, and `any(beta,
  // since(1.80))` is false. The nightly is 1.97, so `since(1.80)` holds; `stable` fails there, and
  // its `attr` leaves an empty line because only the attribute's bytes are removed. `since(1.61)`
  // holds on both, so `const` appears in both.
  const struct {
    const char* compiler;
    const char* expected;
  } cases[] = {
      {"1.63",
       "// kept comment\n"
       "#[allow(clippy::incompatible_msrv)]\n"
       "fn new() {}\n"
       "#[allow(clippy::incompatible_msrv)]\n"
       "pub const unsafe fn c() {}\n"
       "#[allow(clippy::incompatible_msrv)] #[repr(C)] #[derive(Debug)]\n"
       "struct H;\n"
       "impl H {\n"
       "    fn m() -> bool { false }\n"
       "}\n"
       "fn outer() {\n"
       "}\n"},
      {"nightly-2026-05-20",
       "// kept comment\n"
       "#[allow(clippy::incompatible_msrv)]\n"
       "fn new() {} // trailing\n"
       "#[allow(clippy::incompatible_msrv)]\n"
       "pub const unsafe fn c() {}\n"
       "\n"
       "struct H;\n"
       "impl H {\n"
       "    #[allow(clippy::incompatible_msrv)] fn n() {}\n"
       "    fn m() -> bool { true }\n"
       "}\n"
       "fn outer() {\n"
       "    #[allow(clippy::incompatible_msrv)]\n"
       "    fn inner() {}\n"
       "}\n"},
  };
  for (const auto& c : cases) {
    const std::optional<Version> version = parse_compiler_name(c.compiler);
    // An assertion rather than an expectation, since the version is dereferenced next.
    ASSERT_TRUE(version) << c.compiler;
    const PreviewResult result =
        preview(SOURCE, Edition::E2021, *version, {"tollgate"},
                testing::pinned_context());
    // A source that fails to lex gives an empty text; checking this first tells that apart from a
    // wrong preview.
    ASSERT_FALSE(result.failure);
    EXPECT_EQ(result.text, c.expected) << c.compiler;
  }
}

// A gate inside `cfg_attr` applies only where its predicate holds: the
// preview is valid Rust for both cases, left to the compiler's cfg.
TEST(Preview, GatesInsideCfgAttr) {
  // The two compilers stand on either side of 1.70, the release each source names, so every source
  // is seen with that gate holding and with it failing. Gates that keep items become a negated
  // `cfg` when they fail, while failing `attr` gates simply vanish from the `cfg_attr`.
  const struct {
    const char* source;
    const char* on_1_63;
    const char* on_1_80;
  } cases[] = {
      {"#[cfg_attr(feature = \"x\", tollgate::since(1.70))]\nfn f() {}\n",
       "#[cfg(not(feature = \"x\"))]\nfn f() {}\n",
       "#[cfg_attr(feature = \"x\", allow(clippy::incompatible_msrv))]\n"
       "fn f() {}\n"},
      // Nested predicates must all hold; the other attributes stay.
      {"#[cfg_attr(a, inline, cfg_attr(b, tollgate::since(1.70)))] fn f() {}",
       "#[cfg(not(all(a, b)))]#[cfg_attr(a, inline)] fn f() {}",
       "#[cfg_attr(a, inline, cfg_attr(b, allow(clippy::incompatible_msrv)))] "
       "fn f() {}"},
      {"#[cfg_attr(a, tollgate::before(1.70), inline)] fn f() {}",
       "#[cfg_attr(a, allow(clippy::incompatible_msrv), inline)] fn f() {}",
       "#[cfg(not(a))] fn f() {}"},
      // `attr` applies its attributes inside the `cfg_attr`, or goes with
      // its comma, or takes the whole `cfg_attr` when it was alone there.
      {"#[cfg_attr(a, tollgate::attr(since(1.70), repr(C), derive(Debug)))]\n"
       "struct S;\n",
       "\nstruct S;\n",
       "#[cfg_attr(a, allow(clippy::incompatible_msrv), repr(C), "
       "derive(Debug))]\nstruct S;\n"},
      {"#[cfg_attr(a, inline, tollgate::attr(since(1.70), must_use))] fn f() "
       "{}",
       "#[cfg_attr(a, inline)] fn f() {}",
       "#[cfg_attr(a, inline, allow(clippy::incompatible_msrv), must_use)] fn "
       "f() {}"},
      {"#[cfg_attr(a, tollgate::attr(since(1.70), must_use), inline)] fn f() "
       "{}",
       "#[cfg_attr(a, inline)] fn f() {}",
       "#[cfg_attr(a, allow(clippy::incompatible_msrv), must_use, inline)] fn "
       "f() {}"},
      // An unconditional gate that fails still drops the item.
      {"#[cfg_attr(a, tollgate::stable)]\n#[tollgate::since(1.70)]\nfn f() {}\n"
       "fn g() {}\n",
       "fn g() {}\n",
       "#[cfg_attr(a, allow(clippy::incompatible_msrv))]\n"
       "#[allow(clippy::incompatible_msrv)]\nfn f() {}\nfn g() {}\n"},
  };
  for (const auto& c : cases) {
    // Both compilers run on the same source, and the message names the two, since a text alone
    // doesn't say which case it came from.
    for (const auto& [compiler, expected] :
         {std::pair{"1.63", c.on_1_63}, std::pair{"1.80", c.on_1_80}}) {
      const PreviewResult result =
          preview(c.source, Edition::E2021, *parse_compiler_name(compiler),
                  {"tollgate"}, testing::pinned_context());
      ASSERT_FALSE(result.failure);
      EXPECT_EQ(result.text, expected) << c.source << " on " << compiler;
    }
  }
}

TEST(Preview, CompilerNames) {
  // Each accepted name is parsed and printed again, which shows what is normalised: a missing
  // patch becomes 0 and a beta's number is lost. The refused ones cover a day that doesn't exist,
  // an unknown suffix, a major version other than 1, and a beta with a patch other than 0.
  const struct {
    const char* text;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"1.70", "1.70.0"},
      {"1.70.1", "1.70.1"},
      {"1.80-beta", "1.80.0-beta"},
      {"1.80-beta.3", "1.80.0-beta"},
      {"1.86-dev", "1.86.0-dev"},
      // rustup's name is a day after the compiler's commit date.
      {"nightly-2025-01-01", "1.85.0-nightly (2024-12-31)"},
      {"nightly-2026-05-20", "1.97.0-nightly (2026-05-19)"},
      {"nightly-2025-02-30", nullptr},
      {"1.80-gamma", nullptr},
      {"2.0", nullptr},
      {"1.80.1-beta", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<Version> version = parse_compiler_name(c.text);
    // A refused name has no version to print, so only the refusal is checked.
    if (c.name == nullptr) {
      EXPECT_FALSE(version) << c.text;
    } else {
      ASSERT_TRUE(version) << c.text;
      // For a nightly this also checks the release worked out from the commit date: 2024-12-31
      // belongs to 1.85.
      EXPECT_EQ(compiler_name(*version), c.name);
    }
  }
}

}  // namespace
}  // namespace tollgate::tool
