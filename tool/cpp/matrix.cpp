// The matrix of gated items against compiler classes.
#include "matrix.h"

#include <algorithm>

#include "json.h"
#include "preview.h"

namespace tollgate::tool {

namespace {

// Shows which compiler classes keep each gated item, as text or as JSON. Both writers build the
// same table first: the selectors of all gated items together split the analysis range into
// classes, and each item is then evaluated once per class. Rows follow the order of
// `analysis.gated` and columns that of the classes, so the writers pair items, labels and results
// by index alone. An item flagged malformed still has a row, but both writers test the flag before
// they read it.
struct Table {
  std::vector<CompilerClass> classes;
  std::vector<std::vector<bool>> kept;  // per gated item, per class
};

// Mentions are pooled over all items before the split, so the rows share one set of columns.
Table table_of(const Analysis& analysis) {
  std::vector<Mention> mentions;
  for (const GatedItem& item : analysis.gated) {
    for (const Selector& s : item.gates) {
      mentions.insert(mentions.end(), s.mentions().begin(), s.mentions().end());
    }
  }
  Table table{split_compilers(mentions, analysis.range), {}};
  for (const GatedItem& item : analysis.gated) {
    std::vector<bool> row;
    for (const CompilerClass& c : table.classes) {
      const Version v = c.representative;
      // An item is kept only when all its gates hold, and one with no gates counts as kept. The
      // representative's answer is entered for its whole class.
      row.push_back(std::all_of(item.gates.begin(), item.gates.end(),
                                [v](const Selector& s) { return s.eval(v); }));
    }
    table.kept.push_back(std::move(row));
  }
  return table;
}

std::string class_name(const std::vector<CompilerClass>& classes,
                       std::size_t i) {
  // `describe` takes a mask over all classes, so a mask with just bit `i` set names that class
  // alone.
  std::vector<bool> only(classes.size(), false);
  only[i] = true;
  return describe(classes, only);
}

}  // namespace

bool has_malformed(const Analysis& analysis) {
  return std::any_of(analysis.gated.begin(), analysis.gated.end(),
                     [](const GatedItem& item) { return item.malformed; });
}

std::string matrix_text(const Analysis& analysis, const DisplayPath& display) {
  // Only the text form stops early. With no gated items the JSON form still writes its object,
  // with an empty `items` array.
  if (analysis.gated.empty()) return "no gated items\n";
  const Table table = table_of(analysis);
  std::string out = "compiler classes:\n";
  for (std::size_t i = 0; i < table.classes.size(); ++i) {
    out += "  " + std::to_string(i + 1) + ": " + class_name(table.classes, i) +
           "\n";
  }
  std::vector<std::string> labels;
  std::size_t width = 0;
  Renderer renderer(analysis, display);
  for (const GatedItem& item : analysis.gated) {
    labels.push_back(renderer.location(item.file, item.range.lo) + "  " +
                     item.what);
    // The widest label, in bytes, sets the left margin of the header and the padding of the rows,
    // so it must be known before either is written.
    width = std::max(width, labels.back().size());
  }
  out += "\n" + std::string(width, ' ');
  for (std::size_t i = 0; i < table.classes.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    // A heading is a space and the number, padded to two characters: `  7`, ` 12`, ` 100`.
    out += " " + std::string(n.size() < 2 ? 2 - n.size() : 0, ' ') + n;
  }
  out += "\n";
  for (std::size_t r = 0; r < labels.size(); ++r) {
    out += labels[r] + std::string(width - labels[r].size(), ' ');
    for (std::size_t i = 0; i < table.classes.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      // The cell is as wide as its heading, and its last character is overwritten by the mark,
      // which thus stands under the number's last digit.
      out += std::string(1 + std::max<std::size_t>(n.size(), 2), ' ');
      out.back() = analysis.gated[r].malformed ? '?'
                   : table.kept[r][i]          ? 'x'
                                               : '.';
    }
    out += "\n";
  }
  out += "\nx: kept, .: dropped";
  if (has_malformed(analysis)) {
    out += ", ?: a selector that does not parse (`check` says why)";
  }
  return out + "\n";
}

std::string matrix_json(const Analysis& analysis, const DisplayPath& display) {
  const Table table = table_of(analysis);
  Renderer renderer(analysis, display);
  std::string out = "{\"classes\":[";
  for (std::size_t i = 0; i < table.classes.size(); ++i) {
    if (i) out += ",";
    out += "{\"name\":" + json::quote(class_name(table.classes, i)) +
           ",\"example\":" +
           json::quote(compiler_name(table.classes[i].representative)) + "}";
  }
  out += "],\"items\":[";
  for (std::size_t r = 0; r < analysis.gated.size(); ++r) {
    const GatedItem& item = analysis.gated[r];
    const SourceFile& file = analysis.files[item.file];
    const Position at = renderer.position(item.file, item.range.lo);
    if (r) out += ",";
    out += "{\"file\":" + json::quote(display(file.path)) +
           ",\"line\":" + std::to_string(at.line) +
           ",\"column\":" + std::to_string(at.column) +
           ",\"item\":" + json::quote(item.what) + ",\"kept\":";
    if (item.malformed) {
      out += "null,\"malformed\":true}";  // no compiler's answer is known
      continue;
    }
    out += "[";
    for (std::size_t i = 0; i < table.classes.size(); ++i) {
      // The `std::string` is needed: two string literals cannot be joined with `+`.
      out += std::string(i ? "," : "") + (table.kept[r][i] ? "true" : "false");
    }
    out += "],\"malformed\":false}";
  }
  return out + "]}\n";
}

}  // namespace tollgate::tool
