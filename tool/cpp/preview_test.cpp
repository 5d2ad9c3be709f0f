// Tests of expand: a file as one compiler sees it, and compiler names.
#include "preview.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tollgate::tool {
namespace {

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
    ASSERT_TRUE(version) << c.compiler;
    const PreviewResult result =
        preview(SOURCE, Edition::E2021, *version, {"tollgate"},
                testing::pinned_context());
    ASSERT_FALSE(result.failure);
    EXPECT_EQ(result.text, c.expected) << c.compiler;
  }
}

TEST(Preview, CompilerNames) {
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
    if (c.name == nullptr) {
      EXPECT_FALSE(version) << c.text;
    } else {
      ASSERT_TRUE(version) << c.text;
      EXPECT_EQ(compiler_name(*version), c.name);
    }
  }
}

}  // namespace
}  // namespace tollgate::tool
