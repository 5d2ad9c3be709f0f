// Tests of check on packages held in memory: the module tree, the scopes
// definitions are compared in, and the range.
#include "check.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "test_support.h"

namespace tollgate::tool {
namespace {

using Files = std::map<std::string, std::string>;

Analysis check(const Files& files, CheckOptions options = {}) {
  PackageInput package;
  package.name = "p";
  package.targets.push_back(TargetInput{"p", "/p/src/lib.rs", Edition::E2021});
  if (!options.until) options.until = Version{Channel::Stable(), 95, 0};
  options.context = testing::pinned_context();
  return check_package(package, options, testing::read_from(files));
}

// "level file:offset message" per finding.
std::vector<std::string> summary(const Analysis& analysis) {
  std::vector<std::string> out;
  for (const Finding& f : analysis.findings) {
    const char* level = f.level == Level::Error     ? "error"
                        : f.level == Level::Warning ? "warning"
                                                    : "note";
    out.push_back(std::string(level) + " " +
                  analysis.files[f.primary.file].path + ":" +
                  std::to_string(f.primary.range.lo) + " " + f.message);
  }
  return out;
}

// Many module files, read while the files before them are walked.
TEST(Check, FollowsEveryModuleFileAndFindsTheOverlapInEach) {
  Files files;
  std::string lib;
  for (int m = 0; m < 40; ++m) {
    const std::string name = "m" + std::to_string(m);
    lib += "mod " + name + ";\n";
    files["/p/src/" + name + ".rs"] =
        "pub fn f() {}\n#[tollgate::since(1.70)]\npub fn f() {}\nmod inner;\n";
    files["/p/src/" + name + "/inner.rs"] =
        "#[tollgate::stable] fn g() {}\n#[tollgate::nightly] fn g() {}\n";
  }
  files["/p/src/lib.rs"] = lib;
  const Analysis analysis = check(files);
  EXPECT_EQ(analysis.files.size(), 81u);
  std::size_t overlaps = 0;
  std::size_t gaps = 0;
  for (const std::string& line : summary(analysis)) {
    overlaps += line.find("error") == 0 &&
                line.find("`f` is defined multiple times on stable 1.70.0") !=
                    std::string::npos;
    gaps +=
        line.find("no definition of `g` is kept on beta") != std::string::npos;
  }
  EXPECT_EQ(overlaps, 40u);
  EXPECT_EQ(gaps, 40u);
}

TEST(Check, ScopesNamespacesAndCfgs) {
  const struct {
    const char* lib;
    std::vector<std::string> findings;
  } cases[] = {
      // Unit and tuple structs are values too; a braced one is not.
      {"#[tollgate::since(1.70)] struct S;\nfn S() {}\n",
       {"error /p/src/lib.rs:38 `S` is defined multiple times on stable "
        "1.70.0 to 1.95.0, beta 1.70.x to 1.95.x, nightlies from 2023-03-09 "
        "to 2026-03-04, dev builds 1.70.0 to 1.95.0"}},
      {"#[tollgate::since(1.70)] struct S {}\nfn S() {}\n", {}},
      // Two modules, two scopes; two cfgs, never together.
      {"mod a { #[tollgate::stable] pub fn f() {} }\n"
       "mod b { #[tollgate::stable] pub fn f() {} }\n",
       {}},
      {"#[cfg(unix)] #[tollgate::stable] fn f() {}\n"
       "#[cfg(windows)] #[tollgate::stable] fn f() {}\n",
       {}},
      // Items of an extern block belong to the module.
      {"extern \"C\" { #[tollgate::stable] fn f(); }\n#[tollgate::stable] fn "
       "f() {}\n",
       {"warning /p/src/lib.rs:36 no definition of `f` is kept on beta 1.63.x "
        "to 1.95.x, nightlies from 2022-05-19 to 2026-03-04, dev builds "
        "1.63.0 to 1.95.0",
        "error /p/src/lib.rs:66 `f` is defined multiple times on stable "
        "1.63.0 to 1.95.0"}},
      // An ungated macro beside a gated one is no overlap.
      {"macro_rules! m { () => {} }\n#[tollgate::stable] macro_rules! m { () "
       "=> {} }\n",
       {}},
      // Different self types; then one self type over two impl blocks.
      {"impl A { #[tollgate::stable] fn f() {} }\n"
       "impl B { #[tollgate::stable] fn f() {} }\n",
       {}},
      {"#[tollgate::stable] impl A { fn f() {} }\n"
       "#[tollgate::not(beta)] impl A { fn f() {} }\n",
       {"warning /p/src/lib.rs:32 no definition of `f` is kept on beta 1.63.x "
        "to 1.95.x",
        "error /p/src/lib.rs:76 `f` is defined multiple times on stable "
        "1.63.0 to 1.95.0"}},
      // A nightly-only module: alternatives inside it owe stable nothing.
      {"#[tollgate::nightly] mod n {\n"
       "  #[tollgate::all(nightly, before(2024-01-01))] fn f() {}\n"
       "  #[tollgate::since(2024-01-01)] fn f() {}\n}\n",
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summary(check({{"/p/src/lib.rs", c.lib}})), c.findings) << c.lib;
  }
}

TEST(Check, TheRangeStartsAtRustVersionOrSince) {
  const Files files{{"/p/src/lib.rs",
                     "#[tollgate::since(1.64)] fn f() {}\n"
                     "#[tollgate::before(1.64)] fn f() {}\n"
                     "#[tollgate::since(1.66)] fn g() {}\n"}};
  CheckOptions since;
  since.since = Release{66, {}};
  const std::vector<std::string> late = summary(check(files, since));
  ASSERT_EQ(late.size(), 3u);
  EXPECT_NE(late[0].find("holds on every compiler from 1.66 on"),
            std::string::npos);
  EXPECT_NE(late[1].find("holds on no compiler from 1.66 on"),
            std::string::npos);
  EXPECT_NE(late[2].find("holds on every compiler from 1.66 on"),
            std::string::npos);
  EXPECT_TRUE(summary(check(files)).empty());
}

TEST(Check, AFileThatDoesNotLexIsReportedAndTheRestChecked) {
  const Analysis analysis =
      check({{"/p/src/lib.rs", "mod bad;\n#[tollgate::since(1.x)] fn f() {}\n"},
             {"/p/src/bad.rs", "fn f() { \"open }\n"}});
  EXPECT_EQ(summary(analysis),
            (std::vector<std::string>{
                "error /p/src/lib.rs:27 expected nightly date, like 2025-02-25",
                "error /p/src/bad.rs:9 cannot read this file: unterminated "
                "string literal"}));
  EXPECT_TRUE(analysis.has_errors());
}

}  // namespace
}  // namespace tollgate::tool

namespace tollgate::tool {
namespace {

// Input that nests far deeper than any real code: nothing recurses on it.
TEST(Check, DeepNestingIsReadWithoutExhaustingTheStack) {
  const std::size_t depth = 100000;
  const std::string parens = "fn f() { let x = " + std::string(depth, '(') +
                             "1" + std::string(depth, ')') + "; }\n";
  std::string mods;
  for (std::size_t i = 0; i < depth; ++i) mods += "mod m { ";
  // At the bottom, an overlap that must be found.
  mods += "#[tollgate::since(1.70)] fn g() {} fn g() {}";
  for (std::size_t i = 0; i < depth; ++i) mods += " }";
  const Analysis analysis = check({{"/p/src/lib.rs", parens + mods + "\n"}});
  ASSERT_EQ(analysis.files.size(), 1u);
  EXPECT_FALSE(analysis.files[0].failure);
  ASSERT_EQ(analysis.findings.size(), 1u);
  EXPECT_EQ(analysis.findings[0].message,
            "`g` is defined multiple times on stable 1.70.0 to 1.95.0, beta "
            "1.70.x to 1.95.x, nightlies from 2023-03-09 to 2026-03-04, dev "
            "builds 1.70.0 to 1.95.0");
}

}  // namespace
}  // namespace tollgate::tool

namespace tollgate::tool {
namespace {

// Alternatives of one name are compared through their classes; what they
// report must be what evaluating every pair on every class says.
TEST(Check, OverlapsOfManyAlternativesEqualEveryPairOnEveryClass) {
  const char* const pool[] = {
      "since(1.64)",
      "before(1.70)",
      "stable(1.70)",
      "stable(1.70.1)",
      "nightly",
      "all(nightly, since(2024-01-01))",
      "not(beta)",
      "any(beta, before(1.66))",
      "since(1.80)",
      "all(since(1.66), before(1.75))",
      "nightly(2025-03-01)",
      "before(2023-06-01)",
  };
  const std::size_t pool_size = sizeof pool / sizeof pool[0];
  std::uint32_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 40; ++round) {
    const std::size_t n = 2 + next() % 6;
    std::vector<std::string> picked;
    std::string lib;
    for (std::size_t k = 0; k < n; ++k) {
      picked.push_back(pool[next() % pool_size]);
      lib += "#[tollgate::" + picked.back() + "]\npub fn f() {}\n";
    }
    // Selectors as macro attributes: `since(1.64)` is
    // `#[tollgate::since(1.64)]`.
    std::vector<Selector> selectors;
    std::vector<Mention> mentions;
    for (const std::string& text : picked) {
      selectors.push_back(std::get<Selector>(testing::selector(text)));
      const auto& m = selectors.back().mentions();
      mentions.insert(mentions.end(), m.begin(), m.end());
    }
    CompilerRange range;
    range.until = Version{Channel::Stable(), 95, 0};
    const std::vector<CompilerClass> classes = split_compilers(mentions, range);
    std::multiset<std::string> expected;
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = a + 1; b < n; ++b) {
        std::vector<bool> both(classes.size());
        bool any = false;
        for (std::size_t c = 0; c < classes.size(); ++c) {
          const Version v = classes[c].representative;
          both[c] = selectors[a].eval(v) && selectors[b].eval(v);
          any = any || both[c];
        }
        if (any) {
          expected.insert("`f` is defined multiple times on " +
                          describe(classes, both));
        }
      }
    }
    std::multiset<std::string> reported;
    for (const Finding& f : check({{"/p/src/lib.rs", lib}}).findings) {
      if (f.level == Level::Error) reported.insert(f.message);
    }
    EXPECT_EQ(reported, expected) << lib;
  }
}

}  // namespace
}  // namespace tollgate::tool

namespace tollgate::tool {
namespace {

// Every module file rustc reads is read, or the run says which one it could
// not read and why.
TEST(Check, ModuleFilesAsRustcFindsThem) {
  const std::string overlap =
      "#[tollgate::since(1.70)] pub fn f() {}\npub fn f() {}\n";
  const std::string found =
      "`f` is defined multiple times on stable 1.70.0 to 1.95.0, beta 1.70.x "
      "to 1.95.x, nightlies from 2023-03-09 to 2026-03-04, dev builds 1.70.0 "
      "to 1.95.0";
  const struct {
    Files files;  // besides, /p/src/lib.rs holds `lib`
    const char* lib;
    std::vector<std::string> findings;
  } cases[] = {
      {{},
       "mod missing;\n",
       {"error /p/src/lib.rs:0 file not found for module `missing`"}},
      {{{"/p/src/a.rs", ""}, {"/p/src/a/mod.rs", ""}},
       "mod a;\n",
       {"error /p/src/lib.rs:0 file for module `a` found at both "
        "`/p/src/a.rs` and `/p/src/a/mod.rs`"}},
      // The path literal in any form rustc reads: raw, escaped, continued.
      {{{"/p/src/raw.rs", overlap}},
       "#[path = r\"raw.rs\"] mod raw;\n",
       {"error /p/src/raw.rs:46 " + found}},
      {{{"/p/src/raw.rs", overlap}},
       "#[path = r##\"raw.rs\"##] mod raw;\n",
       {"error /p/src/raw.rs:46 " + found}},
      {{{"/p/src/sub/esc.rs", overlap}},
       "#[path = \"sub\\x2fesc.rs\"] mod esc;\n",
       {"error /p/src/sub/esc.rs:46 " + found}},
      {{{"/p/src/sub/esc.rs", overlap}},
       "#[path = \"s\\u{75}b/\\\n    esc.rs\"] mod esc;\n",
       {"error /p/src/sub/esc.rs:46 " + found}},
      // What rustc refuses as a path is said to be unreadable.
      {{},
       "#[path = b\"x.rs\"] mod x;\n",
       {"error /p/src/lib.rs:0 cannot read this `#[path]`: its value is no "
        "string literal that names a file"}},
      {{},
       "#[path = \"\\x80.rs\"] mod x;\n",
       {"error /p/src/lib.rs:0 cannot read this `#[path]`: its value is no "
        "string literal that names a file"}},
      // A module that includes itself, directly or through another.
      {{},
       "#[path = \"lib.rs\"] mod again;\n",
       {"error /p/src/lib.rs:0 circular modules: /p/src/lib.rs -> "
        "/p/src/lib.rs"}},
      {{{"/p/src/a.rs", "#[path = \"lib.rs\"] mod back;\n"}},
       "mod a;\n",
       {"error /p/src/a.rs:0 circular modules: /p/src/lib.rs -> /p/src/a.rs "
        "-> /p/src/lib.rs"}},
      // One file as two modules is read as both, and says things once.
      {{{"/p/src/m.rs", overlap}},
       "#[path = \"m.rs\"] mod one;\n#[path = \"m.rs\"] mod two;\n",
       {"error /p/src/m.rs:46 " + found}},
  };
  for (const auto& c : cases) {
    Files files = c.files;
    files["/p/src/lib.rs"] = c.lib;
    EXPECT_EQ(summary(check(files)), c.findings) << c.lib;
  }
}

// Why a file is unreadable comes from the reader and is said as it is.
TEST(Check, AnUnreadableModuleIsAnErrorSayingWhy) {
  PackageInput package;
  package.name = "p";
  package.dir = "/p";
  package.targets.push_back(TargetInput{"p", "/p/src/lib.rs", Edition::E2021});
  CheckOptions options;
  options.until = Version{Channel::Stable(), 95, 0};
  options.context = testing::pinned_context();
  const Analysis analysis =
      check_package(package, options, [](const std::string& path) -> FileRead {
        if (path == "/p/src/lib.rs") return FileText{"mod fifo;\n", path};
        if (path == "/p/src/fifo.rs") {
          return ReadError{false,
                           "it is a FIFO (named pipe), not a regular "
                           "file"};
        }
        return ReadError{true, "no such file"};
      });
  ASSERT_EQ(analysis.findings.size(), 1u);
  EXPECT_EQ(analysis.findings[0].message,
            "cannot read `src/fifo.rs`, the file of module `fifo`: it is a "
            "FIFO (named pipe), not a regular file");
  EXPECT_TRUE(analysis.has_errors());
}

// A chain of module files far longer than any crate's: each one is read,
// and the overlap in the last one found.
TEST(Check, ALongChainOfModuleFilesIsReadToItsEnd) {
  const int length = 2001;
  Files files{{"/p/src/lib.rs", "mod m;\n"}};
  std::string dir = "/p/src/";
  std::string last_file;
  for (int k = 0; k < length; ++k) {
    last_file = dir + "m.rs";
    files[last_file] = k + 1 == length
                           ? "#[tollgate::stable] fn f() {}\nfn f() {}\n"
                           : "mod m;\n";
    dir += "m/";
  }
  const Analysis analysis = check(files);
  EXPECT_EQ(analysis.files.size(), static_cast<std::size_t>(length) + 1);
  ASSERT_EQ(analysis.findings.size(), 1u);
  EXPECT_EQ(analysis.files[analysis.findings[0].primary.file].path, last_file);
}

// Where rustc refuses attribute macros, and the crate root's nightly
// features that let it take them.
TEST(Check, RefusedPlacementsAreErrorsUnlessANightlyFeatureAllowsThem) {
  const std::string body =
      "pub fn f() -> u32 {\n"
      "    #[tollgate::nightly]\n"
      "    let x = 1;\n"
      "    let y = #[tollgate::stable] 2;\n"
      "    x + y\n"
      "}\n"
      "mod m {\n"
      "    #![tollgate::nightly]\n"
      "}\n"
      "#[tollgate::nightly]\n"
      "mod file;\n";
  const struct {
    const char* features;
    std::vector<std::string> errors;  // the start of each error's message
  } cases[] = {
      {"",
       {"tollgate's attributes do not work on statements",
        "tollgate's attributes do not work on expressions",
        "tollgate's attributes do not work as inner attributes",
        "tollgate's attributes do not work on a module in a file"}},
      {"#![feature(proc_macro_hygiene)]\n",
       {"tollgate's attributes do not work on expressions",
        "tollgate's attributes do not work as inner attributes"}},
      // The expression is then judged on nightlies, which drop it.
      {"#![feature(proc_macro_hygiene, stmt_expr_attributes)]\n"
       "#![feature(custom_inner_attributes)]\n",
       {"a gated expression is dropped"}},
  };
  for (const auto& c : cases) {
    const std::string lib = c.features + body;
    const Analysis analysis =
        check({{"/p/src/lib.rs", lib}, {"/p/src/file.rs", ""}});
    std::vector<std::string> errors;
    for (const Finding& f : analysis.findings) {
      if (f.level != Level::Error) continue;
      const auto known = std::find_if(
          c.errors.begin(), c.errors.end(), [&](const std::string& start) {
            return f.message.compare(0, start.size(), start) == 0;
          });
      errors.push_back(known == c.errors.end() ? f.message : *known);
    }
    EXPECT_EQ(errors, c.errors) << c.features;
  }
}

}  // namespace
}  // namespace tollgate::tool
