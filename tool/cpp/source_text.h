// Source text as rustc shows it: decoded as UTF-8 with each invalid sequence
// replaced by U+FFFD, characters that would act on a terminal replaced by
// visible symbols, and each character's width in columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tollgate::tool {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The character at `text[at]`, advancing `at` past it; a byte that starts
// no valid sequence, or the longest start of one that breaks off, is one
// U+FFFD (as String::from_utf8_lossy decides).
char32_t decode_utf8(std::string_view text, std::size_t& at);

void append_utf8(std::string& out, char32_t c);

// `text` with every invalid sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// Columns `c` takes as rustc counts them: a tab 4, East Asian wide and
// fullwidth characters 2, combining and other zero-width characters 0,
// everything else 1 (control characters too: they are shown as symbols).
std::uint32_t char_width(char32_t c);

// What rustc prints for `c` in a source line: a tab as four spaces, the
// C0 controls and DEL as their Unicode control pictures (U+2400..), the
// text-direction controls as U+FFFD, a zero-width joiner as nothing; and,
// where rustc prints them as they are, the C1 controls as U+FFFD.
void append_visible(std::string& out, char32_t c);

// `text` decoded and made visible character by character; newlines are
// kept, so that a message can run over lines.
std::string visible_text(std::string_view text);

}  // namespace tollgate::tool
