// The C interface of src/bridge.h, driven the way the Rust side drives it: a
// fake Rust side serves lexed streams one level per callback and counts what
// the core reads; the answer is checked as the list of operations it is.
#include "bridge.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proc_macro/lexer.h"
#include "proc_macro/proc_macro.h"
#include "test_support.h"

namespace tollgate {
namespace {

using testing::lex;

// The Rust side's context: streams by handle, trees by handle, and the
// environment it reports.
class FakeRust {
 public:
  tollgate_handle add(TokenStream stream) {
    streams_.push_back(std::move(stream));
    expands_.push_back(0);
    return static_cast<tollgate_handle>(streams_.size());
  }

  tollgate_host callbacks() {
    return tollgate_host{this, &FakeRust::expand, &FakeRust::is_empty,
                         &FakeRust::var, &FakeRust::unix_seconds};
  }

  // How often the core asked for the trees of `stream`.
  int expands(tollgate_handle stream) const { return expands_.at(stream - 1); }
  int total_expands() const {
    int total = 0;
    for (int count : expands_) total += count;
    return total;
  }
  const std::string& tree_text(tollgate_handle tree) const {
    return tree_texts_.at(tree - 1);
  }

  std::optional<std::string> package_name;
  std::int64_t clock = 1719748800;  // 2024-06-30 12:00:00 UTC

 private:
  static FakeRust& self(void* ctx) { return *static_cast<FakeRust*>(ctx); }

  static const tollgate_tree* expand(void* ctx, tollgate_handle stream,
                                     std::size_t* count) noexcept {
    FakeRust& fake = self(ctx);
    ++fake.expands_.at(stream - 1);
    fake.answer_.clear();
    fake.texts_.clear();
    TokenStream::IntoIter trees =
        TokenStream(fake.streams_.at(stream - 1)).into_iter();
    while (std::optional<TokenTree> tree = trees.next()) {
      fake.answer_.push_back(fake.record(*tree));
    }
    *count = fake.answer_.size();
    return fake.answer_.data();
  }

  static int is_empty(void* ctx, tollgate_handle stream) noexcept {
    return self(ctx).streams_.at(stream - 1).is_empty() ? 1 : 0;
  }

  static int var(void* ctx, const char* name, std::size_t name_len,
                 const char** value, std::size_t* value_len) noexcept {
    FakeRust& fake = self(ctx);
    if (std::string_view(name, name_len) != "CARGO_PKG_NAME" ||
        !fake.package_name) {
      return 0;
    }
    *value = fake.package_name->data();
    *value_len = fake.package_name->size();
    return 1;
  }

  static std::int64_t unix_seconds(void* ctx) noexcept {
    return self(ctx).clock;
  }

  tollgate_tree record(const TokenTree& tree) {
    tollgate_tree record{};
    record.span = tree.span().id;
    if (const Group* group = tree.group()) {
      record.kind = TOLLGATE_TREE_GROUP;
      record.delimiter = delimiter_code(group->delimiter());
      record.stream = add(group->stream());
    } else if (const Punct* punct = tree.punct()) {
      record.kind = TOLLGATE_TREE_PUNCT;
      record.ch = static_cast<unsigned char>(punct->as_char());
      record.spacing = punct->spacing() == Spacing::Joint
                           ? TOLLGATE_SPACING_JOINT
                           : TOLLGATE_SPACING_ALONE;
    } else {
      record.kind =
          tree.ident() != nullptr ? TOLLGATE_TREE_IDENT : TOLLGATE_TREE_LITERAL;
      const std::string& text = texts_.emplace_back(
          tree.ident() != nullptr ? tree.ident()->to_string()
                                  : tree.literal()->to_string());
      record.text = text.data();
      record.text_len = text.size();
    }
    tree_texts_.push_back(to_string(tree));
    record.tree = static_cast<tollgate_handle>(tree_texts_.size());
    return record;
  }

  static std::uint8_t delimiter_code(Delimiter delimiter) {
    switch (delimiter) {
      case Delimiter::Parenthesis: return TOLLGATE_DELIMITER_PARENTHESIS;
      case Delimiter::Brace: return TOLLGATE_DELIMITER_BRACE;
      case Delimiter::Bracket: return TOLLGATE_DELIMITER_BRACKET;
      case Delimiter::None: return TOLLGATE_DELIMITER_NONE;
    }
    return TOLLGATE_DELIMITER_NONE;
  }

  std::vector<TokenStream> streams_;
  std::vector<int> expands_;
  std::vector<std::string> tree_texts_;
  std::vector<tollgate_tree> answer_;
  std::deque<std::string> texts_;
};

// One call through the C interface, freed at the end of the test.
class Invocation {
 public:
  Invocation(FakeRust& fake, std::uint32_t index, tollgate_handle args,
             tollgate_handle item)
      : fake_(fake) {
    const tollgate_host host = fake.callbacks();
    output_ = tollgate_invoke(index, args, item, &host);
  }
  ~Invocation() { tollgate_output_free(output_); }
  Invocation(const Invocation&) = delete;
  Invocation& operator=(const Invocation&) = delete;

  // The output's ops in place: no copy to outlive the output.
  struct Ops {
    const tollgate_op* first;
    std::size_t count;
    const tollgate_op* begin() const { return first; }
    const tollgate_op* end() const { return first + count; }
    std::size_t size() const { return count; }
    const tollgate_op& back() const { return first[count - 1]; }
    const tollgate_op& operator[](std::size_t i) const { return first[i]; }
  };
  Ops ops() const {
    std::size_t count = 0;
    const tollgate_op* first = tollgate_output_ops(output_, &count);
    return Ops{first, count};
  }

  // The ops printed as tokens: a host stream as <stream>, a host tree as its
  // text in <>, one space between trees except after a joint punctuation.
  std::string dump() const {
    std::string out;
    std::vector<const char*> closers;
    bool space = false;
    auto word = [&](const std::string& text) {
      if (space) out += ' ';
      out += text;
      space = true;
    };
    for (const tollgate_op& op : ops()) {
      const std::string text(op.text, op.text_len);
      switch (op.kind) {
        case TOLLGATE_OP_HOST_STREAM: word("<stream>"); break;
        case TOLLGATE_OP_HOST_TREE:
          word("<" + fake_.tree_text(op.handle) + ">");
          break;
        case TOLLGATE_OP_IDENT: word(text); break;
        case TOLLGATE_OP_PUNCT:
          word(std::string(1, static_cast<char>(op.ch)));
          space = op.spacing == TOLLGATE_SPACING_ALONE;
          break;
        case TOLLGATE_OP_LITERAL_STRING: word("\"" + text + "\""); break;
        case TOLLGATE_OP_GROUP_BEGIN: {
          static const char* const OPEN[] = {"(", "{", "[", "\u27e6"};
          static const char* const CLOSE[] = {")", "}", "]", "\u27e7"};
          word(OPEN[op.delimiter]);
          closers.push_back(CLOSE[op.delimiter]);
          space = false;
          break;
        }
        case TOLLGATE_OP_GROUP_END:
          out += closers.empty() ? "<unopened>" : closers.back();
          if (!closers.empty()) closers.pop_back();
          space = true;
          break;
        case TOLLGATE_OP_FAULT: word("FAULT " + text); break;
        default: word("<unknown op>"); break;
      }
    }
    return out;
  }

 private:
  FakeRust& fake_;
  tollgate_output* output_ = nullptr;
};

constexpr std::uint32_t SINCE = 3;
constexpr std::uint32_t BEFORE = 4;
constexpr std::uint32_t ATTR = 8;
constexpr std::uint32_t CFG = 9;
constexpr const char* ALLOW = "# [allow (clippy :: incompatible_msrv)]";

// A kept item goes back as the host's own stream, whatever its size, and the
// core never reads it; a removed one leaves nothing.
TEST(Bridge, SelectorAttributesPassTheItemByHandleUnread) {
  for (const char* item : {"fn f() {}", "pub struct S { a: u8, b: [u8; 4] }"}) {
    SCOPED_TRACE(item);
    SourceMap map;
    FakeRust fake;
    const tollgate_handle args = fake.add(lex(map, "1.0"));
    const tollgate_handle item_handle = fake.add(lex(map, item));
    {
      Invocation kept(fake, SINCE, args, item_handle);
      EXPECT_EQ(kept.dump(), std::string(ALLOW) + " <stream>");
      EXPECT_EQ(kept.ops().back().handle, item_handle);
    }
    Invocation removed(fake, BEFORE, args, item_handle);
    EXPECT_EQ(removed.dump(), "");
    EXPECT_EQ(fake.expands(item_handle), 0);
  }
}

// Const insertion reads the item's top level only: every tree goes back by
// handle, group contents unread, and `const` carries the span it had in the
// arguments.
TEST(Bridge, ConstInsertionReturnsUntouchedTreesByHandle) {
  SourceMap map;
  FakeRust fake;
  const tollgate_handle args = fake.add(lex(map, "all(), const"));
  const tollgate_handle item =
      fake.add(lex(map, "#[inline] pub fn f() -> u8 { 1 }"));
  Invocation call(fake, ATTR, args, item);
  EXPECT_EQ(call.dump(), std::string(ALLOW) +
                             " <#> <[inline]> <pub> const <fn> <f> <()> <-> "
                             "<>> <u8> <{1}>");
  // The arguments, `all`'s group and the item's top level: nothing deeper.
  EXPECT_EQ(fake.total_expands(), 3);
  for (const tollgate_op& op : call.ops()) {
    if (op.kind == TOLLGATE_OP_IDENT &&
        std::string(op.text, op.text_len) == "const") {
      EXPECT_EQ(map.covered(Span{op.span}), "const");
    }
  }
}

// Groups the core builds hold host trees; the wrapper's tokens are the
// core's own, at the call site.
TEST(Bridge, AttributesGoInsideCoreGroups) {
  SourceMap map;
  FakeRust fake;
  const tollgate_handle args = fake.add(lex(map, "all(), repr(C), inline"));
  const tollgate_handle item = fake.add(lex(map, "struct S;"));
  Invocation call(fake, ATTR, args, item);
  EXPECT_EQ(call.dump(), std::string(ALLOW) +
                             " # [cfg_attr (all () , <repr> <(C)> <,> "
                             "<inline>)] <stream>");
  for (const tollgate_op& op : call.ops()) {
    if (op.kind == TOLLGATE_OP_IDENT) {
      EXPECT_EQ(op.span, 0u);
    }
  }
}

// A diagnostic is four new tokens at the spans of the offending input.
TEST(Bridge, DiagnosticsAreTokensAtHostSpans) {
  SourceMap map;
  FakeRust fake;
  const tollgate_handle args = fake.add(lex(map, "since"));
  Invocation call(fake, CFG, args, 0);
  EXPECT_EQ(call.dump(), "compile_error ! {\"expected `(` after `since`\"}");
  for (const tollgate_op& op : call.ops()) {
    if (op.kind != TOLLGATE_OP_GROUP_END) {
      EXPECT_EQ(map.covered(Span{op.span}), "since");
    }
  }
}

// Today's date in messages comes from the Rust side's variable and clock.
TEST(Bridge, TodayComesFromTheCallbacks) {
  struct Row {
    std::optional<std::string> package_name;
    std::int64_t clock;
    const char* date;
  };
  const Row rows[] = {
      {"tollgate-tests", 1719748800, "2025-02-25"},
      {std::nullopt, 1719748800, "2024-06-30"},
      {"tollgate", 1719748800, "2024-06-30"},
      {std::nullopt, -5, "2025-02-25"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.date);
    SourceMap map;
    FakeRust fake;
    fake.package_name = row.package_name;
    fake.clock = row.clock;
    const tollgate_handle args = fake.add(lex(map, "nightly(x)"));
    Invocation call(fake, CFG, args, 0);
    EXPECT_EQ(call.dump(), std::string("compile_error ! {\"expected nightly "
                                       "date, like ") +
                               row.date + "\"}");
  }
}

// Invisible groups the host hands over are seen through: in arguments, and
// at the top level of an item given to const insertion.
TEST(Bridge, InvisibleHostGroupsAreSeenThrough) {
  SourceMap map;
  FakeRust fake;
  {
    Invocation call(fake, CFG, fake.add(lex(map, "⟦any(⟦since(1.0)⟧)⟧")), 0);
    EXPECT_EQ(call.dump(), "true");
  }
  Invocation call(fake, ATTR, fake.add(lex(map, "all(), const")),
                  fake.add(lex(map, "⟦pub⟧ ⟦unsafe⟧ fn f() {}")));
  EXPECT_EQ(call.dump(),
            std::string(ALLOW) + " <pub> const <unsafe> <fn> <f> <()> <{}>");
}

TEST(Bridge, AFaultIsTheOnlyOp) {
  SourceMap map;
  FakeRust fake;
  Invocation call(fake, 10, fake.add(lex(map, "")), fake.add(lex(map, "")));
  const Invocation::Ops ops = call.ops();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, TOLLGATE_OP_FAULT);
  EXPECT_NE(ops[0].text_len, 0u);
}

}  // namespace
}  // namespace tollgate
