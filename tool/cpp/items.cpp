// The item-level reader.
#include "items.h"

#include <optional>
#include <utility>

#include "token_reading.h"

namespace tollgate::tool {

namespace {

// Turns a flat token list into a tree of items. Each group token is followed directly by its
// contents, and its `end` is the index past them, so stepping by `end` stays on one level and
// stepping by one goes inside. The reader finds attributes, then picks a reading by the leading
// keyword; a reading returns the index past its item and may leave a body range in shared state.
// Those ranges go onto a work list that fills in the children later. The free functions at the end
// describe items and render token ranges as text. Items hold token indices, so they mean something
// only beside the same tokens.
bool is_ident(const Token& t, std::string_view text) {
  return t.kind == TokenKind::Ident && t.text == text;
}

bool is_group(const Token& t, Delim delim) {
  return t.kind == TokenKind::Group && t.delim == delim;
}

// Holds one token list and the state of the item being read. The reading methods take a position
// and the `end` of their level, and return the position after what they consumed. A body is not
// entered there: it is left in `body_`, which `read` files in `bodies_found_` for `read_all`.
class Reader {
 public:
  explicit Reader(const Tokens& tokens) : t_(tokens) {}

  // The items of tokens [begin, end) into `root.children`, and those of
  // every body among them into theirs: a list of bodies still to read, not
  // recursion, so that no depth of nesting exhausts the call stack. A
  // body's items are read once its owner's siblings are all in place, so
  // that the owner no longer moves.
  void read_all(std::uint32_t begin, std::uint32_t end, Item& root) {
    // The list works as a stack, so bodies are read last found first. That does not affect the
    // order of any `children`, since each body fills only its own owner.
    std::vector<std::pair<Item*, TokenRange>> bodies{{&root, {begin, end}}};
    while (!bodies.empty()) {
      const auto [owner, range] = bodies.back();
      bodies.pop_back();
      // `read` only appends here, so entries of the previous owner would otherwise be applied to
      // this one's children.
      bodies_found_.clear();
      read(range.begin, range.end, *owner);
      // Pointers into `children` are taken only now, after `read` has made its last push and
      // shrunk the list, both of which can move the elements.
      for (const auto& [child, body] : bodies_found_) {
        bodies.push_back({&owner->children[child], body});
      }
    }
  }

 private:
  // Each pass consumes at least one token, since every path of `read_item` moves past its first,
  // so the loop ends and the range given to `last_top_level` is never empty.
  void read(std::uint32_t begin, std::uint32_t end, Item& parent) {
    std::uint32_t i = begin;
    while (i < end) {
      Item item;
      item.first = i;
      i = read_attributes(i, end, item, parent);
      // Outer attributes with no item after them are dropped here; inner ones have already gone to
      // the parent.
      if (i >= end) break;
      // A stray `;` makes no item, not even a statement.
      if (is_punct(t_[i], ';')) {
        ++i;
        continue;
      }
      item.start = i;
      // Inner attributes may have been passed before the item; they belong to the parent, so
      // without outer attributes the item begins at its own first token.
      if (item.attributes.empty()) item.first = i;
      // Without this, an item that has no body would inherit the range of the one before it.
      body_.reset();
      i = read_item(i, end, item);
      item.end = i;
      item.last = last_top_level(t_, item.start, i);
      // The size before the push is the index this item is about to get. An index is kept because
      // later pushes may move the item.
      if (body_) bodies_found_.push_back({parent.children.size(), *body_});
      parent.children.push_back(std::move(item));
    }
    // Growth leaves up to half the list unused, for as long as the file is
    // checked: a generated file's hundreds of thousands of items.
    parent.children.shrink_to_fit();
  }

  std::uint32_t next(std::uint32_t i) const { return t_[i].end; }

  bool ident_at(std::uint32_t i, std::uint32_t end,
                std::string_view text) const {
    return i < end && is_ident(t_[i], text);
  }

  // Inner attributes go to the enclosing item, outer ones to the item to come. In `#![x] #[y] fn
  // f() {}` the tokens are `#` 0, `!` 1, bracket 2, `x` 3, `#` 4: the first pass records {0, 2} on
  // the parent and jumps to 4, the second sets `first` to 4.
  std::uint32_t read_attributes(std::uint32_t i, std::uint32_t end, Item& item,
                                Item& parent) {
    while (i < end && is_punct(t_[i], '#')) {
      const bool inner = i + 1 < end && is_punct(t_[i + 1], '!');
      const std::uint32_t group = inner ? i + 2 : i + 1;
      // A `#` without its bracket group is no attribute; it is left for `read_item`.
      if (group >= end || !is_group(t_[group], Delim::Bracket)) break;
      const Attribute attribute{i, group, inner};
      if (!inner && item.attributes.empty()) item.first = i;
      (inner ? parent.inner_attributes : item.attributes).push_back(attribute);
      i = next(group);
    }
    return i;
  }

  // The first `;` at this level from `i` on, and past it; or `end`.
  std::uint32_t past_semicolon(std::uint32_t i, std::uint32_t end) const {
    while (i < end && !is_punct(t_[i], ';')) i = next(i);
    return i < end ? i + 1 : end;
  }

  // Up to a `;` or a brace group at this level, and past it: a statement
  // such as `if a {} else {}` ends with its first block, and what follows
  // is read on its own.
  std::uint32_t past_statement(std::uint32_t i, std::uint32_t end) const {
    while (i < end) {
      if (is_punct(t_[i], ';')) return i + 1;
      if (is_group(t_[i], Delim::Brace)) return next(i);
      i = next(i);
    }
    return end;
  }

  // Leaves `i` and the item untouched when no identifier stands here, so a nameless item keeps an
  // empty name. The `r#` of a raw identifier is dropped, so `r#type` is stored as `type`, while
  // `name_token` still points at the token as written.
  std::uint32_t read_name(std::uint32_t i, std::uint32_t end, Item& item) {
    if (i < end && t_[i].kind == TokenKind::Ident) {
      item.name = t_[i].text;
      if (item.name.compare(0, 2, "r#") == 0) item.name.erase(0, 2);
      item.name_token = i;
      return i + 1;
    }
    return i;
  }

  // Picks the reading by the first word after visibility and qualifiers, and returns the index
  // past the item. `union`, `macro_rules` and `macro` are ordinary identifiers elsewhere, so they
  // count as keywords only when the next token fits; `union = x;` falls through to a statement.
  std::uint32_t read_item(std::uint32_t i, std::uint32_t end, Item& item) {
    if (ident_at(i, end, "pub")) {
      ++i;
      // The group of a restricted visibility such as `pub(crate)`.
      if (i < end && is_group(t_[i], Delim::Paren)) i = next(i);
    }
    i = read_qualifiers(i, end, item);
    if (i >= end) return end;
    const Token& keyword = t_[i];
    if (is_ident(keyword, "fn")) return read_fn(i + 1, end, item);
    if (is_ident(keyword, "struct")) {
      return read_struct(i + 1, end, ItemKind::Struct, item);
    }
    if (is_ident(keyword, "union") && i + 1 < end &&
        t_[i + 1].kind == TokenKind::Ident) {
      return read_struct(i + 1, end, ItemKind::Union, item);
    }
    if (is_ident(keyword, "enum")) return read_enum(i + 1, end, item);
    if (is_ident(keyword, "trait")) {
      item.kind = ItemKind::Trait;
      item.namespaces = TypeNs;
      return read_body(read_name(i + 1, end, item), end);
    }
    if (is_ident(keyword, "impl")) return read_impl(i + 1, end, item);
    if (is_ident(keyword, "type")) {
      return simple(i + 1, end, ItemKind::TypeAlias, TypeNs, item);
    }
    // A `const` before `fn` was already consumed by `read_qualifiers`, so this one begins a
    // constant.
    if (is_ident(keyword, "const")) {
      return simple(i + 1, end, ItemKind::Const, ValueNs, item);
    }
    if (is_ident(keyword, "static")) {
      const std::uint32_t name = ident_at(i + 1, end, "mut") ? i + 2 : i + 1;
      return simple(name, end, ItemKind::Static, ValueNs, item);
    }
    if (is_ident(keyword, "mod")) return read_mod(i + 1, end, item);
    if (is_ident(keyword, "extern")) return read_extern(i + 1, end, item);
    if (is_ident(keyword, "use")) {
      item.kind = ItemKind::Use;
      return past_semicolon(i + 1, end);
    }
    if (is_ident(keyword, "macro_rules") && i + 1 < end &&
        is_punct(t_[i + 1], '!')) {
      item.kind = ItemKind::MacroRules;
      item.namespaces = MacroNs;
      return past_macro_group(read_name(i + 2, end, item), end);
    }
    // Zero can stand for "no macro call" because a `!` found there always has an identifier before
    // it.
    if (const std::uint32_t bang = macro_call_bang(i, end)) {
      item.kind = ItemKind::MacroCall;
      std::uint32_t after = bang + 1;
      // Some macros take a name before their group, as in `m! name { }`.
      if (after < end && t_[after].kind == TokenKind::Ident) ++after;
      return past_macro_group(after, end);
    }
    if (is_ident(keyword, "macro") && i + 1 < end &&
        t_[i + 1].kind == TokenKind::Ident) {
      // A `macro` item: a template like macro_rules!, not compared.
      item.kind = ItemKind::MacroRules;
      return past_statement(i + 2, end);
    }
    item.kind = ItemKind::Statement;
    return past_statement(i, end);
  }

  // `const`, `async`, `unsafe`, `default`, `safe`, `auto` and `extern "abi"`
  // before `fn` and the like.
  std::uint32_t read_qualifiers(std::uint32_t i, std::uint32_t end,
                                Item& item) {
    // Each word is judged by the token after it, so a chain is peeled one word at a time: in
    // `const unsafe fn a`, `const` is taken for the `unsafe` behind it, `unsafe` for `fn`, and
    // `fn` ends the loop. `const X` stops at once and is left to be read as a constant. In `unsafe
    // extern "C" { }` only `unsafe` is taken, as no `fn` follows the ABI string.
    while (i + 1 < end && t_[i].kind == TokenKind::Ident) {
      const std::string_view word = t_[i].text;
      const Token& after = t_[i + 1];
      const bool before_fn_like =
          is_ident(after, "fn") || is_ident(after, "unsafe") ||
          is_ident(after, "async") || is_ident(after, "extern") ||
          is_ident(after, "safe");
      if (word == "const" && before_fn_like) {
        item.is_const_fn = true;
      } else if (word == "async" && before_fn_like) {
        item.is_async_fn = true;
      } else if ((word == "unsafe" || word == "default" || word == "safe") &&
                 (before_fn_like || is_ident(after, "trait") ||
                  is_ident(after, "impl") || is_ident(after, "auto") ||
                  is_ident(after, "const") || is_ident(after, "type") ||
                  is_ident(after, "static"))) {
      } else if (word == "auto" && is_ident(after, "trait")) {
      } else if (word == "extern" && after.kind == TokenKind::Literal &&
                 i + 2 < end && is_ident(t_[i + 2], "fn")) {
        // Passes the ABI string as well; the step below passes `extern`.
        ++i;
      } else if (word == "extern" && is_ident(after, "fn")) {
      } else {
        break;
      }
      ++i;
    }
    return i;
  }

  // Reads items that run to a `;`. Braces in an initializer are groups, so a `;` inside them does
  // not end the item. `_` declares no name: it is cleared and given no namespace, which lets a
  // file hold many `const _`.
  std::uint32_t simple(std::uint32_t i, std::uint32_t end, ItemKind kind,
                       std::uint8_t namespaces, Item& item) {
    item.kind = kind;
    read_name(i, end, item);
    if (item.name != "_") item.namespaces = namespaces;
    if (item.name == "_") item.name.clear();
    return past_semicolon(i, end);
  }

  // Stays on the group's own level: in `{ #[x] f: u8 }` it notes `#` and its bracket, and does not
  // look inside groups nested in a type.
  void note_inert(std::uint32_t group, const char* what, Item& item) {
    const std::uint32_t end = t_[group].end;
    for (std::uint32_t i = group + 1; i < end; i = next(i)) {
      if (is_punct(t_[i], '#') && i + 1 < end &&
          is_group(t_[i + 1], Delim::Bracket)) {
        item.inert_places.push_back(InertPlace{Attribute{i, i + 1}, what});
      }
    }
  }

  std::uint32_t read_fn(std::uint32_t i, std::uint32_t end, Item& item) {
    item.kind = ItemKind::Fn;
    item.namespaces = ValueNs;
    i = read_name(i, end, item);
    bool params_seen = false;
    while (i < end) {
      const Token& t = t_[i];
      // A declaration without a body, as in a trait or an extern block.
      if (is_punct(t, ';')) return i + 1;
      if (!params_seen && is_group(t, Delim::Paren)) {
        // Later parentheses, such as a tuple return type, are not parameters.
        params_seen = true;
        note_inert(i, "a parameter", item);
      }
      if (is_group(t, Delim::Brace)) {
        // The contents begin right after the group token and stop at its `end`, since groups have
        // no closing token.
        body_ = TokenRange{i + 1, t.end};
        return next(i);
      }
      i = next(i);
    }
    return end;
  }

  // Counts `<` and `>` at this level, `->` and `=>` aside.
  static int angle_step(const Tokens& t, std::uint32_t i, std::uint32_t begin) {
    if (is_punct(t[i], '<')) return 1;
    if (!is_punct(t[i], '>')) return 0;
    // The `>` of an arrow follows a joint `-` or `=`. In `<F: Fn(u8) -> u8>` the steps are 1, 0
    // for the arrow, and -1, back to zero. The test against `begin` keeps the look back within the
    // item.
    const bool arrow = i > begin && t[i - 1].joint &&
                       (is_punct(t[i - 1], '-') || is_punct(t[i - 1], '='));
    return arrow ? 0 : -1;
  }

  // The shape decides the namespaces. `struct A;` and `struct B(u8);` end at a `;` and are also
  // values, a constant or a constructor, while a braced struct is only a type, as is a union.
  std::uint32_t read_struct(std::uint32_t i, std::uint32_t end, ItemKind kind,
                            Item& item) {
    item.kind = kind;
    const std::uint32_t begin = i;
    i = read_name(i, end, item);
    int angle = 0;
    bool tuple = false;
    while (i < end) {
      const Token& t = t_[i];
      angle += angle_step(t_, i, begin);
      if (is_punct(t, ';')) {
        item.namespaces = kind == ItemKind::Union ? TypeNs : TypeNs | ValueNs;
        return i + 1;
      }
      // Parentheses within the generics, as in `<F: Fn(u8) -> u8>`, stand at a depth above zero
      // and are not the fields.
      if (angle == 0 && !tuple && is_group(t, Delim::Paren)) {
        tuple = true;
        note_inert(i, "a field", item);
      }
      if (is_group(t, Delim::Brace) && !tuple) {
        item.namespaces = TypeNs;
        note_inert(i, "a field", item);
        return next(i);
      }
      i = next(i);
    }
    return end;
  }

  // The first brace group after the name holds the variants; they are not read as items, only
  // their attributes are noted.
  std::uint32_t read_enum(std::uint32_t i, std::uint32_t end, Item& item) {
    item.kind = ItemKind::Enum;
    item.namespaces = TypeNs;
    i = read_name(i, end, item);
    while (i < end && !is_group(t_[i], Delim::Brace)) i = next(i);
    if (i >= end) return end;
    note_inert(i, "an enum variant", item);
    return next(i);
  }

  // Up to and past the body braces, whose contents are read as items.
  std::uint32_t read_body(std::uint32_t i, std::uint32_t end) {
    while (i < end && !is_group(t_[i], Delim::Brace)) {
      if (is_punct(t_[i], ';')) return i + 1;
      i = next(i);
    }
    if (i >= end) return end;
    body_ = TokenRange{i + 1, t_[i].end};
    return next(i);
  }

  // In `impl<T> S<T> where T: Copy { }` the generics are skipped first, the type runs from `S` to
  // the `where`, and `self_type` becomes `S < T >`. `read_body` then passes the where clause on
  // its way to the braces.
  std::uint32_t read_impl(std::uint32_t i, std::uint32_t end, Item& item) {
    item.kind = ItemKind::Impl;
    item.name_token = i - 1;  // `impl` itself
    const std::uint32_t begin = i;
    // Runs until the depth is back to zero, so nested generics are passed whole.
    if (i < end && is_punct(t_[i], '<')) {
      int angle = 0;
      do {
        angle += angle_step(t_, i, begin);
        i = next(i);
      } while (i < end && angle > 0);
    }
    std::uint32_t type_start = i;
    std::uint32_t type_end = i;
    int angle = 0;
    while (type_end < end && !is_group(t_[type_end], Delim::Brace) &&
           !(angle == 0 && is_ident(t_[type_end], "where"))) {
      angle += angle_step(t_, type_end, begin);
      // At depth zero `for` separates trait from type, and what was read so far turns out to be
      // the trait. A `for` before `<` opens a higher-ranked bound such as `for<'a> Fn(&'a u8)` and
      // remains part of the text.
      if (angle == 0 && is_ident(t_[type_end], "for") &&
          !(type_end + 1 < end && is_punct(t_[type_end + 1], '<'))) {
        item.trait_name = spaced_text(t_, type_start, type_end);
        item.trait_tokens = TokenRange{type_start, type_end};
        type_start = type_end + 1;
      }
      type_end = next(type_end);
    }
    item.self_type = spaced_text(t_, type_start, type_end);
    item.self_type_tokens = TokenRange{type_start, type_end};
    return read_body(type_end, end);
  }

  // `mod x;` has no body here and is marked as a file module; `mod x { }` has its contents read as
  // children.
  std::uint32_t read_mod(std::uint32_t i, std::uint32_t end, Item& item) {
    item.kind = ItemKind::Mod;
    item.namespaces = TypeNs;
    i = read_name(i, end, item);
    if (i < end && is_punct(t_[i], ';')) {
      item.file_module = true;
      return i + 1;
    }
    return read_body(i, end);
  }

  // Tells `extern crate` from an extern block. For `extern crate std as s` the name is `s`, the
  // one that enters scope, and `as _` leaves none.
  std::uint32_t read_extern(std::uint32_t i, std::uint32_t end, Item& item) {
    if (ident_at(i, end, "crate")) {
      item.kind = ItemKind::ExternCrate;
      item.namespaces = TypeNs;
      i = read_name(i + 1, end, item);
      if (ident_at(i, end, "as")) {
        item.name.clear();
        i = read_name(i + 1, end, item);
        if (item.name == "_") item.name.clear();
      }
      return past_semicolon(i, end);
    }
    item.kind = ItemKind::ExternBlock;
    // The ABI string is optional.
    if (i < end && t_[i].kind == TokenKind::Literal) ++i;
    return read_body(i, end);
  }

  // The `!` of `path!` when the tokens from `i` are a macro call.
  std::uint32_t macro_call_bang(std::uint32_t i, std::uint32_t end) const {
    // Passes both colons of a leading `::`. For `::p::q![]` the reading starts at `p`, token 2,
    // jumps three to `q`, token 5, and returns 6, the `!`.
    if (i < end && is_punct(t_[i], ':')) i += 2;
    while (i < end && t_[i].kind == TokenKind::Ident) {
      if (i + 1 < end && is_punct(t_[i + 1], '!')) return i + 1;
      if (i + 2 < end && is_punct(t_[i + 1], ':') && is_punct(t_[i + 2], ':')) {
        i += 3;
        continue;
      }
      return 0;
    }
    return 0;
  }

  std::uint32_t past_macro_group(std::uint32_t i, std::uint32_t end) const {
    // Without a group the call is read up to the next `;`.
    if (i >= end || t_[i].kind != TokenKind::Group)
      return past_semicolon(i, end);
    const bool braced = t_[i].delim == Delim::Brace;
    i = next(i);
    // A braced call ends at its brace, while one in parentheses or brackets takes the `;` behind
    // it.
    if (!braced && i < end && is_punct(t_[i], ';')) ++i;
    return i;
  }

  // Held by reference, so the tokens must outlive the reader.
  const Tokens& t_;
  // The body of the item being read, if it has one; the bodies of the
  // items read into one parent (by index among its children).
  std::optional<TokenRange> body_;
  std::vector<std::pair<std::size_t, TokenRange>> bodies_found_;
};

}  // namespace

Item::~Item() {
  std::vector<Item> doomed = std::move(children);
  while (!doomed.empty()) {
    // The grandchildren are moved out before `pop_back` destroys their parent, whose own
    // destructor then finds nothing left to descend into.
    std::vector<Item> inner = std::move(doomed.back().children);
    doomed.pop_back();
    for (Item& child : inner) doomed.push_back(std::move(child));
  }
}

// The root stands for the file as a module, so inner attributes at the top of the file land on it.
Item read_file(const Tokens& tokens) {
  Item root;
  root.kind = ItemKind::Mod;
  root.end = static_cast<std::uint32_t>(tokens.size());
  Reader(tokens).read_all(0, root.end, root);
  return root;
}

std::string describe_item(const Item& item) {
  // Indexed by the value of `ItemKind`, so the order here must follow the enum.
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

std::uint32_t last_top_level(const Tokens& tokens, std::uint32_t begin,
                             std::uint32_t end) {
  // Hops over the contents of groups: for `fn f() { x }` the tokens are 0 to 4 and the walk stops
  // at 3, the brace group, not at `x`.
  std::uint32_t last = begin;
  while (tokens[last].end < end) last = tokens[last].end;
  return last;
}

std::string spaced_text(const Tokens& tokens, std::uint32_t begin,
                        std::uint32_t end) {
  std::string out;
  // Groups have no closing token, so those still open are kept here, innermost last, and closed
  // once the walk reaches their `end`.
  std::vector<std::uint32_t> open;
  const auto close_groups = [&](std::uint32_t i) {
    // Several groups can end at the same index, hence a loop.
    while (!open.empty() && tokens[open.back()].end <= i) {
      const Delim d = tokens[open.back()].delim;
      out += d == Delim::Paren ? ")" : d == Delim::Brace ? "}" : "]";
      open.pop_back();
    }
  };
  bool glue = true;
  // Steps by one, not by `end`, so the contents of groups are written too.
  for (std::uint32_t i = begin; i < end; ++i) {
    close_groups(i);
    const Token& t = tokens[i];
    if (!glue) out += ' ';
    if (t.kind == TokenKind::Group) {
      out += t.delim == Delim::Paren   ? "("
             : t.delim == Delim::Brace ? "{"
                                       : "[";
      open.push_back(i);
      glue = true;
      continue;
    }
    out += t.text;
    glue = t.kind == TokenKind::Punct && t.joint;
  }
  // Groups that reach to the end of the range have no later token to close them.
  close_groups(end);
  return out;
}

}  // namespace tollgate::tool
