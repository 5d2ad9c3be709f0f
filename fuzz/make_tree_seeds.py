#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_macros_tree: real uses of the macros in the
byte encoding that macros_tree.cpp decodes. The tables below must match the
ones there (an entry that no longer matches still makes a valid input, just a
less useful one).

Usage: make_tree_seeds.py [DIRECTORY]  (default: corpus/macros_tree beside
this script)
"""

import os
import sys

WORDS = [
    "stable", "beta", "nightly", "since", "before", "not", "any", "all",
    "const", "fn", "async", "unsafe", "extern", "pub", "struct", "r#const",
    "r#fn", "Const", "constant", "cfg", "attr", "inline", "repr", "C", "x",
    "_", "compile_error", "true", "false", "type", "crate", "latest",
]
LITERALS = [
    "1.36", "1.0", "1.93", "1.93.1", "1.94", "1.100", "1.9", "1.65536",
    "1.65535", "2.0", "1", "0", "01", "2025", "3000", "2999", "12", "13",
    "31", "32", "1.031", "1.36u8", "1e5", "0x1F", '"C"', '"1.36"', "'a'",
    'b"x"', 'r#"raw"#', "1_000", "-1", "18446744073709551616",
]
PUNCTS = "=<>!~+-*/%^&|@.,;:#$?'"
OPENERS = {"(": 0, "{": 1, "[": 2, "<<": 3}  # "<<" opens an invisible group
CLOSERS = {")", "}", "]", ">>"}
NESTING = {"invisible": 0, "not": 1, "any": 2, "all": 3}  # nesting operations
ENTRIES = ["stable", "beta", "nightly", "since", "before", "not", "any",
           "all", "attr", "cfg"]


def encode_token(token):
    """One token of the seed notation as operation bytes."""
    host = token.endswith("@")  # "(@" opens a group served by the host
    bare = token[:-1] if host and len(token) > 1 else token
    if bare in OPENERS:
        return bytes([0xA0 | OPENERS[bare] | (4 if host else 0)])
    if token in CLOSERS:
        return bytes([0xC0])
    if token == "%%":
        return bytes([0xE0])
    if token.startswith("*"):  # "*not128": 128 nested `not (`
        kind = next(k for k in NESTING if token[1:].startswith(k))
        count = int(token[1 + len(kind):])
        return bytes([0xE0 | (count.bit_length() - 1) << 2 | NESTING[kind]])
    if token in WORDS:
        return bytes([WORDS.index(token)])
    if token in LITERALS:
        return bytes([0x60 | LITERALS.index(token)])
    joint = token.endswith("~j")  # ":~j" is a joint colon
    char = token[:-2] if joint else token
    if len(char) == 1 and char in PUNCTS:
        return bytes([(0x40 if joint else 0x20) | PUNCTS.index(char)])
    raise ValueError(f"no encoding for {token!r}")


def encode(entry, notation, args_from_host=False, item_from_host=False):
    flags = (1 if args_from_host else 0) | (2 if item_from_host else 0)
    header = bytes([ENTRIES.index(entry) + 10 * flags])
    return header + b"".join(encode_token(t) for t in notation.split())


SEEDS = {
    "stable_fn": ("stable", "%% fn x ( ) { }"),
    "since_release": ("since", "1.36 %% pub fn x ( ) { }"),
    "since_release_patch": ("since", "1.36 . 0 , %% fn x ( ) { }"),
    "since_date": ("since", "2025 - 01 - 01 %% struct x ;"),
    "before_hosted": ("before", "1.94 %% fn x ( ) { }", True, True),
    "nightly_date": ("nightly", "2025 - 12 - 31 %% fn x ( ) { }"),
    "beta_args": ("beta", "1.0 %% fn x ( ) { }"),
    "not_invisible": ("not", "<< beta >> %% << pub >> struct x ;"),
    "any_list": ("any", "beta , nightly , since ( 1.93.1 ) , %% type x ;"),
    "all_empty_any": ("all", "not ( any ( ) ) , stable ( 1.93 ) %% fn x ( ) { }"),
    "attr_repr": ("attr", "stable , repr ( C ) %% struct x ;"),
    "attr_const": ("attr", "since ( 1.36 ) , const %% pub unsafe fn x ( ) { }"),
    "attr_const_abi": ("attr",
                       'stable , const , %% pub async unsafe extern "C" fn x ( ) { }'),
    "attr_const_hosted": ("attr", "stable , const %% << pub >> (@ x ) fn x ( ) { }",
                          True, True),
    "attr_false": ("attr", "nightly , inline %% fn x ( ) { }"),
    "attr_not_fn": ("attr", "stable , const %% struct x ;"),
    "cfg_any": ("cfg", "any ( beta , stable )"),
    "cfg_hosted": ("cfg", "all ( since (@ 2025 - 01 - 01 ) )", True),
    "cfg_path": ("cfg", "not ( stable ) :~j : x"),
    "cfg_deep": ("cfg", "*not128 *any64 *all32 *invisible16 stable"),
    "cfg_too_deep": ("cfg", "*not128 *any128 *invisible128 *all1 stable"),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "corpus", "macros_tree")
    os.makedirs(directory, exist_ok=True)
    for name, seed in SEEDS.items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(encode(*seed))


if __name__ == "__main__":
    main()
