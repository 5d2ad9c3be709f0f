// Findings shown as rustc shows diagnostics: the human form with the source
// line and carets, and the JSON form of a diagnostic as rustc writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

namespace tollgate::tool {

// 1-based line and column; columns count characters as rustc does (a BOM
// before line 1 is not counted, CRLF ends a line, an invalid UTF-8
// sequence is one character).
struct Position {
  std::uint32_t line;
  std::uint32_t column;
};

// Where a file's lines start, and how many characters and display columns
// lie before points of it: counted in one pass, so that each position is a
// binary search and a short scan, whatever the size of the file or line.
class LineIndex {
 public:
  // `text` must outlive the index.
  explicit LineIndex(std::string_view text);

  Position position(std::uint32_t offset) const;
  // The 1-based line's bytes, without its line end.
  std::string_view line(std::uint32_t number) const;
  std::uint32_t line_start(std::uint32_t number) const;
  // Characters, and columns as rustc's char_width counts them, from the
  // file's start to `offset`.
  struct Counts {
    std::uint64_t chars;
    std::uint64_t columns;
  };
  Counts counts_before(std::uint32_t offset) const;
  std::uint64_t chars_before(std::uint32_t offset) const;
  std::uint64_t columns_before(std::uint32_t offset) const;
  // The offset of the character that spans column `columns` from the file's
  // start (of the next one when a zero-width one ends there), but not past
  // `limit`.
  std::uint32_t offset_of_column(std::uint64_t columns,
                                 std::uint32_t limit) const;

 private:
  // 32 bits hold it all: a file the tool reads is at most 256 MiB, at most
  // four columns a byte.
  struct Mark {
    std::uint32_t offset;
    std::uint32_t chars;
    std::uint32_t columns;
  };
  const Mark& mark_before(std::uint32_t offset) const;
  Mark scan(const Mark& from, std::uint32_t offset) const;

  std::string_view text_;
  std::vector<std::uint32_t> starts_;  // line 1 starts after a BOM
  std::vector<Mark> marks_;            // every 64 characters
};

// How a file's path is shown.
using DisplayPath = std::function<std::string(const std::string&)>;

// How a finding is shown as text, as cargo's `--message-format` asks:
// `short` is one line, `file:line:col: level: message`; `ansi` colours it
// as rustc does on a terminal.
struct RenderStyle {
  bool short_form = false;
  bool ansi = false;
};

// Renders the findings of one analysis, each file's lines indexed once.
class Renderer {
 public:
  Renderer(const Analysis& analysis, DisplayPath display);

  // `error: ..`, ` --> file:line:col`, the source lines (cut around the
  // spans when long, as rustc cuts them), carets, notes; ends with a
  // newline. Control characters are shown as symbols.
  std::string human(const Finding& finding);
  // The finding in `style`; ends with a newline.
  std::string text(const Finding& finding, RenderStyle style);
  // The diagnostic object of a `compiler-message` record, `rendered` (in
  // `style`, and as rustc's long form with a blank line after it) included;
  // valid UTF-8 whatever the source.
  std::string json(const Finding& finding, RenderStyle style = {});

  Position position(std::size_t file, std::uint32_t offset);
  // "path:line:column".
  std::string location(std::size_t file, std::uint32_t offset);

 private:
  const LineIndex& index(std::size_t file);
  // `replacement` set for a suggestion's edit.
  std::string json_span(const Label& label, bool primary,
                        const std::string* replacement = nullptr);
  // A span's `text`: its first line, cut around it when huge.
  std::string span_text(const Label& label);
  // Every line `range` touches, each with the part of it that `range`
  // covers, as rustc lists them for a suggestion.
  std::string span_lines(std::size_t file, ByteRange range);

  const Analysis& analysis_;
  DisplayPath display_;
  std::vector<std::unique_ptr<LineIndex>> indices_;  // built when first used
};

}  // namespace tollgate::tool
