/* The C interface between the Rust plug-in and the C++ core.
 *
 * One macro call is one tollgate_invoke, sometimes two: the Rust side hands
 * over the arguments flattened into tokens, and the item as one handle of
 * its own; the core answers with a flat list of operations that the Rust
 * side replays into a proc_macro::TokenStream. When the core needs the
 * item's top level, it answers with that request alone, and the Rust side
 * calls again with it given. Everything is plain C: no function calls back,
 * throws or unwinds. */
#ifndef TOLLGATE_BRIDGE_H
#define TOLLGATE_BRIDGE_H

#include "c_library.h"

#ifdef __cplusplus
#define TOLLGATE_NOEXCEPT noexcept
extern "C" {
#else
#define TOLLGATE_NOEXCEPT
#endif

/* Handles name trees and streams of the Rust side; 0 names nothing. Span
 * ids are 0 for the call site, else the handle of the tree whose span it
 * is. */
typedef uint32_t tollgate_handle;
typedef uint32_t tollgate_span;

/* The entries of the declaration table, as tollgate_invoke numbers them. */
enum {
  TOLLGATE_MACRO_STABLE = 0,
  TOLLGATE_MACRO_BETA = 1,
  TOLLGATE_MACRO_NIGHTLY = 2,
  TOLLGATE_MACRO_SINCE = 3,
  TOLLGATE_MACRO_BEFORE = 4,
  TOLLGATE_MACRO_NOT = 5,
  TOLLGATE_MACRO_ANY = 6,
  TOLLGATE_MACRO_ALL = 7,
  TOLLGATE_MACRO_ATTR = 8,
  TOLLGATE_MACRO_CFG = 9,
  TOLLGATE_MACRO_COUNT = 10
};

/* Kinds of tollgate_token. A stream is its trees in order, each group's
 * contents after its OPEN and up to the CLOSE that matches it. */
enum {
  TOLLGATE_TOKEN_OPEN = 0, /* a group, its contents following */
  TOLLGATE_TOKEN_IDENT = 1,
  TOLLGATE_TOKEN_PUNCT = 2,
  TOLLGATE_TOKEN_LITERAL = 3,
  TOLLGATE_TOKEN_CLOSE = 4, /* the end of the innermost open group */
  TOLLGATE_TOKEN_GROUP = 5  /* a group whose contents are not given */
};

/* Delimiters, as proc_macro::Delimiter. */
enum {
  TOLLGATE_DELIMITER_PARENTHESIS = 0,
  TOLLGATE_DELIMITER_BRACE = 1,
  TOLLGATE_DELIMITER_BRACKET = 2,
  TOLLGATE_DELIMITER_NONE = 3
};

/* Spacing, as proc_macro::Spacing. */
enum { TOLLGATE_SPACING_JOINT = 0, TOLLGATE_SPACING_ALONE = 1 };

/* One token of a flattened stream, and, as tollgate_op, one step of
 * rebuilding the expansion: the same record both ways. */
typedef struct tollgate_token {
  uint8_t kind;      /* TOLLGATE_TOKEN_*, or TOLLGATE_OP_* */
  uint8_t delimiter; /* groups */
  uint8_t spacing;   /* puncts */
  uint8_t reserved;
  uint32_t ch;        /* puncts: the character */
  tollgate_span span; /* ops: the span id of a tree the core made */
  /* A token's tree, to hand it back unchanged, and its span id; an op's
   * host tree or stream. */
  tollgate_handle handle;
  const char* text; /* UTF-8: an ident's or literal's text form; an op's, as
                     * its kind says */
  size_t text_len;
} tollgate_token;
typedef tollgate_token tollgate_op;

/* What one tollgate_invoke is given. Every pointer stays valid until it
 * returns. */
typedef struct tollgate_input {
  const tollgate_token* args; /* every level */
  size_t args_len;
  /* The item's top level, invisible groups opened at any depth and every
   * other group not: given once the core asked for it. */
  const tollgate_token* item_level;
  size_t item_level_len;
  tollgate_handle item; /* 0 for the function-like macro */
  uint8_t has_item_level;
  uint8_t reserved;
  uint16_t reserved2;
} tollgate_input;

/* Kinds of tollgate_op. */
enum {
  TOLLGATE_OP_HOST_STREAM = 0,    /* handle: a host stream, spliced whole */
  TOLLGATE_OP_HOST_TREE = 1,      /* handle: a host tree, unchanged */
  TOLLGATE_OP_IDENT = 2,          /* text, span */
  TOLLGATE_OP_PUNCT = 3,          /* ch, spacing, span */
  TOLLGATE_OP_LITERAL_STRING = 4, /* text is the string's value; span */
  TOLLGATE_OP_GROUP_BEGIN = 5,    /* delimiter, span; trees until GROUP_END */
  TOLLGATE_OP_GROUP_END = 6,
  TOLLGATE_OP_FAULT = 7,     /* text: the message; the only op of its output */
  TOLLGATE_OP_NEED_ITEM = 8, /* call again with the item's top level given */
  /* `#[allow(clippy::incompatible_msrv)]`, every token at the call site:
   * `#` alone, then a bracket group of `allow` and a parenthesis group of
   * `clippy`, `:` joint, `:` alone, `incompatible_msrv` */
  TOLLGATE_OP_LINT_ALLOWANCE = 9
};

/* The expansion of one call, owned by the core until tollgate_output_free:
 * one block holding the ops and the texts they point into. */
typedef struct tollgate_output tollgate_output;

/* Runs entry `index` of the declaration table on `input`. Returns NULL only
 * when not even the output could be allocated. */
tollgate_output* tollgate_invoke(uint32_t index,
                                 const tollgate_input* input) TOLLGATE_NOEXCEPT;

/* The operations of a non-NULL `output`, in order; valid until it is
 * freed. */
const tollgate_op* tollgate_output_ops(const tollgate_output* output,
                                       size_t* count) TOLLGATE_NOEXCEPT;

/* Releases `output`; NULL is allowed. */
void tollgate_output_free(tollgate_output* output) TOLLGATE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TOLLGATE_BRIDGE_H */
