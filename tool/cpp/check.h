// `cargo tollgate check`: reads a package's targets as rustc follows their
// module trees, and finds malformed selectors, overlaps, gaps, dead gates and
// likely mistakes over a range of compilers.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "classes.h"
#include "core_adapter.h"
#include "gates.h"
#include "items.h"
#include "source_files.h"

namespace tollgate::tool {

struct TargetInput {
  std::string name;
  std::string root;  // path of the crate root file
  Edition edition = Edition::E2021;
};

struct PackageInput {
  std::string name;
  std::string dir;  // the manifest's directory: paths in messages start here
  std::optional<Release> rust_version;
  std::set<std::string> tollgate_crates{"tollgate"};  // names in code
  std::vector<TargetInput> targets;
};

struct CheckOptions {
  std::optional<Release> since;  // overrides rust-version
  std::optional<Version> until;  // absent: no upper end
  std::optional<Version> only;   // check for this one compiler
  MacroContext context;
};

// The file's contents, or why it cannot be read.
using ReadFile = std::function<FileRead(const std::string&)>;

struct SourceFile {
  std::string path;
  std::string text;
  Edition edition = Edition::E2021;
  Tokens tokens;
  Item root;
  std::optional<LexFailure> failure;
};

enum class Level { Error, Warning, Note };

struct Label {
  std::size_t file = 0;
  ByteRange range;
  std::string text;
};

// A fix offered with a finding: edits that tools may apply as they are.
struct Suggestion {
  std::string message;       // "remove the item", ...
  std::vector<Label> edits;  // each label's text replaces its range
};

struct Finding {
  Level level = Level::Error;
  std::string message;
  Label primary;
  std::vector<Label> secondary;
  std::vector<std::string> notes;
  std::optional<Suggestion> suggestion;
  // A gap: some compilers keep no alternative. Compiling the views decides
  // instead whether anything needs one there.
  bool gap = false;
  std::string code;  // rustc's or clippy's, for what a compiler reported
};

// One gated item or `cfg!` call, for the matrix and for expand.
struct GatedItem {
  std::size_t file;
  std::string what;  // "fn f", "cfg!", "impl S", ...
  ByteRange range;
  std::vector<Selector> gates;  // all must hold, enclosing ones included
  // A selector of its own does not parse (an error of check's): which
  // compilers keep it is not known.
  bool malformed = false;
};

struct Analysis {
  CompilerRange range;
  // A deque: reading a module's file adds one while the items of the files
  // before it are still being walked.
  std::deque<SourceFile> files;
  std::vector<Finding> findings;  // by file, then position
  std::vector<GatedItem> gated;

  bool has_errors() const;
};

Analysis check_package(const PackageInput& package, const CheckOptions& options,
                       const ReadFile& read);

// The release the range starts at when neither rust-version nor --since
// says: the oldest compiler tollgate builds on.
inline constexpr Release OLDEST_RELEASE{63, {}};

}  // namespace tollgate::tool
