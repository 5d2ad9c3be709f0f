//! What the macros write: the kept item behind the lint allowance, the
//! `cfg!` answer, and `attr`'s attribute or `const`.

use crate::error::Error;
use crate::selector::Selector;
use crate::tokens::{parse_end, parse_optional_keyword, parse_optional_punct, parse_punct, Cursor};
use crate::version::COMPILER_VERSION;
use proc_macro::{Delimiter, Group, Ident, Punct, Spacing, Span, TokenStream, TokenTree};

/// A selector attribute: its name and arguments read as one selector, the
/// item kept when it holds and dropped when not.
pub fn selector_attribute(
    name: &str,
    args: TokenStream,
    item: TokenStream,
) -> Result<TokenStream, Error> {
    // The arguments go in parentheses at the call site, so that errors
    // about the group as a whole point at the attribute.
    let mut selector = TokenStream::from(TokenTree::Ident(Ident::new(name, Span::call_site())));
    if !args.is_empty() {
        selector.extend([TokenTree::Group(Group::new(Delimiter::Parenthesis, args))]);
    }
    if alone(selector)?.holds(&COMPILER_VERSION) {
        Ok(with_lint_allowance(item))
    } else {
        Ok(TokenStream::new())
    }
}

/// `cfg!`: the identifier `true` or `false`.
pub fn cfg(input: TokenStream) -> Result<TokenStream, Error> {
    let holds = alone(input)?.holds(&COMPILER_VERSION);
    let answer = if holds { "true" } else { "false" };
    Ok(TokenTree::Ident(Ident::new(answer, Span::call_site())).into())
}

/// The one selector `tokens` hold, with nothing after it.
fn alone(tokens: TokenStream) -> Result<Selector, Error> {
    let mut cursor = Cursor::new(tokens);
    let selector = Selector::parse(&mut cursor)?;
    parse_end(&mut cursor)?;
    Ok(selector)
}

/// What `attr` applies when its selector holds.
enum Action {
    /// `const`, at the span of the keyword in the arguments.
    Const(Span),
    /// The attribute's tokens, read by the compiler, not here.
    Attribute(TokenStream),
}

/// `attr(SELECTOR, ATTRIBUTES...)` or `attr(SELECTOR, const)`: the item
/// with the attribute or `const` when the selector holds, else unchanged.
/// The arguments are read whole before the item is looked at.
pub fn attr(args: TokenStream, item: TokenStream) -> Result<TokenStream, Error> {
    let (condition, action) = parse_attr_args(args)?;
    if !condition.holds(&COMPILER_VERSION) {
        return Ok(item);
    }
    match action {
        Action::Const(span) => Ok(with_lint_allowance(insert_const(item, span)?)),
        Action::Attribute(attribute) => {
            let mut out = outer_attribute(cfg_attr(attribute));
            out.extend(item);
            Ok(with_lint_allowance(out))
        }
    }
}

fn parse_attr_args(args: TokenStream) -> Result<(Selector, Action), Error> {
    let mut cursor = Cursor::new(args);
    let condition = Selector::parse(&mut cursor)?;
    parse_punct(&mut cursor, ',')?;
    if cursor.peek().is_none() {
        return Err(Error::new(Span::call_site(), "expected one or more attrs"));
    }
    let action = match parse_optional_keyword(&mut cursor, "const") {
        Some(span) => {
            parse_optional_punct(&mut cursor, ',');
            parse_end(&mut cursor)?;
            Action::Const(span)
        }
        None => Action::Attribute(cursor.collect()),
    };
    Ok((condition, action))
}

/// The rank of the qualifiers held back in front of `fn`. A run is held
/// back only while each qualifier ranks above the one before it.
#[derive(Clone, Copy, PartialEq, Eq, PartialOrd, Ord)]
enum Qualifiers {
    None,
    Async,
    Unsafe,
    Extern,
    /// The ABI string after `extern`.
    Abi,
}

impl Qualifiers {
    /// The rank `tree` raises the run to, if it continues the run. By text
    /// form, so a raw identifier (`r#unsafe`) is never a qualifier.
    fn raised_by(self, tree: &TokenTree) -> Option<Qualifiers> {
        let next = match tree {
            TokenTree::Literal(_) if self == Qualifiers::Extern => return Some(Qualifiers::Abi),
            TokenTree::Ident(ident) => match ident.to_string().as_str() {
                "async" => Qualifiers::Async,
                "unsafe" => Qualifiers::Unsafe,
                "extern" => Qualifiers::Extern,
                _ => return None,
            },
            _ => return None,
        };
        if next > self {
            Some(next)
        } else {
            None
        }
    }
}

/// Makes a function item `const`: inserts the keyword in front of the
/// qualifiers (`async`, `unsafe`, `extern "ABI"`) that stand right before
/// the first `fn` at the top level. Groups without delimiters there are
/// opened, so `fn` is found however another macro wrapped the item.
fn insert_const(item: TokenStream, const_span: Span) -> Result<TokenStream, Error> {
    let mut cursor = Cursor::new(item);
    let mut out = TokenStream::new();
    let mut held = Vec::new();
    let mut rank = Qualifiers::None;
    while let Some(tree) = cursor.next() {
        if matches!(&tree, TokenTree::Ident(ident) if ident.to_string() == "fn") {
            out.extend([TokenTree::Ident(Ident::new("const", const_span))]);
            out.extend(held);
            out.extend([tree]);
            out.extend(cursor);
            return Ok(out);
        }
        match rank.raised_by(&tree) {
            Some(raised) => {
                rank = raised;
                held.push(tree);
            }
            // Anything else ends the run: it was not the one before `fn`.
            None => {
                rank = Qualifiers::None;
                out.extend(held.drain(..));
                out.extend([tree]);
            }
        }
    }
    Err(Error::new(const_span, "only allowed on a fn item"))
}

/// `cfg_attr(all(), attribute)`: always applied, and checked by the
/// compiler.
fn cfg_attr(attribute: TokenStream) -> TokenStream {
    let mut arguments = TokenStream::from_iter([
        ident("all"),
        TokenTree::Group(Group::new(Delimiter::Parenthesis, TokenStream::new())),
        TokenTree::Punct(Punct::new(',', Spacing::Alone)),
    ]);
    arguments.extend(attribute);
    TokenStream::from_iter([
        ident("cfg_attr"),
        TokenTree::Group(Group::new(Delimiter::Parenthesis, arguments)),
    ])
}

/// `#[allow(clippy::incompatible_msrv)]` in front of `item`: the selector
/// already says which compilers see the item, so clippy need not compare it
/// with the crate's `rust-version`.
fn with_lint_allowance(item: TokenStream) -> TokenStream {
    let lint = TokenStream::from_iter([
        ident("clippy"),
        TokenTree::Punct(Punct::new(':', Spacing::Joint)),
        TokenTree::Punct(Punct::new(':', Spacing::Alone)),
        ident("incompatible_msrv"),
    ]);
    let allow = TokenStream::from_iter([
        ident("allow"),
        TokenTree::Group(Group::new(Delimiter::Parenthesis, lint)),
    ]);
    let mut out = outer_attribute(allow);
    out.extend(item);
    out
}

/// `#[contents]`, every token at the call site.
fn outer_attribute(contents: TokenStream) -> TokenStream {
    TokenStream::from_iter([
        TokenTree::Punct(Punct::new('#', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Bracket, contents)),
    ])
}

fn ident(name: &str) -> TokenTree {
    TokenTree::Ident(Ident::new(name, Span::call_site()))
}
