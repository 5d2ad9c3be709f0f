// The C++ half of the bridge to rustc: the Host and Environment the core sees,
// implemented over the Rust side's callbacks, and the flat list of operations
// that carries an expansion back.
#include "bridge.h"

#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// The operations of one expansion and the texts they point into. A deque
// never moves its strings, so the pointers stay valid as it grows.
struct tollgate_output {
  std::vector<tollgate_op> ops;
  std::deque<std::string> texts;
};

namespace tollgate {
namespace {

Delimiter delimiter_from(std::uint8_t code) {
  switch (code) {
    case TOLLGATE_DELIMITER_PARENTHESIS: return Delimiter::Parenthesis;
    case TOLLGATE_DELIMITER_BRACE: return Delimiter::Brace;
    case TOLLGATE_DELIMITER_BRACKET: return Delimiter::Bracket;
    default: return Delimiter::None;
  }
}

std::uint8_t delimiter_code(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::Parenthesis: return TOLLGATE_DELIMITER_PARENTHESIS;
    case Delimiter::Brace: return TOLLGATE_DELIMITER_BRACE;
    case Delimiter::Bracket: return TOLLGATE_DELIMITER_BRACKET;
    case Delimiter::None: return TOLLGATE_DELIMITER_NONE;
  }
  return TOLLGATE_DELIMITER_NONE;
}

Spacing spacing_from(std::uint8_t code) {
  return code == TOLLGATE_SPACING_JOINT ? Spacing::Joint : Spacing::Alone;
}

std::uint8_t spacing_code(Spacing spacing) {
  return spacing == Spacing::Joint ? TOLLGATE_SPACING_JOINT
                                   : TOLLGATE_SPACING_ALONE;
}

// The Rust side as the core sees it: streams read one level per callback,
// the environment variable and the clock.
class BridgeHost final : public Host, public Environment {
 public:
  explicit BridgeHost(const tollgate_host& callbacks) : callbacks_(callbacks) {}

  void expand(HostHandle stream, std::vector<TokenTree>& out) override {
    std::size_t count = 0;
    const tollgate_tree* trees =
        callbacks_.expand(callbacks_.ctx, stream, &count);
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) out.push_back(tree_from(trees[i]));
  }

  bool is_empty(HostHandle stream) override {
    return callbacks_.is_empty(callbacks_.ctx, stream) != 0;
  }

  std::optional<std::string> var(const char* name) const override {
    const char* value = nullptr;
    std::size_t length = 0;
    if (callbacks_.var(callbacks_.ctx, name, std::strlen(name), &value,
                       &length) == 0) {
      return std::nullopt;
    }
    return std::string(value, length);
  }

  std::int64_t unix_seconds() const override {
    return callbacks_.unix_seconds(callbacks_.ctx);
  }

  TokenStream stream(HostHandle handle) {
    return handle == 0 ? TokenStream() : TokenStream::from_host(*this, handle);
  }

 private:
  // Copies what the record points to: it is valid only until the next call.
  TokenTree tree_from(const tollgate_tree& record) {
    const Span span{record.span};
    switch (record.kind) {
      case TOLLGATE_TREE_GROUP:
        return Group(delimiter_from(record.delimiter), stream(record.stream),
                     span, record.tree);
      case TOLLGATE_TREE_IDENT:
        return Ident(std::string(record.text, record.text_len), span,
                     record.tree);
      case TOLLGATE_TREE_PUNCT:
        return Punct(static_cast<char>(record.ch), spacing_from(record.spacing),
                     span, record.tree);
      default:  // TOLLGATE_TREE_LITERAL, the only kind left
        return Literal(std::string(record.text, record.text_len), span,
                       record.tree);
    }
  }

  const tollgate_host& callbacks_;
};

HostHandle host_tree_of(const TokenTree& tree) {
  if (const Group* group = tree.group()) return group->host_tree();
  if (const Ident* ident = tree.ident()) return ident->host_tree();
  if (const Punct* punct = tree.punct()) return punct->host_tree();
  return tree.literal()->host_tree();
}

class OutputWriter {
 public:
  explicit OutputWriter(tollgate_output& output) : output_(output) {}

  void host_stream(HostHandle handle) {
    tollgate_op& op = push(TOLLGATE_OP_HOST_STREAM, Span::call_site());
    op.handle = handle;
  }
  void host_tree(HostHandle handle) {
    tollgate_op& op = push(TOLLGATE_OP_HOST_TREE, Span::call_site());
    op.handle = handle;
  }
  void ident(const std::string& text, Span span) {
    with_text(push(TOLLGATE_OP_IDENT, span), text);
  }
  void punct(const Punct& punct) {
    tollgate_op& op = push(TOLLGATE_OP_PUNCT, punct.span());
    op.ch = static_cast<unsigned char>(punct.as_char());
    op.spacing = spacing_code(punct.spacing());
  }
  void literal_string(const std::string& value, Span span) {
    with_text(push(TOLLGATE_OP_LITERAL_STRING, span), value);
  }
  void group_begin(Delimiter delimiter, Span span) {
    push(TOLLGATE_OP_GROUP_BEGIN, span).delimiter = delimiter_code(delimiter);
  }
  void group_end() { push(TOLLGATE_OP_GROUP_END, Span::call_site()); }

  // Replaces whatever was written: a fault is the whole answer.
  void fault(const std::string& message) {
    output_.ops.clear();
    output_.texts.clear();
    with_text(push(TOLLGATE_OP_FAULT, Span::call_site()), message);
  }

 private:
  tollgate_op& push(std::uint8_t kind, Span span) {
    tollgate_op op{};
    op.kind = kind;
    op.span = span.id;
    output_.ops.push_back(op);
    return output_.ops.back();
  }

  void with_text(tollgate_op& op, const std::string& text) {
    const std::string& kept = output_.texts.emplace_back(text);
    op.text = kept.data();
    op.text_len = kept.size();
  }

  tollgate_output& output_;
};

// One level of the stream being written: the stream keeps the chunks alive.
struct Level {
  using ChunkRef = std::variant<const TokenTree*, HostStream>;

  explicit Level(TokenStream contents) : stream(std::move(contents)) {
    stream.for_each_chunk(
        [this](const TokenTree& tree) { chunks.emplace_back(&tree); },
        [this](const HostStream& host) { chunks.emplace_back(host); });
  }

  TokenStream stream;
  std::vector<ChunkRef> chunks;
  std::size_t next = 0;
};

// Writes `stream` as operations: host chunks and untouched host trees by
// handle, everything the core made token by token. False for a state the
// core never produces (a foreign host, a literal that is neither the host's
// nor a string the core made). An explicit stack, because output nests as
// deep as input.
bool write_stream(TokenStream stream, const Host& host, OutputWriter& out) {
  std::vector<Level> stack;
  stack.emplace_back(std::move(stream));
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.chunks.size()) {
      stack.pop_back();
      if (!stack.empty()) out.group_end();
      continue;
    }
    const Level::ChunkRef chunk = level.chunks[level.next++];
    if (const auto* host_stream = std::get_if<HostStream>(&chunk)) {
      if (host_stream->host != &host) return false;
      out.host_stream(host_stream->handle);
      continue;
    }
    const TokenTree& tree = *std::get<const TokenTree*>(chunk);
    if (const HostHandle handle = host_tree_of(tree); handle != 0) {
      out.host_tree(handle);
    } else if (const Group* group = tree.group()) {
      out.group_begin(group->delimiter(), group->span());
      stack.emplace_back(group->stream());  // `level` is not used again
    } else if (const Ident* ident = tree.ident()) {
      out.ident(ident->to_string(), ident->span());
    } else if (const Punct* punct = tree.punct()) {
      out.punct(*punct);
    } else if (const auto& value = tree.literal()->string_value()) {
      out.literal_string(*value, tree.span());
    } else {
      return false;
    }
  }
  return true;
}

void run(std::uint32_t index, HostHandle args, HostHandle item,
         const tollgate_host& callbacks, tollgate_output& output) {
  BridgeHost host(callbacks);
  OutputWriter out(output);
  Expansion expansion =
      invoke(index, host.stream(args), host.stream(item), host);
  if (const Fault* fault = std::get_if<Fault>(&expansion)) {
    out.fault(fault->message);
  } else if (!write_stream(std::get<TokenStream>(std::move(expansion)), host,
                           out)) {
    out.fault(UNREACHABLE_MESSAGE);
  }
}

}  // namespace
}  // namespace tollgate

extern "C" tollgate_output* tollgate_invoke(
    std::uint32_t index, tollgate_handle args, tollgate_handle item,
    const tollgate_host* host) noexcept {
  // invoke() catches everything in the core; what can throw here is the
  // bridge's own allocation, which must not unwind into Rust either.
  std::unique_ptr<tollgate_output> output;
  try {
    output = std::make_unique<tollgate_output>();
    tollgate::run(index, args, item, *host, *output);
    return output.release();
  } catch (...) {
  }
  try {
    if (!output) output = std::make_unique<tollgate_output>();
    tollgate::OutputWriter(*output).fault(
        "out of memory while expanding the macro");
    return output.release();
  } catch (...) {
    return nullptr;
  }
}

extern "C" const tollgate_op* tollgate_output_ops(const tollgate_output* output,
                                                  std::size_t* count) noexcept {
  *count = output->ops.size();
  return output->ops.data();
}

extern "C" void tollgate_output_free(tollgate_output* output) noexcept {
  delete output;
}
