//! The Rust half of the bridge to the C++ core (src/bridge.h is the other).
//!
//! One macro call is one `tollgate_invoke`. The call's input streams become
//! handles in a [`Context`]; the core reads them through callbacks, one level
//! at a time and only as far as it looks, and answers with a flat list of
//! operations. Untouched input comes back by handle, so rustc gets its own
//! token objects, spans included; new tokens are made here with proc_macro's
//! constructors. Nothing unwinds across the boundary in either direction.
//!
//! Every proc_macro operation on a stream or a group is a call into the
//! compiler, so the context does as few as it can: a tree is registered as it
//! is, its span and a group's contents are asked for only when the core
//! needs them, and input goes back into the output by move, not by clone.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::any::Any;
use std::ffi::c_void;
use std::mem;
use std::os::raw::{c_char, c_int};
use std::panic::{self, AssertUnwindSafe};
use std::ptr;
use std::slice;
use std::str;
use std::time::{SystemTime, UNIX_EPOCH};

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

const TREE_GROUP: u8 = 0;
const TREE_IDENT: u8 = 1;
const TREE_PUNCT: u8 = 2;
const TREE_LITERAL: u8 = 3;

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

/// `tollgate_tree`: one top-level tree of a stream the core asked for.
#[repr(C)]
struct TreeRecord {
    kind: u8,
    delimiter: u8,
    spacing: u8,
    reserved: u8,
    ch: u32,
    span: u32,
    tree: u32,
    stream: u32,
    reserved2: u32,
    text: *const c_char,
    text_len: usize,
}

/// `tollgate_host`: the callbacks the core calls during one invocation.
#[repr(C)]
struct HostCallbacks {
    ctx: *mut c_void,
    expand: extern "C" fn(*mut c_void, u32, *mut usize) -> *const TreeRecord,
    is_empty: extern "C" fn(*mut c_void, u32) -> c_int,
    var: extern "C" fn(*mut c_void, *const c_char, usize, *mut *const c_char, *mut usize) -> c_int,
    unix_seconds: extern "C" fn(*mut c_void) -> i64,
}

/// `tollgate_op`: one step of rebuilding the expansion.
#[repr(C)]
struct Op {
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

/// `tollgate_output`, owned by the core.
#[repr(C)]
struct Output {
    _opaque: [u8; 0],
}

// The same sizes src/bridge.cpp asserts, field by field, for the C layout.
const _: () = assert!(mem::size_of::<TreeRecord>() == 24 + 2 * mem::size_of::<usize>());
const _: () = assert!(mem::align_of::<TreeRecord>() == mem::align_of::<usize>());
const _: () = assert!(mem::size_of::<Op>() == 16 + 2 * mem::size_of::<usize>());
const _: () = assert!(mem::align_of::<Op>() == mem::align_of::<usize>());
const _: () = assert!(mem::size_of::<HostCallbacks>() == 5 * mem::size_of::<usize>());

extern "C" {
    fn tollgate_invoke(index: u32, args: u32, item: u32, host: *const HostCallbacks)
        -> *mut Output;
    fn tollgate_output_ops(output: *const Output, count: *mut usize) -> *const Op;
    fn tollgate_output_free(output: *mut Output);
}

/// Runs entry `index` of the core's declaration table on an attribute's
/// arguments and item, or (with no item) on a function-like macro's input.
pub(crate) fn invoke(index: u32, args: TokenStream, item: Option<TokenStream>) -> TokenStream {
    let mut context = Context::new();
    let args = context.add(Entry::Stream(args));
    let item = item.map_or(0, |item| context.add(Entry::Stream(item)));
    let callbacks = HostCallbacks {
        ctx: &mut context as *mut Context as *mut c_void,
        expand,
        is_empty,
        var,
        unix_seconds,
    };
    // SAFETY: the callbacks and the context they point to outlive the call,
    // and nothing else touches the context until it returns.
    let output = OutputGuard(unsafe { tollgate_invoke(index, args, item, &callbacks) });
    if let Some(payload) = context.panic.take() {
        panic::resume_unwind(payload);
    }
    if output.0.is_null() {
        panic!("out of memory while expanding the macro");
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
    context.rebuild(ops)
}

/// A stream being rebuilt. Trees gather in a list and become a stream in one
/// call; streams spliced in between are joined in one more.
#[derive(Default)]
struct Pending {
    pieces: Vec<TokenStream>,
    trees: Vec<TokenTree>,
}

impl Pending {
    /// Appends a whole stream after the trees gathered so far.
    fn splice(&mut self, stream: TokenStream) {
        self.flush();
        self.pieces.push(stream);
    }

    fn flush(&mut self) {
        if !self.trees.is_empty() {
            self.pieces.push(self.trees.drain(..).collect());
        }
    }

    fn finish(mut self) -> TokenStream {
        if self.pieces.is_empty() {
            return self.trees.into_iter().collect();
        }
        self.flush();
        if self.pieces.len() == 1 {
            return self.pieces.pop().unwrap_or_default();
        }
        self.pieces.into_iter().collect()
    }
}

/// Frees the core's output however this call ends.
struct OutputGuard(*mut Output);

impl Drop for OutputGuard {
    fn drop(&mut self) {
        // SAFETY: the pointer came from tollgate_invoke and is freed once.
        unsafe { tollgate_output_free(self.0) }
    }
}

/// What a handle names.
enum Entry {
    Stream(TokenStream),
    Tree(TokenTree),
    /// A stream read by `expand`: its trees are the `len` entries from
    /// handle `first` on.
    Read {
        first: u32,
        len: u32,
    },
    /// A tree moved into the output; its span is kept for the tokens that
    /// may still carry it.
    Moved(Span),
}

/// Everything one call has shown the core. Handle `h` names entry `h - 1`
/// (0 names nothing); span id `h` is the span of the tree of handle `h`, and
/// 0 the call site.
struct Context {
    entries: Vec<Entry>,
    /// The last answer of `expand`.
    records: Vec<TreeRecord>,
    /// Every text the core was shown, alive until the call returns.
    texts: Vec<String>,
    /// Asked of the compiler once, when first needed.
    call_site: Option<Span>,
    /// A panic caught in a callback, resumed once the core has returned.
    panic: Option<Box<dyn Any + Send>>,
}

fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => DELIMITER_PARENTHESIS,
        Delimiter::Brace => DELIMITER_BRACE,
        Delimiter::Bracket => DELIMITER_BRACKET,
        Delimiter::None => DELIMITER_NONE,
    }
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
    str::from_utf8(bytes).expect("the core writes UTF-8")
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
            records: Vec::new(),
            texts: Vec::new(),
            call_site: None,
            panic: None,
        }
    }

    fn add(&mut self, entry: Entry) -> u32 {
        self.entries.push(entry);
        u32::try_from(self.entries.len()).expect("more than 4294967295 handles in one macro call")
    }

    // Plain code on purpose here and in the other per-tree paths: users
    // build the plug-in unoptimised, where every closure and adaptor costs.
    fn entry(&mut self, handle: u32) -> &mut Entry {
        match self.entries.get_mut((handle as usize).wrapping_sub(1)) {
            Some(entry) => entry,
            None => panic!("the core names a handle it was given"),
        }
    }

    /// A stream or a group's contents; a group is asked for them only now.
    fn contents(&mut self, handle: u32) -> TokenStream {
        let entry = self.entry(handle);
        match entry {
            Entry::Stream(stream) => mem::take(stream),
            Entry::Tree(TokenTree::Group(group)) => group.stream(),
            _ => panic!("the core reads a stream once"),
        }
    }

    fn is_empty(&mut self, handle: u32) -> bool {
        match self.entry(handle) {
            Entry::Stream(stream) => stream.is_empty(),
            Entry::Tree(TokenTree::Group(group)) => group.stream().is_empty(),
            Entry::Read { len, .. } => *len == 0,
            _ => panic!("the core asks about a stream it was given"),
        }
    }

    /// The top-level trees of `handle`, each registered under a handle of
    /// its own, in order. A stream is moved out of its entry as it is read.
    fn expand(&mut self, handle: u32) -> &[TreeRecord] {
        let stream = self.contents(handle);
        let first = u32::try_from(self.entries.len() + 1).expect("too many handles");
        self.records.clear();
        for tree in stream {
            let record = self.record(&tree);
            let tree_handle = self.add(Entry::Tree(tree));
            self.records.push(TreeRecord {
                span: tree_handle,
                tree: tree_handle,
                stream: if record.kind == TREE_GROUP {
                    tree_handle
                } else {
                    0
                },
                ..record
            });
        }
        let len = self.records.len() as u32;
        if let Entry::Stream(_) = self.entry(handle) {
            *self.entry(handle) = Entry::Read { first, len };
        }
        &self.records
    }

    fn record(&mut self, tree: &TokenTree) -> TreeRecord {
        let mut record = TreeRecord {
            kind: TREE_LITERAL,
            delimiter: DELIMITER_NONE,
            spacing: SPACING_ALONE,
            reserved: 0,
            ch: 0,
            span: 0,
            tree: 0,
            stream: 0,
            reserved2: 0,
            text: ptr::null(),
            text_len: 0,
        };
        match tree {
            TokenTree::Group(group) => {
                record.kind = TREE_GROUP;
                record.delimiter = delimiter_code(group.delimiter());
            }
            TokenTree::Ident(ident) => {
                record.kind = TREE_IDENT;
                self.set_text(&mut record, ident.to_string());
            }
            TokenTree::Punct(punct) => {
                record.kind = TREE_PUNCT;
                record.ch = u32::from(punct.as_char());
                record.spacing = spacing_code(punct.spacing());
            }
            TokenTree::Literal(literal) => self.set_text(&mut record, literal.to_string()),
        }
        record
    }

    /// Keeps `text` alive until the call returns; its heap buffer does not
    /// move when `texts` grows.
    fn set_text(&mut self, record: &mut TreeRecord, text: String) {
        record.text = text.as_ptr() as *const c_char;
        record.text_len = text.len();
        self.texts.push(text);
    }

    fn call_site(&mut self) -> Span {
        *self.call_site.get_or_insert_with(Span::call_site)
    }

    fn span(&mut self, id: u32) -> Span {
        if id == 0 {
            return self.call_site();
        }
        match self.entry(id) {
            Entry::Tree(tree) => tree_span(tree),
            Entry::Moved(span) => *span,
            _ => panic!("the core names a span it was given"),
        }
    }

    /// The tree of `handle`, moved out: the core hands each tree back once.
    fn take_tree(&mut self, handle: u32) -> TokenTree {
        let entry = self.entry(handle);
        let span = match entry {
            Entry::Tree(tree) => tree_span(tree),
            _ => panic!("the core hands back a tree once"),
        };
        match mem::replace(entry, Entry::Moved(span)) {
            Entry::Tree(tree) => tree,
            _ => unreachable!(),
        }
    }

    /// The stream of `handle` whole: moved out when it was never read,
    /// remade from its trees when it was.
    fn take_stream(&mut self, handle: u32) -> TokenStream {
        let call_site = self.call_site();
        match mem::replace(self.entry(handle), Entry::Moved(call_site)) {
            Entry::Stream(stream) => stream,
            Entry::Tree(TokenTree::Group(group)) => group.stream(),
            Entry::Read { first, len } => (first..first + len).map(|h| self.take_tree(h)).collect(),
            _ => panic!("the core hands back a stream once"),
        }
    }

    /// Replays the core's operations; groups nest on an explicit stack, as
    /// deep as the core made them.
    fn rebuild(&mut self, ops: &[Op]) -> TokenStream {
        let mut open: Vec<(Delimiter, Span, Pending)> = Vec::new();
        let mut current = Pending::default();
        for op in ops {
            let tree = match op.kind {
                OP_HOST_STREAM => {
                    current.splice(self.take_stream(op.handle));
                    continue;
                }
                OP_HOST_TREE => self.take_tree(op.handle),
                OP_IDENT => TokenTree::Ident(Ident::new(text_of(op), self.span(op.span))),
                OP_PUNCT => {
                    let ch = char::from_u32(op.ch).expect("the core writes ASCII punctuation");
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
                    let parent = mem::take(&mut current);
                    open.push((delimiter_from(op.delimiter), self.span(op.span), parent));
                    continue;
                }
                OP_GROUP_END => {
                    let (delimiter, span, parent) =
                        open.pop().expect("the core closes only groups it opened");
                    let contents = mem::replace(&mut current, parent).finish();
                    let mut group = Group::new(delimiter, contents);
                    group.set_span(span);
                    TokenTree::Group(group)
                }
                OP_FAULT => panic!("{}", text_of(op)),
                kind => panic!("the core wrote an unknown operation {}", kind),
            };
            current.trees.push(tree);
        }
        current.finish()
    }

    /// Runs a callback's body; a panic is kept for later and `neutral` goes
    /// back to the core instead, since nothing may unwind into C++.
    fn guarded<T>(&mut self, neutral: T, body: impl FnOnce(&mut Context) -> T) -> T {
        if self.panic.is_some() {
            return neutral;
        }
        match panic::catch_unwind(AssertUnwindSafe(|| body(&mut *self))) {
            Ok(answer) => answer,
            Err(payload) => {
                self.panic = Some(payload);
                neutral
            }
        }
    }
}

/// # Safety
/// `ctx` is the `Context` that `invoke` passed, alive and not borrowed.
unsafe fn context<'a>(ctx: *mut c_void) -> &'a mut Context {
    &mut *(ctx as *mut Context)
}

extern "C" fn expand(ctx: *mut c_void, stream: u32, count: *mut usize) -> *const TreeRecord {
    // SAFETY: called by the core during `invoke` with its context.
    let context = unsafe { context(ctx) };
    let (records, len) = context.guarded((ptr::null(), 0), |context| {
        let records = context.expand(stream);
        (records.as_ptr(), records.len())
    });
    // SAFETY: the core passes a valid pointer for the count.
    unsafe { *count = len };
    records
}

extern "C" fn is_empty(ctx: *mut c_void, stream: u32) -> c_int {
    // SAFETY: as in `expand`.
    let context = unsafe { context(ctx) };
    context.guarded(1, |context| c_int::from(context.is_empty(stream)))
}

extern "C" fn var(
    ctx: *mut c_void,
    name: *const c_char,
    name_len: usize,
    value: *mut *const c_char,
    value_len: *mut usize,
) -> c_int {
    // SAFETY: as in `expand`; `name` points at `name_len` bytes.
    let (context, name) = unsafe {
        (
            context(ctx),
            slice::from_raw_parts(name as *const u8, name_len),
        )
    };
    let found = context.guarded(None, |context| {
        // Unset and not valid UTF-8 read alike: as no value.
        let text = str::from_utf8(name)
            .ok()
            .and_then(|name| std::env::var(name).ok())?;
        let answer = (text.as_ptr() as *const c_char, text.len());
        context.texts.push(text);
        Some(answer)
    });
    match found {
        // SAFETY: the core passes valid pointers for the answer, which lives
        // in the context until the call returns.
        Some((text, len)) => unsafe {
            *value = text;
            *value_len = len;
            1
        },
        None => 0,
    }
}

extern "C" fn unix_seconds(ctx: *mut c_void) -> i64 {
    // SAFETY: as in `expand`.
    let context = unsafe { context(ctx) };
    context.guarded(0, |_| match SystemTime::now().duration_since(UNIX_EPOCH) {
        Ok(since) => i64::try_from(since.as_secs()).unwrap_or(i64::MAX),
        // Any negative answer means "before the epoch".
        Err(before) => -i64::try_from(before.duration().as_secs())
            .unwrap_or(i64::MAX)
            .max(1),
    })
}

#[cfg(test)]
mod tests {
    use super::*;

    fn offset<T, F>(record: &T, field: &F) -> usize {
        field as *const F as usize - record as *const T as usize
    }

    // The offsets src/bridge.cpp asserts for the C side.
    #[test]
    fn records_have_the_c_layout() {
        let tree = TreeRecord {
            kind: 0,
            delimiter: 0,
            spacing: 0,
            reserved: 0,
            ch: 0,
            span: 0,
            tree: 0,
            stream: 0,
            reserved2: 0,
            text: ptr::null(),
            text_len: 0,
        };
        let word = mem::size_of::<usize>();
        let tree_offsets = [
            offset(&tree, &tree.delimiter),
            offset(&tree, &tree.spacing),
            offset(&tree, &tree.ch),
            offset(&tree, &tree.span),
            offset(&tree, &tree.tree),
            offset(&tree, &tree.stream),
            offset(&tree, &tree.text),
            offset(&tree, &tree.text_len),
        ];
        assert_eq!(tree_offsets, [1, 2, 4, 8, 12, 16, 24, 24 + word]);
        let op = Op {
            kind: 0,
            delimiter: 0,
            spacing: 0,
            reserved: 0,
            ch: 0,
            span: 0,
            handle: 0,
            text: ptr::null(),
            text_len: 0,
        };
        let op_offsets = [
            offset(&op, &op.delimiter),
            offset(&op, &op.spacing),
            offset(&op, &op.ch),
            offset(&op, &op.span),
            offset(&op, &op.handle),
            offset(&op, &op.text),
            offset(&op, &op.text_len),
        ];
        assert_eq!(op_offsets, [1, 2, 4, 8, 12, 16, 16 + word]);
    }

    #[test]
    fn a_panicking_callback_answers_neutrally_and_keeps_the_panic() {
        let mut context = Context::new();
        assert_eq!(context.guarded(0, |_| panic!("from a callback")), 0);
        // Once one callback has panicked, the others answer without running.
        assert_eq!(context.guarded(0, |_| 7), 0);
        let payload = context.panic.take().expect("the panic is kept");
        assert_eq!(payload.downcast_ref::<&str>(), Some(&"from a callback"));
        assert_eq!(context.guarded(0, |_| 7), 7);
    }
}
