// The C++ half of the bridge to rustc: the flattened tokens the Rust side
// hands over, made trees of the call's arena; today's date for the messages
// that show it, from the environment and the clock; and the flat list of
// operations that carries an expansion back.
#include "bridge.h"

#include "allowance.h"
#include "lib.h"
#include "time.h"

// The package name and the clock, from the C library, declared here as
// c_library.h declares the rest: stdlib.h and time.h cost more to read
// than this unit's own code, and with GCC and Clang stdlib.h's free and
// malloc would clash with the core's. time_t is long wherever longs and
// pointers are 64 bits wide; elsewhere time.h says what it is.
#ifdef __GNUC__
extern "C" char* getenv(const char* name);
#ifdef __LP64__
extern "C" long time(long* now);
#else
#include <time.h>
#endif
#else
#include <stdlib.h>
#include <time.h>
#endif

// The Rust side declares the same records with #[repr(C)] and tests the
// same offsets; these pin every field so that a change shows on both sides.
constexpr size_t WORD = sizeof(void*);
static_assert(offsetof(tollgate_token, delimiter) == 1 &&
                  offsetof(tollgate_token, spacing) == 2 &&
                  offsetof(tollgate_token, ch) == 4 &&
                  offsetof(tollgate_token, span) == 8 &&
                  offsetof(tollgate_token, handle) == 12 &&
                  offsetof(tollgate_token, text) == 16 &&
                  offsetof(tollgate_token, text_len) == 16 + WORD &&
                  sizeof(tollgate_token) == 16 + 2 * WORD,
              "tollgate_token layout");
static_assert(offsetof(tollgate_input, args_len) == WORD &&
                  offsetof(tollgate_input, item_level) == 2 * WORD &&
                  offsetof(tollgate_input, item) == 4 * WORD &&
                  offsetof(tollgate_input, has_item_level) == 4 * WORD + 4 &&
                  sizeof(tollgate_input) == 4 * WORD + 8,
              "tollgate_input layout");
static_assert(sizeof(tollgate_handle) == sizeof(tollgate::HostHandle) &&
                  sizeof(tollgate_span) == sizeof(tollgate::Span),
              "handles and span ids cross the bridge unchanged");

// One block: this header, `count` ops, then the texts they point into.
struct tollgate_output {
  size_t count;
};
static_assert(sizeof(tollgate_output) % alignof(tollgate_op) == 0 &&
                  alignof(tollgate_output) >= alignof(tollgate_op),
              "the ops follow the header");

namespace tollgate {
namespace {

// The indices name the entries of the declaration table: a selector
// attribute for each keyword, by the node it reads, then attr and cfg.
constexpr bool entry_is(uint32_t index, ExprNode::Kind kind) {
  return expr::FORMS[index].kind == kind;
}
static_assert(entry_is(TOLLGATE_MACRO_STABLE, ExprNode::Kind::Stable) &&
                  entry_is(TOLLGATE_MACRO_BETA, ExprNode::Kind::Beta) &&
                  entry_is(TOLLGATE_MACRO_NIGHTLY, ExprNode::Kind::Nightly) &&
                  entry_is(TOLLGATE_MACRO_SINCE, ExprNode::Kind::Since) &&
                  entry_is(TOLLGATE_MACRO_BEFORE, ExprNode::Kind::Before) &&
                  entry_is(TOLLGATE_MACRO_NOT, ExprNode::Kind::Not) &&
                  entry_is(TOLLGATE_MACRO_ANY, ExprNode::Kind::Any) &&
                  entry_is(TOLLGATE_MACRO_ALL, ExprNode::Kind::All) &&
                  TOLLGATE_MACRO_ATTR == MACRO_ATTR &&
                  TOLLGATE_MACRO_CFG == MACRO_CFG &&
                  TOLLGATE_MACRO_COUNT == MACRO_COUNT,
              "bridge.h numbers the entries of the declaration table");

// The codes are the model's.
static_assert(
    TOLLGATE_DELIMITER_PARENTHESIS ==
            static_cast<int>(Delimiter::Parenthesis) &&
        TOLLGATE_DELIMITER_BRACE == static_cast<int>(Delimiter::Brace) &&
        TOLLGATE_DELIMITER_BRACKET == static_cast<int>(Delimiter::Bracket) &&
        TOLLGATE_DELIMITER_NONE == static_cast<int>(Delimiter::None) &&
        TOLLGATE_SPACING_JOINT == static_cast<int>(Spacing::Joint) &&
        TOLLGATE_SPACING_ALONE == static_cast<int>(Spacing::Alone),
    "delimiter and spacing codes are the model's");

// The tree a token stands for, its contents left to the caller; false for a
// token the Rust side cannot have written.
bool record_from(const tollgate_token& token, Arena& arena,
                 TreeRecord& record) {
  record.span = Span{token.handle};
  record.host = token.handle;
  switch (token.kind) {
    case TOLLGATE_TOKEN_GROUP:
      record.stream = arena.host_stream(token.handle).index;
      [[fallthrough]];
    case TOLLGATE_TOKEN_OPEN:
      record.kind = TreeKind::Group;
      record.form = token.delimiter;
      return token.delimiter <= TOLLGATE_DELIMITER_NONE;
    case TOLLGATE_TOKEN_PUNCT:
      record.kind = TreeKind::Punct;
      record.form = token.spacing;
      record.ch = static_cast<char>(token.ch);
      return token.spacing <= TOLLGATE_SPACING_ALONE && token.ch <= 0x7f;
    case TOLLGATE_TOKEN_IDENT:
    case TOLLGATE_TOKEN_LITERAL:
      record.kind = token.kind == TOLLGATE_TOKEN_IDENT ? TreeKind::Ident
                                                       : TreeKind::Literal;
      record.text = Str(token.text, token.text_len);
      return true;
    default: return false;
  }
}

// The trees of a flattened stream, made in one pass without recursion. A
// group's tree is made at its OPEN; its trees gather behind it and the
// trees of the groups around it, after an empty TokenTree that marks where
// they begin, and become its contents at its CLOSE. Unbalanced or unknown
// tokens make the arena failed.
TokenStream read_tokens(Arena& arena, const tollgate_token* tokens,
                        size_t count) {
  Vec<TokenTree> trees;
  uint32_t open = 0;
  size_t i = 0;
  for (; i < count && !arena.failed(); ++i) {
    if (tokens[i].kind == TOLLGATE_TOKEN_CLOSE && open != 0) {
      --open;
      uint32_t first = trees.size();
      while (trees[first - 1]) --first;
      const TokenStream contents =
          arena.new_stream(trees.data() + first, trees.size() - first);
      trees.truncate(first - 1);
      arena.set_contents(trees.back(), contents);
      continue;
    }
    TreeRecord record;
    if (!record_from(tokens[i], arena, record)) break;
    bool pushed = trees.push(arena.add_tree(record));
    if (tokens[i].kind == TOLLGATE_TOKEN_OPEN) {
      ++open;
      pushed = pushed && trees.push(TokenTree{});
    }
    if (!pushed) arena.fail_out_of_memory();
  }
  if (i < count || open != 0) arena.fail(UNREACHABLE_MESSAGE);
  return arena.new_stream(trees.data(), trees.size());
}

// The ops of one expansion, texts still pointing into the arena: host
// streams and untouched host trees go by handle, the lint allowance as one
// op, everything else the core made token by token; splices of the core's
// streams are written in place. The trees still to write wait on a stack,
// because output nests as deep as input.
class OpWriter {
 public:
  // Room at once for the ops of a kept item and its attributes, rather
  // than growing into it; a failed reserve leaves the pushes to grow.
  explicit OpWriter(Arena& arena) : arena_(arena) { ops_.reserve(32); }

  // False when memory ran out or the output holds a tree the core never
  // makes.
  bool write(TokenStream stream) {
    enter(stream);
    while (ok_ && !todo_.empty()) {
      const TokenTree tree = todo_.back();
      todo_.pop();
      if (tree) {
        write_tree(arena_.tree(tree));
      } else {
        emit(TOLLGATE_OP_GROUP_END, 0);
      }
    }
    return ok_ && !arena_.failed();
  }

  Vec<tollgate_op> ops_;

 private:
  // A host stream is written whole at once; the trees of any other wait
  // their turn, the first on top.
  void enter(TokenStream stream) {
    const StreamRecord* record = arena_.stream_record(stream);
    if (record != nullptr && record->host != 0) {
      return emit(TOLLGATE_OP_HOST_STREAM, record->host);
    }
    for (uint32_t i = record != nullptr ? record->len : 0; i-- > 0;) {
      ok_ = ok_ && todo_.push(arena_.at(stream, i));
    }
  }

  void write_tree(const TreeRecord& record) {
    if (is_lint_allowance(record)) return emit(TOLLGATE_OP_LINT_ALLOWANCE, 0);
    if (record.kind == TreeKind::Splice) {
      return enter(TokenStream{record.stream});
    }
    if (record.host != 0) return emit(TOLLGATE_OP_HOST_TREE, record.host);
    // A literal as written that is not the host's.
    ok_ =
        ok_ && (record.kind != TreeKind::Literal ||
                record.form == static_cast<uint8_t>(LiteralForm::StringValue));
    // The op of each kind of tree, as TreeKind orders them.
    static constexpr uint8_t OPS[] = {TOLLGATE_OP_GROUP_BEGIN,
                                      TOLLGATE_OP_IDENT, TOLLGATE_OP_PUNCT,
                                      TOLLGATE_OP_LITERAL_STRING};
    tollgate_op op{};
    op.kind = OPS[static_cast<uint8_t>(record.kind)];
    op.delimiter = record.kind == TreeKind::Group ? record.form : 0;
    op.spacing = record.kind == TreeKind::Punct ? record.form : 0;
    op.ch = static_cast<unsigned char>(record.ch);
    op.span = record.span.id;
    op.text = record.text.ptr;
    op.text_len = record.text.len;
    ok_ = ok_ && ops_.push(op);
    if (record.kind == TreeKind::Group) {
      // The empty tree ends the group once its trees are written.
      ok_ = ok_ && todo_.push(TokenTree{});
      enter(TokenStream{record.stream});
    }
  }

  void emit(uint8_t kind, HostHandle handle) {
    tollgate_op op{};
    op.kind = kind;
    op.handle = handle;
    ok_ = ok_ && ops_.push(op);
  }

  Arena& arena_;
  Vec<TokenTree> todo_;
  bool ok_ = true;
};

// `ops` and their texts copied into one block; null when it cannot be had.
tollgate_output* pack(const tollgate_op* ops, size_t count) {
  size_t texts = 0;
  for (size_t i = 0; i < count; ++i) texts += ops[i].text_len;
  const size_t size = sizeof(tollgate_output) + count * sizeof(tollgate_op);
  void* block = malloc(size + texts);
  if (block == nullptr) return nullptr;
  tollgate_output* output = static_cast<tollgate_output*>(block);
  output->count = count;
  tollgate_op* out = reinterpret_cast<tollgate_op*>(output + 1);
  char* text = static_cast<char*>(block) + size;
  for (size_t i = 0; i < count; ++i) {
    out[i] = ops[i];
    if (ops[i].text_len == 0) continue;
    memcpy(text, ops[i].text, ops[i].text_len);
    out[i].text = text;
    text += ops[i].text_len;
  }
  return output;
}

// An output of one op, a request or a fault.
tollgate_output* only_op(uint8_t kind, Str message) {
  tollgate_op op{};
  op.kind = kind;
  op.text = message.ptr;
  op.text_len = message.len;
  return pack(&op, 1);
}

tollgate_output* fault(const char* message) {
  return only_op(TOLLGATE_OP_FAULT, Str::of_c_string(message));
}

tollgate_output* run(uint32_t index, const tollgate_input& input) {
  Arena arena;
  const TokenStream args = read_tokens(arena, input.args, input.args_len);
  // The item: opaque, or read as its top level once that is given.
  const TokenStream item =
      input.has_item_level
          ? arena.host_stream(input.item, read_tokens(arena, input.item_level,
                                                      input.item_level_len))
          : arena.host_stream(input.item);
  const Expansion expansion = invoke(index, arena, args, item);
  if (expansion.kind == Expansion::Kind::Fault) {
    if (!input.has_item_level && input.item != 0 &&
        arena.unread() == input.item) {
      return only_op(TOLLGATE_OP_NEED_ITEM, Str());
    }
    return only_op(TOLLGATE_OP_FAULT, expansion.error.message);
  }
  TokenStream stream = expansion.stream;
  if (expansion.kind == Expansion::Kind::Diagnostic) {
    // The diagnostic as compile_error!, today's date filled in when it
    // shows: from the package being compiled (cargo gives rustc, and so the
    // plug-in, CARGO_PKG_NAME) and the clock, read here and only then.
    DateText today{};
    if (expansion.error.shows_today) {
      Option<Str> package;
      if (const char* name = ::getenv("CARGO_PKG_NAME")) {
        package = Str::of_c_string(name);
      }
      today = text_of(time::today(package, ::time(nullptr)));
    }
    stream = into_compile_error(arena, expansion.error, today.str());
  }
  OpWriter out(arena);
  if (!out.write(stream)) {
    return fault(arena.failed() ? arena.failure() : UNREACHABLE_MESSAGE);
  }
  return pack(out.ops_.data(), out.ops_.size());
}

}  // namespace
}  // namespace tollgate

extern "C" tollgate_output* tollgate_invoke(
    uint32_t index, const tollgate_input* input) noexcept {
  using namespace tollgate;
  if (input == nullptr) return fault(UNREACHABLE_MESSAGE);
  if (tollgate_output* output = run(index, *input)) return output;
  // Not even the answer fitted: a smaller one may.
  return fault(OUT_OF_MEMORY_MESSAGE);
}

extern "C" const tollgate_op* tollgate_output_ops(const tollgate_output* output,
                                                  size_t* count) noexcept {
  *count = output->count;
  return reinterpret_cast<const tollgate_op*>(output + 1);
}

extern "C" void tollgate_output_free(tollgate_output* output) noexcept {
  tollgate::free(output);
}
