//! Keep or leave out code according to the compiler that compiles it: its
//! release channel, its release number and, for a nightly, the date of the
//! nightly build.
//!
//! ```
//! #[tollgate::since(1.61)]
//! fn describe() -> &'static str {
//!     "a compiler from 1.61 on"
//! }
//!
//! #[tollgate::before(1.61)]
//! fn describe() -> &'static str {
//!     "a compiler older than 1.61"
//! }
//!
//! assert_eq!(describe(), "a compiler from 1.61 on");
//! ```
//!
//! # Selectors
//!
//! A selector is one condition on the compiler:
//!
//! | Selector | Holds when the compiler is |
//! |---|---|
//! | `stable`, `beta` | a release of that channel |
//! | `nightly` | a nightly, or a development build |
//! | `stable(1.80)`, `stable(1.80.1)` | that stable release; without a patch, any patch of it |
//! | `nightly(2025-01-01)` | the nightly of that date |
//! | `since(1.80)`, `since(1.80.1)` | that release or a newer one, on any channel |
//! | `before(1.80)`, `before(1.80.1)` | older than that release, on any channel |
//! | `since(2025-01-01)` | a nightly of that date or later, or a development build; never a stable or beta release |
//! | `before(2025-01-01)` | a nightly older than that date, or **any** stable or beta release |
//! | `not(s)` | `s` does not hold |
//! | `any(s, ...)` | at least one of the selectors holds (`any()` never does) |
//! | `all(s, ...)` | every selector holds (`all()` always does) |
//!
//! A release is written `1.minor` or `1.minor.patch`, a date `YYYY-MM-DD`.
//! Every parenthesised argument takes one trailing comma.
//!
//! **A date bound speaks only of nightlies.** Stable 1.95 was built from a
//! commit of 2026-04-14, yet `since(2025-01-01)` does not hold for it and
//! `before(2025-01-01)` does: a `#[tollgate::before(2025-01-01)]` fallback
//! "for old compilers" is kept on every stable and beta release. What such a
//! fallback usually means is a release bound, `before(1.85)`, which speaks
//! of every channel.
//!
//! The selector attributes [`stable`](macro@stable), [`beta`](macro@beta),
//! [`nightly`](macro@nightly), [`since`](macro@since),
//! [`before`](macro@before), [`not`](macro@not), [`any`](macro@any) and
//! [`all`](macro@all) are named after the keyword they stand for:
//! `#[tollgate::any(beta, nightly)]` is the selector `any(beta, nightly)`.
//! [`attr`](macro@attr) applies attributes, or `const`, when a selector
//! holds, and [`cfg!`] is a selector as `true` or `false`.
//!
//! An item that a selector keeps gets `#[allow(clippy::incompatible_msrv)]`:
//! the selector already says which compilers see the item, so clippy need not
//! compare it with the crate's `rust-version`.
//!
//! # Where the attributes go
//!
//! On items: at module level, inside function bodies (an inner `fn`, a
//! `macro_rules!`, a `use`), in `impl` and trait blocks and in `extern`
//! blocks. On stable, rustc refuses attribute macros on statements and
//! expressions (E0658), on fields, enum variants, match arms and parameters
//! ("expected non-macro attribute"), and as inner attributes
//! (`#![tollgate::stable]`: "inner macro attributes are unstable").
//!
//! ```compile_fail
//! struct Header {
//!     #[tollgate::since(1.70)] // error: expected non-macro attribute
//!     flags: u8,
//! }
//! ```
//!
//! Nor does rustc take them on a module in a file of its own,
//! `#[tollgate::since(1.70)] mod newimpl;` ("non-inline modules in proc macro
//! input are unstable", E0658), even where the gate would drop it: gate the
//! items in the file, or write the module inline.
//!
//! **tollgate's attribute goes first**, before `derive`, `test` and every
//! other attribute. rustc expands an item's attributes in order: a `derive`
//! written above the gate generates its impls before tollgate sees the item,
//! and they stay where the gate drops it, naming a type that is gone
//! (E0412, E0422 or E0425); `#[test]` above it registers a test whose
//! function is gone; another attribute macro above it rewrites the item
//! first and may leave something behind. Below the gate they apply only to
//! the item the gate keeps.
//!
//! ```
//! #[tollgate::since(1.61)]
//! #[derive(Debug, Clone, Default)]
//! pub struct Settings {
//!     pub verbose: bool,
//! }
//! # let _ = Settings::default().clone();
//! ```
//!
//! Where an API is missing on old compilers, `if tollgate::cfg!(...)` is no
//! way around it: both branches of an `if` are type-checked, so the branch
//! that an old compiler never runs still fails to compile there. Gate an
//! inner item instead:
//!
//! ```
//! fn stdout_is_terminal() -> bool {
//!     #[tollgate::since(1.70)]
//!     fn probe() -> bool {
//!         use std::io::IsTerminal;
//!         std::io::stdout().is_terminal()
//!     }
//!     #[tollgate::before(1.70)]
//!     fn probe() -> bool {
//!         false
//!     }
//!     probe()
//! }
//! # let _ = stdout_is_terminal();
//! ```
//!
//! # Nightly dates
//!
//! The date a selector compares is the commit date that `rustc -vV` prints
//! for the compiler. rustup names a nightly toolchain one day later: the
//! compiler whose `commit-date` is 2026-05-19 is installed as
//! `nightly-2026-05-20`, and `nightly(2026-05-19)` is the selector that
//! names it.
//!
//! # Which compiler
//!
//! The version is settled when tollgate itself is built, from `rustc -vV` of
//! the compiler that builds it, which is the compiler that then loads it.
//! For a compiler that cannot answer `-vV` readably, set
//! `TOLLGATE_RUSTC_VERSION` to the text `rustc -vV` would print (at least its
//! `release:` line) while building.
//!
//! # Documentation on docs.rs
//!
//! docs.rs documents a crate with a nightly compiler, so its pages show what
//! a nightly keeps: an item kept only on stable or beta is missing there,
//! and its nightly alternative, if any, is shown instead. The README says
//! what to do about it.
//!
//! # Errors
//!
//! A malformed selector becomes one `compile_error!` at the offending
//! tokens, and the item is left out.
//!
//! ```compile_fail
//! #[tollgate::since(2.0)] // expected rustc release number, like 1.31
//! fn f() {}
//! ```

mod bridge;

use proc_macro::TokenStream;

/// Keeps the item on a stable compiler; `stable(1.80)` keeps it on any
/// 1.80.x stable release, `stable(1.80.1)` on that one alone.
///
/// ```
/// #[tollgate::stable]
/// const CHANNEL: &str = "stable";
/// #[tollgate::not(stable)]
/// const CHANNEL: &str = "beta or nightly";
///
/// assert_eq!(CHANNEL == "stable", tollgate::cfg!(stable));
/// ```
#[proc_macro_attribute]
pub fn stable(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::invoke(bridge::TOLLGATE_MACRO_STABLE, args, Some(item))
}

/// Keeps the item on a beta compiler.
///
/// ```
/// #[tollgate::beta]
/// fn channel() -> &'static str {
///     "beta"
/// }
/// #[tollgate::not(beta)]
/// fn channel() -> &'static str {
///     "stable or nightly"
/// }
///
/// assert_eq!(channel() == "beta", tollgate::cfg!(beta));
/// ```
#[proc_macro_attribute]
pub fn beta(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::invoke(bridge::TOLLGATE_MACRO_BETA, args, Some(item))
}

/// Keeps the item on a nightly or development compiler; `nightly(2025-01-01)`
/// keeps it on the nightly of that commit date alone.
///
/// ```
/// #[tollgate::nightly]
/// fn build() -> &'static str {
///     "nightly"
/// }
/// #[tollgate::not(nightly)]
/// fn build() -> &'static str {
///     "a release"
/// }
///
/// assert_eq!(build() == "nightly", tollgate::cfg!(nightly));
/// ```
#[proc_macro_attribute]
pub fn nightly(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::invoke(bridge::TOLLGATE_MACRO_NIGHTLY, args, Some(item))
}

/// Keeps the item on a compiler at or after a release (`since(1.80)`), or a
/// nightly of that commit date or later (`since(2025-01-01)`).
///
/// A date bound never holds for a stable or beta release, however new: only
/// nightlies (and development builds) have a date to compare.
///
/// ```
/// #[tollgate::since(1.63)]
/// fn scoped_threads() -> u32 {
///     let mut total = 0;
///     std::thread::scope(|scope| {
///         scope.spawn(|| total += 1);
///     });
///     total
/// }
///
/// // Every compiler that can build tollgate is 1.63 or newer.
/// assert_eq!(scoped_threads(), 1);
/// ```
#[proc_macro_attribute]
pub fn since(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::invoke(bridge::TOLLGATE_MACRO_SINCE, args, Some(item))
}

/// Keeps the item on a compiler older than a release (`before(1.80)`), or on
/// a nightly older than a nightly date (`before(2025-01-01)`).
///
/// A date bound speaks only of nightlies: `before(2025-01-01)` holds for
/// **every** stable and beta release, the newest included. A fallback for
/// old compilers is a release bound, such as `before(1.85)`:
///
/// ```
/// #[tollgate::since(1.85)]
/// fn name_of(flag: bool) -> &'static str {
///     if flag { "on" } else { "off" }
/// }
///
/// #[tollgate::before(1.85)] // not before(2025-01-01): that keeps it on stable 1.95
/// fn name_of(flag: bool) -> &'static str {
///     ["off", "on"][flag as usize]
/// }
///
/// assert_eq!(name_of(true), "on");
/// // Only a nightly or development build is dated.
/// assert!(tollgate::cfg!(before(2025-01-01)) || tollgate::cfg!(nightly));
/// ```
///
/// ```
/// #[tollgate::before(1.63)]
/// const _: () = panic!("no compiler that builds tollgate is older than 1.63");
///
/// #[tollgate::before(1.0)]
/// fn removed() {}
///
/// assert!(!tollgate::cfg!(before(1.63)));
/// ```
#[proc_macro_attribute]
pub fn before(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::invoke(bridge::TOLLGATE_MACRO_BEFORE, args, Some(item))
}

/// Keeps the item when the selector in the parentheses does not hold.
///
/// ```
/// #[tollgate::not(since(1.63))]
/// const _: () = panic!("every compiler that builds tollgate is 1.63 or newer");
///
/// #[tollgate::not(before(1.63))]
/// const KEPT: bool = true;
///
/// assert!(KEPT);
/// ```
#[proc_macro_attribute]
pub fn not(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::invoke(bridge::TOLLGATE_MACRO_NOT, args, Some(item))
}

/// Keeps the item when at least one of the selectors holds.
///
/// ```
/// #[tollgate::any(stable, beta, nightly)]
/// const ON_A_CHANNEL: bool = true;
///
/// #[tollgate::any(before(1.0), not(since(1.0)))]
/// const _: () = panic!("neither holds");
///
/// assert!(ON_A_CHANNEL);
/// assert!(!tollgate::cfg!(any()));
/// ```
#[proc_macro_attribute]
pub fn any(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::invoke(bridge::TOLLGATE_MACRO_ANY, args, Some(item))
}

/// Keeps the item when every one of the selectors holds.
///
/// ```
/// #[tollgate::all(since(1.63), before(1.0))]
/// const _: () = panic!("no compiler is both");
///
/// #[tollgate::all(since(1.0), not(before(1.0)))]
/// const KEPT: bool = true;
///
/// assert!(KEPT);
/// assert!(tollgate::cfg!(all()));
/// ```
#[proc_macro_attribute]
pub fn all(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::invoke(bridge::TOLLGATE_MACRO_ALL, args, Some(item))
}

/// `#[tollgate::attr(SELECTOR, ATTRIBUTES...)]` applies the attributes when
/// the selector holds; `#[tollgate::attr(SELECTOR, const)]` makes a `fn` a
/// `const fn` then. Otherwise the item stays as it is.
///
/// ```
/// #[tollgate::attr(since(1.63), repr(C, align(8)), derive(Clone, Copy))]
/// struct Header {
///     len: u16,
///     kind: u8,
/// }
///
/// #[tollgate::attr(since(1.63), const)]
/// pub fn answer() -> u32 {
///     42
/// }
///
/// const ANSWER: u32 = answer();
///
/// let header = Header { len: 1, kind: 2 };
/// let copy = header;
/// assert_eq!(std::mem::align_of::<Header>(), 8);
/// assert_eq!((header.len, copy.kind, ANSWER), (1, 2, 42));
/// ```
#[proc_macro_attribute]
pub fn attr(args: TokenStream, item: TokenStream) -> TokenStream {
    bridge::invoke(bridge::TOLLGATE_MACRO_ATTR, args, Some(item))
}

/// `true` when the selector holds, `false` otherwise, usable wherever a
/// `bool` literal is.
///
/// ```
/// const NEW_ENOUGH: bool = tollgate::cfg!(since(1.63));
/// assert!(NEW_ENOUGH);
///
/// let channels = [tollgate::cfg!(stable), tollgate::cfg!(beta), tollgate::cfg!(nightly)];
/// assert_eq!(channels.iter().filter(|&&on| on).count(), 1);
/// ```
#[proc_macro]
pub fn cfg(input: TokenStream) -> TokenStream {
    bridge::invoke(bridge::TOLLGATE_MACRO_CFG, input, None)
}
