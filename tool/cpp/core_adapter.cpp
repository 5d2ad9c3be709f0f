// The tool's adapter over tollgate's core: lexing files into flat tokens with
// byte ranges, and reading selectors with the macros' own parser.
#include "core_adapter.h"

#include <algorithm>
#include <utility>

#include "attr.h"
#include "error.h"
#include "expand.h"
#include "expr.h"
#include "lib.h"
#include "proc_macro/lexer.h"
#include "proc_macro/print.h"
#include "proc_macro/proc_macro.h"
#include "rustc_vv.h"
#include "time.h"

namespace tollgate::tool {

// Built once by make_selector and then held as const through a shared pointer, so copies of a
// Selector can share one Impl. The root is an index into `exprs` rather than a pointer, so the two
// have to travel together.
struct Selector::Impl {
  Exprs exprs;
  Expr root;
  // In source order, duplicates kept, whatever negation stands around a mention.
  std::vector<Mention> mentions;
  // Dates of nightly bounds that no enclosing all or any confines to nightly compilers.
  std::vector<Date> unguarded_dates;
};

Selector::Selector(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

// Walks the expression again for each version asked about; only the two lists below are worked out
// ahead.
bool Selector::eval(Version version) const {
  return tollgate::eval(impl_->exprs, impl_->root, version);
}

const std::vector<Mention>& Selector::mentions() const {
  return impl_->mentions;
}

const std::vector<Date>& Selector::unguarded_dates() const {
  return impl_->unguarded_dates;
}

// A large generated file is mostly tokens: the tool's cost no more each than
// the core's own.
static_assert(sizeof(Token) <= sizeof(TreeRecord),
              "a token costs more than the core's tree record");

namespace {

// --- Lexing ------------------------------------------------------------------

tollgate::Edition lexer_edition(Edition edition) {
  switch (edition) {
    case Edition::E2015: return tollgate::Edition::E2015;
    case Edition::E2018: return tollgate::Edition::E2018;
    case Edition::E2021: return tollgate::Edition::E2021;
    case Edition::E2024: return tollgate::Edition::E2024;
  }
  // Reached only by a value that is none of the enumerators, as every case above returns.
  return tollgate::Edition::E2021;
}

Delim delim_of(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::Parenthesis: return Delim::Paren;
    case Delimiter::Brace: return Delim::Brace;
    case Delimiter::Bracket: return Delim::Bracket;
    default: return Delim::None;
  }
}

// The lexer's tokens, flat and in source order, written straight into the
// tool's model: no trees, no span map. A doc comment's `#`, `!` and
// `[doc = ".."]` all span the whole comment. With no `out`, only counted,
// so that the list can be made its exact size before it is filled.
class Flattener final : public LexSink {
 public:
  // Both pointers are null in the counting pass, which then runs the same callbacks but stores
  // nothing.
  Flattener(Tokens* out, TokenTexts* texts) : out_(out), texts_(texts) {}

  std::size_t count() const { return count_; }

  // The group's `hi` and `end` are not known yet and go in as 0 for close_group to fill. The index
  // remembered in `open_` is `count_` before the add, which is the group's position in the output
  // as long as the list started out empty.
  void open_group(Delimiter delimiter, std::size_t lo) override {
    open_.push_back(count_);
    add(Token{TokenKind::Group,
              delim_of(delimiter),
              false,
              doc_,
              offset(lo),
              0,
              0,
              {}});
  }

  void close_group(std::size_t hi) override {
    // Popped before the null check, so that the stack stays balanced in the counting pass too,
    // where there is no token to patch. `end` becomes the index just past the group's last token:
    // for `(a)` at the start of a file the group is token 0, `a` is token 1, and `end` is 2.
    const std::size_t group = open_.back();
    open_.pop_back();
    if (out_ == nullptr) return;
    (*out_)[group].hi = offset(hi);
    (*out_)[group].end = static_cast<std::uint32_t>(count_);
  }

  void ident(std::string_view text, std::size_t lo, std::size_t hi) override {
    add(token(TokenKind::Ident, text, lo, hi));
  }

  void punct(char ch, Spacing spacing, std::size_t lo,
             std::size_t hi) override {
    Token t = token(TokenKind::Punct, punct_text(ch), lo, hi);
    t.joint = spacing == Spacing::Joint;
    add(t);
  }

  void literal(std::string_view text, bool rewritten, std::size_t lo,
               std::size_t hi) override {
    // Tokens hold only views. Text the lexer had to rewrite is therefore copied into the token
    // texts first, while other literals view the source directly.
    add(token(TokenKind::Literal, rewritten ? keep(text) : text, lo, hi));
  }

  void doc(bool inner, std::string_view literal, std::size_t lo,
           std::size_t hi) override {
    // Set before the first token and cleared after the group closes, so that each token made here
    // carries the flag. An outer comment at index 0 gives `#` 0, the group 1, `doc` 2, `=` 3 and
    // the literal 4, with the group's `end` at 5; an inner one has `!` at 1 and the rest one
    // further on.
    doc_ = true;
    punct('#', Spacing::Alone, lo, hi);
    if (inner) punct('!', Spacing::Alone, lo, hi);
    open_group(Delimiter::Bracket, lo);
    ident("doc", lo, hi);
    punct('=', Spacing::Alone, lo, hi);
    add(token(TokenKind::Literal, keep(literal), lo, hi));
    close_group(hi);
    doc_ = false;
  }

 private:
  // The narrowing loses nothing, because lex_into_tokens turns away texts whose offsets would not
  // fit.
  static std::uint32_t offset(std::size_t at) {
    return static_cast<std::uint32_t>(at);
  }

  // A view of the one character, which outlives every token.
  static std::string_view punct_text(char ch) {
    static constexpr std::string_view PUNCTS = "=<>!~+-*/%^&|@.,;:#$?'";
    const std::size_t at = PUNCTS.find(ch);
    return at == std::string_view::npos ? std::string_view()
                                        : PUNCTS.substr(at, 1);
  }

  Token token(TokenKind kind, std::string_view text, std::size_t lo,
              std::size_t hi) const {
    // Built before add() counts it, so the token's own index is `count_` and its `end` is the next
    // one. Groups follow the same rule with their contents included, so going from a token to its
    // `end` steps over either kind whole.
    return Token{kind,
                 Delim::None,
                 false,
                 doc_,
                 offset(lo),
                 offset(hi),
                 static_cast<std::uint32_t>(count_ + 1),
                 text};
  }

  std::string_view keep(std::string_view text) {
    // The counting pass drops its tokens, so nothing is copied for them.
    if (texts_ == nullptr) return {};
    // The view returned points into the stored string, so `rewritten` must leave its elements
    // where they are as it grows.
    return texts_->rewritten.emplace_back(text);
  }

  void add(const Token& token) {
    // Counts in both passes: `count_` is the reserve size after the first and the next token's
    // index during the second.
    ++count_;
    if (out_ != nullptr) out_->push_back(token);
  }

  Tokens* out_;
  TokenTexts* texts_;
  std::size_t count_ = 0;
  std::vector<std::size_t> open_;  // the open groups' tokens
  bool doc_ = false;               // within a doc comment's tokens
};

// The tokens of `text`, which `texts` holds or which outlives them.
std::variant<Tokens, LexFailure> lex_into_tokens(
    std::string_view text, Edition edition, std::shared_ptr<TokenTexts> texts) {
  // Offsets are 32 bits, as the files read are at most 256 MiB.
  if (text.size() >= UINT32_MAX) return LexFailure{"source text too long", 0};
  const LexOptions options{lexer_edition(edition), false, true};
  // Counted first, then filled: the list is made once, at its size.
  Flattener counter(nullptr, nullptr);
  // A text that does not lex fails here, before memory for its tokens is reserved.
  if (std::optional<LexError> error = lex_into(text, options, counter)) {
    return LexFailure{error->message, error->offset};
  }
  Tokens tokens;
  tokens.reserve(counter.count());
  Flattener flattener(&tokens, texts.get());
  // Same text and options as the counting pass, so the callbacks, and with them the count, are the
  // same.
  if (std::optional<LexError> error = lex_into(text, options, flattener)) {
    return LexFailure{error->message, error->offset};
  }
  // The tokens share ownership of the texts they view. The flattener holds only a raw pointer to
  // them, which the move leaves valid.
  tokens.texts = std::move(texts);
  return tokens;
}

// --- Selectors ---------------------------------------------------------------

// Rebuilds trees from flat tokens in `arena`; span id i + 1 stands for token
// i. The trees view the tokens' texts, which outlive the arena.
TokenStream stream_of(Arena& arena, const Tokens& tokens, TokenRange range) {
  struct Level {
    std::vector<TokenTree> trees;
    std::uint32_t group;  // token index, or the range's end at the top
  };
  std::vector<Level> stack;
  // The bottom level stands for the range itself. Its `group` is not a token to close, which is
  // why the loop below stops at a stack of one.
  stack.push_back(Level{{}, range.end});
  std::uint32_t i = range.begin;
  while (true) {
    // A loop, as several groups can end at one index: in `((a))` the groups are tokens 0 and 1,
    // both with `end` 3, and the inner is closed first. It comes before the end-of-range check so
    // that groups reaching the range's end are closed as well. An empty group is closed on the
    // very next round.
    while (stack.size() > 1 && i == tokens[stack.back().group].end) {
      // Taken off the stack before its group is made, so that `stack.back()` is then the parent
      // that receives it.
      Level done = std::move(stack.back());
      stack.pop_back();
      const Token& group = tokens[done.group];
      const Delimiter delimiter =
          group.delim == Delim::Paren   ? Delimiter::Parenthesis
          : group.delim == Delim::Brace ? Delimiter::Brace
                                        : Delimiter::Bracket;
      const TokenStream contents = arena.new_stream(
          done.trees.data(), static_cast<std::uint32_t>(done.trees.size()));
      stack.back().trees.push_back(
          arena.new_group(delimiter, contents, Span{done.group + 1}));
    }
    if (i >= range.end) break;
    const Token& token = tokens[i];
    const Span span{i + 1};
    const Str text(token.text.data(), token.text.size());
    TreeRecord record;
    record.span = span;
    switch (token.kind) {
      // Only opens a level; the group's contents are the tokens that follow, and the tree is made
      // when its `end` is reached.
      case TokenKind::Group: stack.push_back(Level{{}, i}); break;
      case TokenKind::Ident:
        stack.back().trees.push_back(arena.new_ident(text, span));
        break;
      case TokenKind::Punct:
        stack.back().trees.push_back(arena.new_punct(
            token.text[0], token.joint ? Spacing::Joint : Spacing::Alone,
            span));
        break;
      case TokenKind::Literal:
        record.kind = TreeKind::Literal;
        record.text = text;
        stack.back().trees.push_back(arena.add_tree(record));
        break;
    }
    ++i;
  }
  return arena.new_stream(
      stack.back().trees.data(),
      static_cast<std::uint32_t>(stack.back().trees.size()));
}

ByteRange range_of(const Tokens& tokens, Span span, ByteRange call_site) {
  // Undoes the numbering of stream_of: span id 3 is token 2. A span that names no token of the
  // list falls back to the call site.
  if (span == Span::call_site() || span.id > tokens.size()) return call_site;
  return ByteRange{tokens[span.id - 1].lo, tokens[span.id - 1].hi};
}

// The message as the macro renders it, today's date from the package name
// and clock the macros would see.
SelectorError selector_error(Arena& arena, const Tokens& tokens,
                             const Error& error, ByteRange call_site,
                             const MacroContext& context) {
  const Str package(context.package.data(), context.package.size());
  const DateText today = text_of(time::today(package, context.unix_seconds));
  // The text may live in the arena, which goes away with the caller's frame, so the result copies
  // it into a string.
  const Str message = message_text(arena, error, today.str());
  const ByteRange begin = range_of(tokens, error.begin, call_site);
  const ByteRange end = range_of(tokens, error.end, call_site);
  // Runs from the start of the first token to the further of the two ends. Spans at 10..14 and
  // 20..25 give 10..25; if the second ended at 5, the result would be 10..14 and not a reversed
  // range.
  return SelectorError{std::string(message.ptr, message.len),
                       ByteRange{begin.lo, std::max(begin.hi, end.hi)}};
}

// The operands of a not/any/all node, in source order.
std::vector<const ExprNode*> operands(const Exprs& exprs,
                                      const ExprNode& node) {
  std::vector<const ExprNode*> out;
  // Operands are a linked list through `next`. The size check bounds the walk, since a list cannot
  // have more distinct nodes than there are. The pointers collected stay good only while `exprs`
  // is left unchanged.
  for (std::uint32_t i = node.first; i != NO_INDEX && out.size() < exprs.size();
       i = exprs.node(Expr{i}).next) {
    out.push_back(&exprs.node(Expr{i}));
  }
  return out;
}

// Depth first, so nested operands come out in source order. A plain stable, beta or nightly names
// no release or date and adds nothing.
void collect_mentions(const Exprs& exprs, const ExprNode& node,
                      std::vector<Mention>& out) {
  using Kind = ExprNode::Kind;
  switch (node.kind) {
    case Kind::NightlyDate:
      out.push_back(Mention{Mention::Kind::DateExact, {}, node.date});
      break;
    case Kind::Since:
    case Kind::Before:
      // `is_nightly` decides which of the bound's two fields holds its value.
      out.push_back(
          node.bound.is_nightly
              ? Mention{Mention::Kind::DateBound, {}, node.bound.date}
              : Mention{Mention::Kind::ReleaseBound, node.bound.release, {}});
      break;
    case Kind::StableRelease:
      out.push_back(Mention{Mention::Kind::ReleaseExact, node.release, {}});
      break;
    case Kind::Not:
    case Kind::Any:
    case Kind::All:
      for (const ExprNode* operand : operands(exprs, node)) {
        collect_mentions(exprs, *operand, out);
      }
      break;
    case Kind::Stable:
    case Kind::Beta:
    case Kind::Nightly: break;
  }
}

bool is_nightly_form(const ExprNode& node) {
  return node.kind == ExprNode::Kind::Nightly ||
         node.kind == ExprNode::Kind::NightlyDate;
}

bool is_not_nightly(const Exprs& exprs, const ExprNode& node) {
  // A not node's operand is its `first`.
  return node.kind == ExprNode::Kind::Not &&
         is_nightly_form(exprs.node(Expr{node.first}));
}

// Gathers the nightly date bounds that could be asked of a compiler that is not nightly. `guarded`
// is inherited from the enclosing nodes and, once true, stays true for everything below; a not
// passes it on as it is.
void collect_unguarded(const Exprs& exprs, const ExprNode& node, bool guarded,
                       std::vector<Date>& out) {
  using Kind = ExprNode::Kind;
  const bool bound = node.kind == Kind::Since || node.kind == Kind::Before;
  if (bound && node.bound.is_nightly && !guarded) {
    out.push_back(node.bound.date);
  }
  const std::vector<const ExprNode*> list = operands(exprs, node);
  bool here = guarded;
  if (node.kind == Kind::All) {
    // In an all, a direct nightly operand guards its siblings, whichever comes first, because
    // `here` is settled before the descent. Only direct operands count: in all(all(nightly), B)
    // the date bound B is still listed.
    for (const ExprNode* e : list) here = here || is_nightly_form(*e);
  } else if (node.kind == Kind::Any) {
    // The mirror case: in any(not(nightly), B) the first operand already holds on every compiler
    // that is not nightly, so B matters only on nightly.
    for (const ExprNode* e : list) here = here || is_not_nightly(exprs, *e);
  } else if (node.kind != Kind::Not) {
    // The remaining kinds are leaves, and a leaf's own bound was dealt with above.
    return;
  }
  for (const ExprNode* e : list) collect_unguarded(exprs, *e, here, out);
}

Selector make_selector(Exprs exprs, Expr root) {
  auto impl = std::make_shared<Selector::Impl>();
  impl->exprs = std::move(exprs);
  impl->root = root;
  // Taken after the move, from the expressions where they now live; `root` is an index and still
  // names the same node there.
  const ExprNode& node = impl->exprs.node(root);
  collect_mentions(impl->exprs, node, impl->mentions);
  collect_unguarded(impl->exprs, node, false, impl->unguarded_dates);
  return Selector(std::move(impl));
}

// The selector keyword a selector attribute named `name` stands for.
const expr::Form* selector_form(std::string_view name) {
  // An unknown name gives null, which parse_gate turns into an internal error.
  for (const expr::Form& form : expr::FORMS) {
    if (std::string_view(form.name.ptr, form.name.len) == name) return &form;
  }
  return nullptr;
}

// Also serves where the arena itself did not fail, as with an unknown selector name; the general
// message then stands in for the arena's.
SelectorError internal_error(const Arena& arena, ByteRange call_site) {
  return SelectorError{
      arena.failure() != nullptr ? arena.failure() : UNREACHABLE_MESSAGE,
      call_site};
}

// What a reading of a selector gives: the selector, or the failure as the
// macro reports it (a failed arena is the macro's internal error).
std::variant<Selector, SelectorError> selector_or_error(
    Arena& arena, Exprs exprs, const Result<Expr>& parsed, const Tokens& tokens,
    ByteRange call_site, const MacroContext& context) {
  // Asked before `parsed` is looked at: once the arena has failed, neither a success nor an error
  // from the parser is relied on.
  if (arena.failed()) return internal_error(arena, call_site);
  if (!parsed) {
    return selector_error(arena, tokens, parsed.error(), call_site, context);
  }
  return make_selector(std::move(exprs), *parsed);
}

}  // namespace

std::variant<Tokens, LexFailure> lex_file(std::string_view text,
                                          Edition edition) {
  auto texts = std::make_shared<TokenTexts>();
  // The source is copied and the tokens view the copy, so the caller may let go of `text`
  // afterwards.
  texts->source = std::string(text);
  const std::string_view source = texts->source;
  // Moving the pointer does not move the string it owns, so `source` stays valid through the call.
  return lex_into_tokens(source, edition, std::move(texts));
}

std::variant<Tokens, LexFailure> lex_file_in_place(std::string_view text,
                                                   Edition edition) {
  // No copy of the source is made: the texts hold rewritten literals only, and the caller must
  // keep `text` alive as long as the tokens are used.
  return lex_into_tokens(text, edition, std::make_shared<TokenTexts>());
}

std::variant<Selector, SelectorError> parse_gate(std::string_view name,
                                                 const Tokens& tokens,
                                                 std::optional<TokenRange> args,
                                                 ByteRange call_site,
                                                 const MacroContext& context) {
  const expr::Form* form = selector_form(name);
  Arena arena;
  if (form == nullptr) return internal_error(arena, call_site);
  // An attribute without an argument list is read as one with empty arguments, and the parser
  // decides whether the selector allows that.
  const TokenStream arguments =
      args ? stream_of(arena, tokens, *args) : TokenStream();
  Exprs exprs;
  const Result<Expr> parsed =
      expand::read_selector_attribute(arena, *form, arguments, exprs);
  return selector_or_error(arena, std::move(exprs), parsed, tokens, call_site,
                           context);
}

std::variant<Selector, SelectorError> parse_cfg(const Tokens& tokens,
                                                TokenRange input,
                                                ByteRange call_site,
                                                const MacroContext& context) {
  Arena arena;
  Exprs exprs;
  // Unlike parse_gate, there is no keyword to look up: the whole input range goes to the parser.
  const Result<Expr> parsed =
      expand::read_cfg(arena, stream_of(arena, tokens, input), exprs);
  return selector_or_error(arena, std::move(exprs), parsed, tokens, call_site,
                           context);
}

std::variant<AttrGate, SelectorError> parse_attr(const Tokens& tokens,
                                                 TokenRange args,
                                                 ByteRange call_site,
                                                 const MacroContext& context) {
  Arena arena;
  Exprs exprs;
  const Result<AttrArgs> parsed =
      attr::parse(arena, stream_of(arena, tokens, args), exprs);
  // The same order of checks as in selector_or_error, repeated here because the parser's result is
  // more than an expression.
  if (arena.failed()) return internal_error(arena, call_site);
  if (!parsed) {
    return selector_error(arena, tokens, parsed.error(), call_site, context);
  }
  const AttrArgs& attr_args = *parsed;
  // The attribute tokens, as the span ids of their top-level trees name them.
  TokenRange attributes{args.end, args.end};
  // With no attribute tokens the loop does not run, and the range stays empty at the end of the
  // arguments.
  const TokenStream rest = attr_args.attribute;
  const std::uint32_t count = arena.len(rest);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Top-level trees suffice, because a group's span names its group token and that token's `end`
    // covers the contents. For an identifier at token 4 and a group at token 5 with `end` 8, the
    // range becomes 4..8.
    const std::uint32_t index = arena.span(arena.at(rest, i)).id - 1;
    if (i == 0) attributes.begin = index;
    if (index < tokens.size()) attributes.end = tokens[index].end;
  }
  // Only `exprs` is moved from; `attr_args` refers to the parser's result, so its const fields can
  // still be read below.
  AttrGate gate{make_selector(std::move(exprs), attr_args.condition),
                std::nullopt, attributes};
  if (attr_args.is_const) {
    gate.const_keyword = range_of(tokens, attr_args.const_span, call_site);
  }
  return gate;
}

std::optional<Version> read_rustc_vv(std::string_view text) {
  // Goes through the core's own reader; text it cannot read becomes an empty optional.
  const Option<Version> version =
      version::read_rustc_vv(Str(text.data(), text.size()));
  if (!version) return std::nullopt;
  return *version;
}

std::string date_text(Date date) {
  const DateText text = text_of(date);
  // Copied out, since the characters sit in a local buffer.
  return std::string(text.chars, text.len);
}

}  // namespace tollgate::tool
