// A small JSON reader (enough for `cargo metadata` and `cargo check`'s
// messages) and the string escaping the tool's JSON output uses.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tollgate::tool::json {

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's value, a number as written
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
  std::string_view raw;  // the value's text within the parsed document

  // The member `key` of an object; nullptr when absent or not an object.
  const Value* get(std::string_view key) const;
  // The string's text, or `fallback` when this is no string.
  std::string str(std::string fallback = "") const;
};

// The document, or nothing when it is not JSON. `raw` views point into
// `text`, which must outlive the result.
std::optional<Value> parse(std::string_view text);

// `text` as a JSON string literal, quotes included; valid UTF-8 whatever
// `text` holds (an invalid sequence becomes U+FFFD).
std::string quote(std::string_view text);

}  // namespace tollgate::tool::json
