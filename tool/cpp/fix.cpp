// The fix engine: what is constant over the range, the edits that remove
// it, the proof by views, and unified diffs.
#include "fix.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "classes.h"
#include "gates.h"
#include "items.h"
#include "preview.h"
#include "token_reading.h"

namespace tollgate::tool {

namespace {

enum class Over { Holds, Fails, Varies };

Over over_range(const Selector& selector, Release since) {
  const CompilerRange range{since, std::nullopt, std::nullopt};
  bool all = true;
  bool none = true;
  for (const CompilerClass& c : split_compilers(selector.mentions(), range)) {
    const bool holds = selector.eval(c.representative);
    all = all && holds;
    none = none && !holds;
  }
  if (all) return Over::Holds;
  return none ? Over::Fails : Over::Varies;
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::uint32_t hi_of(const Tokens& t, TokenRange part) {
  return t[last_top_level(t, part.begin, part.end)].hi;
}

// The edits that remove the parts marked in `gone`, with their commas,
// leaving the rest as written. Not every part may go.
std::vector<FixEdit> remove_parts(const Tokens& t,
                                  const std::vector<TokenRange>& parts,
                                  const std::vector<bool>& gone) {
  std::vector<FixEdit> edits;
  std::size_t last_kept = parts.size();
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (!gone[k]) last_kept = k;
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (!gone[k]) continue;
    if (k < last_kept) {
      // Up to the next part: its comma and the space after it go too.
      edits.push_back(
          FixEdit{t[parts[k].begin].lo, t[parts[k + 1].begin].lo, ""});
    } else {
      // After the last kept part: from its end, the comma before this one.
      const std::uint32_t from = hi_of(t, parts[k - 1]);
      edits.push_back(FixEdit{from, hi_of(t, parts[k]), ""});
    }
  }
  return edits;
}

// --- Lines ------------------------------------------------------------------

class Lines {
 public:
  explicit Lines(std::string_view text)
      : s_(text), floor_(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0) {}

  std::uint32_t begin_of(std::uint32_t at) const {
    while (at > floor_ && s_[at - 1] != '\n') --at;
    return at;
  }

  // The position of the line's `\n`, or the end of the text.
  std::uint32_t end_of(std::uint32_t at) const {
    while (at < s_.size() && s_[at] != '\n') ++at;
    return at;
  }

  std::uint32_t past_line(std::uint32_t at) const {
    const std::uint32_t end = end_of(at);
    return end < s_.size() ? end + 1 : end;
  }

  bool blank(std::uint32_t from, std::uint32_t to) const {
    for (std::uint32_t i = from; i < to; ++i) {
      if (!is_space(s_[i]) && s_[i] != '\r') return false;
    }
    return true;
  }

  // `[lo, hi)` with its whole line when nothing else stands on it (a
  // trailing `//` comment goes along when `comment` is set), else with the
  // spaces that separate it from what stays. Sets `whole`.
  ByteRange widen(std::uint32_t lo, std::uint32_t hi, bool comment,
                  bool& whole) const {
    const std::uint32_t begin = begin_of(lo);
    const std::uint32_t eol = end_of(hi);
    std::uint32_t after = hi;
    while (after < eol && (is_space(s_[after]) || s_[after] == '\r')) ++after;
    const bool rest_blank =
        after == eol || (comment && s_.compare(after, 2, "//") == 0);
    whole = blank(begin, lo) && rest_blank;
    if (whole) return ByteRange{begin, past_line(hi)};
    if (hi < eol && is_space(s_[hi]) && !rest_blank) {
      while (hi < eol && is_space(s_[hi])) ++hi;
      return ByteRange{lo, hi};
    }
    while (lo > begin && is_space(s_[lo - 1])) --lo;
    return ByteRange{lo, hi};
  }

  // An item's range widened: its line, the `//` comment lines right above
  // it, and one of the blank lines around it when two would meet.
  ByteRange widen_item(std::uint32_t lo, std::uint32_t hi) const {
    bool whole = false;
    ByteRange r = widen(lo, hi, true, whole);
    if (!whole) return r;
    while (r.lo > floor_) {
      const std::uint32_t prev = begin_of(r.lo - 1);
      if (!plain_comment(prev, r.lo - 1)) break;
      r.lo = prev;
    }
    return with_blank_line(r);
  }

  // Whole lines `r` with one of the blank lines around them when two would
  // meet, or when one would open or close a block.
  ByteRange with_blank_line(ByteRange r) const {
    const bool prev_blank =
        r.lo > floor_ && blank(begin_of(r.lo - 1), r.lo - 1);
    const bool next_blank = r.hi < s_.size() && blank(r.hi, end_of(r.hi)) &&
                            end_of(r.hi) < s_.size();
    if (next_blank && (prev_blank || opens_block(r.lo))) {
      r.hi = past_line(r.hi);
    } else if (prev_blank && closes_block(r.hi)) {
      r.lo = begin_of(r.lo - 1);
    }
    return r;
  }

  // Whether [lo, hi) is whole lines.
  bool whole_lines(std::uint32_t lo, std::uint32_t hi) const {
    return lo < hi && lo == begin_of(lo) &&
           (hi == s_.size() || s_[hi - 1] == '\n');
  }

 private:
  // A line holding only a `//` comment that is no doc comment.
  bool plain_comment(std::uint32_t from, std::uint32_t to) const {
    while (from < to && is_space(s_[from])) ++from;
    const std::string_view line = s_.substr(from, to - from);
    if (line.compare(0, 2, "//") != 0) return false;
    if (line.compare(0, 3, "//!") == 0) return false;
    return line.compare(0, 3, "///") != 0 || line.compare(0, 4, "////") == 0;
  }

  // Whether only space separates `at` from the start of the text or an
  // opening brace before it.
  bool opens_block(std::uint32_t at) const {
    while (at > floor_ &&
           (is_space(s_[at - 1]) || s_[at - 1] == '\n' || s_[at - 1] == '\r')) {
      --at;
    }
    return at == floor_ || s_[at - 1] == '{';
  }

  bool closes_block(std::uint32_t at) const {
    while (at < s_.size() && is_space(s_[at])) ++at;
    return at == s_.size() || s_[at] == '}';
  }

  std::string_view s_;
  std::uint32_t floor_;
};

// --- Finding the changes ----------------------------------------------------

bool has_own_calls(ItemKind kind) {
  return kind != ItemKind::Mod && kind != ItemKind::Impl &&
         kind != ItemKind::Trait && kind != ItemKind::ExternBlock &&
         kind != ItemKind::MacroRules;
}

// An import of tollgate's names, and the names it binds.
struct UseSite {
  const Item* item;
  std::vector<TokenRange> entries;
  std::vector<std::string> locals;  // per entry; empty: not tollgate's macro
};

class FileFixer {
 public:
  FileFixer(const SourceFile& file, Release since,
            const std::set<std::string>& crates, const MacroContext& context)
      : s_(file.text),
        t_(file.tokens),
        lines_(file.text),
        since_(since),
        crates_(crates),
        context_(context) {
    find_templates();
  }

  void run(const Item& root) {
    root_ = &root;
    module(root);
    while (!pending_.empty()) {
      const Pending next = std::move(pending_.back());
      pending_.pop_back();
      one(*next.item, next.names, next.scanned);
    }
    std::sort(changes_.begin(), changes_.end(),
              [](const FixChange& a, const FixChange& b) {
                return a.site.lo < b.site.lo;
              });
  }

  std::vector<FixChange>& changes() { return changes_; }
  const std::vector<Mention>& mentions() const { return mentions_; }
  const std::vector<Selector>& selectors() const { return selectors_; }
  const std::vector<UseSite>& uses() const { return uses_; }

  // The imports' entries whose names `fixed` no longer uses, as changes.
  std::vector<FixChange> unused_imports(const Tokens& fixed_tokens,
                                        const std::vector<FixEdit>& applied) {
    std::vector<FixChange> out;
    // What an `include!`d file uses is out of sight: its imports stay.
    if (includes_ || uses_.empty()) return out;
    const Item fixed_root = read_file(fixed_tokens);
    for (const UseSite& use : uses_) {
      const ByteRange range{t_[use.item->first].lo, t_[use.item->last].hi};
      const bool touched = std::any_of(
          applied.begin(), applied.end(),
          [&](const FixEdit& e) { return e.lo < range.hi && range.lo < e.hi; });
      if (touched) continue;
      std::vector<bool> gone(use.entries.size(), false);
      std::size_t going = 0;
      std::string names;
      for (std::size_t k = 0; k < use.entries.size(); ++k) {
        const std::string& local = use.locals[k];
        if (local.empty()) continue;
        const std::size_t own =
            count(t_, local, use.item->start, use.item->end);
        const bool root = at_root(*use.item);
        const std::size_t before = (root ? count_at_root(t_, *root_, local)
                                         : count(t_, local, 0, t_.size())) -
                                   own;
        const std::size_t after =
            (root ? count_at_root(fixed_tokens, fixed_root, local)
                  : count(fixed_tokens, local, 0, fixed_tokens.size())) -
            own;
        if (before > 0 && after == 0) {
          gone[k] = true;
          ++going;
          names += (names.empty() ? "`" : ", `") + local + "`";
        }
      }
      if (going == 0) continue;
      FixChange change;
      change.kind = FixKind::RemoveUse;
      change.site = range;
      change.item = "use";
      change.what = names;
      change.item_lo = range.lo;
      if (going == use.entries.size()) {
        const ByteRange r = lines_.widen_item(range.lo, range.hi);
        change.edits.push_back(FixEdit{r.lo, r.hi, ""});
      } else {
        change.edits = remove_parts(t_, use.entries, gone);
      }
      out.push_back(std::move(change));
    }
    return out;
  }

 private:
  // How often `name` stands where it names a macro: first in an attribute
  // (`#[since(..)]`), an entry of `cfg_attr`, before `!`, or anywhere but
  // in a selector's arguments and after `::`.
  static std::size_t count(const Tokens& t, const std::string& name,
                           std::size_t begin, std::size_t end) {
    std::vector<std::size_t> parent(t.size(), t.size());
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < t.size(); ++i) {
      while (!open.empty() && t[open.back()].end <= i) open.pop_back();
      if (!open.empty()) parent[i] = open.back();
      if (t[i].kind == TokenKind::Group) open.push_back(i);
    }
    std::size_t n = 0;
    for (std::size_t i = begin; i < end; ++i) {
      if (t[i].kind != TokenKind::Ident ||
          (t[i].text != name && t[i].text != "r#" + name)) {
        continue;
      }
      if (i > 0 && is_punct(t[i - 1], ':')) continue;
      const std::size_t p = parent[i];
      const bool in_group = p < t.size();
      const bool attribute =
          in_group && p + 1 == i && t[p].delim == Delim::Bracket;
      const bool entry = in_group && p > 0 && t[p - 1].text == "cfg_attr";
      const bool call = i + 1 < t.size() && is_punct(t[i + 1], '!');
      // Inside parentheses, not as a `cfg_attr` entry: a selector keyword.
      const bool keyword = in_group && t[p].delim == Delim::Paren && !entry;
      if (attribute || entry || call || !keyword) ++n;
    }
    return n;
  }

  bool at_root(const Item& item) const {
    const std::vector<Item>& top = root_->children;
    return !top.empty() && &item >= top.data() &&
           &item < top.data() + top.size();
  }

  // `count` over the file but the bodies of the modules that import `name`
  // themselves, where it names their own import: the uses of a top-level
  // import.
  static std::size_t count_at_root(const Tokens& t, const Item& root,
                                   const std::string& name) {
    std::size_t n = count(t, name, 0, t.size());
    std::vector<const Item*> stack{&root};
    while (!stack.empty()) {
      const Item* item = stack.back();
      stack.pop_back();
      for (const Item& child : item->children) {
        if (child.kind == ItemKind::Mod && !child.file_module &&
            imports(t, child, name)) {
          n -= count(t, name, child.start, child.end);
        } else {
          stack.push_back(&child);
        }
      }
    }
    return n;
  }

  // Whether a `use` of `module`'s own names `name`.
  static bool imports(const Tokens& t, const Item& module,
                      const std::string& name) {
    for (const Item& child : module.children) {
      if (child.kind != ItemKind::Use) continue;
      for (std::uint32_t i = child.start; i < child.end; ++i) {
        if (t[i].kind == TokenKind::Ident && t[i].text == name) return true;
      }
    }
    return false;
  }

  // The bodies of `macro_rules!` anywhere: templates, never edited.
  void find_templates() {
    for (std::uint32_t i = 0; i + 1 < t_.size(); ++i) {
      if (t_[i].kind == TokenKind::Ident && t_[i].text == "include" &&
          is_punct(t_[i + 1], '!')) {
        includes_ = true;
      }
    }
    for (std::uint32_t i = 0; i + 3 < t_.size(); ++i) {
      if (t_[i].kind == TokenKind::Ident && t_[i].text == "macro_rules" &&
          is_punct(t_[i + 1], '!') && t_[i + 3].kind == TokenKind::Group) {
        templates_.push_back(ByteRange{t_[i + 3].lo, t_[i + 3].hi});
      }
    }
  }

  bool in_template(ByteRange r) const {
    return std::any_of(templates_.begin(), templates_.end(), [r](ByteRange m) {
      return m.lo <= r.lo && r.hi <= m.hi;
    });
  }

  void module(const Item& module) {
    items(module,
          std::make_shared<const TollgateNames>(
              TollgateNames::of_module(t_, module, crates_)),
          false);
  }

  // Left to the loop after module(root), last first: a stack rather than
  // recursion, so that no depth of nesting exhausts the call stack.
  void items(const Item& parent,
             const std::shared_ptr<const TollgateNames>& names, bool scanned) {
    for (auto it = parent.children.rbegin(); it != parent.children.rend();
         ++it) {
      pending_.push_back(Pending{&*it, names, scanned});
    }
  }

  // `scanned`: the item's `cfg!` calls were found with an enclosing fn's.
  void one(const Item& item, const std::shared_ptr<const TollgateNames>& names,
           bool scanned) {
    if (item.kind == ItemKind::Use) read_use(item, *names);
    const std::vector<Gate> gates =
        read_gates(t_, item.attributes, *names, context_);
    for (const Gate& gate : gates) {
      if (gate.selector) note(*gate.selector);
    }
    for (const Gate& gate : gates) {
      if (gate.keeps() && gate.selector && gate.cfg_attr_predicates.empty() &&
          !in_template(gate.call_site) &&
          over_range(*gate.selector, since_) == Over::Fails) {
        remove_item(item, gate);
        return;
      }
    }
    for (const Gate& gate : gates) fix_gate(item, gate);
    // A template's calls are never fixed, but the views evaluate them.
    if (!scanned &&
        (has_own_calls(item.kind) || item.kind == ItemKind::MacroRules)) {
      for (const Gate& call :
           read_cfg_calls(t_, item.start, item.end, *names, context_)) {
        fix_call(item, call);
      }
    }
    scanned = scanned || has_own_calls(item.kind);
    switch (item.kind) {
      case ItemKind::Mod:
        if (!item.file_module) module(item);
        break;
      case ItemKind::Fn:
        items(item,
              std::make_shared<const TollgateNames>(body_names(item, *names)),
              scanned);
        break;
      default: items(item, names, scanned); break;
    }
  }

  TollgateNames body_names(const Item& fn, const TollgateNames& outer) const {
    TollgateNames names = TollgateNames::of_module(t_, fn, crates_);
    for (const auto& [local, macro] : outer.macros) {
      names.macros.emplace(local, macro);
    }
    names.crate_paths.insert(outer.crate_paths.begin(),
                             outer.crate_paths.end());
    names.glob = names.glob || outer.glob;
    return names;
  }

  void note(const Selector& selector) {
    selectors_.push_back(selector);
    mentions_.insert(mentions_.end(), selector.mentions().begin(),
                     selector.mentions().end());
  }

  std::string text(std::uint32_t lo, std::uint32_t hi) const {
    return std::string(s_.substr(lo, hi - lo));
  }

  std::string text(TokenRange part) const {
    return text(t_[part.begin].lo, hi_of(t_, part));
  }

  std::string gate_text(const Gate& gate) const {
    std::string out = gate.macro;
    if (gate.args && gate.args->begin < gate.args->end) {
      out += "(" + text(*gate.args) + ")";
    }
    return gate.macro == "cfg" ? "cfg!" + out.substr(3) : out;
  }

  FixChange change(FixKind kind, const Item& item, const Gate& gate) const {
    FixChange c;
    c.kind = kind;
    c.site = gate.call_site;
    c.item = describe_item(item);
    c.what = gate_text(gate);
    c.item_lo = t_[item.first].lo;
    return c;
  }

  void add(FixChange c) {
    if (c.edits.empty() || !sites_.insert(c.site.lo).second) return;
    changes_.push_back(std::move(c));
  }

  void remove_item(const Item& item, const Gate& gate) {
    FixChange c = change(FixKind::RemoveItem, item, gate);
    const ByteRange r = lines_.widen_item(t_[item.first].lo, t_[item.last].hi);
    c.edits.push_back(FixEdit{r.lo, r.hi, ""});
    add(std::move(c));
  }

  // A whole attribute goes with its line when nothing else stands on it.
  FixEdit remove_attribute(ByteRange attribute) const {
    bool whole = false;
    const ByteRange r = lines_.widen(attribute.lo, attribute.hi, false, whole);
    return FixEdit{r.lo, r.hi, ""};
  }

  // What takes the gate out: its attribute, or its entry of a `cfg_attr`
  // with a comma (the whole `cfg_attr` when it holds nothing else).
  FixEdit remove_gate(const Gate& gate) const {
    if (gate.removal.lo == gate.attribute.lo &&
        gate.removal.hi == gate.attribute.hi) {
      return remove_attribute(gate.attribute);
    }
    return FixEdit{gate.removal.lo, gate.removal.hi, ""};
  }

  // The condition under which the `cfg_attr`s around `gate` apply it.
  std::string cfg_attr_predicate(const Gate& gate) const {
    std::string joined;
    for (const ByteRange& p : gate.cfg_attr_predicates) {
      joined += (joined.empty() ? "" : ", ") + text(p.lo, p.hi);
    }
    return gate.cfg_attr_predicates.size() == 1 ? joined
                                                : "all(" + joined + ")";
  }

  void fix_gate(const Item& item, const Gate& gate) {
    if (!gate.selector || in_template(gate.call_site)) return;
    const bool under = !gate.cfg_attr_predicates.empty();
    const Over over = over_range(*gate.selector, since_);
    if (over == Over::Varies) {
      FixChange c = change(FixKind::DropTerms, item, gate);
      if (gate.keeps()) {
        if (gate.args) simplify_args(gate.macro, *gate.args, c.edits);
      } else if (gate.args) {
        const std::vector<TokenRange> parts =
            split_commas(t_, gate.args->begin, gate.args->end);
        if (!parts.empty()) simplify_term(parts[0], c.edits);
      }
      add(std::move(c));
      return;
    }
    if (gate.keeps()) {
      if (over == Over::Holds) {
        FixChange c = change(FixKind::RemoveGate, item, gate);
        c.edits.push_back(remove_gate(gate));
        add(std::move(c));
        return;
      }
      // Under `cfg_attr` only: the item goes where the predicates hold, and
      // what an outermost `cfg_attr` applies besides goes with it.
      FixChange c = change(FixKind::NotCfg, item, gate);
      const std::string cfg = "#[cfg(not(" + cfg_attr_predicate(gate) + "))]";
      if (gate.cfg_attr_predicates.size() == 1) {
        c.edits.push_back(FixEdit{gate.attribute.lo, gate.attribute.hi, cfg});
      } else {
        c.edits.push_back(
            FixEdit{gate.attribute.lo, gate.attribute.lo, cfg + " "});
        c.edits.push_back(FixEdit{gate.removal.lo, gate.removal.hi, ""});
      }
      add(std::move(c));
      return;
    }
    if (gate.macro != "attr" || !gate.attr) return;
    const TokenRange attrs = gate.attr->attributes;
    if (over == Over::Fails || attrs.begin >= attrs.end) {
      FixChange c =
          change(over == Over::Fails ? FixKind::DropAttr : FixKind::ApplyAttr,
                 item, gate);
      if (over == Over::Fails || !gate.attr->const_keyword) {
        c.edits.push_back(remove_gate(gate));
        add(std::move(c));
        return;
      }
    }
    FixChange c = change(FixKind::ApplyAttr, item, gate);
    if (gate.attr->const_keyword) {
      // No attribute makes a `fn` const on one condition.
      if (under) return;
      const std::optional<std::uint32_t> at = const_place(t_, item);
      if (!at) return;
      c.edits.push_back(remove_gate(gate));
      c.edits.push_back(FixEdit{*at, *at, "const "});
    } else if (under) {
      // Inside `cfg_attr` the attributes stand bare, as written.
      c.edits.push_back(
          FixEdit{gate.call_site.lo, gate.call_site.hi, text(attrs)});
    } else {
      std::string applied;
      for (const TokenRange& part : split_commas(t_, attrs.begin, attrs.end)) {
        applied += (applied.empty() ? "#[" : " #[") + text(part) + "]";
      }
      c.edits.push_back(FixEdit{gate.attribute.lo, gate.attribute.hi, applied});
    }
    add(std::move(c));
  }

  void fix_call(const Item& item, const Gate& call) {
    if (!call.selector) return;
    note(*call.selector);
    if (in_template(call.call_site)) return;
    const Over over = over_range(*call.selector, since_);
    if (over == Over::Varies) {
      FixChange c = change(FixKind::DropTerms, item, call);
      if (call.args) simplify_term(*call.args, c.edits);
      add(std::move(c));
      return;
    }
    FixChange c = change(FixKind::ConstantCfg, item, call);
    c.literal = true;
    c.edits.push_back(FixEdit{call.call_site.lo, call.call_site.hi,
                              over == Over::Holds ? "true" : "false"});
    add(std::move(c));
  }

  // In a selector `any(..)`, `all(..)` or `not(..)` that is not constant,
  // the edits that drop its constant terms, at every depth.
  void simplify_term(TokenRange term, std::vector<FixEdit>& edits) const {
    const std::uint32_t b = term.begin;
    if (term.end - b < 2 || t_[b].kind != TokenKind::Ident ||
        t_[b + 1].kind != TokenKind::Group) {
      return;
    }
    simplify_args(std::string(t_[b].text), TokenRange{b + 2, t_[b + 1].end},
                  edits);
  }

  void simplify_args(const std::string& name, TokenRange args,
                     std::vector<FixEdit>& edits) const {
    if (name != "any" && name != "all" && name != "not") return;
    const std::vector<TokenRange> parts =
        split_commas(t_, args.begin, args.end);
    std::vector<bool> constant(parts.size(), false);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const auto parsed = parse_cfg(
          t_, parts[k], ByteRange{t_[parts[k].begin].lo, hi_of(t_, parts[k])},
          context_);
      const Selector* selector = std::get_if<Selector>(&parsed);
      constant[k] = selector && over_range(*selector, since_) != Over::Varies;
      if (!constant[k]) {
        ++kept;
        simplify_term(parts[k], edits);
      }
    }
    if (name == "not" || kept == 0 || kept == parts.size()) return;
    const std::vector<FixEdit> removed = remove_parts(t_, parts, constant);
    edits.insert(edits.end(), removed.begin(), removed.end());
  }

  void read_use(const Item& item, const TollgateNames& names) {
    // A re-export is a use of its own.
    if (t_[item.start].kind == TokenKind::Ident &&
        t_[item.start].text == "pub") {
      return;
    }
    std::uint32_t i = item.start;
    const std::uint32_t end = item.end;
    while (i < end &&
           !(t_[i].kind == TokenKind::Ident && t_[i].text == "use")) {
      i = t_[i].end;
    }
    ++i;
    if (i + 1 < end && is_punct(t_[i], ':') && is_punct(t_[i + 1], ':')) i += 2;
    if (i + 3 >= end || t_[i].kind != TokenKind::Ident ||
        !names.crate_paths.count(std::string(t_[i].text)) ||
        !is_punct(t_[i + 1], ':') || !is_punct(t_[i + 2], ':')) {
      return;
    }
    i += 3;
    UseSite use{&item, {}, {}};
    if (t_[i].kind == TokenKind::Group && t_[i].delim == Delim::Brace) {
      use.entries = split_commas(t_, i + 1, t_[i].end);
    } else {
      // `use tollgate::x;`: one entry, the `;` aside.
      use.entries.push_back(TokenRange{i, end - 1});
    }
    for (const TokenRange& entry : use.entries) {
      use.locals.push_back(local_name(entry));
    }
    uses_.push_back(std::move(use));
  }

  // `since` or `since as s`: the name it binds, if one of tollgate's
  // macros; empty otherwise.
  std::string local_name(TokenRange entry) const {
    const std::uint32_t n = entry.end - entry.begin;
    const Token& first = t_[entry.begin];
    if (first.kind != TokenKind::Ident ||
        !is_tollgate_macro(std::string(first.text))) {
      return "";
    }
    if (n == 1) return std::string(first.text);
    if (n == 3 && t_[entry.begin + 1].text == "as" &&
        t_[entry.begin + 2].kind == TokenKind::Ident &&
        t_[entry.begin + 2].text != "_") {
      return std::string(t_[entry.begin + 2].text);
    }
    return "";
  }

  std::string_view s_;
  const Tokens& t_;
  Lines lines_;
  Release since_;
  const std::set<std::string>& crates_;
  const MacroContext& context_;
  std::vector<ByteRange> templates_;
  bool includes_ = false;  // the file has an `include!`
  const Item* root_ = nullptr;
  std::vector<FixChange> changes_;
  std::set<std::uint32_t> sites_;
  std::vector<Mention> mentions_;
  std::vector<Selector> selectors_;  // every one the views evaluate
  struct Pending {
    const Item* item;
    std::shared_ptr<const TollgateNames> names;
    bool scanned;
  };
  std::vector<Pending> pending_;  // items left to read, the next last
  std::vector<UseSite> uses_;
};

// --- Views ------------------------------------------------------------------

class ViewReader {
 public:
  explicit ViewReader(const Tokens& t) : t_(t) {
    const Tokens always = lex("all()");
    always_ = spaced_text(always, 0, static_cast<std::uint32_t>(always.size()));
  }

  // The tokens as units to compare: `#[cfg_attr(all(), X)]` as `#[X]`,
  // groups as open and close marks.
  std::vector<std::string> units() const {
    std::vector<std::string> out;
    std::vector<std::uint32_t> open;
    const auto size = static_cast<std::uint32_t>(t_.size());
    for (std::uint32_t i = 0; i < size;) {
      while (!open.empty() && t_[open.back()].end <= i) {
        out.push_back(")");
        open.pop_back();
      }
      const bool inner = i + 2 < size && is_punct(t_[i + 1], '!');
      const std::uint32_t group = inner ? i + 2 : i + 1;
      if (is_punct(t_[i], '#') && group < size &&
          t_[group].kind == TokenKind::Group &&
          t_[group].delim == Delim::Bracket) {
        for (const std::string& a : attribute(group + 1, t_[group].end)) {
          out.push_back((inner ? "#![" : "#[") + a + "]");
        }
        i = t_[group].end;
        continue;
      }
      const Token& token = t_[i];
      if (token.kind == TokenKind::Group) {
        out.push_back("(" + std::to_string(static_cast<int>(token.delim)));
        open.push_back(i);
      } else {
        out.push_back(std::to_string(static_cast<int>(token.kind)) +
                      (token.joint ? "j" : " ") + std::string(token.text));
      }
      ++i;
    }
    out.insert(out.end(), open.size(), ")");
    return out;
  }

 private:
  static Tokens lex(std::string_view text) {
    auto lexed = lex_file(text, Edition::E2021);
    return std::holds_alternative<Tokens>(lexed) ? std::get<Tokens>(lexed)
                                                 : Tokens{};
  }

  // One attribute's contents as the attributes they amount to.
  std::vector<std::string> attribute(std::uint32_t begin,
                                     std::uint32_t end) const {
    const std::string whole = spaced_text(t_, begin, end);
    if (end - begin < 2 || t_[begin].text != "cfg_attr" ||
        t_[begin + 1].kind != TokenKind::Group || t_[begin + 1].end != end) {
      return {whole};
    }
    const std::vector<TokenRange> parts =
        split_commas(t_, begin + 2, t_[begin + 1].end);
    if (parts.empty()) return {whole};
    std::vector<std::string> entries;
    for (std::size_t k = 1; k < parts.size(); ++k) {
      entries.push_back(spaced_text(t_, parts[k].begin, parts[k].end));
    }
    if (entries.empty()) return {};
    const std::string predicate = spaced_text(t_, parts[0].begin, parts[0].end);
    if (predicate == always_) return entries;
    std::string joined = "cfg_attr(" + predicate;
    for (const std::string& e : entries) joined += ", " + e;
    return {joined + ")"};
  }

  const Tokens& t_;
  std::string always_;
};

std::vector<std::string> view_units(const SourceFile& file, Version version,
                                    const std::set<std::string>& crates,
                                    const MacroContext& context) {
  PreviewOptions options;
  options.lint_allowance = false;
  const PreviewResult view = preview_read(file.text, file.tokens, file.root,
                                          version, crates, context, options);
  auto lexed = lex_file(view.text, file.edition);
  if (auto* failure = std::get_if<LexFailure>(&lexed)) {
    return {"unreadable view: " + failure->message};
  }
  return ViewReader(std::get<Tokens>(lexed)).units();
}

std::vector<bool> evaluations(const std::vector<Selector>& selectors,
                              Version version) {
  std::vector<bool> out;
  out.reserve(selectors.size());
  for (const Selector& s : selectors) out.push_back(s.eval(version));
  return out;
}

std::vector<CompilerClass> classes_of(const std::vector<Mention>& mentions,
                                      Release since) {
  return split_compilers(mentions,
                         CompilerRange{since, std::nullopt, std::nullopt});
}

void sort_edits(std::vector<FixEdit>& edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const FixEdit& a, const FixEdit& b) {
                     if (a.lo != b.lo) return a.lo < b.lo;
                     return a.hi > b.hi;
                   });
}

// Compares a file's views with those of texts it may become, class by
// class. A view depends on the text and on what its selectors evaluate to,
// so of classes whose selectors (before and after) all agree one stands
// for all.
//
// A top-level item's view depends only on its own text and on the imports
// and `extern crate`s of the file, so edits that leave those alone are
// proved item by item: each group of items the edits touch is compared on
// its own, after the file's imports, and the untouched items, the same text
// under the same names, are the same code. The classes whose selectors a
// group cannot tell apart then share one view: a few per item, where the
// whole file has one per class of all its selectors.
class Prover {
 public:
  Prover(const SourceFile& before, const std::vector<Selector>& selectors,
         std::vector<CompilerClass> classes, Release since,
         const std::set<std::string>& crates, const MacroContext& context)
      : before_(before),
        selectors_(selectors),
        classes_(std::move(classes)),
        since_(since),
        crates_(crates),
        context_(context),
        imports_(imports_text()) {}

  // Whether `edits` of the file keep every class's view.
  bool proves_edits(const std::vector<FixEdit>& edits) {
    const std::optional<std::vector<Group>> groups = groups_of(edits);
    if (!groups) return proves(apply_edits(before_.text, edits));
    for (const Group& group : *groups) {
      if (!proves_group(group)) return false;
    }
    return true;
  }

  // Whether the file as `text` keeps every class's view.
  bool proves(std::string_view text) {
    return compare(before_, selectors_, nullptr, whole_views_, text);
  }

 private:
  using Views = std::map<std::vector<bool>, std::vector<std::string>>;

  // Consecutive top-level items, the bytes [lo, hi) they and the edits on
  // them span, and those edits.
  struct Group {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    std::vector<FixEdit> edits;
  };

  // A group's text alone, after the file's imports.
  struct GroupText {
    SourceFile file;
    std::vector<Selector> selectors;
    std::vector<Mention> mentions;
    Views views;
  };

  // With `mentions`, the classes are those that the selectors of the
  // texts compared split the range into: a view of them depends on no
  // other, and they tell apart what the file's classes do.
  bool compare(const SourceFile& before, const std::vector<Selector>& selectors,
               const std::vector<Mention>* mentions, Views& views,
               std::string_view text) const {
    auto lexed = lex_file(text, before.edition);
    if (!std::holds_alternative<Tokens>(lexed)) return false;
    SourceFile after;
    after.text = std::string(text);
    after.edition = before.edition;
    after.tokens = std::get<Tokens>(std::move(lexed));
    after.root = read_file(after.tokens);
    FileFixer fixer(after, since_, crates_, context_);
    fixer.run(after.root);
    std::vector<CompilerClass> own;
    if (mentions != nullptr) {
      std::vector<Mention> both = *mentions;
      both.insert(both.end(), fixer.mentions().begin(), fixer.mentions().end());
      own = classes_of(both, since_);
    }
    std::set<std::pair<std::vector<bool>, std::vector<bool>>> seen;
    for (const CompilerClass& c : mentions != nullptr ? own : classes_) {
      const Version v = c.representative;
      std::vector<bool> key = evaluations(selectors, v);
      if (!seen.insert({key, evaluations(fixer.selectors(), v)}).second) {
        continue;
      }
      auto cached = views.find(key);
      if (cached == views.end()) {
        cached =
            views.emplace(key, view_units(before, v, crates_, context_)).first;
      }
      if (cached->second != view_units(after, v, crates_, context_)) {
        return false;
      }
    }
    return true;
  }

  bool is_import(const Item& item) const {
    return item.kind == ItemKind::Use || item.kind == ItemKind::ExternCrate;
  }

  // The file's top-level imports and `extern crate`s, one a line.
  std::string imports_text() const {
    std::string out;
    for (const Item& item : before_.root.children) {
      if (!is_import(item)) continue;
      const Tokens& t = before_.tokens;
      out.append(before_.text, t[item.first].lo,
                 t[item.last].hi - t[item.first].lo);
      out += '\n';
    }
    return out;
  }

  // The groups of top-level items `edits` touch, or nothing when the
  // edits reach an import, the text around the items, or a file that did
  // not lex: then the whole file is compared.
  std::optional<std::vector<Group>> groups_of(
      std::vector<FixEdit> edits) const {
    const Tokens& t = before_.tokens;
    const std::vector<Item>& items = before_.root.children;
    if (items.empty()) return std::nullopt;
    sort_edits(edits);
    std::vector<Group> groups;
    std::size_t k = 0;
    for (const FixEdit& edit : edits) {
      // The item whose tokens the edit reaches first.
      while (k < items.size() && t[items[k].last].hi <= edit.lo) ++k;
      // An insertion touches the item it stands in.
      const std::uint32_t reach = std::max(edit.hi, edit.lo + 1);
      if (k == items.size() || t[items[k].first].lo >= reach) {
        return std::nullopt;
      }
      if (!groups.empty() && edit.lo < groups.back().hi) {
        groups.back().hi = std::max(groups.back().hi, edit.hi);
        groups.back().edits.push_back(edit);
      } else {
        groups.push_back(Group{std::min(edit.lo, t[items[k].first].lo),
                               std::max(edit.hi, t[items[k].last].hi),
                               {edit}});
      }
    }
    // A group reaching into the next item's tokens takes the whole item.
    std::vector<Group> merged;
    std::size_t item = 0;
    for (Group& g : groups) {
      while (item < items.size() && t[items[item].last].hi <= g.lo) ++item;
      for (std::size_t i = item; i < items.size(); ++i) {
        if (t[items[i].first].lo >= g.hi) break;
        if (is_import(items[i])) return std::nullopt;
        g.lo = std::min(g.lo, t[items[i].first].lo);
        g.hi = std::max(g.hi, t[items[i].last].hi);
      }
      if (!merged.empty() && g.lo < merged.back().hi) {
        merged.back().hi = std::max(merged.back().hi, g.hi);
        merged.back().edits.insert(merged.back().edits.end(), g.edits.begin(),
                                   g.edits.end());
      } else {
        merged.push_back(std::move(g));
      }
    }
    return merged;
  }

  bool proves_group(const Group& group) {
    GroupText* part = text_of_group(group);
    if (part == nullptr) return proves(apply_edits(before_.text, group.edits));
    const auto base = static_cast<std::uint32_t>(imports_.size());
    std::vector<FixEdit> shifted = group.edits;
    for (FixEdit& e : shifted) {
      e.lo = e.lo - group.lo + base;
      e.hi = e.hi - group.lo + base;
    }
    return compare(part->file, part->selectors, &part->mentions, part->views,
                   apply_edits(part->file.text, shifted));
  }

  // The group's text as a file of its own, read once; nothing when it does
  // not lex as one (it starts inside a block comment).
  GroupText* text_of_group(const Group& group) {
    const std::pair<std::uint32_t, std::uint32_t> key{group.lo, group.hi};
    auto found = parts_.find(key);
    if (found != parts_.end()) return found->second.get();
    std::unique_ptr<GroupText> part;
    std::string text =
        imports_ + before_.text.substr(group.lo, group.hi - group.lo);
    auto lexed = lex_file(text, before_.edition);
    if (std::holds_alternative<Tokens>(lexed)) {
      part = std::make_unique<GroupText>();
      part->file.text = std::move(text);
      part->file.edition = before_.edition;
      part->file.tokens = std::get<Tokens>(std::move(lexed));
      part->file.root = read_file(part->file.tokens);
      FileFixer fixer(part->file, since_, crates_, context_);
      fixer.run(part->file.root);
      part->selectors = fixer.selectors();
      part->mentions = fixer.mentions();
    }
    return parts_.emplace(key, std::move(part)).first->second.get();
  }

  const SourceFile& before_;
  const std::vector<Selector>& selectors_;
  std::vector<CompilerClass> classes_;
  Release since_;
  const std::set<std::string>& crates_;
  const MacroContext& context_;
  std::string imports_;
  Views whole_views_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<GroupText>>
      parts_;
};

std::vector<FixEdit> edits_of(const std::vector<FixChange>& changes) {
  std::vector<FixEdit> edits;
  for (const FixChange& c : changes) {
    edits.insert(edits.end(), c.edits.begin(), c.edits.end());
  }
  return edits;
}

// The changes at least one of whose edits is not inside another's.
std::vector<FixChange> effective(std::vector<FixChange> changes) {
  struct Owned {
    FixEdit edit;
    std::size_t owner;
  };
  std::vector<Owned> all;
  for (std::size_t k = 0; k < changes.size(); ++k) {
    for (const FixEdit& e : changes[k].edits) all.push_back(Owned{e, k});
  }
  std::stable_sort(all.begin(), all.end(), [](const Owned& a, const Owned& b) {
    if (a.edit.lo != b.edit.lo) return a.edit.lo < b.edit.lo;
    return a.edit.hi > b.edit.hi;
  });
  std::vector<bool> live(changes.size(), false);
  std::uint32_t at = 0;
  for (const Owned& o : all) {
    if (o.edit.lo < at) continue;
    live[o.owner] = true;
    at = std::max(at, o.edit.hi);
  }
  std::vector<FixChange> out;
  for (std::size_t k = 0; k < changes.size(); ++k) {
    if (live[k]) out.push_back(std::move(changes[k]));
  }
  return out;
}

// The lines of the fixed text that `edit`'s replacement stands on: its line
// before, less the lines the edits before it took out.
LineSpan line_span_after(std::string_view before,
                         const std::vector<FixEdit>& applied,
                         const FixEdit& edit) {
  const auto lines = [](std::string_view text) {
    return static_cast<std::int64_t>(
        std::count(text.begin(), text.end(), '\n'));
  };
  std::int64_t line = lines(before.substr(0, edit.lo)) + 1;
  std::uint32_t at = 0;
  for (const FixEdit& e : applied) {
    if (e.lo < at) continue;
    if (e.lo >= edit.lo) break;
    line -= lines(before.substr(e.lo, e.hi - e.lo)) - lines(e.text);
    at = e.hi;
  }
  const auto first = static_cast<std::uint32_t>(line);
  return LineSpan{first, first + static_cast<std::uint32_t>(lines(edit.text))};
}

// Removals of whole lines that meet were each widened alone, where the
// other's lines stood: neither took a blank line. The run they make takes
// one as a single removal would, so that no two blank lines meet.
void join_adjacent_removals(std::string_view text,
                            std::vector<FixChange>& changes) {
  const Lines lines(text);
  std::vector<FixEdit*> removals;
  for (FixChange& c : changes) {
    for (FixEdit& e : c.edits) {
      if (e.text.empty() && lines.whole_lines(e.lo, e.hi)) {
        removals.push_back(&e);
      }
    }
  }
  std::stable_sort(removals.begin(), removals.end(),
                   [](const FixEdit* a, const FixEdit* b) {
                     if (a->lo != b->lo) return a->lo < b->lo;
                     return a->hi > b->hi;
                   });
  // Those inside another are not applied.
  std::vector<FixEdit*> outer;
  std::uint32_t at = 0;
  for (FixEdit* e : removals) {
    if (e->lo < at) continue;
    outer.push_back(e);
    at = e->hi;
  }
  for (std::size_t k = 0; k < outer.size();) {
    std::size_t last = k;
    while (last + 1 < outer.size() && outer[last + 1]->lo == outer[last]->hi) {
      ++last;
    }
    if (last > k) {
      const ByteRange run =
          lines.with_blank_line(ByteRange{outer[k]->lo, outer[last]->hi});
      outer[k]->lo = run.lo;
      outer[last]->hi = run.hi;
    }
    k = last + 1;
  }
}

}  // namespace

std::string apply_edits(std::string_view text, std::vector<FixEdit> edits) {
  sort_edits(edits);
  std::string out;
  std::uint32_t at = 0;
  for (const FixEdit& edit : edits) {
    if (edit.lo < at) continue;
    out.append(text.substr(at, edit.lo - at));
    out += edit.text;
    at = edit.hi;
  }
  out.append(text.substr(std::min<std::size_t>(at, text.size())));
  return out;
}

bool same_views(std::string_view before, std::string_view after,
                Edition edition, Release since,
                const std::set<std::string>& crates,
                const MacroContext& context) {
  auto lexed = lex_file(before, edition);
  if (!std::holds_alternative<Tokens>(lexed)) return before == after;
  SourceFile file;
  file.text = std::string(before);
  file.tokens = std::get<Tokens>(std::move(lexed));
  file.root = read_file(file.tokens);
  file.edition = edition;
  FileFixer fixer(file, since, crates, context);
  fixer.run(file.root);
  return Prover(file, fixer.selectors(), classes_of(fixer.mentions(), since),
                since, crates, context)
      .proves(after);
}

FileFix fix_file(const SourceFile& file, Release since,
                 const std::set<std::string>& crates,
                 const MacroContext& context, const Excluded& excluded) {
  const Edition edition = file.edition;
  FileFix result;
  result.fixed = file.text;
  if (file.failure) return result;
  FileFixer fixer(file, since, crates, context);
  fixer.run(file.root);
  std::vector<FixChange> changes;
  for (FixChange& c : fixer.changes()) {
    if (!excluded.count(c.site.lo)) changes.push_back(std::move(c));
  }
  changes = effective(std::move(changes));
  if (changes.empty()) return result;
  Prover prover(file, fixer.selectors(), classes_of(fixer.mentions(), since),
                since, crates, context);
  const auto proved = [&](const std::vector<FixChange>& set) {
    return prover.proves_edits(edits_of(set));
  };
  if (!proved(changes)) {
    // Find the changes that fail on their own, then try the rest together.
    std::vector<FixChange> rest;
    for (FixChange& c : changes) {
      if (proved({c})) {
        rest.push_back(std::move(c));
      } else {
        result.refused.push_back(std::move(c));
      }
    }
    if (!proved(rest)) {
      result.refused.insert(result.refused.end(), rest.begin(), rest.end());
      rest.clear();
    }
    changes = std::move(rest);
  }
  std::vector<FixEdit> applied = edits_of(changes);
  sort_edits(applied);
  const std::string proved_text = apply_edits(file.text, applied);
  auto relexed = lex_file(proved_text, edition);
  if (std::holds_alternative<Tokens>(relexed)) {
    for (FixChange& c :
         fixer.unused_imports(std::get<Tokens>(relexed), applied)) {
      if (!excluded.count(c.site.lo)) changes.push_back(std::move(c));
    }
  }
  std::sort(changes.begin(), changes.end(),
            [](const FixChange& a, const FixChange& b) {
              return a.site.lo < b.site.lo;
            });
  join_adjacent_removals(file.text, changes);
  applied = edits_of(changes);
  sort_edits(applied);
  result.fixed = apply_edits(file.text, applied);
  for (const FixChange& c : changes) {
    if (c.literal) {
      result.literals.emplace_back(
          c.site.lo, line_span_after(file.text, applied, c.edits[0]));
    }
  }
  result.changes = std::move(changes);
  return result;
}

// --- Diffs ------------------------------------------------------------------

namespace {

// The lines of `text`, each with its line end.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

enum class Op : std::uint8_t { Same, Gone, New };

// The shortest edit script from `a` to `b` (Myers), as operations in order.
std::vector<Op> edit_script(const std::vector<std::string_view>& a,
                            const std::vector<std::string_view>& b) {
  const auto n = static_cast<std::int64_t>(a.size());
  const auto m = static_cast<std::int64_t>(b.size());
  const std::int64_t max = n + m;
  const std::int64_t offset = max + 1;
  std::vector<std::int64_t> v(static_cast<std::size_t>(2 * max + 3), 0);
  std::vector<std::vector<std::int64_t>> trace;
  std::int64_t found = -1;
  for (std::int64_t d = 0; d <= max && found < 0; ++d) {
    trace.push_back(v);
    for (std::int64_t k = -d; k <= d; k += 2) {
      const auto at = [&](std::int64_t kk) -> std::int64_t& {
        return v[static_cast<std::size_t>(kk + offset)];
      };
      std::int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1)))
                           ? at(k + 1)
                           : at(k - 1) + 1;
      std::int64_t y = x - k;
      while (x < n && y < m &&
             a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      at(k) = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  std::vector<Op> ops;
  std::int64_t x = n;
  std::int64_t y = m;
  for (std::int64_t d = found; d >= 0; --d) {
    const std::vector<std::int64_t>& w = trace[static_cast<std::size_t>(d)];
    const auto at = [&](std::int64_t kk) {
      return w[static_cast<std::size_t>(kk + offset)];
    };
    const std::int64_t k = x - y;
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    const std::int64_t prev_k = down ? k + 1 : k - 1;
    const std::int64_t prev_x = d == 0 ? 0 : at(prev_k);
    const std::int64_t prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) {
      ops.push_back(Op::Same);
      --x;
      --y;
    }
    if (d > 0) ops.push_back(down ? Op::New : Op::Gone);
    x = prev_x;
    y = prev_y;
  }
  std::reverse(ops.begin(), ops.end());
  return ops;
}

void append_line(std::string& out, char mark, std::string_view line) {
  out += mark;
  out.append(line);
  if (line.empty() || line.back() != '\n') {
    out += "\n\\ No newline at end of file\n";
  }
}

std::string range_text(std::size_t start, std::size_t count) {
  return std::to_string(count == 0 ? start : start + 1) + "," +
         std::to_string(count);
}

}  // namespace

std::string unified_diff(const std::string& path, std::string_view before,
                         std::string_view after) {
  if (before == after) return "";
  constexpr std::size_t CONTEXT = 3;
  const std::vector<std::string_view> a = split_lines(before);
  const std::vector<std::string_view> b = split_lines(after);
  const std::vector<Op> ops = edit_script(a, b);
  std::string out = "--- a/" + path + "\n+++ b/" + path + "\n";
  std::size_t i = 0;
  while (i < ops.size()) {
    if (ops[i] == Op::Same) {
      ++i;
      continue;
    }
    // A hunk: from CONTEXT lines before this change to CONTEXT after the
    // last change that lies within 2 * CONTEXT of the previous one.
    std::size_t start = i >= CONTEXT ? i - CONTEXT : 0;
    std::size_t end = i;
    std::size_t same_run = 0;
    for (std::size_t j = i; j < ops.size(); ++j) {
      if (ops[j] == Op::Same) {
        if (++same_run > 2 * CONTEXT) break;
      } else {
        same_run = 0;
        end = j + 1;
      }
    }
    const std::size_t stop = std::min(ops.size(), end + CONTEXT);
    std::size_t ai = 0;
    std::size_t bi = 0;
    for (std::size_t j = 0; j < start; ++j) {
      if (ops[j] != Op::New) ++ai;
      if (ops[j] != Op::Gone) ++bi;
    }
    std::size_t a_count = 0;
    std::size_t b_count = 0;
    std::string body;
    std::size_t x = ai;
    std::size_t y = bi;
    for (std::size_t j = start; j < stop; ++j) {
      switch (ops[j]) {
        case Op::Same:
          append_line(body, ' ', a[x++]);
          ++y;
          ++a_count;
          ++b_count;
          break;
        case Op::Gone:
          append_line(body, '-', a[x++]);
          ++a_count;
          break;
        case Op::New:
          append_line(body, '+', b[y++]);
          ++b_count;
          break;
      }
    }
    out += "@@ -" + range_text(ai, a_count) + " +" + range_text(bi, b_count) +
           " @@\n" + body;
    i = stop;
  }
  return out;
}

}  // namespace tollgate::tool
