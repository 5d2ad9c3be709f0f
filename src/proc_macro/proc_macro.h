// The model of the compiler's token types: streams, the four kinds of tree,
// spans, delimiters and spacing, as the rest of the core sees them.
//
// A stream is a list of chunks. A chunk is either a tree the core holds itself
// or a handle to a stream that a host (the compiler bridge) owns and supplies
// one level at a time on demand. Trees read from a host remember their host
// handle, so that a tree the core passes along untouched goes back to the host
// as that same handle, never as a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tollgate {

// A copyable handle to a stretch of source. Id 0 is the macro call site; every
// other id is given out by whoever made the token (the lexer, the bridge).
struct Span {
  std::uint32_t id = 0;

  static constexpr Span call_site() { return Span{0}; }
  friend constexpr bool operator==(Span a, Span b) { return a.id == b.id; }
  friend constexpr bool operator!=(Span a, Span b) { return a.id != b.id; }
};

enum class Delimiter : std::uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : std::uint8_t { Joint, Alone };

// A host's name for one of its trees or streams; 0 names nothing.
using HostHandle = std::uint32_t;

class Host;
class TokenTree;
struct StreamStorage;

class TokenStream {
 public:
  class IntoIter;

  TokenStream() = default;
  explicit TokenStream(TokenTree tree);
  explicit TokenStream(std::vector<TokenTree> trees);
  // A stream whose trees the host supplies when they are first read.
  static TokenStream from_host(Host& host, HostHandle stream);

  bool is_empty() const;
  void extend(TokenTree tree);
  void extend(TokenStream stream);

  // Iterating consumes the stream: its top-level trees in order, then the end.
  IntoIter into_iter() &&;

  // The bridge walks chunks to hand host streams back by handle.
  template <class OnTree, class OnHostStream>
  void for_each_chunk(OnTree&& on_tree, OnHostStream&& on_host_stream) const;

 private:
  friend struct StreamStorage;
  StreamStorage& unique_storage();

  // Shared until written to: copying a stream copies one pointer.
  std::shared_ptr<StreamStorage> storage_;
};

class Group {
 public:
  // A new group has the call-site span until set_span.
  Group(Delimiter delimiter, TokenStream stream);
  Group(Delimiter delimiter, TokenStream stream, Span span, HostHandle host);

  Delimiter delimiter() const { return delimiter_; }
  TokenStream stream() const { return stream_; }
  Span span() const { return span_; }
  void set_span(Span span);
  HostHandle host_tree() const { return host_; }

 private:
  friend struct StreamStorage;
  Delimiter delimiter_;
  TokenStream stream_;
  Span span_;
  HostHandle host_ = 0;
};

class Ident {
 public:
  // `text` is the text form: the name, prefixed "r#" for a raw identifier.
  Ident(std::string text, Span span, HostHandle host = 0);

  const std::string& to_string() const { return text_; }
  Span span() const { return span_; }
  void set_span(Span span);
  HostHandle host_tree() const { return host_; }

 private:
  std::string text_;
  Span span_;
  HostHandle host_ = 0;
};

class Punct {
 public:
  Punct(char ch, Spacing spacing);
  Punct(char ch, Spacing spacing, Span span, HostHandle host);

  char as_char() const { return ch_; }
  Spacing spacing() const { return spacing_; }
  Span span() const { return span_; }
  void set_span(Span span);
  HostHandle host_tree() const { return host_; }

 private:
  char ch_;
  Spacing spacing_;
  Span span_;
  HostHandle host_ = 0;
};

class Literal {
 public:
  // A literal as written in source, suffix and quotes included.
  Literal(std::string text, Span span, HostHandle host = 0);
  // A string literal whose value is `value`, escaped as the compiler does.
  static Literal string(std::string_view value);

  const std::string& to_string() const { return text_; }
  // The value a literal made by Literal::string was made from.
  const std::optional<std::string>& string_value() const { return value_; }
  Span span() const { return span_; }
  void set_span(Span span);
  HostHandle host_tree() const { return host_; }

 private:
  std::string text_;
  std::optional<std::string> value_;
  Span span_;
  HostHandle host_ = 0;
};

class TokenTree {
 public:
  TokenTree(Group group) : tree_(std::move(group)) {}
  TokenTree(Ident ident) : tree_(std::move(ident)) {}
  TokenTree(Punct punct) : tree_(std::move(punct)) {}
  TokenTree(Literal literal) : tree_(std::move(literal)) {}

  Span span() const;
  void set_span(Span span);

  const Group* group() const { return std::get_if<Group>(&tree_); }
  const Ident* ident() const { return std::get_if<Ident>(&tree_); }
  const Punct* punct() const { return std::get_if<Punct>(&tree_); }
  const Literal* literal() const { return std::get_if<Literal>(&tree_); }
  Group* group() { return std::get_if<Group>(&tree_); }

  // The group itself when this tree is one; used after a peek has seen it.
  std::optional<Group> into_group() &&;

 private:
  std::variant<Group, Ident, Punct, Literal> tree_;
};

// What a host supplies. Called only on the thread of the macro call.
class Host {
 public:
  // Appends the top-level trees of `stream` to `out`; each group's contents
  // come back as a host stream of their own, so one call reads one level.
  virtual void expand(HostHandle stream, std::vector<TokenTree>& out) = 0;
  virtual bool is_empty(HostHandle stream) = 0;

 protected:
  ~Host() = default;
};

struct HostStream {
  Host* host;
  HostHandle handle;
};

using Chunk = std::variant<TokenTree, HostStream>;

struct StreamStorage {
  std::vector<Chunk> chunks;

  StreamStorage() = default;
  StreamStorage(const StreamStorage&) = default;
  StreamStorage& operator=(const StreamStorage&) = delete;
  // Iterative, because input may nest groups far deeper than the stack.
  ~StreamStorage();
};

class TokenStream::IntoIter {
 public:
  explicit IntoIter(std::shared_ptr<StreamStorage> storage);
  std::optional<TokenTree> next();

 private:
  std::shared_ptr<StreamStorage> storage_;
  std::size_t chunk_ = 0;
  std::vector<TokenTree> expanded_;  // the trees of the host chunk being read
  std::size_t expanded_pos_ = 0;
};

template <class OnTree, class OnHostStream>
void TokenStream::for_each_chunk(OnTree&& on_tree,
                                 OnHostStream&& on_host_stream) const {
  if (!storage_) return;
  for (const Chunk& chunk : storage_->chunks) {
    if (const auto* tree = std::get_if<TokenTree>(&chunk)) {
      on_tree(*tree);
    } else {
      on_host_stream(std::get<HostStream>(chunk));
    }
  }
}

// The readable text form, one rule: trees are separated by one space, except
// after a `Joint` punctuation. Groups print their delimiters with no padding
// inside; invisible groups print as ⟦ and ⟧ so tests can see them.
std::string to_string(const TokenStream& stream);
// A delimiter as printed: `(`, `{`, `[`, or ⟦ for an invisible group.
const char* open_text(Delimiter delimiter);
const char* close_text(Delimiter delimiter);
std::string to_string(const TokenTree& tree);

}  // namespace tollgate
