//! The one diagnostic a macro call may end with, and its rendering as
//! `compile_error!`.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// A message and the stretch of source it concerns, from `begin` to `end`.
pub struct Error {
    message: String,
    begin: Span,
    end: Span,
}

impl Error {
    pub fn new(span: Span, message: impl Into<String>) -> Error {
        Error {
            message: message.into(),
            begin: span,
            end: span,
        }
    }

    /// An error over the group's contents, from the first tree to the last,
    /// or over the group itself when it is empty. Only the top level counts:
    /// an inner group, invisible or not, is one tree.
    pub fn group(group: &Group, message: impl Into<String>) -> Error {
        let mut trees = group.stream().into_iter();
        let begin = match trees.next() {
            Some(first) => first.span(),
            None => return Error::new(group.span(), message),
        };
        let end = trees.last().map_or(begin, |last| last.span());
        Error {
            message: message.into(),
            begin,
            end,
        }
    }

    /// `compile_error! { "message" }`, the name and `!` at the beginning,
    /// the braces and the message at the end.
    pub fn into_compile_error(self) -> TokenStream {
        let mut bang = Punct::new('!', Spacing::Alone);
        bang.set_span(self.begin);
        let mut message = Literal::string(&self.message);
        message.set_span(self.end);
        let mut braces = Group::new(Delimiter::Brace, TokenTree::Literal(message).into());
        braces.set_span(self.end);
        TokenStream::from_iter([
            TokenTree::Ident(Ident::new("compile_error", self.begin)),
            TokenTree::Punct(bang),
            TokenTree::Group(braces),
        ])
    }
}
