// What every fuzz target shares.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "iter.h"
#include "proc_macro/print.h"

namespace tollgate::fuzz {

void fail(std::string_view property, std::string_view detail) {
  // The views need not end in a NUL, so each is printed by its length. Printing still stops at a
  // NUL inside the text, so a detail taken from raw input can come out shortened.
  std::fprintf(stderr, "\n*** property broken: %.*s\n%.*s\n",
               static_cast<int>(property.size()), property.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

HostHandle FakeHost::add(std::vector<HostTree> trees) {
  streams_.push_back(std::move(trees));
  // Handles count from 1, so that 0 stays free to mean "no host contents" in HostTree; give()
  // takes the 1 off again.
  return static_cast<HostHandle>(streams_.size());
}

// Recursive, but the targets build no more than a thousand trees.
TokenStream FakeHost::give(Arena& arena, HostHandle handle, bool all_levels) {
  // Must come before the indexing below, where a handle of 0 would wrap around to a huge index.
  if (handle == 0 || handle > streams_.size()) {
    fail("the host gives only streams it holds",
         "handle " + std::to_string(handle));
  }
  std::vector<TokenTree> trees;
  for (const HostTree& tree : streams_[handle - 1]) {
    TreeRecord record = tree.record;
    // With contents of 0 the record is passed on as it stands, and its stream must already belong
    // to this arena.
    if (tree.contents != 0) {
      // With all_levels false, an item made of an invisible group holding `a (b)` comes out with
      // the invisible group opened and `a` readable, but the parentheses holding only an opaque
      // handle.
      const bool opened =
          all_levels || record.form == static_cast<uint8_t>(Delimiter::None);
      record.stream = opened ? give(arena, tree.contents, all_levels).index
                             : arena.host_stream(tree.contents).index;
    }
    trees.push_back(arena.add_tree(record));
  }
  return stream_of(arena, trees);
}

TokenStream FakeHost::all_levels(Arena& arena, HostHandle handle) {
  return give(arena, handle, true);
}

TokenStream FakeHost::item(Arena& arena, HostHandle handle) {
  // Set gives_item_level before this call; a stream handed out earlier stays opaque.
  if (!gives_item_level) return arena.host_stream(handle);
  return arena.host_stream(handle, give(arena, handle, false));
}

std::string text_of(Str text) { return std::string(text.ptr, text.len); }

TokenStream stream_of(Arena& arena, const std::vector<TokenTree>& trees) {
  return arena.new_stream(trees.data(), static_cast<uint32_t>(trees.size()));
}

namespace {

// The handle of an opaque host stream, which must not be read; 0 for any
// other stream.
HostHandle opaque_handle(Arena& arena, TokenStream stream) {
  // A stream can have no record, and it then counts as not opaque.
  const StreamRecord* record = arena.stream_record(stream);
  return record != nullptr && record->opaque ? record->host : 0;
}

// Calls `on_tree` for every tree of `stream` as the compiler receives it,
// depth first, `on_close` after the contents of each group, and `on_opaque`
// for each opaque host stream in place of its trees.
template <class OnTree, class OnClose, class OnOpaque>
void walk(Arena& arena, TokenStream stream, OnTree&& on_tree,
          OnClose&& on_close, OnOpaque&& on_opaque) {
  struct Frame {
    TokenStream stream;
    uint32_t pos;
    // True when on_close is due at the end of the stream; false for the outermost stream and for
    // splices, which leave no trace in the walk.
    bool group;
  };
  std::vector<Frame> stack{{stream, 0, false}};
  while (!stack.empty()) {
    // This reference dies at the next push_back or pop_back, so pos is advanced before a push and
    // group is copied before the pop.
    Frame& frame = stack.back();
    if (const HostHandle opaque = opaque_handle(arena, frame.stream)) {
      on_opaque(opaque);
      // The frame's pos is still 0 here, so the length check below ends it at once, and a group
      // with opaque contents still gets its on_close.
      frame.stream = TokenStream();  // read as empty, without failing
    }
    if (frame.pos == arena.len(frame.stream)) {
      const bool group = frame.group;
      stack.pop_back();
      if (group) on_close();
      continue;
    }
    const TokenTree tree = arena.at(frame.stream, frame.pos++);
    const TreeRecord record = arena.tree(tree);
    if (record.kind == TreeKind::Splice) {
      stack.push_back(Frame{TokenStream{record.stream}, 0, false});
      continue;
    }
    on_tree(tree);
    if (record.kind == TreeKind::Group) {
      stack.push_back(Frame{TokenStream{record.stream}, 0, true});
    }
  }
}

const char* delimiter_text(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::Parenthesis: return "(";
    case Delimiter::Brace: return "{";
    case Delimiter::Bracket: return "[";
    case Delimiter::None: return "None";
  }
  return "?";
}

// Length-prefixed, so that texts holding spaces cannot run together.
void append_text(std::string& out, Str text) {
  // For example, `ab` is written as 2:ab.
  out += std::to_string(text.len);
  out += ':';
  out.append(text.ptr, text.len);
}

// Appends one tree, or the opening of a group, whose contents the caller
// walks next.
void append_tree(std::string& out, const TreeRecord& tree, Detail detail) {
  switch (tree.kind) {
    case TreeKind::Group:
      out += 'G';
      out += delimiter_text(static_cast<Delimiter>(tree.form));
      break;
    case TreeKind::Ident:
      out += 'I';
      append_text(out, tree.text);
      break;
    case TreeKind::Punct:
      out += 'P';
      out += tree.ch;
      out += tree.form == static_cast<uint8_t>(Spacing::Joint) ? 'j' : 'a';
      break;
    case TreeKind::Literal: {
      // What the compiler receives: the text form of a string made here.
      const std::string text = literal_text(tree);
      out += 'L';
      append_text(out, Str(text.data(), text.size()));
      break;
    }
    case TreeKind::Splice: out += 'S'; break;  // walk enters these instead
  }
  // An identifier `x` with span id 3 and no host handle gives "I1:x@3 " in full and "I1:x " as
  // text only. The short form lets streams be compared whose span ids differ.
  if (detail == Detail::Full) {
    out += '@';
    out += std::to_string(tree.span.id);
    if (tree.host != 0) {
      out += '#';
      out += std::to_string(tree.host);
    }
  }
  out += ' ';
}

}  // namespace

std::vector<TokenTree> trees_of(Arena& arena, TokenStream stream) {
  std::vector<TokenTree> trees;
  // An explicit stack keeps deeply nested splices from using up the call stack. Groups are listed
  // but not entered.
  std::vector<std::pair<TokenStream, uint32_t>> stack{{stream, 0}};
  while (!stack.empty()) {
    // Both names refer into the stack, so pos must move on before emplace_back, which may
    // reallocate it.
    auto& [current, pos] = stack.back();
    if (pos == arena.len(current)) {
      stack.pop_back();
      continue;
    }
    const TokenTree tree = arena.at(current, pos++);
    if (arena.kind(tree) == TreeKind::Splice) {
      stack.emplace_back(TokenStream{arena.tree(tree).stream}, 0);
    } else {
      trees.push_back(tree);
    }
  }
  return trees;
}

std::vector<TokenTree> flattened(Arena& arena, TokenStream stream) {
  std::vector<TokenTree> trees;
  // Uses the core's own cursor rather than a second reading of the rules, so the result is what
  // the core would see.
  IterImpl cursor(arena, stream);
  while (const TokenTree tree = cursor.next()) trees.push_back(tree);
  return trees;
}

// The "/G " mark keeps nesting apart: as text only, `(a) b` gives "G( I1:a /G I1:b " and `(a b)`
// gives "G( I1:a I1:b /G ". An opaque stream is named by its handle and never read, so two of them
// match only if their handles do.
std::string fingerprint(Arena& arena, TokenStream stream, Detail detail) {
  std::string out;
  walk(
      arena, stream,
      [&](TokenTree tree) { append_tree(out, arena.tree(tree), detail); },
      [&] { out += "/G "; },
      [&](HostHandle handle) { out += "H#" + std::to_string(handle) + " "; });
  return out;
}

std::string fingerprint(Arena& arena, TokenTree tree) {
  return fingerprint(arena, arena.new_stream(&tree, 1));
}

// A stream's print is empty or starts with a capital letter or "H#", so it cannot be taken for the
// lower-case "fault: " or "diagnostic: " forms. A fault shows its message alone, without spans.
std::string fingerprint(Arena& arena, const Expansion& expansion) {
  const Error& error = expansion.error;
  switch (expansion.kind) {
    case Expansion::Kind::Stream: return fingerprint(arena, expansion.stream);
    case Expansion::Kind::Fault: return "fault: " + text_of(error.message);
    case Expansion::Kind::Diagnostic: break;
  }
  return "diagnostic: " + text_of(error.message) + " @" +
         std::to_string(error.begin.id) + "-" + std::to_string(error.end.id) +
         (error.shows_today ? " (today)" : "");
}

// The call site comes first, so the result is never empty. Repeated spans are kept, and opaque
// streams add none.
std::vector<Span> spans_of(Arena& arena, TokenStream stream) {
  std::vector<Span> spans{Span::call_site()};
  walk(
      arena, stream, [&](TokenTree tree) { spans.push_back(arena.span(tree)); },
      [] {}, [](HostHandle) {});
  return spans;
}

}  // namespace tollgate::fuzz
