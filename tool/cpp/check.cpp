// The checker: module tree, definitions per scope, and the findings.
#include "check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

#include "calendar.h"
#include "modules.h"
#include "paths.h"

namespace tollgate::tool {

namespace {

namespace fs = std::filesystem;

// Module files walked at most, counting a file once for each module it is:
// modules that name one file twice at every level would otherwise take
// exponential time, which rustc would spend too.
constexpr std::size_t MAX_MODULE_FILES = 100000;

// A scope is named by its path up to this many levels of nesting, and a
// deeper one by a name of its own, so that the scopes of deeply nested
// input stay short (their paths together would grow with the square of the
// depth). Paths in impl headers do not resolve through such a name, which
// leaves them unresolved, never taken for another type.
constexpr std::size_t MAX_SCOPE_PATH = 32;

// Trait impls are compared among themselves, as if in a namespace of their
// own.
constexpr std::uint8_t IMPL_NS = 8;

// A sorted set of cfg conditions, each `C` (holds) or `!C` (does not).
using CfgSet = std::vector<std::string>;

// One named definition in one namespace of one scope.
struct Definition {
  std::size_t file;
  ByteRange name_range;
  std::string name;  // as shown
  std::uint8_t ns;
  std::string scope;
  CfgSet cfg;                   // the cfg conditions it stands under
  std::vector<Selector> gates;  // everything that must hold to keep it
  std::size_t local_gates = 0;  // of those, its own (and its impl's)
  std::size_t item_id;          // to report a pair once
  const char* code;             // rustc's error for two of them
  std::string key;              // what it is compared by; `name` if empty
  // The conditions of `cfg` that a `cfg_attr` around a gate set: whether the
  // gate applies, which reports say.
  CfgSet cfg_attr_conditions;
  std::size_t variant = 0;  // which case of those conditions
  // For an impl of a trait: the impl's header, resolved after the walk.
  std::optional<std::size_t> pending_impl;
  // The scope it is written in, where that is not `scope`: one copy of a
  // long scope, not two, in every definition of a deeply nested module.
  std::string module;
};

const std::string& written_in(const Definition& d) {
  return d.module.empty() ? d.scope : d.module;
}

// An impl header, resolved once every module's names are known.
struct PendingImpl {
  std::string module;
  WrittenPath trait;
  WrittenPath self_type;
};

// Self types of inherent impls are resolved after the walk: until then the
// scope of their items begins with this marker and the impl's index.
constexpr const char* PENDING_SCOPE = "\x01impl";

// Fine classes, by index, where some gates all hold: [lo, hi] runs.
struct ClassRun {
  std::size_t lo;
  std::size_t hi;
};

// Lets go of a chain of nodes one at a time: a node that released its
// parent itself would recurse once per link.
template <typename Node>
void release_chain(std::shared_ptr<const Node>& head) {
  while (head && head.use_count() == 1) {
    std::shared_ptr<const Node> parent = std::move(head->parent);
    head = std::move(parent);
  }
}

// The files of the modules enclosing one, innermost first.
struct FileLink {
  std::string identity;
  std::size_t file;
  mutable std::shared_ptr<const FileLink> parent;  // mutable: for ~FileLink
  ~FileLink() { release_chain(parent); }
};

// A directory as a chain of names, joined only when a file is looked up in
// it: the directories of nested inline modules, each a copy of its
// parent's, would cost the square of their depth.
struct Dir {
  mutable std::shared_ptr<const Dir> parent;  // mutable: for ~Dir
  fs::path part;                              // the whole path at the root
  ~Dir() { release_chain(parent); }

  static std::shared_ptr<const Dir> at(fs::path path) {
    return std::make_shared<const Dir>(Dir{nullptr, std::move(path)});
  }
  static std::shared_ptr<const Dir> in(std::shared_ptr<const Dir> parent,
                                       fs::path part) {
    return std::make_shared<const Dir>(Dir{std::move(parent), std::move(part)});
  }
  fs::path path() const {
    std::vector<const fs::path*> parts;
    for (const Dir* d = this; d != nullptr; d = d->parent.get()) {
      parts.push_back(&d->part);
    }
    fs::path out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) out /= **it;
    return out;
  }
};

// Where a module's items are looked up, and what encloses them.
struct ModuleContext {
  std::shared_ptr<const Dir> dir;  // where `mod x;` looks for x.rs, x/mod.rs
  std::shared_ptr<const Dir> path_dir;  // what `#[path]` is relative to
  std::vector<Selector> gates;
  std::string scope;
  CfgSet cfg;
  std::size_t shared = 0;  // how many of `gates` every item of the scope has
  bool in_body = false;    // a fn body's scope: names resolve there first
  std::string module;      // where the items of an impl or trait are written
  std::shared_ptr<const FileLink> files;  // of this module and around it
  std::size_t scope_depth = 0;            // of `scope`, in named levels
};

std::string release_name(Release release) {
  return "1." + std::to_string(release.minor) +
         (release.patch ? "." + std::to_string(*release.patch) : "");
}

CfgSet join_cfg(const CfgSet& outer, const std::vector<std::string>& inner) {
  CfgSet out = outer;
  out.insert(out.end(), inner.begin(), inner.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool is_subset(const CfgSet& a, const CfgSet& b) {
  return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

// Tokens read back as they are usually written: `not(a, b)`, `a::b`.
std::string as_written(std::string text) {
  for (const char* spaced : {" (", " ,", " :: "}) {
    const std::string tight = std::string(spaced) == " :: " ? "::" : spaced + 1;
    for (std::size_t at = text.find(spaced); at != std::string::npos;
         at = text.find(spaced, at)) {
      text.replace(at, std::char_traits<char>::length(spaced), tight);
    }
  }
  return text;
}

// The note a report gives for a condition it depends on.
std::string condition_note(const std::string& condition, bool from_cfg_attr) {
  if (condition[0] != '!') return "when `" + as_written(condition) + "` holds";
  std::string note =
      "when `" + as_written(condition.substr(1)) + "` does not hold";
  if (from_cfg_attr) note += ": the `cfg_attr` leaves the item ungated";
  return note;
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
      const std::optional<std::size_t> file =
          load(root, read_(root.lexically_normal().string()), target.edition,
               std::nullopt, "the crate root of target `" + target.name + "`",
               nullptr);
      if (!file) continue;
      features_ = crate_features(tokens(*file), analysis_.files[*file].root);
      auto context = std::make_shared<ModuleContext>();
      context->dir = context->path_dir = Dir::at(root.parent_path());
      context->scope = target.name + "::";
      context->files = link(nullptr, *file);
      push_module(*file, target.edition, analysis_.files[*file].root,
                  std::move(context));
      walk_pending();
    }
    report_definitions();
    std::stable_sort(analysis_.findings.begin(), analysis_.findings.end(),
                     [](const Finding& a, const Finding& b) {
                       if (a.primary.file != b.primary.file) {
                         return a.primary.file < b.primary.file;
                       }
                       return a.primary.range.lo < b.primary.range.lo;
                     });
    drop_repeated_findings();
    return std::move(analysis_);
  }

 private:
  // A file walked once more as another module (two `#[path]`s to it, a
  // module shared by two targets) says the same things about it again.
  void drop_repeated_findings() {
    std::vector<Finding>& all = analysis_.findings;
    const auto at = [](const Label& l) {
      return std::make_tuple(l.file, l.range.lo, l.range.hi);
    };
    const auto same = [&](const Finding& a, const Finding& b) {
      return a.level == b.level && a.message == b.message &&
             at(a.primary) == at(b.primary) && a.notes == b.notes &&
             std::equal(a.secondary.begin(), a.secondary.end(),
                        b.secondary.begin(), b.secondary.end(),
                        [&](const Label& x, const Label& y) {
                          return at(x) == at(y);
                        });
    };
    std::vector<Finding> kept;
    kept.reserve(all.size());
    for (Finding& f : all) {
      // Repeats share a position, so they stand together once sorted; a
      // position's findings are few.
      const bool repeat = std::any_of(
          kept.rbegin(),
          std::find_if(kept.rbegin(), kept.rend(),
                       [&](const Finding& k) {
                         return k.primary.file != f.primary.file ||
                                k.primary.range.lo != f.primary.range.lo;
                       }),
          [&](const Finding& k) { return same(k, f); });
      if (!repeat) kept.push_back(std::move(f));
    }
    all = std::move(kept);
  }

  std::shared_ptr<const FileLink> link(std::shared_ptr<const FileLink> parent,
                                       std::size_t file) const {
    return std::make_shared<const FileLink>(
        FileLink{identities_[file], file, std::move(parent)});
  }

  // `path` as messages show it: from the package's directory, as rustc run
  // by cargo does.
  std::string shown(const fs::path& path) const {
    if (package_.dir.empty()) return path.lexically_normal().string();
    const fs::path relative = path.lexically_normal().lexically_relative(
        fs::path(package_.dir).lexically_normal());
    if (relative.empty() || *relative.begin() == "..") {
      return path.lexically_normal().string();
    }
    return relative.string();
  }

  // The index of the file at `path`, read and lexed once per edition and
  // walked as often as modules name it; nothing when it cannot be read,
  // does not lex or would enclose itself, the reason reported at `at` (the
  // `mod` item; a crate root has none and is reported on itself).
  std::optional<std::size_t> load(const fs::path& path, FileRead read,
                                  Edition edition,
                                  const std::optional<Label>& at,
                                  const std::string& what,
                                  const FileLink* enclosing) {
    const std::string key = path.lexically_normal().string();
    if (auto* error = std::get_if<ReadError>(&read)) {
      const std::string message =
          "cannot read `" + shown(path) + "`, " + what + ": " + error->reason;
      add(Level::Error, message, at ? *at : Label{empty_file(key), {}, ""});
      return std::nullopt;
    }
    FileText& text = std::get<FileText>(read);
    for (const FileLink* l = enclosing; l != nullptr; l = l->parent.get()) {
      if (l->identity == text.identity) {
        report_circular(key, text.identity, *enclosing, *at);
        return std::nullopt;
      }
    }
    if (enclosing != nullptr && ++module_files_ > MAX_MODULE_FILES) {
      if (module_files_ == MAX_MODULE_FILES + 1) {
        add(Level::Error,
            "more than " + std::to_string(MAX_MODULE_FILES) +
                " module files: the package is not checked beyond them",
            *at);
      }
      return std::nullopt;
    }
    const auto cached = loaded_.find({text.identity, edition});
    if (cached != loaded_.end()) {
      if (analysis_.files[cached->second].failure) return std::nullopt;
      return cached->second;
    }
    analysis_.files.emplace_back();
    identities_.push_back(text.identity);
    const std::size_t index = analysis_.files.size() - 1;
    loaded_.emplace(std::make_pair(text.identity, edition), index);
    SourceFile& file = analysis_.files.back();
    file.path = key;
    file.text = std::move(text.text);
    file.edition = edition;
    // The file stays where it is: the deque never moves its elements.
    auto lexed = lex_file_in_place(file.text, edition);
    if (auto* failure = std::get_if<LexFailure>(&lexed)) {
      file.failure = *failure;
      add(Level::Error, "cannot read this file: " + failure->message,
          Label{index,
                ByteRange{static_cast<std::uint32_t>(failure->offset),
                          static_cast<std::uint32_t>(failure->offset)},
                ""});
      return std::nullopt;
    }
    file.tokens = std::get<Tokens>(std::move(lexed));
    file.root = read_file(file.tokens);
    return index;
  }

  // A file that could not be read, to point a finding at.
  std::size_t empty_file(const std::string& path) {
    analysis_.files.emplace_back();
    analysis_.files.back().path = path;
    identities_.emplace_back();
    return analysis_.files.size() - 1;
  }

  // `a.rs -> b.rs -> a.rs`, as rustc says it.
  void report_circular(const std::string& path, const std::string& identity,
                       const FileLink& enclosing, const Label& at) {
    std::vector<std::string> chain{shown(path)};
    for (const FileLink* l = &enclosing; l != nullptr; l = l->parent.get()) {
      chain.push_back(shown(analysis_.files[l->file].path));
      if (l->identity == identity) break;
    }
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      text += (text.empty() ? "" : " -> ") + *it;
    }
    add(Level::Error, "circular modules: " + text, at,
        {"rustc rejects a module that includes itself"});
  }

  const Tokens& tokens(std::size_t file) const {
    return analysis_.files[file].tokens;
  }

  // The nightly features the crate root enables: `#![feature(a, b)]`.
  static std::set<std::string> crate_features(const Tokens& t,
                                              const Item& root) {
    std::set<std::string> features;
    for (const Attribute& a : root.inner_attributes) {
      const std::uint32_t i = a.group + 1;
      if (i + 1 >= t[a.group].end || t[i].text != "feature" ||
          t[i + 1].kind != TokenKind::Group) {
        continue;
      }
      for (std::uint32_t k = i + 2; k < t[i + 1].end; k = t[k].end) {
        if (t[k].kind == TokenKind::Ident)
          features.insert(std::string(t[k].text));
      }
    }
    return features;
  }

  bool enabled(std::initializer_list<const char*> features) const {
    return std::all_of(features.begin(), features.end(),
                       [this](const char* f) { return features_.count(f); });
  }

  // Whether every one of `gates` holds on some compiler of the range.
  bool holds_somewhere(const std::vector<Selector>& gates) const {
    return !where_kept(gates, {}).empty();
  }

  // The compilers of the range where `kept` all hold and, unless `dropped`
  // is empty, not all of `dropped` do; empty when there are none.
  std::string where_kept(const std::vector<Selector>& kept,
                         const std::vector<Selector>& dropped) const {
    std::vector<Mention> mentions;
    for (const auto* list : {&kept, &dropped}) {
      for (const Selector& s : *list) {
        mentions.insert(mentions.end(), s.mentions().begin(),
                        s.mentions().end());
      }
    }
    const std::vector<CompilerClass> classes =
        split_compilers(mentions, analysis_.range);
    std::vector<bool> marked(classes.size());
    bool any = false;
    const auto all_hold = [](const std::vector<Selector>& list, Version v) {
      return std::all_of(list.begin(), list.end(),
                         [v](const Selector& s) { return s.eval(v); });
    };
    for (std::size_t c = 0; c < classes.size(); ++c) {
      const Version v = classes[c].representative;
      marked[c] =
          all_hold(kept, v) && (dropped.empty() || !all_hold(dropped, v));
      any = any || marked[c];
    }
    return any ? describe(classes, marked) : "";
  }

  void add(Level level, std::string message, Label primary,
           std::vector<std::string> notes = {},
           std::vector<Label> secondary = {}) {
    analysis_.findings.push_back(Finding{
        level, std::move(message), std::move(primary), std::move(secondary),
        std::move(notes), std::nullopt, false, ""});
  }

  // --- Walking: a stack of what is left, in source order ---------------------

  // One module's items, one item, one member of a trait or impl, or one fn
  // body: the walk keeps these on a stack rather than recursing, so that no
  // depth of nesting in the input can exhaust the call stack.
  struct Task {
    enum class Kind : std::uint8_t { Module, Item, Member, Body };
    Kind kind;
    std::size_t file;
    Edition edition;
    const Item* item;
    std::shared_ptr<const TollgateNames> names;  // a Module's are its own
    std::shared_ptr<const ModuleContext> context;
    bool scan_calls = true;      // Item
    const char* code = nullptr;  // Member: rustc's error for two of them
    std::size_t id = 0;          // Body: the fn's item id
  };

  void walk_pending() {
    while (!pending_.empty()) {
      const Task task = std::move(pending_.back());
      pending_.pop_back();
      switch (task.kind) {
        case Task::Kind::Module: walk_module(task); break;
        case Task::Kind::Item: walk_item(task); break;
        case Task::Kind::Member: walk_member(task); break;
        case Task::Kind::Body: walk_body(task); break;
      }
    }
  }

  void push_module(std::size_t file, Edition edition, const Item& module,
                   std::shared_ptr<const ModuleContext> context) {
    pending_.push_back(Task{Task::Kind::Module, file, edition, &module, nullptr,
                            std::move(context)});
  }

  // Pushed last first, so that they are walked in source order.
  void push_items(std::size_t file, Edition edition,
                  const std::vector<const Item*>& items,
                  const std::shared_ptr<const TollgateNames>& names,
                  const std::shared_ptr<const ModuleContext>& context,
                  bool scan_calls = true) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      pending_.push_back(Task{Task::Kind::Item, file, edition, *it, names,
                              context, scan_calls});
    }
  }

  static std::vector<const Item*> children_of(const Item& item) {
    std::vector<const Item*> out;
    out.reserve(item.children.size());
    for (const Item& child : item.children) out.push_back(&child);
    return out;
  }

  void walk_module(const Task& task) {
    const Item& module = *task.item;
    auto names = std::make_shared<const TollgateNames>(TollgateNames::of_module(
        tokens(task.file), module, package_.tollgate_crates));
    if (!task.context->in_body) {
      resolver_.add_module(
          task.context->scope,
          module_names(tokens(task.file), module, task.edition));
    }
    check_inner_attributes(task.file, module, *names);
    push_items(task.file, task.edition, children_of(module), names,
               task.context);
  }

  std::vector<Gate> gates_of(std::size_t file, const Item& item,
                             const TollgateNames& names,
                             const std::vector<Selector>& enclosing) {
    std::vector<Gate> gates =
        read_gates(tokens(file), item.attributes, names, options_.context);
    for (Gate& gate : gates) check_gate(file, gate, &item, enclosing);
    return gates;
  }

  // The selectors of the item's keeping gates, those inside `cfg_attr`
  // last; false when one is malformed.
  static bool keep_selectors(const std::vector<Gate>& gates,
                             std::vector<Selector>& out) {
    bool ok = true;
    for (const bool conditional : {false, true}) {
      for (const Gate& gate : gates) {
        if (!gate.keeps() || gate.cfg_attr_condition.empty() == conditional) {
          continue;
        }
        if (gate.selector) {
          out.push_back(*gate.selector);
        } else {
          ok = false;
        }
      }
    }
    return ok;
  }

  // The conditions of the `cfg_attr`s that hold keeping gates, in the
  // order keep_selectors puts those gates.
  static std::vector<std::string> cfg_attr_conditions(
      const std::vector<Gate>& gates) {
    std::vector<std::string> out;
    for (const Gate& gate : gates) {
      if (gate.keeps() && !gate.cfg_attr_condition.empty()) {
        out.push_back(gate.cfg_attr_condition);
      }
    }
    return out;
  }

  // What encloses an item's children: every gate applied, the `cfg_attr`s
  // taken as holding.
  static std::vector<std::string> cfg_of(const Tokens& t, const Item& item,
                                         const std::vector<Gate>& gates) {
    std::vector<std::string> cfgs = cfg_conditions(t, item.attributes);
    for (const std::string& c : cfg_attr_conditions(gates)) cfgs.push_back(c);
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
  void walk_item(const Task& task) {
    const std::size_t file = task.file;
    const Item& item = *task.item;
    const ModuleContext& context = *task.context;
    const TollgateNames& names = *task.names;
    const Tokens& t = tokens(file);
    const std::vector<Gate> gates = gates_of(file, item, names, context.gates);
    std::vector<Selector> own;
    const bool readable = keep_selectors(gates, own);
    std::vector<Selector> full = context.gates;
    full.insert(full.end(), own.begin(), own.end());
    const CfgSet cfg = join_cfg(context.cfg, cfg_of(t, item, gates));
    const DefinitionGates placed =
        definition_gates(t, item, gates, own, context.gates, context.cfg,
                         context.shared, context.scope);
    const std::size_t id = next_item_id_++;
    check_item_mistakes(file, item, names);
    check_file_module_gate(file, item, gates);
    if (readable) {
      check_attribute_order(file, item, names, context.gates, own);
      check_enclosed(file, gates, context.gates, own);
    }
    if (task.scan_calls && has_own_calls(item.kind)) {
      for (Gate& call :
           read_cfg_calls(t, item.start, item.end, names, options_.context)) {
        check_gate(file, call, nullptr, full);
        record_gated(file, "cfg!", call.call_site, full, call.selector,
                     !call.selector);
      }
    }
    if (!own.empty() || !readable) {
      record_gated(file, describe_item(item), item_range(t, item), full,
                   std::nullopt, !readable);
    }
    if (!readable) return;
    if (item.namespaces != 0 && !item.name.empty()) {
      define(file, item, context.scope, placed, id,
             item.kind == ItemKind::MacroRules ? "E0659" : "E0428");
    }
    if (item.kind == ItemKind::Impl && !item.trait_name.empty()) {
      // Two impls of one trait for one type, kept together, conflict.
      const Token& keyword = t[item.name_token];
      Definition impl{
          file,
          ByteRange{keyword.lo, keyword.hi},
          as_written("impl " + item.trait_name + " for " + item.self_type),
          IMPL_NS,
          context.scope,
          {},
          {},
          0,
          id,
          "E0119",
          {},
          {},
          0,
          std::nullopt,
          context.scope};
      if (!context.in_body) {
        impl.pending_impl = pending_impls_.size();
        pending_impls_.push_back(
            PendingImpl{context.scope, read_written_path(t, item.trait_tokens),
                        read_written_path(t, item.self_type_tokens)});
      }
      add_variants(impl, placed);
    }
    const auto inner = [&] {
      auto out = std::make_shared<ModuleContext>(context);
      out->gates = full;
      out->shared = full.size();
      return out;
    };
    switch (item.kind) {
      case ItemKind::Mod: walk_submodule(task, inner()); break;
      case ItemKind::ExternBlock:
        push_items(file, task.edition, children_of(item), task.names, inner());
        break;
      case ItemKind::Impl: walk_impl(task, inner(), cfg, context.shared); break;
      case ItemKind::Trait: {
        auto members = inner();
        members->module = context.scope;
        enter_scope(*members, context,
                    "trait " + item.name + "#" + std::to_string(id));
        push_members(task, std::move(members), "E0428");
        break;
      }
      case ItemKind::Fn:
        pending_.push_back(Task{Task::Kind::Body, file, task.edition, &item,
                                task.names, inner(), true, nullptr, id});
        break;
      default: break;
    }
  }

  // `inner` as the scope `segment` names within `outer`.
  void enter_scope(ModuleContext& inner, const ModuleContext& outer,
                   const std::string& segment) {
    if (outer.scope_depth < MAX_SCOPE_PATH) {
      inner.scope = outer.scope + segment + "::";
      inner.scope_depth = outer.scope_depth + 1;
      return;
    }
    // Its own crate-like root, which nothing resolves into.
    std::string root = outer.scope.substr(0, outer.scope.find("::"));
    if (root[0] != '\x02') root.insert(0, 1, '\x02');
    inner.scope = root + "::#" + std::to_string(next_item_id_++) + "::";
    inner.scope_depth = 1;
  }

  void walk_submodule(const Task& task, std::shared_ptr<ModuleContext> inner) {
    const Item& item = *task.item;
    const ModuleContext& outer = *task.context;
    const std::optional<PathAttribute> path =
        path_attribute(tokens(task.file), item.attributes);
    enter_scope(*inner, outer, item.name);
    if (path && !path->value) {
      add(Level::Error,
          "cannot read this `#[path]`: its value is no string literal that "
          "names a file",
          Label{task.file, path->range, ""},
          {"the items of module `" + item.name + "` are not checked"});
      return;
    }
    if (!item.file_module) {
      inner->dir = Dir::in(outer.dir, path ? *path->value : item.name);
      inner->path_dir = inner->dir;
      push_module(task.file, task.edition, item, std::move(inner));
      return;
    }
    const std::optional<std::size_t> child =
        open_module(task, path ? &*path->value : nullptr, *inner);
    if (!child) return;
    inner->files = link(outer.files, *child);
    push_module(*child, task.edition, analysis_.files[*child].root,
                std::move(inner));
  }

  // The file of `mod x;` as rustc finds it, and where its own modules go;
  // nothing, with the reason reported, when there is none to read.
  std::optional<std::size_t> open_module(const Task& task,
                                         const std::string* path,
                                         ModuleContext& inner) {
    const Item& item = *task.item;
    const ModuleContext& outer = *task.context;
    const Label at{task.file, item_range(tokens(task.file), item), ""};
    const std::string what = "the file of module `" + item.name + "`";
    if (path) {
      // A file named by `#[path]` places its own modules as mod.rs does.
      const fs::path target = outer.path_dir->path() / *path;
      inner.dir = inner.path_dir = Dir::at(target.parent_path());
      return load(target, read_(target.lexically_normal().string()),
                  task.edition, at, what, outer.files.get());
    }
    const fs::path dir = outer.dir->path();
    const fs::path flat = dir / (item.name + ".rs");
    const fs::path nested = dir / item.name / "mod.rs";
    FileRead read = read_(flat.lexically_normal().string());
    const bool is_flat = !is_missing(read);
    if (is_flat) {
      if (!is_missing(read_(nested.lexically_normal().string()))) {
        add(Level::Error,
            "file for module `" + item.name + "` found at both `" +
                shown(flat) + "` and `" + shown(nested) + "`",
            at, {"rustc rejects the ambiguity (E0761): delete or rename one"});
        return std::nullopt;
      }
      // x.rs: its modules go in x/, its `#[path]`s are next to it.
      inner.dir = Dir::in(outer.dir, item.name);
      inner.path_dir = outer.dir;
      return load(flat, std::move(read), task.edition, at, what,
                  outer.files.get());
    }
    read = read_(nested.lexically_normal().string());
    if (is_missing(read)) {
      add(Level::Error, "file not found for module `" + item.name + "`", at,
          {"rustc rejects this (E0583): create `" + shown(flat) + "` or `" +
           shown(nested) + "`"});
      return std::nullopt;
    }
    inner.dir = inner.path_dir = Dir::in(outer.dir, item.name);
    return load(nested, std::move(read), task.edition, at, what,
                outer.files.get());
  }

  static bool is_missing(const FileRead& read) {
    const ReadError* error = std::get_if<ReadError>(&read);
    return error != nullptr && error->missing;
  }

  void walk_impl(const Task& task, std::shared_ptr<ModuleContext> inner,
                 const CfgSet& cfg, std::size_t module_shared) {
    const Item& item = *task.item;
    inner->module = inner->scope;
    if (item.trait_name.empty()) {
      // Inherent items of one type share one scope across its impl blocks,
      // each under its block's cfgs, crate-wide once the type is resolved.
      if (inner->in_body) {
        inner->scope += "impl " + item.self_type + "::";
      } else {
        pending_impls_.push_back(PendingImpl{
            inner->scope,
            {},
            read_written_path(tokens(task.file), item.self_type_tokens)});
        inner->scope =
            PENDING_SCOPE + std::to_string(pending_impls_.size() - 1) + "::";
      }
      inner->cfg = cfg;
      inner->shared = module_shared;
      push_members(task, std::move(inner), "E0592");
    } else {
      inner->scope += "impl " + item.trait_name + " for " + item.self_type +
                      "#" + std::to_string(next_item_id_++) + "::";
      push_members(task, std::move(inner), "E0201");
    }
  }

  // The members of a trait or impl, `task.item`.
  void push_members(const Task& task,
                    std::shared_ptr<const ModuleContext> inner,
                    const char* code) {
    const Item& owner = *task.item;
    check_inner_attributes(task.file, owner, *task.names);
    for (auto it = owner.children.rbegin(); it != owner.children.rend(); ++it) {
      pending_.push_back(Task{Task::Kind::Member, task.file, task.edition, &*it,
                              task.names, inner, true, code});
    }
  }

  void walk_member(const Task& task) {
    const std::size_t file = task.file;
    const Item& member = *task.item;
    const ModuleContext& inner = *task.context;
    const TollgateNames& names = *task.names;
    const Tokens& t = tokens(file);
    const std::vector<Gate> gates = gates_of(file, member, names, inner.gates);
    std::vector<Selector> own;
    const bool readable = keep_selectors(gates, own);
    std::vector<Selector> full = inner.gates;
    full.insert(full.end(), own.begin(), own.end());
    const std::size_t id = next_item_id_++;
    check_item_mistakes(file, member, names);
    if (readable) {
      check_attribute_order(file, member, names, inner.gates, own);
      check_enclosed(file, gates, inner.gates, own);
    }
    for (Gate& call : has_own_calls(member.kind)
                          ? read_cfg_calls(t, member.start, member.end, names,
                                           options_.context)
                          : std::vector<Gate>{}) {
      check_gate(file, call, nullptr, full);
      record_gated(file, "cfg!", call.call_site, full, call.selector,
                   !call.selector);
    }
    if (!own.empty() || !readable) {
      record_gated(file, describe_item(member), item_range(t, member), full,
                   std::nullopt, !readable);
    }
    if (!readable) return;
    if (member.namespaces != 0 && !member.name.empty()) {
      define(file, member, inner.scope,
             definition_gates(t, member, gates, own, inner.gates, inner.cfg,
                              inner.shared, inner.module),
             id, task.code);
    }
    if (member.kind == ItemKind::Fn) {
      auto body = std::make_shared<ModuleContext>(inner);
      body->gates = full;
      body->shared = full.size();
      pending_.push_back(Task{Task::Kind::Body, file, task.edition, &member,
                              task.names, std::move(body), true, nullptr, id});
    }
  }

  void walk_body(const Task& task) {
    const std::size_t file = task.file;
    const Item& fn = *task.item;
    const TollgateNames& outer_names = *task.names;
    auto names = std::make_shared<TollgateNames>(
        TollgateNames::of_module(tokens(file), fn, package_.tollgate_crates));
    for (const auto& [local, macro] : outer_names.macros) {
      names->macros.emplace(local, macro);
    }
    names->unknown.insert(outer_names.unknown.begin(),
                          outer_names.unknown.end());
    names->crate_paths.insert(outer_names.crate_paths.begin(),
                              outer_names.crate_paths.end());
    names->glob = names->glob || outer_names.glob;
    auto inner = std::make_shared<ModuleContext>(*task.context);
    enter_scope(*inner, *task.context,
                "fn " + fn.name + "#" + std::to_string(task.id));
    inner->in_body = true;
    check_inner_attributes(file, fn, *names);
    std::vector<const Item*> items;
    for (const Item& child : fn.children) {
      if (child.kind != ItemKind::Statement) {
        items.push_back(&child);
        continue;
      }
      for (const Gate& gate : read_gates(tokens(file), child.attributes, *names,
                                         options_.context)) {
        misplaced(file, gate, "statements", {"proc_macro_hygiene"});
      }
      check_expression_attributes(file, child, *names, inner->gates);
    }
    push_items(file, task.edition, items, std::move(names), std::move(inner),
               false);
  }

  // rustc refuses the attribute there on every compiler, unless the crate
  // root enables the nightly `features` that allow it: then only nightlies
  // build the crate, and they take it.
  void misplaced(std::size_t file, const Gate& gate, const char* where,
                 std::initializer_list<const char*> features) {
    if (features.size() != 0 && enabled(features)) return;
    std::string allow;
    for (const char* f : features)
      allow += (allow.empty() ? "" : ", ") + std::string(f);
    std::vector<std::string> notes{
        "gate an item, or use `tollgate::cfg!` in an `if`"};
    if (!allow.empty()) {
      notes.push_back(
          "rustc fails on every compiler (E0658); on a nightly, "
          "`#![feature(" +
          allow + ")]` at the crate root allows it");
    }
    add(Level::Error,
        std::string("tollgate's attributes do not work on ") + where +
            ": rustc refuses attribute macros there",
        Label{file, gate.call_site, ""}, std::move(notes));
  }

  // Where nightly features let a gate stand on an expression, a nightly
  // that drops it finds no expression left.
  void check_dropped_expression(std::size_t file, const Gate& gate,
                                const std::vector<Selector>& enclosing) {
    if (!gate.selector ||
        !enabled({"proc_macro_hygiene", "stmt_expr_attributes"})) {
      return;
    }
    std::vector<Mention> mentions = gate.selector->mentions();
    for (const Selector& s : enclosing) {
      mentions.insert(mentions.end(), s.mentions().begin(), s.mentions().end());
    }
    const std::vector<CompilerClass> classes =
        split_compilers(mentions, analysis_.range);
    std::vector<bool> dropped(classes.size());
    bool any = false;
    for (std::size_t c = 0; c < classes.size(); ++c) {
      const Version v = classes[c].representative;
      dropped[c] = classes[c].channel == Channel::Kind::Nightly &&
                   std::all_of(enclosing.begin(), enclosing.end(),
                               [v](const Selector& e) { return e.eval(v); }) &&
                   !gate.selector->eval(v);
      any = any || dropped[c];
    }
    if (!any) return;
    add(Level::Error,
        "a gated expression is dropped where its selector does not hold, and "
        "rustc then finds no expression there",
        Label{file, gate.call_site, ""},
        {"rustc fails on " + describe(classes, dropped)});
  }

  // `#[gate] mod x;`: rustc refuses file modules in proc macro input.
  void check_file_module_gate(std::size_t file, const Item& item,
                              const std::vector<Gate>& gates) {
    if (item.kind != ItemKind::Mod || !item.file_module || gates.empty() ||
        enabled({"proc_macro_hygiene"})) {
      return;
    }
    add(Level::Error,
        "tollgate's attributes do not work on a module in a file of its own: "
        "rustc refuses non-inline modules in proc macro input",
        Label{file, gates[0].call_site, ""},
        {"rustc fails on every compiler, even where the gate drops the "
         "module (E0658)",
         "gate the items in `" + item.name +
             "`'s file, or write the module "
             "inline: `mod " +
             item.name + " { .. }`"});
  }

  // rustc expands attributes in order: what stands before tollgate's sees
  // the item first, and what a derive or the test harness makes of it stays
  // where tollgate then drops the item.
  void check_attribute_order(std::size_t file, const Item& item,
                             const TollgateNames& names,
                             const std::vector<Selector>& enclosing,
                             const std::vector<Selector>& own) {
    if (own.empty()) return;
    const Tokens& t = tokens(file);
    std::vector<const Attribute*> before;
    // What `cfg_attr`s apply before the first gate, each where it is named.
    std::vector<std::pair<std::string, ByteRange>> under_cfg_attr;
    std::vector<AppliedByAttr> by_attr;
    for (const Attribute& a : item.attributes) {
      if (t[a.hash].doc) continue;
      const std::vector<Gate> gates =
          read_gates(t, {a}, names, options_.context);
      const auto gate = std::find_if(gates.begin(), gates.end(),
                                     [](const Gate& g) { return g.keeps(); });
      const std::uint32_t until =
          gate == gates.end() ? t[a.group].hi : gate->call_site.lo;
      const std::size_t first = under_cfg_attr.size();
      cfg_attr_contents(t, a.group + 1, t[a.group].end, until, under_cfg_attr);
      // tollgate's own `attr(..)` among them is not another macro.
      under_cfg_attr.erase(
          std::remove_if(under_cfg_attr.begin() + static_cast<long>(first),
                         under_cfg_attr.end(),
                         [&](const auto& applied) {
                           return std::any_of(
                               gates.begin(), gates.end(), [&](const Gate& g) {
                                 return g.call_site.lo == applied.second.lo;
                               });
                         }),
          under_cfg_attr.end());
      // What tollgate's own `attr(sel, ..)` applies before the gate, where
      // `sel` holds.
      for (auto g = gates.begin(); g != gate; ++g) {
        if (!g->attr) continue;
        std::vector<std::pair<std::string, ByteRange>> applied;
        attr_contents(t, g->attr->attributes, applied);
        for (auto& [name, at] : applied) {
          by_attr.push_back({std::move(name), at, g->attr->selector});
        }
      }
      if (gate != gates.end()) break;
      if (gates.empty()) before.push_back(&a);
    }
    std::vector<Selector> full = enclosing;
    full.insert(full.end(), own.begin(), own.end());
    for (const AppliedByAttr& applied : by_attr) {
      if (!runs_before_item(applied.name)) continue;
      std::vector<Selector> kept = enclosing;
      kept.push_back(applied.selector);
      const std::string dropped = where_kept(kept, full);
      if (!dropped.empty()) {
        report_order_error(file, applied.name, applied.at, dropped);
      }
    }
    if (before.empty() && under_cfg_attr.empty()) return;
    const std::string dropped = where_kept(enclosing, full);
    if (dropped.empty()) return;
    std::vector<std::pair<std::string, ByteRange>> applied;
    for (const Attribute* a : before) {
      applied.emplace_back(attribute_name(t, *a),
                           ByteRange{t[a->hash].lo, t[a->group].hi});
    }
    applied.insert(applied.end(), under_cfg_attr.begin(), under_cfg_attr.end());
    for (const auto& [name, at] : applied) {
      if (runs_before_item(name)) {
        report_order_error(file, name, at, dropped);
      } else if (!is_builtin_attribute(name)) {
        add(Level::Warning,
            "tollgate's attribute after `#[" + name +
                "]`, an attribute macro: it runs first, and what it makes of "
                "the item may stay where the gate drops it",
            Label{file, at, ""}, {"put tollgate's attribute first"});
      }
    }
  }

  // An attribute that tollgate's `attr(selector, ..)` applies.
  struct AppliedByAttr {
    std::string name;
    ByteRange at;
    Selector selector;
  };

  // What a derive, `#[test]` or `#[bench]` makes of the item stays where a
  // later gate drops it.
  static bool runs_before_item(const std::string& name) {
    return name == "derive" || name == "test" || name == "bench";
  }

  void report_order_error(std::size_t file, const std::string& name,
                          ByteRange at, const std::string& dropped) {
    const bool derive = name == "derive";
    add(Level::Error,
        "tollgate's attribute after `#[" + name + "]`: rustc " +
            (derive ? "expands the derive first, and its impls stay"
                    : "registers the test first, and its call stays") +
            " where the gate drops the item",
        Label{file, at, ""},
        {"rustc fails on " + dropped +
             (derive ? " (E0412, E0422 or E0425: the derived code "
                       "names the dropped item)"
                     : " (E0425: the harness names the dropped function)"),
         "put tollgate's attribute first"});
  }

  // The attributes in the list `attrs` of an `attr(..)` (those of `cfg_attr`s
  // in it read through), with where each is.
  static void attr_contents(
      const Tokens& t, TokenRange attrs,
      std::vector<std::pair<std::string, ByteRange>>& out) {
    std::uint32_t start = attrs.begin;
    for (std::uint32_t i = attrs.begin; i <= attrs.end; ++i) {
      if (i < attrs.end && !is_comma(t[i])) {
        i = t[i].end - 1;
        continue;
      }
      if (start < i && t[start].kind == TokenKind::Ident) {
        if (t[start].text == "cfg_attr") {
          cfg_attr_contents(t, start, i, t[i - 1].hi, out);
        } else {
          out.emplace_back(std::string(t[start].text),
                           ByteRange{t[start].lo, t[i - 1].hi});
        }
      }
      start = i + 1;
    }
  }

  // The attributes a `cfg_attr` in tokens [begin, end) applies (nested ones
  // read through), those that start before `until`, with where each is.
  static void cfg_attr_contents(
      const Tokens& t, std::uint32_t begin, std::uint32_t end,
      std::uint32_t until,
      std::vector<std::pair<std::string, ByteRange>>& out) {
    if (begin + 1 >= end || t[begin].kind != TokenKind::Ident ||
        t[begin].text != "cfg_attr" || t[begin + 1].kind != TokenKind::Group) {
      return;
    }
    const std::uint32_t group = begin + 1;
    bool predicate = true;
    std::uint32_t start = group + 1;
    for (std::uint32_t i = group + 1; i <= t[group].end; ++i) {
      if (i < t[group].end && !is_comma(t[i])) {
        i = t[i].end - 1;
        continue;
      }
      if (!predicate && start < i && t[start].lo < until) {
        if (t[start].text == "cfg_attr") {
          cfg_attr_contents(t, start, i, until, out);
        } else {
          out.emplace_back(std::string(t[start].text),
                           ByteRange{t[start].lo, t[i - 1].hi});
        }
      }
      predicate = false;
      start = i + 1;
    }
  }

  static bool is_comma(const Token& token) {
    return token.kind == TokenKind::Punct && token.text == ",";
  }

  // The attribute's path: `derive`, `rustfmt::skip`.
  static std::string attribute_name(const Tokens& t, const Attribute& a) {
    std::string name;
    for (std::uint32_t i = a.group + 1; i < t[a.group].end; ++i) {
      if (t[i].kind == TokenKind::Ident) {
        name += t[i].text;
      } else if (t[i].kind == TokenKind::Punct && t[i].text == ":") {
        name += ":";
      } else {
        break;
      }
    }
    return name;
  }

  // rustc's own attributes, which change nothing of the item's tokens, and
  // those of the tools it knows.
  static bool is_builtin_attribute(const std::string& name) {
    static const char* const BUILTIN[] = {"allow",
                                          "warn",
                                          "deny",
                                          "forbid",
                                          "expect",
                                          "doc",
                                          "cfg",
                                          "cfg_attr",
                                          "deprecated",
                                          "must_use",
                                          "inline",
                                          "cold",
                                          "repr",
                                          "path",
                                          "non_exhaustive",
                                          "automatically_derived",
                                          "no_mangle",
                                          "export_name",
                                          "link_section",
                                          "link",
                                          "link_name",
                                          "link_ordinal",
                                          "used",
                                          "track_caller",
                                          "target_feature",
                                          "macro_export",
                                          "macro_use",
                                          "global_allocator",
                                          "ignore",
                                          "should_panic",
                                          "no_implicit_prelude",
                                          "naked",
                                          "instruction_set",
                                          "coverage",
                                          "debugger_visualizer",
                                          "collapse_debuginfo",
                                          "unsafe",
                                          "stable",
                                          "unstable",
                                          "rustc_const_stable",
                                          "rustc_const_unstable",
                                          "proc_macro",
                                          "proc_macro_derive",
                                          "proc_macro_attribute",
                                          "windows_subsystem",
                                          "no_link",
                                          "panic_handler",
                                          "optimize",
                                          "marker"};
    for (const char* tool : {"rustfmt::", "clippy::", "diagnostic::"}) {
      if (name.compare(0, std::strlen(tool), tool) == 0) return true;
    }
    return std::any_of(std::begin(BUILTIN), std::end(BUILTIN),
                       [&](const char* b) { return name == b; });
  }

  // An item whose own gate holds on some compiler and what encloses it on
  // some, but never both on one.
  void check_enclosed(std::size_t file, const std::vector<Gate>& gates,
                      const std::vector<Selector>& enclosing,
                      const std::vector<Selector>& own) {
    // A gate under `cfg_attr` does not apply in every build: only the
    // others count.
    const std::vector<Selector> always(
        own.begin(),
        own.end() - static_cast<long>(cfg_attr_conditions(gates).size()));
    if (options_.only || always.empty() || enclosing.empty()) return;
    std::vector<Selector> full = enclosing;
    full.insert(full.end(), always.begin(), always.end());
    if (holds_somewhere(full) || !holds_somewhere(always) ||
        !holds_somewhere(enclosing)) {
      return;
    }
    const auto gate =
        std::find_if(gates.begin(), gates.end(), [](const Gate& g) {
          return g.keeps() && g.cfg_attr_condition.empty();
        });
    add(Level::Warning,
        "this item is kept on no compiler: its gate never holds where the "
        "gates around it do",
        Label{file, gate->call_site, ""},
        {"what encloses it is kept on " + where_kept(enclosing, {})});
  }

  // Attributes inside a statement stand on a `let` in a nested block, on an
  // item there, or else on an expression.
  void check_expression_attributes(std::size_t file, const Item& statement,
                                   const TollgateNames& names,
                                   const std::vector<Selector>& enclosing) {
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
          if (on_let) {
            misplaced(file, gate, "statements", {"proc_macro_hygiene"});
          } else {
            misplaced(file, gate, "expressions",
                      {"proc_macro_hygiene", "stmt_expr_attributes"});
            check_dropped_expression(file, gate, enclosing);
          }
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

  // What keeps a definition: its gates and cfgs, and the gates that a
  // `cfg_attr` applies only where its predicate holds.
  struct DefinitionGates {
    CfgSet cfg;
    std::vector<Selector> always;  // the enclosing ones first
    std::vector<Selector> conditional;
    std::vector<std::string> conditions;  // of `conditional`, in order
    std::size_t shared = 0;               // of `always`, the scope's
    std::string module;                   // where it is written
  };

  static DefinitionGates definition_gates(
      const Tokens& t, const Item& item, const std::vector<Gate>& gates,
      const std::vector<Selector>& own, const std::vector<Selector>& outer,
      const CfgSet& outer_cfg, std::size_t shared, const std::string& module) {
    DefinitionGates placed;
    placed.cfg = join_cfg(outer_cfg, cfg_conditions(t, item.attributes));
    placed.conditions = cfg_attr_conditions(gates);
    const std::size_t unconditional = own.size() - placed.conditions.size();
    placed.always = outer;
    placed.always.insert(placed.always.end(), own.begin(),
                         own.begin() + static_cast<long>(unconditional));
    placed.conditional.assign(own.begin() + static_cast<long>(unconditional),
                              own.end());
    placed.shared = shared;
    placed.module = module;
    return placed;
  }

  // One definition per case of the `cfg_attr`s around its gates: each
  // applies its gate where its predicate holds and none where it does not.
  // Past a few of them, only the cases of all and of none.
  void add_variants(const Definition& base, const DefinitionGates& placed) {
    const std::size_t k = placed.conditions.size();
    std::vector<std::size_t> masks;
    if (k <= 4) {
      for (std::size_t mask = 0; mask < (std::size_t{1} << k); ++mask) {
        masks.push_back(mask);
      }
    } else {
      masks = {0, ~std::size_t{0}};
    }
    for (const std::size_t mask : masks) {
      Definition d = base;
      d.gates = placed.always;
      std::vector<std::string> conditions;
      for (std::size_t i = 0; i < k; ++i) {
        const bool applies = i < 64 && ((mask >> i) & 1) != 0;
        if (applies) d.gates.push_back(placed.conditional[i]);
        conditions.push_back(applies ? placed.conditions[i]
                                     : "!" + placed.conditions[i]);
      }
      d.cfg = join_cfg(placed.cfg, conditions);
      d.cfg_attr_conditions = join_cfg({}, conditions);
      d.local_gates = d.gates.size() - placed.shared;
      d.variant = mask;
      definitions_.push_back(std::move(d));
    }
  }

  void define(std::size_t file, const Item& item, const std::string& scope,
              const DefinitionGates& placed, std::size_t id, const char* code) {
    const Token& name = tokens(file)[item.name_token];
    for (std::uint8_t ns : {TypeNs, ValueNs, MacroNs}) {
      if ((item.namespaces & ns) == 0) continue;
      add_variants(Definition{file,
                              ByteRange{name.lo, name.hi},
                              item.name,
                              ns,
                              scope,
                              {},
                              {},
                              0,
                              id,
                              code,
                              {},
                              {},
                              0,
                              std::nullopt,
                              placed.module == scope ? "" : placed.module},
                   placed);
    }
  }

  void record_gated(std::size_t file, std::string what, ByteRange range,
                    std::vector<Selector> gates,
                    const std::optional<Selector>& own, bool malformed) {
    if (own) gates.push_back(*own);
    analysis_.gated.push_back(
        GatedItem{file, std::move(what), range, std::move(gates), malformed});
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
      check_const(file, gate, *item, enclosing);
    }
  }

  void check_literals(std::size_t file, const Gate& gate) {
    if (!gate.args) return;
    const Tokens& t = tokens(file);
    for (std::uint32_t i = gate.args->begin; i < gate.args->end; ++i) {
      if (t[i].kind != TokenKind::Literal) continue;
      const std::string text(t[i].text);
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
                 ? std::stoi(std::string(t[k].text))
                 : -1;
    };
    const int y = number(i), m = number(i + 2), d = number(i + 4);
    if (y < 0 || m < 0 || d < 0 || m > 12 || d > 31) return;
    const Date date{static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(m),
                    static_cast<std::uint8_t>(d)};
    if (calendar::is_real(date)) return;
    add(Level::Warning,
        "no calendar has the date " + std::string(t[i].text) + "-" +
            std::string(t[i + 2].text) + "-" + std::string(t[i + 4].text) +
            ": no nightly can match it",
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

  // Said of a range only: that one compiler drops an item tells nothing of
  // the others the package is built with.
  void check_dead(std::size_t file, const Gate& gate) {
    if (options_.only) return;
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

  void check_const(std::size_t file, const Gate& gate, const Item& item,
                   const std::vector<Selector>& enclosing) {
    const ByteRange at = *gate.attr->const_keyword;
    std::vector<Selector> applied = enclosing;
    applied.push_back(*gate.selector);
    // Where the selector holds nowhere, the dead-gate note says so.
    const std::string where = where_kept(applied, {});
    if (item.kind != ItemKind::Fn) {
      if (where.empty()) return;
      add(Level::Error,
          "`attr(.., const)` on an item that is no `fn`: rustc rejects the "
          "result once the selector holds",
          Label{file, at, ""},
          {"rustc fails on " + where,
           "`const` goes in front of the first `fn` token, e.g. `type F = "
           "fn();` becomes `type F = const fn();`"});
    } else if (item.is_const_fn) {
      add(Level::Warning, "`attr(.., const)` on a `fn` that is already `const`",
          Label{file, at, ""});
    } else if (item.is_async_fn) {
      if (where.empty()) return;
      add(Level::Error,
          "`attr(.., const)` on an `async fn`: a function cannot be both",
          Label{file, at, ""}, {"rustc fails on " + where});
    }
  }

  void check_item_mistakes(std::size_t file, const Item& item,
                           const TollgateNames& names) {
    for (const InertPlace& place : item.inert_places) {
      for (const Gate& gate : read_gates(tokens(file), {place.attribute}, names,
                                         options_.context)) {
        add(Level::Error,
            std::string("tollgate's attributes do not work on ") + place.what +
                ": rustc refuses attribute macros there",
            Label{file, gate.call_site, ""}, {"rustc fails on every compiler"});
      }
    }
  }

  void check_inner_attributes(std::size_t file, const Item& module,
                              const TollgateNames& names) {
    if (enabled({"custom_inner_attributes"})) return;
    for (const Gate& gate : read_gates(tokens(file), module.inner_attributes,
                                       names, options_.context)) {
      add(Level::Error,
          "tollgate's attributes do not work as inner attributes `#![..]`: "
          "rustc refuses attribute macros there",
          Label{file, gate.call_site, ""},
          {"put `#[..]` on the item from outside",
           "rustc fails on every compiler (E0658); on a nightly, "
           "`#![feature(custom_inner_attributes)]` at the crate root allows "
           "it"});
    }
  }

  // --- Findings across definitions ------------------------------------------

  // Where the scope of inherent items and the keys of trait impls were
  // left to the resolver, they are filled in.
  void resolve_impls() {
    const std::size_t marker = std::char_traits<char>::length(PENDING_SCOPE);
    for (Definition& d : definitions_) {
      const bool moves =
          d.pending_impl || d.scope.compare(0, marker, PENDING_SCOPE) == 0;
      if (moves && d.module.empty()) d.module = d.scope;
      if (d.pending_impl) {
        const PendingImpl& impl = pending_impls_[*d.pending_impl];
        d.key = "impl " + resolver_.key(impl.module, impl.trait) + " for " +
                resolver_.key(impl.module, impl.self_type);
        // Trait impls are compared across the crate.
        d.scope = crate_root_of(impl.module);
      }
      if (d.scope.compare(0, marker, PENDING_SCOPE) != 0) continue;
      const std::size_t end = d.scope.find("::", marker);
      const PendingImpl& impl =
          pending_impls_[std::stoul(d.scope.substr(marker, end - marker))];
      d.scope = crate_root_of(impl.module) + "impl " +
                resolver_.key(impl.module, impl.self_type) +
                d.scope.substr(end);
    }
  }

  static std::string crate_root_of(const std::string& scope) {
    return scope.substr(0, scope.find("::") + 2);
  }

  void report_definitions() {
    resolve_impls();
    const std::vector<std::size_t> order = by_scope_and_name();
    std::set<std::array<std::size_t, 4>> reported;
    std::vector<std::size_t> members;
    for (std::size_t at = 0; at < order.size(); at += members.size()) {
      std::size_t end = at + 1;
      while (end < order.size() &&
             compared_as(order[end]) == compared_as(order[at])) {
        ++end;
      }
      members.assign(order.begin() + static_cast<long>(at),
                     order.begin() + static_cast<long>(end));
      if (members.size() < 2) continue;
      // Two definitions are kept together where the cfgs of both hold: when
      // those of one include the other's. Under two unrelated cfgs they
      // may never be, and are not compared.
      std::map<CfgSet, std::vector<std::size_t>> by_cfg;
      for (std::size_t m : members) by_cfg[definitions_[m].cfg].push_back(m);
      // A gap counts only under the fullest cfgs: with fewer, the build may
      // not exist.
      std::set<CfgSet> inner;
      for (const auto& entry : by_cfg) {
        const CfgSet& cfg = entry.first;
        for_each_present_subset(cfg, by_cfg, [&](const CfgSet& subset) {
          if (subset.size() < cfg.size()) inner.insert(subset);
        });
      }
      for (const auto& entry : by_cfg) {
        const CfgSet& cfg = entry.first;
        std::vector<std::size_t> together;
        for_each_present_subset(cfg, by_cfg, [&](const CfgSet& subset) {
          const std::vector<std::size_t>& those = by_cfg.at(subset);
          together.insert(together.end(), those.begin(), those.end());
        });
        if (together.size() < 2) continue;
        std::sort(together.begin(), together.end());
        const bool fullest = inner.count(cfg) == 0;
        report_group(together, cfg, fullest, reported);
      }
      report_unapplied_cfg_attrs(by_cfg, reported);
    }
  }

  // What a definition is compared by: its scope, name or key, namespace.
  std::tuple<const std::string&, const std::string&, std::uint8_t> compared_as(
      std::size_t i) const {
    const Definition& d = definitions_[i];
    return {d.scope, d.key.empty() ? d.name : d.key, d.ns};
  }

  // The definitions' indices, those compared with each other together and
  // in order: a sort in place of a map keyed by copies of every scope and
  // name.
  std::vector<std::size_t> by_scope_and_name() const {
    std::vector<std::size_t> order(definitions_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Each string compared once: nested scopes share long prefixes.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const auto [scope_a, name_a, ns_a] = compared_as(a);
      const auto [scope_b, name_b, ns_b] = compared_as(b);
      if (const int c = scope_a.compare(scope_b)) return c < 0;
      if (const int c = name_a.compare(name_b)) return c < 0;
      return ns_a != ns_b ? ns_a < ns_b : a < b;
    });
    return order;
  }

  // Where `cfg_attr`s of different features leave two definitions ungated,
  // both are kept in the build without those features
  // (`--no-default-features`), though neither's cfgs include the other's.
  void report_unapplied_cfg_attrs(
      const std::map<CfgSet, std::vector<std::size_t>>& by_cfg,
      std::set<std::array<std::size_t, 4>>& reported) {
    for (auto a = by_cfg.begin(); a != by_cfg.end(); ++a) {
      for (auto b = std::next(a); b != by_cfg.end(); ++b) {
        if (!differ_by_unapplied_features(a->first, b->first)) continue;
        std::vector<std::size_t> together = a->second;
        together.insert(together.end(), b->second.begin(), b->second.end());
        std::sort(together.begin(), together.end());
        report_group(together, join_cfg(a->first, b->first), false, reported);
      }
    }
  }

  // Whether neither set includes the other and all they differ by is
  // features a `cfg_attr` around a gate finds off.
  static bool differ_by_unapplied_features(const CfgSet& a, const CfgSet& b) {
    if (is_subset(a, b) || is_subset(b, a)) return false;
    // `!feature = "x"` or `!feature = "x" && feature = "y"`: all hold
    // without features.
    const auto unapplied_feature = [](const std::string& c) {
      if (c.rfind('!', 0) != 0) return false;
      for (std::size_t at = 1; at != std::string::npos + 1;) {
        const std::size_t end = c.find(" && ", at);
        const std::string term = c.substr(at, end - at);
        if (term.rfind("feature = \"", 0) != 0 ||
            term.find_first_of("|()!", 0) != std::string::npos ||
            term.find('"', 11) != term.size() - 1) {
          return false;
        }
        at = end == std::string::npos ? end + 1 : end + 4;
      }
      return true;
    };
    for (const CfgSet* side : {&a, &b}) {
      const CfgSet& other = side == &a ? b : a;
      for (const std::string& c : *side) {
        if (!std::binary_search(other.begin(), other.end(), c) &&
            !unapplied_feature(c)) {
          return false;
        }
      }
    }
    return true;
  }

  // Calls `visit` with each key of `present` that is a subset of `cfg`:
  // through the subsets of a small set, else by a look at every key.
  template <typename Visit>
  static void for_each_present_subset(
      const CfgSet& cfg,
      const std::map<CfgSet, std::vector<std::size_t>>& present, Visit visit) {
    constexpr std::size_t MAX_ENUMERATED = 10;
    if (cfg.size() > MAX_ENUMERATED) {
      for (const auto& [key, with] : present) {
        if (is_subset(key, cfg)) visit(key);
      }
      return;
    }
    for (std::size_t mask = 0; mask < (std::size_t{1} << cfg.size()); ++mask) {
      CfgSet subset;
      for (std::size_t i = 0; i < cfg.size(); ++i) {
        if ((mask >> i) & 1) subset.push_back(cfg[i]);
      }
      if (present.count(subset)) visit(subset);
    }
  }

  // The classes of `fine` where every one of `gates` holds, found through
  // the few classes of their own mentions: each of those is a run of fine
  // ones, all of which the gates judge alike.
  std::vector<ClassRun> kept_runs(
      const std::vector<Selector>& gates,
      const std::vector<CompilerClass>& fine) const {
    std::vector<Mention> mentions;
    for (const Selector& s : gates) {
      mentions.insert(mentions.end(), s.mentions().begin(), s.mentions().end());
    }
    std::vector<ClassRun> runs;
    for (const CompilerClass& c : split_compilers(mentions, analysis_.range)) {
      const Version v = c.representative;
      if (!std::all_of(gates.begin(), gates.end(),
                       [v](const Selector& s) { return s.eval(v); })) {
        continue;
      }
      // The classes come by channel, each channel's in ascending order.
      const auto first =
          std::lower_bound(fine.begin(), fine.end(), c,
                           [](const CompilerClass& a, const CompilerClass& b) {
                             return std::make_pair(a.channel, a.lo) <
                                    std::make_pair(b.channel, b.lo);
                           });
      auto past = first;
      while (past != fine.end() && past->channel == c.channel &&
             past->hi <= c.hi) {
        ++past;
      }
      if (past == first) continue;
      const std::size_t lo = static_cast<std::size_t>(first - fine.begin());
      const std::size_t hi = static_cast<std::size_t>(past - fine.begin()) - 1;
      if (!runs.empty() && runs.back().hi + 1 == lo) {
        runs.back().hi = hi;
      } else {
        runs.push_back(ClassRun{lo, hi});
      }
    }
    return runs;
  }

  static std::vector<bool> marked(const std::vector<ClassRun>& runs,
                                  std::size_t size) {
    std::vector<bool> out(size, false);
    for (const ClassRun& r : runs) {
      std::fill(out.begin() + static_cast<long>(r.lo),
                out.begin() + static_cast<long>(r.hi) + 1, true);
    }
    return out;
  }

  // The pairs of members kept together on some class, each once, found by
  // a sweep over the classes: a member meets only those kept where it
  // starts to be kept.
  static std::set<std::pair<std::size_t, std::size_t>> kept_together(
      const std::vector<std::vector<ClassRun>>& kept) {
    std::vector<std::pair<ClassRun, std::size_t>> starts;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      for (const ClassRun& r : kept[k]) starts.push_back({r, k});
    }
    std::sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) {
      return std::make_pair(a.first.lo, a.second) <
             std::make_pair(b.first.lo, b.second);
    });
    std::set<std::pair<std::size_t, std::size_t>> pairs;
    std::set<std::pair<std::size_t, std::size_t>> active;  // (hi, member)
    for (const auto& [run, k] : starts) {
      while (!active.empty() && active.begin()->first < run.lo) {
        active.erase(active.begin());
      }
      for (const auto& [hi, j] : active) {
        if (j != k) pairs.insert({std::min(j, k), std::max(j, k)});
      }
      active.insert({run.hi, k});
    }
    return pairs;
  }

  void report_group(const std::vector<std::size_t>& members, const CfgSet& cfg,
                    bool report_gap,
                    std::set<std::array<std::size_t, 4>>& reported) {
    std::vector<Mention> mentions;
    bool any_local = false;
    bool all_local = true;
    bool any_gates = false;
    bool any_cfg_attr = false;
    std::set<std::string> modules;
    for (std::size_t m : members) {
      const Definition& d = definitions_[m];
      for (const Selector& s : d.gates) {
        mentions.insert(mentions.end(), s.mentions().begin(),
                        s.mentions().end());
      }
      any_local = any_local || d.local_gates > 0;
      all_local = all_local && d.local_gates > 0;
      any_gates = any_gates || !d.gates.empty();
      // Left ungated by its `cfg_attr`: still gated as written.
      any_cfg_attr = any_cfg_attr || !d.cfg_attr_conditions.empty();
      modules.insert(written_in(d));
    }
    if (!any_local && !any_cfg_attr && !(any_gates && modules.size() > 1)) {
      return;
    }
    const std::vector<CompilerClass> classes =
        split_compilers(mentions, analysis_.range);
    std::vector<std::vector<ClassRun>> kept;
    for (std::size_t m : members) {
      kept.push_back(kept_runs(definitions_[m].gates, classes));
    }
    for (const auto& [a, b] : kept_together(kept)) {
      report_overlap(members[a], members[b], kept[a], kept[b], classes,
                     reported);
    }
    if (!all_local || !report_gap) return;
    // The gates beyond its own belong to what encloses the scope.
    const Definition& first = definitions_[members[0]];
    const std::vector<Selector> enclosing(
        first.gates.begin(),
        first.gates.begin() +
            static_cast<long>(first.gates.size() - first.local_gates));
    std::vector<bool> none =
        marked(kept_runs(enclosing, classes), classes.size());
    std::vector<int> cover(classes.size() + 1, 0);
    for (const std::vector<ClassRun>& runs : kept) {
      for (const ClassRun& r : runs) {
        ++cover[r.lo];
        --cover[r.hi + 1];
      }
    }
    bool gap = false;
    int covered = 0;
    for (std::size_t c = 0; c < classes.size(); ++c) {
      covered += cover[c];
      none[c] = none[c] && covered == 0;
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
        gap_notes(members, cfg), others);
    analysis_.findings.back().gap = true;
  }

  // The conditions a gap depends on: those a `cfg_attr` decides, and those
  // that not every alternative stands under.
  std::vector<std::string> gap_notes(const std::vector<std::size_t>& members,
                                     const CfgSet& cfg) const {
    std::vector<std::string> notes;
    for (const std::string& c : cfg) {
      bool from_cfg_attr = false;
      bool everywhere = true;
      for (std::size_t m : members) {
        const Definition& d = definitions_[m];
        from_cfg_attr =
            from_cfg_attr || std::binary_search(d.cfg_attr_conditions.begin(),
                                                d.cfg_attr_conditions.end(), c);
        everywhere =
            everywhere && std::binary_search(d.cfg.begin(), d.cfg.end(), c);
      }
      if (from_cfg_attr || !everywhere) {
        notes.push_back(condition_note(c, from_cfg_attr));
      }
    }
    return notes;
  }

  // The conditions two definitions are kept together under that matter:
  // those of a `cfg_attr` around a gate, and those only one stands under.
  static std::vector<std::string> pair_notes(const Definition& a,
                                             const Definition& b) {
    CfgSet both = join_cfg(a.cfg, b.cfg);
    std::vector<std::string> notes;
    for (const std::string& c : both) {
      const bool from_cfg_attr =
          std::binary_search(a.cfg_attr_conditions.begin(),
                             a.cfg_attr_conditions.end(), c) ||
          std::binary_search(b.cfg_attr_conditions.begin(),
                             b.cfg_attr_conditions.end(), c);
      const bool shared = std::binary_search(a.cfg.begin(), a.cfg.end(), c) &&
                          std::binary_search(b.cfg.begin(), b.cfg.end(), c);
      if (from_cfg_attr || !shared) {
        notes.push_back(condition_note(c, from_cfg_attr));
      }
    }
    return notes;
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
                      const std::vector<ClassRun>& ka,
                      const std::vector<ClassRun>& kb,
                      const std::vector<CompilerClass>& classes,
                      std::set<std::array<std::size_t, 4>>& reported) {
    const Definition& a = definitions_[ia];
    const Definition& b = definitions_[ib];
    if (a.item_id == b.item_id) return;
    if (a.ns == MacroNs && (a.local_gates == 0 || b.local_gates == 0)) return;
    // Two ungated in one place conflict everywhere: rustc's own error. In
    // different modules, the modules' gates decide.
    const bool gated_apart =
        written_in(a) != written_in(b) && !(a.gates.empty() && b.gates.empty());
    // Left ungated by `cfg_attr`s of different features, both are still
    // gated as written.
    if (a.local_gates == 0 && b.local_gates == 0 && !gated_apart &&
        !differ_by_unapplied_features(a.cfg, b.cfg)) {
      return;
    }
    if (!reported.insert({a.item_id, a.variant, b.item_id, b.variant}).second) {
      return;
    }
    std::vector<bool> both = marked(ka, classes.size());
    const std::vector<bool> in_b = marked(kb, classes.size());
    for (std::size_t c = 0; c < classes.size(); ++c)
      both[c] = both[c] && in_b[c];
    const std::string where = describe(classes, both);
    std::vector<std::string> notes{
        std::string("rustc rejects the two together (") + a.code + ")"};
    for (std::string& note : pair_notes(a, b)) notes.push_back(std::move(note));
    add(Level::Error, overlap_message(a, where),
        Label{b.file, b.name_range, "kept together with the other one"},
        std::move(notes),
        {Label{a.file, a.name_range, "the other definition"}});
  }

  const PackageInput& package_;
  const CheckOptions& options_;
  const ReadFile& read_;
  Analysis analysis_;
  // The files read, by identity and edition; the identity of each.
  std::map<std::pair<std::string, Edition>, std::size_t> loaded_;
  std::vector<std::string> identities_;
  std::size_t module_files_ = 0;
  std::deque<Task> pending_;  // a deque: grows without copying, shrinks
  std::deque<Definition> definitions_;  // grown without copying or slack
  std::set<std::string> features_;      // of the target being walked
  std::vector<PendingImpl> pending_impls_;
  PathResolver resolver_;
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
