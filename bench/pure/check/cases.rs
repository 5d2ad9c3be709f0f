// The cases check.py expands through tollgate and through tollgate-pure. Each
// stands in a module of its own, so that kept items never clash; the ones
// that fail make one compile_error! each, whose message and spans rustc
// reports.

// Selector attributes: kept or removed, with and without arguments.
mod keep_stable { #[tollgate::stable] pub fn f() {} }
mod keep_stable_empty { #[tollgate::stable()] pub fn f() {} }
mod keep_beta { #[tollgate::beta] pub fn f() {} }
mod keep_nightly { #[tollgate::nightly] pub fn f() {} }
mod keep_not_beta { #[tollgate::not(beta)] pub struct S; }
mod keep_since_release { #[tollgate::since(1.40)] pub fn f() {} }
mod keep_since_patch { #[tollgate::since(1.63.0)] pub fn f() {} }
mod keep_since_comma { #[tollgate::since(1.63,)] pub fn f() {} }
mod keep_since_new { #[tollgate::since(1.200)] pub fn f() {} }
mod keep_before { #[tollgate::before(1.94)] pub fn f() {} }
mod keep_before_patch { #[tollgate::before(1.93.2)] pub fn f() {} }
mod keep_since_date { #[tollgate::since(2025-06-01)] pub fn f() {} }
mod keep_before_date { #[tollgate::before(2025-06-01)] pub fn f() {} }
mod keep_since_spaced_date { #[tollgate::since(2025 - 11 - 20)] pub fn f() {} }
mod keep_since_short_date { #[tollgate::since(2025-1-1)] pub fn f() {} }
mod keep_nightly_date { #[tollgate::nightly(2025-11-20)] pub fn f() {} }
mod keep_nightly_date_comma { #[tollgate::nightly(2025-11-20,)] pub fn f() {} }
mod keep_nightly_zero_date { #[tollgate::nightly(2025-00-00)] pub fn f() {} }
mod keep_nightly_last_date { #[tollgate::not(nightly(2999-12-31))] pub fn f() {} }
mod keep_stable_largest { #[tollgate::not(stable(1.65535.65535))] pub fn f() {} }
mod keep_stable_release { #[tollgate::stable(1.63)] pub fn f() {} }
mod keep_stable_patch { #[tollgate::stable(1.63.0)] pub fn f() {} }
mod keep_stable_release_zero { #[tollgate::stable(1.0)] pub fn f() {} }
mod keep_stable_leading_zero { #[tollgate::stable(1.063)] pub fn f() {} }
mod keep_any { #[tollgate::any(beta, nightly)] pub fn f() {} }
mod keep_all { #[tollgate::all(since(1.60), before(1.100))] pub fn f() {} }
mod keep_all_list { #[tollgate::all(all(), not(any()))] pub fn f() {} }
mod keep_nested { #[tollgate::any(not(stable), all(stable, since(1.63)), nightly(2025-11-20),)] pub fn f() {} }
mod keep_not_not { #[tollgate::not(not(stable,))] pub fn f() {} }
mod keep_attributes { #[tollgate::since(1.40)] #[derive(Clone, Debug)] #[repr(C)] pub struct S { pub a: u8 } }
mod keep_impl {
    pub struct S;
    impl S {
        #[tollgate::stable] pub fn a(&self) {}
        #[tollgate::not(stable)] pub fn a(&self) {}
    }
}
mod keep_inner { pub fn f() -> u8 { #[tollgate::since(1.40)] fn g() -> u8 { 1 } #[tollgate::before(1.40)] fn g() -> u8 { 2 } g() } }

// cfg!: true or false for every form.
mod cfg_values {
    pub const A: [bool; 22] = [
        tollgate::cfg!(stable),
        tollgate::cfg!(beta),
        tollgate::cfg!(nightly),
        tollgate::cfg!(stable(1.93)),
        tollgate::cfg!(stable(1.93.1)),
        tollgate::cfg!(stable(1.93.0)),
        tollgate::cfg!(since(1.93)),
        tollgate::cfg!(since(1.93.2)),
        tollgate::cfg!(before(1.94)),
        tollgate::cfg!(since(2025-06-01)),
        tollgate::cfg!(before(2025-06-01)),
        tollgate::cfg!(since(2025-11-20)),
        tollgate::cfg!(before(2025-11-21)),
        tollgate::cfg!(nightly(2025-11-20)),
        tollgate::cfg!(not(stable)),
        tollgate::cfg!(all(since(1.90), before(1.94))),
        tollgate::cfg!(any()),
        tollgate::cfg!(all()),
        tollgate::cfg!(any(beta, stable)),
        tollgate::cfg!(since(1.9)),
        tollgate::cfg!(since(1.100)),
        tollgate::cfg!(stable(1.63)),
    ];
}

// attr: attributes, const, and what they leave alone.
mod attr_repr { #[tollgate::attr(stable, repr(C))] pub struct S { pub a: u8 } }
mod attr_nightly { #[tollgate::attr(nightly, repr(C))] pub struct S { pub a: u8 } }
mod attr_two { #[tollgate::attr(any(stable, beta), inline, must_use)] pub fn f() -> u8 { 1 } }
mod attr_constant { #[tollgate::attr(stable, allow(unused))] pub fn f() {} }
mod attr_const { #[tollgate::attr(since(1.61), const)] pub fn f() -> u8 { 1 } }
mod attr_const_comma { #[tollgate::attr(any(stable, beta, nightly), const,)] pub fn f() -> u8 { 1 } }
mod attr_const_pub_super { pub mod m { #[tollgate::attr(since(1.61), const)] pub(super) fn f() -> u8 { 1 } } }
mod attr_const_qualifiers {
    #[tollgate::attr(since(1.61), const)] #[inline] pub unsafe fn f() {}
    #[tollgate::attr(since(1.61), const)] pub unsafe extern "C" fn g() {}
    #[tollgate::attr(since(1.61), const)] extern fn h() {}
}
mod attr_const_not_fn_dropped { #[tollgate::attr(nightly(2000-01-01), const)] pub struct S; }
mod attr_const_type { #[tollgate::attr(since(1.40), const)] pub type F = fn(); }
mod attr_doc { #[tollgate::attr(not(beta), doc = "kept", doc(alias = "x"))] pub fn f() {} }
mod attr_raw { #[tollgate::attr(stable, r#const)] pub fn f() {} }

// Groups without delimiters, as macro_rules! hands fragments over: the
// cursor enters them in the arguments and in the item.
macro_rules! gate_with {
    ($bound:expr) => {
        #[tollgate::since($bound)]
        pub fn f() {}
        pub const C: bool = tollgate::cfg!(any(nightly, since($bound)));
    };
}
mod invisible_bound { gate_with!(1.40); }
macro_rules! const_with {
    ($vis:vis, $item:item) => {
        #[tollgate::attr(since(1.40), const)]
        $vis unsafe fn f() {}
        #[tollgate::stable]
        $item
    };
}
mod invisible_item { const_with!(pub, pub struct S;); }
macro_rules! selector_of {
    ($selector:meta) => { pub const C: bool = tollgate::cfg!($selector); };
}
mod invisible_selector { selector_of!(since(1.40)); }
macro_rules! attribute_of {
    ($attribute:meta) => {
        #[tollgate::attr(stable, $attribute)]
        pub struct S;
    };
}
mod invisible_attribute { attribute_of!(derive(Clone)); }
macro_rules! error_in_group {
    ($bound:expr) => { pub const C: bool = tollgate::cfg!(since($bound x)); };
}
mod invisible_error { error_in_group!(1.40); }

// Errors: each message of the grammar, the readers and attr, at its spans.
mod e_since_bare { #[tollgate::since] pub fn f() {} }
mod e_any_bare { #[tollgate::any()] pub fn f() {} }
mod e_all_bare { #[tollgate::all] pub fn f() {} }
mod e_beta_args { #[tollgate::beta(1.0)] pub fn f() {} }
mod e_release_two { #[tollgate::since(2.0)] pub fn f() {} }
mod e_release_dot { #[tollgate::since(1.)] pub fn f() {} }
mod e_release_suffix { #[tollgate::since(1.80f32)] pub fn f() {} }
mod e_release_big { #[tollgate::stable(1.65536)] pub fn f() {} }
mod e_release_patch_missing { #[tollgate::since(1.80.)] pub fn f() {} }
mod e_release_patch_word { #[tollgate::since(1.80.x)] pub fn f() {} }
mod e_date_plain { #[tollgate::since(1)] pub fn f() {} }
mod e_date_short { #[tollgate::nightly(2025-01)] pub fn f() {} }
mod e_date_year { #[tollgate::nightly(3000-01-01)] pub fn f() {} }
mod e_date_month { #[tollgate::nightly(2025-13-01)] pub fn f() {} }
mod e_date_day { #[tollgate::nightly(2025-01-32)] pub fn f() {} }
mod e_date_slash { #[tollgate::nightly(2025/01/01)] pub fn f() {} }
mod e_bound_empty { #[tollgate::since()] pub fn f() {} }
mod e_bound_word { pub const C: bool = tollgate::cfg!(since(nightly)); }
mod e_bound_string { pub const C: bool = tollgate::cfg!(since("1.36")); }
mod e_bound_negative { pub const C: bool = tollgate::cfg!(since(-1)); }
mod e_bound_two_words { pub const C: bool = tollgate::cfg!(before(foo bar)); }
mod e_stable_empty { pub const C: bool = tollgate::cfg!(stable()); }
mod e_nightly_empty { pub const C: bool = tollgate::cfg!(nightly()); }
mod e_since_extra { pub const C: bool = tollgate::cfg!(since(1.36, 1.37)); }
mod e_since_word_after { pub const C: bool = tollgate::cfg!(since(1.36 x)); }
mod e_since_no_paren { pub const C: bool = tollgate::cfg!(since 1.36); }
mod e_since_brackets { pub const C: bool = tollgate::cfg!(since[1.36]); }
mod e_since_braces { pub const C: bool = tollgate::cfg!(since{1.36}); }
mod e_since_last { pub const C: bool = tollgate::cfg!(since); }
mod e_cfg_empty { pub const C: bool = tollgate::cfg!(); }
mod e_cfg_two { pub const C: bool = tollgate::cfg!(stable beta); }
mod e_cfg_comma { pub const C: bool = tollgate::cfg!(stable,); }
mod e_cfg_case { pub const C: bool = tollgate::cfg!(Stable); }
mod e_cfg_raw { pub const C: bool = tollgate::cfg!(r#stable); }
mod e_cfg_literal { pub const C: bool = tollgate::cfg!("stable"); }
mod e_stable_brackets { pub const C: bool = tollgate::cfg!(stable[1.80]); }
mod e_not_empty { pub const C: bool = tollgate::cfg!(not()); }
mod e_not_two { pub const C: bool = tollgate::cfg!(not(stable, beta)); }
mod e_any_comma { pub const C: bool = tollgate::cfg!(any(,)); }
mod e_any_leading { pub const C: bool = tollgate::cfg!(any(,stable)); }
mod e_any_double { pub const C: bool = tollgate::cfg!(any(stable,,beta)); }
mod e_any_missing_comma { pub const C: bool = tollgate::cfg!(any(stable beta)); }
mod e_any_beta_args { pub const C: bool = tollgate::cfg!(any(beta(1.2))); }
mod e_all_semicolon { pub const C: bool = tollgate::cfg!(all(stable; beta)); }
mod e_attr_no_comma { #[tollgate::attr(stable)] pub fn f() {} }
mod e_attr_semicolon { #[tollgate::attr(stable; inline)] pub fn f() {} }
mod e_attr_nothing { #[tollgate::attr(stable,)] pub fn f() {} }
mod e_attr_empty { #[tollgate::attr()] pub fn f() {} }
mod e_attr_word { #[tollgate::attr(latest, inline)] pub fn f() {} }
mod e_attr_const_more { #[tollgate::attr(stable, const, inline)] pub fn f() {} }
mod e_attr_const_word { #[tollgate::attr(stable, const inline)] pub fn f() {} }
mod e_attr_const_struct { #[tollgate::attr(any(stable, beta, nightly), const)] pub struct S; }
mod e_attr_const_braced_fn { #[tollgate::attr(any(stable, beta, nightly), const)] pub const X: u8 = { fn g() {} 0 }; }
mod e_message_quotes { pub const C: bool = tollgate::cfg!(since(x "\"\\" y)); }
