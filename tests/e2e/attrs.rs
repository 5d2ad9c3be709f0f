//! `tollgate::attr` on each compiler: attributes that take effect exactly
//! when the selector holds, seen at run time and at compile time, and
//! `const` that makes a function usable in a const context exactly then.

use crate::selector::{release, Bound, Sel, Version};
use crate::toolchain::{Built, CrateType};
use std::fmt::Write;

/// Selectors that hold and that do not on the compiler under test, among
/// them some that differ between compilers.
fn selectors(version: &Version) -> Vec<Sel> {
    let this_release = Bound::Release(release(version.minor, None));
    vec![
        Sel::All(vec![]),
        Sel::Any(vec![]),
        Sel::Stable,
        Sel::Nightly,
        Sel::Since(this_release),
        Sel::Before(this_release),
    ]
}

/// Per selector, a module whose items carry attributes through `attr`:
/// `repr(C, packed)` and `derive(Clone, Copy)` at once, seen through the
/// size and a trait probe; `cfg(any())`, which removes the item it is
/// applied to; and `must_use`, seen as rustc's warning.
fn program(sels: &[Sel]) -> String {
    let mut source = String::from(
        "#![allow(dead_code, unused_imports)]\n\
         use std::marker::PhantomData;\n\
         // Autoref probe: the method of the `Clone` impl wins when there is one.\n\
         struct Probe<T>(PhantomData<T>);\n\
         trait IsClone { fn is_clone(&self) -> bool { true } }\n\
         impl<T: Clone> IsClone for Probe<T> {}\n\
         trait NotClone { fn is_clone(&self) -> bool { false } }\n\
         impl<T> NotClone for &Probe<T> {}\n",
    );
    let mut main = String::from("fn main() {\n");
    for (i, sel) in sels.iter().enumerate() {
        writeln!(
            source,
            "mod case_{i} {{\n\
             \x20   #[tollgate::attr({sel}, repr(C, packed), derive(Clone, Copy))]\n\
             \x20   pub struct Packed {{ a: u8, b: u32, c: u8 }}\n\
             \x20   mod fallback {{ pub const PRESENT: bool = false; }}\n\
             \x20   pub use self::fallback::*;\n\
             \x20   #[tollgate::attr({sel}, cfg(any()))]\n\
             \x20   pub const PRESENT: bool = true;\n\
             \x20   #[tollgate::attr({sel}, must_use)]\n\
             \x20   pub fn must_use_{i}() -> u8 {{ 1 }}\n\
             }}",
            i = i,
            sel = sel
        )
        .unwrap();
        writeln!(
            main,
            "    case_{i}::must_use_{i}();\n    println!(\"{{}} {{}} {{}}\", std::mem::size_of::<case_{i}::Packed>(), \
             (&Probe::<case_{i}::Packed>(PhantomData)).is_clone(), case_{i}::PRESENT);",
            i = i
        )
        .unwrap();
    }
    source + &main + "}\n"
}

fn applies_attributes_when_the_selector_holds(built: &Built) {
    let version = built.toolchain.version;
    let sels = selectors(&version);
    let compiled = built.compile(&program(&sels), CrateType::Bin);
    let output = compiled.run();
    let lines: Vec<&str> = output.lines().collect();
    assert_eq!(lines.len(), sels.len());
    let warned: Vec<&str> = compiled
        .warnings()
        .iter()
        .map(|warning| warning.message.as_str())
        .collect();
    for (i, (sel, line)) in sels.iter().zip(lines).enumerate() {
        let holds = sel.eval(&version);
        // Packed, the struct is 6 bytes; laid out by rustc, at least 8.
        let fields: Vec<&str> = line.split(' ').collect();
        let size: usize = fields[0].parse().unwrap();
        assert_eq!(
            size == 6,
            holds,
            "repr of attr({}) on {:?}: size {}",
            sel,
            version,
            size
        );
        assert_eq!(
            fields[1],
            holds.to_string(),
            "derive of attr({}) on {:?}",
            sel,
            version
        );
        assert_eq!(
            fields[2],
            (!holds).to_string(),
            "cfg of attr({}) on {:?}",
            sel,
            version
        );
        let warning = format!(
            "unused return value of `case_{i}::must_use_{i}` that must be used",
            i = i
        );
        let alt_warning = format!(
            "unused return value of `must_use_{i}` that must be used",
            i = i
        );
        let must_use_warned = warned
            .iter()
            .any(|message| *message == warning || *message == alt_warning);
        assert_eq!(
            must_use_warned, holds,
            "must_use of attr({}) on {:?}; warnings: {:?}",
            sel, version, warned
        );
    }
}
crate::for_each_compiler!(applies_attributes_when_the_selector_holds);

/// Function items as users write them around `attr(..., const)`.
const CONST_ITEMS: [(&str, &str); 6] = [
    ("#[tollgate::attr(SEL, const)]\nfn f() -> u32 { 7 }", "f()"),
    ("#[tollgate::attr(SEL, const,)]\npub fn f() -> u32 { 7 }", "f()"),
    ("#[tollgate::attr(SEL, const)]\npub(crate) unsafe fn f() -> u32 { 7 }", "unsafe { f() }"),
    (
        "/// Seven.\n#[inline]\n#[tollgate::attr(SEL, const)]\n/// More about seven.\n#[inline(always)]\npub unsafe extern \"C\" fn f() -> u32 { 7 }",
        "unsafe { f() }",
    ),
    ("#[tollgate::attr(SEL, const)]\n#[must_use]\npub extern fn f() -> u32 { 7 }", "f()"),
    // `pub` and `unsafe` arrive in invisible groups; the body stays whole.
    (
        "macro_rules! item { ($vis:vis $unsafety:ident $e:expr) => {\n\
         #[tollgate::attr(SEL, const)] $vis $unsafety fn f() -> u32 { $e * 2 }\n} }\nitem!(pub unsafe 3 + 4);",
        "unsafe { f() } - 7",
    ),
];

/// Each item in a crate that calls it in a const context: that compiles
/// exactly when the selector holds, and otherwise fails with the one error
/// rustc gives for a call of a non-const fn there.
fn makes_functions_const_when_the_selector_holds(built: &Built) {
    let version = built.toolchain.version;
    for sel in selectors(&version) {
        let holds = sel.eval(&version);
        for (item, call) in CONST_ITEMS {
            let source = format!(
                "#![allow(dead_code)]\n{}\nconst SEVEN: u32 = {};\nfn main() {{ assert_eq!(SEVEN, 7); }}\n",
                item.replace("SEL", &sel.to_string()),
                call
            );
            let compiled = built.compile(&source, CrateType::Bin);
            if holds {
                compiled.run();
                continue;
            }
            let errors = compiled.errors();
            let codes: Vec<_> = errors.iter().map(|error| error.code.as_deref()).collect();
            assert_eq!(
                codes,
                [Some("E0015")],
                "attr({}, const) on {:?} should leave the fn non-const:\n{}\n{}",
                sel,
                version,
                source,
                compiled.rendered()
            );
        }
    }
}
crate::for_each_compiler!(makes_functions_const_when_the_selector_holds);
