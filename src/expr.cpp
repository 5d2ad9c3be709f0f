// The selector grammar, one form reader per keyword, and evaluation.
#include "expr.h"

#include <algorithm>
#include <string>

#include "bound.h"
#include "date.h"
#include "release.h"
#include "token.h"

namespace tollgate {

namespace {

constexpr const char* KEYWORD_MESSAGE =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, "
    "`any`, `all`";

Result<Expr> parse_selector(IterImpl& cursor, const Environment& env,
                            int depth);

// What may follow the value inside a form's parentheses: one comma at most.
Result<void> parse_group_end(IterImpl& inner) {
  parse_optional_punct(inner, ',');
  return parse_end(inner);
}

Result<Expr> parse_stable(IterImpl& cursor) {
  std::optional<Group> group = parse_optional_paren(cursor);
  if (!group) return Expr(Expr::Stable{});
  IterImpl inner(group->stream());
  Result<Release> release = release::parse(std::move(*group), inner);
  if (!release) return std::move(release).take_error();
  if (Result<void> end = parse_group_end(inner); !end) {
    return std::move(end).take_error();
  }
  return Expr(Expr::StableRelease{*release});
}

Result<Expr> parse_nightly(IterImpl& cursor, const Environment& env) {
  std::optional<Group> group = parse_optional_paren(cursor);
  if (!group) return Expr(Expr::Nightly{});
  IterImpl inner(group->stream());
  Result<Date> date = date::parse(std::move(*group), inner, env);
  if (!date) return std::move(date).take_error();
  if (Result<void> end = parse_group_end(inner); !end) {
    return std::move(end).take_error();
  }
  return Expr(Expr::NightlyDate{*date});
}

// The required parentheses of since/before and the bound inside them.
Result<Bound> parse_bound_argument(const Ident& keyword, IterImpl& cursor,
                                   const Environment& env) {
  Result<Group> group = parse_paren(keyword, cursor);
  if (!group) return std::move(group).take_error();
  IterImpl inner(group->stream());
  Result<Bound> bound = bound::parse(std::move(*group), inner, env);
  if (!bound) return bound;
  if (Result<void> end = parse_group_end(inner); !end) {
    return std::move(end).take_error();
  }
  return bound;
}

Result<Expr> parse_since(const Ident& keyword, IterImpl& cursor,
                         const Environment& env) {
  Result<Bound> bound = parse_bound_argument(keyword, cursor, env);
  if (!bound) return std::move(bound).take_error();
  return Expr(Expr::Since{*bound});
}

Result<Expr> parse_before(const Ident& keyword, IterImpl& cursor,
                          const Environment& env) {
  Result<Bound> bound = parse_bound_argument(keyword, cursor, env);
  if (!bound) return std::move(bound).take_error();
  return Expr(Expr::Before{*bound});
}

// `depth` counts this form among the not/any/all around its operand.
Result<Expr> parse_not(const Ident& keyword, IterImpl& cursor,
                       const Environment& env, int depth) {
  Result<Group> group = parse_paren(keyword, cursor);
  if (!group) return std::move(group).take_error();
  IterImpl inner(group->stream());
  Result<Expr> operand = parse_selector(inner, env, depth);
  if (!operand) return operand;
  if (Result<void> end = parse_group_end(inner); !end) {
    return std::move(end).take_error();
  }
  return Expr(Expr::Not{std::make_unique<Expr>(std::move(operand).take())});
}

// Selectors separated by commas up to the end of `inner`; one trailing comma
// is allowed, and a comma where a selector belongs fails as no keyword.
Result<std::vector<Expr>> parse_comma_separated(IterImpl& inner,
                                                const Environment& env,
                                                int depth) {
  std::vector<Expr> list;
  while (inner.peek() != nullptr) {
    Result<Expr> selector = parse_selector(inner, env, depth);
    if (!selector) return std::move(selector).take_error();
    list.push_back(std::move(selector).take());
    if (inner.peek() == nullptr) break;
    if (Result<void> comma = parse_punct(inner, ','); !comma) {
      return std::move(comma).take_error();
    }
  }
  return Result<std::vector<Expr>>(std::move(list));
}

Result<std::vector<Expr>> parse_list_argument(const Ident& keyword,
                                              IterImpl& cursor,
                                              const Environment& env,
                                              int depth) {
  Result<Group> group = parse_paren(keyword, cursor);
  if (!group) return std::move(group).take_error();
  IterImpl inner(group->stream());
  return parse_comma_separated(inner, env, depth);
}

Result<Expr> parse_any(const Ident& keyword, IterImpl& cursor,
                       const Environment& env, int depth) {
  Result<std::vector<Expr>> list =
      parse_list_argument(keyword, cursor, env, depth);
  if (!list) return std::move(list).take_error();
  return Expr(Expr::Any{std::move(list).take()});
}

Result<Expr> parse_all(const Ident& keyword, IterImpl& cursor,
                       const Environment& env, int depth) {
  Result<std::vector<Expr>> list =
      parse_list_argument(keyword, cursor, env, depth);
  if (!list) return std::move(list).take_error();
  return Expr(Expr::All{std::move(list).take()});
}

Error nested_too_deeply(const Ident& keyword) {
  return Error(keyword.span(), "selector nested too deeply, the limit is " +
                                   std::to_string(expr::MAX_DEPTH) + " levels");
}

// `depth` is the number of not/any/all forms around this selector.
Result<Expr> parse_selector(IterImpl& cursor, const Environment& env,
                            int depth) {
  const std::optional<TokenTree> tree = cursor.next();
  if (!tree) return Error(Span::call_site(), KEYWORD_MESSAGE);
  const Ident* keyword = tree->ident();
  if (keyword == nullptr) return Error(tree->span(), KEYWORD_MESSAGE);

  const std::string& name = keyword->to_string();
  if (name == "stable") return parse_stable(cursor);
  if (name == "beta") return Expr(Expr::Beta{});
  if (name == "nightly") return parse_nightly(cursor, env);
  if (name == "since") return parse_since(*keyword, cursor, env);
  if (name == "before") return parse_before(*keyword, cursor, env);
  const bool nests = name == "not" || name == "any" || name == "all";
  if (!nests) return Error(keyword->span(), KEYWORD_MESSAGE);
  if (depth == expr::MAX_DEPTH) return nested_too_deeply(*keyword);
  if (name == "not") return parse_not(*keyword, cursor, env, depth + 1);
  if (name == "any") return parse_any(*keyword, cursor, env, depth + 1);
  return parse_all(*keyword, cursor, env, depth + 1);
}

bool holds(const Expr::Stable&, Version v) {
  return v.channel == Channel::Stable();
}

bool holds(const Expr::Beta&, Version v) {
  return v.channel == Channel::Beta();
}

// Development builds count as nightlies here, as the channel order says.
bool holds(const Expr::Nightly&, Version v) {
  return v.channel.kind() >= Channel::Kind::Nightly;
}

bool holds(const Expr::NightlyDate& form, Version v) {
  return v.channel == Channel::Nightly(form.date);
}

bool holds(const Expr::Since& form, Version v) {
  return partial_cmp(v, form.bound) != Ordering::Less;
}

bool holds(const Expr::Before& form, Version v) {
  return partial_cmp(v, form.bound) == Ordering::Less;
}

bool holds(const Expr::StableRelease& form, Version v) {
  const Release release = form.release;
  return v.channel == Channel::Stable() && v.minor == release.minor &&
         (!release.patch || *release.patch == v.patch);
}

bool holds(const Expr::Not& form, Version v) { return !form.operand->eval(v); }

bool holds(const Expr::Any& form, Version v) {
  return std::any_of(form.operands.begin(), form.operands.end(),
                     [v](const Expr& operand) { return operand.eval(v); });
}

bool holds(const Expr::All& form, Version v) {
  return std::all_of(form.operands.begin(), form.operands.end(),
                     [v](const Expr& operand) { return operand.eval(v); });
}

}  // namespace

bool Expr::eval(Version version) const {
  return std::visit(
      [version](const auto& form) { return holds(form, version); }, variant_);
}

namespace expr {

Result<Expr> parse(IterImpl& cursor, const Environment& env) {
  return parse_selector(cursor, env, 0);
}

}  // namespace expr
}  // namespace tollgate
