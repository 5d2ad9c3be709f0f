// Tests of the item reader and of what counts as tollgate's.
#include "items.h"

#include <gtest/gtest.h>

#include "gates.h"
#include "test_support.h"

namespace tollgate::tool {
namespace {

// A compact dump: kind letter, name, namespaces, children in braces.
std::string dump(const Item& item) {
  // Indexed by `ItemKind`, so a kind added to the enum needs its word at the same place here.
  static const char* const KINDS[] = {
      "fn",     "struct", "enum",  "union",  "trait", "impl",  "type", "const",
      "static", "mod",    "crate", "extern", "use",   "macro", "call", "stmt"};
  std::string out;
  for (const Item& child : item.children) {
    if (!out.empty()) out += " ";
    out += KINDS[static_cast<int>(child.kind)];
    if (!child.name.empty()) out += ":" + child.name;
    // Only the self type is shown, so `impl fmt::Debug for S` and `impl S` dump alike.
    if (child.kind == ItemKind::Impl) out += "<" + child.self_type + ">";
    // Items that declare no name in any namespace, such as `use`, an impl or `const _`, get no
    // slash.
    if (child.namespaces) {
      out += "/";
      if (child.namespaces & TypeNs) out += "t";
      if (child.namespaces & ValueNs) out += "v";
      if (child.namespaces & MacroNs) out += "m";
    }
    // Braces appear only when something was read inside, so an empty body and a missing one look
    // the same.
    if (!child.children.empty()) out += "{" + dump(child) + "}";
  }
  return out;
}

// Compares each source with its dump. `struct B(u8);` gives `struct:B/tv`, as its constructor is
// also a value, while the braced `C` gives only `/t`. `const _` comes out as a bare `const`, and
// `extern crate std as s` under its new name.
TEST(ReadFile, ItemsNamesAndNamespaces) {
  const struct {
    const char* source;
    const char* items;
  } cases[] = {
      {"pub struct A; struct B(u8); struct C { x: u8 } union U { a: u8 }",
       "struct:A/tv struct:B/tv struct:C/t union:U/t"},
      {"struct G<F: Fn(u8) -> u8> where F: Clone { f: F }", "struct:G/t"},
      {"pub(crate) const fn f() {} async unsafe fn g(); extern \"C\" fn h() {}",
       "fn:f/v fn:g/v fn:h/v"},
      {"const X: u8 = 1; const _: () = (); static mut Y: u8 = 0; type T = u8;",
       "const:X/v const static:Y/v type:T/t"},
      {"mod a; mod b { fn f() {} } extern crate std as s; use a::b;",
       "mod:a/t mod:b/t{fn:f/v} crate:s/t use"},
      {"extern \"C\" { fn f(); static S: u8; } macro_rules! m { () => {} }",
       "extern{fn:f/v static:S/v} macro:m/m"},
      {"impl<T> S<T> where T: Copy { fn f() {} } impl fmt::Debug for S { }",
       "impl<S < T >>{fn:f/v} impl<S>"},
      {"unsafe impl<'a> Send for X<'a> {} auto trait A {} pub unsafe trait B { "
       "fn m(); }",
       "impl<X < 'a >> trait:A/t trait:B/t{fn:m/v}"},
      {"fn f() { let x = 1; fn inner() {} struct L; m!(); x }",
       "fn:f/v{stmt fn:inner/v struct:L/tv call stmt}"},
      {"m! { } n!(); ::p::q! [] ;", "call call call"},
      // A statement ends at its first block; items after it are seen.
      {"fn f() { if a { } else { } fn g() {} let v = S { x: 1 }; }",
       "fn:f/v{stmt stmt fn:g/v stmt}"},
      {"pub macro m($x:expr) { $x } fn after() {}", "macro fn:after/v"},
      {"#[a] #[b] fn f() {} #![inner] struct union;", "fn:f/v struct:union/tv"},
  };
  for (const auto& c : cases) {
    const Tokens tokens = testing::lex(c.source);
    // An empty token list would dump as an empty string; stopping here shows that lexing, not
    // reading, was at fault.
    ASSERT_FALSE(tokens.empty()) << c.source;
    EXPECT_EQ(dump(read_file(tokens)), c.items) << c.source;
  }
}

// Doc comments count as attributes: `//!` joins `#![x]` on the root, and `///` joins `#[y]` on the
// function.
TEST(ReadFile, AnItemBeginsAtItsOuterAttributes) {
  const Tokens tokens =
      testing::lex("//! inner\n#![x]\n/// outer\n#[y] fn f() {}");
  const Item root = read_file(tokens);
  ASSERT_EQ(root.children.size(), 1u);
  ASSERT_EQ(root.inner_attributes.size(), 2u);
  const Item& f = root.children[0];
  // The first line is 10 bytes with its line end and `#![x]` is 6, so the outer doc comment begins
  // at byte 16.
  EXPECT_EQ(tokens[f.first].lo, 16u);  // `/// outer`
  EXPECT_EQ(f.attributes.size(), 2u);
  // A group token has no text of its own. `last` names the group rather than a token within it.
  EXPECT_EQ(tokens[f.last].text, "");  // the body's group
  EXPECT_EQ(tokens[f.last].kind, TokenKind::Group);
}

// Checks that the qualifier flags stay with their own function, and that an attribute on a field,
// a variant and a parameter is noted once each with the right wording.
TEST(ReadFile, ConstAndAsyncFnsAndInertPlaces) {
  const Tokens tokens = testing::lex(
      "const unsafe fn a() {} async fn b() {}\n"
      "struct S { #[x] f: u8 } enum E { #[y] V } fn p(#[z] a: u8) {}");
  const Item root = read_file(tokens);
  ASSERT_EQ(root.children.size(), 5u);
  EXPECT_TRUE(root.children[0].is_const_fn);
  EXPECT_TRUE(root.children[1].is_async_fn);
  EXPECT_FALSE(root.children[1].is_const_fn);
  // Children 2 to 4 are `S`, `E` and `p`. The assertion on the size must hold before element 0 is
  // read below.
  for (std::size_t i = 2; i < 5; ++i) {
    ASSERT_EQ(root.children[i].inert_places.size(), 1u) << i;
  }
  EXPECT_STREQ(root.children[2].inert_places[0].what, "a field");
  EXPECT_STREQ(root.children[3].inert_places[0].what, "an enum variant");
  EXPECT_STREQ(root.children[4].inert_places[0].what, "a parameter");
}

// Which attributes of the one item after `uses` are tollgate's, as macro
// names, with the package's names for the crate.
std::string tollgate_attributes(const char* source,
                                std::set<std::string> crates = {"tollgate"}) {
  // Reads the source as one file and takes the names in scope from its root, so `use` and `extern
  // crate` lines in a case decide what its attributes mean.
  const Tokens tokens = testing::lex(source);
  const Item root = read_file(tokens);
  const TollgateNames names = TollgateNames::of_module(tokens, root, crates);
  std::string out;
  // Goes over the root's direct children only; items inside their bodies are not visited.
  for (const Item& item : root.children) {
    if (item.kind == ItemKind::Use || item.kind == ItemKind::ExternCrate) {
      continue;
    }
    for (const Gate& gate : read_gates(tokens, item.attributes, names,
                                       testing::pinned_context())) {
      if (!out.empty()) out += " ";
      out += gate.macro;
      // A `?` marks a gate that stands under a `cfg_attr` condition. Nested conditions still give
      // one, as in `stable?`.
      if (!gate.cfg_attr_condition.empty()) out += "?";
    }
  }
  return out;
}

// The expected text holds the macro's own name, not the local one: `#[from(1.70)]` after `since as
// from` is found as `since`. Attributes that merely share a name with tollgate's, or mention it in
// a string, must give nothing.
TEST(TollgateNames, ResolvedNotMatchedAsText) {
  const struct {
    const char* source;
    const char* found;
  } cases[] = {
      {"#[tollgate::since(1.70)] #[::tollgate::stable] fn f() {}",
       "since stable"},
      {"use tollgate::since; #[since(1.70)] fn f() {}", "since"},
      {"use tollgate::{since as from, attr}; #[from(1.70)] #[attr(stable, "
       "inline)] fn f() {}",
       "since attr"},
      {"use tollgate as tg; #[tg::nightly] fn f() {}", "nightly"},
      {"extern crate tollgate as t; #[t::beta] fn f() {}", "beta"},
      {"use tollgate::*; #[since(1.70)] #[cfg(x)] fn f() {}", "since"},
      {"#[cfg_attr(feature = \"x\", tollgate::since(1.70), inline)] fn f() {}",
       "since?"},
      {"#[cfg_attr(a, cfg_attr(b, tollgate::stable))] fn f() {}", "stable?"},
      // Not tollgate's: std's own attributes, other crates, other names.
      {"#[stable(feature = \"x\", since = \"1.0.0\")] fn f() {}", ""},
      {"#[other::since(1.70)] #[since(1.70)] fn f() {}", ""},
      {"use tollgate::since; mod m { #[since(1.70)] fn f() {} }", ""},
      {"#[doc = \"tollgate::since\"] fn f() {}", ""},
      // A name tollgate lacks is still tollgate's: rustc fails on it.
      {"#[tollgate::nonesuch] fn f() {}", "nonesuch"},
      {"use tollgate::{sinse as from, since}; #[from(1.70)] #[since(1.64)] "
       "fn f() {}",
       "sinse since"},
  };
  // The source is printed on failure, since the cases have no names.
  for (const auto& c : cases) {
    EXPECT_EQ(tollgate_attributes(c.source), c.found) << c.source;
  }
  // A renamed dependency: `tollgate` itself is then no crate in scope.
  EXPECT_EQ(tollgate_attributes(
                "#[tg::since(1.70)] #[tollgate::stable] fn f() {}", {"tg"}),
            "since");
}

}  // namespace
}  // namespace tollgate::tool
