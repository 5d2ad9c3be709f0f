// Rendering findings for people and for tools.
#include "render.h"

#include <algorithm>
#include <optional>

#include "json.h"
#include "source_text.h"

namespace tollgate::tool {

namespace {

// A mark every this many characters bounds the scan from a mark to any
// offset, and costs the index 12 bytes per 64 characters of text.
constexpr std::uint32_t MARK_EVERY = 64;

// rustc's width for a diagnostic when it does not know the terminal's.
constexpr std::uint64_t COLUMN_WIDTH = 140;

// The widest window shown, in widths, for spans wider than one.
constexpr std::uint64_t LONGEST = 4;

// A JSON span's `text` holds the whole line up to this size (as rustc's
// does), and only the part shown in `rendered` beyond it, so that a huge
// generated line is not repeated for every finding on it.
constexpr std::size_t WHOLE_LINE_IN_JSON = 64 * 1024;

const char* level_name(Level level) {
  switch (level) {
    case Level::Error: return "error";
    case Level::Warning: return "warning";
    default: return "note";
  }
}

bool has_bom(std::string_view text) {
  return text.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

// The compiler's whitespace (Pattern_White_Space), which rustc trims from
// the left of long lines.
bool is_whitespace(char32_t c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0x200E:
    case 0x200F:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
  }
}

// Where the characters from `at` on, before `limit`, stop fitting within
// `bound` columns; `columns` counts those passed.
std::size_t advance_within(std::string_view text, std::size_t at,
                           std::size_t limit, std::uint64_t& columns,
                           std::uint64_t bound) {
  while (at < limit) {
    std::size_t next = at;
    const std::uint64_t width = char_width(decode_utf8(text, next));
    if (columns + width > bound) break;
    columns += width;
    at = next;
  }
  return at;
}

}  // namespace

// --- LineIndex ---------------------------------------------------------------

LineIndex::LineIndex(std::string_view text) : text_(text) {
  const std::uint32_t first = has_bom(text) ? 3 : 0;
  starts_.push_back(first);
  Mark mark{first, 0, 0};
  marks_.push_back(mark);
  std::uint32_t since_mark = 0;
  for (std::size_t at = first; at < text.size();) {
    const char32_t c = decode_utf8(text, at);
    ++mark.chars;
    mark.columns += char_width(c);
    mark.offset = static_cast<std::uint32_t>(at);
    if (c == '\n') starts_.push_back(mark.offset);
    if (++since_mark == MARK_EVERY) {
      marks_.push_back(mark);
      since_mark = 0;
    }
  }
}

const LineIndex::Mark& LineIndex::mark_before(std::uint32_t offset) const {
  const auto after = std::upper_bound(
      marks_.begin(), marks_.end(), offset,
      [](std::uint32_t value, const Mark& m) { return value < m.offset; });
  return after == marks_.begin() ? marks_.front() : *(after - 1);
}

LineIndex::Mark LineIndex::scan(const Mark& from, std::uint32_t offset) const {
  Mark mark = from;
  std::size_t at = mark.offset;
  const std::size_t end = std::min<std::size_t>(offset, text_.size());
  while (at < end) {
    const auto byte = static_cast<unsigned char>(text_[at]);
    if (byte < 0x80) {  // most of any source: no decoding, no table
      ++at;
      ++mark.chars;
      mark.columns += byte == '\t' ? 4 : 1;
      continue;
    }
    const char32_t c = decode_utf8(text_, at);
    ++mark.chars;
    mark.columns += char_width(c);
  }
  mark.offset = static_cast<std::uint32_t>(at);
  return mark;
}

LineIndex::Counts LineIndex::counts_before(std::uint32_t offset) const {
  const Mark mark = scan(mark_before(offset), offset);
  return Counts{mark.chars, mark.columns};
}

std::uint64_t LineIndex::chars_before(std::uint32_t offset) const {
  return counts_before(offset).chars;
}

std::uint64_t LineIndex::columns_before(std::uint32_t offset) const {
  return counts_before(offset).columns;
}

std::uint32_t LineIndex::offset_of_column(std::uint64_t columns,
                                          std::uint32_t limit) const {
  const auto after = std::upper_bound(
      marks_.begin(), marks_.end(), columns,
      [](std::uint64_t value, const Mark& m) { return value < m.columns; });
  const Mark& from = after == marks_.begin() ? marks_.front() : *(after - 1);
  std::uint64_t count = from.columns;
  const std::size_t at =
      advance_within(text_, from.offset, limit, count, columns);
  return static_cast<std::uint32_t>(std::min<std::size_t>(at, limit));
}

Position LineIndex::position(std::uint32_t offset) const {
  offset = std::min(offset, static_cast<std::uint32_t>(text_.size()));
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto line = static_cast<std::uint32_t>(
      after == starts_.begin() ? 1 : after - starts_.begin());
  const std::uint32_t start = starts_[line - 1];
  if (offset < start) return Position{1, 1};  // within the BOM
  return Position{line, static_cast<std::uint32_t>(chars_before(offset) -
                                                   chars_before(start) + 1)};
}

std::uint32_t LineIndex::line_start(std::uint32_t number) const {
  return starts_[std::min<std::size_t>(number, starts_.size()) - 1];
}

std::string_view LineIndex::line(std::uint32_t number) const {
  const std::uint32_t start = line_start(number);
  std::size_t end =
      number < starts_.size() ? starts_[number] - 1 : text_.size();
  if (end > start && text_[end - 1] == '\r') --end;
  return text_.substr(start, end - start);
}

// --- The human form ----------------------------------------------------------

namespace {

// One labelled span on one line, its columns as rustc's display columns.
struct Snippet {
  std::uint32_t line;
  std::uint32_t start;         // the line's first byte
  std::string_view source;     // the line, without its line end
  std::uint64_t first_column;  // display columns before the line
  std::uint64_t columns;       // the line's own
  std::uint64_t start_column;  // columns before the span in the line
  std::uint64_t end_column;    // .. and before its end; > start_column
  std::uint64_t start_char;    // characters before the span in the line
  std::uint64_t end_char;
  char mark;
  std::string label;
};

Snippet snippet_of(const LineIndex& index, std::string_view text,
                   const Label& label, char mark) {
  const auto size = static_cast<std::uint32_t>(text.size());
  const std::uint32_t lo = std::min(label.range.lo, size);
  const std::uint32_t line = index.position(lo).line;
  const std::uint32_t start = index.line_start(line);
  const std::string_view source = index.line(line);
  const std::uint32_t line_end =
      start + static_cast<std::uint32_t>(source.size());
  const std::uint32_t from = std::max(lo, start);
  const std::uint32_t hi = std::max(from, std::min(label.range.hi, line_end));
  const LineIndex::Counts first = index.counts_before(start);
  const LineIndex::Counts at_from = index.counts_before(from);
  const LineIndex::Counts at_hi = index.counts_before(hi);
  const std::uint64_t start_column = at_from.columns - first.columns;
  Snippet s{line,
            start,
            source,
            first.columns,
            index.counts_before(line_end).columns - first.columns,
            start_column,
            std::max(start_column + 1, at_hi.columns - first.columns),
            at_from.chars - first.chars,
            at_hi.chars - first.chars,
            mark,
            label.text};
  return s;
}

// The display columns of the whitespace that starts the line; nothing when
// the line is whitespace alone.
std::optional<std::uint64_t> leading_whitespace(std::string_view line) {
  std::uint64_t n = 0;
  for (std::size_t at = 0; at < line.size();) {
    const char32_t c = decode_utf8(line, at);
    if (!is_whitespace(c)) return n;
    n += char_width(c);
  }
  return std::nullopt;
}

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

// The columns of the lines shown when they are too long for the width, as
// rustc's emitter decides them (its `Margin`): whitespace trimmed on the
// left first, then a window around the spans and their labels.
class Margin {
 public:
  Margin(const std::vector<Snippet>& snippets, std::uint64_t width)
      : width_(width) {
    std::uint64_t whitespace = UINT64_MAX;
    std::uint64_t span_left = UINT64_MAX;
    std::uint64_t span_right = 0;
    std::uint64_t label_right = 0;
    std::uint64_t max_line_len = 0;
    for (const Snippet& s : snippets) {
      if (const auto lead = leading_whitespace(s.source)) {
        whitespace = std::min(whitespace, *lead);
      }
      span_left = std::min(span_left, s.start_column);
      span_right = std::max(span_right, s.end_column);
      const std::uint64_t label = s.label.empty() ? 0 : s.label.size() + 1;
      label_right = std::max(label_right, s.end_column + label);
      max_line_len = std::max(max_line_len, s.columns);
    }
    if (whitespace == UINT64_MAX) whitespace = 0;
    if (span_left == UINT64_MAX) span_left = 0;
    compute(saturating_sub(whitespace, 6), saturating_sub(span_left, 6),
            span_right + 6, label_right + 6, max_line_len);
  }

  std::uint64_t left(std::uint64_t line_len) const {
    return std::min(computed_left_, line_len);
  }
  std::uint64_t right(std::uint64_t line_len) const {
    if (saturating_sub(line_len, computed_left_) <= width_) return line_len;
    return std::min(line_len, computed_right_);
  }
  bool cut_left() const { return computed_left_ > 0; }
  // Whether the window holds the span's start.
  bool shows(const Snippet& s) const {
    return s.start_column >= left(s.columns) &&
           s.start_column < std::max(right(s.columns), left(s.columns) + 1);
  }
  bool cut_right(std::uint64_t line_len) const {
    // The padding added around the spans does not count as cut.
    const std::uint64_t right =
        computed_right_ == span_right_ || computed_right_ == label_right_
            ? saturating_sub(computed_right_, 6)
            : computed_right_;
    return right < line_len && computed_left_ + width_ < line_len;
  }

 private:
  void compute(std::uint64_t whitespace, std::uint64_t span_left,
               std::uint64_t span_right, std::uint64_t label_right,
               std::uint64_t max_line_len) {
    span_right_ = span_right;
    label_right_ = label_right;
    computed_left_ = whitespace > 20 ? whitespace - 16 : 0;
    computed_right_ = std::max(max_line_len, computed_left_);
    if (computed_right_ - computed_left_ <= width_) return;
    if (saturating_sub(label_right, whitespace) <= width_) {
      computed_left_ = whitespace;
    } else if (saturating_sub(label_right, span_left) <= width_) {
      const std::uint64_t padding = (width_ - (label_right - span_left)) / 2;
      computed_left_ = saturating_sub(span_left, padding);
    } else if (saturating_sub(span_right, span_left) <= width_) {
      const std::uint64_t padding = (width_ - (span_right - span_left)) / 5 * 2;
      computed_left_ = saturating_sub(span_left, padding);
    } else {
      // rustc shows all of spans wider than the window; beyond a few
      // widths, so that a huge span does not print a huge line, only
      // their start.
      computed_left_ = span_left;
      computed_right_ = std::min(span_right, span_left + LONGEST * width_);
      return;
    }
    computed_right_ = computed_left_ + width_;
  }

  std::uint64_t width_;
  std::uint64_t computed_left_ = 0;
  std::uint64_t computed_right_ = 0;
  std::uint64_t span_right_ = 0;
  std::uint64_t label_right_ = 0;
};

// The part of a line that is shown: the characters that lie wholly within
// the margin's columns. A wide character cut in two on the left is left
// out, and the window starts after it; a tab is four spaces, and those past
// the cut are shown.
struct Shown {
  std::uint32_t lo;  // byte offsets in the file
  std::uint32_t hi;
  std::uint64_t left;     // the line's columns before the window
  std::uint64_t pad;      // spaces of a cut tab, shown before `lo`
  std::uint64_t columns;  // of the window, `pad` included
};

Shown shown_part(const LineIndex& index, std::string_view text,
                 const Snippet& s, const Margin& margin) {
  const std::uint64_t left = margin.left(s.columns);
  const auto line_end = static_cast<std::uint32_t>(s.start + s.source.size());
  std::size_t at = index.offset_of_column(s.first_column + left, line_end);
  std::uint64_t column =
      index.columns_before(static_cast<std::uint32_t>(at)) - s.first_column;
  Shown shown{0, 0, left, 0, 0};
  if (column < left && at < line_end) {
    const char32_t cut = decode_utf8(text, at);
    column += char_width(cut);
    if (cut == '\t') {
      shown.pad = column - left;
    } else {
      shown.left = column;
    }
  }
  shown.lo = static_cast<std::uint32_t>(at);
  const std::uint64_t right = margin.right(s.columns) + (shown.left - left);
  at = advance_within(text, at, line_end, column, right);
  shown.hi = static_cast<std::uint32_t>(at);
  shown.columns = column - shown.left;
  return shown;
}

// The shown part as rustc's buffer holds it, one cell per column, with
// `...` written over the cells at a cut: what is left of a wide character
// cut by the dots is a space.
std::string code_line(std::string_view text, const Shown& shown,
                      const Margin& margin, std::uint64_t line_len) {
  std::string out;
  if (!margin.cut_left() && !margin.cut_right(line_len)) {
    for (std::size_t at = shown.lo; at < shown.hi;) {
      append_visible(out, decode_utf8(text, at));
    }
    return out;
  }
  struct Cell {
    std::string text;  // empty: the right half of a wide character
  };
  std::string before;  // zero-width characters before the first cell
  std::vector<Cell> cells(shown.pad, Cell{" "});
  for (std::size_t at = shown.lo; at < shown.hi;) {
    const char32_t c = decode_utf8(text, at);
    const std::uint32_t width = char_width(c);
    if (c == '\t') {
      cells.insert(cells.end(), 4, Cell{" "});
    } else if (width == 0) {
      append_visible(cells.empty() ? before : cells.back().text, c);
    } else {
      cells.push_back(Cell{});
      append_visible(cells.back().text, c);
      for (std::uint32_t i = 1; i < width; ++i) cells.push_back(Cell{});
    }
  }
  const auto put_dots = [&cells](std::uint64_t from) {
    if (cells.size() < from + 3) cells.resize(from + 3, Cell{" "});
    for (std::uint64_t i = from; i < from + 3; ++i) cells[i].text = ".";
    for (std::uint64_t i = from + 3; i < cells.size() && cells[i].text.empty();
         ++i) {
      cells[i].text = " ";
    }
  };
  if (margin.cut_left()) put_dots(0);
  if (margin.cut_right(line_len)) put_dots(saturating_sub(shown.columns, 3));
  out = before;
  for (const Cell& cell : cells) out += cell.text;
  return out;
}

std::string pad_left(const std::string& text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// The columns rustc gives a source line: its width less the line number's
// gutter.
std::uint64_t code_width(std::size_t gutter) {
  return saturating_sub(COLUMN_WIDTH, 3 + gutter);
}

}  // namespace

Renderer::Renderer(const Analysis& analysis, DisplayPath display)
    : analysis_(analysis),
      display_(std::move(display)),
      indices_(analysis.files.size()) {}

const LineIndex& Renderer::index(std::size_t file) {
  if (indices_.size() < analysis_.files.size()) {
    indices_.resize(analysis_.files.size());
  }
  if (!indices_[file]) {
    indices_[file] = std::make_unique<LineIndex>(analysis_.files[file].text);
  }
  return *indices_[file];
}

Position Renderer::position(std::size_t file, std::uint32_t offset) {
  return index(file).position(offset);
}

std::string Renderer::location(std::size_t file, std::uint32_t offset) {
  const Position at = position(file, offset);
  return visible_text(display_(analysis_.files[file].path)) + ":" +
         std::to_string(at.line) + ":" + std::to_string(at.column);
}

std::string Renderer::human(const Finding& finding) {
  const std::size_t file = finding.primary.file;
  const LineIndex& lines = index(file);
  const std::string& text = analysis_.files[file].text;
  std::vector<Snippet> snippets{snippet_of(lines, text, finding.primary, '^')};
  std::vector<std::string> elsewhere;
  for (const Label& label : finding.secondary) {
    if (label.file == file) {
      snippets.push_back(snippet_of(lines, text, label, '-'));
    } else {
      elsewhere.push_back(location(label.file, label.range.lo) + ": " +
                          visible_text(label.text));
    }
  }
  std::sort(snippets.begin(), snippets.end(),
            [](const Snippet& a, const Snippet& b) { return a.line < b.line; });
  std::size_t gutter = 1;
  for (const Snippet& s : snippets) {
    gutter = std::max(gutter, std::to_string(s.line).size());
  }
  const Margin margin(snippets, code_width(gutter));
  const std::string pad(gutter, ' ');
  const std::string code = finding.code.empty() ? "" : "[" + finding.code + "]";
  std::string out = std::string(level_name(finding.level)) + code + ": " +
                    visible_text(finding.message) + "\n" + pad + "--> " +
                    location(file, finding.primary.range.lo) + "\n" + pad +
                    " |\n";
  std::uint32_t previous = 0;
  for (const Snippet& s : snippets) {
    if (previous != 0 && s.line > previous + 1) out += "...\n";
    previous = s.line;
    // Spans far apart on long lines: each line gets a window of its own.
    const Margin own(std::vector<Snippet>{s}, code_width(gutter));
    const Margin& window = margin.shows(s) ? margin : own;
    const Shown shown = shown_part(lines, text, s, window);
    out += pad_left(std::to_string(s.line), gutter) + " | " +
           code_line(text, shown, window, s.columns) + "\n";
    // rustc's carets stand at their columns less those cut on the left,
    // and go no further than the line shown.
    const std::uint64_t left = shown.left;
    const std::uint64_t from = std::max(s.start_column, left);
    const std::uint64_t to =
        std::min(s.end_column, std::max(left + shown.columns, from + 1));
    out += pad + " | " + std::string(from - left, ' ') +
           std::string(saturating_sub(to, from), s.mark);
    if (!s.label.empty()) out += " " + visible_text(s.label);
    out += "\n";
  }
  if (!elsewhere.empty() || !finding.notes.empty()) out += pad + " |\n";
  for (const std::string& where : elsewhere) {
    out += pad + " = note: " + where + "\n";
  }
  for (const std::string& note : finding.notes) {
    out += pad + " = note: " + visible_text(note) + "\n";
  }
  return out;
}

// --- The JSON form -----------------------------------------------------------

namespace {

// rustc's colours: bold, and bright red, yellow, green and blue.
constexpr const char* BOLD = "\x1b[1m";
constexpr const char* RESET = "\x1b[0m";

const char* level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[1m\x1b[91m";
    case Level::Warning: return "\x1b[1m\x1b[93m";
    default: return "\x1b[1m\x1b[92m";
  }
}

constexpr const char* GUTTER = "\x1b[1m\x1b[94m";

// One line of the human form in colour: the heading's level and message,
// the gutter and arrows in blue, primary marks in the level's colour and
// secondary ones in blue, as rustc paints them.
std::string coloured_line(const std::string& line, Level level, bool heading) {
  if (heading) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) return line;
    return level_colour(level) + line.substr(0, colon) + RESET + BOLD +
           line.substr(colon) + RESET;
  }
  if (line == "...") return line;
  const std::size_t bar = line.find(" |");
  const std::size_t arrow = line.find("--> ");
  const std::size_t equals = line.find(" = ");
  if (arrow != std::string::npos && line.find_first_not_of(' ') == arrow) {
    return line.substr(0, arrow) + GUTTER + "-->" + RESET +
           line.substr(arrow + 3);
  }
  if (equals != std::string::npos &&
      line.find_first_not_of(' ') == equals + 1) {
    const std::size_t colon = line.find(':', equals);
    return line.substr(0, equals + 1) + GUTTER + "=" + RESET + " " + BOLD +
           line.substr(equals + 3, colon - equals - 3) + RESET +
           line.substr(colon);
  }
  if (bar == std::string::npos) return line;
  const std::string out = GUTTER + line.substr(0, bar + 2) + RESET;
  const std::string rest = line.substr(bar + 2);
  // A source line has its number before the bar; a line of marks none.
  const bool numbered = line.find_first_of("0123456789") < bar;
  const std::size_t from = rest.find_first_not_of(' ');
  if (numbered || from == std::string::npos ||
      (rest[from] != '^' && rest[from] != '-')) {
    return out + rest;
  }
  return out + rest.substr(0, from) +
         (rest[from] == '^' ? level_colour(level) : GUTTER) +
         rest.substr(from) + RESET;
}

std::string in_colour(const std::string& text, Level level) {
  std::string out;
  std::size_t start = 0;
  bool heading = true;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += coloured_line(text.substr(start, end - start), level, heading);
    out += '\n';
    heading = false;
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string Renderer::text(const Finding& finding, RenderStyle style) {
  const std::string where =
      location(finding.primary.file, finding.primary.range.lo) + ": ";
  const std::string text =
      style.short_form
          ? where + level_name(finding.level) +
                (finding.code.empty() ? "" : "[" + finding.code + "]") + ": " +
                visible_text(finding.message) + "\n"
          : human(finding);
  if (!style.ansi) return text;
  if (!style.short_form) return in_colour(text, finding.level);
  // `file:line:col: ` in bold, then the heading as in the long form.
  return BOLD + where + RESET +
         coloured_line(
             text.substr(where.size(), text.size() - where.size() - 1),
             finding.level, true) +
         "\n";
}

std::string Renderer::span_text(const Label& label) {
  const LineIndex& lines = index(label.file);
  const SourceFile& file = analysis_.files[label.file];
  const Snippet s = snippet_of(lines, file.text, label, '^');
  std::string_view text = s.source;
  std::uint64_t skipped = 0;  // characters of the line left out of `text`
  if (text.size() > WHOLE_LINE_IN_JSON) {
    const std::size_t gutter = std::to_string(s.line).size();
    const Shown shown =
        shown_part(lines, file.text, s,
                   Margin(std::vector<Snippet>{s}, code_width(gutter)));
    text = std::string_view(file.text).substr(shown.lo, shown.hi - shown.lo);
    skipped = lines.chars_before(shown.lo) - lines.chars_before(s.start);
  }
  const std::uint64_t highlight_start = saturating_sub(s.start_char, skipped);
  const std::uint64_t highlight_end =
      std::max(highlight_start + 1, saturating_sub(s.end_char, skipped));
  return "[{\"text\":" + json::quote(text) +
         ",\"highlight_start\":" + std::to_string(highlight_start + 1) +
         ",\"highlight_end\":" + std::to_string(highlight_end + 1) + "}]";
}

std::string Renderer::span_lines(std::size_t file, ByteRange range) {
  const LineIndex& lines = index(file);
  std::string out;
  std::uint32_t line = lines.position(range.lo).line;
  std::uint32_t start = lines.line_start(line);
  do {
    const std::string_view source = lines.line(line);
    const std::uint32_t lo = std::max(range.lo, start);
    const std::uint32_t hi = std::min<std::uint32_t>(
        range.hi, start + static_cast<std::uint32_t>(source.size()));
    const std::uint64_t from =
        lines.chars_before(lo) - lines.chars_before(start) + 1;
    const std::uint64_t to =
        hi > lo ? from + lines.chars_before(hi) - lines.chars_before(lo) : from;
    out += std::string(out.empty() ? "[" : ",") +
           "{\"text\":" + json::quote(source) +
           ",\"highlight_start\":" + std::to_string(from) +
           ",\"highlight_end\":" + std::to_string(to) + "}";
    if (lines.line_start(line + 1) <= start) break;  // the last line
    start = lines.line_start(++line);
  } while (start < range.hi || (start == range.hi && range.hi > range.lo));
  return out + "]";
}

std::string Renderer::json_span(const Label& label, bool primary,
                                const std::string* replacement) {
  const LineIndex& lines = index(label.file);
  const SourceFile& file = analysis_.files[label.file];
  const Position start = lines.position(label.range.lo);
  const Position end = lines.position(label.range.hi);
  std::string out = "{\"file_name\":" + json::quote(display_(file.path));
  out += ",\"byte_start\":" + std::to_string(label.range.lo);
  out += ",\"byte_end\":" + std::to_string(label.range.hi);
  out += ",\"line_start\":" + std::to_string(start.line);
  out += ",\"line_end\":" + std::to_string(end.line);
  out += ",\"column_start\":" + std::to_string(start.column);
  out += ",\"column_end\":" + std::to_string(end.column);
  out += std::string(",\"is_primary\":") + (primary ? "true" : "false");
  if (replacement != nullptr) {
    // A suggestion's edit, with every line it touches, as rustc lists them.
    return out + ",\"text\":" + span_lines(label.file, label.range) +
           ",\"label\":null,\"suggested_replacement\":" +
           json::quote(*replacement) +
           ",\"suggestion_applicability\":\"MachineApplicable\","
           "\"expansion\":null}";
  }
  out += ",\"text\":" + span_text(label);
  out += ",\"label\":" +
         (label.text.empty() ? std::string("null") : json::quote(label.text));
  out +=
      ",\"suggested_replacement\":null,\"suggestion_applicability\":null,"
      "\"expansion\":null}";
  return out;
}

std::string Renderer::json(const Finding& finding, RenderStyle style) {
  std::string spans = json_span(finding.primary, true);
  for (const Label& label : finding.secondary) {
    spans += "," + json_span(label, false);
  }
  std::string children;
  for (const std::string& note : finding.notes) {
    if (!children.empty()) children += ",";
    children += "{\"message\":" + json::quote(note) +
                ",\"code\":null,\"level\":\"note\",\"spans\":[],"
                "\"children\":[],\"rendered\":null}";
  }
  if (finding.suggestion) {
    // As rustc offers a machine-applicable fix: a `help` child whose spans
    // carry the replacements.
    std::string edits;
    for (const Label& edit : finding.suggestion->edits) {
      if (!edits.empty()) edits += ",";
      edits += json_span(edit, true, &edit.text);
    }
    if (!children.empty()) children += ",";
    children += "{\"message\":" + json::quote(finding.suggestion->message) +
                ",\"code\":null,\"level\":\"help\",\"spans\":[" + edits +
                "],\"children\":[],\"rendered\":null}";
  }
  // rustc's long form ends with a blank line; its short form does not.
  const std::string rendered =
      text(finding, style) + (style.short_form ? "" : "\n");
  return "{\"$message_type\":\"diagnostic\",\"message\":" +
         json::quote(finding.message) + ",\"code\":" +
         (finding.code.empty() ? std::string("null")
                               : "{\"code\":" + json::quote(finding.code) +
                                     ",\"explanation\":null}") +
         ",\"level\":\"" + level_name(finding.level) + "\",\"spans\":[" +
         spans + "],\"children\":[" + children +
         "],\"rendered\":" + json::quote(rendered) + "}";
}

}  // namespace tollgate::tool
