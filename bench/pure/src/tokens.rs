//! The token cursor every parser reads from, and the small parsers of one
//! expected token.

use crate::error::Error;
use proc_macro::{token_stream, Delimiter, Group, Ident, Span, TokenStream, TokenTree};

/// Walks a stream one tree at a time with one tree of lookahead, entering
/// groups without delimiters as if they were not there. Nothing recurses:
/// the entered groups wait on a stack.
pub struct Cursor {
    entered: Vec<token_stream::IntoIter>,
    peeked: Option<TokenTree>,
}

impl Cursor {
    pub fn new(stream: TokenStream) -> Cursor {
        Cursor {
            entered: vec![stream.into_iter()],
            peeked: None,
        }
    }

    /// The tree `next` would return, left in the cursor.
    pub fn peek(&mut self) -> Option<&TokenTree> {
        if self.peeked.is_none() {
            self.peeked = self.advance();
        }
        self.peeked.as_ref()
    }

    fn advance(&mut self) -> Option<TokenTree> {
        while let Some(trees) = self.entered.last_mut() {
            match trees.next() {
                Some(TokenTree::Group(group)) if group.delimiter() == Delimiter::None => {
                    self.entered.push(group.stream().into_iter());
                }
                Some(tree) => return Some(tree),
                None => {
                    self.entered.pop();
                }
            }
        }
        None
    }
}

impl Iterator for Cursor {
    type Item = TokenTree;

    fn next(&mut self) -> Option<TokenTree> {
        self.peeked.take().or_else(|| self.advance())
    }
}

/// The parenthesised group, if one is next.
pub fn parse_optional_paren(cursor: &mut Cursor) -> Option<Group> {
    match cursor.peek() {
        Some(TokenTree::Group(group)) if group.delimiter() == Delimiter::Parenthesis => {
            match cursor.next() {
                Some(TokenTree::Group(group)) => Some(group),
                _ => unreachable!(),
            }
        }
        _ => None,
    }
}

/// The parenthesised group that must follow `keyword`.
pub fn parse_paren(keyword: &Ident, cursor: &mut Cursor) -> Result<Group, Error> {
    if let Some(group) = parse_optional_paren(cursor) {
        return Ok(group);
    }
    match cursor.peek() {
        Some(tree) => Err(Error::new(tree.span(), "expected `(`")),
        None => Err(Error::new(
            keyword.span(),
            format!("expected `(` after `{}`", keyword),
        )),
    }
}

/// Takes the next tree, which must be the punctuation `ch`.
pub fn parse_punct(cursor: &mut Cursor, ch: char) -> Result<(), Error> {
    match cursor.next() {
        Some(TokenTree::Punct(punct)) if punct.as_char() == ch => Ok(()),
        other => Err(Error::new(
            other.map_or_else(Span::call_site, |tree| tree.span()),
            format!("expected `{}`", ch),
        )),
    }
}

/// Takes the punctuation `ch` if it is next.
pub fn parse_optional_punct(cursor: &mut Cursor, ch: char) -> bool {
    match cursor.peek() {
        Some(TokenTree::Punct(punct)) if punct.as_char() == ch => {
            cursor.next();
            true
        }
        _ => false,
    }
}

/// Takes the next tree and gives its text if it is a literal.
pub fn parse_literal_text(cursor: &mut Cursor) -> Option<String> {
    match cursor.next() {
        Some(TokenTree::Literal(literal)) => Some(literal.to_string()),
        _ => None,
    }
}

/// Takes the identifier `keyword` if it is next, and gives its span.
pub fn parse_optional_keyword(cursor: &mut Cursor, keyword: &str) -> Option<Span> {
    match cursor.peek() {
        // By text form, so a raw identifier (`r#const`) is never a keyword.
        Some(TokenTree::Ident(ident)) if ident.to_string() == keyword => {
            let span = ident.span();
            cursor.next();
            Some(span)
        }
        _ => None,
    }
}

/// Succeeds when the cursor is at its end; otherwise names the first tree
/// left.
pub fn parse_end(cursor: &mut Cursor) -> Result<(), Error> {
    match cursor.next() {
        None => Ok(()),
        Some(tree) => Err(Error::new(tree.span(), "unexpected token")),
    }
}

/// What may follow a value inside a selector's parentheses: one comma at
/// most.
pub fn parse_group_end(cursor: &mut Cursor) -> Result<(), Error> {
    parse_optional_punct(cursor, ',');
    parse_end(cursor)
}
