// `check --compile`: each view of a package written into a scratch copy
// under its target directory and compiled with clippy, and what the
// compiler says mapped back to the original files, once per finding, with
// the compilers it concerns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

namespace tollgate::tool {

// The first clippy with the `incompatible_msrv` lint.
inline constexpr std::uint16_t CLIPPY_WITH_LINT = 78;

struct CompilePackage {
  std::string name;
  std::string manifest_path;  // the original's
  std::string workspace_root;
  std::string target_directory;
  std::set<std::string> dependency_keys;  // tollgate's keys in the manifest
  std::set<std::string> crates;           // tollgate's names in code
};

struct CompileOptions {
  std::string cargo;
  // What goes to every `cargo clippy`: --features, --all-features, ...
  std::vector<std::string> cargo_args;
  MacroContext context;
};

// Runs argv in `dir` with `env` set ("NAME=VALUE") or removed ("NAME"),
// hands each line of its stdout to `on_line`, and leaves its stderr in
// `err`. The exit code,
// or -1 when it could not run.
using RunLines = std::function<int(
    const std::vector<std::string>& argv, const std::string& dir,
    const std::vector<std::string>& env,
    const std::function<void(std::string_view)>& on_line, std::string& err)>;

// Compiles every view of the package analysed in `analysis` and adds what
// the compiler reports to its findings (gap warnings give way to them).
// `read` reads the original files.
void compile_views(Analysis& analysis, const CompilePackage& package,
                   const CompileOptions& options, const RunLines& run,
                   const ReadFile& read);

// What a package of a run offers to `--features`.
struct PackageFeatures {
  std::string name;
  std::set<std::string> features;      // its own, optional dependencies too
  std::set<std::string> dependencies;  // the names it knows them by
};

// What of `cargo_args` (--features A,B, --all-features, ...) reaches the
// compile of `own`, one package of a run over `all`: as cargo treats the
// members of a workspace, a feature only other packages of the run have
// goes (`x`, `other/x`); its own, its dependencies' (`dep/x`), and one no
// package has, which cargo then refuses, stay.
std::vector<std::string> package_cargo_args(
    const std::vector<std::string>& cargo_args, const PackageFeatures& own,
    const std::vector<PackageFeatures>& all);

// The release `cargo clippy --version` names ("clippy 0.1.95 (..)" is
// 1.95), or nothing.
std::optional<std::uint16_t> clippy_release(std::string_view version_text);

// The scratch copy's manifest: tollgate's dependency entries (under the
// keys in `keys`) and the features naming them gone, relative dependency
// paths made absolute from `package_dir`.
std::string scratch_manifest(std::string_view manifest,
                             const std::set<std::string>& keys,
                             const std::string& package_dir);

// The manifest with a feature of no effect named `name`: each view's copy
// has its own, so that cargo keeps each view's build apart from the others'
// in the one target directory (it names a workspace member's artifacts by
// the member's place in its workspace, the same in every view).
std::string with_view_feature(std::string_view manifest,
                              const std::string& name);

// The package's clippy configuration with `msrv` set to `msrv` and the lint
// checking tests too; its other settings kept.
std::string scratch_clippy_config(std::string_view original, Release msrv);

}  // namespace tollgate::tool
