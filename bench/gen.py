#!/usr/bin/env python3
"""Writes the user crates the benchmarks build: many small annotated items,
one huge annotated item, and the same sources without any attribute.

The sources name the macros `tollgate::...` only, so one text builds against
tollgate or against the floor: the floor is renamed to `tollgate` in the
dependency table.
"""

import argparse
import pathlib

# One small item for each form a user writes, cycled through.
ANNOTATED_FORMS = (
    "#[tollgate::since(1.40)]\npub fn f{i}() -> u32 {{ {i} }}\n",
    "#[tollgate::stable]\npub fn f{i}() -> u32 {{ {i} }}\n",
    "#[tollgate::attr(stable, inline)]\npub fn f{i}() -> u32 {{ {i} }}\n",
    "#[tollgate::attr(stable, const)]\npub fn f{i}() -> u32 {{ {i} }}\n",
    "pub const C{i}: bool = tollgate::cfg!(since(1.40));\n",
)

# The same items as a user without tollgate would write them.
PLAIN_FORMS = (
    "pub fn f{i}() -> u32 {{ {i} }}\n",
    "pub fn f{i}() -> u32 {{ {i} }}\n",
    "pub fn f{i}() -> u32 {{ {i} }}\n",
    "pub fn f{i}() -> u32 {{ {i} }}\n",
    "pub const C{i}: bool = true;\n",
)

BIG_ATTRIBUTE = "#[tollgate::since(1.40)]\n"
# `pub const BIG : & [ u32 ] = & [ ... ] ;` outside the list of elements.
BIG_FRAME_TOKENS = 11

# What the dependency `tollgate` resolves to, by variant; the control has
# no attributes and so no dependency.
DEPENDENCY = {
    "tollgate": 'tollgate = {{ path = "{root}" }}',
    "floor": 'tollgate = {{ package = "tollgate-floor", path = "{root}/bench/floor" }}',
    "control": None,
}


def dependency(variant, root):
    template = DEPENDENCY[variant]
    return template.format(root=root) if template else None


def items_source(count, annotated):
    forms = ANNOTATED_FORMS if annotated else PLAIN_FORMS
    body = "".join(forms[i % len(forms)].format(i=i) for i in range(count))
    return "//! Generated: {} small items.\n{}".format(count, body)


def big_item_source(tokens, annotated):
    """One array constant of about `tokens` token trees, the array's group and
    every element and comma counted."""
    elements = max(1, (tokens - BIG_FRAME_TOKENS + 1) // 2)
    values = ", ".join(str(i % 10) for i in range(elements))
    attribute = BIG_ATTRIBUTE if annotated else ""
    return "//! Generated: one item of {} tokens.\n{}pub const BIG: &[u32] = &[{}];\n".format(
        tokens, attribute, values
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


def write_workspace(directory, dependency, items, tokens):
    """One workspace per plug-in, whose members share one build of it; with
    no dependency, the same items without attributes. Returns the member
    names."""
    annotated = dependency is not None
    members = []
    for count in items:
        name = crate_name("items", count)
        write_crate(directory / name, name, items_source(count, annotated), dependency)
        members.append(name)
    for count in tokens:
        name = crate_name("tokens", count)
        write_crate(directory / name, name, big_item_source(count, annotated), dependency)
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
    parser.add_argument("--variant", choices=sorted(DEPENDENCY), default="tollgate")
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parent.parent)
    parser.add_argument("--items", type=int, nargs="*", default=[1000, 10000])
    parser.add_argument("--tokens", type=int, nargs="*", default=[20000, 200000])
    args = parser.parse_args()
    members = write_workspace(args.out, dependency(args.variant, args.root.resolve()),
                              args.items, args.tokens)
    print("wrote {} crates to {}".format(len(members), args.out))


if __name__ == "__main__":
    main()
