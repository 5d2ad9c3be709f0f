// Tests of what --compile writes beside the views: the scratch copy's
// manifest and clippy configuration, and the clippy versions it accepts.
#include "compile.h"

#include <gtest/gtest.h>

namespace tollgate::tool {
namespace {

TEST(Compile, ScratchManifestLosesTollgateAndKeepsTheRest) {
  const struct {
    const char* manifest;
    const char* expected;
  } cases[] = {
      // Inline, renamed, dotted, as a table of its own, multi-line, and in a
      // target table; every other dependency stays, its relative path made
      // absolute.
      {"[package]\nname = \"p\"\n\n[dependencies]\ntollgate = { path = "
       "\"../tg\" }\nhelper = { path = \"../helper\", version = \"1\" }\n"
       "serde = \"1\"\n",
       "[package]\nname = \"p\"\n\n[dependencies]\nhelper = { path = "
       "\"/work/helper\", version = \"1\" }\nserde = \"1\"\n"},
      {"[dependencies]\ntg = { package = \"tollgate\", version = \"0.1\" }\n"
       "\"quoted\" = { path = \"/abs\" }\n",
       "[dependencies]\n\"quoted\" = { path = \"/abs\" }\n"},
      {"[dependencies]\ntollgate.workspace = true\nhelper.workspace = true\n",
       "[dependencies]\nhelper.workspace = true\n"},
      {"[dependencies.tollgate]\npath = \"..\"\n\n[dependencies.helper]\npath "
       "= \"h\"\n[lib]\npath = \"src/lib.rs\"\n",
       "[dependencies.helper]\npath = \"/work/p/h\"\n[lib]\npath = "
       "\"src/lib.rs\"\n"},
      {"[target.'cfg(unix)'.dependencies]\ntollgate = {\n  path = \"..\",\n}\n"
       "other = \"1\"\n",
       "[target.'cfg(unix)'.dependencies]\nother = \"1\"\n"},
      // Features naming it lose those entries.
      {"[dependencies]\ntollgate = { version = \"0.1\", optional = true }\n"
       "[features]\ngated = [\"dep:tollgate\", \"helper/x\"]\ndefault = "
       "[\"tollgate\"]\nplain = [\"tollgate?/y\"]\n",
       "[dependencies]\n[features]\ngated = [\"helper/x\"]\ndefault = []\n"
       "plain = []\n"},
  };
  const std::set<std::string> keys{"tollgate", "tg"};
  for (const auto& c : cases) {
    EXPECT_EQ(scratch_manifest(c.manifest, keys, "/work/p"), c.expected)
        << c.manifest;
  }
}

TEST(Compile, EachViewHasAFeatureOfItsOwn) {
  EXPECT_EQ(with_view_feature("[package]\nname = \"p\"\n", "__v1"),
            "[package]\nname = \"p\"\n\n[features]\n__v1 = []\n");
  EXPECT_EQ(with_view_feature("[features]\ndefault = []\n[lib]\n", "__v1"),
            "[features]\n__v1 = []\ndefault = []\n[lib]\n");
}

TEST(Compile, ClippyConfigGetsTheViewsMsrvAndKeepsTheRest) {
  const struct {
    const char* original;
    const char* expected;
  } cases[] = {
      {"", "msrv = \"1.64.0\"\ncheck-incompatible-msrv-in-tests = true\n"},
      {"msrv = \"1.80\"\ntoo-many-arguments-threshold = 9\n"
       "check-incompatible-msrv-in-tests = false\n[[disallowed-methods]]\n"
       "msrv = \"kept: not at the top level\"\n",
       "msrv = \"1.64.0\"\ncheck-incompatible-msrv-in-tests = true\n"
       "too-many-arguments-threshold = 9\n[[disallowed-methods]]\n"
       "msrv = \"kept: not at the top level\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scratch_clippy_config(c.original, Release{64, {}}), c.expected);
  }
}

// In a run over a workspace, each package's compile gets the features it
// has, as cargo gives each member those of its own.
TEST(Compile, EachPackageGetsItsOwnFeatures) {
  const std::vector<PackageFeatures> all{
      {"app", {"default", "extra", "net"}, {"util", "serde"}},
      {"util", {"fast", "extra2"}, {}},
  };
  using Args = std::vector<std::string>;
  const struct {
    Args args;
    Args app;
    Args util;
  } cases[] = {
      {{"--features", "extra"}, {"--features", "extra"}, {}},
      {{"--features", "extra,fast"},
       {"--features", "extra"},
       {"--features", "fast"}},
      // `util/fast` is also the feature of app's dependency `util`.
      {{"--features", "app/extra util/fast"},
       {"--features", "app/extra,util/fast"},
       {"--features", "util/fast"}},
      // A dependency's feature is the package's to pass on; one no package
      // has stays, for cargo to refuse.
      {{"--features", "serde/derive", "--features", "nosuch"},
       {"--features", "serde/derive,nosuch"},
       {"--features", "nosuch"}},
      {{"--all-features", "--no-default-features"},
       {"--all-features", "--no-default-features"},
       {"--all-features", "--no-default-features"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(package_cargo_args(c.args, all[0], all), c.app) << c.args[1];
    EXPECT_EQ(package_cargo_args(c.args, all[1], all), c.util) << c.args[1];
  }
}

TEST(Compile, ClippyReleases) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"clippy 0.1.95 (59807616e1 2026-04-14)\n", 95},
      {"clippy 0.1.63\n", 63},
      {"clippy 0.1.97-nightly (e50aa6fba 2026-05-19)\n", 97},
      {"error: no such command: `clippy`\n", std::nullopt},
      {"clippy 0.1.\n", std::nullopt},
  };
  for (const auto& [text, release] : cases) {
    EXPECT_EQ(clippy_release(text), release) << text;
  }
}

}  // namespace
}  // namespace tollgate::tool
