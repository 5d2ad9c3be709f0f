// The C++ half of the bridge to rustc: the flattened tokens the Rust side
// hands over, made trees of the call's arena; today's date for the messages
// that show it, from the environment and the clock; and the flat list of
// operations that carries an expansion back.
#include "bridge.h"

#include "allowance.h"
#include "error.h"
#include "lib.h"
#include "proc_macro/proc_macro.h"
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

// The Rust side declares the same records with #[repr(C)] and checks the
// same sizes; these pin every field so that a change shows on both sides.
static_assert(offsetof(tollgate_token, kind) == 0, "tollgate_token layout");
static_assert(offsetof(tollgate_token, delimiter) == 1,
              "tollgate_token layout");
static_assert(offsetof(tollgate_token, spacing) == 2, "tollgate_token layout");
static_assert(offsetof(tollgate_token, ch) == 4, "tollgate_token layout");
static_assert(offsetof(tollgate_token, tree) == 8, "tollgate_token layout");
static_assert(offsetof(tollgate_token, text) == 16, "tollgate_token layout");
static_assert(offsetof(tollgate_token, text_len) == 16 + sizeof(void*),
              "tollgate_token layout");
static_assert(sizeof(tollgate_token) == 16 + 2 * sizeof(void*),
              "tollgate_token layout");
static_assert(offsetof(tollgate_input, args_len) == sizeof(void*) &&
                  offsetof(tollgate_input, item_level) == 2 * sizeof(void*) &&
                  offsetof(tollgate_input, item) == 4 * sizeof(void*) &&
                  offsetof(tollgate_input, has_item_level) ==
                      4 * sizeof(void*) + 4 &&
                  sizeof(tollgate_input) == 4 * sizeof(void*) + 8,
              "tollgate_input layout");
static_assert(offsetof(tollgate_op, kind) == 0, "tollgate_op layout");
static_assert(offsetof(tollgate_op, delimiter) == 1, "tollgate_op layout");
static_assert(offsetof(tollgate_op, spacing) == 2, "tollgate_op layout");
static_assert(offsetof(tollgate_op, ch) == 4, "tollgate_op layout");
static_assert(offsetof(tollgate_op, span) == 8, "tollgate_op layout");
static_assert(offsetof(tollgate_op, handle) == 12, "tollgate_op layout");
static_assert(offsetof(tollgate_op, text) == 16, "tollgate_op layout");
static_assert(offsetof(tollgate_op, text_len) == 16 + sizeof(void*),
              "tollgate_op layout");
static_assert(sizeof(tollgate_op) == 16 + 2 * sizeof(void*),
              "tollgate_op layout");
static_assert(sizeof(tollgate_handle) == sizeof(tollgate::HostHandle) &&
                  sizeof(tollgate_span) == sizeof(tollgate::Span),
              "handles and span ids cross the bridge unchanged");

// The indices name the entries of the declaration table.
static constexpr bool entry_is(uint32_t index, tollgate::Str name) {
  const tollgate::Str entry = tollgate::macro_name(index);
  if (entry.len != name.len) return false;
  for (size_t i = 0; i < name.len; ++i) {
    if (entry.ptr[i] != name.ptr[i]) return false;
  }
  return true;
}
static_assert(entry_is(TOLLGATE_MACRO_STABLE, "stable") &&
                  entry_is(TOLLGATE_MACRO_BETA, "beta") &&
                  entry_is(TOLLGATE_MACRO_NIGHTLY, "nightly") &&
                  entry_is(TOLLGATE_MACRO_SINCE, "since") &&
                  entry_is(TOLLGATE_MACRO_BEFORE, "before") &&
                  entry_is(TOLLGATE_MACRO_NOT, "not") &&
                  entry_is(TOLLGATE_MACRO_ANY, "any") &&
                  entry_is(TOLLGATE_MACRO_ALL, "all") &&
                  entry_is(TOLLGATE_MACRO_ATTR, "attr") &&
                  entry_is(TOLLGATE_MACRO_CFG, "cfg") &&
                  TOLLGATE_MACRO_COUNT == tollgate::MACRO_COUNT,
              "bridge.h numbers the entries of the declaration table");

static_assert(TOLLGATE_DELIMITER_PARENTHESIS ==
                      static_cast<int>(tollgate::Delimiter::Parenthesis) &&
                  TOLLGATE_DELIMITER_BRACE ==
                      static_cast<int>(tollgate::Delimiter::Brace) &&
                  TOLLGATE_DELIMITER_BRACKET ==
                      static_cast<int>(tollgate::Delimiter::Bracket) &&
                  TOLLGATE_DELIMITER_NONE ==
                      static_cast<int>(tollgate::Delimiter::None),
              "delimiter codes are the model's");
static_assert(TOLLGATE_SPACING_JOINT ==
                      static_cast<int>(tollgate::Spacing::Joint) &&
                  TOLLGATE_SPACING_ALONE ==
                      static_cast<int>(tollgate::Spacing::Alone),
              "spacing codes are the model's");

// One block: this header, `count` ops, then the texts they point into.
struct tollgate_output {
  size_t count;
};
static_assert(sizeof(tollgate_output) % alignof(tollgate_op) == 0 &&
                  alignof(tollgate_output) >= alignof(tollgate_op),
              "the ops follow the header");

namespace tollgate {
namespace {

// The tree a token stands for, its contents left to the caller; false for a
// token the Rust side cannot have written.
bool record_from(const tollgate_token& token, Arena& arena,
                 TreeRecord& record) {
  record.span = Span{token.tree};
  record.host = token.tree;
  switch (token.kind) {
    case TOLLGATE_TOKEN_GROUP:
      record.stream = arena.host_stream(token.tree).index;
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

// A group whose contents are being read: its record, and where its trees
// begin among the ones gathered.
struct OpenGroup {
  TreeRecord record;
  uint32_t first;
};

// The trees of a flattened stream, made in one pass without recursion: the
// trees of every open group gather behind those of the groups around it,
// and become its stream at its close. Unbalanced or unknown tokens make the
// arena failed.
TokenStream read_tokens(Arena& arena, const tollgate_token* tokens,
                        size_t count) {
  Vec<TokenTree> trees;
  Vec<OpenGroup> open;
  size_t i = 0;
  for (; i < count && !arena.failed(); ++i) {
    OpenGroup group{TreeRecord(), trees.size()};
    if (tokens[i].kind == TOLLGATE_TOKEN_CLOSE) {
      if (open.empty()) break;
      group = open.back();
      open.pop();
      const uint32_t len = trees.size() - group.first;
      group.record.stream =
          arena.new_stream(trees.data() + group.first, len).index;
      trees.truncate(group.first);
    } else if (!record_from(tokens[i], arena, group.record)) {
      break;
    } else if (tokens[i].kind == TOLLGATE_TOKEN_OPEN) {
      if (!open.push(group)) arena.fail_out_of_memory();
      continue;
    }
    if (!trees.push(arena.add_tree(group.record))) arena.fail_out_of_memory();
  }
  if (i < count || !open.empty()) arena.fail(UNREACHABLE_MESSAGE);
  return arena.new_stream(trees.data(), trees.size());
}

// The ops of one expansion, texts still pointing into the arena.
class OpWriter {
 public:
  // Room at once for the ops of a kept item and its attributes, rather
  // than growing into it; a failed reserve leaves the pushes to grow.
  explicit OpWriter(Arena& arena) : arena_(arena) { ops_.reserve(32); }

  // Host streams and untouched host trees go by handle, the lint allowance
  // as one op, everything else the core made token by token; splices of the
  // core's streams are written in place. An explicit stack, because output
  // nests as deep as input.
  void write(TokenStream stream) {
    enter(stream, false);
    while (!stack_.empty() && ok_) {
      Frame& frame = stack_.back();
      if (frame.pos == frame.len) {
        const bool group = frame.group;
        stack_.pop();
        if (group) push(TOLLGATE_OP_GROUP_END, Span::call_site());
        continue;
      }
      write_tree(arena_.at(frame.stream, frame.pos++));
    }
  }

  // False when memory ran out or the output holds a tree the core never
  // makes.
  bool ok() const { return ok_ && !arena_.failed(); }
  const Vec<tollgate_op>& ops() const { return ops_; }

 private:
  struct Frame {
    TokenStream stream;
    uint32_t pos;
    uint32_t len;
    bool group;
  };

  void enter(TokenStream stream, bool group) {
    const StreamRecord* record = arena_.stream_record(stream);
    if (record != nullptr && record->host != 0) {
      push(TOLLGATE_OP_HOST_STREAM, Span::call_site()).handle = record->host;
      if (group) push(TOLLGATE_OP_GROUP_END, Span::call_site());
    } else if (!stack_.push(Frame{
                   stream, 0, record != nullptr ? record->len : 0, group})) {
      ok_ = false;
    }
  }

  void write_tree(TokenTree tree) {
    const TreeRecord& record = arena_.tree(tree);
    if (is_lint_allowance(record)) {
      push(TOLLGATE_OP_LINT_ALLOWANCE, Span::call_site());
    } else if (record.kind == TreeKind::Splice) {
      enter(TokenStream{record.stream}, false);
    } else if (record.host != 0) {
      push(TOLLGATE_OP_HOST_TREE, Span::call_site()).handle = record.host;
    } else if (record.kind == TreeKind::Group) {
      push(TOLLGATE_OP_GROUP_BEGIN, record.span).delimiter = record.form;
      enter(TokenStream{record.stream}, true);
    } else if (record.kind == TreeKind::Punct) {
      tollgate_op& op = push(TOLLGATE_OP_PUNCT, record.span);
      op.ch = static_cast<unsigned char>(record.ch);
      op.spacing = record.form;
    } else if (record.kind == TreeKind::Ident) {
      with_text(push(TOLLGATE_OP_IDENT, record.span), record.text);
    } else if (record.form == static_cast<uint8_t>(LiteralForm::StringValue)) {
      with_text(push(TOLLGATE_OP_LITERAL_STRING, record.span), record.text);
    } else {
      ok_ = false;  // a literal as written that is not the host's
    }
  }

  tollgate_op& push(uint8_t kind, Span span) {
    tollgate_op op{};
    op.kind = kind;
    op.span = span.id;
    if (!ops_.push(op)) {
      ok_ = false;
      spare_ = op;
      return spare_;
    }
    return ops_.back();
  }

  static void with_text(tollgate_op& op, Str text) {
    op.text = text.ptr;
    op.text_len = text.len;
  }

  Arena& arena_;
  Vec<tollgate_op> ops_;
  Vec<Frame> stack_;
  tollgate_op spare_{};
  bool ok_ = true;
};

// Copies `ops` and their texts into one block; null when it cannot be had.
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

// The item: opaque, or read as its top level once that is given.
TokenStream item_of(Arena& arena, const tollgate_input& input) {
  if (!input.has_item_level) return arena.host_stream(input.item);
  const TokenStream level =
      read_tokens(arena, input.item_level, input.item_level_len);
  return arena.host_stream(input.item, level);
}

// The diagnostic as compile_error!, today's date filled in when it shows:
// from the package being compiled (cargo gives rustc, and so the plug-in,
// CARGO_PKG_NAME) and the clock, read here and only then.
TokenStream render(Arena& arena, const Error& error) {
  if (!error.shows_today) return into_compile_error(arena, error, Str());
  Option<Str> package;
  if (const char* name = ::getenv("CARGO_PKG_NAME")) {
    package = Str::of_c_string(name);
  }
  const int64_t now = ::time(nullptr);
  const DateText today = text_of(time::today(package, now));
  return into_compile_error(arena, error, today.str());
}

tollgate_output* run(uint32_t index, const tollgate_input& input) {
  Arena arena;
  const TokenStream args = read_tokens(arena, input.args, input.args_len);
  const TokenStream item = item_of(arena, input);
  const Expansion expansion = invoke(index, arena, args, item);
  if (expansion.kind == Expansion::Kind::Fault) {
    if (arena.unread() != 0 && arena.unread() == input.item &&
        !input.has_item_level) {
      return only_op(TOLLGATE_OP_NEED_ITEM, Str());
    }
    return only_op(TOLLGATE_OP_FAULT, expansion.error.message);
  }
  OpWriter out(arena);
  out.write(expansion.kind == Expansion::Kind::Stream
                ? expansion.stream
                : render(arena, expansion.error));
  if (arena.failed()) return fault(arena.failure());
  if (!out.ok()) return fault(UNREACHABLE_MESSAGE);
  return pack(out.ops().data(), out.ops().size());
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
