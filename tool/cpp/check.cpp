// The checker: module tree, definitions per scope, and the findings.
#include "check.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "calendar.h"

namespace tollgate::tool {

namespace {

namespace fs = std::filesystem;

constexpr int MAX_MODULE_DEPTH = 64;

// Trait impls are compared among themselves, as if in a namespace of their
// own.
constexpr std::uint8_t IMPL_NS = 8;

// One named definition in one namespace of one scope.
struct Definition {
  std::size_t file;
  ByteRange name_range;
  std::string name;
  std::uint8_t ns;
  std::string scope;
  std::string cfg;              // the cfg conditions it stands under
  std::vector<Selector> gates;  // everything that must hold to keep it
  std::size_t local_gates = 0;  // of those, its own (and its impl's)
  std::size_t item_id;          // to report a pair once
  const char* code;             // rustc's error for two of them
};

// Where a module's items are looked up, and what encloses them.
struct ModuleContext {
  fs::path dir;       // where `mod x;` looks for x.rs and x/mod.rs
  fs::path path_dir;  // what `#[path]` is relative to
  std::vector<Selector> gates;
  std::string scope;
  std::string cfg;
  std::size_t shared = 0;  // how many of `gates` every item of the scope has
  int depth = 0;
};

std::string release_name(Release release) {
  return "1." + std::to_string(release.minor) +
         (release.patch ? "." + std::to_string(*release.patch) : "");
}

std::string join_cfg(const std::string& outer,
                     const std::vector<std::string>& inner) {
  std::string out = outer;
  for (const std::string& c : inner) out += "|" + c;
  return out;
}

class Checker {
 public:
  Checker(const PackageInput& package, const CheckOptions& options,
          const ReadFile& read)
      : package_(package), options_(options), read_(read) {
    analysis_.range.since =
        options.since.value_or(package.rust_version.value_or(OLDEST_RELEASE));
    analysis_.range.until = options.until;
    if (options.only) {
      analysis_.range.only = options.only;
      analysis_.range.since = Release{options.only->minor, options.only->patch};
    }
  }

  Analysis run() {
    for (const TargetInput& target : package_.targets) {
      const fs::path root(target.root);
      const std::optional<std::size_t> file = load(root, target.edition);
      if (!file) continue;
      ModuleContext context{root.parent_path(),
                            root.parent_path(),
                            {},
                            target.name + "::",
                            "",
                            0,
                            0};
      walk_file(*file, target.edition, context);
    }
    report_definitions();
    std::stable_sort(analysis_.findings.begin(), analysis_.findings.end(),
                     [](const Finding& a, const Finding& b) {
                       if (a.primary.file != b.primary.file) {
                         return a.primary.file < b.primary.file;
                       }
                       return a.primary.range.lo < b.primary.range.lo;
                     });
    return std::move(analysis_);
  }

 private:
  // The index of the file, read and lexed once; nothing when it is missing
  // or was already walked.
  std::optional<std::size_t> load(const fs::path& path, Edition edition) {
    const std::string key = path.lexically_normal().string();
    if (seen_.count(key)) return std::nullopt;
    std::optional<std::string> text = read_(key);
    if (!text) return std::nullopt;
    seen_.insert(key);
    SourceFile file;
    file.path = key;
    file.text = std::move(*text);
    auto lexed = lex_file(file.text, edition);
    if (auto* failure = std::get_if<LexFailure>(&lexed)) {
      file.failure = *failure;
      analysis_.files.push_back(std::move(file));
      const std::size_t index = analysis_.files.size() - 1;
      add(Level::Error, "cannot read this file: " + failure->message,
          Label{index,
                ByteRange{static_cast<std::uint32_t>(failure->offset),
                          static_cast<std::uint32_t>(failure->offset)},
                ""});
      return std::nullopt;
    }
    file.tokens = std::get<Tokens>(std::move(lexed));
    file.root = read_file(file.tokens);
    analysis_.files.push_back(std::move(file));
    return analysis_.files.size() - 1;
  }

  const Tokens& tokens(std::size_t file) const {
    return analysis_.files[file].tokens;
  }

  void add(Level level, std::string message, Label primary,
           std::vector<std::string> notes = {},
           std::vector<Label> secondary = {}) {
    analysis_.findings.push_back(
        Finding{level, std::move(message), std::move(primary),
                std::move(secondary), std::move(notes), false, ""});
  }

  void walk_file(std::size_t file, Edition edition, ModuleContext context) {
    const Item& root = analysis_.files[file].root;
    walk_module(file, edition, root, context);
  }

  void walk_module(std::size_t file, Edition edition, const Item& module,
                   const ModuleContext& context) {
    const TollgateNames names = TollgateNames::of_module(
        tokens(file), module, package_.tollgate_crates);
    check_inner_attributes(file, module, names);
    for (const Item& item : module.children) {
      walk_item(file, edition, item, names, context);
    }
  }

  std::vector<Gate> gates_of(std::size_t file, const Item& item,
                             const TollgateNames& names,
                             const std::vector<Selector>& enclosing) {
    std::vector<Gate> gates =
        read_gates(tokens(file), item.attributes, names, options_.context);
    for (Gate& gate : gates) check_gate(file, gate, &item, enclosing);
    return gates;
  }

  // The selectors of the item's keeping gates; false when one is malformed.
  static bool keep_selectors(const std::vector<Gate>& gates,
                             std::vector<Selector>& out) {
    bool ok = true;
    for (const Gate& gate : gates) {
      if (!gate.keeps()) continue;
      if (gate.selector) {
        out.push_back(*gate.selector);
      } else {
        ok = false;
      }
    }
    return ok;
  }

  static std::vector<std::string> cfg_of(const Tokens& t, const Item& item,
                                         const std::vector<Gate>& gates) {
    std::vector<std::string> cfgs = cfg_conditions(t, item.attributes);
    for (const Gate& gate : gates) {
      if (gate.keeps() && !gate.cfg_attr_condition.empty()) {
        cfgs.push_back("cfg_attr " + gate.cfg_attr_condition);
      }
    }
    std::sort(cfgs.begin(), cfgs.end());
    return cfgs;
  }

  // Items whose `cfg!` calls are not found through their children, and
  // that are no template (`$x` in a macro_rules! is not yet code).
  static bool has_own_calls(ItemKind kind) {
    return kind != ItemKind::Mod && kind != ItemKind::Impl &&
           kind != ItemKind::Trait && kind != ItemKind::ExternBlock &&
           kind != ItemKind::MacroRules;
  }

  // `scan_calls` is false for items inside a fn body, whose calls the fn's
  // own scan found.
  void walk_item(std::size_t file, Edition edition, const Item& item,
                 const TollgateNames& names, const ModuleContext& context,
                 bool scan_calls = true) {
    const Tokens& t = tokens(file);
    const std::vector<Gate> gates = gates_of(file, item, names, context.gates);
    std::vector<Selector> own;
    const bool readable = keep_selectors(gates, own);
    std::vector<Selector> full = context.gates;
    full.insert(full.end(), own.begin(), own.end());
    const std::string cfg = join_cfg(context.cfg, cfg_of(t, item, gates));
    const std::size_t id = next_item_id_++;
    check_item_mistakes(file, item, names);
    if (scan_calls && has_own_calls(item.kind)) {
      for (Gate& call :
           read_cfg_calls(t, item.start, item.end, names, options_.context)) {
        check_gate(file, call, nullptr, full);
        record_gated(file, "cfg!", call.call_site, full, call.selector);
      }
    }
    if (!own.empty()) {
      record_gated(file, describe_item(item), item_range(t, item), full,
                   std::nullopt);
    }
    if (!readable) return;
    if (item.namespaces != 0 && !item.name.empty()) {
      define(file, item, context.scope, cfg, full, full.size() - context.shared,
             id, item.kind == ItemKind::MacroRules ? "E0659" : "E0428");
    }
    if (item.kind == ItemKind::Impl && !item.trait_name.empty()) {
      // Two impls of one trait for one type, kept together, conflict.
      const Token& keyword = t[item.name_token];
      definitions_.push_back(Definition{
          file, ByteRange{keyword.lo, keyword.hi},
          "impl " + item.trait_name + " for " + item.self_type, IMPL_NS,
          context.scope, cfg, full, full.size() - context.shared, id, "E0119"});
    }
    ModuleContext inner = context;
    inner.gates = full;
    inner.shared = full.size();
    inner.depth = context.depth + 1;
    if (inner.depth > MAX_MODULE_DEPTH) return;
    switch (item.kind) {
      case ItemKind::Mod:
        walk_submodule(file, edition, item, context, inner);
        break;
      case ItemKind::ExternBlock:
        for (const Item& child : item.children) {
          walk_item(file, edition, child, names, inner);
        }
        break;
      case ItemKind::Impl:
        walk_impl(file, edition, item, names, inner, cfg, context.shared);
        break;
      case ItemKind::Trait:
        inner.scope = context.scope + "trait " + item.name + "#" +
                      std::to_string(id) + "::";
        walk_members(file, edition, item, names, inner, "E0428");
        break;
      case ItemKind::Fn:
        walk_body(file, edition, item, names, inner, id);
        break;
      default: break;
    }
  }

  void walk_submodule(std::size_t file, Edition edition, const Item& item,
                      const ModuleContext& outer, ModuleContext inner) {
    const Tokens& t = tokens(file);
    const std::optional<std::string> path = path_attribute(t, item.attributes);
    inner.scope = outer.scope + item.name + "::";
    if (!item.file_module) {
      inner.dir = path ? outer.dir / *path : outer.dir / item.name;
      inner.path_dir = inner.dir;
      walk_module(file, edition, item, inner);
      return;
    }
    std::optional<std::size_t> child;
    if (path) {
      // A file named by `#[path]` places its own modules as mod.rs does.
      const fs::path target = outer.path_dir / *path;
      child = load(target, edition);
      inner.dir = inner.path_dir = target.parent_path();
    } else if ((child = load(outer.dir / (item.name + ".rs"), edition))) {
      // x.rs: its modules go in x/, its `#[path]`s are next to it.
      inner.dir = outer.dir / item.name;
      inner.path_dir = outer.dir;
    } else {
      child = load(outer.dir / item.name / "mod.rs", edition);
      inner.dir = inner.path_dir = outer.dir / item.name;
    }
    if (!child) return;
    walk_file(*child, edition, inner);
  }

  void walk_impl(std::size_t file, Edition edition, const Item& item,
                 const TollgateNames& names, ModuleContext inner,
                 const std::string& cfg, std::size_t module_shared) {
    if (item.trait_name.empty()) {
      // Inherent items of one type share one scope across its impl blocks,
      // each under its block's cfgs.
      inner.scope += "impl " + item.self_type + "::";
      inner.cfg = cfg;
      inner.shared = module_shared;
      walk_members(file, edition, item, names, inner, "E0592");
    } else {
      inner.scope += "impl " + item.trait_name + " for " + item.self_type +
                     "#" + std::to_string(next_item_id_++) + "::";
      walk_members(file, edition, item, names, inner, "E0201");
    }
  }

  void walk_members(std::size_t file, Edition edition, const Item& owner,
                    const TollgateNames& names, const ModuleContext& inner,
                    const char* code) {
    check_inner_attributes(file, owner, names);
    const Tokens& t = tokens(file);
    for (const Item& member : owner.children) {
      const std::vector<Gate> gates =
          gates_of(file, member, names, inner.gates);
      std::vector<Selector> own;
      const bool readable = keep_selectors(gates, own);
      std::vector<Selector> full = inner.gates;
      full.insert(full.end(), own.begin(), own.end());
      const std::size_t id = next_item_id_++;
      check_item_mistakes(file, member, names);
      for (Gate& call : has_own_calls(member.kind)
                            ? read_cfg_calls(t, member.start, member.end, names,
                                             options_.context)
                            : std::vector<Gate>{}) {
        check_gate(file, call, nullptr, full);
        record_gated(file, "cfg!", call.call_site, full, call.selector);
      }
      if (!own.empty()) {
        record_gated(file, describe_item(member), item_range(t, member), full,
                     std::nullopt);
      }
      if (!readable) continue;
      if (member.namespaces != 0 && !member.name.empty()) {
        define(file, member, inner.scope,
               join_cfg(inner.cfg, cfg_of(t, member, gates)), full,
               full.size() - inner.shared, id, code);
      }
      if (member.kind == ItemKind::Fn) {
        ModuleContext body = inner;
        body.gates = full;
        body.shared = full.size();
        walk_body(file, edition, member, names, body, id);
      }
    }
  }

  void walk_body(std::size_t file, Edition edition, const Item& fn,
                 const TollgateNames& outer_names, ModuleContext inner,
                 std::size_t id) {
    TollgateNames names =
        TollgateNames::of_module(tokens(file), fn, package_.tollgate_crates);
    for (const auto& [local, macro] : outer_names.macros) {
      names.macros.emplace(local, macro);
    }
    names.crate_paths.insert(outer_names.crate_paths.begin(),
                             outer_names.crate_paths.end());
    names.glob = names.glob || outer_names.glob;
    inner.scope += "fn " + fn.name + "#" + std::to_string(id) + "::";
    check_inner_attributes(file, fn, names);
    for (const Item& child : fn.children) {
      if (child.kind == ItemKind::Statement) {
        for (const Gate& gate : read_gates(tokens(file), child.attributes,
                                           names, options_.context)) {
          warn_misplaced(file, gate, "statements");
        }
        check_expression_attributes(file, child, names);
        continue;
      }
      walk_item(file, edition, child, names, inner, false);
    }
  }

  void warn_misplaced(std::size_t file, const Gate& gate, const char* where) {
    add(Level::Warning,
        std::string("tollgate's attributes do not work on ") + where +
            ": rustc refuses attribute macros there",
        Label{file, gate.call_site, ""},
        {"gate an item, or use `tollgate::cfg!` in an `if`"});
  }

  // Attributes inside a statement stand on a `let` in a nested block, on an
  // item there, or else on an expression.
  void check_expression_attributes(std::size_t file, const Item& statement,
                                   const TollgateNames& names) {
    const Tokens& t = tokens(file);
    const auto is_attribute = [&](std::uint32_t i) {
      return i + 1 < statement.end && t[i].kind == TokenKind::Punct &&
             t[i].text == "#" && !t[i].doc &&
             t[i + 1].kind == TokenKind::Group &&
             t[i + 1].delim == Delim::Bracket;
    };
    for (std::uint32_t i = statement.start; i < statement.end; ++i) {
      if (!is_attribute(i)) continue;
      std::vector<Attribute> run;
      std::uint32_t after = i;
      while (is_attribute(after)) {
        run.push_back(Attribute{after, after + 1, false});
        after = t[after + 1].end;
      }
      const bool on_let = after < statement.end && t[after].text == "let";
      const bool on_item =
          after < statement.end && !on_let && starts_item(t[after]);
      if (!on_item) {
        for (const Gate& gate : read_gates(t, run, names, options_.context)) {
          warn_misplaced(file, gate, on_let ? "statements" : "expressions");
        }
      }
      i = after - 1;
    }
  }

  static bool starts_item(const Token& token) {
    static const char* const KEYWORDS[] = {
        "fn",   "struct", "enum",   "union",      "trait",  "impl",
        "type", "const",  "static", "mod",        "extern", "use",
        "pub",  "unsafe", "async",  "macro_rules"};
    if (token.kind != TokenKind::Ident) return false;
    for (const char* keyword : KEYWORDS) {
      if (token.text == keyword) return true;
    }
    return false;
  }

  void define(std::size_t file, const Item& item, const std::string& scope,
              const std::string& cfg, const std::vector<Selector>& gates,
              std::size_t local, std::size_t id, const char* code) {
    const Token& name = tokens(file)[item.name_token];
    for (std::uint8_t ns : {TypeNs, ValueNs, MacroNs}) {
      if ((item.namespaces & ns) == 0) continue;
      definitions_.push_back(Definition{file, ByteRange{name.lo, name.hi},
                                        item.name, ns, scope, cfg, gates, local,
                                        id, code});
    }
  }

  void record_gated(std::size_t file, std::string what, ByteRange range,
                    std::vector<Selector> gates,
                    const std::optional<Selector>& own) {
    if (own) gates.push_back(*own);
    analysis_.gated.push_back(
        GatedItem{file, std::move(what), range, std::move(gates)});
  }

  static std::string describe_item(const Item& item) {
    static const char* const KINDS[] = {
        "fn",     "struct",       "enum",         "union",
        "trait",  "impl",         "type",         "const",
        "static", "mod",          "extern crate", "extern block",
        "use",    "macro_rules!", "macro call",   "statement"};
    std::string what = KINDS[static_cast<int>(item.kind)];
    if (item.kind == ItemKind::Impl) {
      return what + " " +
             (item.trait_name.empty() ? "" : item.trait_name + " for ") +
             item.self_type;
    }
    return item.name.empty() ? what : what + " " + item.name;
  }

  static ByteRange item_range(const Tokens& t, const Item& item) {
    return ByteRange{t[item.first].lo, t[item.last].hi};
  }

  // --- Findings on single gates ---------------------------------------------

  void check_gate(std::size_t file, const Gate& gate, const Item* item,
                  const std::vector<Selector>& enclosing) {
    if (gate.error) {
      add(Level::Error, gate.error->message,
          Label{file, gate.error->range, ""});
      return;
    }
    check_literals(file, gate);
    if (!only_nightlies(enclosing)) check_unguarded_dates(file, gate);
    check_dead(file, gate);
    if (item != nullptr && gate.attr && gate.attr->const_keyword) {
      check_const(file, gate, *item);
    }
  }

  void check_literals(std::size_t file, const Gate& gate) {
    if (!gate.args) return;
    const Tokens& t = tokens(file);
    for (std::uint32_t i = gate.args->begin; i < gate.args->end; ++i) {
      if (t[i].kind != TokenKind::Literal) continue;
      const std::string& text = t[i].text;
      if (text.size() > 3 && text.compare(0, 3, "1.0") == 0 &&
          std::isdigit(static_cast<unsigned char>(text[3]))) {
        std::string stripped = text.substr(2);
        stripped.erase(0, stripped.find_first_not_of('0'));
        add(Level::Warning,
            "release number with a leading zero: `" + text + "` reads as 1." +
                (stripped.empty() ? "0" : stripped),
            Label{file, ByteRange{t[i].lo, t[i].hi}, ""});
      }
      if (i + 4 < gate.args->end && t[i + 1].text == "-" &&
          t[i + 3].text == "-" && t[i + 2].kind == TokenKind::Literal &&
          t[i + 4].kind == TokenKind::Literal) {
        check_date(file, t, i);
        i += 4;
      }
    }
  }

  void check_date(std::size_t file, const Tokens& t, std::uint32_t i) {
    const auto number = [&](std::uint32_t k) {
      return std::all_of(t[k].text.begin(), t[k].text.end(),
                         [](char c) { return c >= '0' && c <= '9'; }) &&
                     !t[k].text.empty() && t[k].text.size() < 6
                 ? std::stoi(t[k].text)
                 : -1;
    };
    const int y = number(i), m = number(i + 2), d = number(i + 4);
    if (y < 0 || m < 0 || d < 0 || m > 12 || d > 31) return;
    const Date date{static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(m),
                    static_cast<std::uint8_t>(d)};
    if (calendar::is_real(date)) return;
    add(Level::Warning,
        "no calendar has the date " + t[i].text + "-" + t[i + 2].text + "-" +
            t[i + 4].text + ": no nightly can match it",
        Label{file, ByteRange{t[i].lo, t[i + 4].hi}, ""});
  }

  // Whether what encloses a gate already drops it on every stable and beta
  // compiler, so that its date bounds speak of nightlies only.
  bool only_nightlies(const std::vector<Selector>& enclosing) const {
    if (enclosing.empty()) return false;
    std::vector<Mention> mentions;
    for (const Selector& s : enclosing) {
      mentions.insert(mentions.end(), s.mentions().begin(), s.mentions().end());
    }
    const CompilerRange onwards{analysis_.range.since, std::nullopt,
                                std::nullopt};
    for (const CompilerClass& c : split_compilers(mentions, onwards)) {
      if (c.channel != Channel::Kind::Stable &&
          c.channel != Channel::Kind::Beta) {
        continue;
      }
      const Version v = c.representative;
      if (std::all_of(enclosing.begin(), enclosing.end(),
                      [v](const Selector& s) { return s.eval(v); })) {
        return false;
      }
    }
    return true;
  }

  void check_unguarded_dates(std::size_t file, const Gate& gate) {
    for (const Date& date : gate.selector->unguarded_dates()) {
      add(Level::Warning,
          "date bound " + date_text(date) + " outside a `nightly` condition",
          Label{file, gate.call_site, ""},
          {"on stable and beta compilers `before(" + date_text(date) +
           ")` always holds and `since(" + date_text(date) +
           ")` never does; write `all(nightly, ..)` to mean nightlies"});
    }
  }

  void check_dead(std::size_t file, const Gate& gate) {
    const CompilerRange onwards{analysis_.range.since, std::nullopt,
                                std::nullopt};
    const std::vector<CompilerClass> classes =
        split_compilers(gate.selector->mentions(), onwards);
    bool all = true;
    bool none = true;
    for (const CompilerClass& c : classes) {
      const bool holds = gate.selector->eval(c.representative);
      all = all && holds;
      none = none && !holds;
    }
    if (!all && !none) return;
    const std::string from = release_name(analysis_.range.since);
    std::string advice;
    if (gate.macro == "cfg") {
      advice =
          std::string("it is `") + (all ? "true" : "false") + "` everywhere";
    } else if (gate.macro == "attr") {
      advice = all ? "apply what it applies directly" : "the attribute can go";
    } else {
      advice = all ? "the attribute can go" : "the item can go";
    }
    add(Level::Note,
        std::string("this selector holds on ") + (all ? "every" : "no") +
            " compiler from " + from + " on: " + advice,
        Label{file, gate.call_site, ""});
  }

  void check_const(std::size_t file, const Gate& gate, const Item& item) {
    const ByteRange at = *gate.attr->const_keyword;
    if (item.kind != ItemKind::Fn) {
      add(Level::Warning,
          "`attr(.., const)` on an item that is no `fn`: rustc rejects the "
          "result once the selector holds",
          Label{file, at, ""},
          {"`const` goes in front of the first `fn` token, e.g. `type F = "
           "fn();` becomes `type F = const fn();`"});
    } else if (item.is_const_fn) {
      add(Level::Warning, "`attr(.., const)` on a `fn` that is already `const`",
          Label{file, at, ""});
    } else if (item.is_async_fn) {
      add(Level::Warning,
          "`attr(.., const)` on an `async fn`: a function cannot be both",
          Label{file, at, ""});
    }
  }

  void check_item_mistakes(std::size_t file, const Item& item,
                           const TollgateNames& names) {
    for (const InertPlace& place : item.inert_places) {
      for (const Gate& gate : read_gates(tokens(file), {place.attribute}, names,
                                         options_.context)) {
        add(Level::Warning,
            std::string("tollgate's attributes do not work on ") + place.what +
                ": rustc refuses attribute macros there",
            Label{file, gate.call_site, ""});
      }
    }
  }

  void check_inner_attributes(std::size_t file, const Item& module,
                              const TollgateNames& names) {
    for (const Gate& gate : read_gates(tokens(file), module.inner_attributes,
                                       names, options_.context)) {
      add(Level::Warning,
          "tollgate's attributes do not work as inner attributes `#![..]`: "
          "rustc refuses attribute macros there",
          Label{file, gate.call_site, ""},
          {"put `#[..]` on the item from outside"});
    }
  }

  // --- Findings across definitions ------------------------------------------

  void report_definitions() {
    std::map<std::tuple<std::string, std::string, std::string, std::uint8_t>,
             std::vector<std::size_t>>
        groups;
    for (std::size_t i = 0; i < definitions_.size(); ++i) {
      const Definition& d = definitions_[i];
      groups[{d.scope, d.cfg, d.name, d.ns}].push_back(i);
    }
    std::set<std::pair<std::size_t, std::size_t>> reported;
    for (const auto& [key, members] : groups) {
      if (members.size() < 2) continue;
      report_group(members, reported);
    }
  }

  void report_group(const std::vector<std::size_t>& members,
                    std::set<std::pair<std::size_t, std::size_t>>& reported) {
    std::vector<Mention> mentions;
    bool any_local = false;
    bool all_local = true;
    for (std::size_t m : members) {
      const Definition& d = definitions_[m];
      for (const Selector& s : d.gates) {
        mentions.insert(mentions.end(), s.mentions().begin(),
                        s.mentions().end());
      }
      any_local = any_local || d.local_gates > 0;
      all_local = all_local && d.local_gates > 0;
    }
    if (!any_local) return;
    const std::vector<CompilerClass> classes =
        split_compilers(mentions, analysis_.range);
    std::vector<std::vector<bool>> kept(members.size(),
                                        std::vector<bool>(classes.size()));
    std::vector<bool> scope_kept(classes.size(), true);
    for (std::size_t k = 0; k < members.size(); ++k) {
      const Definition& d = definitions_[members[k]];
      for (std::size_t c = 0; c < classes.size(); ++c) {
        const Version v = classes[c].representative;
        kept[k][c] = std::all_of(d.gates.begin(), d.gates.end(),
                                 [v](const Selector& s) { return s.eval(v); });
        // The gates beyond its own belong to what encloses the scope.
        const std::size_t shared = d.gates.size() - d.local_gates;
        if (k == 0) {
          scope_kept[c] = std::all_of(
              d.gates.begin(), d.gates.begin() + static_cast<long>(shared),
              [v](const Selector& s) { return s.eval(v); });
        }
      }
    }
    const Definition& first = definitions_[members[0]];
    for (std::size_t a = 0; a < members.size(); ++a) {
      for (std::size_t b = a + 1; b < members.size(); ++b) {
        report_overlap(members[a], members[b], kept[a], kept[b], classes,
                       reported);
      }
    }
    if (!all_local) return;
    std::vector<bool> none(classes.size(), false);
    bool gap = false;
    for (std::size_t c = 0; c < classes.size(); ++c) {
      none[c] = scope_kept[c];
      for (std::size_t k = 0; k < members.size(); ++k) {
        none[c] = none[c] && !kept[k][c];
      }
      gap = gap || none[c];
    }
    if (!gap) return;
    std::vector<Label> others;
    for (std::size_t k = 1; k < members.size(); ++k) {
      const Definition& d = definitions_[members[k]];
      others.push_back(Label{d.file, d.name_range, "an alternative"});
    }
    const std::string what = first.ns == IMPL_NS
                                 ? "no `" + first.name + "`"
                                 : "no definition of `" + first.name + "`";
    add(Level::Warning, what + " is kept on " + describe(classes, none),
        Label{first.file, first.name_range,
              "the first of " + std::to_string(members.size()) +
                  " gated alternatives"},
        {}, others);
    analysis_.findings.back().gap = true;
  }

  static std::string overlap_message(const Definition& a,
                                     const std::string& where) {
    if (a.ns == MacroNs) {
      return "macro `" + a.name + "` is defined twice on " + where +
             ": every use of it is ambiguous";
    }
    if (a.ns == IMPL_NS) {
      return "conflicting implementations: `" + a.name + "` twice on " + where;
    }
    return "`" + a.name + "` is defined multiple times on " + where;
  }

  void report_overlap(std::size_t ia, std::size_t ib,
                      const std::vector<bool>& ka, const std::vector<bool>& kb,
                      const std::vector<CompilerClass>& classes,
                      std::set<std::pair<std::size_t, std::size_t>>& reported) {
    const Definition& a = definitions_[ia];
    const Definition& b = definitions_[ib];
    if (a.item_id == b.item_id) return;
    if (a.ns == MacroNs && (a.local_gates == 0 || b.local_gates == 0)) return;
    if (a.local_gates == 0 && b.local_gates == 0) return;
    std::vector<bool> both(classes.size());
    bool any = false;
    for (std::size_t c = 0; c < classes.size(); ++c) {
      both[c] = ka[c] && kb[c];
      any = any || both[c];
    }
    if (!any || !reported.insert({a.item_id, b.item_id}).second) return;
    const std::string where = describe(classes, both);
    add(Level::Error, overlap_message(a, where),
        Label{b.file, b.name_range, "kept together with the other one"},
        {std::string("rustc rejects the two together (") + a.code + ")"},
        {Label{a.file, a.name_range, "the other definition"}});
  }

  const PackageInput& package_;
  const CheckOptions& options_;
  const ReadFile& read_;
  Analysis analysis_;
  std::set<std::string> seen_;
  std::vector<Definition> definitions_;
  std::size_t next_item_id_ = 0;
};

}  // namespace

bool Analysis::has_errors() const {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.level == Level::Error; });
}

Analysis check_package(const PackageInput& package, const CheckOptions& options,
                       const ReadFile& read) {
  return Checker(package, options, read).run();
}

}  // namespace tollgate::tool
