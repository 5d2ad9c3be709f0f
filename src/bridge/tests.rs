use super::*;

fn offset<T, F>(record: &T, field: &F) -> usize {
    field as *const F as usize - record as *const T as usize
}

/// Every `TOLLGATE_NAME = value` that bridge.h's enums define, in order.
fn c_constants() -> Vec<(String, u32)> {
    let mut constants = Vec::new();
    let header = include_str!("../bridge.h");
    let mut rest = header;
    while let Some(at) = rest.find("TOLLGATE_") {
        rest = &rest[at..];
        let name_len = rest
            .find(|c: char| !(c.is_ascii_uppercase() || c == '_'))
            .unwrap_or(rest.len());
        let (name, after) = rest.split_at(name_len);
        rest = after;
        let value = match after.trim_start().strip_prefix('=') {
            Some(value) => value.trim_start(),
            None => continue,
        };
        let digits: String = value.chars().take_while(char::is_ascii_digit).collect();
        constants.push((name.to_string(), digits.parse().expect("a number")));
    }
    constants
}

// The same numbers on both sides, every one of them: an entry point that
// passed another's index, or an op read as another, would show only in
// behaviour.
#[test]
fn constants_have_the_values_bridge_h_gives_them() {
    let ours = [
        ("TOLLGATE_MACRO_STABLE", TOLLGATE_MACRO_STABLE),
        ("TOLLGATE_MACRO_BETA", TOLLGATE_MACRO_BETA),
        ("TOLLGATE_MACRO_NIGHTLY", TOLLGATE_MACRO_NIGHTLY),
        ("TOLLGATE_MACRO_SINCE", TOLLGATE_MACRO_SINCE),
        ("TOLLGATE_MACRO_BEFORE", TOLLGATE_MACRO_BEFORE),
        ("TOLLGATE_MACRO_NOT", TOLLGATE_MACRO_NOT),
        ("TOLLGATE_MACRO_ANY", TOLLGATE_MACRO_ANY),
        ("TOLLGATE_MACRO_ALL", TOLLGATE_MACRO_ALL),
        ("TOLLGATE_MACRO_ATTR", TOLLGATE_MACRO_ATTR),
        ("TOLLGATE_MACRO_CFG", TOLLGATE_MACRO_CFG),
        ("TOLLGATE_TOKEN_OPEN", u32::from(TOKEN_OPEN)),
        ("TOLLGATE_TOKEN_IDENT", u32::from(TOKEN_IDENT)),
        ("TOLLGATE_TOKEN_PUNCT", u32::from(TOKEN_PUNCT)),
        ("TOLLGATE_TOKEN_LITERAL", u32::from(TOKEN_LITERAL)),
        ("TOLLGATE_TOKEN_CLOSE", u32::from(TOKEN_CLOSE)),
        ("TOLLGATE_TOKEN_GROUP", u32::from(TOKEN_GROUP)),
        (
            "TOLLGATE_DELIMITER_PARENTHESIS",
            u32::from(DELIMITER_PARENTHESIS),
        ),
        ("TOLLGATE_DELIMITER_BRACE", u32::from(DELIMITER_BRACE)),
        ("TOLLGATE_DELIMITER_BRACKET", u32::from(DELIMITER_BRACKET)),
        ("TOLLGATE_DELIMITER_NONE", u32::from(DELIMITER_NONE)),
        ("TOLLGATE_SPACING_JOINT", u32::from(SPACING_JOINT)),
        ("TOLLGATE_SPACING_ALONE", u32::from(SPACING_ALONE)),
        ("TOLLGATE_OP_HOST_STREAM", u32::from(OP_HOST_STREAM)),
        ("TOLLGATE_OP_HOST_TREE", u32::from(OP_HOST_TREE)),
        ("TOLLGATE_OP_IDENT", u32::from(OP_IDENT)),
        ("TOLLGATE_OP_PUNCT", u32::from(OP_PUNCT)),
        ("TOLLGATE_OP_LITERAL_STRING", u32::from(OP_LITERAL_STRING)),
        ("TOLLGATE_OP_GROUP_BEGIN", u32::from(OP_GROUP_BEGIN)),
        ("TOLLGATE_OP_GROUP_END", u32::from(OP_GROUP_END)),
        ("TOLLGATE_OP_FAULT", u32::from(OP_FAULT)),
        ("TOLLGATE_OP_NEED_ITEM", u32::from(OP_NEED_ITEM)),
        ("TOLLGATE_OP_LINT_ALLOWANCE", u32::from(OP_LINT_ALLOWANCE)),
    ];
    let mut theirs = c_constants();
    // The one number the Rust side has no use for.
    theirs.retain(|(name, _)| name != "TOLLGATE_MACRO_COUNT");
    let ours: Vec<(String, u32)> = ours
        .iter()
        .map(|(name, value)| (name.to_string(), *value))
        .collect();
    assert_eq!(ours, theirs);
}

// `flatten` sends a delimiter as its place in proc_macro's enum, `rebuild`
// reads it back by value: both must agree with bridge.h for every delimiter.
#[test]
fn delimiters_have_the_codes_bridge_h_gives_them() {
    let delimiters = [
        (Delimiter::Parenthesis, DELIMITER_PARENTHESIS),
        (Delimiter::Brace, DELIMITER_BRACE),
        (Delimiter::Bracket, DELIMITER_BRACKET),
        (Delimiter::None, DELIMITER_NONE),
    ];
    for (delimiter, code) in delimiters {
        assert_eq!(delimiter as u8, code, "{:?} sent", delimiter);
        assert_eq!(delimiter_from(code), delimiter, "{:?} read back", delimiter);
    }
}

// The sizes and offsets src/bridge.cpp asserts for the C side.
#[test]
fn records_have_the_c_layout() {
    let word = mem::size_of::<usize>();
    let sizes = [
        (mem::size_of::<Token>(), mem::align_of::<Token>()),
        (mem::size_of::<Input>(), mem::align_of::<Input>()),
    ];
    assert_eq!(sizes, [(16 + 2 * word, word), (4 * word + 8, word)]);
    let token = blank_token(TOKEN_OPEN);
    let token_offsets = [
        offset(&token, &token.delimiter),
        offset(&token, &token.spacing),
        offset(&token, &token.ch),
        offset(&token, &token.span),
        offset(&token, &token.handle),
        offset(&token, &token.text),
        offset(&token, &token.text_len),
    ];
    assert_eq!(token_offsets, [1, 2, 4, 8, 12, 16, 16 + word]);
    let input = Input {
        args: ptr::null(),
        args_len: 0,
        item_level: ptr::null(),
        item_level_len: 0,
        item: 0,
        has_item_level: 0,
        reserved: 0,
        reserved2: 0,
    };
    let input_offsets = [
        offset(&input, &input.args_len),
        offset(&input, &input.item_level),
        offset(&input, &input.item),
        offset(&input, &input.has_item_level),
    ];
    assert_eq!(input_offsets, [word, 2 * word, 4 * word, 4 * word + 4]);
}
