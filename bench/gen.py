#!/usr/bin/env python3
"""Writes the user crates the benchmarks build: many small annotated items,
one huge annotated item, and the same items with no macro at all.

The annotated sources name the macros `tollgate::...` only, so one text
builds against tollgate or against the floor: the floor is renamed to
`tollgate` in the dependency table. The controls have no macro and no
dependency: the items as written without tollgate ("plain"), and the items as
the floor and as tollgate expand them, written out ("floor-output",
"tollgate-output"), which tells the cost of the output from the cost of the
macro calls.
"""

import argparse
import pathlib

FN = "pub fn f{i}() -> u32 {{ {i} }}\n"
CONST_FN = "pub const fn f{i}() -> u32 {{ {i} }}\n"
ALLOW = "#[allow(clippy::incompatible_msrv)]\n"

# The small items, cycled through: each form a user writes, in each style.
FORMS = (
    {
        "annotated": "#[tollgate::since(1.40)]\n" + FN,
        "plain": FN,
        "floor-output": ALLOW + FN,
        "tollgate-output": ALLOW + FN,
    },
    {
        "annotated": "#[tollgate::stable]\n" + FN,
        "plain": FN,
        "floor-output": ALLOW + FN,
        "tollgate-output": ALLOW + FN,
    },
    {
        "annotated": "#[tollgate::attr(stable, inline)]\n" + FN,
        "plain": FN,
        "floor-output": ALLOW + FN,
        "tollgate-output": ALLOW + "#[cfg_attr(all(), inline)]\n" + FN,
    },
    {
        "annotated": "#[tollgate::attr(stable, const)]\n" + FN,
        "plain": FN,
        "floor-output": ALLOW + FN,
        "tollgate-output": ALLOW + CONST_FN,
    },
    {
        "annotated": "pub const C{i}: bool = tollgate::cfg!(since(1.40));\n",
        "plain": "pub const C{i}: bool = true;\n",
        "floor-output": "pub const C{i}: bool = true;\n",
        "tollgate-output": "pub const C{i}: bool = true;\n",
    },
)

# What stands before the huge item, in each style.
BIG_PREFIX = {
    "annotated": "#[tollgate::since(1.40)]\n",
    "plain": "",
    "floor-output": ALLOW,
    "tollgate-output": ALLOW,
}
# `pub const BIG : & [ u32 ] = & [ ... ] ;` outside the list of elements.
BIG_FRAME_TOKENS = 11

# Each variant: the style of its sources and what the dependency `tollgate`
# resolves to, if it has one.
VARIANTS = {
    "tollgate": ("annotated", 'tollgate = {{ path = "{tollgate}" }}'),
    "floor": ("annotated", 'tollgate = {{ package = "tollgate-floor", path = "{floor}" }}'),
    "standin": ("annotated",
                'tollgate = {{ package = "tollgate-standin", path = "{root}/bench/standin" }}'),
    "pure": ("annotated", 'tollgate = {{ package = "tollgate-pure", path = "{pure}" }}'),
    "plain": ("plain", None),
    "floor-output": ("floor-output", None),
    "tollgate-output": ("tollgate-output", None),
}


def items_source(count, style):
    body = "".join(FORMS[i % len(FORMS)][style].format(i=i) for i in range(count))
    return "//! Generated: {} small items.\n{}".format(count, body)


def big_item_source(tokens, style):
    """One array constant of about `tokens` token trees, the array's group and
    every element and comma counted."""
    elements = max(1, (tokens - BIG_FRAME_TOKENS + 1) // 2)
    values = ", ".join(str(i % 10) for i in range(elements))
    return "//! Generated: one item of {} tokens.\n{}pub const BIG: &[u32] = &[{}];\n".format(
        tokens, BIG_PREFIX[style], values
    )


def crate_name(kind, size):
    return "{}{}".format(kind, size)


def write_if_changed(path, text):
    """Keeps the modification time of unchanged files, so that regenerating
    does not make cargo rebuild what it has already built."""
    if path.exists() and path.read_text() == text:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def write_crate(directory, name, source, dependency):
    manifest = [
        "[package]",
        'name = "{}"'.format(name),
        'version = "0.0.0"',
        'edition = "2021"',
        "publish = false",
        "",
        "[dependencies]",
    ]
    if dependency:
        manifest.append(dependency)
    write_if_changed(directory / "Cargo.toml", "\n".join(manifest) + "\n")
    write_if_changed(directory / "src" / "lib.rs", source)


# The member with no items: building it builds the plug-in as every user's
# build does, as a dependency.
EMPTY_CRATE = "empty"


def write_workspace(directory, variant, root, items, tokens, packages=None):
    """One workspace per variant, whose members share one build of its
    plug-in. `variant` names the sources' style and the dependency;
    `packages` maps "tollgate", "floor" and "pure" to the folder each is
    built from (by default their sources under `root`). Returns the member
    names."""
    style, dependency = VARIANTS[variant]
    if dependency:
        folders = {"tollgate": root, "floor": root / "bench" / "floor",
                   "pure": root / "bench" / "pure"}
        folders.update(packages or {})
        dependency = dependency.format(root=root, **folders)
    write_crate(directory / EMPTY_CRATE, EMPTY_CRATE, "//! Generated: no items.\n", dependency)
    members = [EMPTY_CRATE]
    for count in items:
        name = crate_name("items", count)
        write_crate(directory / name, name, items_source(count, style), dependency)
        members.append(name)
    for count in tokens:
        name = crate_name("tokens", count)
        write_crate(directory / name, name, big_item_source(count, style), dependency)
        members.append(name)
    member_list = ", ".join('"{}"'.format(m) for m in members)
    write_if_changed(
        directory / "Cargo.toml",
        '[workspace]\nresolver = "2"\nmembers = [{}]\n'.format(member_list),
    )
    return members


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=pathlib.Path, help="directory to write into")
    parser.add_argument("--variant", choices=sorted(VARIANTS), default="tollgate")
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent)
    parser.add_argument("--items", type=int, nargs="*", default=[1000, 10000])
    parser.add_argument("--tokens", type=int, nargs="*", default=[20000, 200000])
    args = parser.parse_args()
    members = write_workspace(args.out, args.variant, args.root.resolve(), args.items, args.tokens)
    print("wrote {} crates to {}".format(len(members), args.out))


if __name__ == "__main__":
    main()
