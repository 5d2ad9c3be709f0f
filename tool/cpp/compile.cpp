// Compiling the views of a package in scratch copies.
//
// A view's copy lives at <target>/tollgate/<package>/view-N/root/<the
// package's absolute path>. Every directory above the package there holds
// links to the original's other entries, so that whatever the package
// reaches by a relative path (path dependencies, its workspace and its
// `workspace = true` keys, `include_*!` files and what a build script reads
// outside it) resolves to the original. Only the package itself is copied,
// and the workspace's lock file, which cargo rewrites.
#include "compile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include "gates.h"
#include "json.h"
#include "preview.h"
#include "views.h"

namespace tollgate::tool {

namespace {

namespace fs = std::filesystem;

// Bounds the recursion of copy_package, which follows links to directories and would otherwise go
// round for ever in a link that leads back above itself. The package's own directory is depth 0,
// so entries down to depth 32 are read and deeper directories are skipped without a message.
constexpr int MAX_COPY_DEPTH = 32;

std::string release_name(Release release) {
  return "1." + std::to_string(release.minor) +
         (release.patch && *release.patch != 0
              ? "." + std::to_string(*release.patch)
              : "");
}

// Strict order by minor, then patch, an absent patch counting as 0: 1.69.5 is older than 1.70, but
// 1.70 and 1.70.0 are not older than each other.
bool older(Release a, Release b) {
  return std::make_pair(a.minor, a.patch.value_or(0)) <
         std::make_pair(b.minor, b.patch.value_or(0));
}

// The text of a file the package's reader read, or nothing.
std::optional<std::string> text_of(FileRead read) {
  // The read came by value, so its text can be moved out instead of copied.
  if (auto* file = std::get_if<FileText>(&read)) return std::move(file->text);
  return std::nullopt;
}

// Nothing means the file could not be opened, which write_if_changed must tell from an empty file.
// Binary mode keeps the line endings, as the text is compared byte for byte with what is to be
// written.
std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes only what changed, so that cargo's fingerprints of an unchanged
// view stay fresh.
// Whether nothing on the way from `mirror` down to `path` is a link: the
// links in a scratch copy lead to the original, which is never written.
bool apart_from_originals(const fs::path& path, const fs::path& mirror) {
  std::error_code error;
  fs::path at = mirror;
  // Each prefix of the path is tested, not just its end, because a link at any directory on the
  // way would carry a write over to the original. symlink_status looks at the link itself where
  // status would follow it. A part that does not exist yet is no link and passes, so new files can
  // be created.
  for (const fs::path& part : path.lexically_relative(mirror)) {
    if (part == "..") return false;
    at /= part;
    if (fs::is_symlink(fs::symlink_status(at, error))) return false;
  }
  return true;
}

void write_if_changed(const fs::path& path, const std::string& text,
                      const fs::path& mirror) {
  // A missing file reads as nothing, which differs from any text, so even an empty file gets
  // created. The link test stands first, so that nothing behind a link is read or written.
  if (!apart_from_originals(path, mirror) || read_text(path) == text) return;
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void copy_if_changed(const fs::path& from, const fs::path& to,
                     const fs::path& mirror) {
  std::error_code error;
  // Same guard as in write_if_changed: a destination that passes through a link is left alone.
  if (!apart_from_originals(to, mirror)) return;
  // What cargo rewrites in the copy (the lock file) is copied again only
  // when the original changes.
  if (fs::exists(to, error) &&
      fs::last_write_time(to, error) >= fs::last_write_time(from, error)) {
    return;
  }
  fs::create_directories(to.parent_path(), error);
  // Without overwrite_existing copy_file would fail on a copy that has gone out of date. The fresh
  // copy gets a modification time of now, which is what the time test above relies on at the next
  // run.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

// `path` below `dir`, or nothing.
std::optional<fs::path> below(const fs::path& path, const fs::path& dir) {
  // The comparison is by the letters of the paths and does not follow links; only `path` is
  // normalized, so `dir` must come in normal form. Below /w/app, /w/app/src/lib.rs gives
  // src/lib.rs and /w/app itself gives ".", while /w/other gives ../other and so nothing.
  const fs::path relative = path.lexically_normal().lexically_relative(dir);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  return relative;
}

// --- The manifest
// ------------------------------------------------------------------

std::string trim(std::string_view text) {
  // The carriage return is among the trimmed characters so that lines of a file with CRLF endings
  // compare equal to plain ones, getline having removed only the line feed.
  const std::size_t lo = text.find_first_not_of(" \t\r");
  if (lo == std::string_view::npos) return "";
  const std::size_t hi = text.find_last_not_of(" \t\r");
  return std::string(text.substr(lo, hi - lo + 1));
}

std::string unquote(std::string text) {
  // The length test keeps a lone quote character from counting as both its opening and its closing
  // quote. One pair is removed, and only when both ends match.
  if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') &&
      text.back() == text[0]) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// The key a line of a table sets: `tollgate` in `tollgate = ..` and in
// `tollgate.workspace = true`.
std::string line_key(const std::string& line) {
  // Whichever of `=` and `.` comes first ends the key. A line with neither, such as a blank one or
  // the closing bracket of a list, gives the empty key.
  const std::size_t end = line.find_first_of("=.");
  if (end == std::string::npos) return "";
  return unquote(trim(std::string_view(line).substr(0, end)));
}

// Brackets opened less brackets closed on one line, leaving out those in double quotes or after a
// `#`. `tollgate = { version = "1", features = [` gives 2, so scratch_manifest knows that the
// entry goes on until later lines bring the sum back to 0.
int depth_change(const std::string& line) {
  int depth = 0;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '#') break;
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
  }
  return depth;
}

bool is_dependency_table(const std::string& header) {
  // The header has to end in the word, which takes in `dev-dependencies`, `workspace.dependencies`
  // and `target.'cfg(unix)'.dependencies` as well, but not `dependencies.NAME`, which
  // dependency_of_header handles.
  const std::size_t at = header.rfind("dependencies");
  return at != std::string::npos &&
         header.compare(at, std::string::npos, "dependencies") == 0;
}

// The dependency a `[dependencies.NAME]` header opens, or "".
std::string dependency_of_header(const std::string& header) {
  const std::size_t at = header.rfind("dependencies.");
  if (at == std::string::npos) return "";
  // 13 is the length of "dependencies.". As the last occurrence is taken,
  // `target.'cfg(unix)'.dependencies.util` gives `util` too.
  return unquote(trim(header.substr(at + 13)));
}

// `path = "x"` made absolute from `dir` where x is relative.
std::string absolute_paths(const std::string& line, const std::string& dir) {
  std::string out = line;
  std::size_t at = 0;
  while ((at = out.find("path", at)) != std::string::npos) {
    // `path` has to be a whole key: in `subpath` or `my-path` the character before it belongs to
    // the same word, and those are passed over.
    const bool word_start =
        at == 0 || !(std::isalnum(static_cast<unsigned char>(out[at - 1])) ||
                     out[at - 1] == '_' || out[at - 1] == '-');
    std::size_t k = at + 4;
    while (k < out.size() && (out[k] == ' ' || out[k] == '\t')) ++k;
    // The word may also stand inside a value or a longer key; only one followed by an equals sign
    // is taken as the key.
    if (!word_start || k >= out.size() || out[k] != '=') {
      at += 4;
      continue;
    }
    ++k;
    while (k < out.size() && (out[k] == ' ' || out[k] == '\t')) ++k;
    // From here `k` is the opening quote and `close` the closing one, so the value is what lies
    // strictly between them.
    const std::size_t close = k < out.size() && out[k] == '"'
                                  ? out.find('"', k + 1)
                                  : std::string::npos;
    if (close == std::string::npos) break;
    const std::string value = out.substr(k + 1, close - k - 1);
    // A backslash starts an escape in a double-quoted TOML string, so such a value is not the path
    // as it reads and stays as written. Absolute and empty values need no change.
    if (!value.empty() && !fs::path(value).is_absolute() &&
        value.find('\\') == std::string::npos) {
      // With `dir` /w/app, `path = "../util"` becomes `path = "/w/util"`.
      const std::string absolute =
          (fs::path(dir) / value).lexically_normal().generic_string();
      out.replace(k + 1, value.size(), absolute);
      // The search goes on behind the inserted text, so that a directory whose own name contains
      // "path" is not looked at again.
      at = k + 1 + absolute.size();
    } else {
      at = close;
    }
  }
  return out;
}

// A feature's list without the entries that name a removed dependency.
std::string without_features_of(const std::string& line,
                                const std::set<std::string>& keys) {
  std::string out = line;
  for (std::size_t at = out.find('"'); at != std::string::npos;) {
    const std::size_t close = out.find('"', at + 1);
    if (close == std::string::npos) break;
    std::string entry = out.substr(at + 1, close - at - 1);
    // Reduces every way of naming a dependency to its bare name: `dep:tollgate`, `tollgate/std`
    // and `tollgate?/std` all give `tollgate`, which is then looked up in the removed keys.
    if (entry.compare(0, 4, "dep:") == 0) entry.erase(0, 4);
    const std::string name = entry.substr(0, entry.find_first_of("?/"));
    // Only a string to the right of the equals sign is an entry of the list; a quoted feature name
    // to the left of it is the key and must stay.
    if (keys.count(name) && at > out.find('=')) {
      // The comma and spaces after the entry go with it, or the list would be left with two commas
      // in a row. If the last entry goes, `["a", "dep:tollgate"]` becomes `["a", ]`, and TOML
      // allows that trailing comma.
      std::size_t end = close + 1;
      while (end < out.size() && (out[end] == ' ' || out[end] == ',')) ++end;
      out.erase(at, end - at);
      // The rest of the line has moved up to `at`, so the next entry is searched for from the same
      // place and not from the old closing quote.
      at = out.find('"', at);
    } else {
      at = out.find('"', close + 1);
    }
  }
  return out;
}

// --- Messages
// ----------------------------------------------------------------------

struct Place {
  std::string path;  // the original file's
  std::uint32_t lo;  // in the view's text
  std::uint32_t hi;
};

// One record of cargo's that message_of kept. `error` and `other_lint` are not both set; when
// neither is, the record is an `incompatible_msrv` finding.
struct Message {
  bool error;
  bool other_lint;  // not reported, but it may be why clippy failed
  std::string code;
  std::string text;
  // Empty when the first primary span, followed out through its macro expansions, does not reach a
  // file of the package; collect() then reports the message at the manifest.
  std::optional<Place> place;
  std::string rendered;
};

// An absent value counts as 0, and so does text that does not start with a number, as strtoul
// returns 0 for it.
std::uint32_t number_of(const json::Value* value) {
  if (value == nullptr) return 0;
  return static_cast<std::uint32_t>(
      std::strtoul(value->text.c_str(), nullptr, 10));
}

// Where a view's files are, and where the originals.
struct Scratch {
  fs::path view_dir;  // view-N
  fs::path mirror;    // view-N/root
  fs::path package_dir;
  fs::path workspace_root;
  std::string feature;  // the view's own, see with_view_feature

  fs::path in_mirror(const fs::path& original) const {
    // relative_path drops the leading root: /w/app becomes <mirror>/w/app. Joined as it is, an
    // absolute path would replace the mirror altogether, and writes would go to the original.
    return mirror / original.relative_path();
  }

  // The original of a path cargo reported, relative ones from the
  // workspace's root.
  fs::path original_of(const std::string& reported) const {
    fs::path path(reported);
    // With workspace root /w, a reported app/src/lib.rs is first placed at
    // <mirror>/w/app/src/lib.rs, then cut to w/app/src/lib.rs and returned as /w/app/src/lib.rs. A
    // path outside the mirror, such as a source of the standard library, comes back only
    // normalized.
    if (path.is_relative()) path = in_mirror(workspace_root) / path;
    const std::optional<fs::path> inside = below(path, mirror);
    if (!inside) return path.lexically_normal();
    return (fs::path("/") / *inside).lexically_normal();
  }
};

std::optional<Place> place_of(const json::Value& span, const Scratch& scratch) {
  // Goes from a span to the place of the macro call that produced it, as long as the span lies
  // outside the package. An error inside another crate's macro is thus shown at the package's own
  // call of it. The offsets are still those of the view's text.
  for (const json::Value* s = &span; s != nullptr;) {
    const fs::path original = scratch.original_of(
        s->get("file_name") ? s->get("file_name")->str() : "");
    if (below(original, scratch.package_dir)) {
      return Place{original.string(), number_of(s->get("byte_start")),
                   number_of(s->get("byte_end"))};
    }
    const json::Value* expansion = s->get("expansion");
    s = expansion != nullptr ? expansion->get("span") : nullptr;
  }
  return std::nullopt;
}

// A record of cargo's that speaks of the scratch package: an error, or an
// `incompatible_msrv` warning.
std::optional<Message> message_of(std::string_view line,
                                  const Scratch& scratch) {
  const std::optional<json::Value> record = json::parse(line);
  // Cargo writes other kinds of records to the same stream, such as those for finished artifacts,
  // and lines that are not JSON may come between them; all of these are passed over.
  if (!record || record->get("reason") == nullptr ||
      record->get("reason")->str() != "compiler-message") {
    return std::nullopt;
  }
  const json::Value* target = record->get("target");
  const json::Value* message = record->get("message");
  // The target's source has to lie in the scratch copy of the package, which leaves out messages
  // about dependencies and other members of the workspace.
  if (target == nullptr || message == nullptr ||
      !below(fs::path(target->get("src_path") ? target->get("src_path")->str()
                                              : ""),
             scratch.in_mirror(scratch.package_dir))) {
    return std::nullopt;
  }
  const std::string level =
      message->get("level") ? message->get("level")->str() : "";
  const json::Value* code = message->get("code");
  const std::string code_text =
      code && code->get("code") ? code->get("code")->str() : "";
  // clippy's other lints stay out, whatever level the package sets them to;
  // `incompatible_msrv` is reported as what it is, `deny(warnings)` or not.
  const bool msrv = code_text == "clippy::incompatible_msrv";
  const bool other_lint = !msrv && code_text.compare(0, 8, "clippy::") == 0;
  const bool error = !msrv && !other_lint && level == "error";
  // Plain compiler warnings end here. Other clippy lints are kept although they are not reported:
  // a package that denies one in its source makes clippy fail, and without the record collect()
  // would take that for a build that never got as far as compiling.
  if (!error && !msrv && !other_lint) return std::nullopt;
  Message out{error,
              other_lint,
              code_text,
              message->get("message") ? message->get("message")->str() : "",
              std::nullopt,
              message->get("rendered") ? message->get("rendered")->str() : ""};
  if (const json::Value* spans = message->get("spans")) {
    for (const json::Value& span : spans->items) {
      const json::Value* primary = span.get("is_primary");
      // The first primary span decides the place; secondary spans only add labels and may point to
      // unrelated code.
      if (primary == nullptr || !primary->boolean) continue;
      out.place = place_of(span, scratch);
      break;
    }
  }
  return out;
}

// What one run of clippy on one view gave.
struct ViewRun {
  // Zero for success, positive for a failed run, and negative when the command could not be run at
  // all.
  int status = 0;
  std::vector<Message> messages;
  std::string stderr_text;
};

// --- The report
// --------------------------------------------------------------------

// A gate as written, `since(1.70)` in `#[tg::since(1.70)]`, and where it
// stands.
std::pair<std::string, ByteRange> written(const SourceFile& file,
                                          const Gate& gate) {
  const Tokens& t = file.tokens;
  std::uint32_t name = 0;
  std::uint32_t last = 0;
  // `name` and `last` are token indexes, and the result runs from the start of the one to the end
  // of the other. The token just before the arguments stands for their whole group, so its end
  // takes in the closing parenthesis; the gate's name is the token before that.
  if (gate.args) {
    last = gate.args->begin - 1;  // the group of the arguments
    name = last - 1;
  } else {
    for (std::uint32_t i = 0; i < t.size() && t[i].lo < gate.call_site.hi;
         ++i) {
      if (t[i].lo >= gate.call_site.lo && t[i].kind == TokenKind::Ident) {
        // Each identifier inside the call site replaces the one before, so the last segment of a
        // path remains and the prefix is left out of the text.
        name = last = i;
      }
    }
  }
  const ByteRange at{t[name].lo, t[last].hi};
  return {file.text.substr(at.lo, at.hi - at.lo), at};
}

// The first gate written on the item of `file` that starts at `lo`, read
// with the tollgate names of its module; one that keeps or drops before an
// `attr`.
std::optional<std::pair<std::string, ByteRange>> own_gate(
    const SourceFile& file, std::uint32_t lo,
    const std::set<std::string>& crates, const MacroContext& context) {
  if (file.failure) return std::nullopt;
  const Tokens& t = file.tokens;
  using Names = std::shared_ptr<const TollgateNames>;
  // The names in force are gathered per module and shared by pointer, so that going down into an
  // item that is not a module hands on the same set without building or copying it.
  const auto names_of = [&](const Item& module) {
    return std::make_shared<const TollgateNames>(
        TollgateNames::of_module(t, module, crates));
  };
  // Down the one path of items that holds `lo`, without recursion.
  std::pair<const Item*, Names> at{&file.root, names_of(file.root)};
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (const Item& child : at.first->children) {
      // Items without tokens are skipped before their first and last token are looked at. Of the
      // others, only the one whose text contains `lo` can lead to the item sought.
      if (child.end <= child.start || lo < t[child.first].lo ||
          lo >= t[child.last].hi) {
        continue;
      }
      // A statement may start at the same offset as the item it holds, so it is not taken as the
      // answer but gone into like any other parent.
      if (t[child.first].lo == lo && child.kind != ItemKind::Statement) {
        // The attributes are read with the names of the enclosing module, also when the item is
        // itself a module: they stand outside it, where its own imports do not apply.
        const std::vector<Gate> gates =
            read_gates(t, child.attributes, *at.second, context);
        const Gate* best = nullptr;
        for (const Gate& gate : gates) {
          // The first gate with a selector is taken, and gives way only to the first one that
          // keeps(). After that the choice does not change, whatever follows.
          if (gate.selector && (!best || (gate.keeps() && !best->keeps()))) {
            best = &gate;
          }
        }
        if (!best) return std::nullopt;
        return written(file, *best);
      }
      at = {&child, child.kind == ItemKind::Mod ? names_of(child) : at.second};
      deeper = true;
      break;
    }
  }
  return std::nullopt;
}

// The names a message quotes: `needs_new` in "cannot find function
// `needs_new` in this scope".
std::vector<std::string> quoted_names(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = text.find('`'); at != std::string::npos;) {
    const std::size_t close = text.find('`', at + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(at + 1, close - at - 1);
    const std::size_t colons = name.rfind("::");
    // Only the last segment of a path stays, so `crate::util::needs_new` can be matched with an
    // item known by its bare name.
    if (colons != std::string::npos) name.erase(0, colons + 2);
    out.push_back(name);
    // Starts behind the closing backtick, which would otherwise be taken as the opening one of the
    // text between two names.
    at = text.find('`', close + 1);
  }
  return out;
}

// The path at `offset` as written, its last segment: `is_some_and` in
// `Option::is_some_and(..)`.
std::string name_at(const std::string& text, std::uint32_t offset) {
  // `offset` must not lie beyond the end of the text, where substr throws. When no name starts
  // there the result is empty, and report_msrv writes "this" instead.
  std::size_t end = offset;
  while (end < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[end])) ||
          text[end] == '_' || text[end] == ':')) {
    ++end;
  }
  std::string path = text.substr(offset, end - offset);
  const std::size_t colons = path.rfind("::");
  if (colons != std::string::npos) path.erase(0, colons + 2);
  return path;
}

// `1.70.0` in "but this item is stable since `1.70.0`".
std::optional<Release> stable_since(const std::string& text) {
  // Depends on the wording of clippy's message. If the marker or its closing backtick is not found
  // there is no release, and report_msrv gives no finding.
  const std::string marker = "stable since `";
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t close = text.find('`', at + marker.size());
  if (close == std::string::npos) return std::nullopt;
  return parse_release(
      text.substr(at + marker.size(), close - at - marker.size()));
}

// Compiles each view of one package and turns what clippy says into findings of the analysis.
// compile() is the one entry: for each view it writes the copy, runs clippy and collects the
// messages under keys, and at the end reports once, when it is known which views share a finding.
// It keeps references to its arguments, so these have to outlive it.
class Compiler {
 public:
  Compiler(Analysis& analysis, const CompilePackage& package,
           const CompileOptions& options, const RunLines& run,
           const ReadFile& read)
      : analysis_(analysis),
        package_(package),
        options_(options),
        run_(run),
        read_(read),
        package_dir_(fs::path(package.manifest_path).parent_path()) {}

  void compile() {
    PreviewOptions preview;
    preview.lint_allowance = false;
    preview.tollgate_imports = false;
    preview.msrv_attributes = false;
    views_ = views_of(analysis_, package_.crates, options_.context, preview);
    // Kept for report_msrv, which splits the compilers again with a few more mentions added. Taken
    // before any run, as collecting may add files to the analysis.
    mentions_ = package_mentions(analysis_, package_.crates, options_.context);
    const fs::path base =
        fs::path(package_.target_directory) / "tollgate" / package_.name;
    for (std::size_t v = 0; v < views_.views.size(); ++v) {
      const fs::path dir = base / ("view-" + std::to_string(v + 1));
      // Directory and feature are numbered from 1, the index `v` from 0. The number in the feature
      // makes it different for each view.
      const Scratch scratch{dir, dir / "root", package_dir_,
                            fs::path(package_.workspace_root),
                            "__tollgate_view_" + std::to_string(v + 1)};
      write_view(views_.views[v], scratch);
      collect(v, scratch, run_view(scratch, false));
    }
    // Has to wait for the last view: a finding names all compilers it holds for, and its set of
    // views is filled in run by run.
    report();
  }

 private:
  // --- Writing a view

  void write_view(const View& view, const Scratch& scratch) {
    // Comes first, as it makes real directories of everything above the package in the mirror; the
    // later writes refuse to go through a link.
    link_ancestors(scratch);
    // Files whose text comes from the view. copy_package must leave them out: copying the original
    // over them would make write_if_changed write them again on each run, and cargo would rebuild
    // an unchanged view.
    std::set<fs::path> written{
        fs::path(package_.manifest_path).lexically_normal()};
    for (const SourceFile& file : analysis_.files) {
      written.insert(fs::path(file.path).lexically_normal());
    }
    copy_package(package_dir_, scratch, written, 0);
    prune_stale(scratch);
    for (std::size_t f = 0; f < analysis_.files.size(); ++f) {
      const fs::path path(analysis_.files[f].path);
      // Files outside the package are reached through links to the originals and must not be
      // written.
      if (!below(path, package_dir_)) continue;
      write_if_changed(scratch.in_mirror(path), view.files[f].text,
                       scratch.mirror);
    }
    const std::optional<std::string> manifest =
        text_of(read_(package_.manifest_path));
    // The dependencies are taken out first and the view's feature is added to the result. A
    // manifest that cannot be read counts as empty.
    write_if_changed(
        scratch.in_mirror(package_.manifest_path),
        with_view_feature(
            scratch_manifest(manifest.value_or(""), package_.dependency_keys,
                             package_dir_.string()),
            scratch.feature),
        scratch.mirror);
    // Lies beside the mirror and not in it; run_view points clippy to it with CLIPPY_CONF_DIR. For
    // this file the view's directory is the boundary for the link check.
    write_if_changed(scratch.view_dir / "clippy.toml",
                     scratch_clippy_config(own_clippy_config(), view.lowest),
                     scratch.view_dir);
  }

  // Links to the other entries of every directory above the package.
  void link_ancestors(const Scratch& scratch) {
    std::error_code error;
    // The entry on the way down to the package, which stays a real directory while its neighbours
    // are linked. For /w/app, the copy of /w links everything but `app`, and the copy of /
    // everything but `w`.
    fs::path child = package_dir_;
    for (fs::path dir = package_dir_.parent_path();; dir = dir.parent_path()) {
      const fs::path copy = scratch.in_mirror(dir);
      fs::create_directories(copy, error);
      for (const fs::directory_entry& entry :
           fs::directory_iterator(dir, error)) {
        const fs::path name = entry.path().filename();
        if (entry.path() == child) continue;
        // A link would send cargo's changes through to the original lock file. When the package is
        // itself the workspace's root, copy_package brings the file along instead.
        if (dir == scratch.workspace_root && name == "Cargo.lock") {
          copy_if_changed(entry.path(), copy / name, scratch.mirror);
        } else if (!fs::exists(fs::symlink_status(copy / name, error))) {
          fs::create_symlink(entry.path(), copy / name, error);
        }
      }
      // The file system's root is its own parent, so it is handled once and then ends the loop. An
      // empty path ends it for a relative package directory.
      if (dir == dir.parent_path() || dir.empty()) break;
      child = dir;
    }
  }

  // The package's files but those `written` from the view.
  // Links inside the package are followed (no deeper than a real tree
  // goes), so that what the view writes lands in the copy.
  void copy_package(const fs::path& dir, const Scratch& scratch,
                    const std::set<fs::path>& written, int depth) {
    if (depth > MAX_COPY_DEPTH) return;
    std::error_code error;
    const fs::path target = fs::path(package_.target_directory);
    for (const fs::directory_entry& entry :
         fs::directory_iterator(dir, error)) {
      const fs::path& path = entry.path();
      const fs::path name = path.filename();
      // The target directory has to be skipped because the scratch copies lie in it and would be
      // copied into themselves. A directory merely named `target` is skipped only at the top of
      // the package; deeper down it may well be a module.
      if (name == ".git" || path == target ||
          (dir == package_dir_ && name == "target")) {
        continue;
      }
      if (entry.is_directory(error)) {
        copy_package(path, scratch, written, depth + 1);
      } else if (!written.count(path.lexically_normal())) {
        copy_if_changed(path, scratch.in_mirror(path), scratch.mirror);
      }
    }
  }

  // Removes what an earlier run copied and the original no longer has: a
  // module moved from x.rs to x/mod.rs must not be found twice.
  void prune_stale(const Scratch& scratch) const {
    std::error_code error;
    const fs::path copy = scratch.in_mirror(package_dir_);
    // The paths are gathered first and removed after the walk, as removing entries under a running
    // directory iterator could upset it.
    std::vector<fs::path> stale;
    for (auto it = fs::recursive_directory_iterator(copy, error);
         !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      const fs::path relative = it->path().lexically_relative(copy);
      // Cargo may have written a lock file in the copy where the original package has none, and
      // that one is to stay.
      if (it->path().filename() == "Cargo.lock") continue;
      if (!fs::exists(package_dir_ / relative, error)) {
        stale.push_back(it->path());
        // A stale directory is removed whole, so there is no need to list what is in it.
        it.disable_recursion_pending();
      }
    }
    for (const fs::path& path : stale) fs::remove_all(path, error);
  }

  // The text of the clippy configuration the package itself is checked
  // with: the nearest clippy.toml or .clippy.toml at or above it.
  std::string own_clippy_config() const {
    // When the variable is set it settles the matter: if its directory holds neither file the
    // configuration is empty, and the directories above the package are not searched.
    if (const char* dir = std::getenv("CLIPPY_CONF_DIR")) {
      for (const char* name : {"clippy.toml", ".clippy.toml"}) {
        if (auto text = read_text(fs::path(dir) / name)) return *text;
      }
      return "";
    }
    for (fs::path dir = package_dir_;; dir = dir.parent_path()) {
      for (const char* name : {"clippy.toml", ".clippy.toml"}) {
        if (auto text = read_text(dir / name)) return *text;
      }
      if (dir == dir.parent_path() || dir.empty()) return "";
    }
  }

  // --- Running clippy

  ViewRun run_view(const Scratch& scratch, bool nightly) {
    // A nightly through rustup, with nothing of this cargo's in its way.
    std::vector<std::string> argv =
        nightly ? std::vector<std::string>{"rustup", "run", "nightly", "cargo"}
                : std::vector<std::string>{options_.cargo};
    std::vector<std::string> env{"CLIPPY_CONF_DIR=" +
                                 scratch.view_dir.string()};
    if (nightly) env.insert(env.end(), {"CARGO", "RUSTC", "RUSTDOC"});
    // All views share one target directory, so dependencies that come out the same need not be
    // built again for each of them. `--all-targets` brings in tests, examples and benches.
    argv.insert(
        argv.end(),
        {"clippy", "--message-format=json", "--all-targets", "--manifest-path",
         scratch.in_mirror(package_.manifest_path).string(), "--target-dir",
         (fs::path(package_.target_directory) / "tollgate" / "target")
             .string()});
    // Turns on the feature that with_view_feature put in the manifest. Cargo tells builds with
    // different features apart, which matters because the views share a target directory.
    argv.insert(argv.end(), {"--features", scratch.feature});
    // The caller's arguments are for cargo and so have to stand before the `--`, after which
    // everything goes to the lint driver.
    argv.insert(argv.end(), options_.cargo_args.begin(),
                options_.cargo_args.end());
    // Only `incompatible_msrv` among clippy's lints.
    argv.insert(argv.end(),
                {"--", "-A", "clippy::all", "-A", "clippy::pedantic", "-A",
                 "clippy::nursery", "-A", "clippy::cargo", "-A",
                 "clippy::restriction", "-W", "clippy::incompatible_msrv"});
    ViewRun out;
    out.status = run_(
        argv, scratch.in_mirror(package_dir_).string(), env,
        [&](std::string_view line) {
          if (std::optional<Message> m = message_of(line, scratch)) {
            out.messages.push_back(std::move(*m));
          }
        },
        out.stderr_text);
    // The second run is made with `nightly` set and so cannot start a third.
    if (!nightly && needs_nightly(out)) {
      ViewRun on_nightly = run_view(scratch, true);
      // The nightly's answer counts only if it got as far as judging the code: it ran, it accepted
      // the features, and it either succeeded or gave errors. Where no nightly is installed the
      // command fails without any, and the first run is returned, whose E0554 makes collect() mark
      // the view as unchecked.
      if (!needs_nightly(on_nightly) && on_nightly.status >= 0 &&
          (on_nightly.status == 0 || has_errors(on_nightly))) {
        return on_nightly;
      }
    }
    return out;
  }

  // E0554 is the compiler's error for `#![feature]` on a release that is not a nightly.
  static bool needs_nightly(const ViewRun& run) {
    return std::any_of(run.messages.begin(), run.messages.end(),
                       [](const Message& m) { return m.code == "E0554"; });
  }

  static bool has_errors(const ViewRun& run) {
    return std::any_of(run.messages.begin(), run.messages.end(),
                       [](const Message& m) { return m.error; });
  }

  // --- Gathering what the views say

  struct Seen {
    // The message of the first view that gave the finding. Its `place` still holds offsets of that
    // view's text; `range` below has them for the original.
    Message message;
    std::size_t file;
    ByteRange range;
    // One entry for each view, true where the finding came up; classes_of turns it into compilers.
    std::vector<bool> views;
  };

  void collect(std::size_t v, const Scratch& scratch, const ViewRun& run) {
    if (needs_nightly(run)) {
      // Stays empty until the first such view, which is how report() knows whether there is
      // anything to say.
      if (unchecked_.empty()) unchecked_.resize(views_.views.size());
      unchecked_[v] = true;
      for (const Message& m : run.messages) {
        // The first place found in any view is kept, as one note is made for all of them.
        if (m.code == "E0554" && m.place && !feature_label_) {
          const std::size_t file = file_index(m.place->path);
          feature_label_ = Label{file, ByteRange{m.place->lo, m.place->hi}, ""};
          // A file that the view does not hold was not changed by it, so its offsets are right as
          // they are. In a view's file they are led back through the replaced pieces.
          if (file < views_.views[v].files.size()) {
            const std::vector<Replaced>& replaced =
                views_.views[v].files[file].replaced;
            feature_label_->range =
                ByteRange{original_offset(replaced, m.place->lo),
                          original_offset(replaced, m.place->hi)};
          }
        }
      }
      // A crate stopped at its features has not been judged, so none of this view's messages
      // becomes a finding.
      return;
    }
    // A failure without one message about the package means that cargo stopped earlier, for
    // instance over a dependency or the manifest. Denied lints do not end up here, as their
    // records are kept.
    if (run.status != 0 && run.messages.empty()) {
      unbuildable(v, scratch, run);
      return;
    }
    for (const Message& m : run.messages) {
      if (m.other_lint) continue;
      if (!m.place) {
        unplaced(v, m);
        continue;
      }
      const std::size_t file = file_index(m.place->path);
      ByteRange range{m.place->lo, m.place->hi};
      if (file < views_.views[v].files.size()) {
        const std::vector<Replaced>& replaced =
            views_.views[v].files[file].replaced;
        range = ByteRange{original_offset(replaced, range.lo),
                          original_offset(replaced, range.hi)};
      }
      // clippy names each view's MSRV; one finding is one API at one place.
      const std::optional<Release> since =
          m.error ? std::nullopt : stable_since(m.text);
      // Two views with MSRV 1.60 and 1.65 word the same lint differently but share the release it
      // is stable since, and so share a key. An error keeps its whole text in the key, since
      // different errors may stand at one place.
      const auto key = std::make_tuple(m.error, m.code,
                                       since ? release_name(*since) : m.text,
                                       file, range.lo, range.hi);
      auto [at, fresh] = seen_.emplace(
          key, Seen{m, file, range, std::vector<bool>(views_.views.size())});
      // seen_ is sorted by key; order_ remembers in which order the findings first came up.
      // emplace leaves an entry that is already there unchanged, so the first message stays.
      if (fresh) order_.push_back(key);
      at->second.views[v] = true;
    }
  }

  // The analysis's index of the file, added when no target reached it.
  std::size_t file_index(const std::string& path) {
    for (std::size_t f = 0; f < analysis_.files.size(); ++f) {
      if (analysis_.files[f].path == path) return f;
    }
    SourceFile file;
    file.path = path;
    file.text = text_of(read_(path)).value_or("");
    // The vector may move its elements here, so no reference to a file of the analysis may be held
    // across a call. Indexes stay valid, as files are only added at the end.
    analysis_.files.push_back(std::move(file));
    return analysis_.files.size() - 1;
  }

  // The place for findings that have none in the sources: the very start of the manifest.
  Label manifest_label() {
    return Label{
        file_index(
            fs::path(package_.manifest_path).lexically_normal().string()),
        ByteRange{0, 0}, ""};
  }

  std::string view_compilers(std::size_t v) const {
    return describe(views_.classes, views_.views[v].members);
  }

  // cargo's own error lines, and what follows each, up to a backtrace,
  // with the scratch copy's paths shown as the original's.
  static std::vector<std::string> cargo_errors(const std::string& text,
                                               const Scratch& scratch) {
    std::vector<std::string> out;
    const std::string mirror = scratch.mirror.string();
    std::istringstream lines(text);
    bool in_error = false;
    // At most 12 lines are kept. Everything from the first line that starts with "error" counts,
    // except blank lines, so that the causes cargo lists below it come along.
    for (std::string line; std::getline(lines, line) && out.size() < 12;) {
      if (line.compare(0, 5, "error") == 0) in_error = true;
      if (trim(line) == "stack backtrace:") break;
      if (!in_error || trim(line).empty()) continue;
      for (std::size_t at = line.find(mirror); at != std::string::npos;
           at = line.find(mirror, at)) {
        // Taking the mirror out of <mirror>/w/app/Cargo.toml leaves /w/app/Cargo.toml, the
        // original's path. The search goes on from the same position, where the rest of the line
        // now begins.
        line.erase(at, mirror.size());
      }
      out.push_back(line);
    }
    return out;
  }

  // Views that fail alike are one finding.
  void unbuildable(std::size_t v, const Scratch& scratch, const ViewRun& run) {
    std::vector<std::string> notes = cargo_errors(run.stderr_text, scratch);
    if (run.status < 0) {
      notes.insert(notes.begin(),
                   "`" + options_.cargo + " clippy` could not be run");
    }
    // The first note stands for the whole failure: views with the same one are merged, and the
    // notes and scratch directory of the first of them are shown.
    const std::string first = notes.empty() ? "" : notes[0];
    auto [at, fresh] = unbuildable_.emplace(
        first, Unbuildable{std::vector<bool>(views_.views.size()), notes,
                           scratch.view_dir.string()});
    if (fresh) unbuildable_order_.push_back(first);
    at->second.views[v] = true;
  }

  void report_unbuildable() {
    for (const std::string& key : unbuildable_order_) {
      const Unbuildable& u = unbuildable_.at(key);
      Finding finding;
      finding.level = Level::Error;
      finding.message = "cargo cannot build the code kept on " +
                        compilers_text(views_.classes, classes_of(u.views)) +
                        ", for reasons of its own (a scratch copy is in " +
                        u.dir + ")";
      finding.primary = manifest_label();
      finding.notes = u.notes;
      analysis_.findings.push_back(std::move(finding));
    }
  }

  void unplaced(std::size_t v, const Message& m) {
    Finding finding;
    finding.level = m.error ? Level::Error : Level::Warning;
    finding.code = m.code;
    // Not merged over views as placed messages are: each view that gives such a message adds a
    // finding of its own, naming that view's compilers.
    finding.message = m.text + " on " + view_compilers(v);
    finding.primary = manifest_label();
    finding.notes.push_back("outside the package; the compiler says:\n" +
                            m.rendered);
    analysis_.findings.push_back(std::move(finding));
  }

  // --- Reporting

  void report() {
    // The views judge gaps now.
    analysis_.findings.erase(
        std::remove_if(analysis_.findings.begin(), analysis_.findings.end(),
                       [](const Finding& f) { return f.gap; }),
        analysis_.findings.end());
    // A missing tollgate is looked for before other errors, since such a failure is due to how the
    // view is built. Everything that is not an error is an `incompatible_msrv` finding, as
    // collect() left out the other lints.
    for (const auto& key : order_) {
      const Seen& seen = seen_.at(key);
      if (seen.message.error && lacks_tollgate(seen.message)) {
        report_unseen(seen);
      } else if (seen.message.error) {
        report_error(seen);
      } else {
        report_msrv(seen);
      }
    }
    report_unbuildable();
    if (!unchecked_.empty()) {
      Finding finding;
      finding.level = Level::Note;
      finding.message =
          "the code kept on " +
          compilers_text(views_.classes, classes_of(unchecked_)) +
          " was not compiled: only a nightly builds it, and `rustup run "
          "nightly` runs none here";
      finding.primary = feature_label_ ? *feature_label_ : manifest_label();
      analysis_.findings.push_back(std::move(finding));
    }
    // Orders by file and position. Being stable, it leaves findings at the same place in the order
    // in which they were added.
    std::stable_sort(analysis_.findings.begin(), analysis_.findings.end(),
                     [](const Finding& a, const Finding& b) {
                       if (a.primary.file != b.primary.file) {
                         return a.primary.file < b.primary.file;
                       }
                       return a.primary.range.lo < b.primary.range.lo;
                     });
  }

  std::vector<bool> classes_of(const std::vector<bool>& views) const {
    std::vector<bool> out(views_.classes.size(), false);
    for (std::size_t v = 0; v < views.size(); ++v) {
      if (!views[v]) continue;
      for (std::size_t c = 0; c < out.size(); ++c) {
        // A class is in as soon as one of the marked views holds it. If view 1 holds classes 0 and
        // 1 and view 2 holds class 2, marking only view 1 gives true, true, false.
        out[c] = out[c] || views_.views[v].members[c];
      }
    }
    return out;
  }

  std::string compilers_text(const std::vector<CompilerClass>& classes,
                             const std::vector<bool>& members) const {
    if (!analysis_.range.only &&
        std::all_of(members.begin(), members.end(), [](bool m) { return m; })) {
      return "every compiler of the range";
    }
    return describe(classes, members);
  }

  // A gated item of that name that the failing compilers drop.
  const GatedItem* dropped_item(const std::vector<std::string>& names,
                                const std::vector<bool>& failing) const {
    for (const std::string& name : names) {
      for (const GatedItem& item : analysis_.gated) {
        // The name is the last word of the item's description: with "fn needs_new" it is
        // `needs_new`. Descriptions of a single word have no name to compare.
        const std::size_t space = item.what.rfind(' ');
        if (space == std::string::npos || item.what.substr(space + 1) != name) {
          continue;
        }
        for (std::size_t c = 0; c < failing.size(); ++c) {
          const Version v = views_.classes[c].representative;
          // An item is compiled only where all of its gates hold, so one that fails is enough to
          // drop it. One failing class that lacks the item is enough as well; its representative
          // answers for the whole class.
          if (failing[c] &&
              !std::all_of(item.gates.begin(), item.gates.end(),
                           [v](const Selector& s) { return s.eval(v); })) {
            return &item;
          }
        }
      }
    }
    return nullptr;
  }

  // A path into tollgate that the view does not resolve, having no
  // tollgate: one `check` did not see to expand it.
  bool lacks_tollgate(const Message& m) const {
    // Missing attributes and macros are known by their text, paths and imports by their codes.
    // These errors have many other causes, so the message must also quote a name of tollgate's, or
    // it is reported as an ordinary error.
    const bool unresolved =
        m.code == "E0433" || m.code == "E0432" ||
        m.text.compare(0, 21, "cannot find attribute") == 0 ||
        m.text.compare(0, 17, "cannot find macro") == 0;
    if (!unresolved) return false;
    const std::vector<std::string> names = quoted_names(m.text);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return package_.crates.count(n) > 0 || is_tollgate_macro(n);
    });
  }

  void report_unseen(const Seen& seen) {
    Finding finding;
    finding.level = Level::Note;
    finding.primary = Label{seen.file, seen.range, ""};
    finding.message =
        "tollgate is used here where `check` cannot see it (in a "
        "`macro_rules!` body, or in a file `include!` brings in): the views, "
        "built without tollgate, do not compile this code";
    analysis_.findings.push_back(std::move(finding));
  }

  void report_error(const Seen& seen) {
    const std::vector<bool> failing = classes_of(seen.views);
    std::string text = seen.message.text;
    const std::string scope = " in this scope";
    if (text.size() > scope.size() &&
        text.compare(text.size() - scope.size(), scope.size(), scope) == 0) {
      // The text is continued with " on " and the compilers, so "cannot find function `needs_new`
      // in this scope" is cut to "cannot find function `needs_new`" before that.
      text.erase(text.size() - scope.size());
    }
    Finding finding;
    finding.level = Level::Error;
    finding.code = seen.message.code;
    finding.primary = Label{seen.file, seen.range, ""};
    finding.message = text + " on " + compilers_text(views_.classes, failing);
    // The name is looked up in the untrimmed message. The addition is made only if the dropped
    // item carries a gate itself; an item dropped by a gate further out gives no text to quote
    // here.
    if (const GatedItem* item =
            dropped_item(quoted_names(seen.message.text), failing)) {
      const auto gate = own_gate(analysis_.files[item->file], item->range.lo,
                                 package_.crates, options_.context);
      if (gate) {
        finding.message += ", where `" + gate->first + "` drops it";
        finding.secondary.push_back(
            Label{item->file, gate->second, "drops it there"});
      }
    }
    analysis_.findings.push_back(std::move(finding));
  }

  // The innermost gated item around `range`, `cfg!` calls aside.
  const GatedItem* enclosing_item(std::size_t file, ByteRange range) const {
    const GatedItem* best = nullptr;
    for (const GatedItem& item : analysis_.gated) {
      if (item.file != file || item.what == "cfg!" ||
          item.range.lo > range.lo || item.range.hi < range.hi) {
        continue;
      }
      // Of the items that contain the whole range, the shortest is the innermost. Among equally
      // long ones the first is kept.
      if (best == nullptr ||
          item.range.hi - item.range.lo < best->range.hi - best->range.lo) {
        best = &item;
      }
    }
    return best;
  }

  void report_msrv(const Seen& seen) {
    const std::optional<Release> since = stable_since(seen.message.text);
    if (!since) return;
    // The classes again, split where the item became stable, for nightlies
    // a release later too.
    std::vector<Mention> mentions = mentions_;
    // For an item stable since 1.70.0 this is 1.71.0. With both as bounds no class reaches across
    // either release.
    const Release next{static_cast<std::uint16_t>(since->minor + 1),
                       std::uint16_t{0}};
    for (const Release at : {*since, next}) {
      mentions.push_back(
          Mention{Mention::Kind::ReleaseBound, at, Date{2000, 1, 1}});
    }
    const std::vector<CompilerClass> fine =
        split_compilers(mentions, analysis_.range);
    std::vector<bool> members(fine.size(), false);
    for (std::size_t c = 0; c < fine.size(); ++c) {
      // Finds which of the original classes the finer one came from, as the views know only those.
      // A finer class that belongs to none is left out.
      const std::optional<std::size_t> coarse =
          class_of(views_.classes, fine[c].representative);
      if (!coarse) continue;
      Release lowest = lowest_release(fine[c]);
      // A class may begin below the supported range; it is then judged from the lowest release the
      // package supports.
      if (older(lowest, analysis_.range.since)) lowest = analysis_.range.since;
      for (std::size_t v = 0; v < seen.views.size(); ++v) {
        // Three things have to hold: a view gave the finding, that view holds the class, and the
        // class begins before the item is stable. For code kept from 1.65 and an item of 1.70, the
        // compilers from 1.70 on are thereby left out of the message.
        members[c] =
            members[c] || (seen.views[v] && views_.views[v].members[*coarse] &&
                           older(lowest, *since));
      }
    }
    if (std::none_of(members.begin(), members.end(), [](bool m) { return m; }))
      return;
    const std::string& text = analysis_.files[seen.file].text;
    // The range was already led back to the original, so the name is read from the original's text
    // and not from the view's.
    std::string name = name_at(text, seen.range.lo);
    Finding finding;
    finding.level = Level::Warning;
    finding.code = seen.message.code;
    finding.primary = Label{seen.file, seen.range, ""};
    finding.message = "`" + (name.empty() ? "this" : name) +
                      "` is stable since " + release_name(*since) +
                      ", but this code is kept on " +
                      compilers_text(fine, members);
    if (const GatedItem* item = enclosing_item(seen.file, seen.range)) {
      if (const auto gate =
              own_gate(analysis_.files[item->file], item->range.lo,
                       package_.crates, options_.context)) {
        finding.message += " (" + gate->first + ")";
      }
    }
    analysis_.findings.push_back(std::move(finding));
  }

  using Key = std::tuple<bool, std::string, std::string, std::size_t,
                         std::uint32_t, std::uint32_t>;

  Analysis& analysis_;
  const CompilePackage& package_;
  const CompileOptions& options_;
  const RunLines& run_;
  const ReadFile& read_;
  const fs::path package_dir_;
  Views views_;
  std::vector<Mention> mentions_;
  std::map<Key, Seen> seen_;
  std::vector<Key> order_;
  std::vector<bool> unchecked_;         // views only a nightly builds
  std::optional<Label> feature_label_;  // where one says `#![feature]`
  // Views that failed with the same first note. `notes` and `dir` are those of the first one,
  // `views` marks them all.
  struct Unbuildable {
    std::vector<bool> views;
    std::vector<std::string> notes;
    std::string dir;
  };
  std::map<std::string, Unbuildable> unbuildable_;
  std::vector<std::string> unbuildable_order_;
};

}  // namespace

std::optional<std::uint16_t> clippy_release(std::string_view version_text) {
  const std::string marker = "clippy 0.1.";
  const std::size_t at = version_text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t k = at + marker.size();
  std::uint32_t minor = 0;
  const std::size_t digits = k;
  // Reads at most five digits, so the number stays below 100000 and cannot overflow before it is
  // checked. "clippy 0.1.70 (..)" gives 70.
  while (k < version_text.size() && k - digits < 5 &&
         std::isdigit(static_cast<unsigned char>(version_text[k]))) {
    minor = minor * 10 + static_cast<std::uint32_t>(version_text[k] - '0');
    ++k;
  }
  // No digit at all, or a number that does not fit the 16 bits of the result, gives nothing
  // instead of a wrapped value.
  if (k == digits || minor > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(minor);
}

std::vector<std::string> package_cargo_args(
    const std::vector<std::string>& cargo_args, const PackageFeatures& own,
    const std::vector<PackageFeatures>& all) {
  const auto others_have = [&](const std::string& feature) {
    const std::size_t slash = feature.find('/');
    return std::any_of(all.begin(), all.end(), [&](const PackageFeatures& p) {
      // `all` may contain the package itself, which must not count as another one that has the
      // feature.
      if (p.name == own.name) return false;
      if (slash == std::string::npos) return p.features.count(feature) > 0;
      const std::string owner = feature.substr(0, slash);
      // `owner/feature` is judged by its owner alone, which may be the package itself or one of
      // its dependencies; whether the owner has such a feature is left to cargo.
      return owner == p.name || p.dependencies.count(owner) > 0;
    });
  };
  const auto own_has = [&](const std::string& feature) {
    const std::size_t slash = feature.find('/');
    if (slash == std::string::npos) return own.features.count(feature) > 0;
    const std::string owner = feature.substr(0, slash);
    return owner == own.name || own.dependencies.count(owner) > 0;
  };
  std::vector<std::string> out;
  std::string kept;
  for (std::size_t i = 0; i < cargo_args.size(); ++i) {
    // A `--features` at the very end has no list after it and is passed on as it is, like every
    // other argument.
    if (cargo_args[i] != "--features" || i + 1 == cargo_args.size()) {
      out.push_back(cargo_args[i]);
      continue;
    }
    // cargo splits the list at commas and spaces.
    std::string list = cargo_args[++i];
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream words(list);
    for (std::string feature; words >> feature;) {
      // Dropped is only what another package has and this one lacks. With `a,b,c`, `a` being this
      // package's and `b` another's, `a,c` remains: nobody knows `c`, so cargo gets to see it and
      // can complain.
      if (own_has(feature) || !others_have(feature)) {
        kept += (kept.empty() ? "" : ",") + feature;
      }
    }
  }
  // All lists end up in one argument after the others. If nothing is left there is none, rather
  // than one with an empty list.
  if (!kept.empty()) out.insert(out.end(), {"--features", kept});
  return out;
}

std::string scratch_manifest(std::string_view manifest,
                             const std::set<std::string>& keys,
                             const std::string& package_dir) {
  std::string out;
  // State carried from line to line: the table the line belongs to, whether that whole table is
  // being removed, and how many brackets of a removed entry are still open.
  std::string table;
  bool skipping_table = false;
  int skipping_depth = 0;  // inside a removed multi-line entry
  std::istringstream lines{std::string(manifest)};
  for (std::string line; std::getline(lines, line);) {
    const std::string trimmed = trim(line);
    // Comes before the test for a header, since a line inside a removed list may itself begin with
    // a bracket.
    if (skipping_depth > 0) {
      skipping_depth += depth_change(line);
      continue;
    }
    if (!trimmed.empty() && trimmed[0] == '[') {
      const std::size_t close = trimmed.rfind(']');
      table = trim(std::string_view(trimmed).substr(
          trimmed[1] == '[' ? 2 : 1,
          close == std::string::npos ? std::string::npos
                                     : close - (trimmed[1] == '[' ? 2 : 1)));
      // A dependency with its own table, `[dependencies.tollgate]`, goes with its header and every
      // line up to the next header.
      skipping_table = keys.count(dependency_of_header(table)) > 0;
      if (skipping_table) continue;
    } else if (skipping_table) {
      continue;
    } else if (is_dependency_table(table)) {
      if (keys.count(line_key(trimmed))) {
        // An entry complete on one line gives 0, and just that line is dropped. One that leaves
        // two brackets open gives 2, and the lines after it go as well until both are closed.
        skipping_depth = std::max(0, depth_change(line));
        continue;
      }
      // Paths are rewritten in dependency tables only. A `path` under `[lib]` or `[[bin]]` has to
      // stay relative, or cargo would compile the original's source in place of the view's.
      line = absolute_paths(line, package_dir);
    } else if (!dependency_of_header(table).empty()) {
      line = absolute_paths(line, package_dir);
    } else if (table == "features") {
      line = without_features_of(line, keys);
    }
    out += line + "\n";
  }
  return out;
}

std::string with_view_feature(std::string_view manifest,
                              const std::string& name) {
  std::string out;
  bool added = false;
  std::istringstream lines{std::string(manifest)};
  for (std::string line; std::getline(lines, line);) {
    out += line + "\n";
    // A second `[features]` table would be invalid TOML, so the feature goes directly below an
    // existing header. Only without one is a table added at the end.
    if (!added && trim(line) == "[features]") {
      out += name + " = []\n";
      added = true;
    }
  }
  if (!added) out += "\n[features]\n" + name + " = []\n";
  return out;
}

std::string scratch_clippy_config(std::string_view original, Release msrv) {
  // These two keys are written first because a top-level key has to stand before the first table
  // of a TOML file. The release is spelled out in full: 1.70 gives "1.70.0".
  std::string out = "msrv = \"1." + std::to_string(msrv.minor) + "." +
                    std::to_string(msrv.patch.value_or(0)) +
                    "\"\ncheck-incompatible-msrv-in-tests = true\n";
  std::istringstream lines{std::string(original)};
  bool top_level = true;
  for (std::string line; std::getline(lines, line);) {
    const std::string trimmed = trim(line);
    if (!trimmed.empty() && trimmed[0] == '[') top_level = false;
    const std::string key = line_key(trimmed);
    // TOML forbids setting a key twice, so the original's own values for these two are left out.
    // Once a table has begun, a key of the same name belongs to that table and stays.
    if (top_level &&
        (key == "msrv" || key == "check-incompatible-msrv-in-tests")) {
      continue;
    }
    out += line + "\n";
  }
  return out;
}

void compile_views(Analysis& analysis, const CompilePackage& package,
                   const CompileOptions& options, const RunLines& run,
                   const ReadFile& read) {
  // Each call gets a new Compiler, so nothing seen in one package carries over to the next. What
  // remains is in `analysis`, whose findings and files are changed in place.
  Compiler(analysis, package, options, run, read).compile();
}

}  // namespace tollgate::tool
