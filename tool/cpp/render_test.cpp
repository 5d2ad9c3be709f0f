// Tests of rendering: positions from the line index against counting from
// the start, the source line as rustc shows it (tabs, control characters,
// wide characters, long lines), and JSON that is UTF-8 whatever the source.
#include "render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>

#include "json.h"
#include "source_text.h"

namespace tollgate::tool {
namespace {

// Positions as rustc counts them, from the start of the file every time.
Position naive_position(const std::string& text, std::uint32_t offset) {
  const std::size_t bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::uint32_t line = 1;
  std::size_t start = bom;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  std::uint32_t column = 1;
  for (std::size_t at = start; at < offset;) {
    decode_utf8(text, at);
    ++column;
  }
  return Position{line, offset < bom ? 1 : column};
}

TEST(LineIndex, PositionsAgreeWithCountingFromTheStart) {
  const char* const pieces[] = {"a",  " ",    "\n",   "\r\n",     "\t",
                                "é",  "日",   "😀",    "\xFF",     "\xE2\x82",
                                "\0", "\x1B", "\xC0", "e\xCC\x81"};
  std::mt19937 random(16);
  for (int round = 0; round < 60; ++round) {
    std::string text = round % 3 == 0 ? "\xEF\xBB\xBF" : "";
    // Long runs without a newline cross the index's marks within a line.
    const int length = round % 4 == 0 ? 3000 : 200;
    for (int i = 0; i < length; ++i) {
      const char* piece = pieces[random() % std::size(pieces)];
      text.append(piece, piece[0] == '\0' ? 1 : std::strlen(piece));
    }
    const LineIndex index(text);
    for (std::uint32_t offset = 0; offset <= text.size(); ++offset) {
      const Position expected = naive_position(text, offset);
      const Position actual = index.position(offset);
      ASSERT_EQ(actual.line, expected.line) << round << " at " << offset;
      ASSERT_EQ(actual.column, expected.column) << round << " at " << offset;
    }
  }
}

// One error on `text`, spanning the first `span` in the file's last line.
struct OneFinding {
  Analysis analysis;
  Finding finding;

  OneFinding(std::string text, std::string_view span) {
    const std::size_t last_line = text.rfind('\n', text.size() - 2);
    const std::size_t at =
        text.find(span, last_line == std::string::npos ? 0 : last_line);
    SourceFile file;
    file.path = "src/lib.rs";
    file.text = std::move(text);
    analysis.files.push_back(std::move(file));
    finding.message = "expected nightly date";
    finding.primary.range =
        ByteRange{static_cast<std::uint32_t>(at),
                  static_cast<std::uint32_t>(at + span.size())};
  }

  std::string human() {
    return Renderer(analysis, [](const std::string& p) { return p; })
        .human(finding);
  }
  std::string json() {
    return Renderer(analysis, [](const std::string& p) { return p; })
        .json(finding);
  }
};

// The source and caret lines of a rendering, as they follow ` |`.
std::pair<std::string, std::string> source_and_carets(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return {lines.at(3), lines.at(4)};
}

// (tool/tests/rendering.rs compares whole renderings with rustc's: tabs,
// control characters, wide characters, cut lines.)

TEST(Render, NothingIsCutAtANul) {
  constexpr char TEXT[] = "/* \0 */ fn a() {} // 1.x\n";
  OneFinding one(std::string(TEXT, sizeof TEXT - 1), "1.x");
  const std::string out = one.human();
  EXPECT_NE(out.find("␀ */ fn a() {} // 1.x"), std::string::npos) << out;
  EXPECT_EQ(out.find('\0'), std::string::npos);
  const std::string json = one.json();
  EXPECT_NE(json.find("\\u0000 */ fn a() {} // 1.x"), std::string::npos);
}

// Strict UTF-8, written apart from the decoder under test.
bool is_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80                 ? 1
            : b >= 0xC2 && b <= 0xDF ? 2
            : b >= 0xE0 && b <= 0xEF ? 3
            : b >= 0xF0 && b <= 0xF4 ? 4
                                     : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      const auto x = static_cast<unsigned char>(s[i + k]);
      if ((x & 0xC0) != 0x80) return false;
      c = (c << 6) | (x & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return false;
    }
    i += n;
  }
  return true;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// Each invalid sequence becomes as many U+FFFD as String::from_utf8_lossy
// makes of it, in `text` and `rendered` alike.
TEST(Render, JsonIsUtf8WhateverTheSource) {
  const struct {
    const char* bytes;
    std::size_t replacements;
  } cases[] = {
      {"\x80", 1},              // a lone continuation byte
      {"\xFF\xFE", 2},          // bytes that start nothing
      {"\xE2\x82", 1},          // a sequence broken off
      {"\xC0\xAF", 2},          // an overlong form
      {"\xED\xA0\x80", 3},      // a surrogate
      {"\xF4\x90\x80\x80", 4},  // past U+10FFFF
      {"\xF0\x9F\x98", 1},      // an emoji broken off
      {"\xEF\xBF\xBD", 1},      // U+FFFD itself, kept
  };
  for (const auto& c : cases) {
    OneFinding one(std::string("// ") + c.bytes + " x 1.x\n", "1.x");
    const std::string json = one.json();
    EXPECT_TRUE(is_utf8(json)) << c.bytes;
    // Once in the span's text, once in `rendered`.
    EXPECT_EQ(count(json, "\xEF\xBF\xBD"), 2 * c.replacements) << json;
    EXPECT_TRUE(is_utf8(one.human()));
  }
  EXPECT_EQ(json::quote("a\xFF"
                        "b"),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

// A generated line of 4 MB: each finding shows a window of it, in the
// human form, in `rendered` and in the span's text.
TEST(Render, AHugeLineIsCutAroundEachSpan) {
  std::string line = "pub const T: [u8; 5] = [";
  while (line.size() < 4u * 1024 * 1024) line += "0, ";
  line += "1.x];\n";
  OneFinding one(line, "1.x");
  const std::string human = one.human();
  const std::string json = one.json();
  EXPECT_LT(human.size(), 1000u);
  EXPECT_LT(json.size(), 2000u);
  const auto [source, carets] = source_and_carets(human);
  EXPECT_EQ(source.substr(0, 7), "1 | ...");
  EXPECT_EQ(source.substr(source.size() - 6), " 1.x];");
  EXPECT_EQ(carets.find('^') - 4, source.find("1.x]") - 4) << human;
  // The span's text is the shown part, its highlight on the span.
  const std::size_t text_at = json.find("\"text\":[{\"text\":\"") + 17;
  const std::string text =
      json.substr(text_at, json.find('"', text_at) - text_at);
  const std::size_t start =
      std::stoul(json.substr(json.find("\"highlight_start\":") + 18));
  const std::size_t end =
      std::stoul(json.substr(json.find("\"highlight_end\":") + 16));
  EXPECT_EQ(text.substr(start - 1, end - start), "1.x") << json;

  // A span over the whole line, and two spans at its two ends.
  one.finding.primary.range = ByteRange{
      0, static_cast<std::uint32_t>(one.analysis.files[0].text.size() - 1)};
  EXPECT_LT(one.human().size(), 2000u);
  EXPECT_LT(one.json().size(), 3000u);
  one.finding.primary.range = ByteRange{4, 9};
  one.finding.secondary.push_back(
      Label{0,
            ByteRange{static_cast<std::uint32_t>(line.size() - 5),
                      static_cast<std::uint32_t>(line.size() - 2)},
            "far away"});
  const std::string both = one.human();
  EXPECT_LT(both.size(), 2000u);
  EXPECT_NE(both.find("^^^^^"), std::string::npos) << both;
  EXPECT_NE(both.find("--- far away"), std::string::npos) << both;
}

}  // namespace
}  // namespace tollgate::tool
