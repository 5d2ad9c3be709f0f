// Resolving the paths of impl headers.
#include "paths.h"

#include <algorithm>
#include <array>

#include "token_reading.h"

namespace tollgate::tool {

namespace {

constexpr int MAX_RESOLVE_DEPTH = 16;

// Names every module sees without a `use`, unless it defines or imports
// its own: the prelude's types and traits, and the primitive types.
constexpr std::array<const char*, 44> PRELUDE_NAMES{"Clone",
                                                    "Copy",
                                                    "Default",
                                                    "Drop",
                                                    "Eq",
                                                    "PartialEq",
                                                    "Ord",
                                                    "PartialOrd",
                                                    "Fn",
                                                    "FnMut",
                                                    "FnOnce",
                                                    "From",
                                                    "Into",
                                                    "TryFrom",
                                                    "TryInto",
                                                    "Iterator",
                                                    "IntoIterator",
                                                    "Extend",
                                                    "FromIterator",
                                                    "DoubleEndedIterator",
                                                    "ExactSizeIterator",
                                                    "AsRef",
                                                    "AsMut",
                                                    "ToString",
                                                    "ToOwned",
                                                    "Send",
                                                    "Sync",
                                                    "Sized",
                                                    "Unpin",
                                                    "Option",
                                                    "Result",
                                                    "String",
                                                    "Vec",
                                                    "Box",
                                                    "bool",
                                                    "char",
                                                    "str",
                                                    "u8",
                                                    "u16",
                                                    "u32",
                                                    "u64",
                                                    "usize",
                                                    "i32",
                                                    "f64"};

bool in_prelude(const std::string& name) {
  return std::find(PRELUDE_NAMES.begin(), PRELUDE_NAMES.end(), name) !=
         PRELUDE_NAMES.end();
}

std::string joined(const std::vector<std::string>& segments, std::size_t at) {
  std::string out;
  for (std::size_t k = at; k < segments.size(); ++k) {
    if (!out.empty()) out += "::";
    out += segments[k];
  }
  return out;
}

// The standard library's paths of the prelude's traits and types, and of
// other common traits, below `std::`, `core::` or `alloc::`: each is one
// item however it is spelled. Only these are merged: other paths of `std`
// and `core` may name different items.
constexpr std::array<std::array<const char*, 2>, 36> STD_PATHS{{
    {"clone", "Clone"},
    {"marker", "Copy"},
    {"default", "Default"},
    {"ops", "Drop"},
    {"cmp", "Eq"},
    {"cmp", "PartialEq"},
    {"cmp", "Ord"},
    {"cmp", "PartialOrd"},
    {"ops", "Fn"},
    {"ops", "FnMut"},
    {"ops", "FnOnce"},
    {"convert", "From"},
    {"convert", "Into"},
    {"convert", "TryFrom"},
    {"convert", "TryInto"},
    {"iter", "Iterator"},
    {"iter", "IntoIterator"},
    {"iter", "Extend"},
    {"iter", "FromIterator"},
    {"iter", "DoubleEndedIterator"},
    {"iter", "ExactSizeIterator"},
    {"convert", "AsRef"},
    {"convert", "AsMut"},
    {"string", "ToString"},
    {"borrow", "ToOwned"},
    {"marker", "Send"},
    {"marker", "Sync"},
    {"marker", "Sized"},
    {"marker", "Unpin"},
    {"option", "Option"},
    {"result", "Result"},
    {"string", "String"},
    {"vec", "Vec"},
    {"boxed", "Box"},
    {"fmt", "Debug"},
    {"hash", "Hash"},
}};

// The key of `crate_name::module::name` if the table above lists it: the
// prelude's key for a prelude name, `::std::module::name` for the others.
std::optional<std::string> std_key(const std::vector<std::string>& segments,
                                   std::size_t at) {
  if (segments.size() != at + 3) return std::nullopt;
  const std::string& krate = segments[at];
  if (krate != "std" && krate != "core" && krate != "alloc") {
    return std::nullopt;
  }
  for (const auto& [module, name] : STD_PATHS) {
    if (segments[at + 1] != module || segments[at + 2] != name) continue;
    if (in_prelude(name)) return "::prelude::" + std::string(name);
    return "::std::" + std::string(module) + "::" + name;
  }
  return std::nullopt;
}

// A path into another crate.
std::string external_key(const std::vector<std::string>& segments,
                         std::size_t at) {
  if (auto key = std_key(segments, at)) return *key;
  return "::" + joined(segments, at);
}

// `segments[at..]` inside `scope`, a module of another crate (`::std::fmt::`).
std::string external_in(const std::string& scope,
                        const std::vector<std::string>& segments,
                        std::size_t at) {
  std::vector<std::string> full;
  for (std::size_t from = 2; from < scope.size();) {
    const std::size_t cut = scope.find("::", from);
    full.push_back(scope.substr(from, cut - from));
    from = cut + 2;
  }
  full.insert(full.end(), segments.begin() + static_cast<long>(at),
              segments.end());
  return external_key(full, 0);
}

// `target::a::b::` -> `target::a::`; empty at the crate root.
std::string parent_of(const std::string& scope) {
  if (scope.size() < 2) return "";
  const std::size_t cut = scope.rfind("::", scope.size() - 3);
  if (cut == std::string::npos) return "";
  return scope.substr(0, cut + 2);
}

std::string root_of(const std::string& scope) {
  const std::size_t cut = scope.find("::");
  return cut == std::string::npos ? scope : scope.substr(0, cut + 2);
}

// Reads the use trees of one `use` item into `names`.
class UseTreeReader {
 public:
  UseTreeReader(const Tokens& t, ModuleNames& names) : t_(t), names_(names) {}

  void tree(std::uint32_t i, std::uint32_t end, WrittenPath prefix, int depth) {
    if (depth > MAX_RESOLVE_DEPTH) return;
    if (prefix.segments.empty() && is_path_sep(t_, i, end)) {
      prefix.global = true;
      i += 2;
    }
    while (i < end && t_[i].kind == TokenKind::Ident && t_[i].text != "as") {
      prefix.segments.push_back(unraw(t_[i].text));
      ++i;
      if (!is_path_sep(t_, i, end)) break;
      i += 2;
    }
    if (i < end && is_punct(t_[i], '*')) {
      prefix.is_path = true;
      names_.globs.push_back(prefix);
      return;
    }
    if (i < end && t_[i].kind == TokenKind::Group &&
        t_[i].delim == Delim::Brace) {
      const std::uint32_t group_end = t_[i].end;
      std::uint32_t start = i + 1;
      for (std::uint32_t j = start; j <= group_end;) {
        if (j == group_end || is_punct(t_[j], ',')) {
          if (j > start) tree(start, j, prefix, depth + 1);
          start = j + 1;
        }
        if (j == group_end) break;
        j = t_[j].end;
      }
      return;
    }
    // `a::b::{self}` imports `b`.
    if (!prefix.segments.empty() && prefix.segments.back() == "self") {
      prefix.segments.pop_back();
    }
    if (prefix.segments.empty()) return;
    std::string alias = prefix.segments.back();
    if (i + 1 < end && t_[i].text == "as") alias = unraw(t_[i + 1].text);
    if (alias == "_" || alias == "self" || alias == "crate" ||
        alias == "super") {
      return;
    }
    prefix.is_path = true;
    names_.imports[alias] = prefix;
  }

 private:
  const Tokens& t_;
  ModuleNames& names_;
};

}  // namespace

WrittenPath read_written_path(const Tokens& t, TokenRange range) {
  TokenPath read = read_path(t, range.begin, range.end);
  WrittenPath path;
  path.global = read.global;
  path.segments = std::move(read.segments);
  const std::uint32_t i = read.end;
  const bool generic_args_or_end = i == range.end || is_punct(t[i], '<');
  if (path.segments.empty() || !generic_args_or_end ||
      path.segments[0] == "Self" || path.segments[0] == "dyn" ||
      path.segments[0] == "impl") {
    return WrittenPath{
        false, false, {}, spaced_text(t, range.begin, range.end)};
  }
  path.is_path = true;
  path.rest = spaced_text(t, i, range.end);
  return path;
}

ModuleNames module_names(const Tokens& tokens, const Item& module,
                         Edition edition) {
  ModuleNames names;
  names.edition = edition;
  for (const Item& item : module.children) {
    if ((item.namespaces & TypeNs) != 0 && !item.name.empty()) {
      names.types.insert(item.name);
    }
    if (item.kind == ItemKind::MacroCall) names.macros = true;
    if (item.kind != ItemKind::Use) continue;
    std::uint32_t i = item.start;
    while (i < item.end &&
           !(tokens[i].kind == TokenKind::Ident && tokens[i].text == "use")) {
      i = tokens[i].end;
    }
    UseTreeReader(tokens, names).tree(i + 1, item.end - 1, WrittenPath{}, 0);
  }
  return names;
}

void PathResolver::add_module(const std::string& scope, ModuleNames names) {
  modules_[scope] = std::move(names);
}

std::string PathResolver::key(const std::string& scope,
                              const WrittenPath& path) const {
  if (!path.is_path) return scope + path.rest;
  return lookup(scope, path.segments, 0, path.global, 0) + path.rest;
}

std::string PathResolver::lookup(const std::string& scope,
                                 const std::vector<std::string>& segments,
                                 std::size_t at, bool global, int depth) const {
  const auto found = modules_.find(scope);
  const bool e2015 =
      found != modules_.end() && found->second.edition == Edition::E2015;
  if (global) {
    // `::a` is the crate root's `a` in 2015, an external crate after.
    if (e2015) return name_in(root_of(scope), segments, at, depth);
    return external_key(segments, at);
  }
  if (segments[at] == "crate") {
    return name_in(root_of(scope), segments, at + 1, depth);
  }
  return name_in(scope, segments, at, depth);
}

std::string PathResolver::name_in(const std::string& scope,
                                  const std::vector<std::string>& segments,
                                  std::size_t at, int depth) const {
  if (at == segments.size()) return scope;
  const std::string& name = segments[at];
  const std::string unresolved = scope + joined(segments, at);
  if (depth > MAX_RESOLVE_DEPTH) return unresolved;
  if (scope.compare(0, 2, "::") == 0) return external_in(scope, segments, at);
  if (name == "self") return name_in(scope, segments, at + 1, depth + 1);
  if (name == "super") {
    const std::string parent = parent_of(scope);
    if (parent.empty()) return unresolved;
    return name_in(parent, segments, at + 1, depth + 1);
  }
  const auto module = modules_.find(scope);
  if (module == modules_.end()) return unresolved;
  const ModuleNames& names = module->second;
  const bool last = at + 1 == segments.size();
  const auto import = names.imports.find(name);
  if (import != names.imports.end() && !names.types.count(name)) {
    const std::string key = import_key(scope, import->second, depth);
    if (last) return key;
    return name_in(key + "::", segments, at + 1, depth + 1);
  }
  if (names.types.count(name)) {
    if (last) return scope + name;
    return name_in(scope + name + "::", segments, at + 1, depth + 1);
  }
  if (names.macros) return unresolved;
  if (!names.globs.empty()) {
    const auto globbed = through_globs(scope, segments, at, depth);
    if (!globbed) return unresolved;
    if (!globbed->empty()) return *globbed;
  }
  if (last && in_prelude(name)) return "::prelude::" + name;
  // A path's first name that no item of the module defines or imports
  // names an external crate from 2018 on.
  if (!last && at == 0 && names.edition != Edition::E2015) {
    return external_key(segments, at);
  }
  return unresolved;
}

// What the `use` path `target`, written in module `scope`, names.
std::string PathResolver::import_key(const std::string& scope,
                                     const WrittenPath& target,
                                     int depth) const {
  const auto module = modules_.find(scope);
  // A 2015 `use` path starts at the crate root.
  const bool from_root =
      module != modules_.end() && module->second.edition == Edition::E2015 &&
      target.segments[0] != "self" && target.segments[0] != "super";
  return from_root
             ? lookup(root_of(scope), target.segments, 0, false, depth + 1)
             : lookup(scope, target.segments, 0, target.global, depth + 1);
}

// The key of `segments[at..]` as the glob imports of `scope` bring its
// first name in: empty when none of them has it, nothing when that cannot
// be told (a glob from a module we do not see, or one that has globs or
// macros of its own without the name) or two of them name different items.
// Definitions and explicit imports of `scope` come first, and the prelude
// after.
std::optional<std::string> PathResolver::through_globs(
    const std::string& scope, const std::vector<std::string>& segments,
    std::size_t at, int depth) const {
  const std::string& name = segments[at];
  std::string found;
  for (const WrittenPath& glob : modules_.at(scope).globs) {
    if (glob.segments.empty()) return std::nullopt;
    std::string target = import_key(scope, glob, depth);
    if (target.size() < 2 || target.compare(target.size() - 2, 2, "::") != 0) {
      target += "::";
    }
    const auto module = modules_.find(target);
    if (module == modules_.end()) return std::nullopt;
    const ModuleNames& names = module->second;
    if (!names.types.count(name) && !names.imports.count(name)) {
      if (names.macros || !names.globs.empty()) return std::nullopt;
      continue;
    }
    // A glob brings in only what is visible here: all of an enclosing
    // module's names, but of another's perhaps not the one that would
    // shadow the prelude's.
    const bool encloses = scope.compare(0, target.size(), target) == 0;
    if (!encloses && in_prelude(name)) return std::nullopt;
    const std::string key = name_in(target, segments, at, depth + 1);
    if (!found.empty() && found != key) return std::nullopt;
    found = key;
  }
  return found;
}

}  // namespace tollgate::tool
