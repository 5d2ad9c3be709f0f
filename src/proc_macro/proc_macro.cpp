// The model of the compiler's token types.
#include "proc_macro.h"

#include <cstdio>
#include <utility>

namespace tollgate {

// --- TokenStream -----------------------------------------------------------

TokenStream::TokenStream(TokenTree tree) { extend(std::move(tree)); }

TokenStream::TokenStream(std::vector<TokenTree> trees) {
  if (trees.empty()) return;
  StreamStorage& storage = unique_storage();
  storage.chunks.reserve(trees.size());
  for (TokenTree& tree : trees) storage.chunks.emplace_back(std::move(tree));
}

TokenStream TokenStream::from_host(Host& host, HostHandle stream) {
  TokenStream result;
  result.unique_storage().chunks.emplace_back(HostStream{&host, stream});
  return result;
}

bool TokenStream::is_empty() const {
  if (!storage_) return true;
  for (const Chunk& chunk : storage_->chunks) {
    if (std::holds_alternative<TokenTree>(chunk)) return false;
    const HostStream& host = std::get<HostStream>(chunk);
    if (!host.host->is_empty(host.handle)) return false;
  }
  return true;
}

void TokenStream::extend(TokenTree tree) {
  unique_storage().chunks.emplace_back(std::move(tree));
}

void TokenStream::extend(TokenStream stream) {
  if (!stream.storage_) return;
  if (!storage_) {
    storage_ = std::move(stream.storage_);
    return;
  }
  StreamStorage& storage = unique_storage();
  if (stream.storage_.use_count() == 1) {
    for (Chunk& chunk : stream.storage_->chunks) {
      storage.chunks.push_back(std::move(chunk));
    }
  } else {
    const std::vector<Chunk>& chunks = stream.storage_->chunks;
    storage.chunks.insert(storage.chunks.end(), chunks.begin(), chunks.end());
  }
}

TokenStream::IntoIter TokenStream::into_iter() && {
  return IntoIter(std::move(storage_));
}

StreamStorage& TokenStream::unique_storage() {
  if (!storage_) {
    storage_ = std::make_shared<StreamStorage>();
  } else if (storage_.use_count() != 1) {
    storage_ = std::make_shared<StreamStorage>(*storage_);
  }
  return *storage_;
}

StreamStorage::~StreamStorage() {
  std::vector<std::shared_ptr<StreamStorage>> pending;
  auto take_group_storages = [&pending](std::vector<Chunk>& chunks) {
    for (Chunk& chunk : chunks) {
      auto* tree = std::get_if<TokenTree>(&chunk);
      Group* group = tree != nullptr ? tree->group() : nullptr;
      if (group == nullptr || !group->stream_.storage_) continue;
      try {
        pending.push_back(std::move(group->stream_.storage_));
      } catch (...) {
        // Out of memory while releasing: let this group go recursively
        // rather than terminate.
        group->stream_.storage_.reset();
      }
    }
  };
  take_group_storages(chunks);
  while (!pending.empty()) {
    std::shared_ptr<StreamStorage> storage = std::move(pending.back());
    pending.pop_back();
    // The last owner empties the storage of its groups before releasing it,
    // so each release below is one level deep.
    if (storage.use_count() == 1) take_group_storages(storage->chunks);
  }
}

TokenStream::IntoIter::IntoIter(std::shared_ptr<StreamStorage> storage)
    : storage_(std::move(storage)) {}

std::optional<TokenTree> TokenStream::IntoIter::next() {
  while (true) {
    if (expanded_pos_ < expanded_.size()) {
      return std::move(expanded_[expanded_pos_++]);
    }
    if (!storage_ || chunk_ == storage_->chunks.size()) {
      storage_.reset();
      return std::nullopt;
    }
    Chunk& chunk = storage_->chunks[chunk_++];
    if (auto* tree = std::get_if<TokenTree>(&chunk)) {
      // A storage no other stream shares can give its trees away.
      if (storage_.use_count() == 1) return std::move(*tree);
      return *tree;
    }
    const HostStream host = std::get<HostStream>(chunk);
    expanded_.clear();
    expanded_pos_ = 0;
    host.host->expand(host.handle, expanded_);
  }
}

// --- The four kinds of tree --------------------------------------------------

Group::Group(Delimiter delimiter, TokenStream stream)
    : Group(delimiter, std::move(stream), Span::call_site(), 0) {}

Group::Group(Delimiter delimiter, TokenStream stream, Span span,
             HostHandle host)
    : delimiter_(delimiter),
      stream_(std::move(stream)),
      span_(span),
      host_(host) {}

// A tree changed by the core is no longer the host's tree.
void Group::set_span(Span span) {
  span_ = span;
  host_ = 0;
}

Ident::Ident(std::string text, Span span, HostHandle host)
    : text_(std::move(text)), span_(span), host_(host) {}

void Ident::set_span(Span span) {
  span_ = span;
  host_ = 0;
}

Punct::Punct(char ch, Spacing spacing)
    : Punct(ch, spacing, Span::call_site(), 0) {}

Punct::Punct(char ch, Spacing spacing, Span span, HostHandle host)
    : ch_(ch), spacing_(spacing), span_(span), host_(host) {}

void Punct::set_span(Span span) {
  span_ = span;
  host_ = 0;
}

Literal::Literal(std::string text, Span span, HostHandle host)
    : text_(std::move(text)), span_(span), host_(host) {}

static void append_unicode_escape(std::string& out, std::uint32_t code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(code));
  out += buffer;
}

// Escapes as the compiler's `Literal::string` does for the characters that
// matter when reading back: quotes, backslashes and control characters (C0,
// DEL and the two-byte C1 range). Every other byte is copied as it is.
Literal Literal::string(std::string_view value) {
  std::string text;
  text.reserve(value.size() + 2);
  text += '"';
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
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
    } else if (byte == 0xc2 && i + 1 < value.size() &&
               static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(value[i + 1]) <= 0x9f) {
      append_unicode_escape(text, static_cast<unsigned char>(value[++i]));
    } else {
      text += static_cast<char>(byte);
    }
  }
  text += '"';
  Literal literal(std::move(text), Span::call_site());
  literal.value_ = std::string(value);
  return literal;
}

void Literal::set_span(Span span) {
  span_ = span;
  host_ = 0;
}

Span TokenTree::span() const {
  return std::visit([](const auto& tree) { return tree.span(); }, tree_);
}

void TokenTree::set_span(Span span) {
  std::visit([span](auto& tree) { tree.set_span(span); }, tree_);
}

std::optional<Group> TokenTree::into_group() && {
  if (Group* group = std::get_if<Group>(&tree_)) return std::move(*group);
  return std::nullopt;
}

// --- Printing ----------------------------------------------------------------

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

std::string to_string(const TokenStream& stream) {
  struct Frame {
    TokenStream::IntoIter trees;
    std::optional<Delimiter> delimiter;
    bool after_tree = false;
    bool after_joint = false;
  };
  std::string out;
  // An explicit stack: printed streams may nest deeper than the call stack.
  std::vector<Frame> stack;
  stack.push_back(Frame{TokenStream(stream).into_iter(), std::nullopt});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    std::optional<TokenTree> tree = frame.trees.next();
    if (!tree) {
      if (frame.delimiter) out += close_text(*frame.delimiter);
      stack.pop_back();
      continue;
    }
    if (frame.after_tree && !frame.after_joint) out += ' ';
    frame.after_tree = true;
    const Punct* punct = tree->punct();
    frame.after_joint = punct != nullptr && punct->spacing() == Spacing::Joint;
    if (const Group* group = tree->group()) {
      out += open_text(group->delimiter());
      stack.push_back(Frame{group->stream().into_iter(), group->delimiter()});
    } else if (punct != nullptr) {
      out += punct->as_char();
    } else if (const Ident* ident = tree->ident()) {
      out += ident->to_string();
    } else {
      out += tree->literal()->to_string();
    }
  }
  return out;
}

std::string to_string(const TokenTree& tree) {
  return to_string(TokenStream(tree));
}

}  // namespace tollgate
