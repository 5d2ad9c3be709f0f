// Selector expressions: the parsed tree, its grammar and its evaluation.
#pragma once

#include <memory>
#include <utility>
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
  struct NightlyDate {
    Date date;
  };
  struct Since {
    Bound bound;
  };
  struct Before {
    Bound bound;
  };
  struct StableRelease {
    Release release;
  };
  struct Not {
    std::unique_ptr<Expr> operand;
  };
  struct Any {
    std::vector<Expr> operands;
  };
  struct All {
    std::vector<Expr> operands;
  };

  using Variant = std::variant<Stable, Beta, Nightly, NightlyDate, Since,
                               Before, StableRelease, Not, Any, All>;

  template <class V>
  Expr(V variant) : variant_(std::move(variant)) {}
  Expr(Expr&&) = default;
  Expr& operator=(Expr&&) = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;

  const Variant& variant() const { return variant_; }
  // Descends one level per nested not/any/all, so a tree from expr::parse is
  // evaluated (and destroyed) within expr::MAX_DEPTH levels.
  bool eval(Version version) const;

 private:
  Variant variant_;
};

namespace expr {

// How deep not/any/all may nest. Far above any real selector, and low enough
// that parsing, evaluating and destroying never exhaust the stack.
inline constexpr int MAX_DEPTH = 256;

// Reads one selector; whatever follows it stays in the cursor. A not/any/all
// that would nest deeper than MAX_DEPTH fails at its keyword with "selector
// nested too deeply, the limit is 256 levels".
Result<Expr> parse(IterImpl& cursor, const Environment& env);

}  // namespace expr
}  // namespace tollgate
