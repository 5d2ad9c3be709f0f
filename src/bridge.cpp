// The C++ half of the bridge to rustc: the Host the core sees, implemented
// over the Rust side's callbacks, today's date for the messages that show it,
// and the flat list of operations that carries an expansion back.
#include "bridge.h"

#include "error.h"
#include "lib.h"
#include "proc_macro/proc_macro.h"
#include "time.h"

// The Rust side declares the same records with #[repr(C)] and checks the
// same sizes; these pin every field so that a change shows on both sides.
static_assert(offsetof(tollgate_tree, kind) == 0, "tollgate_tree layout");
static_assert(offsetof(tollgate_tree, delimiter) == 1, "tollgate_tree layout");
static_assert(offsetof(tollgate_tree, spacing) == 2, "tollgate_tree layout");
static_assert(offsetof(tollgate_tree, ch) == 4, "tollgate_tree layout");
static_assert(offsetof(tollgate_tree, span) == 8, "tollgate_tree layout");
static_assert(offsetof(tollgate_tree, tree) == 12, "tollgate_tree layout");
static_assert(offsetof(tollgate_tree, stream) == 16, "tollgate_tree layout");
static_assert(offsetof(tollgate_tree, text) == 24, "tollgate_tree layout");
static_assert(offsetof(tollgate_tree, text_len) == 24 + sizeof(void*),
              "tollgate_tree layout");
static_assert(sizeof(tollgate_tree) == 24 + 2 * sizeof(void*),
              "tollgate_tree layout");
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

// The Rust side as the core sees it: streams read one level per callback.
// The texts of the records are the Rust side's, kept for the whole call.
class BridgeHost final : public Host {
 public:
  explicit BridgeHost(const tollgate_host& callbacks) : callbacks_(callbacks) {}

  TokenStream expand(HostHandle stream, Arena& arena) override {
    size_t count = 0;
    const tollgate_tree* trees =
        callbacks_.expand(callbacks_.ctx, stream, &count);
    added_.clear();
    if (count > MAX_INDEX || !added_.reserve(static_cast<uint32_t>(count))) {
      arena.fail_out_of_memory();
      return TokenStream();
    }
    for (size_t i = 0; i < count; ++i) {
      added_.push(arena.add_tree(record_from(trees[i], arena)));
    }
    return arena.new_stream(added_.data(), added_.size());
  }

  bool is_empty(HostHandle stream) override {
    return callbacks_.is_empty(callbacks_.ctx, stream) != 0;
  }

  // The package being compiled, as the variable cargo sets says.
  Option<Str> package_name() {
    const char* value = nullptr;
    size_t len = 0;
    static constexpr Str NAME = "CARGO_PKG_NAME";
    if (callbacks_.var(callbacks_.ctx, NAME.ptr, NAME.len, &value, &len) == 0) {
      return {};
    }
    return Str(value, len);
  }

  int64_t unix_seconds() { return callbacks_.unix_seconds(callbacks_.ctx); }

 private:
  // A record the core cannot have been given makes the arena failed.
  static TreeRecord record_from(const tollgate_tree& tree, Arena& arena) {
    TreeRecord record;
    record.span = Span{tree.span};
    record.host = tree.tree;
    switch (tree.kind) {
      case TOLLGATE_TREE_GROUP:
        record.kind = TreeKind::Group;
        record.form = tree.delimiter;
        record.stream = arena.host_stream(tree.stream).index;
        if (tree.delimiter > TOLLGATE_DELIMITER_NONE) break;
        return record;
      case TOLLGATE_TREE_PUNCT:
        record.kind = TreeKind::Punct;
        record.form = tree.spacing;
        record.ch = static_cast<char>(tree.ch);
        if (tree.spacing > TOLLGATE_SPACING_ALONE || tree.ch > 0x7f) break;
        return record;
      case TOLLGATE_TREE_IDENT:
      case TOLLGATE_TREE_LITERAL:
        record.kind = tree.kind == TOLLGATE_TREE_IDENT ? TreeKind::Ident
                                                       : TreeKind::Literal;
        record.text = Str(tree.text, tree.text_len);
        return record;
      default: break;
    }
    arena.fail(UNREACHABLE_MESSAGE);
    return record;
  }

  const tollgate_host& callbacks_;
  Vec<TokenTree> added_;
};

// The ops of one expansion, texts still pointing into the arena.
class OpWriter {
 public:
  explicit OpWriter(Arena& arena) : arena_(arena) {}

  // Host streams and untouched host trees go by handle, everything the core
  // made token by token; splices of the core's streams are written in
  // place. An explicit stack, because output nests as deep as input.
  void write(TokenStream stream) {
    enter(stream, false);
    while (!stack_.empty() && ok_) {
      Frame& frame = stack_.back();
      if (frame.pos == arena_.len(frame.stream)) {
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
    bool group;
  };

  void enter(TokenStream stream, bool group) {
    const StreamRecord* record = arena_.stream_record(stream);
    if (record != nullptr && record->host != 0) {
      push(TOLLGATE_OP_HOST_STREAM, Span::call_site()).handle = record->host;
      if (group) push(TOLLGATE_OP_GROUP_END, Span::call_site());
    } else if (!stack_.push(Frame{stream, 0, group})) {
      ok_ = false;
    }
  }

  void write_tree(TokenTree tree) {
    const TreeRecord& record = arena_.tree(tree);
    if (record.kind == TreeKind::Splice) {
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

tollgate_output* fault(Str message) {
  tollgate_op op{};
  op.kind = TOLLGATE_OP_FAULT;
  op.text = message.ptr;
  op.text_len = message.len;
  return pack(&op, 1);
}

// The diagnostic as compile_error!, today's date read at the edge and only
// for the messages that show it.
TokenStream render(Arena& arena, BridgeHost& host, const Error& error) {
  if (!error.shows_today) return into_compile_error(arena, error, Str());
  const DateText today =
      text_of(time::today(host.package_name(), host.unix_seconds()));
  return into_compile_error(arena, error, today.str());
}

tollgate_output* run(uint32_t index, HostHandle args, HostHandle item,
                     const tollgate_host& callbacks) {
  BridgeHost host(callbacks);
  Arena arena(&host);
  const Expansion expansion =
      invoke(index, arena, arena.host_stream(args), arena.host_stream(item));
  if (expansion.kind == Expansion::Kind::Fault) {
    return fault(expansion.error.message);
  }
  OpWriter out(arena);
  out.write(expansion.kind == Expansion::Kind::Stream
                ? expansion.stream
                : render(arena, host, expansion.error));
  if (arena.failed()) return fault(Str::of_c_string(arena.failure()));
  if (!out.ok()) return fault(Str::of_c_string(UNREACHABLE_MESSAGE));
  return pack(out.ops().data(), out.ops().size());
}

}  // namespace
}  // namespace tollgate

extern "C" tollgate_output* tollgate_invoke(
    uint32_t index, tollgate_handle args, tollgate_handle item,
    const tollgate_host* host) noexcept {
  using namespace tollgate;
  if (host == nullptr) return fault(Str::of_c_string(UNREACHABLE_MESSAGE));
  if (tollgate_output* output = run(index, args, item, *host)) return output;
  // Not even the answer fitted: a smaller one may.
  return fault(Str::of_c_string(OUT_OF_MEMORY_MESSAGE));
}

extern "C" const tollgate_op* tollgate_output_ops(const tollgate_output* output,
                                                  size_t* count) noexcept {
  *count = output->count;
  return reinterpret_cast<const tollgate_op*>(output + 1);
}

extern "C" void tollgate_output_free(tollgate_output* output) noexcept {
  free(output);
}
