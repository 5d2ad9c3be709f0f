// The item-level reader: the items of a file, with their attributes, names
// and namespaces, nested modules, impl blocks, traits, extern blocks and the
// items inside function bodies, read from flat tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_adapter.h"

namespace tollgate::tool {

// `#[..]` or `#![..]`: the token of `#` and of the bracket group.
struct Attribute {
  std::uint32_t hash;
  std::uint32_t group;
  bool inner = false;
};

enum class ItemKind : std::uint8_t {
  Fn,
  Struct,
  Enum,
  Union,
  Trait,
  Impl,
  TypeAlias,
  Const,
  Static,
  Mod,
  ExternCrate,
  ExternBlock,
  Use,
  MacroRules,
  MacroCall,
  Statement,  // in a function body: what is not an item
};

enum Namespace : std::uint8_t { TypeNs = 1, ValueNs = 2, MacroNs = 4 };

// Where in the tokens one attribute may stand that rustc refuses attribute
// macros on.
struct InertPlace {
  Attribute attribute;
  const char* what;  // "a field", "an enum variant", "a parameter"
};

struct Item {
  Item() = default;
  Item(Item&&) = default;
  Item& operator=(Item&&) = default;
  // Taken apart one level at a time: the implicit destructor would recurse
  // once per level of nesting.
  ~Item();

  ItemKind kind = ItemKind::Statement;
  std::vector<Attribute> attributes;  // outer attributes, in order
  std::uint32_t first = 0;            // the first attribute, or `start`
  std::uint32_t start = 0;            // after the attributes
  std::uint32_t end = 0;              // one past the item's last token
  std::uint32_t last = 0;             // the item's last top-level token
  std::string name;                   // empty when it has none
  std::uint32_t name_token = 0;       // for an impl, `impl`
  std::uint8_t namespaces = 0;
  bool is_const_fn = false;
  bool is_async_fn = false;
  bool file_module = false;     // `mod x;`
  std::string self_type;        // impl: the type's tokens, spaced
  std::string trait_name;       // impl: the trait's tokens; empty if inherent
  TokenRange self_type_tokens;  // impl: where self_type was read
  TokenRange trait_tokens;      // impl: where trait_name was read
  std::vector<Attribute> inner_attributes;  // of a module, trait, impl or fn
  std::vector<Item> children;
  std::vector<InertPlace> inert_places;  // attributes on fields, variants,
                                         // parameters
};

// The items of a whole file, as the children of a module item. Inline
// modules, traits, impls, extern blocks and fn bodies are read into
// `children` (in a fn body, what is not an item comes out as
// ItemKind::Statement), at any depth.
Item read_file(const Tokens& tokens);

// An item as findings and fixes name it: its kind and name, `fn foo`, or
// for an impl block `impl Trait for Type`.
std::string describe_item(const Item& item);

// The last top-level token of tokens [begin, end), which must not be empty.
std::uint32_t last_top_level(const Tokens& tokens, std::uint32_t begin,
                             std::uint32_t end);

// The tokens [begin, end) as text, one space between tokens except after a
// joint punctuation: a key for comparing types and cfg conditions.
std::string spaced_text(const Tokens& tokens, std::uint32_t begin,
                        std::uint32_t end);

}  // namespace tollgate::tool
