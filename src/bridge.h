/* The C interface between the Rust plug-in and the C++ core.
 *
 * One macro call is one tollgate_invoke. The Rust side registers the call's
 * input streams as handles in a context of its own and passes callbacks that
 * read them one level at a time; the core answers with a flat list of
 * operations that the Rust side replays into a proc_macro::TokenStream.
 * Everything is plain C: no function here throws or unwinds, and no callback
 * may unwind into the core. */
#ifndef TOLLGATE_BRIDGE_H
#define TOLLGATE_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define TOLLGATE_NOEXCEPT noexcept
extern "C" {
#else
#define TOLLGATE_NOEXCEPT
#endif

/* Handles name trees and streams of the Rust side's context; 0 names
 * nothing. Span ids are 0 for the call site, else the handle of the tree
 * whose span it is. */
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

/* Kinds of tollgate_tree. */
enum {
  TOLLGATE_TREE_GROUP = 0,
  TOLLGATE_TREE_IDENT = 1,
  TOLLGATE_TREE_PUNCT = 2,
  TOLLGATE_TREE_LITERAL = 3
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

/* One top-level tree of a host stream, as the Rust side describes it. */
typedef struct tollgate_tree {
  uint8_t kind;      /* TOLLGATE_TREE_* */
  uint8_t delimiter; /* groups */
  uint8_t spacing;   /* puncts */
  uint8_t reserved;
  uint32_t ch;            /* puncts: the character */
  tollgate_span span;     /* every kind */
  tollgate_handle tree;   /* the tree itself, to hand it back unchanged */
  tollgate_handle stream; /* groups: the contents, as a stream handle */
  uint32_t reserved2;
  const char* text; /* idents and literals: the text form, UTF-8, kept for
                       the whole call */
  size_t text_len;
} tollgate_tree;

/* What the core may ask of the Rust side during one call. An array of
 * records returned by `expand` stays valid until the next callback; every
 * text (tree texts, the value of `var`) stays valid until tollgate_invoke
 * returns. No callback unwinds. */
typedef struct tollgate_host {
  void* ctx;
  /* The top-level trees of `stream`: *count records, one level deep. */
  const tollgate_tree* (*expand)(void* ctx, tollgate_handle stream,
                                 size_t* count)TOLLGATE_NOEXCEPT;
  /* Nonzero when `stream` holds no tree. */
  int (*is_empty)(void* ctx, tollgate_handle stream) TOLLGATE_NOEXCEPT;
  /* Nonzero when the variable is set to valid UTF-8, with its value in
   * *value and *value_len. */
  int (*var)(void* ctx, const char* name, size_t name_len, const char** value,
             size_t* value_len) TOLLGATE_NOEXCEPT;
  /* Whole seconds since the Unix epoch, UTC; negative before it. */
  int64_t (*unix_seconds)(void* ctx) TOLLGATE_NOEXCEPT;
} tollgate_host;

/* Kinds of tollgate_op. */
enum {
  TOLLGATE_OP_HOST_STREAM = 0,    /* handle: a host stream, spliced whole */
  TOLLGATE_OP_HOST_TREE = 1,      /* handle: a host tree, unchanged */
  TOLLGATE_OP_IDENT = 2,          /* text, span */
  TOLLGATE_OP_PUNCT = 3,          /* ch, spacing, span */
  TOLLGATE_OP_LITERAL_STRING = 4, /* text is the string's value; span */
  TOLLGATE_OP_GROUP_BEGIN = 5,    /* delimiter, span; trees until GROUP_END */
  TOLLGATE_OP_GROUP_END = 6,
  TOLLGATE_OP_FAULT = 7 /* text: the message; the only op of its output */
};

/* One step of rebuilding the expansion. */
typedef struct tollgate_op {
  uint8_t kind; /* TOLLGATE_OP_* */
  uint8_t delimiter;
  uint8_t spacing;
  uint8_t reserved;
  uint32_t ch;
  tollgate_span span;
  tollgate_handle handle;
  const char* text;
  size_t text_len;
} tollgate_op;

/* The expansion of one call, owned by the core until tollgate_output_free:
 * one block holding the ops and the texts they point into. */
typedef struct tollgate_output tollgate_output;

/* Runs entry `index` of the declaration table on the host streams `args` and
 * `item` (`item` is ignored by the function-like macro). Returns NULL only
 * when not even the output could be allocated. */
tollgate_output* tollgate_invoke(uint32_t index, tollgate_handle args,
                                 tollgate_handle item,
                                 const tollgate_host* host) TOLLGATE_NOEXCEPT;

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
