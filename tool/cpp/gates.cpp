// Resolving and reading tollgate's attributes and calls.
#include "gates.h"

#include <algorithm>
#include <array>

#include "token_reading.h"

namespace tollgate::tool {

namespace {

// A name missing here is treated as one tollgate does not have and is reported as an error by
// `read_unknown`. The array size must match the list: a larger one would leave null pointers at
// the end, which `is_tollgate_macro` would compare with a `std::string`.
constexpr std::array<const char*, 10> MACRO_NAMES{
    "stable", "beta", "nightly", "since", "before",
    "not",    "any",  "all",     "attr",  "cfg"};

// Reads a use tree into the names, `prefix` being the path so far.
class UseReader {
 public:
  // Keeps references to both arguments, so they must outlive the reader. Names are added to
  // `names` as each tree is read.
  UseReader(const Tokens& t, TollgateNames& names) : t_(t), names_(names) {}

  // Reads one tree in tokens [i, end) and calls itself for each part of a brace group. `prefix` is
  // passed by value so that one part's segments do not leak into the next: `tollgate::{since as s,
  // any}` reads `since as s` and `any`, each with the prefix `tollgate`, and binds `s` to `since`
  // and `any` to itself.
  void tree(std::uint32_t i, std::uint32_t end, std::vector<std::string> prefix,
            int depth) {
    // Bounds the recursion; names nested more than 16 groups deep are not bound.
    if (depth > 16) return;
    TokenPath path = read_path(t_, i, end);
    for (std::string& s : path.segments) prefix.push_back(std::move(s));
    i = path.end;
    // A glob counts when it stands directly behind the crate's name; behind a longer path it
    // brings in nothing that is recorded here.
    if (i < end && is_punct(t_[i], '*')) {
      if (prefix.size() == 1 && names_.crate_paths.count(prefix[0])) {
        names_.glob = true;
      }
      return;
    }
    if (i < end && t_[i].kind == TokenKind::Group &&
        t_[i].delim == Delim::Brace) {
      const std::uint32_t group_end = t_[i].end;
      std::uint32_t start = i + 1;
      // Runs up to and including `group_end`, so that a last part without a comma after it is read
      // too. After a trailing comma `j` equals `start`, and the empty part is skipped.
      for (std::uint32_t j = start; j <= group_end; ++j) {
        if (j == group_end || is_punct(t_[j], ',')) {
          if (j > start) tree(start, j, prefix, depth + 1);
          start = j + 1;
        }
        // Jumps over a nested group as one token, so the commas inside it do not split the outer
        // list; the loop's own step then lands on the next sibling.
        if (j < group_end) j = t_[j].end - 1;
      }
      return;
    }
    std::string alias = prefix.empty() ? "" : prefix.back();
    if (i + 1 < end && t_[i].kind == TokenKind::Ident && t_[i].text == "as") {
      alias = unraw(t_[i + 1].text);
    }
    // In `tollgate::{self as tg}` the `self` stands for the path before it. Without it the path is
    // `tollgate` alone, and `bind` adds `tg` as a further name of the crate.
    if (!prefix.empty() && prefix.back() == "self") prefix.pop_back();
    bind(prefix, alias);
  }

 private:
  void bind(const std::vector<std::string>& path, const std::string& alias) {
    // `as _` binds no name that code could write, and a path from another crate is of no interest.
    if (path.empty() || alias == "_" || !names_.crate_paths.count(path[0])) {
      return;
    }
    if (path.size() == 1) names_.crate_paths.insert(alias);
    // With two segments the second is a macro or a mistake: `use tollgate::since as s` puts `s` in
    // `macros`, while a name the crate lacks goes to `unknown`, where `read_unknown` finds it if
    // an attribute uses it. Longer paths bind nothing.
    if (path.size() == 2) {
      (is_tollgate_macro(path[1]) ? names_.macros : names_.unknown)[alias] =
          path[1];
    }
  }

  const Tokens& t_;
  TollgateNames& names_;
};

// The macro `path` names, if tollgate's.
std::optional<std::string> resolve(const TokenPath& path,
                                   const TollgateNames& names) {
  if (path.segments.size() == 2 && names.crate_paths.count(path.segments[0]) &&
      is_tollgate_macro(path.segments[1])) {
    return path.segments[1];
  }
  // A leading `::` makes a single segment the name of a crate, so it cannot be an imported macro.
  if (path.segments.size() == 1 && !path.global) {
    // Explicit imports are looked up before the glob, as in Rust, where they shadow glob imports.
    const auto found = names.macros.find(path.segments[0]);
    if (found != names.macros.end()) return found->second;
    // A bare `cfg` also names the compiler's own attribute and macro, so a glob import is not
    // enough to claim it; an explicit import of `cfg` is.
    if (names.glob && is_tollgate_macro(path.segments[0]) &&
        path.segments[0] != "cfg") {
      return path.segments[0];
    }
  }
  return std::nullopt;
}

// Both indexes are inclusive. `last` has to be a top-level token: in `repr(C)` that is the group,
// whose range covers the closing parenthesis, while the token `C` would cut it off.
ByteRange range_of(const Tokens& t, std::uint32_t first, std::uint32_t last) {
  return ByteRange{t[first].lo, t[last].hi};
}

// Leaves the gate with either a selector or an error. For `attr` the selector is also stored in
// `gate.selector`, so code that evaluates gates can read it from one place for every macro.
void read_selector(const Tokens& t, Gate& gate, const MacroContext& context) {
  if (gate.macro == "attr") {
    auto parsed = parse_attr(t, gate.args.value_or(TokenRange{}),
                             gate.call_site, context);
    if (auto* attr = std::get_if<AttrGate>(&parsed)) {
      // Copied first, because the next line moves `attr` away.
      gate.selector = attr->selector;
      gate.attr = std::move(*attr);
    } else {
      gate.error = std::get<SelectorError>(std::move(parsed));
    }
    return;
  }
  auto parsed = parse_gate(gate.macro, t, gate.args, gate.call_site, context);
  if (auto* selector = std::get_if<Selector>(&parsed)) {
    gate.selector = *selector;
  } else {
    gate.error = std::get<SelectorError>(std::move(parsed));
  }
}

// What `read_meta` hands down through nested `cfg_attr`s. `attribute` stays the whole `#[..]` at
// every depth, while the other fields change with each level.
struct MetaPlace {
  ByteRange attribute;
  std::string condition;
  std::vector<ByteRange> predicates;
  ByteRange removal;  // what removes the meta being read
};

// What removes part `k` (not the first) of a `cfg_attr` whose own removal is
// `whole`: the part and a comma next to it, or the whole if it is alone.
ByteRange part_removal(const Tokens& t, const std::vector<TokenRange>& parts,
                       std::size_t k, ByteRange whole) {
  // Part 0 is the predicate, so two parts mean a single attribute, and cutting it alone would
  // leave an empty `cfg_attr`. Otherwise, in `cfg_attr(p, a, b)`, removing `a` cuts from `a` to
  // the start of `b`, and removing `b` cuts from the end of `a` to the end of `b`. Each range is
  // for removing one part alone: these two share the comma.
  if (parts.size() == 2) return whole;
  if (k + 1 < parts.size()) {
    return ByteRange{t[parts[k].begin].lo, t[parts[k + 1].begin].lo};
  }
  const std::uint32_t before =
      last_top_level(t, parts[k - 1].begin, parts[k - 1].end);
  return ByteRange{t[before].hi,
                   t[last_top_level(t, parts[k].begin, parts[k].end)].hi};
}

// `tollgate::NAME` with a NAME the crate does not have: rustc cannot
// resolve it on any compiler.
void read_unknown(const TokenPath& path, ByteRange call_site,
                  const MetaPlace& place, const TollgateNames& names,
                  std::vector<Gate>& out) {
  std::string crate;
  std::string name;
  std::string code = "E0433";
  // `resolve` has already failed for this path, so a second segment behind the crate's name is
  // known not to be a macro of it.
  if (path.segments.size() == 2 && names.crate_paths.count(path.segments[0])) {
    crate = path.segments[0];
    name = path.segments[1];
  } else if (path.segments.size() == 1 && !path.global &&
             names.unknown.count(path.segments[0])) {
    crate = "tollgate";
    name = names.unknown.at(path.segments[0]);
    code = "E0432, at its `use`";
  } else {
    // Attributes that have nothing to do with tollgate, such as `inline`, end here and yield no
    // gate.
    return;
  }
  Gate gate;
  gate.macro = name;
  gate.call_site = call_site;
  gate.attribute = place.attribute;
  gate.cfg_attr_condition = place.condition;
  gate.cfg_attr_predicates = place.predicates;
  gate.removal = place.removal;
  gate.error = SelectorError{"cannot find `" + name + "` in `" + crate +
                                 "`: tollgate has no such attribute, and "
                                 "rustc fails on every compiler (" +
                                 code + ")",
                             call_site};
  out.push_back(std::move(gate));
}

// One attribute's contents [begin, end): a tollgate macro, or `cfg_attr`
// whose attributes are read in turn.
void read_meta(const Tokens& t, std::uint32_t begin, std::uint32_t end,
               ByteRange call_site, const MetaPlace& place,
               const TollgateNames& names, const MacroContext& context,
               std::vector<Gate>& out, int depth) {
  const TokenPath path = read_path(t, begin, end);
  if (path.segments.size() == 1 && path.segments[0] == "cfg_attr" &&
      !path.global && path.end < end && t[path.end].kind == TokenKind::Group) {
    if (depth > 8) return;
    const std::uint32_t group = path.end;
    const std::vector<TokenRange> parts =
        split_commas(t, group + 1, t[group].end);
    if (parts.empty()) return;
    // A copy, so the caller's place stays as it was for the attributes next to this `cfg_attr`.
    MetaPlace inner = place;
    if (!inner.condition.empty()) inner.condition += " && ";
    inner.condition += spaced_text(t, parts[0].begin, parts[0].end);
    inner.predicates.push_back(range_of(
        t, parts[0].begin, last_top_level(t, parts[0].begin, parts[0].end)));
    // Starts at 1, after the predicate. For `cfg_attr(unix, cfg_attr(test,
    // tollgate::before(1.50)), cold)` the gate ends up with the condition `unix && test` and two
    // predicates. Its removal is the whole inner `cfg_attr` with the comma after it, since the
    // inner one holds nothing else, and `cold` stays.
    for (std::size_t k = 1; k < parts.size(); ++k) {
      inner.removal = part_removal(t, parts, k, place.removal);
      read_meta(t, parts[k].begin, parts[k].end,
                range_of(t, parts[k].begin,
                         last_top_level(t, parts[k].begin, parts[k].end)),
                inner, names, context, out, depth + 1);
    }
    return;
  }
  const std::optional<std::string> macro = resolve(path, names);
  if (!macro) {
    read_unknown(path, call_site, place, names, out);
    return;
  }
  // `cfg` is called as `cfg!(..)`, which `read_cfg_calls` reads; in attribute position it yields
  // no gate.
  if (*macro == "cfg") return;
  Gate gate;
  gate.macro = *macro;
  gate.call_site = call_site;
  gate.attribute = place.attribute;
  gate.cfg_attr_condition = place.condition;
  gate.cfg_attr_predicates = place.predicates;
  gate.removal = place.removal;
  // Without parentheses `args` stays unset, which the parser can tell from empty parentheses;
  // `nightly` is written that way.
  if (path.end < end && t[path.end].kind == TokenKind::Group &&
      t[path.end].delim == Delim::Paren) {
    gate.args = TokenRange{path.end + 1, t[path.end].end};
  }
  read_selector(t, gate, context);
  out.push_back(std::move(gate));
}

}  // namespace

bool is_tollgate_macro(const std::string& name) {
  return std::find(MACRO_NAMES.begin(), MACRO_NAMES.end(), name) !=
         MACRO_NAMES.end();
}

bool imports_tollgate(const Tokens& tokens, const Item& item,
                      const TollgateNames& names) {
  if (item.kind != ItemKind::Use && item.kind != ItemKind::ExternCrate) {
    return false;
  }
  const char* keyword = item.kind == ItemKind::Use ? "use" : "crate";
  std::uint32_t i = item.start;
  // Steps over whole groups, so the `crate` inside `pub(crate)` is not taken for the keyword of an
  // `extern crate`.
  while (i < item.end &&
         !(tokens[i].kind == TokenKind::Ident && tokens[i].text == keyword)) {
    i = tokens[i].end;
  }
  const TokenPath path = read_path(tokens, i + 1, item.end);
  return !path.segments.empty() && names.crate_paths.count(path.segments[0]);
}

TollgateNames TollgateNames::of_module(const Tokens& tokens, const Item& module,
                                       const std::set<std::string>& crates) {
  TollgateNames names;
  names.crate_paths = crates;
  // The `extern crate` items are read in a pass of their own before the `use` items, so that `use
  // tg::since;` finds `tg` wherever in the module the `extern crate` stands.
  for (const Item& item : module.children) {
    if (item.kind != ItemKind::ExternCrate || item.name.empty()) continue;
    // `extern crate tollgate as tg;`: the crate's name follows `crate`.
    for (std::uint32_t i = item.start; i + 1 < item.end; ++i) {
      if (tokens[i].kind == TokenKind::Ident && tokens[i].text == "crate") {
        if (crates.count(unraw(tokens[i + 1].text))) {
          names.crate_paths.insert(item.name);
        }
        break;
      }
    }
  }
  for (const Item& item : module.children) {
    if (item.kind != ItemKind::Use) continue;
    std::uint32_t i = item.start;
    while (i < item.end &&
           !(tokens[i].kind == TokenKind::Ident && tokens[i].text == "use")) {
      i = tokens[i].end;
    }
    // Starts behind `use` and leaves out the closing `;`.
    UseReader(tokens, names).tree(i + 1, item.end - 1, {}, 0);
  }
  return names;
}

std::vector<Gate> read_gates(const Tokens& tokens,
                             const std::vector<Attribute>& attributes,
                             const TollgateNames& names,
                             const MacroContext& context) {
  std::vector<Gate> out;
  for (const Attribute& a : attributes) {
    // Doc comments are in the attribute list too, but hold no path to resolve.
    if (tokens[a.hash].doc) continue;
    const ByteRange call_site{tokens[a.hash].lo, tokens[a.group].hi};
    // At the outermost level the call site, the attribute and the removal are all the whole
    // `#[..]`; `cfg_attr` narrows the first and the last.
    read_meta(tokens, a.group + 1, tokens[a.group].end, call_site,
              MetaPlace{call_site, "", {}, call_site}, names, context, out, 0);
  }
  return out;
}

std::vector<std::string> cfg_conditions(
    const Tokens& tokens, const std::vector<Attribute>& attributes) {
  std::vector<std::string> out;
  for (const Attribute& a : attributes) {
    const std::uint32_t i = a.group + 1;
    // Reads plain `#[cfg(..)]` only, not a `cfg` inside `cfg_attr`. For `#[cfg(not(test))]` the
    // text is that of `not(test)`, without the outer parentheses.
    if (i + 1 < tokens[a.group].end && tokens[i].kind == TokenKind::Ident &&
        tokens[i].text == "cfg" && tokens[i + 1].kind == TokenKind::Group) {
      out.push_back(spaced_text(tokens, i + 2, tokens[i + 1].end));
    }
  }
  return out;
}

std::vector<Gate> read_cfg_calls(const Tokens& tokens, std::uint32_t begin,
                                 std::uint32_t end, const TollgateNames& names,
                                 const MacroContext& context) {
  std::vector<Gate> out;
  // Goes token by token and so enters groups, since a call can stand inside any block or argument
  // list.
  for (std::uint32_t i = begin; i < end; ++i) {
    const bool starts_path = tokens[i].kind == TokenKind::Ident &&
                             !(i > begin && is_punct(tokens[i - 1], ':'));
    if (!starts_path && !is_path_sep(tokens, i, end)) continue;
    const TokenPath path = read_path(tokens, i, end);
    const std::uint32_t bang = path.end;
    // The bound on `bang + 1` comes first, because the two checks after it read the tokens at
    // `bang` and `bang + 1`.
    if (path.segments.empty() || bang + 1 >= end ||
        !is_punct(tokens[bang], '!') ||
        tokens[bang + 1].kind != TokenKind::Group) {
      continue;
    }
    const std::optional<std::string> macro = resolve(path, names);
    // An unresolved path compares unequal to `cfg` as well, so this one test drops both foreign
    // macros and tollgate's others.
    if (macro != std::string("cfg")) continue;
    const std::uint32_t group = bang + 1;
    Gate gate;
    gate.macro = "cfg";
    // Runs from the first token of the path to the closing delimiter, so a literal put in its
    // place replaces all of `tollgate::cfg!(..)`.
    gate.call_site = ByteRange{tokens[i].lo, tokens[group].hi};
    gate.args = TokenRange{group + 1, tokens[group].end};
    auto parsed = parse_cfg(tokens, *gate.args, gate.call_site, context);
    if (auto* selector = std::get_if<Selector>(&parsed)) {
      gate.selector = *selector;
    } else {
      gate.error = std::get<SelectorError>(std::move(parsed));
    }
    out.push_back(std::move(gate));
    // Continues after the arguments, which belong to this call and are not searched for further
    // calls.
    i = tokens[group].end - 1;
  }
  return out;
}

}  // namespace tollgate::tool
