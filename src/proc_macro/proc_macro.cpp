// The per-call table of trees and streams.
#include "proc_macro.h"

namespace tollgate {

// Compiles this member here, so that other files can link against it.
template bool Vec<TokenTree>::push(const TokenTree& value);

// What a read of a tree that is not there answers.
static constexpr TreeRecord NEUTRAL_TREE{};

// Room at once for a macro call's trees, rather than growing into it; a
// failed reserve leaves the pushes to grow.
Arena::Arena() {
  trees_.reserve(32);
  streams_.reserve(16);
  entries_.reserve(32);
}

// The index is the size before the push, which is where the new record lands. When memory runs out
// the failure is recorded and a default tree returned, so callers can carry on and test for
// failure once at the end.
TokenTree Arena::add_tree(const TreeRecord& record) {
  const uint32_t index = trees_.size();
  if (trees_.push(record)) return TokenTree{index};
  fail_out_of_memory();
  return TokenTree{};
}

TokenTree Arena::new_ident(Str text, Span span) {
  return add_tree({TreeKind::Ident, 0, 0, span, 0, NO_INDEX, text});
}

TokenTree Arena::new_punct(char ch, Spacing spacing, Span span) {
  const uint8_t form = static_cast<uint8_t>(spacing);
  return add_tree({TreeKind::Punct, form, ch, span, 0, NO_INDEX, Str()});
}

TokenTree Arena::new_group(Delimiter delimiter, TokenStream contents,
                           Span span) {
  const uint8_t form = static_cast<uint8_t>(delimiter);
  // Checked on the way in, so `contents` can hand the index back as it is. A bad stream still
  // yields a group, but with the neutral stream and a recorded failure.
  const uint32_t stream = checked(contents).index;
  return add_tree({TreeKind::Group, form, 0, span, 0, stream, Str()});
}

TokenTree Arena::string_literal(Str value, Span span) {
  const uint8_t form = static_cast<uint8_t>(LiteralForm::StringValue);
  return add_tree({TreeKind::Literal, form, 0, span, 0, NO_INDEX, value});
}

// Refers to the stream instead of copying its trees, so splicing costs one record whatever the
// length.
TokenTree Arena::new_splice(TokenStream stream) {
  const uint32_t contents = checked(stream).index;
  return add_tree({TreeKind::Splice, 0, 0, Span(), 0, contents, Str()});
}

TokenStream Arena::new_stream(const TokenTree* trees, uint32_t count) {
  // An empty stream needs no record, and `trees` is not read, so it may be null.
  if (count == 0) return TokenStream{};
  // Every entry names a tree, so that readers may index without checking.
  for (uint32_t i = 0; i < count; ++i) {
    if (trees[i].index >= trees_.size()) {
      fail(UNREACHABLE_MESSAGE);
      return TokenStream{};
    }
  }
  // Taken before the append, while the size is still the position of the first new entry: with 5
  // entries stored, three trees give first 5 and length 3, and `at(stream, 1)` reads entry 6.
  const StreamRecord record{entries_.size(), count};
  if (entries_.append(trees, count)) return add_stream(record);
  fail_out_of_memory();
  return TokenStream{};
}

TokenStream Arena::add_stream(const StreamRecord& record) {
  const uint32_t index = streams_.size();
  if (streams_.push(record)) return TokenStream{index};
  fail_out_of_memory();
  return TokenStream{};
}

TokenStream Arena::host_stream(HostHandle handle) {
  if (handle == 0) return TokenStream{};
  // Marked opaque: the arena knows only the handle, and reading its trees fails in `readable`.
  return add_stream(StreamRecord{0, 0, handle, true});
}

TokenStream Arena::host_stream(HostHandle handle, TokenStream level) {
  StreamRecord record;
  // Copies the position and length of `level`, so both streams share the same entries. An opaque
  // `level` is not copied but recorded as a failure, even when the handle is 0.
  if (const StreamRecord* trees = readable(level)) record = *trees;
  record.host = handle;
  if (handle == 0) return TokenStream{};
  return add_stream(record);
}

const TreeRecord& Arena::tree(TokenTree t) {
  // The reference points into `trees_`, so copy the record before adding trees, which may move the
  // storage.
  if (const TreeRecord* record = trees_.at(t.index)) return *record;
  fail(UNREACHABLE_MESSAGE);
  return NEUTRAL_TREE;
}

TokenStream Arena::checked(TokenStream stream) {
  // NO_INDEX passes, as it stands for the empty stream and not for an error.
  if (stream.index == NO_INDEX || stream.index < streams_.size()) return stream;
  fail(UNREACHABLE_MESSAGE);
  return TokenStream{};
}

const StreamRecord* Arena::readable(TokenStream stream) {
  const StreamRecord* record = stream_record(stream);
  if (record == nullptr || !record->opaque) return record;
  // Must come before `fail`, after which `failed()` is true. That way the handle kept belongs to
  // the first failure, the one whose message is kept too.
  if (!failed()) unread_ = record->host;
  fail(UNREAD_MESSAGE);
  return nullptr;
}

uint32_t Arena::len(TokenStream stream) {
  const StreamRecord* record = readable(stream);
  // Null means either empty or unreadable; only the arena's failure tells them apart.
  return record != nullptr ? record->len : 0;
}

TokenTree Arena::at(TokenStream stream, uint32_t i) {
  const StreamRecord* record = readable(stream);
  if (record != nullptr && i < record->len) return entries_[record->first + i];
  fail(UNREACHABLE_MESSAGE);
  return TokenTree{};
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
  // Asking for the contents of another kind of tree gives an empty stream and is no failure.
  if (record.kind != TreeKind::Group) return TokenStream{};
  return TokenStream{record.stream};
}

StreamBuilder& StreamBuilder::push(TokenTree tree) {
  // The tree is dropped when memory runs out, but the chain of calls can continue.
  if (!trees_.push(tree)) arena_.fail_out_of_memory();
  return *this;
}

StreamBuilder& StreamBuilder::splice(TokenStream stream) {
  return push(arena_.new_splice(stream));
}

TokenStream StreamBuilder::finish() {
  // The trees are not cleared, so a second call makes another stream with the same ones.
  return arena_.new_stream(trees_.data(), trees_.size());
}

void Arena::fail(const char* message) {
  // Only the first failure is kept, since later ones may merely follow from it. The pointer is
  // stored, not the text, so the message must outlive the arena.
  if (failure_ == nullptr) failure_ = message;
}

}  // namespace tollgate
