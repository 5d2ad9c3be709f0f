//! Keep or leave out code according to the compiler that compiles it: its
//! release channel, its release number and, for a nightly, the date of the
//! nightly build. tollgate's macros and behaviour, in plain Rust.
//!
//! A selector is one condition on the compiler: `stable`, `beta`,
//! `nightly`, `stable(1.80)`, `nightly(2025-01-01)`, `since(1.80)`,
//! `before(1.80)`, `since(2025-01-01)`, `before(2025-01-01)`, and `not`,
//! `any` and `all` of selectors. The selector attributes keep their item
//! behind `#[allow(clippy::incompatible_msrv)]` when their selector holds
//! and drop it otherwise; `attr` applies attributes or `const` when its
//! selector holds; `cfg!` is a selector as `true` or `false`. A malformed
//! selector becomes one `compile_error!` at the offending tokens.

mod error;
mod expand;
mod selector;
mod today;
mod tokens;
mod version;

use error::Error;
use proc_macro::TokenStream;

fn or_compile_error(result: Result<TokenStream, Error>) -> TokenStream {
    result.unwrap_or_else(Error::into_compile_error)
}

fn selector_attribute(name: &str, args: TokenStream, item: TokenStream) -> TokenStream {
    or_compile_error(expand::selector_attribute(name, args, item))
}

/// Keeps the item on a stable compiler; `stable(1.80)` on any 1.80.x stable
/// release, `stable(1.80.1)` on that one alone.
#[proc_macro_attribute]
pub fn stable(args: TokenStream, item: TokenStream) -> TokenStream {
    selector_attribute("stable", args, item)
}

/// Keeps the item on a beta compiler.
#[proc_macro_attribute]
pub fn beta(args: TokenStream, item: TokenStream) -> TokenStream {
    selector_attribute("beta", args, item)
}

/// Keeps the item on a nightly or development compiler; `nightly(2025-01-01)`
/// on the nightly of that commit date alone.
#[proc_macro_attribute]
pub fn nightly(args: TokenStream, item: TokenStream) -> TokenStream {
    selector_attribute("nightly", args, item)
}

/// Keeps the item on a compiler at or after a release (`since(1.80)`), or on
/// a nightly of that date or later (`since(2025-01-01)`), never on a stable
/// or beta release.
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    selector_attribute("since", args, item)
}

/// Keeps the item on a compiler older than a release (`before(1.80)`), or on
/// a nightly older than a date (`before(2025-01-01)`) and every stable and
/// beta release.
#[proc_macro_attribute]
pub fn before(args: TokenStream, item: TokenStream) -> TokenStream {
    selector_attribute("before", args, item)
}

/// Keeps the item where the selector does not hold.
#[proc_macro_attribute]
pub fn not(args: TokenStream, item: TokenStream) -> TokenStream {
    selector_attribute("not", args, item)
}

/// Keeps the item where at least one of the selectors holds.
#[proc_macro_attribute]
pub fn any(args: TokenStream, item: TokenStream) -> TokenStream {
    selector_attribute("any", args, item)
}

/// Keeps the item where every selector holds.
#[proc_macro_attribute]
pub fn all(args: TokenStream, item: TokenStream) -> TokenStream {
    selector_attribute("all", args, item)
}

/// `attr(SELECTOR, ATTRIBUTES...)` applies the attributes where the selector
/// holds; `attr(SELECTOR, const)` makes a `fn` a `const fn` there.
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    or_compile_error(expand::attr(args, item))
}

/// `true` where the selector holds, else `false`.
#[proc_macro]
pub fn cfg(input: TokenStream) -> TokenStream {
    or_compile_error(expand::cfg(input))
}
