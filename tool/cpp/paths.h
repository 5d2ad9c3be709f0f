// Which type or trait a path in an `impl` header names: `S`, `crate::a::S`,
// `super::S`, `self::S` and names brought in by `use` resolved to one key
// per name, so that impls written in different modules can be compared.
// What cannot be resolved keeps a key of the module it is written in, which
// no other module's spelling can reach: it is never taken for another type.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_adapter.h"
#include "items.h"

namespace tollgate::tool {

// A path as written: `::`-separated names, and what follows them (generic
// arguments), or any other type, kept as text.
struct WrittenPath {
  bool is_path = false;
  bool global = false;  // began with `::`
  std::vector<std::string> segments;
  std::string rest;  // after the path: ` < T >`, or the whole type
};

WrittenPath read_written_path(const Tokens& tokens, TokenRange range);

// What one module defines and imports in the type namespace.
struct ModuleNames {
  std::set<std::string> types;  // structs, enums, traits, modules, ...
  std::map<std::string, WrittenPath> imports;  // `use` aliases
  std::vector<WrittenPath> globs;  // `use a::b::*`: the paths before `*`
  bool macros = false;             // names may come from where we cannot see
  Edition edition = Edition::E2021;
};

ModuleNames module_names(const Tokens& tokens, const Item& module,
                         Edition edition);

class PathResolver {
 public:
  // `scope` is the module's key, `target::a::b::`.
  void add_module(const std::string& scope, ModuleNames names);

  // The key of what `path`, written in module `scope`, names.
  std::string key(const std::string& scope, const WrittenPath& path) const;

 private:
  std::string lookup(const std::string& scope,
                     const std::vector<std::string>& segments, std::size_t at,
                     bool global, int depth) const;
  std::string name_in(const std::string& scope,
                      const std::vector<std::string>& segments, std::size_t at,
                      int depth) const;
  std::string import_key(const std::string& scope, const WrittenPath& target,
                         int depth) const;
  std::optional<std::string> through_globs(
      const std::string& scope, const std::vector<std::string>& segments,
      std::size_t at, int depth) const;

  std::map<std::string, ModuleNames> modules_;
};

}  // namespace tollgate::tool
