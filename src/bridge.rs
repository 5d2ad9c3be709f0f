//! The Rust half of the bridge to the C++ core (src/bridge.h is the other).
//!
//! One macro call is one `tollgate_invoke`, or two when the core asks for
//! more. The arguments go over flattened into tokens in one pass; the item
//! goes as one handle, and its top level only when the core asks for it (to
//! insert `const`). The core answers with a flat list of operations.
//! Untouched input comes back by handle, so rustc gets its own token
//! objects, spans included; new tokens are made here with proc_macro's
//! constructors. Nothing calls back from the core, and nothing unwinds
//! across the boundary.
//!
//! Every proc_macro operation on a stream or a group is a call into the
//! compiler, so the context does as few as it can: a tree is registered as
//! it is, its span is asked for only when a token carries it, and input goes
//! back into the output by move, not by clone.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::mem;
use std::os::raw::c_char;
use std::ptr;
use std::slice;
use std::str;

// The entries of the core's declaration table (bridge.h numbers them).
pub(crate) const TOLLGATE_MACRO_STABLE: u32 = 0;
pub(crate) const TOLLGATE_MACRO_BETA: u32 = 1;
pub(crate) const TOLLGATE_MACRO_NIGHTLY: u32 = 2;
pub(crate) const TOLLGATE_MACRO_SINCE: u32 = 3;
pub(crate) const TOLLGATE_MACRO_BEFORE: u32 = 4;
pub(crate) const TOLLGATE_MACRO_NOT: u32 = 5;
pub(crate) const TOLLGATE_MACRO_ANY: u32 = 6;
pub(crate) const TOLLGATE_MACRO_ALL: u32 = 7;
pub(crate) const TOLLGATE_MACRO_ATTR: u32 = 8;
pub(crate) const TOLLGATE_MACRO_CFG: u32 = 9;

const TOKEN_OPEN: u8 = 0;
const TOKEN_IDENT: u8 = 1;
const TOKEN_PUNCT: u8 = 2;
const TOKEN_LITERAL: u8 = 3;
const TOKEN_CLOSE: u8 = 4;
const TOKEN_GROUP: u8 = 5;

const DELIMITER_PARENTHESIS: u8 = 0;
const DELIMITER_BRACE: u8 = 1;
const DELIMITER_BRACKET: u8 = 2;
const DELIMITER_NONE: u8 = 3;

const SPACING_JOINT: u8 = 0;
const SPACING_ALONE: u8 = 1;

const OP_HOST_STREAM: u8 = 0;
const OP_HOST_TREE: u8 = 1;
const OP_IDENT: u8 = 2;
const OP_PUNCT: u8 = 3;
const OP_LITERAL_STRING: u8 = 4;
const OP_GROUP_BEGIN: u8 = 5;
const OP_GROUP_END: u8 = 6;
const OP_FAULT: u8 = 7;
const OP_NEED_ITEM: u8 = 8;
const OP_LINT_ALLOWANCE: u8 = 9;

/// `tollgate_token`: one token of a flattened stream, and, as `Op`, one
/// step of rebuilding the expansion.
#[repr(C)]
struct Token {
    kind: u8,
    delimiter: u8,
    spacing: u8,
    reserved: u8,
    ch: u32,
    span: u32,
    handle: u32,
    text: *const c_char,
    text_len: usize,
}

/// `tollgate_op`: the same record.
type Op = Token;

/// `tollgate_input`: what one `tollgate_invoke` is given.
#[repr(C)]
struct Input {
    args: *const Token,
    args_len: usize,
    item_level: *const Token,
    item_level_len: usize,
    item: u32,
    has_item_level: u8,
    reserved: u8,
    reserved2: u16,
}

/// `tollgate_output`, owned by the core.
#[repr(C)]
struct Output {
    _opaque: [u8; 0],
}

extern "C" {
    fn tollgate_invoke(index: u32, input: *const Input) -> *mut Output;
    fn tollgate_output_ops(output: *const Output, count: *mut usize) -> *const Op;
    fn tollgate_output_free(output: *mut Output);
}

/// Runs entry `index` of the core's declaration table on an attribute's
/// arguments and item, or (with no item) on a function-like macro's input.
pub(crate) fn invoke(index: u32, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    let mut context = Context::new();
    let mut args_tokens = Vec::new();
    context.flatten(args, true, &mut args_tokens);
    let item = match item {
        Some(item) => context.add(Entry::Stream(item)),
        None => 0,
    };
    let mut item_level = Vec::new();
    let mut input = Input {
        args: args_tokens.as_ptr(),
        args_len: args_tokens.len(),
        item_level: ptr::null(),
        item_level_len: 0,
        item,
        has_item_level: 0,
        reserved: 0,
        reserved2: 0,
    };
    loop {
        // SAFETY: the input and every buffer it points to outlive the call.
        let output = OutputGuard(unsafe { tollgate_invoke(index, &input) });
        if output.0.is_null() {
            fail("out of memory while expanding the macro");
        }
        let mut count = 0;
        // SAFETY: a non-null output holds `count` ops until it is freed.
        let ops = unsafe {
            let ops = tollgate_output_ops(output.0, &mut count);
            if count == 0 {
                &[]
            } else {
                slice::from_raw_parts(ops, count)
            }
        };
        // A request is the only op of its output, and each is made once.
        match ops.first() {
            Some(op) if op.kind == OP_NEED_ITEM && input.has_item_level == 0 => {
                let stream = context.take_stream(item);
                context.flatten(stream, false, &mut item_level);
                input.item_level = item_level.as_ptr();
                input.item_level_len = item_level.len();
                input.has_item_level = 1;
            }
            _ => return context.rebuild(ops),
        }
    }
}

/// Ends the macro call with `message` as a panic, which rustc reports at the
/// call. Every failure comes here: one `panic!` and its formatting compiled.
fn fail(message: &str) -> ! {
    panic!("{}", message)
}

/// Frees the core's output however this call ends.
struct OutputGuard(*mut Output);

impl Drop for OutputGuard {
    fn drop(&mut self) {
        // SAFETY: the pointer came from tollgate_invoke and is freed once.
        unsafe { tollgate_output_free(self.0) }
    }
}

/// What a handle names, or a level of the group stacks of `flatten` and
/// `rebuild`.
enum Entry {
    Stream(TokenStream),
    /// A tree and, for an ident or a literal, the text the core reads in
    /// place: its heap buffer does not move when the entries grow.
    Tree {
        tree: TokenTree,
        _text: String,
    },
    /// A tree or stream moved out; its span is kept for the tokens that may
    /// still carry it.
    Moved(Span),
    /// A group whose trees `flatten` is reading: its stack holds entries
    /// too, so one vector type is compiled for both.
    Reading(proc_macro::token_stream::IntoIter),
    /// A group `rebuild` has open, with what it set aside of the group
    /// around it, on its stack likewise.
    Open(Level),
}

/// Everything one call has shown the core. Handle `h` names entry `h - 1`
/// (0 names nothing); span id `h` is the span of the tree of handle `h`, and
/// 0 the call site.
struct Context {
    entries: Vec<Entry>,
    call_site: Span,
}

fn delimiter_from(code: u8) -> Delimiter {
    match code {
        DELIMITER_PARENTHESIS => Delimiter::Parenthesis,
        DELIMITER_BRACE => Delimiter::Brace,
        DELIMITER_BRACKET => Delimiter::Bracket,
        _ => Delimiter::None,
    }
}

fn spacing_code(spacing: Spacing) -> u8 {
    match spacing {
        Spacing::Joint => SPACING_JOINT,
        _ => SPACING_ALONE,
    }
}

fn spacing_from(code: u8) -> Spacing {
    if code == SPACING_JOINT {
        Spacing::Joint
    } else {
        Spacing::Alone
    }
}

/// The text an op points to; the core writes UTF-8.
fn text_of(op: &Op) -> &str {
    if op.text_len == 0 {
        return "";
    }
    // SAFETY: the core points at `text_len` bytes that live as long as the
    // output, which outlives the ops borrowed from it.
    let bytes = unsafe { slice::from_raw_parts(op.text as *const u8, op.text_len) };
    match str::from_utf8(bytes) {
        Ok(text) => text,
        Err(_) => fail("the core writes UTF-8"),
    }
}

fn blank_token(kind: u8) -> Token {
    Token {
        kind,
        delimiter: DELIMITER_NONE,
        spacing: SPACING_ALONE,
        reserved: 0,
        ch: 0,
        span: 0,
        handle: 0,
        text: ptr::null(),
        text_len: 0,
    }
}

fn tree_span(tree: &TokenTree) -> Span {
    match tree {
        TokenTree::Group(group) => group.span(),
        TokenTree::Ident(ident) => ident.span(),
        TokenTree::Punct(punct) => punct.span(),
        TokenTree::Literal(literal) => literal.span(),
    }
}

impl Context {
    fn new() -> Context {
        Context {
            entries: Vec::with_capacity(16),
            call_site: Span::call_site(),
        }
    }

    fn add(&mut self, entry: Entry) -> u32 {
        self.entries.push(entry);
        let handle = self.entries.len();
        if handle > u32::MAX as usize {
            fail("more than 4294967295 handles in one macro call");
        }
        handle as u32
    }

    // Plain code on purpose here and in the other per-tree paths: users
    // build the plug-in unoptimised, where every closure and adaptor costs.
    fn entry(&mut self, handle: u32) -> &mut Entry {
        match self.entries.get_mut((handle as usize).wrapping_sub(1)) {
            Some(entry) => entry,
            None => fail("the core names a handle it was given"),
        }
    }

    /// The trees of `stream` as tokens, each registered under a handle of
    /// its own, in one pass and without recursion: the contents of every
    /// group with `all_groups`, else of invisible groups alone, at any depth.
    fn flatten(&mut self, stream: TokenStream, all_groups: bool, tokens: &mut Vec<Token>) {
        // The top level apart from the open groups: a stream with none
        // allocates no stack.
        let mut top = stream.into_iter();
        let mut open: Vec<Entry> = Vec::new();
        loop {
            // Only `Reading` entries go on this stack.
            let next = match open.last_mut() {
                Some(Entry::Reading(level)) => level.next(),
                _ => top.next(),
            };
            let tree = match next {
                Some(tree) => tree,
                None => match open.pop() {
                    Some(_) => {
                        tokens.push(blank_token(TOKEN_CLOSE));
                        continue;
                    }
                    None => break,
                },
            };
            let mut token = blank_token(TOKEN_LITERAL);
            match &tree {
                TokenTree::Group(group) => {
                    // bridge.h numbers the delimiters in proc_macro's order (a
                    // test checks it): a cast, not a function to compile.
                    token.delimiter = group.delimiter() as u8;
                    if all_groups || token.delimiter == DELIMITER_NONE {
                        token.kind = TOKEN_OPEN;
                        open.push(Entry::Reading(group.stream().into_iter()));
                    } else {
                        token.kind = TOKEN_GROUP;
                    }
                }
                TokenTree::Ident(_) => token.kind = TOKEN_IDENT,
                TokenTree::Punct(punct) => {
                    token.kind = TOKEN_PUNCT;
                    token.ch = u32::from(punct.as_char());
                    token.spacing = spacing_code(punct.spacing());
                }
                TokenTree::Literal(_) => {}
            }
            // The text form of an ident or a literal (Display on the tree:
            // one instance for both).
            let text = if token.kind == TOKEN_IDENT || token.kind == TOKEN_LITERAL {
                format!("{}", tree)
            } else {
                String::new()
            };
            token.text = text.as_ptr() as *const c_char;
            token.text_len = text.len();
            token.handle = self.add(Entry::Tree { tree, _text: text });
            tokens.push(token);
        }
    }

    fn span(&mut self, id: u32) -> Span {
        if id == 0 {
            return self.call_site;
        }
        match self.entry(id) {
            Entry::Tree { tree, .. } => tree_span(tree),
            Entry::Moved(span) => *span,
            _ => fail("the core names a span it was given"),
        }
    }

    /// The tree of `handle`, moved out: the core hands each tree back once.
    fn take_tree(&mut self, handle: u32) -> TokenTree {
        let entry = self.entry(handle);
        if let Entry::Tree { tree, .. } = entry {
            let span = tree_span(tree);
            if let Entry::Tree { tree, .. } = mem::replace(entry, Entry::Moved(span)) {
                return tree;
            }
        }
        fail("the core hands back a tree once")
    }

    /// The stream of `handle`, moved out: the core reads or hands back each
    /// stream once.
    fn take_stream(&mut self, handle: u32) -> TokenStream {
        let call_site = self.call_site;
        match mem::replace(self.entry(handle), Entry::Moved(call_site)) {
            Entry::Stream(stream) => stream,
            _ => fail("the core hands back a stream once"),
        }
    }

    /// Replays the core's operations. The trees of each open group gather on
    /// a list of their own, what the groups around it hold set aside, and
    /// join its stream at its end or where a stream is spliced in: no
    /// recursion, however deep the core nests them, and one call into the
    /// compiler per run of trees or splice, none for an empty group.
    fn rebuild(&mut self, ops: &[Op]) -> TokenStream {
        // The trees of the innermost open group (the top level's while
        // none is) not yet in its stream, and that stream. The groups
        // around it wait on `open`, which holds `Open` entries alone.
        let mut trees: Vec<TokenTree> = Vec::new();
        let mut stream = TokenStream::new();
        let mut open: Vec<Entry> = Vec::new();
        for op in ops {
            let tree = match op.kind {
                OP_HOST_STREAM => {
                    stream.extend(mem::take(&mut trees));
                    stream.extend(Some(self.take_stream(op.handle)));
                    continue;
                }
                OP_HOST_TREE => self.take_tree(op.handle),
                OP_IDENT => TokenTree::Ident(Ident::new(text_of(op), self.span(op.span))),
                OP_PUNCT => {
                    if op.ch > 0x7f {
                        fail("the core writes ASCII punctuation");
                    }
                    let ch = char::from(op.ch as u8);
                    let mut punct = Punct::new(ch, spacing_from(op.spacing));
                    punct.set_span(self.span(op.span));
                    TokenTree::Punct(punct)
                }
                OP_LITERAL_STRING => {
                    let mut literal = Literal::string(text_of(op));
                    literal.set_span(self.span(op.span));
                    TokenTree::Literal(literal)
                }
                OP_GROUP_BEGIN => {
                    open.push(Entry::Open(Level {
                        delimiter: delimiter_from(op.delimiter),
                        span: self.span(op.span),
                        trees: mem::take(&mut trees),
                        stream: mem::replace(&mut stream, TokenStream::new()),
                    }));
                    continue;
                }
                OP_GROUP_END => {
                    let level = match open.pop() {
                        Some(Entry::Open(level)) => level,
                        _ => fail("the core closes only groups it opened"),
                    };
                    let mut contents = mem::replace(&mut stream, level.stream);
                    contents.extend(mem::replace(&mut trees, level.trees));
                    let mut group = Group::new(level.delimiter, contents);
                    group.set_span(level.span);
                    TokenTree::Group(group)
                }
                OP_LINT_ALLOWANCE => {
                    trees.push(TokenTree::Punct(Punct::new('#', Spacing::Alone)));
                    self.lint_allowance()
                }
                OP_FAULT => fail(text_of(op)),
                _ => fail("the core wrote an unknown operation"),
            };
            trees.push(tree);
        }
        stream.extend(trees);
        stream
    }

    /// The bracket group of `#[allow(clippy::incompatible_msrv)]` as
    /// bridge.h describes it, every token at the call site. Pushed one by
    /// one: `vec!` costs the plug-in's compile more.
    #[allow(clippy::vec_init_then_push)]
    fn lint_allowance(&self) -> TokenTree {
        let mut trees = Vec::new();
        trees.push(TokenTree::Ident(Ident::new("clippy", self.call_site)));
        trees.push(TokenTree::Punct(Punct::new(':', Spacing::Joint)));
        trees.push(TokenTree::Punct(Punct::new(':', Spacing::Alone)));
        trees.push(TokenTree::Ident(Ident::new(
            "incompatible_msrv",
            self.call_site,
        )));
        let mut lint = TokenStream::new();
        lint.extend(trees);
        let mut trees = Vec::new();
        trees.push(TokenTree::Ident(Ident::new("allow", self.call_site)));
        trees.push(TokenTree::Group(Group::new(Delimiter::Parenthesis, lint)));
        let mut allow = TokenStream::new();
        allow.extend(trees);
        TokenTree::Group(Group::new(Delimiter::Bracket, allow))
    }
}

/// A group being rebuilt: its delimiter and span, and the trees and stream
/// of the group around it, set aside until it ends.
struct Level {
    delimiter: Delimiter,
    span: Span,
    trees: Vec<TokenTree>,
    stream: TokenStream,
}

// In a file of its own, which a build without tests never reads.
#[cfg(test)]
mod tests;
