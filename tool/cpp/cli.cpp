// The command line of cargo-tollgate: check, expand, matrix and help.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "compile.h"
#include "fix_command.h"
#include "host.h"
#include "json.h"
#include "matrix.h"
#include "preview.h"
#include "render.h"

// Set by the build from the package's version.
#ifndef TOLLGATE_TOOL_VERSION
#define TOLLGATE_TOOL_VERSION "(unknown version)"
#endif

namespace tollgate::tool {

namespace {

namespace fs = std::filesystem;

// usage() looks for the first `Usage: ` in a help text and copies that line into its error
// message, so each of these texts has to keep one. For FIX_HELP the copied line is `Usage: cargo
// tollgate fix [OPTIONS]`.
constexpr const char* MAIN_HELP =
    R"(Check and preview tollgate's version-gated code for every compiler.

Usage: cargo tollgate <COMMAND> [OPTIONS]

Commands:
  check    Find malformed selectors, overlaps, gaps, dead gates and likely
           mistakes, for every compiler of a range
  expand   Show a file as one compiler sees it after tollgate's expansion
  matrix   Show which compilers keep each gated item
  fix      Remove what no compiler from the package's rust-version on needs
  help     Show this, or `help <COMMAND>` for a command

Run `cargo tollgate help <COMMAND>` for a command's options.
)";

constexpr const char* CHECK_HELP =
    R"(Check a package's version-gated code for every compiler of a range.

Usage: cargo tollgate check [OPTIONS] [--cargo-check [CARGO CHECK ARGS...]]

The package comes from `cargo metadata`: every target's module tree is read
from its root as rustc follows it (`mod x;`, inline modules, literal
`#[path]`). A file no target reaches is not read.

Options:
  --manifest-path PATH    The package's Cargo.toml (default: cargo's choice)
  --since 1.x[.y]         The oldest compiler (default: the package's
                          rust-version, or 1.63, the oldest tollgate builds on)
  --until VERSION         The newest compiler: 1.y, 1.y.z, 1.y-beta, 1.y-dev
                          or nightly-YYYY-MM-DD (default: the `rustc` that
                          runs here, its channel and nightly date included)
  --as VERSION            Check for this one compiler only (VERSION as for
                          `expand`)
  --rustc-vv FILE         Check for the one compiler that `rustc -vV`
                          described in FILE
  --message-format FMT    human (default), short, json, or cargo's
                          json-diagnostic-short and
                          json-diagnostic-rendered-ansi: cargo's
                          `compiler-message` records on stdout, `rendered`
                          in one line or in colour; a dead-gate note carries
                          the edits of `fix` as a machine-applicable
                          suggestion (a quick fix in the editor)
  -D, --deny warnings     Fail (exit 1) on any warning too
  --compile               Also compile the code each group of compilers keeps
                          (see below) with the clippy that runs here
  --features F, --all-features, --no-default-features
                          Passed to every compile of --compile
  --cargo-check ARGS...   Also run `cargo check --message-format json ARGS..`
                          and pass its records through, for rust-analyzer's
                          `check.overrideCommand`; must come last
  -h, --help              Show this

Findings: errors for malformed selectors and for overlaps (two definitions
kept together where rustc rejects them); warnings for gaps (alternatives that
leave some compilers with none) and likely mistakes; notes for dead gates.

With --compile, the compilers of the range are grouped by the code they
keep; each group's code is written as `expand` shows it (without the lint
allowance, and without tollgate among the dependencies) into a scratch copy
under the package's target directory, under tollgate/, and compiled with
`cargo clippy --all-targets`, its `incompatible_msrv` lint set to the
group's oldest release. A nightly 1.N counts as 1.(N-1): it lacks what is
stabilised late in 1.N's cycle. Each error and each use of an API newer
than the code's compilers is reported once, at the original's place, with
the compilers it concerns; gaps are judged by these compiles alone. Needs
clippy 1.78 or newer; code only a nightly builds (`#![feature]`) is compiled
with `rustup run nightly` when that runs here.

Exit status: 0 when nothing is an error, 1 when something is (or, with
`--deny warnings`, a warning), 2 for bad usage.
)";

constexpr const char* EXPAND_HELP =
    R"(Show a file as one compiler sees it after tollgate's expansion.

Usage: cargo tollgate expand FILE (--as VERSION | --rustc-vv FILE) [OPTIONS]

Kept code keeps its text, comments and layout; dropped items vanish;
`cfg!(..)` becomes `true` or `false`; `attr` shows its attributes or `const`
applied; kept items show their lint allowance.

FILE is read as the package holding it (from `cargo metadata`) reads it:
tollgate goes by the names that package's manifest gives the dependency, and
the edition is that of the package's target whose directory holds FILE. A
FILE in no package is read with the names `tollgate` and edition 2021.

VERSION is one of:
  1.70, 1.70.1          a stable release
  1.80-beta, 1.80-beta.3
                        a beta
  1.86-dev              a development build
  nightly-2025-01-01    a rustup toolchain name: that toolchain's compiler
                        reports the day before (2024-12-31) as its commit
                        date, and its release follows from that date

Options:
  --as VERSION          The compiler
  --rustc-vv FILE       The compiler, as `rustc -vV` printed it into FILE
  --edition YEAR        The file's edition (default: its target's)
  -h, --help            Show this

Compare two compilers with diff:
  diff <(cargo tollgate expand src/lib.rs --as 1.63) \
       <(cargo tollgate expand src/lib.rs --as 1.80)
)";

constexpr const char* MATRIX_HELP =
    R"(Show which compilers keep each gated item.

Usage: cargo tollgate matrix [OPTIONS]

The compilers of the range are split into the classes that the package's
selectors tell apart; each gated item gets one mark per class: `x` kept,
`.` dropped, `?` its own selector does not parse (then matrix exits with 1;
`check` says why).

Options:
  --manifest-path PATH    The package's Cargo.toml
  --since 1.x[.y]         The oldest compiler (as for check)
  --until VERSION         The newest compiler (as for check)
  --as VERSION, --rustc-vv FILE
                          One compiler only (as for check)
  --format text|json      The table, or JSON (default text)
  -h, --help              Show this
)";

constexpr const char* FIX_HELP =
    R"(Remove what no compiler from a release on needs: the clean-up after a
`rust-version` bump.

Usage: cargo tollgate fix [OPTIONS]

For every compiler from the package's rust-version on (or `--since`), an
alternative kept on none of them goes, with its attributes, doc comments and
the `//` comment right above it; a gate that holds on all of them goes; a
constant `tollgate::cfg!(..)` becomes `true` or `false`; `attr(..)` that
always applies is applied, one that never does goes; constant terms of
`any`, `all` and `not` go; a gate under `cfg_attr` that always fails becomes
`#[cfg(not(..))]`; imports of tollgate's names left unused go. Nothing else
changes. Each change is proved before anything is written: every compiler of
the range sees the same code before and after it (a change that cannot be
proved is left out, and the run ends with status 1). `cargo check` runs
before and after writing: a `cfg!` whose literal makes rustc warn is kept,
and an error that was not there before puts every file back.

Options:
  --manifest-path PATH    The package's Cargo.toml
  --since 1.x[.y]         The oldest compiler to keep code for (default: the
                          package's rust-version, or 1.63); not above
                          rust-version
  --dry-run               Print the changes as a unified diff; change nothing
                          (the `cargo check` comparison needs the files
                          written, so it is not done)
  --allow-dirty           Fix even when the package's git working tree has
                          uncommitted changes
  --allow-no-vcs          Fix a package that is in no git repository, or in
                          one that ignores it
  -h, --help              Show this

Files are written atomically (a temporary file in the same folder, then a
rename), keeping their permissions, line ends and byte-order mark. A file
without write permission in its mode bits stops the run before any file is
written.

Exit status: 0 done (or nothing to do), 1 something could not be fixed, 2
for bad usage.
)";

struct UsageError {
  std::string message;
};

// One run of the tool. run() takes the command off `args_`, and the command's method reads what is
// left. Mistakes in the options are not thrown: they land in `usage_error_`, which the parsing
// loops test before each argument and the command then turns into status 2. `host_` is borrowed,
// starts the processes that this class runs, and has to outlive the object.
class Cli {
 public:
  Cli(std::vector<std::string> args, const tollgate_tool_host* host)
      : args_(std::move(args)), host_(host) {}

  int run() {
    if (args_.empty()) return usage(MAIN_HELP, "a command is needed");
    // A copy, because the erase on the next line shifts the strings. After it `args_[0]` is the
    // command's first option.
    const std::string command = args_[0];
    args_.erase(args_.begin());
    if (command == "help" || command == "--help" || command == "-h") {
      // `help fix` and `--help fix` both show the text for fix. A topic that is missing or unknown
      // shows the main text, still with status 0.
      const std::string topic = args_.empty() ? "" : args_[0];
      std::fputs(help_for(topic), stdout);
      return 0;
    }
    if (command == "--version" || command == "-V") {
      // The name and the version are joined as adjacent literals, so the macro has to expand to a
      // string literal.
      std::puts("cargo-tollgate " TOLLGATE_TOOL_VERSION);
      return 0;
    }
    if (command == "check") return check();
    if (command == "expand") return expand();
    if (command == "matrix") return matrix();
    if (command == "fix") return fix();
    return usage(MAIN_HELP, "unknown command `" + command + "`");
  }

 private:
  static const char* help_for(const std::string& topic) {
    if (topic == "check") return CHECK_HELP;
    if (topic == "expand") return EXPAND_HELP;
    if (topic == "matrix") return MATRIX_HELP;
    if (topic == "fix") return FIX_HELP;
    return MAIN_HELP;
  }

  // What is wrong, in one line, then the command's usage line.
  static int usage(const char* help, const std::string& message) {
    const std::string text(help);
    const std::size_t at = text.find("Usage: ");
    const std::string usage_line =
        at == std::string::npos ? ""
                                : text.substr(at, text.find('\n', at) - at);
    const std::string out = "error: " + message + "\n\n" + usage_line +
                            "\n\nFor more, try `--help`.\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    // The commands return this value as it is, which makes 2 the status for bad usage, apart from
    // the 1 for a run that failed or found errors.
    return 2;
  }

  // The commands call this before they parse, so a request for help wins over mistakes elsewhere
  // on the line. The search ends at `--cargo-check` because what follows belongs to cargo: in
  // `check --cargo-check -h` the `-h` is passed on.
  static bool wants_help(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
      if (a == "--cargo-check") return false;
      if (a == "-h" || a == "--help") return true;
    }
    return false;
  }

  // `--name value` or `--name=value`; advances `i` past what it read.
  std::optional<std::string> option(const std::string& name, std::size_t& i) {
    const std::string& arg = args_[i];
    if (arg == name) {
      // A missing value and a different option both return nothing. Only `usage_error_` tells them
      // apart, so callers may go on to their other branches but must test it before they use the
      // result.
      if (i + 1 >= args_.size()) {
        fail_usage("`" + name + "` needs a value");
        return std::nullopt;
      }
      // Leaves `i` on the value, and the caller's own increment then moves to the next option. The
      // value is taken whatever it looks like, so `--since --as` reads `--as` as the release.
      return args_[++i];
    }
    // Comparing one character more than the name makes the equals sign part of the match:
    // `--since=1.70` gives `1.70`, while `--sincere` is no match. `--since=` gives an empty
    // string, which counts as a value and is left for the parser of that option to judge.
    if (arg.compare(0, name.size() + 1, name + "=") == 0) {
      return arg.substr(name.size() + 1);
    }
    return std::nullopt;
  }

  // Records the first usage error; the command stops at it.
  void fail_usage(std::string message) {
    // Keeping the first message matters because an option without its value falls through to the
    // branch for unexpected arguments, which calls this again with a less helpful text.
    if (usage_error_.empty()) usage_error_ = std::move(message);
  }

  // --- Running processes ----------------------------------------------------

  std::optional<std::string> capture(const std::vector<std::string>& argv,
                                     int& status) {
    // The pointers borrow from `argv`, which stays alive through the call. The list has no null at
    // its end; its length is passed beside it.
    std::vector<const char*> c_argv;
    for (const std::string& a : argv) c_argv.push_back(a.c_str());
    const char* out = nullptr;
    std::size_t len = 0;
    status = host_->run_capture(host_->context, c_argv.data(), c_argv.size(),
                                &out, &len);
    // A negative status yields nothing. Any other status comes with the output, even that of a
    // program that failed, so callers have to test both the result and `status`.
    if (status < 0) return std::nullopt;
    return std::string(out == nullptr ? "" : out, len);
  }

  static std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset: with `RUSTC=` the answer is still `rustc`.
    return value != nullptr && *value != '\0' ? value : fallback;
  }

  // The `rustc` that runs here (RUSTC, or rustc on PATH), which is the
  // range's newest compiler unless --until names one; a usage error when it
  // cannot be run or read.
  std::optional<Version> running_compiler() {
    const std::string rustc = env_or("RUSTC", "rustc");
    int status = 0;
    const std::optional<std::string> vv = capture({rustc, "-vV"}, status);
    if (!vv || status != 0) {
      fail_usage("cannot run `" + rustc +
                 " -vV` to find the newest compiler: name it with `--until`, "
                 "or set RUSTC to a rustc");
      return std::nullopt;
    }
    std::optional<Version> version = read_rustc_vv(*vv);
    if (!version) {
      fail_usage("cannot read the compiler `" + rustc +
                 " -vV` describes: name the newest with `--until`");
    }
    return version;
  }

  // --- Packages
  // ---------------------------------------------------------------

  struct Package {
    PackageInput input;
    std::string id;
    std::string manifest_path;
    std::string target_json;  // the first target, as cargo wrote it
    std::set<std::string> dependency_keys;  // tollgate's, in the manifest
    PackageFeatures features;
  };

  // What one call of `cargo metadata` says, its packages in cargo's order. The texts are copies,
  // so the value does not depend on the parsed document.
  struct Workspace {
    std::string root;
    std::string target_directory;
    std::vector<Package> packages;
  };

  // The strict reading, for `--edition`: an unknown year gives nothing, and expand() reports it as
  // bad usage.
  static std::optional<Edition> parse_edition(const std::string& year) {
    if (year == "2015") return Edition::E2015;
    if (year == "2018") return Edition::E2018;
    if (year == "2021") return Edition::E2021;
    if (year == "2024") return Edition::E2024;
    return std::nullopt;
  }

  // The lenient reading, for cargo's own output: a year not listed here is taken as 2021 instead
  // of stopping the run.
  static Edition edition_of(const std::string& year) {
    if (year == "2015") return Edition::E2015;
    if (year == "2018") return Edition::E2018;
    if (year == "2024") return Edition::E2024;
    return Edition::E2021;
  }

  // Source code names a crate with underscores where the manifest may have hyphens: the dependency
  // key `my-gate` is written `my_gate` in paths.
  static std::string crate_name(std::string name) {
    for (char& c : name) {
      if (c == '-') c = '_';
    }
    return name;
  }

  std::optional<Workspace> workspace(
      const std::optional<std::string>& manifest) {
    // check, matrix and fix go through here and end with status 1 when nothing comes back.
    // expand() calls read_workspace directly, because there a failure means default settings and
    // should print nothing.
    std::string error;
    std::optional<Workspace> ws = read_workspace(manifest, error);
    if (!ws) std::fprintf(stderr, "error: %s\n", error.c_str());
    return ws;
  }

  // The workspace `cargo metadata` describes, or none and why in `error`.
  std::optional<Workspace> read_workspace(
      const std::optional<std::string>& manifest, std::string& error) {
    // `--no-deps` limits the list to the workspace's own packages. Without a manifest path cargo
    // searches from the current directory upwards.
    std::vector<std::string> argv{env_or("CARGO", "cargo"), "metadata",
                                  "--format-version", "1", "--no-deps"};
    if (manifest) {
      argv.push_back("--manifest-path");
      argv.push_back(*manifest);
    }
    int status = 0;
    const std::optional<std::string> out = capture(argv, status);
    if (!out || status != 0) {
      error = "`cargo metadata` failed";
      return std::nullopt;
    }
    // The text is parsed from a member, not from the local result, so it outlives this call. The
    // next call replaces it.
    metadata_text_ = *out;
    const std::optional<json::Value> doc = json::parse(metadata_text_);
    if (!doc || !doc->get("packages")) {
      error = "cannot read what `cargo metadata` printed";
      return std::nullopt;
    }
    Workspace ws;
    // A field that cargo left out leaves an empty string. With an empty root, display_for shows
    // paths unshortened.
    if (const json::Value* root = doc->get("workspace_root"))
      ws.root = root->str();
    if (const json::Value* target = doc->get("target_directory"))
      ws.target_directory = target->str();
    for (const json::Value& p : doc->get("packages")->items) {
      ws.packages.push_back(package_of(p));
    }
    return ws;
  }

  // Turns one entry of the `packages` list into a Package. Fields that are absent become empty
  // strings, so an odd entry does not stop the others.
  static Package package_of(const json::Value& p) {
    Package package;
    package.input.name = p.get("name") ? p.get("name")->str() : "";
    package.id = p.get("id") ? p.get("id")->str() : "";
    package.manifest_path =
        p.get("manifest_path") ? p.get("manifest_path")->str() : "";
    package.input.dir = fs::path(package.manifest_path).parent_path().string();
    if (const json::Value* rv = p.get("rust_version")) {
      package.input.rust_version = parse_release(rv->str());
    }
    // The names under which this package's source can refer to tollgate. The package tollgate
    // itself counts too, since it has no dependency on itself to be found below.
    std::set<std::string> crates;
    if (package.input.name == "tollgate") crates.insert("tollgate");
    if (const json::Value* deps = p.get("dependencies")) {
      for (const json::Value& d : deps->items) {
        // `name` is the real package name even when the manifest renames it. For `my-gate = {
        // package = "tollgate" }` the name is `tollgate` and `rename` is `my-gate`, so the key
        // stored is `my-gate` and the crate is `my_gate`.
        if (!d.get("name") || d.get("name")->str() != "tollgate") continue;
        // Presence alone is not enough: cargo writes `rename` as null when there is none, so the
        // kind has to be a string.
        const json::Value* rename = d.get("rename");
        const std::string key =
            rename && rename->kind == json::Value::Kind::String ? rename->str()
                                                                : "tollgate";
        package.dependency_keys.insert(key);
        // A dependency may be listed several times, for instance as a normal and a dev dependency.
        // Both sets merge the repeats, while different renames are all kept.
        crates.insert(crate_name(key));
      }
    }
    // A package without the dependency is still read, with the usual name, so the set handed on is
    // never empty.
    if (crates.empty()) crates.insert("tollgate");
    package.input.tollgate_crates = crates;
    package.features = features_of(p);
    if (const json::Value* targets = p.get("targets")) {
      for (const json::Value& t : targets->items) {
        bool build_script = false;
        if (const json::Value* kinds = t.get("kind")) {
          for (const json::Value& k : kinds->items) {
            build_script = build_script || k.str() == "custom-build";
          }
        }
        // Build scripts are left out before the first target is recorded, so neither `target_json`
        // nor the module trees to read come from one.
        if (build_script) continue;
        // The JSON text of the target is kept as it stands, because print_findings puts it into
        // each record without quoting it again.
        if (package.target_json.empty())
          package.target_json = std::string(t.raw);
        package.input.targets.push_back(TargetInput{
            t.get("name") ? t.get("name")->str() : "",
            t.get("src_path") ? t.get("src_path")->str() : "",
            edition_of(t.get("edition") ? t.get("edition")->str() : "2021")});
      }
    }
    return package;
  }

  // Collects the features and dependency names of one package for package_cargo_args. A renamed
  // dependency is entered under its new name, which is the one that features refer to.
  static PackageFeatures features_of(const json::Value& p) {
    PackageFeatures out;
    out.name = p.get("name") ? p.get("name")->str() : "";
    if (const json::Value* features = p.get("features")) {
      for (const auto& member : features->members) {
        out.features.insert(member.first);
      }
    }
    if (const json::Value* deps = p.get("dependencies")) {
      for (const json::Value& d : deps->items) {
        const json::Value* rename = d.get("rename");
        const std::string name =
            rename && rename->kind == json::Value::Kind::String ? rename->str()
            : d.get("name") ? d.get("name")->str()
                            : "";
        out.dependencies.insert(name);
        const json::Value* optional = d.get("optional");
        // An optional dependency goes into both sets, since cargo can let `--features` switch one
        // on by its name.
        if (optional && optional->boolean) out.features.insert(name);
      }
    }
    return out;
  }

  // The text of the file a command line names, or the usage error saying
  // why there is none.
  std::optional<std::string> named_file(const std::string& path,
                                        const std::string& what) {
    FileRead read = read_source_file(path);
    if (auto* error = std::get_if<ReadError>(&read)) {
      fail_usage("cannot read " + what + " from " + path + ": " +
                 error->reason);
      return std::nullopt;
    }
    return std::move(std::get<FileText>(read).text);
  }

  std::optional<Version> until_option(const std::optional<std::string>& text) {
    // Without the option this starts the local rustc, so check_options calls it only when neither
    // `--as` nor `--rustc-vv` settles the compiler.
    if (!text) return running_compiler();
    // Only a release without a patch is handled here. `1.80` becomes 1.80.65535, the largest patch
    // the field can hold, so that 1.80.3 is still in the range. `1.80.1`, betas, dev builds and
    // nightlies go on to parse_compiler_name.
    if (std::optional<Release> release = parse_release(*text);
        release && !release->patch) {
      // 1.y: every compiler of that release, patches included.
      return Version{Channel::Stable(), release->minor, 0xFFFF};
    }
    std::optional<Version> version = parse_compiler_name(*text);
    if (!version) fail_usage("cannot read `--until " + *text + "`");
    return version;
  }

  // --- check and matrix
  // --------------------------------------------------------

  struct RangeOptions {
    std::optional<std::string> manifest;
    std::optional<std::string> since;
    std::optional<std::string> until;
    std::optional<std::string> as;
    std::optional<std::string> rustc_vv;
  };

  // True when the argument was one of these options, with `i` already moved past its value. False
  // can also mean that a value was missing, in which case `usage_error_` is set and the caller's
  // loop ends.
  bool range_option(std::size_t& i, RangeOptions& options) {
    if (auto v = option("--manifest-path", i)) {
      options.manifest = v;
    } else if (auto s = option("--since", i)) {
      options.since = s;
    } else if (auto u = option("--until", i)) {
      options.until = u;
    } else if (auto a = option("--as", i)) {
      options.as = a;
    } else if (auto vv = option("--rustc-vv", i)) {
      options.rustc_vv = vv;
    } else {
      return false;
    }
    return true;
  }

  // Reads the collected texts. An empty result means that `usage_error_` holds the reason, and the
  // caller answers with its usage text.
  std::optional<CheckOptions> check_options(const RangeOptions& range) {
    CheckOptions options;
    if (range.since) {
      options.since = parse_release(*range.since);
      if (!options.since)
        fail_usage("cannot read `--since " + *range.since + "`");
    }
    // A single compiler takes precedence: with `--as` present neither `--rustc-vv` nor `--until`
    // is looked at, and with `--rustc-vv` present `--until` is not.
    if (range.as) {
      options.only = parse_compiler_name(*range.as);
      if (!options.only)
        fail_usage("cannot read the compiler `" + *range.as + "`");
    } else if (range.rustc_vv) {
      const std::optional<std::string> text =
          named_file(*range.rustc_vv, "`rustc -vV` output");
      if (text) options.only = read_rustc_vv(*text);
      // When the file could not be read, named_file has recorded that already. This message is for
      // a file that was read but does not describe a compiler.
      if (text && !options.only) {
        fail_usage("cannot read `rustc -vV` output from " + *range.rustc_vv);
      }
    } else {
      options.until = until_option(range.until);
      // Compares by release key, a missing patch of `since` counting as 0. `--since 1.81 --until
      // 1.80` compares 5308416 with 5308415, the key of 1.80.65535, and is refused. `--since 1.70
      // --until 1.70.1` compares 4587520 with 4587521 and passes.
      if (options.since && options.until &&
          release_key(options.since->minor, options.since->patch.value_or(0)) >
              release_key(options.until->minor, options.until->patch)) {
        fail_usage("no compiler is in the range: `--since " + *range.since +
                   "` is after " +
                   (range.until ? "`--until " + *range.until + "`"
                                : "the `rustc` here, " +
                                      compiler_name(*options.until)));
      }
    }
    if (!usage_error_.empty()) return std::nullopt;
    // The clock is read once here and the options are copied for each package, so all packages of
    // a run see the same moment.
    options.context.unix_seconds =
        static_cast<std::int64_t>(std::time(nullptr));
    return options;
  }

  DisplayPath display_for(const std::string& root) const {
    // The root is captured by value because the returned function outlives this call.
    return [root](const std::string& path) {
      // Works on the text of the paths and does not touch the file system, so symbolic links are
      // not followed.
      const fs::path relative = fs::path(path).lexically_relative(root);
      // Paths outside the root are shown whole. With the root `/w`, `/w/src/lib.rs` becomes
      // `src/lib.rs`, while `/x/a.rs` would become `../x/a.rs` and is left as it was. The test for
      // emptiness has to come before the look at the first component.
      if (root.empty() || relative.empty() || *relative.begin() == "..") {
        return path;
      }
      return relative.string();
    };
  }

  // cargo's forms: `json`, `json-diagnostic-short`, ..., also joined by
  // commas.
  static bool is_json_format(const std::string& format) {
    // A prefix is enough here, because check() has already had message_format_error refuse unknown
    // names.
    return format.compare(0, 4, "json") == 0 ||
           format.find(",json") != std::string::npos;
  }

  // What is wrong with a `--message-format`, as cargo takes them: `human`
  // or `short` alone, or json forms joined by commas.
  static std::optional<std::string> message_format_error(
      const std::string& format) {
    static const char* const KNOWN[] = {"human",
                                        "short",
                                        "json",
                                        "json-diagnostic-short",
                                        "json-diagnostic-rendered-ansi",
                                        "json-render-diagnostics"};
    std::size_t parts = 0;
    bool plain = false;
    // `<=` lets the loop see an empty last part, so `json,` is split into `json` and an empty
    // name, which is refused; so is an empty format. After the last part `start` is one past the
    // size, and the loop ends.
    for (std::size_t start = 0; start <= format.size(); ++parts) {
      std::size_t end = format.find(',', start);
      if (end == std::string::npos) end = format.size();
      const std::string part = format.substr(start, end - start);
      if (std::find(std::begin(KNOWN), std::end(KNOWN), part) ==
          std::end(KNOWN)) {
        return "unknown message format `" + part +
               "`: expected human, short, json, json-diagnostic-short, "
               "json-diagnostic-rendered-ansi or json-render-diagnostics";
      }
      plain = plain || part == "human" || part == "short";
      start = end + 1;
    }
    // `human` alone has one part and passes. `human,json` has two, one of them plain, and is
    // refused; two json forms together are accepted.
    if (plain && parts > 1) {
      return "`" + format + "`: human and short take no other format";
    }
    return std::nullopt;
  }

  // cargo's `short` and `ansi` forms, alone or among comma-joined ones.
  static RenderStyle render_style(const std::string& format) {
    RenderStyle style;
    std::size_t start = 0;
    // Splits as message_format_error does. The flags add up over the parts, so
    // `json-diagnostic-short,json-diagnostic-rendered-ansi` sets both.
    while (start <= format.size()) {
      std::size_t end = format.find(',', start);
      if (end == std::string::npos) end = format.size();
      const std::string part = format.substr(start, end - start);
      style.short_form = style.short_form || part == "short" ||
                         part == "json-diagnostic-short";
      style.ansi = style.ansi || part == "json-diagnostic-rendered-ansi";
      start = end + 1;
    }
    return style;
  }

  // `-D warnings`, `-Dwarnings`, `--deny warnings`, `--deny=warnings`, as
  // rustc and clippy spell it; true when `args_[i]` is one.
  bool deny_option(std::size_t& i) {
    std::optional<std::string> value;
    // The joined form, as in `-Dwarnings`. A bare `-D` is ruled out before the third character is
    // looked at, and `-D=warnings` is left to option(), which knows the equals sign.
    if (args_[i].compare(0, 2, "-D") == 0 && args_[i] != "-D" &&
        args_[i][2] != '=') {
      value = args_[i].substr(2);
    } else if (!(value = option("--deny", i)) && !(value = option("-D", i))) {
      return false;
    }
    // Another lint name is bad usage, yet the result is still true: the argument was recognised,
    // and the caller's loop stops at the recorded error.
    if (*value != "warnings") {
      fail_usage("`--deny` takes `warnings`, not `" + *value + "`");
    }
    return true;
  }

  // Runs in stages: options, workspace, then analysis and output for each package, and last the
  // optional `cargo check`. Bad usage ends with 2 before cargo is started; a workspace that cannot
  // be read or a missing clippy ends with 1. Findings do not stop the loop, so later packages are
  // still reported.
  int check() {
    if (wants_help(args_)) {
      std::fputs(CHECK_HELP, stdout);
      return 0;
    }
    RangeOptions range;
    std::string format = "human";
    bool deny_warnings = false;
    // An optional list, because `--cargo-check` with nothing after it still asks for the run, just
    // without extra arguments.
    std::optional<std::vector<std::string>> cargo_check;
    bool compile = false;
    std::vector<std::string> cargo_args;
    for (std::size_t i = 0; i < args_.size() && usage_error_.empty(); ++i) {
      if (range_option(i, range)) continue;
      if (args_[i] == "--compile") {
        compile = true;
        continue;
      }
      if (args_[i] == "--all-features" || args_[i] == "--no-default-features") {
        cargo_args.push_back(args_[i]);
        continue;
      }
      if (auto features = option("--features", i)) {
        cargo_args.insert(cargo_args.end(), {"--features", *features});
        continue;
      }
      if (deny_option(i)) {
        deny_warnings = true;
      } else if (auto f = option("--message-format", i)) {
        format = *f;
        if (const auto error = message_format_error(format)) {
          fail_usage(*error);
        }
      } else if (args_[i] == "--cargo-check") {
        // Everything behind the option is taken unread, which is why it must come last: a
        // `--since` placed after it would go to cargo.
        cargo_check.emplace(args_.begin() + static_cast<long>(i) + 1,
                            args_.end());
        break;
      } else {
        fail_usage("unexpected argument `" + args_[i] + "`");
      }
    }
    if (!usage_error_.empty()) return usage(CHECK_HELP, usage_error_);
    const std::optional<CheckOptions> options = check_options(range);
    if (!options) return usage(CHECK_HELP, usage_error_);
    const std::optional<Workspace> ws = workspace(range.manifest);
    if (!ws) return 1;
    // Asked once, before any package is analysed, so that a clippy that is missing or too old is
    // reported at once.
    if (compile && !clippy_runs()) return 1;
    const bool json_output = is_json_format(format);
    const RenderStyle style = render_style(format);
    bool errors = false;
    for (const Package& package : ws->packages) {
      // A copy for each package, so the package name set in its context does not carry over to the
      // next one.
      CheckOptions package_options = *options;
      package_options.context.package = package.input.name;
      Analysis analysis =
          check_package(package.input, package_options, read_source_file);
      if (compile) {
        // The features of all workspace members go along with this package's own, as
        // package_cargo_args takes both to settle the arguments for this package.
        std::vector<PackageFeatures> all;
        for (const Package& p : ws->packages) all.push_back(p.features);
        // Has to come before the errors are counted and the findings printed, because the compiles
        // report through the same analysis.
        compile_package(analysis, package, *ws,
                        package_cargo_args(cargo_args, package.features, all),
                        package_options.context);
      }
      errors = errors || analysis.has_errors();
      // Warnings decide the status only under `--deny warnings`; their level in the output stays
      // as it is.
      errors =
          errors || (deny_warnings &&
                     std::any_of(analysis.findings.begin(),
                                 analysis.findings.end(), [](const Finding& f) {
                                   return f.level == Level::Warning;
                                 }));
      // Edits are attached for a range of compilers only. A gate that is constant for the one
      // compiler of `--as` may still matter to others, so no edit is offered there.
      if (json_output && !analysis.range.only) {
        attach_quick_fixes(analysis, package.input.tollgate_crates,
                           package_options.context);
      }
      print_findings(analysis, package, ws->root, json_output, style);
    }
    int status = errors ? 1 : 0;
    if (cargo_check) {
      const int cargo_status = run_cargo_check(range.manifest, *cargo_check);
      // Whatever cargo's failing status is, 101 for instance, the tool reports 1, which leaves 2
      // to mean bad usage.
      if (cargo_status != 0) status = std::max(status, 1);
    }
    return status;
  }

  void print_findings(const Analysis& analysis, const Package& package,
                      const std::string& root, bool json_output,
                      RenderStyle style) {
    Renderer renderer(analysis, display_for(root));
    std::size_t counts[3] = {0, 0, 0};
    for (const Finding& finding : analysis.findings) {
      // The level itself is the index, so the enumerators have to be 0, 1 and 2 in the order of
      // the summary below: errors, warnings, notes.
      ++counts[static_cast<int>(finding.level)];
      if (json_output) {
        // One record on one line, as cargo prints its own. The id and the path are quoted here,
        // while the target and the message are JSON already and go in unchanged; a package without
        // a target gets null.
        const std::string record =
            "{\"reason\":\"compiler-message\",\"package_id\":" +
            json::quote(package.id) +
            ",\"manifest_path\":" + json::quote(package.manifest_path) +
            ",\"target\":" +
            (package.target_json.empty() ? "null" : package.target_json) +
            ",\"message\":" + renderer.json(finding, style) + "}\n";
        std::fwrite(record.data(), 1, record.size(), stdout);
      } else {
        // Text for people goes to stderr, with an empty line after each finding except in the
        // short form. Only JSON records use stdout.
        std::string text = renderer.text(finding, style);
        if (!style.short_form) text += "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
      }
    }
    // The summary is left out for JSON, so a program reading the records sees none of it.
    if (json_output) return;
    std::fprintf(stderr,
                 "tollgate: `%s`: %zu error(s), %zu warning(s), %zu note(s) "
                 "from %s to %s\n",
                 package.input.name.c_str(), counts[0], counts[1], counts[2],
                 range_start(analysis.range).c_str(),
                 range_end(analysis.range).c_str());
  }

  // Whether `cargo clippy` runs here and has the lint --compile needs.
  bool clippy_runs() {
    // Its own complaint, if any, is said better below.
    std::string version;
    // Filled by the run but not printed, as the messages below say what to do.
    std::string complaint;
    const int status = run_in()(
        {env_or("CARGO", "cargo"), "clippy", "--version"}, ".", {},
        [&](std::string_view line) { version.append(line); }, complaint);
    // A command that fails and a version that cannot be read both give no release, and both lead
    // to the hint to install clippy.
    const std::optional<std::uint16_t> release =
        status == 0 ? clippy_release(version) : std::nullopt;
    const std::string needed = "`--compile` needs clippy 1." +
                               std::to_string(CLIPPY_WITH_LINT) +
                               " or newer, for its `incompatible_msrv` lint";
    if (!release) {
      std::fprintf(stderr,
                   "error: %s, and `cargo clippy` does not run here (with "
                   "rustup: `rustup component add clippy`)\n",
                   needed.c_str());
      return false;
    }
    const unsigned minor = release.value_or(0);
    if (minor < CLIPPY_WITH_LINT) {
      std::fprintf(stderr, "error: %s; the clippy here is 1.%u\n",
                   needed.c_str(), minor);
      return false;
    }
    return true;
  }

  void compile_package(Analysis& analysis, const Package& package,
                       const Workspace& ws,
                       const std::vector<std::string>& cargo_args,
                       const MacroContext& context) {
    // Gathers the package's fields and hands compile_views two functions, one to run processes and
    // one to read files, so the host is reached only through run_in().
    CompilePackage input;
    input.name = package.input.name;
    input.manifest_path = package.manifest_path;
    input.workspace_root = ws.root;
    input.target_directory = ws.target_directory;
    input.dependency_keys = package.dependency_keys;
    input.crates = package.input.tollgate_crates;
    const CompileOptions options{env_or("CARGO", "cargo"), cargo_args, context};
    compile_views(analysis, input, options, run_in(), read_source_file);
  }

  // The host's way of running a process in a directory, as compile wants.
  RunLines run_in() const {
    // Copies the pointer instead of capturing the object, so the returned function depends on the
    // host's lifetime and not on that of this Cli.
    const tollgate_tool_host* host = host_;
    return [host](const std::vector<std::string>& argv, const std::string& dir,
                  const std::vector<std::string>& env,
                  const std::function<void(std::string_view)>& on_line,
                  std::string& err) {
      std::vector<const char*> c_argv;
      for (const std::string& a : argv) c_argv.push_back(a.c_str());
      std::vector<const char*> c_env;
      for (const std::string& e : env) c_env.push_back(e.c_str());
      const char* err_text = nullptr;
      std::size_t err_len = 0;
      // The callback travels as a plain pointer: `on_line` goes in as the sink, and take_line
      // casts it back to the same function type, so the two casts have to be changed together. The
      // const is dropped only to fit the `void*`; `on_line` has to live until the call returns.
      const int status = host->run_lines_in(
          host->context, c_argv.data(), c_argv.size(), dir.c_str(),
          c_env.data(), c_env.size(), &take_line,
          const_cast<std::function<void(std::string_view)>*>(&on_line),
          &err_text, &err_len);
      // Replaces what `err` held, also when there is nothing to report, so a text from an earlier
      // run does not linger.
      err.assign(err_text == nullptr ? "" : err_text, err_len);
      return status;
    };
  }

  // Passes the host's line on as a view, without copying it. A callback that wants to keep the
  // text has to copy it, as clippy_runs does by appending.
  static void take_line(void* sink, const char* line, std::size_t len) {
    (*static_cast<std::function<void(std::string_view)>*>(sink))(
        std::string_view(line, len));
  }

  static std::string range_start(const CompilerRange& range) {
    // Together with range_end this makes a single compiler read as `from X to itself`.
    if (range.only) return compiler_name(*range.only);
    return "1." + std::to_string(range.since.minor) +
           (range.since.patch ? "." + std::to_string(*range.since.patch) : "");
  }

  static std::string range_end(const CompilerRange& range) {
    if (range.only) return "itself";
    return range.until ? until_name(*range.until) : "the newest";
  }

  static std::string until_name(Version version) {
    // Undoes what until_option does: the patch 65535 stands for the whole release, so `--until
    // 1.80` is shown as `1.80` and not as `1.80.65535`.
    if (version.patch == 0xFFFF) return "1." + std::to_string(version.minor);
    return compiler_name(version);
  }

  static void forward_line(void* sink, const char* line, std::size_t len) {
    (void)sink;
    // Lines arrive without their line end, so it is added here. The flush after each line lets an
    // editor that reads the pipe see a record as soon as cargo has printed it.
    std::fwrite(line, 1, len, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  int run_cargo_check(const std::optional<std::string>& manifest,
                      const std::vector<std::string>& extra) {
    std::vector<std::string> argv{env_or("CARGO", "cargo"), "check",
                                  "--message-format", "json"};
    if (manifest) {
      argv.push_back("--manifest-path");
      argv.push_back(*manifest);
    }
    // The user's arguments follow the tool's own, so `--message-format json` and the manifest path
    // are already in place before them.
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<const char*> c_argv;
    for (const std::string& a : argv) c_argv.push_back(a.c_str());
    // Writes out the findings buffered so far, so that they reach the reader before a check that
    // may take long.
    std::fflush(stdout);
    return host_->run_lines(host_->context, c_argv.data(), c_argv.size(),
                            &forward_line, nullptr);
  }

  // Reads the same range options as check and analyses each package in the same way, but prints
  // which classes keep each item instead of the findings.
  int matrix() {
    if (wants_help(args_)) {
      std::fputs(MATRIX_HELP, stdout);
      return 0;
    }
    RangeOptions range;
    std::string format = "text";
    for (std::size_t i = 0; i < args_.size() && usage_error_.empty(); ++i) {
      if (range_option(i, range)) continue;
      if (auto f = option("--format", i)) {
        format = *f;
        if (format != "text" && format != "json") {
          fail_usage("unknown format `" + format + "`");
        }
      } else {
        fail_usage("unexpected argument `" + args_[i] + "`");
      }
    }
    if (!usage_error_.empty()) return usage(MATRIX_HELP, usage_error_);
    const std::optional<CheckOptions> options = check_options(range);
    if (!options) return usage(MATRIX_HELP, usage_error_);
    const std::optional<Workspace> ws = workspace(range.manifest);
    if (!ws) return 1;
    int status = 0;
    for (const Package& package : ws->packages) {
      CheckOptions package_options = *options;
      package_options.context.package = package.input.name;
      const Analysis analysis =
          check_package(package.input, package_options, read_source_file);
      const DisplayPath display = display_for(ws->root);
      std::string out;
      // JSON is written alone, one document per package. The heading with the package's name and
      // range belongs to the text form.
      if (format == "json") {
        out = matrix_json(analysis, display);
      } else {
        out = "package `" + package.input.name + "`, from " +
              range_start(analysis.range) + " to " + range_end(analysis.range) +
              "\n\n" + matrix_text(analysis, display);
      }
      std::fwrite(out.data(), 1, out.size(), stdout);
      // The table is printed even then, with its doubtful marks. The error goes to stderr and sets
      // the status, and the remaining packages still get their tables.
      if (has_malformed(analysis)) {
        std::fprintf(stderr,
                     "error: `%s`: a selector does not parse, so which "
                     "compilers keep its item is not known (`cargo tollgate "
                     "check` says where)\n",
                     package.input.name.c_str());
        status = 1;
      }
    }
    return status;
  }

  // --- fix
  // ---------------------------------------------------------------------

  int fix() {
    if (wants_help(args_)) {
      std::fputs(FIX_HELP, stdout);
      return 0;
    }
    FixRequest request;
    std::optional<std::string> manifest;
    for (std::size_t i = 0; i < args_.size() && usage_error_.empty(); ++i) {
      if (auto m = option("--manifest-path", i)) {
        manifest = m;
      } else if (auto since = option("--since", i)) {
        request.since = parse_release(*since);
        if (!request.since) fail_usage("cannot read `--since " + *since + "`");
      } else if (args_[i] == "--dry-run") {
        request.dry_run = true;
      } else if (args_[i] == "--allow-dirty") {
        request.allow_dirty = true;
      } else if (args_[i] == "--allow-no-vcs") {
        request.allow_no_vcs = true;
      } else if (usage_error_.empty()) {
        // Reached with an empty `usage_error_` only, so an option that lacked its value keeps its
        // own message.
        fail_usage("unexpected argument `" + args_[i] + "`");
      }
    }
    if (!usage_error_.empty()) return usage(FIX_HELP, usage_error_);
    const std::optional<Workspace> ws = workspace(manifest);
    if (!ws) return 1;
    // What is set from here to the loop is shared by all packages. The loop overwrites the
    // package, its manifest path and its name before each run.
    request.workspace_root = ws->root;
    request.cargo = env_or("CARGO", "cargo");
    request.git = "git";
    request.context.unix_seconds =
        static_cast<std::int64_t>(std::time(nullptr));
    // The lambda holds `this`, so run_fix may use it only while this object lives, which the call
    // below guarantees.
    const Capture run = [this](const std::vector<std::string>& argv,
                               int& status) { return capture(argv, status); };
    int status = 0;
    for (const Package& package : ws->packages) {
      request.package = package.input;
      request.manifest_path = package.manifest_path;
      request.context.package = package.input.name;
      // run_fix is called for each package even when an earlier one failed, and the highest status
      // is the one returned.
      status = std::max(status, run_fix(request, run));
    }
    return status;
  }

  // --- expand
  // -------------------------------------------------------------------

  // What a file is expanded with: as check reads the package holding it,
  // or tollgate's own name and edition 2021 for a file in no package.
  struct FileSetting {
    std::string package;
    std::set<std::string> tollgate_crates{"tollgate"};
    Edition edition = Edition::E2021;
  };

  FileSetting setting_of_file(const std::string& file) {
    std::error_code ignored;
    // Resolving links and `..` matters because holding_depth compares component by component. If
    // it fails the path is empty, no manifest is found, and the defaults apply.
    const fs::path path = fs::weakly_canonical(fs::absolute(file), ignored);
    const std::optional<std::string> manifest = nearest_manifest(path);
    std::string error;
    const std::optional<Workspace> ws =
        manifest ? read_workspace(manifest, error) : std::nullopt;
    // The reason in `error` is not printed: a file can be expanded without its workspace, just
    // with the default names and edition.
    if (!ws) return {};
    const Package* holder = nullptr;
    std::size_t depth = 0;
    for (const Package& package : ws->packages) {
      const std::size_t d = holding_depth(package.input.dir, path);
      // The deepest directory wins. With packages in `/w` and `/w/a`, a file `/w/a/src/x.rs` is
      // held by both at depths 2 and 3 and goes to the second. A package that does not hold the
      // file has depth 0 and is not chosen.
      if (d > depth) {
        holder = &package;
        depth = d;
      }
    }
    if (holder == nullptr) return {};
    FileSetting setting{holder->input.name, holder->input.tollgate_crates,
                        Edition::E2021};
    // The target whose root's directory holds the file; the first otherwise.
    const TargetInput* target = nullptr;
    depth = 0;
    for (const TargetInput& t : holder->input.targets) {
      const std::size_t d = holding_depth(fs::path(t.root).parent_path(), path);
      // The first target is taken at any depth, so a file outside all target directories still
      // gets an edition. Later ones need a greater depth, so on a tie the earlier target stays:
      // with `src/lib.rs` and `tests/a.rs`, the file `tests/common/mod.rs` goes to the second.
      if (target == nullptr || d > depth) {
        target = &t;
        depth = d;
      }
    }
    if (target != nullptr) setting.edition = target->edition;
    return setting;
  }

  // The Cargo.toml nearest above `path`, where cargo would look for it.
  static std::optional<std::string> nearest_manifest(const fs::path& path) {
    std::error_code ignored;
    for (fs::path dir = path.parent_path(); !dir.empty();
         dir = dir.parent_path()) {
      const fs::path manifest = dir / "Cargo.toml";
      if (fs::is_regular_file(manifest, ignored)) return manifest.string();
      // The parent of the root directory is the root itself, so without this the climb would not
      // end when no manifest exists.
      if (dir == dir.parent_path()) break;
    }
    return std::nullopt;
  }

  // How many components of `dir` lead to `path` when it lies inside `dir`,
  // else 0: the deepest directory holding a file is the one it belongs to.
  static std::size_t holding_depth(const fs::path& dir, const fs::path& path) {
    std::error_code ignored;
    // Resolved in the same way as the file's path, so that a link in one of them does not hide
    // that the file lies inside.
    const fs::path inside = fs::weakly_canonical(dir, ignored);
    if (inside.empty()) return 0;
    auto at = path.begin();
    std::size_t depth = 0;
    for (const fs::path& part : inside) {
      // Whole components are compared, so `/w/ab` does not count as inside `/w/a`. For `/w/a` and
      // `/w/a/src/lib.rs` the root, `w` and `a` match, and the depth is 3.
      if (at == path.end() || *at != part) return 0;
      ++at, ++depth;
    }
    return depth;
  }

  // Prints one file for one compiler. The options have to name both; the package around the file
  // supplies the names of tollgate and the edition. Bad usage gives 2, a file that cannot be read
  // or parsed gives 1.
  int expand() {
    if (wants_help(args_)) {
      std::fputs(EXPAND_HELP, stdout);
      return 0;
    }
    std::optional<std::string> file;
    std::optional<Version> version;
    std::optional<Edition> edition;
    for (std::size_t i = 0; i < args_.size() && usage_error_.empty(); ++i) {
      if (auto as = option("--as", i)) {
        // `--as` and `--rustc-vv` set the same variable, so when both are given the later one
        // decides.
        version = parse_compiler_name(*as);
        if (!version) fail_usage("cannot read the compiler `" + *as + "`");
      } else if (auto vv = option("--rustc-vv", i)) {
        const std::optional<std::string> text =
            named_file(*vv, "`rustc -vV` output");
        if (text) version = read_rustc_vv(*text);
        if (text && !version) {
          fail_usage("cannot read `rustc -vV` output from " + *vv);
        }
      } else if (auto e = option("--edition", i)) {
        if (const std::optional<Edition> read = parse_edition(*e)) {
          edition = *read;
        } else {
          fail_usage("unknown edition `" + *e +
                     "`: expected 2015, 2018, 2021 or 2024");
        }
      } else if (!file && args_[i].compare(0, 1, "-") != 0) {
        // The first argument without a leading dash is the file. A second one falls to the branch
        // below and is refused.
        file = args_[i];
      } else {
        fail_usage("unexpected argument `" + args_[i] + "`");
      }
    }
    // These two checks wait until the arguments themselves are in order, so a typing mistake is
    // reported ahead of what is missing.
    if (usage_error_.empty() && !file) fail_usage("a FILE is needed");
    if (usage_error_.empty() && !version) {
      fail_usage("a compiler is needed: `--as VERSION` or `--rustc-vv FILE`");
    }
    if (!usage_error_.empty()) return usage(EXPAND_HELP, usage_error_);
    FileRead read = read_source_file(*file);
    if (auto* error = std::get_if<ReadError>(&read)) {
      std::fprintf(stderr, "error: cannot read %s: %s\n", file->c_str(),
                   error->reason.c_str());
      return 1;
    }
    const std::string text = std::move(std::get<FileText>(read).text);
    const FileSetting setting = setting_of_file(*file);
    const MacroContext context{setting.package,
                               static_cast<std::int64_t>(std::time(nullptr))};
    const PreviewResult result =
        preview(text, edition.value_or(setting.edition), *version,
                setting.tollgate_crates, context);
    if (result.failure) {
      std::fprintf(stderr, "error: cannot read %s: %s at byte %zu\n",
                   file->c_str(), result.failure->message.c_str(),
                   result.failure->offset);
      return 1;
    }
    // Nothing but the expanded text goes to stdout, so the outputs for two compilers can be
    // compared with diff as the help shows.
    std::fwrite(result.text.data(), 1, result.text.size(), stdout);
    return 0;
  }

  std::vector<std::string> args_;
  const tollgate_tool_host* host_;
  // Empty means that no usage error has occurred. Nothing clears it, so one object serves one
  // command.
  std::string usage_error_;
  std::string metadata_text_;
};

}  // namespace

}  // namespace tollgate::tool

extern "C" int tollgate_tool_main(size_t argc, const char* const* argv,
                                  const tollgate_tool_host* host) {
  // Exceptions must not leave a C function, so they are caught here, reported and turned into
  // status 1.
  try {
    std::vector<std::string> args;
    for (size_t i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // Cargo starts `cargo-tollgate` with the subcommand's name as the first argument. Dropping it
    // makes `cargo tollgate check` and `cargo-tollgate check` the same.
    if (!args.empty() && args[0] == "tollgate") args.erase(args.begin());
    const int status = tollgate::tool::Cli(std::move(args), host).run();
    // Buffered output is written before control goes back, so it is not lost should the caller end
    // the process without C's own clean-up at exit.
    std::fflush(stdout);
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: internal error: %s\n", error.what());
  } catch (...) {
    std::fputs("error: internal error\n", stderr);
  }
  return 1;
}
