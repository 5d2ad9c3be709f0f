// Rendering findings for people and for tools.
#include "render.h"

#include <algorithm>

#include "json.h"

namespace tollgate::tool {

namespace {

const char* level_name(Level level) {
  switch (level) {
    case Level::Error: return "error";
    case Level::Warning: return "warning";
    default: return "note";
  }
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::uint32_t line_start(const std::string& text, std::uint32_t offset) {
  const std::size_t found =
      offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
  std::uint32_t start =
      found == std::string::npos ? 0 : static_cast<std::uint32_t>(found + 1);
  if (start == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0 && offset >= 3) {
    start = 3;
  }
  return start;
}

// The line's text without its line end.
std::string line_text(const std::string& text, std::uint32_t start) {
  std::size_t end = text.find('\n', start);
  if (end == std::string::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

std::uint32_t chars(const std::string& text, std::uint32_t from,
                    std::uint32_t to) {
  std::uint32_t n = 0;
  for (std::uint32_t i = from; i < to && i < text.size(); ++i) {
    if (!is_continuation(text[i])) ++n;
  }
  return n;
}

struct Snippet {
  std::uint32_t line;
  std::string source;
  std::uint32_t column;  // 1-based
  std::uint32_t width;   // characters underlined, at least 1
  char mark;
  std::string label;
};

Snippet snippet_of(const Analysis& analysis, const Label& label, char mark) {
  const std::string& text = analysis.files[label.file].text;
  const std::uint32_t lo = std::min<std::uint32_t>(
      label.range.lo, static_cast<std::uint32_t>(text.size()));
  const std::uint32_t start = line_start(text, lo);
  const std::string source = line_text(text, start);
  const Position at = position_of(text, lo);
  const std::uint32_t line_end =
      start + static_cast<std::uint32_t>(source.size());
  const std::uint32_t hi = std::min(label.range.hi, line_end);
  const std::uint32_t width = std::max<std::uint32_t>(1, chars(text, lo, hi));
  return Snippet{at.line, source, at.column, width, mark, label.text};
}

std::string location(const Analysis& analysis, const Label& label,
                     const DisplayPath& display) {
  const SourceFile& file = analysis.files[label.file];
  const Position at = position_of(file.text, label.range.lo);
  return display(file.path) + ":" + std::to_string(at.line) + ":" +
         std::to_string(at.column);
}

}  // namespace

Position position_of(const std::string& text, std::uint32_t offset) {
  if (offset > text.size()) offset = static_cast<std::uint32_t>(text.size());
  const std::uint32_t start = line_start(text, offset);
  const auto line = static_cast<std::uint32_t>(
      std::count(text.begin(), text.begin() + start, '\n') + 1);
  return Position{line, chars(text, start, offset) + 1};
}

std::string render_human(const Analysis& analysis, const Finding& finding,
                         const DisplayPath& display) {
  std::vector<Snippet> snippets{snippet_of(analysis, finding.primary, '^')};
  std::vector<std::string> elsewhere;
  for (const Label& label : finding.secondary) {
    if (label.file == finding.primary.file) {
      snippets.push_back(snippet_of(analysis, label, '-'));
    } else {
      elsewhere.push_back(location(analysis, label, display) + ": " +
                          label.text);
    }
  }
  std::sort(snippets.begin(), snippets.end(),
            [](const Snippet& a, const Snippet& b) { return a.line < b.line; });
  std::size_t gutter = 1;
  for (const Snippet& s : snippets) {
    gutter = std::max(gutter, std::to_string(s.line).size());
  }
  const std::string pad(gutter, ' ');
  const std::string code = finding.code.empty() ? "" : "[" + finding.code + "]";
  std::string out = std::string(level_name(finding.level)) + code + ": " +
                    finding.message + "\n" + pad + "--> " +
                    location(analysis, finding.primary, display) + "\n" + pad +
                    " |\n";
  std::uint32_t previous = 0;
  for (const Snippet& s : snippets) {
    if (previous != 0 && s.line > previous + 1) out += "...\n";
    previous = s.line;
    std::string number = std::to_string(s.line);
    number.insert(0, gutter - number.size(), ' ');
    out += number + " | " + s.source + "\n";
    out += pad + " | " + std::string(s.column - 1, ' ') +
           std::string(s.width, s.mark);
    if (!s.label.empty()) out += " " + s.label;
    out += "\n";
  }
  if (!elsewhere.empty() || !finding.notes.empty()) out += pad + " |\n";
  for (const std::string& where : elsewhere) {
    out += pad + " = note: " + where + "\n";
  }
  for (const std::string& note : finding.notes) {
    out += pad + " = note: " + note + "\n";
  }
  return out;
}

namespace {

// Every line `range` touches, each with the part of it that `range`
// covers, as rustc lists them for a suggestion.
std::string span_lines(const std::string& text, ByteRange range) {
  std::string out;
  std::uint32_t start = line_start(text, range.lo);
  do {
    const std::string line = line_text(text, start);
    const std::uint32_t lo = std::max(range.lo, start);
    const std::uint32_t hi = std::min<std::uint32_t>(
        range.hi, start + static_cast<std::uint32_t>(line.size()));
    const std::uint32_t from = chars(text, start, lo) + 1;
    const std::uint32_t to = hi > lo ? from + chars(text, lo, hi) : from;
    out += std::string(out.empty() ? "[" : ",") +
           "{\"text\":" + json::quote(line) +
           ",\"highlight_start\":" + std::to_string(from) +
           ",\"highlight_end\":" + std::to_string(to) + "}";
    const std::size_t next = text.find('\n', start);
    if (next == std::string::npos) break;
    start = static_cast<std::uint32_t>(next + 1);
  } while (start < range.hi || (start == range.hi && range.hi > range.lo));
  return out + "]";
}

// A span as rustc writes it; `replacement` set for a suggestion's edit.
std::string json_span(const Analysis& analysis, const Label& label,
                      bool primary, const DisplayPath& display,
                      const std::string* replacement = nullptr) {
  const SourceFile& file = analysis.files[label.file];
  const Position start = position_of(file.text, label.range.lo);
  const Position end = position_of(file.text, label.range.hi);
  const std::uint32_t first_line = line_start(file.text, label.range.lo);
  const std::string line = line_text(file.text, first_line);
  const Snippet s = snippet_of(analysis, label, '^');
  std::string out = "{\"file_name\":" + json::quote(display(file.path));
  out += ",\"byte_start\":" + std::to_string(label.range.lo);
  out += ",\"byte_end\":" + std::to_string(label.range.hi);
  out += ",\"line_start\":" + std::to_string(start.line);
  out += ",\"line_end\":" + std::to_string(end.line);
  out += ",\"column_start\":" + std::to_string(start.column);
  out += ",\"column_end\":" + std::to_string(end.column);
  out += std::string(",\"is_primary\":") + (primary ? "true" : "false");
  if (replacement != nullptr) {
    out += ",\"text\":" + span_lines(file.text, label.range) +
           ",\"label\":null,\"suggested_replacement\":" +
           json::quote(*replacement) +
           ",\"suggestion_applicability\":\"MachineApplicable\","
           "\"expansion\":null}";
    return out;
  }
  out += ",\"text\":[{\"text\":" + json::quote(line) +
         ",\"highlight_start\":" + std::to_string(s.column) +
         ",\"highlight_end\":" + std::to_string(s.column + s.width) + "}]";
  out += ",\"label\":" +
         (label.text.empty() ? std::string("null") : json::quote(label.text));
  out +=
      ",\"suggested_replacement\":null,\"suggestion_applicability\":null,"
      "\"expansion\":null}";
  return out;
}

}  // namespace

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

std::string render_text(const Analysis& analysis, const Finding& finding,
                        const DisplayPath& display, RenderStyle style) {
  const std::string text =
      style.short_form
          ? location(analysis, finding.primary, display) + ": " +
                level_name(finding.level) +
                (finding.code.empty() ? "" : "[" + finding.code + "]") + ": " +
                finding.message + "\n"
          : render_human(analysis, finding, display);
  if (!style.ansi) return text;
  if (!style.short_form) return in_colour(text, finding.level);
  // `file:line:col: ` in bold, then the heading as in the long form.
  const std::string where = location(analysis, finding.primary, display) + ": ";
  return BOLD + where + RESET +
         coloured_line(
             text.substr(where.size(), text.size() - where.size() - 1),
             finding.level, true) +
         "\n";
}

std::string render_json(const Analysis& analysis, const Finding& finding,
                        const DisplayPath& display, RenderStyle style) {
  std::string spans = json_span(analysis, finding.primary, true, display);
  for (const Label& label : finding.secondary) {
    spans += "," + json_span(analysis, label, false, display);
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
      edits += json_span(analysis, edit, true, display, &edit.text);
    }
    if (!children.empty()) children += ",";
    children += "{\"message\":" + json::quote(finding.suggestion->message) +
                ",\"code\":null,\"level\":\"help\",\"spans\":[" + edits +
                "],\"children\":[],\"rendered\":null}";
  }
  return "{\"$message_type\":\"diagnostic\",\"message\":" +
         json::quote(finding.message) + ",\"code\":" +
         (finding.code.empty() ? std::string("null")
                               : "{\"code\":" + json::quote(finding.code) +
                                     ",\"explanation\":null}") +
         ",\"level\":\"" + level_name(finding.level) + "\",\"spans\":[" +
         spans + "],\"children\":[" + children + "],\"rendered\":" +
         json::quote(render_text(analysis, finding, display, style)) + "}";
}

}  // namespace tollgate::tool
