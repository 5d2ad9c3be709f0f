// The selector grammar, one form reader per keyword, and evaluation.
#include "expr.h"

#include "values.h"

namespace tollgate {

const ExprNode& Exprs::node(Expr expr) const {
  const ExprNode* node = nodes_.at(expr.index);
  return node != nullptr ? *node : neutral_;
}

Result<Expr> Exprs::add(const ExprNode& node) {
  const uint32_t index = nodes_.size();
  if (!nodes_.push(node)) {
    Error error = Error::unreachable();
    error.message = Str::of_c_string(OUT_OF_MEMORY_MESSAGE);
    return error;
  }
  return Expr{index};
}

void Exprs::link(Expr parent, Expr last, Expr operand) {
  ExprNode* before = nodes_.at(last.index);
  ExprNode* owner = nodes_.at(parent.index);
  if (before != nullptr) {
    before->next = operand.index;
  } else if (owner != nullptr) {
    owner->first = operand.index;
  }
}

namespace {

constexpr Str KEYWORD_MESSAGE =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, "
    "`any`, `all`";
constexpr Str TOO_DEEP_MESSAGE =
    "selector nested too deeply, the limit is 256 levels";
static_assert(expr::MAX_DEPTH == 256, "the message names the limit");

Result<Expr> leaf(Exprs& exprs, ExprNode::Kind kind) {
  ExprNode node;
  node.kind = kind;
  return exprs.add(node);
}

// What may follow the value inside a form's parentheses: one comma at most.
Status parse_group_end(IterImpl& inner) {
  parse_optional_punct(inner, ',');
  return parse_end(inner);
}

// How far an evaluation may go: `steps` nodes at most (the table's size), at
// most MAX_DEPTH forms deep. A tree from expr::parse stays well within both;
// nodes linked by hand into a cycle stop there, and the answer is false.
struct Walk {
  Version version;
  uint32_t steps;
};

// `depth` counts the not/any/all above `node`.
bool holds(const Exprs& exprs, const ExprNode& node, Walk& walk, int depth) {
  if (walk.steps == 0 || depth > expr::MAX_DEPTH) return false;
  --walk.steps;
  const Version v = walk.version;
  const Channel::Kind channel = v.channel.kind();
  switch (node.kind) {
    case ExprNode::Kind::Stable: return channel == Channel::Kind::Stable;
    case ExprNode::Kind::Beta: return channel == Channel::Kind::Beta;
    // Development builds count as nightlies here, as the channel order says.
    case ExprNode::Kind::Nightly: return channel >= Channel::Kind::Nightly;
    case ExprNode::Kind::NightlyDate:
      return channel == Channel::Kind::Nightly && v.channel.date() == node.date;
    case ExprNode::Kind::Since:
      return partial_cmp(v, node.bound) != Ordering::Less;
    case ExprNode::Kind::Before:
      return partial_cmp(v, node.bound) == Ordering::Less;
    case ExprNode::Kind::StableRelease:
      return channel == Channel::Kind::Stable &&
             v.minor == node.release.minor &&
             (!node.release.patch || *node.release.patch == v.patch);
    case ExprNode::Kind::Not:
      return !holds(exprs, exprs.node(Expr{node.first}), walk, depth + 1);
    case ExprNode::Kind::Any:
    case ExprNode::Kind::All: break;
  }
  // any: whether one operand holds; all: whether none fails.
  const bool any = node.kind == ExprNode::Kind::Any;
  for (uint32_t i = node.first; i != NO_INDEX; i = exprs.node(Expr{i}).next) {
    if (walk.steps == 0) return false;
    if (holds(exprs, exprs.node(Expr{i}), walk, depth + 1) == any) return any;
  }
  return !any;
}

}  // namespace

bool eval(const Exprs& exprs, Expr expr, Version version) {
  Walk walk{version, exprs.size() + 1};
  return holds(exprs, exprs.node(expr), walk, 0);
}

namespace expr {

Result<Expr> parse(IterImpl& cursor, Exprs& exprs, int depth) {
  const TokenTree tree = cursor.next();
  if (!tree) return Error::at(Span::call_site(), KEYWORD_MESSAGE);
  const TreeRecord& record = cursor.arena().tree(tree);
  for (const Form& form : FORMS) {
    if (record.kind != TreeKind::Ident || form.name != record.text) continue;
    const int nested = form.nests ? depth + 1 : depth;
    if (nested > MAX_DEPTH) return Error::at(record.span, TOO_DEEP_MESSAGE);
    return form.read(form, Keyword{record.text, record.span}, cursor, exprs,
                     nested);
  }
  return Error::at(record.span, KEYWORD_MESSAGE);
}

Result<Expr> read_bare(const Form& form, Keyword, IterImpl&, Exprs& exprs,
                       int) {
  return leaf(exprs, form.kind);
}

// stable/nightly: bare, or a release/date in parentheses; since/before: a
// bound in the parentheses they require. The value may be followed by one
// comma.
Result<Expr> read_value(const Form& form, Keyword keyword, IterImpl& cursor,
                        Exprs& exprs, int) {
  const ExprNode::Kind bare = form.kind;
  TokenTree group;
  if (bare == ExprNode::Kind::Stable || bare == ExprNode::Kind::Nightly) {
    group = parse_optional_paren(cursor).value;  // no tree when absent
    if (!group) return leaf(exprs, bare);
  } else if (const Result<TokenTree> paren = parse_paren(keyword, cursor)) {
    group = *paren;
  } else {
    return paren.error();
  }
  Arena& arena = cursor.arena();
  IterImpl inner(arena, arena.contents(group));
  ExprNode node;
  node.kind = bare;
  if (bare == ExprNode::Kind::Stable) {
    const Result<Release> release = release::parse(group, inner);
    if (!release) return release.error();
    node.kind = ExprNode::Kind::StableRelease;
    node.release = *release;
  } else if (bare == ExprNode::Kind::Nightly) {
    const Result<Date> date = date::parse(group, inner);
    if (!date) return date.error();
    node.kind = ExprNode::Kind::NightlyDate;
    node.date = *date;
  } else {
    const Result<Bound> bound = bound::parse(group, inner);
    if (!bound) return bound.error();
    node.bound = *bound;
  }
  if (const Status end = parse_group_end(inner); !end) return end.error();
  return exprs.add(node);
}

// not/any/all: selectors separated by commas up to the end of the
// parentheses, one trailing comma allowed; `not` takes exactly one. A comma
// where a selector belongs fails as no keyword.
Result<Expr> read_operands(const Form& form, Keyword keyword, IterImpl& cursor,
                           Exprs& exprs, int depth) {
  const Result<TokenTree> group = parse_paren(keyword, cursor);
  if (!group) return group.error();
  const Result<Expr> list = leaf(exprs, form.kind);
  if (!list) return list;
  Arena& arena = cursor.arena();
  IterImpl inner(arena, arena.contents(*group));
  const bool one = form.kind == ExprNode::Kind::Not;
  Expr last;
  while (one || inner.peek()) {
    const Result<Expr> operand = parse(inner, exprs, depth);
    if (!operand) return operand;
    exprs.link(*list, last, *operand);
    last = *operand;
    if (one) {
      if (const Status end = parse_group_end(inner); !end) return end.error();
      break;
    }
    if (!inner.peek()) break;
    if (const Status comma = parse_punct(inner, ','); !comma) {
      return comma.error();
    }
  }
  return list;
}

Result<Expr> parse_form(const Form& form, Keyword keyword, IterImpl& cursor,
                        Exprs& exprs) {
  return form.read(form, keyword, cursor, exprs, form.nests ? 1 : 0);
}

}  // namespace expr
}  // namespace tollgate
