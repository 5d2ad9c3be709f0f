// Findings shown as rustc shows diagnostics: the human form with the source
// line and carets, and the JSON form of a diagnostic as rustc writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "check.h"

namespace tollgate::tool {

// 1-based line and column; columns count characters as rustc does (a BOM
// before line 1 is not counted, CRLF ends a line).
struct Position {
  std::uint32_t line;
  std::uint32_t column;
};
Position position_of(const std::string& text, std::uint32_t offset);

// How a file's path is shown.
using DisplayPath = std::function<std::string(const std::string&)>;

// `error: ..`, ` --> file:line:col`, the source lines, carets, notes; ends
// with a newline.
std::string render_human(const Analysis& analysis, const Finding& finding,
                         const DisplayPath& display);

// How a finding is shown as text, as cargo's `--message-format` asks:
// `short` is one line, `file:line:col: level: message`; `ansi` colours it
// as rustc does on a terminal.
struct RenderStyle {
  bool short_form = false;
  bool ansi = false;
};

// The finding in `style`; ends with a newline.
std::string render_text(const Analysis& analysis, const Finding& finding,
                        const DisplayPath& display, RenderStyle style);

// The diagnostic object of a `compiler-message` record, `rendered` (in
// `style`) included.
std::string render_json(const Analysis& analysis, const Finding& finding,
                        const DisplayPath& display, RenderStyle style = {});

}  // namespace tollgate::tool
