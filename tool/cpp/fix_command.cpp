// `cargo tollgate fix`: guarding, diffing, writing, and comparing warnings.
#include "fix_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "json.h"
#include "preview.h"
#include "source_files.h"

namespace tollgate::tool {

namespace {

namespace fs = std::filesystem;

// A release without a patch prints as `1.70`, one whose patch is 0 as `1.70.0`: the two stay
// distinct in messages although `above` ranks them equal.
std::string release_name(Release release) {
  return "1." + std::to_string(release.minor) +
         (release.patch ? "." + std::to_string(*release.patch) : "");
}

// A missing patch counts as 0, so 1.70.1 is above 1.70, while 1.70 and 1.70.0 are not above each
// other.
bool above(Release a, Release b) {
  return std::make_tuple(a.minor, a.patch.value_or(0)) >
         std::make_tuple(b.minor, b.patch.value_or(0));
}

// A file the fix changes: where, what it was and what it becomes.
struct Changed {
  // Index into `analysis_.files`. It stays valid for the whole run because the analysis is made
  // once and only the plan is rebuilt.
  std::size_t file;
  std::string shown;  // the path as messages show it
  FileFix fix;
};

// One diagnostic of `cargo check`, as far as telling old from new needs.
struct Diagnostic {
  // `read_record` keeps only `error` and `warning`.
  std::string level;
  std::string code;
  std::string message;
  // Stays empty when the diagnostic has no primary span; both lines are then 0.
  std::string file;  // absolute, normalized
  std::uint32_t line_start = 0;
  std::uint32_t line_end = 0;
};

using DiagnosticKey = std::tuple<std::string, std::string, std::string>;

// Plans, writes and verifies the fix of one package. The analysis is made once and keeps the
// original texts; each plan starts again from those, with a growing set of excluded sites, never
// from what was written. `on_disk_` records what the files hold now, so writing, re-planning and
// undoing all go through `write_texts`, which compares against it.
class FixRun {
 public:
  // Both arguments are kept by reference and must outlive the object.
  FixRun(const FixRequest& request, const Capture& capture)
      : request_(request), capture_(capture) {}

  // Returns the exit code: 2 for an unusable `--since`, 1 when a guard, a write or the comparison
  // stops the run or a change was refused, 0 otherwise. A refused change gives 1 even when the
  // other changes were applied.
  int run() {
    const Release floor =
        request_.package.rust_version.value_or(OLDEST_RELEASE);
    since_ = request_.since.value_or(floor);
    // Only a release above the floor is rejected: with rust-version 1.60, `--since 1.70` stops
    // here, while `--since 1.50` goes on and makes the proof cover more compilers.
    if (above(since_, floor)) {
      const std::string has =
          request_.package.rust_version
              ? "the package's rust-version " + release_name(floor)
              : "the package's start, " + release_name(floor) +
                    " (it has no rust-version)";
      std::fprintf(stderr,
                   "error: `--since %s` is above %s\n  = help: set "
                   "`rust-version = \"%s\"` in %s first: the items the fix "
                   "leaves would lose tollgate's lint allowance, and clippy "
                   "judges them by rust-version\n",
                   release_name(since_).c_str(), has.c_str(),
                   release_name(since_).c_str(),
                   request_.manifest_path.c_str());
      return 2;
    }
    // A dry run writes nothing, so it needs no version control behind it.
    if (!request_.dry_run && !version_control_allows()) return 1;
    CheckOptions options;
    options.since = since_;
    options.context = request_.context;
    analysis_ = check_package(request_.package, options, read_source_file);
    plan({});
    // Has to run before the test for an empty plan: it also drops the files that were planned only
    // to have their refused changes reported.
    report_refused();
    if (changed_.empty()) {
      std::fprintf(stderr, "tollgate: `%s`: nothing to fix from %s on\n",
                   request_.package.name.c_str(), release_name(since_).c_str());
      return refused_ ? 1 : 0;
    }
    if (request_.dry_run) {
      for (const Changed& c : changed_) {
        std::fputs(unified_diff(c.shown, original(c), c.fix.fixed).c_str(),
                   stdout);
      }
      summarize("Would fix");
      return refused_ ? 1 : 0;
    }
    // Comes before the first `cargo check`, so a file that cannot be written stops the run without
    // waiting for a build.
    if (!writable()) return 1;
    // The baseline has to be taken while the files are still untouched. Without one, the fix is
    // written but `settle` is skipped.
    const std::optional<std::vector<Diagnostic>> before = cargo_check();
    if (!write_texts(planned())) return 1;
    if (before && !settle(*before)) return 1;
    summarize("Fixed");
    return refused_ ? 1 : 0;
  }

 private:
  const std::string& original(const Changed& c) const {
    return analysis_.files[c.file].text;
  }

  // Works on the text of the paths alone: with the root `/w`, `/w/src/lib.rs` shows as
  // `src/lib.rs`, while a path that would need `..` is shown unchanged.
  std::string shown(const std::string& path) const {
    const fs::path relative =
        fs::path(path).lexically_relative(request_.workspace_root);
    if (request_.workspace_root.empty() || relative.empty() ||
        *relative.begin() == "..") {
      return path;
    }
    return relative.generic_string();
  }

  std::string package_dir() const {
    return fs::path(request_.manifest_path).parent_path().string();
  }

  // --- Version control ------------------------------------------------------

  // Whether the package's folder or one above it holds a git repository.
  bool in_repository() const {
    std::error_code error;
    fs::path dir = fs::absolute(package_dir(), error);
    for (; !error && !dir.empty(); dir = dir.parent_path()) {
      // `.git` may be a folder or a plain file, as in linked worktrees and submodules; both count.
      if (fs::exists(dir / ".git", error)) return true;
      // The parent of a root path is that root itself, so without this stop the loop would never
      // end.
      if (dir == dir.root_path()) break;
    }
    return false;
  }

  // Whether the package is in a git working tree and not ignored there, as
  // cargo fix judges it.
  bool under_version_control() const {
    if (!in_repository()) return false;
    int status = 0;
    // `check-ignore -q` exits with 0 when the path is ignored and with another status when it is
    // not. The `.` means the package's folder because `-C` makes git start there.
    const std::optional<std::string> ignored = capture_(
        {request_.git, "-C", package_dir(), "check-ignore", "-q", "."}, status);
    return !ignored || status != 0;
  }

  bool version_control_allows() {
    if (!under_version_control()) {
      // The two flags are independent: `--allow-dirty` does not excuse a missing repository, and
      // `--allow-no-vcs` does not excuse uncommitted changes in an existing one.
      if (request_.allow_no_vcs) return true;
      std::fputs(
          "error: no version control found for this package (no git "
          "repository, or one that ignores it), and `cargo tollgate fix` "
          "changes its files\n  = help: commit it to a git repository "
          "first, or pass `--allow-no-vcs`\n",
          stderr);
      return false;
    }
    if (request_.allow_dirty) return true;
    int status = 0;
    // The path `.` limits the answer to the package's folder, so changes elsewhere in the same
    // repository do not block the fix. Empty output means nothing is uncommitted.
    const std::optional<std::string> dirty = capture_(
        {request_.git, "-C", package_dir(), "status", "--porcelain", "--", "."},
        status);
    if (!dirty || status != 0 || dirty->empty()) return true;
    std::fputs(
        "error: the working tree of this package has uncommitted changes, "
        "and `cargo tollgate fix` changes its files:\n",
        stderr);
    std::fputs(dirty->c_str(), stderr);
    std::fputs(
        "  = help: commit or stash them first, or pass `--allow-dirty`\n",
        stderr);
    return false;
  }

  // --- The plan -------------------------------------------------------------

  void plan(const std::map<std::size_t, Excluded>& excluded) {
    // Starts from nothing each time, so calling it again with more excluded sites replaces the
    // earlier plan instead of adding to it.
    changed_.clear();
    refused_ = false;
    for (std::size_t f = 0; f < analysis_.files.size(); ++f) {
      const SourceFile& file = analysis_.files[f];
      const auto found = excluded.find(f);
      FileFix fix = fix_file(
          file, since_, request_.package.tollgate_crates, request_.context,
          found == excluded.end() ? Excluded{} : found->second);
      // Gathered over all files, before the skip below, so it reflects every file of this plan.
      refused_ = refused_ || !fix.refused.empty();
      // A file whose text stays the same is still kept when it has refused changes, because
      // `report_refused` reads them from `changed_`.
      if (fix.fixed == file.text && fix.refused.empty()) continue;
      changed_.push_back(Changed{f, shown(file.path), std::move(fix)});
    }
  }

  void report_refused() {
    for (const Changed& c : changed_) {
      for (const FixChange& change : c.fix.refused) {
        std::fprintf(stderr,
                     "error: cannot prove that fixing `%s` on `%s` (%s) "
                     "leaves every compiler from %s on the same code: left "
                     "as it is\n",
                     change.what.c_str(), change.item.c_str(),
                     where(c, change.item_lo).c_str(),
                     release_name(since_).c_str());
      }
    }
    drop_unchanged();
  }

  // Afterwards `changed_` holds only files whose text really differs, which is what the diff, the
  // summary and the test for an empty plan rely on.
  void drop_unchanged() {
    std::vector<Changed> kept;
    for (Changed& c : changed_) {
      if (c.fix.fixed != original(c)) kept.push_back(std::move(c));
    }
    changed_ = std::move(kept);
  }

  std::string where(const Changed& c, std::uint32_t offset) const {
    const std::string& text = original(c);
    const auto line = std::count(text.begin(), text.begin() + offset, '\n') + 1;
    return c.shown + ":" + std::to_string(line);
  }

  void summarize(const char* verb) const {
    for (const Changed& c : changed_) {
      std::string line = std::string("    ") + verb + " " + c.shown + ":";
      bool first = true;
      for (const FixChange& change : c.fix.changes) {
        line += (first ? " " : "; ") + describe_change(change);
        first = false;
      }
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }

  // --- Writing --------------------------------------------------------------

  // Every file to change may be written, judged from its mode bits: a
  // read-only file stops the run before anything is written.
  bool writable() const {
    // The loop goes on after a failure, so that one run names every file that stands in the way.
    bool ok = true;
    constexpr fs::perms WRITE = fs::perms::owner_write |
                                fs::perms::group_write |
                                fs::perms::others_write;
    for (const Changed& c : changed_) {
      std::error_code error;
      const fs::perms perms =
          fs::status(analysis_.files[c.file].path, error).permissions();
      // One write bit of any class is enough here. The bits do not prove that this process may
      // write, so `write_texts` still has to handle a failure.
      if (error || (perms & WRITE) == fs::perms::none) {
        std::fprintf(stderr, "error: %s is read-only\n", c.shown.c_str());
        ok = false;
      } else if (const std::optional<std::string> outside =
                     outside_package(analysis_.files[c.file].path)) {
        // Version control guards the package's folder only.
        std::fprintf(stderr,
                     "error: %s is %s, outside the package's folder, which "
                     "version control does not guard here\n",
                     c.shown.c_str(), outside->c_str());
        ok = false;
      }
    }
    if (!ok) std::fputs("tollgate: no file was changed\n", stderr);
    return ok;
  }

  // Where `path` leads when that is outside the package's folder (through
  // a symbolic link or a `#[path]` going up).
  std::optional<std::string> outside_package(const std::string& path) const {
    std::error_code error;
    // Resolves symbolic links first, so a link inside the folder is judged by where it leads.
    // Against `/w/p`, the target `/w/p/src/a.rs` becomes `src/a.rs` and is inside, while
    // `/w/q/a.rs` becomes `../q/a.rs` and is outside.
    const fs::path target = fs::weakly_canonical(path, error);
    const fs::path dir = fs::weakly_canonical(package_dir(), error);
    if (error) return std::nullopt;
    const fs::path relative = target.lexically_relative(dir);
    if (!relative.empty() && *relative.begin() != "..") return std::nullopt;
    return target.string();
  }

  // Writes `text` over `path` through a temporary file in its folder, with
  // its permissions.
  static bool write_atomically(const std::string& path,
                               const std::string& text) {
    std::error_code error;
    // Renaming over a symbolic link would replace the link itself. Resolving it first keeps the
    // link and replaces the file behind it.
    const fs::path target = fs::weakly_canonical(path, error);
    if (error) return false;
    const fs::perms perms = fs::status(target, error).permissions();
    if (error) return false;
    fs::path temporary;
    // Counts up until a name is free, so `lib.rs` gets `.lib.rs.tollgate-0`, then `-1` and so on.
    // The name lies in the target's own folder because a rename cannot cross file systems.
    for (int n = 0;; ++n) {
      temporary = target.parent_path() / ("." + target.filename().string() +
                                          ".tollgate-" + std::to_string(n));
      if (!fs::exists(temporary, error)) break;
    }
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      // Closing flushes the buffer, so the stream has to be tested after it: a full disk may show
      // only here.
      out.close();
      if (!out) {
        fs::remove(temporary, error);
        return false;
      }
    }
    // The permissions are set before the rename, so the target never appears under its own name
    // with the temporary file's default ones.
    fs::permissions(temporary, perms, fs::perm_options::replace, error);
    if (!error) fs::rename(temporary, target, error);
    if (error) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
    return true;
  }

  // What each file should hold now: the fixed text of each changed one,
  // and the original of one written before that the plan no longer
  // changes.
  std::map<std::size_t, std::string> planned() const {
    // The originals go in first and the current plan overwrites them. A file written in an earlier
    // round whose only change is now excluded is no longer in `changed_`, and so gets its original
    // text back.
    std::map<std::size_t, std::string> texts;
    for (const auto& [file, text] : on_disk_) {
      texts[file] = analysis_.files[file].text;
    }
    for (const Changed& c : changed_) texts[c.file] = c.fix.fixed;
    return texts;
  }

  // Writes the files whose text differs from what they hold; on a failure
  // puts back what this call wrote.
  bool write_texts(const std::map<std::size_t, std::string>& texts) {
    std::map<std::size_t, std::string> previous;
    for (const auto& [file, text] : texts) {
      // A file missing from `on_disk_` has not been written by this run and is taken to hold the
      // text the analysis read.
      const auto held = on_disk_.find(file);
      const std::string& now =
          held == on_disk_.end() ? analysis_.files[file].text : held->second;
      // Skipping equal texts also leaves the file's modification time alone, which cargo looks at
      // to decide what to rebuild.
      if (now == text) continue;
      const std::string& path = analysis_.files[file].path;
      if (write_atomically(path, text)) {
        // `now` may refer to the entry of `on_disk_` that the next line overwrites, so the old
        // text has to be saved first.
        previous.emplace(file, now);
        on_disk_[file] = text;
        continue;
      }
      std::fprintf(stderr, "error: cannot write %s\n", shown(path).c_str());
      for (const auto& [back, old] : previous) {
        write_atomically(analysis_.files[back].path, old);
        on_disk_[back] = old;
      }
      std::fputs("tollgate: no file was changed\n", stderr);
      return false;
    }
    return true;
  }

  // --- Comparing with cargo check -------------------------------------------

  std::optional<std::vector<Diagnostic>> cargo_check() {
    // The status is not looked at: `cargo check` also fails when the code has errors, and those
    // arrive as records like any warning.
    int status = 0;
    const std::optional<std::string> out = capture_(
        {request_.cargo, "check", "--quiet", "--message-format", "json",
         "--all-targets", "--manifest-path", request_.manifest_path},
        status);
    if (!out) {
      std::fputs(
          "warning: cannot run `cargo check`: the fix is not compared with "
          "the package's warnings\n",
          stderr);
      return std::nullopt;
    }
    std::vector<Diagnostic> found;
    std::size_t start = 0;
    while (start < out->size()) {
      std::size_t end = out->find('\n', start);
      // The output holds one JSON record per line; the last one may lack its newline.
      if (end == std::string::npos) end = out->size();
      read_record(std::string_view(*out).substr(start, end - start), found);
      start = end + 1;
    }
    return found;
  }

  void read_record(std::string_view line, std::vector<Diagnostic>& out) const {
    // Cargo mixes other records into this stream, such as those for finished artifacts. Whatever
    // is not a compiler message, or not JSON, is skipped.
    const std::optional<json::Value> record = json::parse(line);
    if (!record || record->get("reason") == nullptr ||
        record->get("reason")->str() != "compiler-message") {
      return;
    }
    const json::Value* message = record->get("message");
    if (message == nullptr) return;
    Diagnostic d;
    d.level = message->get("level") ? message->get("level")->str() : "";
    if (d.level != "error" && d.level != "warning") return;
    if (const json::Value* code = message->get("code")) {
      if (code->get("code")) d.code = code->get("code")->str();
    }
    d.message = message->get("message") ? message->get("message")->str() : "";
    if (const json::Value* spans = message->get("spans")) {
      for (const json::Value& span : spans->items) {
        const json::Value* primary = span.get("is_primary");
        // Only the first primary span gives the place; the spans that merely add context are
        // passed over.
        if (primary == nullptr || !primary->boolean) continue;
        // Joining with an absolute `file_name` yields that name alone, so relative and absolute
        // names both work. The result is normalized because `literal_behind` compares paths as
        // plain strings.
        const fs::path file =
            fs::path(request_.workspace_root) /
            (span.get("file_name") ? span.get("file_name")->str() : "");
        d.file = file.lexically_normal().string();
        d.line_start = number(span.get("line_start"));
        d.line_end = number(span.get("line_end"));
        break;
      }
    }
    out.push_back(std::move(d));
  }

  static std::uint32_t number(const json::Value* value) {
    // 0 stands for an unknown line. Real lines start at 1, so such a diagnostic never matches the
    // span of a literal.
    if (value == nullptr || value->kind != json::Value::Kind::Number) return 0;
    return static_cast<std::uint32_t>(std::stoul(value->text));
  }

  // The diagnostics of `after` beyond those of `before`, by level, code and
  // message.
  static std::vector<Diagnostic> added(const std::vector<Diagnostic>& before,
                                       const std::vector<Diagnostic>& after) {
    // Counts instead of a plain set: with two equal warnings before and three after, the first two
    // use up the count and the third is returned. Lines are left out of the key because the fix
    // moves code, and an old warning on a new line would look new.
    std::map<DiagnosticKey, int> seen;
    for (const Diagnostic& d : before) ++seen[{d.level, d.code, d.message}];
    std::vector<Diagnostic> out;
    for (const Diagnostic& d : after) {
      int& n = seen[{d.level, d.code, d.message}];
      if (n > 0) {
        --n;
      } else {
        out.push_back(d);
      }
    }
    return out;
  }

  // One of each diagnostic: a file compiled for several targets reports
  // the same one for each.
  static std::vector<Diagnostic> distinct(std::vector<Diagnostic> all) {
    // Here the line does count, so the same message at two places of a file stays two diagnostics.
    // The first of each is kept, in order.
    std::set<std::tuple<std::string, std::string, std::uint32_t>> seen;
    std::vector<Diagnostic> out;
    for (Diagnostic& d : all) {
      if (seen.insert({d.message, d.file, d.line_start}).second) {
        out.push_back(std::move(d));
      }
    }
    return out;
  }

  // After writing: keeps each `cfg!` whose literal trips a new warning,
  // puts every file back when the fix adds an error.
  bool settle(const std::vector<Diagnostic>& before) {
    // Each round checks what is on disk, and writes again only if a literal has to go back to its
    // `cfg!`. Returning false means that the run has failed, after an undo or a failed write.
    for (int round = 0; round < 2; ++round) {
      const std::optional<std::vector<Diagnostic>> after = cargo_check();
      if (!after) return true;
      std::map<std::size_t, Excluded> keep;
      std::vector<Diagnostic> unexplained;
      // `before` is the state ahead of any change in both rounds, so the second check is not
      // measured against the first.
      for (const Diagnostic& d : distinct(added(before, *after))) {
        if (d.level == "error") return undo(d);
        if (literal_behind(d, keep)) {
          std::fprintf(stderr,
                       "note: kept a `tollgate::cfg!` at %s:%u: as a literal "
                       "it makes rustc warn: %s\n",
                       shown(d.file).c_str(), d.line_start, d.message.c_str());
        } else {
          unexplained.push_back(d);
        }
      }
      // The other warnings are printed only when no rewrite follows, since a rewrite can move the
      // lines they name.
      if (keep.empty()) {
        for (const Diagnostic& d : unexplained) {
          std::fprintf(stderr,
                       "warning: after the fix, rustc warns: %s (%s:%u)\n",
                       d.message.c_str(), shown(d.file).c_str(), d.line_start);
        }
        return true;
      }
      for (const auto& [file, sites] : keep) {
        // Sites are offsets in the original text, and every plan starts from that text, so those
        // of an earlier round stay valid and are added to.
        excluded_[file].insert(sites.begin(), sites.end());
      }
      plan(excluded_);
      // Excluding a site can leave a file with no change at all; without this the summary would
      // still list it.
      drop_unchanged();
      if (!write_texts(planned())) return false;
    }
    return true;
  }

  // Must run before `plan` is called again: the spans of the literals refer to the fixed text that
  // was just checked, and a new plan replaces them.
  bool literal_behind(const Diagnostic& d,
                      std::map<std::size_t, Excluded>& keep) const {
    bool found = false;
    for (const Changed& c : changed_) {
      const fs::path path =
          fs::path(analysis_.files[c.file].path).lexically_normal();
      if (path.string() != d.file) continue;
      for (const auto& [site, lines] : c.fix.literals) {
        if (lines.first <= d.line_end && d.line_start <= lines.last) {
          keep[c.file].insert(site);
          found = true;
        }
      }
    }
    return found;
  }

  // Restores every file this run has written, including those of earlier rounds. It returns false
  // even when that succeeds, so that the run ends with exit code 1.
  bool undo(const Diagnostic& d) {
    std::fprintf(stderr,
                 "error: after the fix, rustc reports an error it did not "
                 "before: %s (%s:%u)\n",
                 d.message.c_str(), shown(d.file).c_str(), d.line_start);
    std::map<std::size_t, std::string> originals;
    for (const auto& [file, text] : on_disk_) {
      originals[file] = analysis_.files[file].text;
    }
    if (write_texts(originals)) {
      std::fputs("tollgate: every file is back as it was\n", stderr);
    }
    changed_.clear();
    return false;
  }

  const FixRequest& request_;
  const Capture& capture_;
  Release since_;
  // Holds the original texts, which the plans and the undo depend on; it must not be refreshed
  // after writing.
  Analysis analysis_;
  std::vector<Changed> changed_;
  // By file index, the sites to leave as they are; it grows over the rounds of `settle`.
  std::map<std::size_t, Excluded> excluded_;
  std::map<std::size_t, std::string> on_disk_;  // what the fix wrote
  // Set by the latest `plan` and turned into exit code 1 at the end.
  bool refused_ = false;
};

}  // namespace

namespace {

const char* suggestion_message(FixKind kind) {
  switch (kind) {
    case FixKind::RemoveItem: return "remove the item";
    case FixKind::ConstantCfg: return "write the literal";
    case FixKind::ApplyAttr: return "apply what it applies directly";
    case FixKind::NotCfg: return "write the `cfg` it amounts to";
    default: return "remove the attribute";
  }
}

bool is_dead_note(const Finding& finding) {
  // 22 is the length of the compared text, so both must change together. The wording has to match
  // the note of the check exactly, or no quick fix is attached.
  return finding.level == Level::Note &&
         finding.message.compare(0, 22, "this selector holds on") == 0;
}

// The `cfg!` calls that would become the whole condition of a `while`:
// as `while true` they trip rustc's `while_true`, which `fix` finds by
// running `cargo check`, and an editor's quick fix cannot.
Excluded while_conditions(const Tokens& t,
                          const std::vector<FixChange>& changes) {
  Excluded sites;
  for (const FixChange& change : changes) {
    // A `cfg!` that becomes `false` is left in, as `while_true` concerns only `true`. A change
    // marked `literal` is expected to have at least one edit.
    if (!change.literal || change.edits[0].text != "true") continue;
    // Tokens stand in the order of their starts.
    const auto starting = [&](std::uint32_t at) {
      return static_cast<std::size_t>(
          std::lower_bound(t.begin(), t.end(), at,
                           [](const Token& token, std::uint32_t lo) {
                             return token.lo < lo;
                           }) -
          t.begin());
    };
    // The search gives the first token that starts at or after the offset, or the end of the list,
    // hence the bounds tests below.
    const std::size_t i = starting(change.site.lo);
    const std::size_t next = starting(change.site.hi);
    const bool after_while =
        i > 0 && i < t.size() && t[i].lo == change.site.lo &&
        t[i - 1].kind == TokenKind::Ident && t[i - 1].text == "while";
    // A brace right after the call shows that the call is the whole condition: `while cfg!(..) {`
    // is caught, `while cfg!(..) && x {` is not.
    if (after_while && next < t.size() && t[next].kind == TokenKind::Group &&
        t[next].delim == Delim::Brace) {
      sites.insert(change.site.lo);
    }
  }
  return sites;
}

}  // namespace

void attach_quick_fixes(Analysis& analysis, const std::set<std::string>& crates,
                        const MacroContext& context) {
  // Grouping by file lets one fix serve all notes of that file. The pointers stay valid because
  // `analysis.findings` is not resized here.
  std::map<std::size_t, std::vector<Finding*>> notes;
  for (Finding& finding : analysis.findings) {
    if (is_dead_note(finding)) notes[finding.primary.file].push_back(&finding);
  }
  for (const auto& [file, findings] : notes) {
    const SourceFile& source = analysis.files[file];
    const Release since = analysis.range.since;
    FileFix fix = fix_file(source, since, crates, context, {});
    const Excluded whiles = while_conditions(source.tokens, fix.changes);
    // The fix is computed anew without those sites, so that the remaining changes are again proven
    // together.
    if (!whiles.empty()) fix = fix_file(source, since, crates, context, whiles);
    for (Finding* finding : findings) {
      for (const FixChange& change : fix.changes) {
        // A note and a change belong together when they start at the same byte. Refused changes
        // are not in this list, so their notes get no suggestion.
        if (change.site.lo != finding->primary.range.lo) continue;
        Suggestion suggestion{suggestion_message(change.kind), {}};
        for (const FixEdit& edit : change.edits) {
          // The ranges refer to the analyzed source text, not to the fixed one.
          suggestion.edits.push_back(
              Label{file, ByteRange{edit.lo, edit.hi}, edit.text});
        }
        finding->suggestion = std::move(suggestion);
      }
    }
  }
}

std::string describe_change(const FixChange& c) {
  switch (c.kind) {
    case FixKind::RemoveItem:
      return "removed `" + c.item + "` (`" + c.what + "`)";
    case FixKind::RemoveGate:
      return "removed `" + c.what + "` from `" + c.item + "`";
    case FixKind::ApplyAttr:
      return "applied `" + c.what + "` to `" + c.item + "`";
    case FixKind::DropAttr:
      return "removed `" + c.what + "` from `" + c.item + "`";
    case FixKind::ConstantCfg:
      // Reads the literal from the first edit, so a `ConstantCfg` change must have one.
      return "`" + c.what + "` is `" + c.edits[0].text + "`";
    case FixKind::NotCfg:
      return "`" + c.what + "` on `" + c.item + "` became `cfg(not(..))`";
    case FixKind::DropTerms:
      return "dropped constant terms of `" + c.what + "` on `" + c.item + "`";
    case FixKind::RemoveUse: return "removed the import of " + c.what;
  }
  // Reached only for a value outside the enumeration, since each enumerator returns above.
  return "";
}

int run_fix(const FixRequest& request, const Capture& capture) {
  // The object lives for this one call, so no plan or record of written files carries over to the
  // next.
  return FixRun(request, capture).run();
}

}  // namespace tollgate::tool
