// The readable text form of trees and streams.
#include "print.h"

#include <cstdio>
#include <vector>

namespace tollgate {
namespace {

void append_unicode_escape(std::string& out, std::uint32_t code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(code));
  out += buffer;
}

// Escapes what matters when reading back: quotes, backslashes and control
// characters (C0, DEL and the two-byte C1 range). Every other byte is copied.
std::string escaped_string(Str value) {
  std::string text;
  // Room for the value and its two quotes; escapes make the string grow further.
  text.reserve(value.len + 2);
  text += '"';
  for (std::size_t i = 0; i < value.len; ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    // `continue` here goes on with the loop over the bytes, so the range checks below see only
    // bytes without a short escape.
    switch (byte) {
      case '"': text += "\\\""; continue;
      case '\\': text += "\\\\"; continue;
      case '\n': text += "\\n"; continue;
      case '\r': text += "\\r"; continue;
      case '\t': text += "\\t"; continue;
      case '\0': text += "\\0"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      append_unicode_escape(text, byte);
    } else if (byte == 0xc2 && i + 1 < value.len &&
               static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(value[i + 1]) <= 0x9f) {
      append_unicode_escape(text, static_cast<unsigned char>(value[++i]));
    } else {
      text += static_cast<char>(byte);
    }
  }
  text += '"';
  return text;
}

}  // namespace

// A StringValue literal holds the bare value, so quotes and escapes are added here; the text of
// other forms already includes them.
std::string literal_text(const TreeRecord& literal) {
  if (literal.form == static_cast<std::uint8_t>(LiteralForm::StringValue)) {
    return escaped_string(literal.text);
  }
  return std::string(literal.text.ptr, literal.text.len);
}

const char* open_text(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::Parenthesis: return "(";
    case Delimiter::Brace: return "{";
    case Delimiter::Bracket: return "[";
    case Delimiter::None: return "\u27e6";
  }
  return "";
}

const char* close_text(Delimiter delimiter) {
  switch (delimiter) {
    case Delimiter::Parenthesis: return ")";
    case Delimiter::Brace: return "}";
    case Delimiter::Bracket: return "]";
    case Delimiter::None: return "\u27e7";
  }
  return "";
}

std::string to_string(Arena& arena, TokenStream stream) {
  struct Frame {
    TokenStream stream;
    // Index of the next tree to print in `stream`.
    std::uint32_t pos;
    const char* close;  // null for a splice and the outermost stream
  };
  std::string out;
  // Spaces are written before a tree, not after one, so nothing trails at the end: `a+=b` prints
  // as `a += b`.
  bool after_tree = false;
  bool after_joint = false;
  // An explicit stack: printed streams may nest deeper than the call stack.
  std::vector<Frame> stack{{stream, 0, nullptr}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    // A stream that cannot be read has length 0, so it prints as empty while the arena records the
    // failure.
    if (frame.pos == arena.len(frame.stream)) {
      if (frame.close != nullptr) {
        out += frame.close;
        // A closed group counts as a tree for the one after it. A finished splice leaves both
        // flags alone, so spacing runs on across its edges.
        after_tree = true;
        after_joint = false;
      }
      stack.pop_back();
      continue;
    }
    // The position advances before any push, because pushing onto `stack` may move the frames and
    // leave `frame` dangling.
    const TreeRecord tree = arena.tree(arena.at(frame.stream, frame.pos++));
    if (tree.kind == TreeKind::Splice) {
      // Done before the separator is written, so an empty splice leaves no double space.
      stack.push_back(Frame{TokenStream{tree.stream}, 0, nullptr});
      continue;
    }
    if (after_tree && !after_joint) out += ' ';
    after_tree = true;
    after_joint = tree.kind == TreeKind::Punct &&
                  tree.form == static_cast<std::uint8_t>(Spacing::Joint);
    switch (tree.kind) {
      case TreeKind::Group: {
        const auto delimiter = static_cast<Delimiter>(tree.form);
        out += open_text(delimiter);
        // Keeps the first tree inside from getting a space after the delimiter.
        after_tree = false;
        stack.push_back(
            Frame{TokenStream{tree.stream}, 0, close_text(delimiter)});
        break;
      }
      case TreeKind::Punct: out += tree.ch; break;
      case TreeKind::Ident: out.append(tree.text.ptr, tree.text.len); break;
      case TreeKind::Literal: out += literal_text(tree); break;
      case TreeKind::Splice: break;
    }
  }
  return out;
}

std::string to_string(Arena& arena, TokenTree tree) {
  // Adds a one-tree stream to the arena on each call.
  return to_string(arena, arena.new_stream(&tree, 1));
}

}  // namespace tollgate
