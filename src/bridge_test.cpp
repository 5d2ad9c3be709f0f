// The C interface of src/bridge.h, driven the way the Rust side drives it: a
// fake Rust side flattens lexed streams into tokens, gives what the core
// asks for and calls again, counting each request; the answer is checked as
// the list of operations it is.
#include "bridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "allowance.h"
#include "expansion_testing.h"
#include "proc_macro/print.h"

namespace tollgate {
namespace {

// The Rust side of one call: the arguments flattened, the item by handle,
// and the streams it keeps. Tree handles are the lexer's span ids, so
// that a span id names the source text it covers, as it does in the plug-in.
class FakeRust {
 public:
  explicit FakeRust(SourceMap& map) : map_(map) {}

  void set_args(std::string_view text) {
    args_.clear();
    flatten(testing::lex(map_, source_, text), true, args_);
  }
  // An item of `text`; its handle is not a span id.
  tollgate_handle set_item(std::string_view text) {
    item_ = testing::lex(map_, source_, text);
    return ITEM;
  }

  // The item's top level as the plug-in gives it: invisible groups opened,
  // every other group whole.
  std::vector<tollgate_token> item_level() {
    std::vector<tollgate_token> tokens;
    flatten(item_, false, tokens);
    return tokens;
  }
  const std::vector<tollgate_token>& args() const { return args_; }

  std::string tree_text(tollgate_handle tree) {
    return to_string(source_, trees_.at(tree));
  }

  static constexpr tollgate_handle ITEM = 0x80000000u;

 private:
  // Pre-order, each group's contents up to a CLOSE: every group's with
  // `all_groups`, else those of invisible groups alone.
  void flatten(TokenStream stream, bool all_groups,
               std::vector<tollgate_token>& out) {
    std::vector<std::pair<TokenStream, std::uint32_t>> open{{stream, 0}};
    while (!open.empty()) {
      auto& [level, pos] = open.back();
      if (pos == source_.len(level)) {
        open.pop_back();
        if (!open.empty()) out.push_back(token_of(TOLLGATE_TOKEN_CLOSE));
        continue;
      }
      const TokenTree tree = source_.at(level, pos++);
      const TreeRecord& record = source_.tree(tree);
      tollgate_token token = token_of(TOLLGATE_TOKEN_LITERAL);
      token.handle = record.span.id;
      trees_[token.handle] = tree;
      switch (record.kind) {
        case TreeKind::Group:
          token.delimiter = record.form;
          token.kind = all_groups || record.form == TOLLGATE_DELIMITER_NONE
                           ? TOLLGATE_TOKEN_OPEN
                           : TOLLGATE_TOKEN_GROUP;
          break;
        case TreeKind::Punct:
          token.kind = TOLLGATE_TOKEN_PUNCT;
          token.ch = static_cast<unsigned char>(record.ch);
          token.spacing = record.form;
          break;
        default:
          if (record.kind == TreeKind::Ident) token.kind = TOLLGATE_TOKEN_IDENT;
          token.text = record.text.ptr;
          token.text_len = record.text.len;
          break;
      }
      out.push_back(token);
      if (token.kind == TOLLGATE_TOKEN_OPEN) {
        open.emplace_back(TokenStream{record.stream}, 0);
      }
    }
  }

  static tollgate_token token_of(std::uint8_t kind) {
    tollgate_token token{};
    token.kind = kind;
    return token;
  }

  SourceMap& map_;
  Arena source_;
  std::vector<tollgate_token> args_;
  TokenStream item_;
  std::map<tollgate_handle, TokenTree> trees_;
};

// One macro call through the C interface, as the plug-in makes it: called
// again with what the core asks for until it answers; the last output is
// freed at the end of the test.
class Invocation {
 public:
  Invocation(FakeRust& fake, std::uint32_t index, tollgate_handle item)
      : fake_(fake) {
    tollgate_input input{};
    input.args = fake.args().data();
    input.args_len = fake.args().size();
    input.item = item;
    std::vector<tollgate_token> level;
    for (;;) {
      output_ = tollgate_invoke(index, &input);
      const Ops answer = ops();
      if (answer.size() != 1) return;
      if (answer[0].kind == TOLLGATE_OP_NEED_ITEM && !input.has_item_level) {
        ++item_requests;
        level = fake.item_level();
        input.item_level = level.data();
        input.item_level_len = level.size();
        input.has_item_level = 1;
      } else {
        return;
      }
      tollgate_output_free(output_);
    }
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
        case TOLLGATE_OP_NEED_ITEM: word("NEED ITEM"); break;
        case TOLLGATE_OP_LINT_ALLOWANCE:
          // The trees the Rust side builds for it.
          word("#");
          word("[allow");
          word("(clippy");
          word("::");
          word("incompatible_msrv)]");
          break;
        default: word("<unknown op>"); break;
      }
    }
    return out;
  }

  int item_requests = 0;

 private:
  FakeRust& fake_;
  tollgate_output* output_ = nullptr;
};

constexpr const char* ALLOW = "# [allow (clippy :: incompatible_msrv)]";

// The allowance crosses as one op, and what the Rust side builds for it is
// the core's own model of it, printed.
TEST(Bridge, TheLintAllowanceIsOneOpForTheTreesTheCoreModels) {
  Arena arena;
  StreamBuilder model(arena);
  push_lint_allowance(arena, model);
  EXPECT_EQ(to_string(arena, model.finish()), ALLOW);

  SourceMap map;
  FakeRust fake(map);
  fake.set_args("1.0");
  Invocation kept(fake, TOLLGATE_MACRO_SINCE, fake.set_item("fn f() {}"));
  ASSERT_EQ(kept.ops().size(), 2u);
  EXPECT_EQ(kept.ops()[0].kind, TOLLGATE_OP_LINT_ALLOWANCE);
  EXPECT_EQ(kept.ops()[0].span, 0u);
}

// A kept item goes back as the host's own stream, whatever its size, and the
// core never asks for it; a removed one leaves nothing.
TEST(Bridge, SelectorAttributesPassTheItemByHandleUnread) {
  for (const char* item : {"fn f() {}", "pub struct S { a: u8, b: [u8; 4] }"}) {
    SCOPED_TRACE(item);
    SourceMap map;
    FakeRust fake(map);
    fake.set_args("1.0");
    const tollgate_handle item_handle = fake.set_item(item);
    {
      Invocation kept(fake, TOLLGATE_MACRO_SINCE, item_handle);
      EXPECT_EQ(kept.dump(), std::string(ALLOW) + " <stream>");
      EXPECT_EQ(kept.ops().back().handle, item_handle);
      EXPECT_EQ(kept.item_requests, 0);
    }
    Invocation removed(fake, TOLLGATE_MACRO_BEFORE, item_handle);
    EXPECT_EQ(removed.dump(), "");
    EXPECT_EQ(removed.item_requests, 0);
  }
}

// The keyword and the parentheses around the arguments are the attribute's,
// at the call site.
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
    fake.set_args(c.args);
    Invocation call(fake, c.index, fake.set_item("fn f() {}"));
    EXPECT_EQ(call.dump(), c.dump);
    for (const tollgate_op& op : call.ops()) {
      EXPECT_EQ(op.span, 0u);
    }
    EXPECT_EQ(call.item_requests, 0);
  }
}

// Const insertion asks once for the item's top level: every tree goes back
// by handle, group contents never given, and `const` carries the span it
// had in the arguments.
TEST(Bridge, ConstInsertionReturnsUntouchedTreesByHandle) {
  SourceMap map;
  FakeRust fake(map);
  fake.set_args("all(), const");
  const tollgate_handle item =
      fake.set_item("#[inline] pub fn f() -> u8 { 1 }");
  Invocation call(fake, TOLLGATE_MACRO_ATTR, item);
  EXPECT_EQ(call.dump(), std::string(ALLOW) +
                             " <#> <[inline]> <pub> const <fn> <f> <()> <-> "
                             "<>> <u8> <{1}>");
  EXPECT_EQ(call.item_requests, 1);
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
  fake.set_args("all(), repr(C), inline");
  Invocation call(fake, TOLLGATE_MACRO_ATTR, fake.set_item("struct S;"));
  EXPECT_EQ(call.dump(), std::string(ALLOW) +
                             " # [cfg_attr (all () , <repr> <(C)> <,> "
                             "<inline>)] <stream>");
  for (const tollgate_op& op : call.ops()) {
    if (op.kind == TOLLGATE_OP_IDENT) {
      EXPECT_EQ(op.span, 0u);
    }
  }
  EXPECT_EQ(call.item_requests, 0);
}

// A false attr gives the item back by handle, never asked for.
TEST(Bridge, AFalseAttrGivesTheItemBackUnread) {
  SourceMap map;
  FakeRust fake(map);
  fake.set_args("any(), const");
  const tollgate_handle item = fake.set_item("fn f() {}");
  Invocation call(fake, TOLLGATE_MACRO_ATTR, item);
  EXPECT_EQ(call.dump(), "<stream>");
  EXPECT_EQ(call.ops()[0].handle, item);
  EXPECT_EQ(call.item_requests, 0);
}

// A diagnostic is four new tokens at the spans of the offending input; a
// group the error is about is reported at the group itself.
TEST(Bridge, DiagnosticsAreTokensAtHostSpans) {
  struct Case {
    const char* args;
    const char* dump;
    const char* covered;
  };
  const Case cases[] = {
      {"since", "compile_error ! {\"expected `(` after `since`\"}", "since"},
      {"beta (x)", "compile_error ! {\"unexpected token\"}", "(x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    SourceMap map;
    FakeRust fake(map);
    fake.set_args(c.args);
    Invocation call(fake, TOLLGATE_MACRO_CFG, 0);
    EXPECT_EQ(call.dump(), c.dump);
    for (const tollgate_op& op : call.ops()) {
      if (op.kind != TOLLGATE_OP_GROUP_END) {
        EXPECT_EQ(map.covered(Span{op.span}), c.covered);
      }
    }
  }
}

// Today's date in messages comes from the package being compiled, which
// cargo names in CARGO_PKG_NAME, and the clock: the test package's is pinned.
TEST(Bridge, TodayComesFromThePackageNameAndTheClock) {
  struct Row {
    const char* package_name;  // nullptr: unset
    bool pinned;
  };
  const Row rows[] = {
      {"tollgate-tests", true},
      {nullptr, false},
      {"tollgate", false},
      {"tollgate-tests-2", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.package_name ? row.package_name : "unset");
    if (row.package_name != nullptr) {
      setenv("CARGO_PKG_NAME", row.package_name, 1);
    } else {
      unsetenv("CARGO_PKG_NAME");
    }
    const std::int64_t before = std::time(nullptr);
    SourceMap map;
    FakeRust fake(map);
    fake.set_args("nightly(x)");
    Invocation call(fake, TOLLGATE_MACRO_CFG, 0);
    const std::int64_t after = std::time(nullptr);
    // The day may change between the two readings of the clock.
    std::vector<std::string> messages;
    for (const std::int64_t clock : {before, after}) {
      const std::string date =
          row.pinned ? "2025-02-25"
                     : testing::str(text_of(time::today({}, clock)).str());
      messages.push_back("compile_error ! {\"expected nightly date, like " +
                         date + "\"}");
    }
    const std::string shown = call.dump();
    EXPECT_TRUE(shown == messages[0] || shown == messages[1]) << shown;
  }
  unsetenv("CARGO_PKG_NAME");
}

// Invisible groups the host hands over are seen through: in arguments, at
// any depth, and at the top level of an item given to const insertion.
TEST(Bridge, InvisibleHostGroupsAreSeenThrough) {
  SourceMap map;
  FakeRust fake(map);
  fake.set_args("\u27e6any(\u27e6since(1.0)\u27e7)\u27e7");
  {
    Invocation call(fake, TOLLGATE_MACRO_CFG, 0);
    EXPECT_EQ(call.dump(), "true");
  }
  // Deep enough that reading them recursively would show.
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "\u27e6";
  deep += "stable";
  for (int i = 0; i < 20000; ++i) deep += "\u27e7";
  fake.set_args(deep);
  {
    Invocation call(fake, TOLLGATE_MACRO_CFG, 0);
    EXPECT_EQ(call.dump(), "true");
  }
  fake.set_args("all(), const");
  Invocation call(
      fake, TOLLGATE_MACRO_ATTR,
      fake.set_item("\u27e6pub\u27e7 \u27e6\u27e6unsafe\u27e7\u27e7 "
                    "fn f() {}"));
  EXPECT_EQ(call.dump(),
            std::string(ALLOW) + " <pub> const <unsafe> <fn> <f> <()> <{}>");
  EXPECT_EQ(call.item_requests, 1);
}

// Whatever goes wrong, the answer is one fault op with a message: an index
// out of range, tokens the Rust side cannot have written, no input.
TEST(Bridge, AFaultIsTheOnlyOp) {
  struct Case {
    std::uint32_t index;
    void (*spoil)(std::vector<tollgate_token>& args);
    const char* message;
  };
  const Case cases[] = {
      {TOLLGATE_MACRO_COUNT, [](std::vector<tollgate_token>&) {},
       "internal error: no macro at index 10"},
      {TOLLGATE_MACRO_CFG,
       [](std::vector<tollgate_token>& args) { args[0].kind = 9; },
       UNREACHABLE_MESSAGE},
      {TOLLGATE_MACRO_CFG,
       [](std::vector<tollgate_token>& args) { args[1].delimiter = 4; },
       UNREACHABLE_MESSAGE},
      {TOLLGATE_MACRO_CFG,
       [](std::vector<tollgate_token>& args) { args.pop_back(); },
       UNREACHABLE_MESSAGE},
      {TOLLGATE_MACRO_CFG,
       [](std::vector<tollgate_token>& args) { args.push_back(args.back()); },
       UNREACHABLE_MESSAGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SourceMap map;
    FakeRust fake(map);
    fake.set_args("not(beta)");
    std::vector<tollgate_token> args = fake.args();
    c.spoil(args);
    tollgate_input input{};
    input.args = args.data();
    input.args_len = args.size();
    tollgate_output* output = tollgate_invoke(c.index, &input);
    ASSERT_NE(output, nullptr);
    std::size_t count = 0;
    const tollgate_op* ops = tollgate_output_ops(output, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ops[0].kind, TOLLGATE_OP_FAULT);
    EXPECT_EQ(std::string(ops[0].text, ops[0].text_len), c.message);
    tollgate_output_free(output);
  }
  tollgate_output* output = tollgate_invoke(0, nullptr);
  ASSERT_NE(output, nullptr);
  std::size_t count = 0;
  const tollgate_op* ops = tollgate_output_ops(output, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ops[0].kind, TOLLGATE_OP_FAULT);
  tollgate_output_free(output);
}

}  // namespace
}  // namespace tollgate
