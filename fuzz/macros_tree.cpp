// Fuzz target: every entry of the declaration table on token trees built
// directly from the bytes, with invisible groups at any depth, deep nesting
// and host trees and streams handed over as the compiler bridge hands them.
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

constexpr std::array<Str, 32> WORDS{
    "stable",   "beta",   "nightly",       "since",   "before", "not",
    "any",      "all",    "const",         "fn",      "async",  "unsafe",
    "extern",   "pub",    "struct",        "r#const", "r#fn",   "Const",
    "constant", "cfg",    "attr",          "inline",  "repr",   "C",
    "x",        "_",      "compile_error", "true",    "false",  "type",
    "crate",    "latest",
};

constexpr std::array<Str, 32> LITERALS{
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

// Builds the arguments, then the item, one operation a byte, into an arena
// and the host that serves its host streams.
class Builder {
 public:
  Builder(Arena& arena, FakeHost& host, bool args_from_host,
          bool item_from_host)
      : arena_(arena), host_(host), from_host_{args_from_host, item_from_host} {
    open_root();
  }

  void apply(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = 0;
    while (pos < size && trees_ < MAX_TREES) {
      const unsigned op = data[pos++];
      const unsigned param = op & 31;
      switch (op >> 5) {
        case 0: push(text_tree(TreeKind::Ident, WORDS[param])); break;
        case 1: push(punct(param, Spacing::Alone)); break;
        case 2: push(punct(param, Spacing::Joint)); break;
        case 3: push(text_tree(TreeKind::Literal, LITERALS[param])); break;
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

 private:
  struct Frame {
    Delimiter delimiter;
    bool from_host;
    Span span;
    std::vector<HostTree> trees;
  };

  // A new tree's record: trees a host serves carry a handle of their own,
  // as the bridge's do.
  HostTree new_tree(TreeKind kind) {
    ++trees_;
    HostTree tree;
    tree.record.kind = kind;
    tree.record.span = Span{static_cast<std::uint32_t>(trees_)};
    if (frames_.back().from_host) tree.record.host = tree.record.span.id;
    return tree;
  }

  HostTree text_tree(TreeKind kind, Str text) {
    HostTree tree = new_tree(kind);
    tree.record.text = text;
    return tree;
  }

  HostTree punct(unsigned index, Spacing spacing) {
    HostTree tree = new_tree(TreeKind::Punct);
    tree.record.ch = PUNCTS[index % PUNCTS.size()];
    tree.record.form = static_cast<std::uint8_t>(spacing);
    return tree;
  }

  // A literal of `length` characters picked by the next bytes, its text
  // kept in the arena.
  std::size_t push_number(std::size_t length, const std::uint8_t* data,
                          std::size_t pos, std::size_t size) {
    char* text = arena_.bump().alloc(length);
    if (text == nullptr) return pos;
    std::size_t used = 0;
    for (; used < length && pos < size; ++used) {
      text[used] = NUMBER_CHARS[data[pos++] % NUMBER_CHARS.size()];
    }
    if (used > 0) push(text_tree(TreeKind::Literal, Str(text, used)));
    return pos;
  }

  void push(const HostTree& tree) { frames_.back().trees.push_back(tree); }

  void open_root() {
    frames_.push_back(
        Frame{Delimiter::None, from_host_[target_], Span::call_site(), {}});
  }

  void open(Delimiter delimiter, bool from_host) {
    // The group's own record is made when it closes, in the frame around it.
    ++trees_;
    frames_.push_back(Frame{
        delimiter, from_host, Span{static_cast<std::uint32_t>(trees_)}, {}});
  }

  // `count` groups, each inside the last: invisible ones (kind 0), or each
  // behind the keyword `not`, `any` or `all`.
  void nest(unsigned kind, std::size_t count) {
    for (std::size_t i = 0; i < count && trees_ < MAX_TREES; ++i) {
      if (kind == 0) {
        open(Delimiter::None, false);
      } else {
        push(text_tree(TreeKind::Ident, WORDS[4 + kind]));
        open(Delimiter::Parenthesis, false);
      }
    }
  }

  // Trees of a frame no host serves, made trees of the arena.
  TokenStream materialized(const std::vector<HostTree>& trees) {
    std::vector<TokenTree> made;
    for (const HostTree& tree : trees) {
      TreeRecord record = tree.record;
      if (tree.contents != 0) {
        record.stream = host_.all_levels(arena_, tree.contents).index;
      }
      made.push_back(arena_.add_tree(record));
    }
    return stream_of(arena_, made);
  }

  HostHandle hand_to_host(const Frame& frame) { return host_.add(frame.trees); }

  void close() {
    if (frames_.size() == 1) return;
    const Frame frame = std::move(frames_.back());
    frames_.pop_back();
    HostTree group;
    group.record.kind = TreeKind::Group;
    group.record.form = static_cast<std::uint8_t>(frame.delimiter);
    group.record.span = frame.span;
    // The handle of a group from a host is decided by its enclosing stream.
    if (frames_.back().from_host) group.record.host = frame.span.id;
    if (frame.from_host) {
      group.contents = hand_to_host(frame);
    } else {
      group.record.stream = materialized(frame.trees).index;
    }
    push(group);
  }

  void close_all() {
    while (frames_.size() > 1) close();
    const Frame& root = frames_.back();
    if (!root.from_host) {
      streams_[target_] = materialized(root.trees);
    } else if (target_ == 0) {
      streams_[target_] = host_.all_levels(arena_, hand_to_host(root));
    } else {
      streams_[target_] = host_.item(arena_, hand_to_host(root));
    }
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

  Arena& arena_;
  FakeHost& host_;
  std::array<bool, 2> from_host_;
  std::array<TokenStream, 2> streams_;
  std::vector<Frame> frames_;
  std::size_t target_ = 0;  // 0 while building the arguments, 1 the item
  std::size_t trees_ = 0;
};

}  // namespace
}  // namespace tollgate::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tollgate;
  if (size == 0) return 0;
  const uint32_t entry = data[0] % MACRO_COUNT;
  const unsigned flags = data[0] / MACRO_COUNT;
  fuzz::check_call(entry, [&](Arena& arena, fuzz::FakeHost& host,
                              TokenStream& args, TokenStream& item) {
    fuzz::Builder builder(arena, host, (flags & 1) != 0, (flags & 2) != 0);
    builder.apply(data + 1, size - 1);
    args = builder.args();
    item = builder.item();
  });
  return 0;
}
