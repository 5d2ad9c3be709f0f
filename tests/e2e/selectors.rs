//! What every selector keeps or removes, and what `cfg!` yields, on each
//! compiler: one program holds every case, once as an attribute on an item
//! and once as `cfg!`, and prints what it got.

use crate::selector::{release, Bound, Channel, Date, Sel, Version};
use crate::toolchain::{Built, CrateType};
use std::fmt::Write;

/// A selector in the attribute and `cfg!` spellings a test writes, and the
/// selector both mean.
struct Case {
    attribute: String,
    cfg: Option<String>,
    meaning: Sel,
}

impl Case {
    fn of(sel: Sel) -> Case {
        let attribute = match sel.split() {
            (keyword, None) => keyword.to_string(),
            // Empty attribute arguments are no arguments: `#[tollgate::any()]`
            // is the bare keyword, so the selector goes one level down.
            (_, Some(args)) if args.is_empty() => format!("all({})", sel),
            (keyword, Some(args)) => format!("{}({})", keyword, args),
        };
        Case {
            cfg: Some(attribute.clone()),
            attribute,
            meaning: sel,
        }
    }

    /// The same selector written another way.
    fn written(attribute: &str, cfg: Option<&str>, meaning: Sel) -> Case {
        Case {
            attribute: attribute.to_string(),
            cfg: cfg.map(str::to_string),
            meaning,
        }
    }
}

/// Selectors around the compiler's own version, so that each case sits on
/// or next to a boundary for whichever compiler runs it.
fn cases(version: &Version) -> Vec<Case> {
    let (minor, patch) = (version.minor, version.patch);
    let rel = |minor: u16, patch: Option<u16>| Bound::Release(release(minor, patch));
    let date = |year, month, day| Date { year, month, day };
    let built_on = match version.channel {
        Channel::Nightly(date) => date,
        _ => date(2025, 11, 20),
    };
    let releases = [
        rel(minor, None),
        rel(minor, Some(patch)),
        rel(minor, Some(patch + 1)),
        rel(minor + 1, None),
        rel(minor - 1, Some(99)),
        rel(0, None),
        rel(100, None), // numeric, not textual: 1.100 is after 1.95
        rel(9, None),
    ];
    let dates = [
        Bound::Date(built_on),
        Bound::Date(built_on.next()),
        Bound::Date(date(2016, 1, 1)),
    ];

    let mut sels = vec![
        Sel::Stable,
        Sel::Beta,
        Sel::Nightly,
        Sel::NightlyDate(built_on),
        Sel::NightlyDate(built_on.next()),
    ];
    for bound in releases.iter().chain(&dates) {
        sels.push(Sel::Since(*bound));
        sels.push(Sel::Before(*bound));
    }
    for (minor, patch) in [
        (minor, None),
        (minor, Some(patch)),
        (minor, Some(patch + 1)),
        (minor - 1, None),
    ] {
        sels.push(Sel::StableRelease(release(minor, patch)));
    }
    sels.extend([
        Sel::Stable.not(),
        Sel::Nightly.not().not(),
        Sel::Any(vec![]),
        Sel::All(vec![]),
        Sel::Any(vec![Sel::Beta, Sel::Nightly]),
        Sel::All(vec![
            Sel::Since(rel(minor, None)),
            Sel::Before(rel(minor + 1, None)),
        ]),
        Sel::Any(vec![
            Sel::All(vec![Sel::Stable, Sel::Since(rel(minor + 1, None))]),
            Sel::Not(Box::new(Sel::Any(vec![Sel::Beta]))),
        ]),
        Sel::All(vec![
            Sel::Not(Box::new(Sel::Before(Bound::Date(built_on)))),
            Sel::Nightly,
        ]),
    ]);
    let mut cases: Vec<Case> = sels.into_iter().map(Case::of).collect();

    let since_minor = Sel::Since(rel(minor, None));
    cases.extend([
        // A trailing comma in any parentheses, and empty attribute arguments.
        Case::written(
            &format!("since(1.{},)", minor),
            Some(&format!("since(1.{},)", minor)),
            since_minor.clone(),
        ),
        Case::written(
            "any(stable,)",
            Some("any(stable,)"),
            Sel::Any(vec![Sel::Stable]),
        ),
        Case::written("not(beta,)", Some("not(beta,)"), Sel::Beta.not()),
        Case::written(
            "all(stable, since(1.0),)",
            Some("all(stable, since(1.0),)"),
            Sel::All(vec![Sel::Stable, Sel::Since(rel(0, None))]),
        ),
        Case::written("stable()", None, Sel::Stable),
        Case::written("nightly()", None, Sel::Nightly),
        // Leading zeros and unpadded dates read as numbers.
        Case::written(
            &format!("since(1.0{})", minor),
            Some(&format!("since(1.0{})", minor)),
            since_minor,
        ),
        Case::written(
            &format!(
                "nightly({}-{}-{})",
                built_on.year, built_on.month, built_on.day
            ),
            Some(&format!(
                "nightly({}-{}-{})",
                built_on.year, built_on.month, built_on.day
            )),
            Sel::NightlyDate(built_on),
        ),
    ]);
    cases
}

/// The program: per case, a module whose `KEPT` is true only when the
/// selector attribute kept the item (a kept item shadows the glob-imported
/// fallback), and whose `CFG` is what `cfg!` gave.
fn program(cases: &[Case]) -> String {
    let mut source = String::from("#![allow(unused)]\n");
    let mut main = String::from("fn main() {\n");
    for (i, case) in cases.iter().enumerate() {
        let cfg = case.cfg.as_ref().map_or("false".to_string(), |cfg| {
            format!("tollgate::cfg!({})", cfg)
        });
        writeln!(
            source,
            "mod case_{i} {{\n    mod fallback {{ pub const KEPT: bool = false; }}\n    pub use self::fallback::*;\n    \
             #[tollgate::{attribute}]\n    pub const KEPT: bool = true;\n    pub const CFG: bool = {cfg};\n}}",
            i = i,
            attribute = case.attribute,
            cfg = cfg
        )
        .unwrap();
        writeln!(
            main,
            "    println!(\"{{}} {{}}\", case_{i}::KEPT, case_{i}::CFG);",
            i = i
        )
        .unwrap();
    }
    source + &main + "}\n"
}

fn keeps_what_each_selector_selects(built: &Built) {
    let version = built.toolchain.version;
    let cases = cases(&version);
    let output = built.compile(&program(&cases), CrateType::Bin).run();
    let lines: Vec<&str> = output.lines().collect();
    assert_eq!(lines.len(), cases.len());
    let mut wrong = Vec::new();
    for (case, line) in cases.iter().zip(lines) {
        let holds = case.meaning.eval(&version);
        let expected = format!("{} {}", holds, case.cfg.is_some() && holds);
        if line != expected {
            wrong.push(format!(
                "#[tollgate::{}] / cfg!({:?}): expected kept+cfg `{}`, got `{}`",
                case.attribute, case.cfg, expected, line
            ));
        }
    }
    assert!(wrong.is_empty(), "on {:?}:\n{}", version, wrong.join("\n"));
}
crate::for_each_compiler!(keeps_what_each_selector_selects);

/// Arguments that reach the macros through `macro_rules!` fragments arrive
/// in invisible groups, and kept items carry those groups through intact:
/// `$e * 2` with `$e` = `1 + 2` is 6 only while the group stays.
fn sees_through_invisible_groups(built: &Built) {
    let source = r#"
macro_rules! since_release {
    ($release:expr) => { tollgate::cfg!(since($release)) };
}
macro_rules! doubled {
    ($e:expr) => {
        #[tollgate::since(1.0)]
        const DOUBLED: i32 = $e * 2;
    };
}
macro_rules! selector {
    ($sel:meta) => {
        #[tollgate::all($sel)]
        const WRAPPED: bool = true;
    };
}
doubled!(1 + 2);
selector!(since(1.0));
fn main() {
    println!("{} {} {} {}", since_release!(1.0), since_release!(1.500), DOUBLED, WRAPPED);
}
"#;
    assert_eq!(
        built.compile(source, CrateType::Bin).run(),
        "true false 6 true\n"
    );
}
crate::for_each_compiler!(sees_through_invisible_groups);
