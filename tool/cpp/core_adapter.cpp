// The tool's adapter over tollgate's core: lexing files into flat tokens with
// byte ranges, and reading selectors with the macros' own parser.
#include "core_adapter.h"

#include <utility>

#include "attr.h"
#include "error.h"
#include "expand.h"
#include "expr.h"
#include "iter.h"
#include "proc_macro/lexer.h"
#include "proc_macro/proc_macro.h"
#include "time.h"

namespace tollgate::tool {

struct Selector::Impl {
  explicit Impl(Expr e) : expr(std::move(e)) {}
  Expr expr;
  std::vector<Mention> mentions;
  std::vector<Date> unguarded_dates;
};

Selector::Selector(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

bool Selector::eval(Version version) const { return impl_->expr.eval(version); }

const std::vector<Mention>& Selector::mentions() const {
  return impl_->mentions;
}

const std::vector<Date>& Selector::unguarded_dates() const {
  return impl_->unguarded_dates;
}

namespace {

// --- Lexing ------------------------------------------------------------------

// The lexer is run on the text behind this sentinel token, which anchors the
// byte ranges of everything after it.
constexpr std::string_view SENTINEL = "_ ";

bool is_comment_or_space_start(std::string_view text, std::size_t pos) {
  const char c = text[pos];
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f' ||
         (c == '/' && pos + 1 < text.size() &&
          (text[pos + 1] == '/' || text[pos + 1] == '*'));
}

// The end of the whitespace and comments from `pos` on.
std::size_t skip_trivia(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_comment_or_space_start(text, pos)) {
    if (text[pos] != '/') {
      ++pos;
    } else if (text[pos + 1] == '/') {
      const std::size_t end = text.find('\n', pos);
      pos = end == std::string_view::npos ? text.size() : end;
    } else {
      std::size_t depth = 1;
      pos += 2;
      while (pos < text.size() && depth > 0) {
        if (text.compare(pos, 2, "/*") == 0) {
          ++depth;
          pos += 2;
        } else if (text.compare(pos, 2, "*/") == 0) {
          --depth;
          pos += 2;
        } else {
          ++pos;
        }
      }
    }
  }
  return pos;
}

// The text with the sentinel in front, a byte-order mark and a shebang line
// blanked out byte for byte, so that offsets stay those of the file.
std::string prepare(std::string_view text) {
  std::string out(SENTINEL);
  out += text;
  std::size_t start = SENTINEL.size();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    out.replace(start, 3, "   ");
    start += 3;
  }
  // `#!` begins a shebang unless what follows it, past trivia, is `[`: then
  // it is an inner attribute.
  if (out.compare(start, 2, "#!") == 0) {
    const std::size_t after = skip_trivia(out, start + 2);
    if (after >= out.size() || out[after] != '[') {
      const std::size_t end = out.find('\n', start);
      const std::size_t stop = end == std::string::npos ? out.size() : end;
      for (std::size_t i = start; i < stop; ++i) out[i] = ' ';
    }
  }
  return out;
}

Delim delim_of(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::Parenthesis: return Delim::Paren;
    case Delimiter::Brace: return Delim::Brace;
    case Delimiter::Bracket: return Delim::Bracket;
    default: return Delim::None;
  }
}

char open_char(Delim delim) {
  return delim == Delim::Paren ? '(' : delim == Delim::Brace ? '{' : '[';
}

char close_char(Delim delim) {
  return delim == Delim::Paren ? ')' : delim == Delim::Brace ? '}' : ']';
}

// A delimiter whose position is not known yet: it lies in the gap before the
// next leaf token.
struct PendingDelimiter {
  std::size_t token;
  bool open;
};

// Walks the lexer's trees in source order. Leaves get their ranges from the
// source map, chained from the leaf before (linear: each lookup copies only
// the stretch between two neighbours); delimiters, which only whitespace and
// comments separate from those leaves, are then found in the gaps.
class Flattener {
 public:
  Flattener(const SourceMap& map, std::string_view text)
      : map_(map), text_(text) {}

  std::optional<Tokens> run(TokenStream stream) {
    struct Level {
      TokenStream::IntoIter trees;
      std::size_t group;  // index of the group token; npos at the top
    };
    std::vector<Level> stack;
    stack.push_back(Level{std::move(stream).into_iter(), std::string::npos});
    while (!stack.empty()) {
      std::optional<TokenTree> tree = stack.back().trees.next();
      if (!tree) {
        const std::size_t group = stack.back().group;
        stack.pop_back();
        if (group != std::string::npos && !close(group)) return std::nullopt;
        continue;
      }
      if (const Group* group = tree->group()) {
        const std::size_t index = open(*group);
        if (index == std::string::npos) return std::nullopt;
        stack.push_back(Level{group->stream().into_iter(), index});
      } else if (!leaf(*tree)) {
        return std::nullopt;
      }
    }
    if (!place_pending(text_.size())) return std::nullopt;
    return std::move(tokens_);
  }

 private:
  // Index of the new group token; npos when its place cannot be found.
  std::size_t open(const Group& group) {
    Token token;
    token.kind = TokenKind::Group;
    token.delim = delim_of(group.delimiter());
    const std::size_t index = tokens_.size();
    // A doc comment's `[doc = ".."]` carries the comment's span throughout.
    TokenStream::IntoIter inner = group.stream().into_iter();
    std::optional<TokenTree> first = inner.next();
    const bool doc = first && first->span() == group.span();
    tokens_.push_back(std::move(token));
    if (doc) {
      if (!place_leaf(group.span(), tokens_.back())) return std::string::npos;
      tokens_.back().doc = true;
      doc_groups_.push_back(index);
    } else {
      pending_.push_back(PendingDelimiter{index, true});
    }
    return index;
  }

  bool close(std::size_t index) {
    tokens_[index].end = static_cast<std::uint32_t>(tokens_.size());
    if (!doc_groups_.empty() && doc_groups_.back() == index) {
      doc_groups_.pop_back();
      return true;
    }
    pending_.push_back(PendingDelimiter{index, false});
    return true;
  }

  bool leaf(const TokenTree& tree) {
    Token token;
    if (const Ident* ident = tree.ident()) {
      token.text = ident->to_string();
    } else if (const Punct* punct = tree.punct()) {
      token.kind = TokenKind::Punct;
      token.text = std::string(1, punct->as_char());
      token.joint = punct->spacing() == Spacing::Joint;
    } else {
      token.kind = TokenKind::Literal;
      token.text = tree.literal()->to_string();
    }
    token.end = static_cast<std::uint32_t>(tokens_.size() + 1);
    if (!place_leaf(tree.span(), token)) return false;
    // The `#` (and `!`) before a doc comment's group spans the comment.
    token.doc = !doc_groups_.empty() ||
                (token.kind == TokenKind::Punct && token.hi - token.lo > 1);
    tokens_.push_back(std::move(token));
    return true;
  }

  bool place_leaf(Span span, Token& token) {
    const std::size_t length = map_.covered(span).size();
    std::size_t hi = length;
    if (have_anchor_) hi = anchor_lo_ + map_.covered(anchor_, span).size();
    if (hi < length || hi > text_.size()) return false;
    const std::size_t lo = hi - length;
    if (!place_pending(lo)) return false;
    token.lo = static_cast<std::uint32_t>(lo);
    token.hi = static_cast<std::uint32_t>(hi);
    anchor_ = span;
    anchor_lo_ = lo;
    have_anchor_ = true;
    gap_start_ = std::max(gap_start_, hi);
    return true;
  }

  // Finds the pending delimiters, in order, between the last leaf and `stop`.
  bool place_pending(std::size_t stop) {
    std::size_t pos = gap_start_;
    std::size_t next = 0;
    while (true) {
      pos = skip_trivia(text_.substr(0, stop), pos);
      if (pos >= stop) break;
      const char c = text_[pos];
      if (c == '(' || c == ')' || c == '[' || c == ']' || c == '{' ||
          c == '}') {
        if (next == pending_.size()) return false;
        const PendingDelimiter& delimiter = pending_[next++];
        Token& group = tokens_[delimiter.token];
        const char expected =
            delimiter.open ? open_char(group.delim) : close_char(group.delim);
        if (c != expected) return false;
        if (delimiter.open) {
          group.lo = static_cast<std::uint32_t>(pos);
        } else {
          group.hi = static_cast<std::uint32_t>(pos + 1);
        }
      }
      ++pos;  // whitespace outside ASCII, one byte at a time
    }
    if (next != pending_.size()) return false;
    pending_.clear();
    gap_start_ = stop;
    return true;
  }

  const SourceMap& map_;
  std::string_view text_;
  Tokens tokens_;
  std::vector<PendingDelimiter> pending_;
  std::vector<std::size_t> doc_groups_;
  Span anchor_;
  std::size_t anchor_lo_ = 0;
  bool have_anchor_ = false;
  std::size_t gap_start_ = 0;
};

// From the 2021 edition on, `k#x`, `k"x"` and `k'x'` are errors.
std::optional<LexFailure> reserved_prefix(const Tokens& tokens) {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const Token& ident = tokens[i];
    const Token& next = tokens[i + 1];
    if (ident.kind != TokenKind::Ident || ident.doc || next.lo != ident.hi ||
        ident.text.compare(0, 2, "r#") == 0) {
      continue;
    }
    const bool glued = (next.kind == TokenKind::Punct &&
                        (next.text == "#" || next.text == "'")) ||
                       (next.kind == TokenKind::Literal &&
                        (next.text[0] == '"' || next.text[0] == '\''));
    if (glued) {
      return LexFailure{"prefix `" + ident.text + "` is unknown", ident.lo};
    }
  }
  return std::nullopt;
}

// `c"x"` and `cr"x"`, C string literals from the 2021 edition on.
std::size_t c_string_prefix(const Token& t) {
  if (t.kind != TokenKind::Literal || t.text.size() < 3 || t.text[0] != 'c') {
    return 0;
  }
  if (t.text[1] == '"') return 1;
  return t.text[1] == 'r' && t.text[2] == '"' ? 2 : 0;
}

// Before the 2021 edition a C string literal is an identifier and a string.
Tokens split_c_strings(Tokens tokens) {
  std::vector<std::uint32_t> shift(tokens.size() + 1, 0);
  std::uint32_t splits = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    shift[i] = splits;
    if (c_string_prefix(tokens[i]) != 0) ++splits;
  }
  shift[tokens.size()] = splits;
  if (splits == 0) return tokens;
  Tokens out;
  out.reserve(tokens.size() + splits);
  for (Token& t : tokens) {
    const std::size_t prefix = c_string_prefix(t);
    if (prefix == 0) {
      t.end += shift[t.end];
      out.push_back(std::move(t));
      continue;
    }
    const auto index = static_cast<std::uint32_t>(out.size());
    Token ident;
    ident.text = t.text.substr(0, prefix);
    ident.lo = t.lo;
    ident.hi = t.lo + static_cast<std::uint32_t>(prefix);
    ident.end = index + 1;
    t.text.erase(0, prefix);
    t.lo = ident.hi;
    t.end = index + 2;
    out.push_back(std::move(ident));
    out.push_back(std::move(t));
  }
  return out;
}

// --- Selectors ---------------------------------------------------------------

// Rebuilds trees from flat tokens; span id i + 1 stands for token i.
TokenStream stream_of(const Tokens& tokens, TokenRange range) {
  struct Level {
    std::vector<TokenTree> trees;
    std::uint32_t group;  // token index, or the range's end at the top
  };
  std::vector<Level> stack;
  stack.push_back(Level{{}, range.end});
  std::uint32_t i = range.begin;
  while (true) {
    while (stack.size() > 1 && i == tokens[stack.back().group].end) {
      Level done = std::move(stack.back());
      stack.pop_back();
      const Token& group = tokens[done.group];
      const Delimiter delimiter =
          group.delim == Delim::Paren   ? Delimiter::Parenthesis
          : group.delim == Delim::Brace ? Delimiter::Brace
                                        : Delimiter::Bracket;
      stack.back().trees.emplace_back(Group(delimiter,
                                            TokenStream(std::move(done.trees)),
                                            Span{done.group + 1}, 0));
    }
    if (i >= range.end) break;
    const Token& token = tokens[i];
    const Span span{i + 1};
    switch (token.kind) {
      case TokenKind::Group: stack.push_back(Level{{}, i}); break;
      case TokenKind::Ident:
        stack.back().trees.emplace_back(Ident(token.text, span));
        break;
      case TokenKind::Punct:
        stack.back().trees.emplace_back(
            Punct(token.text[0], token.joint ? Spacing::Joint : Spacing::Alone,
                  span, 0));
        break;
      case TokenKind::Literal:
        stack.back().trees.emplace_back(Literal(token.text, span));
        break;
    }
    ++i;
  }
  return TokenStream(std::move(stack.back().trees));
}

class AdapterEnvironment final : public Environment {
 public:
  explicit AdapterEnvironment(const MacroContext& context)
      : context_(context) {}
  std::optional<std::string> var(const char* name) const override {
    if (std::string_view(name) == "CARGO_PKG_NAME") return context_.package;
    return std::nullopt;
  }
  std::int64_t unix_seconds() const override { return context_.unix_seconds; }

 private:
  const MacroContext& context_;
};

ByteRange range_of(const Tokens& tokens, Span span, ByteRange call_site) {
  if (span == Span::call_site() || span.id > tokens.size()) return call_site;
  return ByteRange{tokens[span.id - 1].lo, tokens[span.id - 1].hi};
}

SelectorError selector_error(const Tokens& tokens, const Error& error,
                             ByteRange call_site) {
  const ByteRange begin = range_of(tokens, error.begin(), call_site);
  const ByteRange end = range_of(tokens, error.end(), call_site);
  return SelectorError{error.message(),
                       ByteRange{begin.lo, std::max(begin.hi, end.hi)}};
}

void collect_mentions(const Expr& expr, std::vector<Mention>& out) {
  struct Visitor {
    std::vector<Mention>& out;
    void bound(const Bound& bound) {
      out.push_back(
          bound.is_nightly()
              ? Mention{Mention::Kind::DateBound, {}, bound.date()}
              : Mention{Mention::Kind::ReleaseBound, bound.release(), {}});
    }
    void operator()(const Expr::NightlyDate& form) {
      out.push_back(Mention{Mention::Kind::DateExact, {}, form.date});
    }
    void operator()(const Expr::Since& form) { bound(form.bound); }
    void operator()(const Expr::Before& form) { bound(form.bound); }
    void operator()(const Expr::StableRelease& form) {
      out.push_back(Mention{Mention::Kind::ReleaseExact, form.release, {}});
    }
    void operator()(const Expr::Not& form) {
      collect_mentions(*form.operand, out);
    }
    void operator()(const Expr::Any& form) {
      for (const Expr& e : form.operands) collect_mentions(e, out);
    }
    void operator()(const Expr::All& form) {
      for (const Expr& e : form.operands) collect_mentions(e, out);
    }
    void operator()(const Expr::Stable&) {}
    void operator()(const Expr::Beta&) {}
    void operator()(const Expr::Nightly&) {}
  };
  std::visit(Visitor{out}, expr.variant());
}

bool is_nightly_form(const Expr& expr) {
  return std::holds_alternative<Expr::Nightly>(expr.variant()) ||
         std::holds_alternative<Expr::NightlyDate>(expr.variant());
}

bool is_not_nightly(const Expr& expr) {
  const auto* form = std::get_if<Expr::Not>(&expr.variant());
  return form != nullptr && is_nightly_form(*form->operand);
}

void collect_unguarded(const Expr& expr, bool guarded, std::vector<Date>& out) {
  const Expr::Variant& v = expr.variant();
  const Bound* bound = nullptr;
  if (const auto* since = std::get_if<Expr::Since>(&v)) bound = &since->bound;
  if (const auto* before = std::get_if<Expr::Before>(&v))
    bound = &before->bound;
  if (bound != nullptr && bound->is_nightly() && !guarded) {
    out.push_back(bound->date());
  }
  if (const auto* form = std::get_if<Expr::Not>(&v)) {
    collect_unguarded(*form->operand, guarded, out);
  }
  if (const auto* form = std::get_if<Expr::All>(&v)) {
    bool here = guarded;
    for (const Expr& e : form->operands) here = here || is_nightly_form(e);
    for (const Expr& e : form->operands) collect_unguarded(e, here, out);
  }
  if (const auto* form = std::get_if<Expr::Any>(&v)) {
    bool here = guarded;
    for (const Expr& e : form->operands) here = here || is_not_nightly(e);
    for (const Expr& e : form->operands) collect_unguarded(e, here, out);
  }
}

Selector make_selector(Expr expr) {
  auto impl = std::make_shared<Selector::Impl>(std::move(expr));
  collect_mentions(impl->expr, impl->mentions);
  collect_unguarded(impl->expr, false, impl->unguarded_dates);
  return Selector(std::move(impl));
}

}  // namespace

std::variant<Tokens, LexFailure> lex_file(std::string_view text,
                                          Edition edition) {
  const std::string prepared = prepare(text);
  SourceMap map;
  std::variant<TokenStream, LexError> lexed = map.lex(prepared);
  if (const LexError* error = std::get_if<LexError>(&lexed)) {
    const std::size_t offset =
        error->offset >= SENTINEL.size() ? error->offset - SENTINEL.size() : 0;
    return LexFailure{error->message, offset};
  }
  Flattener flattener(map, prepared);
  std::optional<Tokens> flat =
      flattener.run(std::get<TokenStream>(std::move(lexed)));
  if (!flat || flat->empty()) {
    return LexFailure{"internal error: tokens out of place", 0};
  }
  Tokens tokens;
  tokens.reserve(flat->size() - 1);
  for (std::size_t i = 1; i < flat->size(); ++i) {
    Token token = std::move((*flat)[i]);
    token.lo -= static_cast<std::uint32_t>(SENTINEL.size());
    token.hi -= static_cast<std::uint32_t>(SENTINEL.size());
    token.end -= 1;
    tokens.push_back(std::move(token));
  }
  if (edition < Edition::E2021) return split_c_strings(std::move(tokens));
  if (std::optional<LexFailure> failure = reserved_prefix(tokens)) {
    return std::move(*failure);
  }
  return tokens;
}

std::variant<Selector, SelectorError> parse_gate(std::string_view name,
                                                 const Tokens& tokens,
                                                 std::optional<TokenRange> args,
                                                 ByteRange call_site,
                                                 const MacroContext& context) {
  const AdapterEnvironment env(context);
  // As the attribute macro rebuilds it: the name at the call site, then the
  // arguments in a new group.
  TokenStream selector(TokenTree(Ident(std::string(name), Span::call_site())));
  TokenStream arguments;
  if (args) arguments = stream_of(tokens, *args);
  if (!arguments.is_empty()) {
    selector.extend(
        TokenTree(Group(Delimiter::Parenthesis, std::move(arguments))));
  }
  Result<Expr> parsed =
      expand::parse_complete_selector(std::move(selector), env);
  if (!parsed) return selector_error(tokens, parsed.error(), call_site);
  return make_selector(std::move(parsed).take());
}

std::variant<Selector, SelectorError> parse_cfg(const Tokens& tokens,
                                                TokenRange input,
                                                ByteRange call_site,
                                                const MacroContext& context) {
  const AdapterEnvironment env(context);
  Result<Expr> parsed =
      expand::parse_complete_selector(stream_of(tokens, input), env);
  if (!parsed) return selector_error(tokens, parsed.error(), call_site);
  return make_selector(std::move(parsed).take());
}

std::variant<AttrGate, SelectorError> parse_attr(const Tokens& tokens,
                                                 TokenRange args,
                                                 ByteRange call_site,
                                                 const MacroContext& context) {
  const AdapterEnvironment env(context);
  Result<AttrArgs> parsed = AttrArgs::parse(stream_of(tokens, args), env);
  if (!parsed) return selector_error(tokens, parsed.error(), call_site);
  AttrArgs attr_args = std::move(parsed).take();
  AttrGate gate{make_selector(std::move(attr_args.condition)), std::nullopt,
                TokenRange{args.end, args.end}};
  if (const auto* action =
          std::get_if<AttrAction::Const>(&attr_args.action.kind)) {
    gate.const_keyword = range_of(tokens, action->span, call_site);
    return gate;
  }
  TokenStream attributes =
      std::get<AttrAction::Attribute>(std::move(attr_args.action.kind)).tokens;
  TokenStream::IntoIter trees = std::move(attributes).into_iter();
  std::optional<std::uint32_t> first;
  while (std::optional<TokenTree> tree = trees.next()) {
    const std::uint32_t index = tree->span().id - 1;
    if (!first) first = index;
    if (index < tokens.size()) gate.attributes.end = tokens[index].end;
  }
  if (first) gate.attributes.begin = *first;
  return gate;
}

std::optional<Version> read_rustc_vv(std::string_view text) {
  return version::read_rustc_vv(text);
}

std::string date_text(Date date) { return to_string(date); }

}  // namespace tollgate::tool
