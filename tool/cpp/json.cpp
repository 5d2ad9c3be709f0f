// The JSON reader and string escaping.
#include "json.h"

#include <cstdint>
#include <cstdio>

#include "source_text.h"

namespace tollgate::tool::json {

namespace {

// Nesting past this is refused rather than followed.
constexpr int MAX_DEPTH = 512;

// A recursive descent parser over one cursor, `pos_`. A failure returns nullopt through every
// caller without moving the cursor back, so nothing can be read after it.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::optional<Value> document() {
    // The whole text must be one value: after it only white space may follow, so `{} x` is
    // refused.
    std::optional<Value> v = value(0);
    skip_space();
    if (!v || pos_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void skip_space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' ||
                                s_[pos_] == '\r' || s_[pos_] == '\t')) {
      ++pos_;
    }
  }

  // Skips white space first, and leaves it skipped even when `c` is not there.
  bool eat(char c) {
    skip_space();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  std::optional<Value> value(int depth) {
    // The outermost value has depth 0 and each container adds one, so a value at depth 512 is
    // still read and one at 513 is refused. This bounds the recursion between here and
    // `bare_value`.
    if (depth > MAX_DEPTH) return std::nullopt;
    skip_space();
    if (pos_ >= s_.size()) return std::nullopt;
    const std::size_t start = pos_;
    std::optional<Value> v = bare_value(depth);
    // Taken after the leading space was skipped, so `raw` is exactly the value's own text: in `[1,
    // 2]` the second item has `2`.
    if (v) v->raw = s_.substr(start, pos_ - start);
    return v;
  }

  // Needs the cursor on a character that is not white space, which `value` has checked.
  std::optional<Value> bare_value(int depth) {
    Value v;
    const char c = s_[pos_];
    if (c == '{') {
      v.kind = Value::Kind::Object;
      ++pos_;
      // The empty object is handled apart because the loop requires a member on each pass; a
      // trailing comma, as in `{"a":1,}`, therefore fails.
      if (eat('}')) return v;
      do {
        // `string` does not skip space by itself.
        skip_space();
        std::optional<std::string> key = string();
        if (!key || !eat(':')) return std::nullopt;
        std::optional<Value> member = value(depth + 1);
        if (!member) return std::nullopt;
        // Members keep their order, and a repeated key is kept twice.
        v.members.emplace_back(std::move(*key), std::move(*member));
      } while (eat(','));
      if (!eat('}')) return std::nullopt;
      return v;
    }
    if (c == '[') {
      v.kind = Value::Kind::Array;
      ++pos_;
      if (eat(']')) return v;
      do {
        std::optional<Value> item = value(depth + 1);
        if (!item) return std::nullopt;
        v.items.push_back(std::move(*item));
      } while (eat(','));
      if (!eat(']')) return std::nullopt;
      return v;
    }
    if (c == '"') {
      std::optional<std::string> text = string();
      if (!text) return std::nullopt;
      v.kind = Value::Kind::String;
      v.text = std::move(*text);
      return v;
    }
    if (literal("true")) {
      v.kind = Value::Kind::Bool;
      v.boolean = true;
      return v;
    }
    if (literal("false")) {
      v.kind = Value::Kind::Bool;
      return v;
    }
    // A null is the value as constructed, with nothing set.
    if (literal("null")) return v;
    const std::size_t start = pos_;
    // Numbers are kept as their text, so nothing is rounded here.
    while (pos_ < s_.size() &&
           std::string_view("+-.0123456789eE").find(s_[pos_]) !=
               std::string_view::npos) {
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    v.kind = Value::Kind::Number;
    v.text = std::string(s_.substr(start, pos_ - start));
    return v;
  }

  // Does not look at what follows the word: `nullx` gives a null here, then fails in the caller,
  // which finds `x` where a comma, a bracket or the end should be.
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // Each digit shifts the earlier ones up by four bits: `00e9` goes 0, 0, 0xE, 0xE9.
  std::optional<std::uint32_t> hex4() {
    if (pos_ + 4 > s_.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = s_[pos_++];
      value <<= 4;
      if (h >= '0' && h <= '9') {
        value |= static_cast<std::uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        value |= static_cast<std::uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        value |= static_cast<std::uint32_t>(h - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  // The cursor must be on the opening quote; on success it ends past the closing one.
  std::optional<std::string> string() {
    if (pos_ >= s_.size() || s_[pos_] != '"') return std::nullopt;
    ++pos_;
    std::string out;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return std::nullopt;
      const char e = s_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          std::optional<std::uint32_t> c1 = hex4();
          if (!c1) return std::nullopt;
          std::uint32_t code = *c1;
          if (code >= 0xD800 && code < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            std::optional<std::uint32_t> c2 = hex4();
            if (!c2) return std::nullopt;
            code = 0x10000 + ((code - 0xD800) << 10) + (*c2 - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        // Covers the quote, the backslash and the slash, which stand for themselves.
        default: out += e; break;
      }
    }
    // The text ended before the closing quote.
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

// Null both for a missing key and for a value that is no object. With a repeated key the first one
// wins. The pointer leads into this value's own members.
const Value* Value::get(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

// A number also has `text`, but only a string returns it; every other kind gives the fallback.
std::string Value::str(std::string fallback) const {
  return kind == Kind::String ? text : fallback;
}

std::optional<Value> parse(std::string_view text) {
  return Parser(text).document();
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t at = 0; at < text.size();) {
    // Runs of plain ASCII are copied as they are.
    std::size_t plain = at;
    // A byte of a multi-byte character ends the run whether `char` is signed, when it is negative,
    // or not, when it is above 0x7F.
    while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F &&
           text[plain] != '"' && text[plain] != '\\') {
      ++plain;
    }
    out.append(text.substr(at, plain - at));
    at = plain;
    if (at == text.size()) break;
    // `decode_utf8` moves `at` past the character, so its start is kept for copying the bytes
    // unchanged below.
    const std::size_t start = at;
    const char32_t c = decode_utf8(text, at);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x",
                        static_cast<unsigned>(c));
          out += escaped;
        } else if (c == REPLACEMENT_CHARACTER) {
          // Invalid input becomes U+FFFD; U+FFFD itself stays as it was.
          append_utf8(out, c);
        } else {
          out.append(text.substr(start, at - start));
        }
    }
  }
  return out + "\"";
}

}  // namespace tollgate::tool::json
