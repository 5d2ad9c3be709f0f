// Previewing a file for one compiler.
#include "preview.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "calendar.h"
#include "gates.h"
#include "items.h"
#include "token_reading.h"

namespace tollgate::tool {

namespace {

// Decimal digits only, at least one, at most 65535.
std::optional<std::uint16_t> number(std::string_view digits) {
  // Five digits at most keep the sum below 100000, so it can't overflow; 70000 passes here and is
  // refused by the range check after the loop. Leading zeros are accepted.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// One replacement of a stretch of the text.
struct Edit {
  // The range is half-open, in bytes of the original text: `lo == hi` inserts, and an empty `text`
  // deletes.
  std::uint32_t lo;
  std::uint32_t hi;
  std::string text;
};

constexpr const char* LINT_ALLOWANCE = "#[allow(clippy::incompatible_msrv)]";
constexpr const char* BARE_LINT_ALLOWANCE = "allow(clippy::incompatible_msrv)";

// Collects edits in the original text's offsets while walking the items, then applies them in one
// pass, so no edit has to allow for another's change in length. It holds references to its
// arguments and never clears `edits_`, so an instance serves a single run while they live.
class Previewer {
 public:
  Previewer(std::string_view text, const Tokens& tokens, Version version,
            const std::set<std::string>& crates, const MacroContext& context,
            const PreviewOptions& options)
      : text_(text),
        t_(tokens),
        version_(version),
        crates_(crates),
        context_(context),
        options_(options) {}

  PreviewResult run(const Item& root) {
    module(root);
    while (!pending_.empty()) {
      // The entry is moved out before the pop because one() may push to `pending_` and reallocate
      // it. The shared pointer keeps a module's names alive until the last item waiting on them is
      // done.
      const auto [item, names] = std::move(pending_.back());
      pending_.pop_back();
      one(*item, names);
    }
    // Edits come in the order of discovery, not of the text: a fn's `cfg!` calls are queued before
    // the items in its body are looked at. Stability keeps edits at one offset in the order they
    // were queued.
    std::stable_sort(edits_.begin(), edits_.end(),
                     [](const Edit& a, const Edit& b) { return a.lo < b.lo; });
    PreviewResult result;
    std::uint32_t at = 0;
    for (const Edit& edit : edits_) {
      // An enclosing drop sorts first and moves `at` past everything within it. The same test
      // passes over a repeat of an edit already applied, while an edit that starts exactly at `at`
      // still counts.
      if (edit.lo < at) continue;  // inside a dropped item
      result.text.append(text_.substr(at, edit.lo - at));
      const std::string text =
          options_.keep_layout ? in_place(edit) : edit.text;
      result.text += text;
      // The size is that of the text really written, blanks included, so that offsets in the
      // result can be mapped back to the original.
      result.replaced.push_back(
          Replaced{edit.lo, edit.hi, static_cast<std::uint32_t>(text.size())});
      at = edit.hi;
    }
    // substr throws for a start past the end, hence the clamp.
    result.text.append(text_.substr(std::min<std::size_t>(at, text_.size())));
    return result;
  }

 private:
  // The edit's text written over the stretch it replaces, the rest blanked,
  // when it fits on the stretch's first line; put in front otherwise.
  std::string in_place(const Edit& edit) const {
    std::string out(text_.substr(edit.lo, edit.hi - edit.lo));
    for (char& c : out) {
      if (c != '\n' && c != '\r') c = ' ';
    }
    // Without a line end the search gives npos, and the minimum below makes the whole stretch the
    // limit. A 22-byte `tollgate::cfg!(stable)` becomes `true` and 18 blanks, but the 35-byte
    // allowance doesn't fit over the 20 bytes of `#[tollgate::nightly]`, so it goes in front of 20
    // blanks.
    const std::size_t first_line = out.find_first_of("\r\n");
    if (edit.text.size() > std::min(first_line, out.size())) {
      return edit.text + out;
    }
    return out.replace(0, edit.text.size(), edit.text);
  }

  // The root never passes through one(), so its inner attributes are handled here. The names are
  // worked out once for each module and shared by its items.
  void module(const Item& module) {
    drop_msrv(module.inner_attributes);
    items(module, std::make_shared<const TollgateNames>(
                      TollgateNames::of_module(t_, module, crates_)));
  }

  // Left to the loop in run(), last first: a stack rather than recursion,
  // so that no depth of nesting exhausts the call stack.
  void items(const Item& parent,
             const std::shared_ptr<const TollgateNames>& names) {
    // Pushed in reverse, the children are popped in source order, and an item's own children come
    // before its next sibling.
    for (auto it = parent.children.rbegin(); it != parent.children.rend();
         ++it) {
      pending_.push_back({&*it, names});
    }
  }

  void one(const Item& item,
           const std::shared_ptr<const TollgateNames>& names) {
    if (!options_.tollgate_imports && imports_tollgate(t_, item, *names)) {
      drop(item);
      return;
    }
    const std::vector<Gate> gates =
        read_gates(t_, item.attributes, *names, context_);
    // Failing gates are looked for before any gate is applied, so a dropped item leaves a single
    // edit and its children are never queued. A gate under `cfg_attr` can't decide this, since its
    // predicate is left to the compiler; apply() handles it.
    for (const Gate& gate : gates) {
      if (gate.keeps() && gate.selector && !gate.selector->eval(version_) &&
          gate.cfg_attr_predicates.empty()) {
        drop(item);
        return;
      }
    }
    drop_msrv(item.attributes);
    drop_msrv(item.inner_attributes);
    for (const Gate& gate : gates) apply(gate, item);
    // A `mod` opens a new set of names, so it returns before the `cfg!` search: its calls are read
    // with the child they stand in, under the inner module's names.
    if (item.kind == ItemKind::Mod) {
      module(item);
      return;
    }
    for (Gate& call :
         read_cfg_calls(t_, item.start, item.end, *names, context_)) {
      // A call without a selector is left as written.
      if (!call.selector) continue;
      edits_.push_back(Edit{call.call_site.lo, call.call_site.hi,
                            call.selector->eval(version_) ? "true" : "false"});
    }
    // Items in a fn body too; their cfg! calls were replaced with the fn's.
    if (!item.children.empty()) items(item, names);
  }

  // `#[clippy::msrv = ".."]` among `attributes` goes, where asked.
  void drop_msrv(const std::vector<Attribute>& attributes) {
    if (options_.msrv_attributes) return;
    for (const Attribute& a : attributes) {
      const TokenPath path = read_path(t_, a.group + 1, t_[a.group].end);
      // Exactly two segments are required, so other clippy attributes stay.
      if (path.segments.size() == 2 && path.segments[0] == "clippy" &&
          path.segments[1] == "msrv") {
        edits_.push_back(Edit{t_[a.hash].lo, t_[a.group].hi, ""});
      }
    }
  }

  // The item's text goes, with its line when nothing else stands on it.
  void drop(const Item& item) {
    std::uint32_t lo = t_[item.first].lo;
    std::uint32_t hi = t_[item.last].hi;
    // Only the item's own bytes are given here, because taking its line end too would break the
    // layout.
    if (options_.keep_layout) {
      edits_.push_back(Edit{lo, hi, ""});
      return;
    }
    std::uint32_t line = lo;
    while (line > 0 && (text_[line - 1] == ' ' || text_[line - 1] == '\t')) {
      --line;
    }
    std::uint32_t after = hi;
    while (
        after < text_.size() &&
        (text_[after] == ' ' || text_[after] == '\t' || text_[after] == '\r')) {
      ++after;
    }
    // A comment after the item on its last line goes with it.
    if (text_.compare(after, 2, "//") == 0) {
      while (after < text_.size() && text_[after] != '\n') ++after;
      if (after > hi && text_[after - 1] == '\r') --after;
    }
    // Widening needs the item to be alone on its line at both ends. `    #[tollgate::nightly] fn
    // n() {}` goes with its indentation and line end; had another item followed on that line, only
    // the item's own bytes would go.
    if ((line == 0 || text_[line - 1] == '\n') &&
        (after == text_.size() || text_[after] == '\n')) {
      lo = line;
      hi = after < text_.size() ? after + 1 : after;
    }
    edits_.push_back(Edit{lo, hi, ""});
  }

  // The condition under which the `cfg_attr`s around `gate` apply it.
  std::string cfg_attr_predicate(const Gate& gate) const {
    std::string joined;
    for (const ByteRange& p : gate.cfg_attr_predicates) {
      if (!joined.empty()) joined += ", ";
      joined += std::string(text_.substr(p.lo, p.hi - p.lo));
    }
    // Called only for a failing gate that keeps items, and one() has already dropped the item if
    // such a gate had no predicate. The list is therefore not empty here: `a` stays `a`, while `a`
    // and `b` give `all(a, b)`.
    return gate.cfg_attr_predicates.size() == 1 ? joined
                                                : "all(" + joined + ")";
  }

  void apply(const Gate& gate, const Item& item) {
    const ByteRange at = gate.call_site;
    if (!gate.selector) return;
    // Inside `cfg_attr` an attribute is written without its `#[..]`.
    const bool bare = !gate.cfg_attr_predicates.empty();
    // An empty allowance means the option is off; the branches below then delete `removal` instead
    // of overwriting the call site.
    const std::string allowance = !options_.lint_allowance ? ""
                                  : bare                   ? BARE_LINT_ALLOWANCE
                                                           : LINT_ALLOWANCE;
    const bool holds = gate.selector->eval(version_);
    if (gate.keeps()) {
      // `removal` is wider than the call site where needed: it takes the comma, or the whole
      // `cfg_attr` when the gate was alone in it. An allowance goes over the call site itself, so
      // the punctuation around it still fits.
      if (holds && allowance.empty()) {
        edits_.push_back(Edit{gate.removal.lo, gate.removal.hi, ""});
      } else if (holds) {
        edits_.push_back(Edit{at.lo, at.hi, allowance});
      } else {
        // Dropped where the `cfg_attr` applies the gate, kept elsewhere.
        const std::string cfg = "#[cfg(not(" + cfg_attr_predicate(gate) + "))]";
        // What an outermost `cfg_attr` applies besides goes with the item.
        if (gate.cfg_attr_predicates.size() == 1) {
          // The item is left only where the predicate is false, and there this `cfg_attr` would
          // have applied nothing, so all of it can be replaced.
          edits_.push_back(Edit{gate.attribute.lo, gate.attribute.hi, cfg});
        } else {
          // With nested predicates the outer one may hold while the inner fails, so the outer's
          // other attributes must survive. For `a` around `b`, the first edit inserts
          // `#[cfg(not(all(a, b)))]` and the second removes just the gate.
          edits_.push_back(Edit{gate.attribute.lo, gate.attribute.lo, cfg});
          edits_.push_back(Edit{gate.removal.lo, gate.removal.hi, ""});
        }
      }
      return;
    }
    if (!gate.attr) return;
    // A failing `attr` gate costs only its attributes; the item stays.
    if (!holds) {
      edits_.push_back(Edit{gate.removal.lo, gate.removal.hi, ""});
      return;
    }
    // Under `cfg_attr`, `const` is shown as where the predicate holds: no
    // attribute can make a `fn` const on one condition.
    if (gate.attr->const_keyword) {
      edits_.push_back(allowance.empty()
                           ? Edit{gate.removal.lo, gate.removal.hi, ""}
                           : Edit{at.lo, at.hi, allowance});
      // The keyword is an insertion of its own, away from the attribute. An item without `fn`
      // loses the gate and gains nothing.
      if (const auto insert = const_place(t_, item)) {
        edits_.push_back(Edit{*insert, *insert, "const "});
      }
      return;
    }
    // Each attribute on its own, as the compiler applies them.
    const TokenRange attrs = gate.attr->attributes;
    std::string applied = allowance;
    std::uint32_t start = attrs.begin;
    // Stepping to `end` jumps over groups, so the comma in `derive(A, B)` doesn't split it. The
    // bound is inclusive so that the last attribute is written without a comma after it.
    for (std::uint32_t i = attrs.begin; i <= attrs.end; i = t_[i].end) {
      if (i < attrs.end &&
          !(t_[i].kind == TokenKind::Punct && t_[i].text == ",")) {
        continue;
      }
      // A trailing comma leaves an empty piece, which is skipped.
      if (i > start) {
        const std::uint32_t last = last_top_level(t_, start, i);
        const std::string one(
            text_.substr(t_[start].lo, t_[last].hi - t_[start].lo));
        // For `repr(C), derive(Debug)` the result is `#[repr(C)] #[derive(Debug)]` after the
        // allowance, or a comma-separated list without brackets under `cfg_attr`.
        const char* separator = applied.empty() ? "" : bare ? ", " : " ";
        applied += separator + (bare ? one : "#[" + one + "]");
      }
      start = i + 1;
      if (i == attrs.end) break;
    }
    edits_.push_back(Edit{at.lo, at.hi, applied});
  }

  std::string_view text_;
  const Tokens& t_;
  Version version_;
  const std::set<std::string>& crates_;
  const MacroContext& context_;
  const PreviewOptions& options_;
  std::vector<Edit> edits_;
  // The item pointers lead into the tree given to run(), which must outlive the walk.
  std::vector<std::pair<const Item*, std::shared_ptr<const TollgateNames>>>
      pending_;
};

}  // namespace

std::optional<Release> parse_release(std::string_view text) {
  if (text.substr(0, 2) != "1.") return std::nullopt;
  text.remove_prefix(2);
  const std::size_t dot = text.find('.');
  const std::optional<std::uint16_t> minor = number(text.substr(0, dot));
  if (!minor) return std::nullopt;
  // A missing patch stays empty rather than 0, so callers can tell `1.70` from `1.70.0`.
  if (dot == std::string_view::npos) return Release{*minor, {}};
  const std::optional<std::uint16_t> patch = number(text.substr(dot + 1));
  if (!patch) return std::nullopt;
  return Release{*minor, *patch};
}

std::optional<Version> parse_compiler_name(std::string_view text) {
  if (text.substr(0, 8) == "nightly-") {
    // The date is dressed up as `rustc -vV` output so that read_rustc_vv parses it. The release in
    // it is a filler: only the date is used.
    const std::string vv =
        "release: 1.0.0-nightly\ncommit-date: " + std::string(text.substr(8)) +
        "\n";
    const std::optional<Version> read = read_rustc_vv(vv);
    // An impossible day such as 2025-02-30 is refused before the day arithmetic.
    if (!read || !calendar::is_real(read->channel.date())) return std::nullopt;
    // Going through day numbers carries over months and years: 2025-01-01 gives 2024-12-31.
    const Date commit =
        calendar::date_of_day(calendar::day_number(read->channel.date()) - 1);
    return calendar::nightly(commit);
  }
  const std::size_t dash = text.find('-');
  const std::optional<Release> release = parse_release(text.substr(0, dash));
  if (!release) return std::nullopt;
  const std::uint16_t patch = release->patch.value_or(0);
  if (dash == std::string_view::npos) {
    return Version{Channel::Stable(), release->minor, patch};
  }
  const std::string_view suffix = text.substr(dash + 1);
  if (suffix == "dev") return Version{Channel::Dev(), release->minor, patch};
  // The number after `beta.` must be valid but is then discarded, so `1.80-beta.3` and `1.80-beta`
  // give the same version.
  if (suffix == "beta" ||
      (suffix.substr(0, 5) == "beta." && number(suffix.substr(5)))) {
    if (release->patch.value_or(0) != 0) return std::nullopt;
    return Version{Channel::Beta(), release->minor, 0};
  }
  return std::nullopt;
}

std::string compiler_name(Version version) {
  const std::string release = "1." + std::to_string(version.minor) + "." +
                              std::to_string(version.patch);
  switch (version.channel.kind()) {
    case Channel::Kind::Stable: return release;
    case Channel::Kind::Beta: return release + "-beta";
    case Channel::Kind::Dev: return release + "-dev";
    default:
      return release + "-nightly (" + date_text(version.channel.date()) + ")";
  }
}

std::optional<std::uint32_t> const_place(const Tokens& t, const Item& item) {
  for (std::uint32_t i = item.start; i < item.end; i = t[i].end) {
    if (t[i].kind != TokenKind::Ident || t[i].text != "fn") continue;
    std::uint32_t k = i;
    // `const` must precede these qualifiers but follow the visibility, so the walk back stops at
    // `pub`. A literal counts only as the ABI after `extern`: in `pub unsafe extern "C" fn f()`
    // the place is before `unsafe`.
    while (k > item.start &&
           (t[k - 1].text == "unsafe" || t[k - 1].text == "async" ||
            t[k - 1].text == "extern" ||
            (t[k - 1].kind == TokenKind::Literal && k >= 2 &&
             t[k - 2].text == "extern"))) {
      --k;
    }
    return t[k].lo;
  }
  return std::nullopt;
}

PreviewResult preview(std::string_view text, Edition edition, Version version,
                      const std::set<std::string>& crates,
                      const MacroContext& context,
                      const PreviewOptions& options) {
  auto lexed = lex_file_in_place(text, edition);
  // The text is empty on failure, as it may be for a valid file, so callers must look at `failure`
  // first.
  if (auto* failure = std::get_if<LexFailure>(&lexed)) {
    return PreviewResult{"", *failure, {}};
  }
  const Tokens& tokens = std::get<Tokens>(lexed);
  return preview_read(text, tokens, read_file(tokens), version, crates, context,
                      options);
}

PreviewResult preview_read(std::string_view text, const Tokens& tokens,
                           const Item& root, Version version,
                           const std::set<std::string>& crates,
                           const MacroContext& context,
                           const PreviewOptions& options) {
  // Offsets in `tokens` and `root` index `text` directly, so all three must belong to the same
  // source.
  return Previewer(text, tokens, version, crates, context, options).run(root);
}

}  // namespace tollgate::tool
