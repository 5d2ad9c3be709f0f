// What every fuzz target shares.
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

#include "iter.h"

namespace tollgate::fuzz {

void fail(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "\n*** property broken: %.*s\n%.*s\n",
               static_cast<int>(property.size()), property.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

std::optional<std::string> PinnedEnvironment::var(const char* name) const {
  ++reads_;
  if (std::string_view(name) == "CARGO_PKG_NAME") return "tollgate-tests";
  return std::nullopt;
}

std::int64_t PinnedEnvironment::unix_seconds() const {
  ++reads_;
  return 1740484800;  // 2025-02-25 12:00:00 UTC
}

HostHandle FakeHost::add(TokenStream stream) {
  streams_.push_back(std::move(stream));
  return static_cast<HostHandle>(streams_.size());
}

const TokenStream& FakeHost::stream(HostHandle handle) const {
  if (handle == 0 || handle > streams_.size()) {
    fail("the core asks the host only about streams it was given",
         "handle " + std::to_string(handle));
  }
  return streams_[handle - 1];
}

void FakeHost::expand(HostHandle handle, std::vector<TokenTree>& out) {
  ++reads_;
  TokenStream::IntoIter trees = TokenStream(stream(handle)).into_iter();
  while (std::optional<TokenTree> tree = trees.next()) {
    out.push_back(std::move(*tree));
  }
}

bool FakeHost::is_empty(HostHandle handle) {
  ++reads_;
  return stream(handle).is_empty();
}

std::vector<TokenTree> trees_of(const TokenStream& stream) {
  std::vector<TokenTree> trees;
  TokenStream::IntoIter iter = TokenStream(stream).into_iter();
  while (std::optional<TokenTree> tree = iter.next()) {
    trees.push_back(std::move(*tree));
  }
  return trees;
}

std::vector<TokenTree> flattened(const TokenStream& stream) {
  std::vector<TokenTree> trees;
  IterImpl cursor{TokenStream(stream)};
  while (std::optional<TokenTree> tree = cursor.next()) {
    trees.push_back(std::move(*tree));
  }
  return trees;
}

TokenStream stream_of(const std::vector<TokenTree>& trees) {
  return TokenStream(std::vector<TokenTree>(trees));
}

namespace {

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
void append_text(std::string& out, const std::string& text) {
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

void append_origin(std::string& out, Span span, HostHandle host,
                   Detail detail) {
  if (detail == Detail::TextOnly) return;
  out += '@';
  out += std::to_string(span.id);
  if (host != 0) {
    out += '#';
    out += std::to_string(host);
  }
}

// Appends one tree, or the opening of a group, whose contents the caller
// walks next.
void append_tree(std::string& out, const TokenTree& tree, Detail detail) {
  if (const Group* group = tree.group()) {
    out += 'G';
    out += delimiter_text(group->delimiter());
    append_origin(out, group->span(), group->host_tree(), detail);
  } else if (const Ident* ident = tree.ident()) {
    out += 'I';
    append_text(out, ident->to_string());
    append_origin(out, ident->span(), ident->host_tree(), detail);
  } else if (const Punct* punct = tree.punct()) {
    out += 'P';
    out += punct->as_char();
    out += punct->spacing() == Spacing::Joint ? 'j' : 'a';
    append_origin(out, punct->span(), punct->host_tree(), detail);
  } else {
    const Literal& literal = *tree.literal();
    out += 'L';
    append_text(out, literal.to_string());
    if (literal.string_value()) {
      out += '=';
      append_text(out, *literal.string_value());
    }
    append_origin(out, literal.span(), literal.host_tree(), detail);
  }
  out += ' ';
}

// Calls `on_tree` for every tree of `stream`, depth first, and `on_close`
// after the contents of each group.
template <class OnTree, class OnClose>
void walk(const TokenStream& stream, OnTree&& on_tree, OnClose&& on_close) {
  std::vector<TokenStream::IntoIter> stack;
  stack.push_back(TokenStream(stream).into_iter());
  while (!stack.empty()) {
    std::optional<TokenTree> tree = stack.back().next();
    if (!tree) {
      stack.pop_back();
      if (!stack.empty()) on_close();
      continue;
    }
    on_tree(*tree);
    if (const Group* group = tree->group()) {
      stack.push_back(group->stream().into_iter());
    }
  }
}

}  // namespace

std::string fingerprint(const TokenStream& stream, Detail detail) {
  std::string out;
  walk(
      stream, [&](const TokenTree& tree) { append_tree(out, tree, detail); },
      [&] { out += "/G "; });
  return out;
}

std::string fingerprint(const Expansion& expansion) {
  if (const auto* fault = std::get_if<Fault>(&expansion)) {
    return "fault: " + fault->message;
  }
  return fingerprint(std::get<TokenStream>(expansion));
}

std::vector<Span> spans_of(const TokenStream& stream) {
  std::vector<Span> spans{Span::call_site()};
  walk(
      stream, [&](const TokenTree& tree) { spans.push_back(tree.span()); },
      [] {});
  return spans;
}

}  // namespace tollgate::fuzz
