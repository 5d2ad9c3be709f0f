// Tests of the resolution of impl headers' paths.
#include "paths.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tollgate::tool {
namespace {

struct Module {
  const char* scope;
  const char* source;
  Edition edition = Edition::E2021;
};

// The key of `path` written in module `at`, among `modules`.
std::string key_of(const std::vector<Module>& modules, const char* at,
                   const char* path) {
  PathResolver resolver;
  std::vector<Tokens> kept;
  for (const Module& m : modules) {
    const Tokens tokens = testing::lex(m.source);
    resolver.add_module(m.scope,
                        module_names(tokens, read_file(tokens), m.edition));
  }
  const Tokens tokens = testing::lex(path);
  return resolver.key(
      at,
      read_written_path(
          tokens, TokenRange{0, static_cast<std::uint32_t>(tokens.size())}));
}

TEST(PathResolver, SpellingsOfOneTypeShareAKey) {
  const std::vector<Module> crate = {
      {"p::",
       "pub struct S; pub mod a; mod b; use a::T as Renamed; "
       "use std::fmt;"},
      {"p::a::", "pub struct T; use super::S; use crate::b::{self, U};"},
      {"p::b::", "pub struct U; pub struct Clone; use super::*;"},
      {"p::old::", "use a::T;", Edition::E2015},
      // Globs: from an enclosing module, from two at once, from one we do
      // not see, and from a sibling, whose private names stay unseen.
      {"p::c::", "use super::*; use crate::a::*;"},
      {"p::d::", "use super::*; use crate::a::*; pub struct T;"},
      {"p::e::", "use std::io::*;"},
      {"p::f::", "use crate::b::*;"},
      {"p::g::", "use super::*; make_types!();"},
      {"p::h::", "use core::fmt;"},
  };
  const struct {
    const char* at;
    const char* path;
    const char* key;
  } cases[] = {
      {"p::", "S", "p::S"},
      {"p::", "crate::S", "p::S"},
      {"p::", "self::S", "p::S"},
      {"p::a::", "super::S", "p::S"},
      {"p::a::", "S", "p::S"},
      {"p::", "a::T", "p::a::T"},
      {"p::", "Renamed", "p::a::T"},
      {"p::a::", "U", "p::b::U"},
      {"p::a::", "b::U", "p::b::U"},
      {"p::a::", "T < u8 >", "p::a::T< u8 >"},
      // A 2015 `use` path starts at the crate root.
      {"p::old::", "T", "p::a::T"},
      // The prelude, unless the module has its own or a glob brings one in.
      {"p::", "Clone", "::prelude::Clone"},
      {"p::a::", "Clone", "::prelude::Clone"},
      {"p::b::", "Clone", "p::b::Clone"},
      {"p::b::", "Default", "::prelude::Default"},
      {"p::c::", "S", "p::S"},
      {"p::c::", "T", "p::a::T"},
      {"p::c::", "a::T", "p::a::T"},
      {"p::d::", "T", "p::d::T"},
      {"p::c::", "Clone", "::prelude::Clone"},
      {"p::e::", "Clone", "p::e::Clone"},
      {"p::e::", "S", "p::e::S"},
      {"p::f::", "U", "p::b::U"},
      {"p::f::", "Clone", "p::f::Clone"},
      {"p::g::", "S", "p::g::S"},
      // Other crates. The prelude's traits and a few others are one item
      // under `std` and `core`, however spelled.
      {"p::", "std::clone::Clone", "::prelude::Clone"},
      {"p::", "::core::clone::Clone", "::prelude::Clone"},
      {"p::b::", "std::clone::Clone", "::prelude::Clone"},
      {"p::", "core::fmt::Debug", "::std::fmt::Debug"},
      {"p::", "core::hash::Hash", "::std::hash::Hash"},
      {"p::", "std::iter::Iterator < Item = u8 >",
       "::prelude::Iterator< Item = u8 >"},
      {"p::", "core::panic::PanicInfo", "::core::panic::PanicInfo"},
      {"p::h::", "fmt::Debug", "::std::fmt::Debug"},
      {"p::", "fmt::Debug", "::std::fmt::Debug"},
      {"p::a::", "std::fmt::Debug", "::std::fmt::Debug"},
      {"p::", "::std::fmt::Debug", "::std::fmt::Debug"},
      // What cannot be resolved stays the module's own.
      {"p::", "super::S", "p::super::S"},
      {"p::", "Missing", "p::Missing"},
      {"p::", "& S", "p::& S"},
      {"p::a::", "dyn Tr", "p::a::dyn Tr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_of(crate, c.at, c.path), c.key) << c.at << " " << c.path;
  }
}

}  // namespace
}  // namespace tollgate::tool
