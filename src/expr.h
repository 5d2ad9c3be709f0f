// Selector expressions: the parsed tree, its grammar and its evaluation.
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "error.h"
#include "iter.h"
#include "time.h"
#include "version.h"

namespace tollgate {

// One parsed selector. Owns its operands; moved, never copied.
class Expr {
 public:
  struct Stable {};
  struct Beta {};
  struct Nightly {};
  struct NightlyDate { Date date; };
  struct Since { Bound bound; };
  struct Before { Bound bound; };
  struct StableRelease { Release release; };
  struct Not { std::unique_ptr<Expr> operand; };
  struct Any { std::vector<Expr> operands; };
  struct All { std::vector<Expr> operands; };

  using Variant = std::variant<Stable, Beta, Nightly, NightlyDate, Since,
                               Before, StableRelease, Not, Any, All>;

  template <class V>
  Expr(V variant) : variant_(std::move(variant)) {}
  Expr(Expr&&) = default;
  Expr& operator=(Expr&&) = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;

  const Variant& variant() const { return variant_; }
  bool eval(Version version) const;

 private:
  Variant variant_;
};

namespace expr {

// How deep not/any/all may nest. Far above any real selector, and low enough
// that parsing, evaluating and destroying never exhaust the stack.
inline constexpr int MAX_DEPTH = 256;

// Reads one selector; whatever follows it stays in the cursor.
Result<Expr> parse(IterImpl& cursor, const Environment& env);

}  // namespace expr
}  // namespace tollgate
