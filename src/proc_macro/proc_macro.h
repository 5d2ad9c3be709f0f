// The model of the compiler's token types, as one table per macro call.
//
// Every tree and stream of one call lives in an `Arena`: trees are small
// plain records, `TokenTree` and `TokenStream` are 32-bit indices into the
// arena's tables, and the whole call is released in one step when the arena
// goes. A stream is a range of trees, or a stream the host (the compiler
// bridge) owns: opaque, passed along by handle, unless the host gave its top
// level. Trees a host gave keep their host handle, so a tree passed along
// untouched goes back to the host as itself.
//
// Nothing here throws or aborts. A failed allocation or a handle that names
// nothing makes the arena `failed()`: readers then see a neutral answer (an
// empty stream, a punctuation that matches nothing), and the entry point
// turns the failure into a fault.
#pragma once

#include "../base.h"

namespace tollgate {

// A copyable handle to a stretch of source. Id 0 is the macro call site;
// every other id is given out by whoever made the token (the lexer, the
// bridge).
struct Span {
  uint32_t id = 0;

  static constexpr Span call_site() { return Span{0}; }
  friend constexpr bool operator==(Span a, Span b) { return a.id == b.id; }
  friend constexpr bool operator!=(Span a, Span b) { return a.id != b.id; }
};

enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Joint, Alone };

// A host's name for one of its trees or streams; 0 names nothing.
using HostHandle = uint32_t;

inline constexpr uint32_t NO_INDEX = 0xffffffffu;

// One tree of an arena. The default value names no tree.
struct TokenTree {
  uint32_t index = NO_INDEX;
  explicit operator bool() const { return index != NO_INDEX; }
};

// One stream of an arena. The default value is the empty stream.
struct TokenStream {
  uint32_t index = NO_INDEX;
};

enum class TreeKind : uint8_t {
  Group,
  Ident,
  Punct,
  Literal,
  // A whole stream spliced in at this place, as `TokenStream::extend` with a
  // stream does. The cursor enters it like an invisible group; it is never
  // seen by a parser, and the bridge hands a host stream back by handle.
  Splice,
};

// How a literal's text is to be read.
enum class LiteralForm : uint8_t {
  AsWritten,    // the text form, quotes and suffix included
  StringValue,  // made by `string_literal`: the text is the string's value
};

struct TreeRecord {
  TreeKind kind = TreeKind::Punct;
  uint8_t form = 0;  // Delimiter of a group, Spacing of a punct, LiteralForm
  char ch = 0;       // a punct's character
  Span span;
  HostHandle host = 0;         // the host's own tree; 0 for trees made here
  uint32_t stream = NO_INDEX;  // contents of a group or splice
  Str text;                    // ident: text form; literal: see LiteralForm
};

struct StreamRecord {
  uint32_t first = 0;  // into the arena's entries
  uint32_t len = 0;
  HostHandle host = 0;  // a host stream, handed back by this handle
  bool opaque = false;  // a host stream whose trees were not given
};

inline constexpr const char* UNREACHABLE_MESSAGE =
    "internal error: entered unreachable code";
inline constexpr const char* OUT_OF_MEMORY_MESSAGE =
    "internal error: out of memory";
// The failure of reading into an opaque host stream (`Arena::unread`). The
// bridge answers it by giving the stream's top level and running the call
// again.
inline constexpr const char* UNREAD_MESSAGE =
    "internal error: read a stream the host did not give";

class Arena {
 public:
  Arena();

  // --- Making trees and streams. Texts are not copied: they must outlive
  // the arena (string literals, text in `bump()`, or the host's buffers,
  // which the bridge keeps for the whole call).
  TokenTree add_tree(const TreeRecord& record);
  TokenTree new_ident(Str text, Span span);
  TokenTree new_punct(char ch, Spacing spacing, Span span = Span::call_site());
  // A new group has the call-site span unless told otherwise.
  TokenTree new_group(Delimiter delimiter, TokenStream contents,
                      Span span = Span::call_site());
  // A string literal whose value is `value`.
  TokenTree string_literal(Str value, Span span = Span::call_site());
  TokenTree new_splice(TokenStream stream);
  TokenStream new_stream(const TokenTree* trees, uint32_t count);
  // The host's stream `handle`, opaque: it may be passed along, never read.
  TokenStream host_stream(HostHandle handle);
  // The host's stream `handle` whose top level is `level`: read as `level`,
  // handed back whole by its handle.
  TokenStream host_stream(HostHandle handle, TokenStream level);
  // Gives a group made without them its contents: the bridge makes a
  // group's tree before its trees.
  void set_contents(TokenTree group, TokenStream contents) {
    if (TreeRecord* record = trees_.at(group.index)) {
      record->stream = contents.index;
    }
  }

  // --- Reading. Handles that name nothing, and opaque streams, answer a
  // neutral record and make the arena failed.
  const TreeRecord& tree(TokenTree tree);
  TreeKind kind(TokenTree t) { return tree(t).kind; }
  Span span(TokenTree t) { return tree(t).span; }
  // The top-level trees of `stream`. Indices stay valid while the arena
  // grows; pointers would not.
  uint32_t len(TokenStream stream);
  TokenTree at(TokenStream stream, uint32_t i);
  // The stream record itself, for the bridge; null for the empty stream.
  const StreamRecord* stream_record(TokenStream stream);

  bool is_group(TokenTree t, Delimiter delimiter);
  bool is_punct(TokenTree t, char ch);
  bool is_ident(TokenTree t, Str text);
  // A group's contents; the empty stream for any other tree.
  TokenStream contents(TokenTree t);

  // --- Failure, kept as the first message.
  void fail(const char* message);
  void fail_out_of_memory() { fail(OUT_OF_MEMORY_MESSAGE); }
  bool failed() const { return failure_ != nullptr; }
  const char* failure() const { return failure_; }
  // The opaque host stream whose reading is the failure; 0 when the failure
  // is another or there is none.
  HostHandle unread() const { return unread_; }

  Bump& bump() { return bump_; }

 private:
  // `stream`, or the empty stream (and a failed arena) when it names none.
  TokenStream checked(TokenStream stream);
  // The record of a stream whose trees may be read; null for the empty
  // stream and, failing the arena, for an opaque one.
  const StreamRecord* readable(TokenStream stream);
  TokenStream add_stream(const StreamRecord& record);

  Vec<TreeRecord> trees_;
  Vec<StreamRecord> streams_;
  Vec<TokenTree> entries_;  // the trees of every stream, range by range
  Bump bump_;
  const char* failure_ = nullptr;
  HostHandle unread_ = 0;
};

// A list of trees grows through the one copy of its push compiled in
// proc_macro.cpp, rather than one in every unit that pushes a tree.
extern template bool Vec<TokenTree>::push(const TokenTree& value);

// Collects trees in order and makes them one stream.
class StreamBuilder {
 public:
  explicit StreamBuilder(Arena& arena) : arena_(arena) {}
  StreamBuilder& push(TokenTree tree);
  // Appends all of `stream` without reading it.
  StreamBuilder& splice(TokenStream stream);
  TokenStream finish();

 private:
  Arena& arena_;
  Vec<TokenTree> trees_;
};

}  // namespace tollgate
