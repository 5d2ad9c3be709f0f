//! Shows what tollgate makes of the compiler that built this example: the
//! release and channel it sees, which selectors hold, and which of two
//! versions of each item it kept.
//!
//! ```sh
//! cargo run --example report
//! cargo +nightly run --example report
//! ```

/// The newest of the given releases that `since` holds for: the release of
/// this compiler, as tollgate sees it.
macro_rules! newest_release {
    ($($release:literal)*) => {{
        let mut newest = "older than all of them";
        $(
            if tollgate::cfg!(since($release)) {
                newest = stringify!($release);
            }
        )*
        newest
    }};
}

// Two versions of the same function; the selectors keep exactly one.
#[tollgate::since(1.80)]
fn cached_answer() -> (u32, &'static str) {
    static ANSWER: std::sync::LazyLock<u32> = std::sync::LazyLock::new(|| 6 * 7);
    (
        *ANSWER,
        "#[tollgate::since(1.80)]: computed once, kept in a std::sync::LazyLock",
    )
}

#[tollgate::before(1.80)]
fn cached_answer() -> (u32, &'static str) {
    (
        6 * 7,
        "#[tollgate::before(1.80)]: computed on every call, LazyLock is newer",
    )
}

#[tollgate::nightly]
fn channel_note() -> &'static str {
    "#[tollgate::nightly]: this build may use unstable features behind #![feature]"
}

#[tollgate::not(nightly)]
fn channel_note() -> &'static str {
    "#[tollgate::not(nightly)]: a release compiler, no unstable features"
}

// An attribute applied only when its selector holds.
#[tollgate::attr(nightly, repr(align(64)))]
struct Counter {
    _hits: u64,
}

// `const fn` from 1.61 on, a plain fn before.
#[tollgate::attr(since(1.61), const)]
fn square(x: u32) -> u32 {
    x * x
}

const SQUARE_OF_SEVEN: u32 = square(7);

fn main() {
    let channels = (
        tollgate::cfg!(stable),
        tollgate::cfg!(beta),
        tollgate::cfg!(nightly),
    );
    let channel = match channels {
        (true, _, _) => "stable",
        (_, true, _) => "beta",
        (_, _, true) => "nightly or development",
        _ => "unknown",
    };
    let release = newest_release!(
        1.63 1.64 1.65 1.66 1.67 1.68 1.69 1.70 1.71 1.72 1.73 1.74 1.75 1.76 1.77 1.78 1.79
        1.80 1.81 1.82 1.83 1.84 1.85 1.86 1.87 1.88 1.89 1.90 1.91 1.92 1.93 1.94 1.95 1.96
        1.97 1.98 1.99 1.100 1.101 1.102 1.103 1.104 1.105 1.106 1.107 1.108 1.109 1.110
    );
    println!("tollgate sees release {}, {} channel", release, channel);
    println!("(settled when tollgate was built, from `rustc -vV` of the compiler that built it)");

    println!();
    println!("selectors:");
    let rows = [
        ("stable", tollgate::cfg!(stable)),
        ("beta", tollgate::cfg!(beta)),
        ("nightly", tollgate::cfg!(nightly)),
        ("since(1.63)", tollgate::cfg!(since(1.63))),
        ("since(1.80)", tollgate::cfg!(since(1.80))),
        ("before(1.80)", tollgate::cfg!(before(1.80))),
        ("stable(1.80)", tollgate::cfg!(stable(1.80))),
        ("since(2025-01-01)", tollgate::cfg!(since(2025 - 01 - 01))),
        ("any(beta, nightly)", tollgate::cfg!(any(beta, nightly))),
        (
            "all(stable, since(1.85))",
            tollgate::cfg!(all(stable, since(1.85))),
        ),
        ("not(since(1.90))", tollgate::cfg!(not(since(1.90)))),
    ];
    for (selector, holds) in rows {
        println!(
            "  {:<28} {}",
            selector,
            if holds { "holds" } else { "does not hold" }
        );
    }

    println!();
    println!("items kept:");
    let (answer, how) = cached_answer();
    println!("  cached_answer() = {:<4} {}", answer, how);
    println!("  channel_note()       {}", channel_note());
    let align = std::mem::align_of::<Counter>();
    println!(
        "  Counter aligned to {:<3} #[tollgate::attr(nightly, repr(align(64)))] {}",
        align,
        if align == 64 {
            "applied"
        } else {
            "not applied"
        }
    );
    println!(
        "  square(7) = {:<10} #[tollgate::attr(since(1.61), const)]: usable in a const",
        SQUARE_OF_SEVEN
    );
}
