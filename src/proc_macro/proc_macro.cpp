// The per-call table of trees and streams.
#include "proc_macro.h"

namespace tollgate {

// Room at once for a macro call's trees, rather than growing into it; a
// failed reserve leaves the pushes to grow.
Arena::Arena() {
  trees_.reserve(32);
  streams_.reserve(16);
  entries_.reserve(32);
}

TokenTree Arena::add_tree(const TreeRecord& record) {
  const uint32_t index = trees_.size();
  if (!trees_.push(record)) {
    fail_out_of_memory();
    return TokenTree{};
  }
  return TokenTree{index};
}

TokenTree Arena::new_ident(Str text, Span span) {
  TreeRecord record;
  record.kind = TreeKind::Ident;
  record.span = span;
  record.text = text;
  return add_tree(record);
}

TokenTree Arena::new_punct(char ch, Spacing spacing, Span span) {
  TreeRecord record;
  record.kind = TreeKind::Punct;
  record.form = static_cast<uint8_t>(spacing);
  record.ch = ch;
  record.span = span;
  return add_tree(record);
}

TokenTree Arena::new_group(Delimiter delimiter, TokenStream contents,
                           Span span) {
  TreeRecord record;
  record.kind = TreeKind::Group;
  record.form = static_cast<uint8_t>(delimiter);
  record.span = span;
  record.stream = checked(contents).index;
  return add_tree(record);
}

TokenTree Arena::string_literal(Str value, Span span) {
  TreeRecord record;
  record.kind = TreeKind::Literal;
  record.form = static_cast<uint8_t>(LiteralForm::StringValue);
  record.span = span;
  record.text = value;
  return add_tree(record);
}

TokenTree Arena::new_splice(TokenStream stream) {
  TreeRecord record;
  record.kind = TreeKind::Splice;
  record.stream = checked(stream).index;
  return add_tree(record);
}

TokenStream Arena::new_stream(const TokenTree* trees, uint32_t count) {
  if (count == 0) return TokenStream{};
  // Every entry names a tree, so that readers may index without checking.
  for (uint32_t i = 0; i < count; ++i) {
    if (trees[i].index >= trees_.size()) {
      fail(UNREACHABLE_MESSAGE);
      return TokenStream{};
    }
  }
  StreamRecord record;
  record.first = entries_.size();
  record.len = count;
  const uint32_t index = streams_.size();
  // TokenTree is one index, laid out as the entries are.
  static_assert(sizeof(TokenTree) == sizeof(uint32_t), "one index a tree");
  if (!entries_.append(reinterpret_cast<const uint32_t*>(trees), count) ||
      !streams_.push(record)) {
    entries_.truncate(record.first);
    fail_out_of_memory();
    return TokenStream{};
  }
  return TokenStream{index};
}

TokenStream Arena::add_host_stream(const StreamRecord& record) {
  if (record.host == 0) return TokenStream{};
  const uint32_t index = streams_.size();
  if (!streams_.push(record)) {
    fail_out_of_memory();
    return TokenStream{};
  }
  return TokenStream{index};
}

TokenStream Arena::host_stream(HostHandle handle) {
  StreamRecord record;
  record.host = handle;
  record.opaque = true;
  return add_host_stream(record);
}

TokenStream Arena::host_stream(HostHandle handle, TokenStream level) {
  StreamRecord record;
  if (const StreamRecord* trees = readable(level)) record = *trees;
  record.host = handle;
  return add_host_stream(record);
}

const TreeRecord& Arena::tree(TokenTree t) {
  if (const TreeRecord* record = trees_.at(t.index)) return *record;
  fail(UNREACHABLE_MESSAGE);
  neutral_ = TreeRecord();
  return neutral_;
}

TokenStream Arena::checked(TokenStream stream) {
  if (stream.index == NO_INDEX || stream.index < streams_.size()) return stream;
  fail(UNREACHABLE_MESSAGE);
  return TokenStream{};
}

const StreamRecord* Arena::readable(TokenStream stream) {
  const StreamRecord* record = stream_record(stream);
  if (record == nullptr || !record->opaque) return record;
  if (!failed()) unread_ = record->host;
  fail(UNREAD_MESSAGE);
  return nullptr;
}

uint32_t Arena::len(TokenStream stream) {
  const StreamRecord* record = readable(stream);
  return record != nullptr ? record->len : 0;
}

TokenTree Arena::at(TokenStream stream, uint32_t i) {
  if (i >= len(stream)) {
    fail(UNREACHABLE_MESSAGE);
    return TokenTree{};
  }
  return TokenTree{entries_[streams_[stream.index].first + i]};
}

const StreamRecord* Arena::stream_record(TokenStream stream) {
  return streams_.at(checked(stream).index);
}

bool Arena::is_group(TokenTree t, Delimiter delimiter) {
  const TreeRecord& record = tree(t);
  return record.kind == TreeKind::Group &&
         record.form == static_cast<uint8_t>(delimiter);
}

bool Arena::is_punct(TokenTree t, char ch) {
  const TreeRecord& record = tree(t);
  return record.kind == TreeKind::Punct && record.ch == ch;
}

bool Arena::is_ident(TokenTree t, Str text) {
  const TreeRecord& record = tree(t);
  return record.kind == TreeKind::Ident && record.text == text;
}

TokenStream Arena::contents(TokenTree t) {
  const TreeRecord& record = tree(t);
  if (record.kind != TreeKind::Group) return TokenStream{};
  return TokenStream{record.stream};
}

StreamBuilder& StreamBuilder::push(TokenTree tree) {
  if (!trees_.push(tree)) arena_.fail_out_of_memory();
  return *this;
}

StreamBuilder& StreamBuilder::splice(TokenStream stream) {
  return push(arena_.new_splice(stream));
}

TokenStream StreamBuilder::finish() {
  return arena_.new_stream(trees_.data(), trees_.size());
}

void Arena::fail(const char* message) {
  if (failure_ == nullptr) failure_ = message;
}

}  // namespace tollgate
