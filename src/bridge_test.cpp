// The C interface of src/bridge.h, driven the way the Rust side drives it: a
// fake Rust side serves lexed streams one level per callback and counts what
// the core asks; the answer is checked as the list of operations it is.
#include "bridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expansion_testing.h"

namespace tollgate {
namespace {

// The Rust side's context: streams and trees by handle, over trees lexed
// into an arena of its own (whose texts, the source map's, live as long as
// the fake), and the environment it reports.
class FakeRust {
 public:
  explicit FakeRust(SourceMap& map) : map_(map) {}

  tollgate_handle add(std::string_view text) {
    return add(testing::lex(map_, source_, text));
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
  // How often the core asked for the variable and the clock.
  int environment_reads = 0;
  // Gives this kind to every tree record, to play a broken Rust side.
  std::optional<std::uint8_t> bad_kind;

 private:
  static FakeRust& self(void* ctx) { return *static_cast<FakeRust*>(ctx); }

  tollgate_handle add(TokenStream stream) {
    streams_.push_back(stream);
    expands_.push_back(0);
    return static_cast<tollgate_handle>(streams_.size());
  }

  static const tollgate_tree* expand(void* ctx, tollgate_handle stream,
                                     std::size_t* count) noexcept {
    FakeRust& fake = self(ctx);
    ++fake.expands_.at(stream - 1);
    // The last answer is valid only until now: spoil it, so that a core
    // that kept pointers into it fails here.
    if (!fake.answer_.empty()) {
      std::memset(static_cast<void*>(fake.answer_.data()), 0xa5,
                  fake.answer_.size() * sizeof(tollgate_tree));
    }
    fake.answer_.clear();
    const TokenStream trees = fake.streams_.at(stream - 1);
    for (std::uint32_t i = 0; i < fake.source_.len(trees); ++i) {
      fake.answer_.push_back(fake.record(fake.source_.at(trees, i)));
    }
    *count = fake.answer_.size();
    return fake.answer_.data();
  }

  static int is_empty(void* ctx, tollgate_handle stream) noexcept {
    FakeRust& fake = self(ctx);
    return fake.source_.is_empty(fake.streams_.at(stream - 1)) ? 1 : 0;
  }

  static int var(void* ctx, const char* name, std::size_t name_len,
                 const char** value, std::size_t* value_len) noexcept {
    FakeRust& fake = self(ctx);
    ++fake.environment_reads;
    if (std::string_view(name, name_len) != "CARGO_PKG_NAME" ||
        !fake.package_name) {
      return 0;
    }
    *value = fake.package_name->data();
    *value_len = fake.package_name->size();
    return 1;
  }

  static std::int64_t unix_seconds(void* ctx) noexcept {
    FakeRust& fake = self(ctx);
    ++fake.environment_reads;
    return fake.clock;
  }

  tollgate_tree record(TokenTree tree) {
    const TreeRecord& source = source_.tree(tree);
    tollgate_tree record{};
    record.span = source.span.id;
    switch (source.kind) {
      case TreeKind::Group:
        record.kind = TOLLGATE_TREE_GROUP;
        record.delimiter = source.form;
        record.stream = add(TokenStream{source.stream});
        break;
      case TreeKind::Punct:
        record.kind = TOLLGATE_TREE_PUNCT;
        record.ch = static_cast<unsigned char>(source.ch);
        record.spacing = source.form;
        break;
      default:
        record.kind = source.kind == TreeKind::Ident ? TOLLGATE_TREE_IDENT
                                                     : TOLLGATE_TREE_LITERAL;
        record.text = source.text.ptr;
        record.text_len = source.text.len;
        break;
    }
    if (bad_kind) record.kind = *bad_kind;
    tree_texts_.push_back(to_string(source_, tree));
    record.tree = static_cast<tollgate_handle>(tree_texts_.size());
    return record;
  }

  SourceMap& map_;
  Arena source_;
  std::vector<TokenStream> streams_;
  std::vector<int> expands_;
  std::vector<std::string> tree_texts_;
  std::vector<tollgate_tree> answer_;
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

constexpr const char* ALLOW = "# [allow (clippy :: incompatible_msrv)]";

// A kept item goes back as the host's own stream, whatever its size, and the
// core never reads it; a removed one leaves nothing.
TEST(Bridge, SelectorAttributesPassTheItemByHandleUnread) {
  for (const char* item : {"fn f() {}", "pub struct S { a: u8, b: [u8; 4] }"}) {
    SCOPED_TRACE(item);
    SourceMap map;
    FakeRust fake(map);
    const tollgate_handle args = fake.add("1.0");
    const tollgate_handle item_handle = fake.add(item);
    {
      Invocation kept(fake, TOLLGATE_MACRO_SINCE, args, item_handle);
      EXPECT_EQ(kept.dump(), std::string(ALLOW) + " <stream>");
      EXPECT_EQ(kept.ops().back().handle, item_handle);
    }
    Invocation removed(fake, TOLLGATE_MACRO_BEFORE, args, item_handle);
    EXPECT_EQ(removed.dump(), "");
    EXPECT_EQ(fake.expands(item_handle), 0);
  }
}

// Through the bridge, where the arguments are a host stream: the keyword
// and the parentheses around the arguments are the attribute's, at the call
// site, and empty arguments are never read.
TEST(Bridge, SelectorKeywordAndParenthesesAreTheAttributes) {
  struct Case {
    std::uint32_t index;
    const char* args;
    const char* dump;
  };
  const Case cases[] = {
      {TOLLGATE_MACRO_SINCE, "",
       "compile_error ! {\"expected `(` after `since`\"}"},
      {TOLLGATE_MACRO_STABLE, "",
       "# [allow (clippy :: incompatible_msrv)] <stream>"},
      {TOLLGATE_MACRO_BETA, "1.0", "compile_error ! {\"unexpected token\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump);
    SourceMap map;
    FakeRust fake(map);
    const tollgate_handle args = fake.add(c.args);
    Invocation call(fake, c.index, args, fake.add("fn f() {}"));
    EXPECT_EQ(call.dump(), c.dump);
    for (const tollgate_op& op : call.ops()) {
      EXPECT_EQ(op.span, 0u);
    }
    EXPECT_EQ(fake.total_expands(), 0);
  }
}

// Const insertion reads the item's top level only: every tree goes back by
// handle, group contents unread, and `const` carries the span it had in the
// arguments.
TEST(Bridge, ConstInsertionReturnsUntouchedTreesByHandle) {
  SourceMap map;
  FakeRust fake(map);
  const tollgate_handle args = fake.add("all(), const");
  const tollgate_handle item = fake.add("#[inline] pub fn f() -> u8 { 1 }");
  Invocation call(fake, TOLLGATE_MACRO_ATTR, args, item);
  EXPECT_EQ(call.dump(), std::string(ALLOW) +
                             " <#> <[inline]> <pub> const <fn> <f> <()> <-> "
                             "<>> <u8> <{1}>");
  // The arguments, `all`'s group and the item's top level: nothing deeper.
  EXPECT_EQ(fake.total_expands(), 3);
  int consts = 0;
  for (const tollgate_op& op : call.ops()) {
    if (op.kind == TOLLGATE_OP_IDENT &&
        std::string(op.text, op.text_len) == "const") {
      ++consts;
      EXPECT_EQ(map.covered(Span{op.span}), "const");
    }
  }
  EXPECT_EQ(consts, 1);
}

// Groups the core builds hold host trees; the wrapper's tokens are the
// core's own, at the call site.
TEST(Bridge, AttributesGoInsideCoreGroups) {
  SourceMap map;
  FakeRust fake(map);
  const tollgate_handle args = fake.add("all(), repr(C), inline");
  const tollgate_handle item = fake.add("struct S;");
  Invocation call(fake, TOLLGATE_MACRO_ATTR, args, item);
  EXPECT_EQ(call.dump(), std::string(ALLOW) +
                             " # [cfg_attr (all () , <repr> <(C)> <,> "
                             "<inline>)] <stream>");
  for (const tollgate_op& op : call.ops()) {
    if (op.kind == TOLLGATE_OP_IDENT) {
      EXPECT_EQ(op.span, 0u);
    }
  }
}

// A false attr gives the item back by handle, unread.
TEST(Bridge, AFalseAttrGivesTheItemBackUnread) {
  SourceMap map;
  FakeRust fake(map);
  const tollgate_handle item = fake.add("fn f() {}");
  Invocation call(fake, TOLLGATE_MACRO_ATTR, fake.add("any(), const"), item);
  EXPECT_EQ(call.dump(), "<stream>");
  EXPECT_EQ(call.ops()[0].handle, item);
  EXPECT_EQ(fake.expands(item), 0);
}

// A diagnostic is four new tokens at the spans of the offending input.
TEST(Bridge, DiagnosticsAreTokensAtHostSpans) {
  SourceMap map;
  FakeRust fake(map);
  const tollgate_handle args = fake.add("since");
  Invocation call(fake, TOLLGATE_MACRO_CFG, args, 0);
  EXPECT_EQ(call.dump(), "compile_error ! {\"expected `(` after `since`\"}");
  for (const tollgate_op& op : call.ops()) {
    if (op.kind != TOLLGATE_OP_GROUP_END) {
      EXPECT_EQ(map.covered(Span{op.span}), "since");
    }
  }
  EXPECT_EQ(fake.environment_reads, 0);
}

// Today's date in messages comes from the Rust side's variable and clock,
// read only for a message that shows it.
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
    FakeRust fake(map);
    fake.package_name = row.package_name;
    fake.clock = row.clock;
    const tollgate_handle args = fake.add("nightly(x)");
    Invocation call(fake, TOLLGATE_MACRO_CFG, args, 0);
    EXPECT_EQ(call.dump(), std::string("compile_error ! {\"expected nightly "
                                       "date, like ") +
                               row.date + "\"}");
  }
  SourceMap map;
  FakeRust fake(map);
  Invocation kept(fake, TOLLGATE_MACRO_CFG, fake.add("stable"), 0);
  EXPECT_EQ(kept.dump(), "true");
  EXPECT_EQ(fake.environment_reads, 0);
}

// Invisible groups the host hands over are seen through: in arguments, and
// at the top level of an item given to const insertion.
TEST(Bridge, InvisibleHostGroupsAreSeenThrough) {
  SourceMap map;
  FakeRust fake(map);
  {
    Invocation call(fake, TOLLGATE_MACRO_CFG,
                    fake.add("\u27e6any(\u27e6since(1.0)\u27e7)\u27e7"), 0);
    EXPECT_EQ(call.dump(), "true");
  }
  Invocation call(fake, TOLLGATE_MACRO_ATTR, fake.add("all(), const"),
                  fake.add("\u27e6pub\u27e7 \u27e6unsafe\u27e7 fn f() {}"));
  EXPECT_EQ(call.dump(),
            std::string(ALLOW) + " <pub> const <unsafe> <fn> <f> <()> <{}>");
}

// Whatever goes wrong, the answer is one fault op with a message: an index
// out of range, a record the core cannot have been given, no callbacks.
TEST(Bridge, AFaultIsTheOnlyOp) {
  struct Case {
    std::uint32_t index;
    std::optional<std::uint8_t> bad_kind;
    const char* message;
  };
  const Case cases[] = {
      {TOLLGATE_MACRO_COUNT, std::nullopt,
       "internal error: no macro at index 10"},
      {TOLLGATE_MACRO_CFG, 9, "internal error: entered unreachable code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SourceMap map;
    FakeRust fake(map);
    fake.bad_kind = c.bad_kind;
    Invocation call(fake, c.index, fake.add("stable"), fake.add(""));
    const Invocation::Ops ops = call.ops();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].kind, TOLLGATE_OP_FAULT);
    EXPECT_EQ(std::string(ops[0].text, ops[0].text_len), c.message);
  }
  tollgate_output* output = tollgate_invoke(0, 1, 2, nullptr);
  ASSERT_NE(output, nullptr);
  std::size_t count = 0;
  const tollgate_op* ops = tollgate_output_ops(output, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ops[0].kind, TOLLGATE_OP_FAULT);
  tollgate_output_free(output);
}

}  // namespace
}  // namespace tollgate
