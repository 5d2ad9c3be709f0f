//! tollgate's ten macros with none of its work: every attribute hands the item
//! back behind `#[allow(clippy::incompatible_msrv)]` without reading its
//! arguments, and `cfg!` is `true`.

use proc_macro::{Delimiter, Group, Ident, Punct, Spacing, Span, TokenStream, TokenTree};

/// `#[allow(clippy::incompatible_msrv)]` followed by the item.
fn keep(item: TokenStream) -> TokenStream {
    let ident = |name: &str| TokenTree::Ident(Ident::new(name, Span::call_site()));
    let punct = |ch, spacing| TokenTree::Punct(Punct::new(ch, spacing));
    let path = [
        ident("clippy"),
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        ident("incompatible_msrv"),
    ];
    let allow = [
        ident("allow"),
        TokenTree::Group(Group::new(
            Delimiter::Parenthesis,
            path.into_iter().collect(),
        )),
    ];
    let mut out: TokenStream = [
        punct('#', Spacing::Alone),
        TokenTree::Group(Group::new(Delimiter::Bracket, allow.into_iter().collect())),
    ]
    .into_iter()
    .collect();
    out.extend(item);
    out
}

#[proc_macro_attribute]
pub fn stable(_args: TokenStream, item: TokenStream) -> TokenStream {
    keep(item)
}

#[proc_macro_attribute]
pub fn beta(_args: TokenStream, item: TokenStream) -> TokenStream {
    keep(item)
}

#[proc_macro_attribute]
pub fn nightly(_args: TokenStream, item: TokenStream) -> TokenStream {
    keep(item)
}

#[proc_macro_attribute]
pub fn since(_args: TokenStream, item: TokenStream) -> TokenStream {
    keep(item)
}

#[proc_macro_attribute]
pub fn before(_args: TokenStream, item: TokenStream) -> TokenStream {
    keep(item)
}

#[proc_macro_attribute]
pub fn not(_args: TokenStream, item: TokenStream) -> TokenStream {
    keep(item)
}

#[proc_macro_attribute]
pub fn any(_args: TokenStream, item: TokenStream) -> TokenStream {
    keep(item)
}

#[proc_macro_attribute]
pub fn all(_args: TokenStream, item: TokenStream) -> TokenStream {
    keep(item)
}

#[proc_macro_attribute]
pub fn attr(_args: TokenStream, item: TokenStream) -> TokenStream {
    keep(item)
}

#[proc_macro]
pub fn cfg(_input: TokenStream) -> TokenStream {
    TokenTree::Ident(Ident::new("true", Span::call_site())).into()
}
