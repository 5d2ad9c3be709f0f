// Fuzz target: every entry of the declaration table on token trees built
// directly from the bytes, with invisible groups at any depth, deep nesting
// and streams served lazily by a host as the compiler bridge serves them.
//
// Input: a header byte, then one operation a byte (see `Builder::apply`).
// The header's value modulo 10 is the entry; divided by 10, its bit 0 makes
// the arguments and bit 1 the item a host stream. make_tree_seeds.py writes
// the seed corpus in this encoding.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expansion_checks.h"
#include "fuzz_support.h"
#include "lib.h"

namespace tollgate::fuzz {
namespace {

constexpr std::array<const char*, 32> WORDS{
    "stable",   "beta",   "nightly",       "since",   "before", "not",
    "any",      "all",    "const",         "fn",      "async",  "unsafe",
    "extern",   "pub",    "struct",        "r#const", "r#fn",   "Const",
    "constant", "cfg",    "attr",          "inline",  "repr",   "C",
    "x",        "_",      "compile_error", "true",    "false",  "type",
    "crate",    "latest",
};

constexpr std::array<const char*, 32> LITERALS{
    "1.36",       "1.0",      "1.93", "1.93.1",
    "1.94",       "1.100",    "1.9",  "1.65536",
    "1.65535",    "2.0",      "1",    "0",
    "01",         "2025",     "3000", "2999",
    "12",         "13",       "31",   "32",
    "1.031",      "1.36u8",   "1e5",  "0x1F",
    "\"C\"",      "\"1.36\"", "'a'",  "b\"x\"",
    "r#\"raw\"#", "1_000",    "-1",   "18446744073709551616",
};

constexpr std::string_view PUNCTS = "=<>!~+-*/%^&|@.,;:#$?'";
constexpr std::string_view NUMBER_CHARS = "0123456789._eE+-xabfiu";

// More trees than any real attribute holds; keeps every run fast.
constexpr std::size_t MAX_TREES = 1 << 10;

// Builds the arguments, then the item, one operation a byte.
class Builder {
 public:
  Builder(bool args_from_host, bool item_from_host)
      : from_host_{args_from_host, item_from_host} {
    open_root();
  }

  void apply(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = 0;
    while (pos < size && trees_ < MAX_TREES) {
      const unsigned op = data[pos++];
      const unsigned param = op & 31;
      switch (op >> 5) {
        case 0: push(ident(WORDS[param])); break;
        case 1: push(punct(param, Spacing::Alone)); break;
        case 2: push(punct(param, Spacing::Joint)); break;
        case 3: push(literal(LITERALS[param])); break;
        case 4: pos = push_number(param % 8 + 1, data, pos, size); break;
        case 5:
          open(static_cast<Delimiter>(param & 3), (param & 4) != 0);
          break;
        case 6: close(); break;
        default:
          if (param == 0) {
            switch_to_item();
          } else {
            nest(param & 3, std::size_t{1} << ((param >> 2) & 7));
          }
      }
    }
    finish();
  }

  TokenStream args() const { return streams_[0]; }
  TokenStream item() const { return streams_[1]; }
  const FakeHost& item_host() const { return hosts_[1]; }

 private:
  struct Frame {
    Delimiter delimiter;
    bool from_host;
    Span span;
    std::vector<TokenTree> trees;
  };

  Span next_span() {
    ++trees_;
    return Span{static_cast<std::uint32_t>(trees_)};
  }

  // Trees a host serves carry a handle of their own, as the bridge's do.
  HostHandle handle_for(Span span) const {
    return frames_.back().from_host ? span.id : 0;
  }

  TokenTree ident(const char* text) {
    const Span span = next_span();
    return Ident(text, span, handle_for(span));
  }

  TokenTree punct(unsigned index, Spacing spacing) {
    const Span span = next_span();
    return Punct(PUNCTS[index % PUNCTS.size()], spacing, span,
                 handle_for(span));
  }

  TokenTree literal(std::string text) {
    const Span span = next_span();
    return Literal(std::move(text), span, handle_for(span));
  }

  // A literal of `length` characters picked by the next bytes.
  std::size_t push_number(std::size_t length, const std::uint8_t* data,
                          std::size_t pos, std::size_t size) {
    std::string text;
    for (; length > 0 && pos < size; --length) {
      text += NUMBER_CHARS[data[pos++] % NUMBER_CHARS.size()];
    }
    if (!text.empty()) push(literal(std::move(text)));
    return pos;
  }

  void push(TokenTree tree) { frames_.back().trees.push_back(std::move(tree)); }

  void open_root() {
    frames_.push_back(
        Frame{Delimiter::None, from_host_[target_], Span::call_site(), {}});
  }

  void open(Delimiter delimiter, bool from_host) {
    // The handle of a group from a host is decided by its enclosing stream.
    const Span span = next_span();
    frames_.push_back(Frame{delimiter, from_host, span, {}});
  }

  // `count` groups, each inside the last: invisible ones (kind 0), or each
  // behind the keyword `not`, `any` or `all`.
  void nest(unsigned kind, std::size_t count) {
    for (std::size_t i = 0; i < count && trees_ < MAX_TREES; ++i) {
      if (kind == 0) {
        open(Delimiter::None, false);
      } else {
        push(ident(WORDS[4 + kind]));
        open(Delimiter::Parenthesis, false);
      }
    }
  }

  TokenStream stream_of_frame(Frame& frame) {
    TokenStream stream(std::move(frame.trees));
    if (!frame.from_host) return stream;
    return TokenStream::from_host(hosts_[target_],
                                  hosts_[target_].add(std::move(stream)));
  }

  void close() {
    if (frames_.size() == 1) return;
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    TokenStream contents = stream_of_frame(frame);
    push(Group(frame.delimiter, std::move(contents), frame.span,
               handle_for(frame.span)));
  }

  void close_all() {
    while (frames_.size() > 1) close();
    streams_[target_] = stream_of_frame(frames_.back());
    frames_.pop_back();
  }

  void switch_to_item() {
    if (target_ == 1) return;
    close_all();
    target_ = 1;
    open_root();
  }

  void finish() {
    if (target_ == 0) switch_to_item();
    close_all();
  }

  std::array<bool, 2> from_host_;
  std::array<FakeHost, 2> hosts_;
  std::array<TokenStream, 2> streams_;
  std::vector<Frame> frames_;
  std::size_t target_ = 0;  // 0 while building the arguments, 1 the item
  std::size_t trees_ = 0;
};

}  // namespace
}  // namespace tollgate::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::size_t entry = data[0] % tollgate::MACROS.size();
  const unsigned flags = data[0] / tollgate::MACROS.size();
  tollgate::fuzz::Builder builder((flags & 1) != 0, (flags & 2) != 0);
  builder.apply(data + 1, size - 1);
  tollgate::fuzz::check_call(entry, builder.args(), builder.item(),
                             &builder.item_host());
  return 0;
}
