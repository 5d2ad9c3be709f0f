// `cargo tollgate fix` on one package: the version-control guard, the
// diff or the atomic writes, and the warnings compared with `cargo check`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "fix.h"

namespace tollgate::tool {

// Runs a command without a shell and captures its stdout; sets the exit
// status; nothing when it could not run.
using Capture = std::function<std::optional<std::string>(
    const std::vector<std::string>&, int&)>;

struct FixRequest {
  PackageInput package;
  std::string manifest_path;
  std::string workspace_root;  // cargo's paths in messages are relative to it
  std::optional<Release> since;
  bool dry_run = false;
  bool allow_dirty = false;
  bool allow_no_vcs = false;
  MacroContext context;
  std::string cargo;  // the cargo to run
  std::string git;    // the git to run
};

// Fixes the package, or with `dry_run` prints the diff. The exit status:
// 0 done (or nothing to do), 1 something could not be fixed, 2 bad usage.
int run_fix(const FixRequest& request, const Capture& capture);

// Gives each dead-gate note of `analysis` the proved edits of its fix as a
// machine-applicable suggestion.
void attach_quick_fixes(Analysis& analysis, const std::set<std::string>& crates,
                        const MacroContext& context);

// One line saying what a change removed or rewrote.
std::string describe_change(const FixChange& change);

}  // namespace tollgate::tool
