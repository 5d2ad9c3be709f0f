// Selector expressions: the parsed tree, its grammar and its evaluation.
#pragma once

#include "error.h"
#include "iter.h"
#include "token.h"
#include "version.h"

namespace tollgate {

// One node of a parsed selector. Operands of not/any/all are linked in
// source order: `first` names the first, each operand's `next` the one
// after it.
struct ExprNode {
  enum class Kind : uint8_t {
    Stable,
    Beta,
    Nightly,
    NightlyDate,    // date
    Since,          // bound
    Before,         // bound
    StableRelease,  // release
    Not,            // one operand
    Any,            // operands, possibly none
    All,            // operands, possibly none
  };
  Kind kind = Kind::Stable;
  uint32_t first = NO_INDEX;
  uint32_t next = NO_INDEX;
  Date date;
  Bound bound;
  Release release;
};

// One parsed selector: the index of its root node in an `Exprs`.
struct Expr {
  uint32_t index = NO_INDEX;
};

// The nodes of the selectors of one macro call (or one tool's file),
// released together.
class Exprs {
 public:
  // The node `expr` names; a neutral `Stable` node when it names none.
  const ExprNode& node(Expr expr) const;
  // A new node; an out-of-memory fault when it cannot be had.
  Result<Expr> add(const ExprNode& node);
  // Links `operand` as the last operand of `parent`, after `last` (the
  // previous last operand, or no node).
  void link(Expr parent, Expr last, Expr operand);
  uint32_t size() const { return nodes_.size(); }

 private:
  Vec<ExprNode> nodes_;
  ExprNode neutral_;
};

// Whether the selector holds for `version`. Descends one level per nested
// not/any/all, so a tree from expr::parse is evaluated within
// expr::MAX_DEPTH levels.
bool eval(const Exprs& exprs, Expr expr, Version version);

namespace expr {

// How deep not/any/all may nest. Far above any real selector, and low enough
// that parsing and evaluating never exhaust the stack.
inline constexpr int MAX_DEPTH = 256;

// Reads one selector, within `depth` not/any/all; whatever follows it stays
// in the cursor. A not/any/all that would nest deeper than MAX_DEPTH fails at
// its keyword with "selector nested too deeply, the limit is 256 levels".
Result<Expr> parse(IterImpl& cursor, Exprs& exprs, int depth = 0);

struct Form;

// Reads the form `form` names, its keyword (already taken) given, from the
// cursor just after it; `depth` counts the not/any/all around what it reads,
// itself included.
using FormReader = Result<Expr> (*)(const Form& form, Keyword keyword,
                                    IterImpl& cursor, Exprs& exprs, int depth);

// One selector keyword: the node it makes, whether it nests (and so counts
// against MAX_DEPTH), and its reader.
struct Form {
  Str name;
  ExprNode::Kind kind;
  bool nests;
  FormReader read;
};

// The readers, one per shape of form: a keyword alone, a keyword with a
// value, a keyword with selectors.
Result<Expr> read_bare(const Form&, Keyword, IterImpl&, Exprs&, int);
Result<Expr> read_value(const Form&, Keyword, IterImpl&, Exprs&, int);
Result<Expr> read_operands(const Form&, Keyword, IterImpl&, Exprs&, int);

// Every selector keyword, in the order the selector attributes are numbered
// (the first entries of the macro table).
inline constexpr uint32_t FORM_COUNT = 8;
inline constexpr Form FORMS[FORM_COUNT] = {
    {"stable", ExprNode::Kind::Stable, false, read_value},
    {"beta", ExprNode::Kind::Beta, false, read_bare},
    {"nightly", ExprNode::Kind::Nightly, false, read_value},
    {"since", ExprNode::Kind::Since, false, read_value},
    {"before", ExprNode::Kind::Before, false, read_value},
    {"not", ExprNode::Kind::Not, true, read_operands},
    {"any", ExprNode::Kind::Any, true, read_operands},
    {"all", ExprNode::Kind::All, true, read_operands},
};

// Reads `form` as the outermost selector, with `keyword` (already taken)
// and the cursor just after it: a not/any/all counts as one level.
Result<Expr> parse_form(const Form& form, Keyword keyword, IterImpl& cursor,
                        Exprs& exprs);

}  // namespace expr
}  // namespace tollgate
