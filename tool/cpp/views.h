// Views: the compiler classes of a range grouped by the code they keep, and
// each file of a package as one such group sees it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "classes.h"
#include "preview.h"

namespace tollgate::tool {

struct ViewFile {
  std::string text;
  std::vector<Replaced> replaced;  // what the view changed, to map back
};

struct View {
  std::vector<bool> members;    // which of the classes keep this code
  Version representative;       // of the first member
  Release lowest;               // the oldest release among its compilers
  std::vector<ViewFile> files;  // one per file of the analysis
};

struct Views {
  std::vector<CompilerClass> classes;
  std::vector<View> views;  // in the order of their first classes
};

// What every selector of the package's files mentions, `attr`'s and
// `cfg!`'s included.
std::vector<Mention> package_mentions(const Analysis& analysis,
                                      const std::set<std::string>& crates,
                                      const MacroContext& context);

// The package's classes: the analysis's range split by those mentions.
std::vector<CompilerClass> package_classes(const Analysis& analysis,
                                           const std::set<std::string>& crates,
                                           const MacroContext& context);

// The package's classes grouped by the text they see, each group with its
// files as `expand` writes them, under `options`, with the layout always
// kept. A file that did not lex is its own text in every view.
Views views_of(const Analysis& analysis, const std::set<std::string>& crates,
               const MacroContext& context, PreviewOptions options);

// The oldest release a compiler of the class has. A nightly 1.N counts as
// 1.(N-1): it lacks what is stabilised late in 1.N's cycle.
Release lowest_release(const CompilerClass& c);

// The offset in the original text of `offset` in a view's text; inside a
// replacement, the same place in what it replaced, or its end.
std::uint32_t original_offset(const std::vector<Replaced>& replaced,
                              std::uint32_t offset);

}  // namespace tollgate::tool
