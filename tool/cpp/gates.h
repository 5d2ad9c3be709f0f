// What is tollgate: resolving attribute paths, `use` imports (renames
// included), a renamed dependency and `cfg_attr`, and reading each
// tollgate attribute or `cfg!` call with the macros' own parser.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core_adapter.h"
#include "items.h"

namespace tollgate::tool {

// The names under which tollgate is reachable in one module.
struct TollgateNames {
  std::set<std::string> crate_paths;          // `tollgate`, `tg`, ...
  std::map<std::string, std::string> macros;  // local name -> macro name
  // local name -> a name imported from tollgate that it does not have
  std::map<std::string, std::string> unknown;
  bool glob = false;  // `use tollgate::*`

  // The module's own names: `crates` (the dependency's names) plus what the
  // module's `use` and `extern crate` items bring in.
  static TollgateNames of_module(const Tokens& tokens, const Item& module,
                                 const std::set<std::string>& crates);
};

// One tollgate attribute or `cfg!` call, read.
struct Gate {
  std::string macro;    // "since", "attr", "cfg", ...
  ByteRange call_site;  // the attribute, or the whole `cfg!(..)`
  ByteRange attribute;  // the whole `#[..]` it is written in
  std::optional<TokenRange> args;
  std::string cfg_attr_condition;  // set when inside `cfg_attr`
  // The predicates of the `cfg_attr`s it is inside, outermost first.
  std::vector<ByteRange> cfg_attr_predicates;
  // What to cut to remove it and leave the attribute around it well formed
  // (a comma with it; the whole `cfg_attr` when it holds nothing else).
  ByteRange removal;
  std::optional<Selector> selector;
  std::optional<AttrGate> attr;  // for `attr`
  std::optional<SelectorError> error;

  bool keeps() const { return macro != "attr" && macro != "cfg"; }
};

// The tollgate attributes among `attributes`, in order.
std::vector<Gate> read_gates(const Tokens& tokens,
                             const std::vector<Attribute>& attributes,
                             const TollgateNames& names,
                             const MacroContext& context);

// The `cfg(..)` conditions among `attributes`, as text.
std::vector<std::string> cfg_conditions(
    const Tokens& tokens, const std::vector<Attribute>& attributes);

// The `tollgate::cfg!(..)` calls in tokens [begin, end), nested modules'
// ranges excepted.
std::vector<Gate> read_cfg_calls(const Tokens& tokens, std::uint32_t begin,
                                 std::uint32_t end, const TollgateNames& names,
                                 const MacroContext& context);

// Whether `name` is one of tollgate's macros.
bool is_tollgate_macro(const std::string& name);

// Whether `item` is a `use` whose path starts at the crate (`use
// tollgate::since;`, `use tg::{..}` after `use tollgate as tg;`) or an
// `extern crate` of it: what a build without the crate cannot resolve.
bool imports_tollgate(const Tokens& tokens, const Item& item,
                      const TollgateNames& names);

}  // namespace tollgate::tool
