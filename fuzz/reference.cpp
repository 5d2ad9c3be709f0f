// The reference reading of selectors: every form, value and limit, without
// messages, over the trees with invisible groups opened.
#include "reference.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tollgate::fuzz {
namespace {

// Nesting of not/any/all allowed, counting the outermost as one.
constexpr int MAX_NESTING = 256;

// The top-level trees of a stream, invisible groups replaced by their
// contents at any depth.
std::vector<TokenTree> opened(const TokenStream& stream) {
  std::vector<TokenTree> trees;
  std::vector<TokenStream::IntoIter> stack;
  stack.push_back(TokenStream(stream).into_iter());
  while (!stack.empty()) {
    std::optional<TokenTree> tree = stack.back().next();
    if (!tree) {
      stack.pop_back();
    } else if (tree->group() != nullptr &&
               tree->group()->delimiter() == Delimiter::None) {
      stack.push_back(tree->group()->stream().into_iter());
    } else {
      trees.push_back(std::move(*tree));
    }
  }
  return trees;
}

class Reader {
 public:
  explicit Reader(const TokenStream& stream) : trees_(opened(stream)) {}

  bool at_end() const { return pos_ == trees_.size(); }
  const TokenTree* peek() const { return at_end() ? nullptr : &trees_[pos_]; }
  const TokenTree* take() { return at_end() ? nullptr : &trees_[pos_++]; }

  bool take_punct(char ch) {
    const TokenTree* tree = peek();
    if (tree == nullptr || tree->punct() == nullptr ||
        tree->punct()->as_char() != ch) {
      return false;
    }
    ++pos_;
    return true;
  }

  const Group* take_paren() {
    const TokenTree* tree = peek();
    if (tree == nullptr || tree->group() == nullptr ||
        tree->group()->delimiter() != Delimiter::Parenthesis) {
      return nullptr;
    }
    ++pos_;
    return tree->group();
  }

  const std::string* take_literal() {
    const TokenTree* tree = take();
    return tree != nullptr && tree->literal() != nullptr
               ? &tree->literal()->to_string()
               : nullptr;
  }

  // What a value in parentheses may end with: one comma, then nothing.
  bool finish() {
    take_punct(',');
    return at_end();
  }

 private:
  std::vector<TokenTree> trees_;
  std::size_t pos_ = 0;
};

std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

struct ReleaseValue {
  std::uint64_t minor;
  std::optional<std::uint64_t> patch;
};

struct DateValue {
  std::uint64_t year, month, day;
};

std::optional<ReleaseValue> read_release(Reader& in) {
  const std::string* first = in.take_literal();
  if (first == nullptr || first->compare(0, 2, "1.") != 0) return std::nullopt;
  const std::optional<std::uint64_t> minor =
      decimal(std::string_view(*first).substr(2), 65535);
  if (!minor) return std::nullopt;
  if (!in.take_punct('.')) return ReleaseValue{*minor, std::nullopt};
  const std::string* second = in.take_literal();
  if (second == nullptr) return std::nullopt;
  const std::optional<std::uint64_t> patch = decimal(*second, 65535);
  if (!patch) return std::nullopt;
  return ReleaseValue{*minor, patch};
}

std::optional<DateValue> read_date(Reader& in) {
  std::array<std::optional<std::uint64_t>, 3> fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      const TokenTree* dash = in.take();
      if (dash == nullptr || dash->punct() == nullptr ||
          dash->punct()->as_char() != '-') {
        return std::nullopt;
      }
    }
    const std::string* text = in.take_literal();
    if (text == nullptr) return std::nullopt;
    fields[i] = decimal(*text, UINT64_MAX);
  }
  if (!fields[0] || !fields[1] || !fields[2] || *fields[0] >= 3000 ||
      *fields[1] > 12 || *fields[2] > 31) {
    return std::nullopt;
  }
  return DateValue{*fields[0], *fields[1], *fields[2]};
}

bool at_or_after(Version version, ReleaseValue release) {
  if (version.minor != release.minor) return version.minor > release.minor;
  return version.patch >= release.patch.value_or(0);
}

bool at_or_after(Version version, DateValue date) {
  switch (version.channel.kind()) {
    case Channel::Kind::Stable:
    case Channel::Kind::Beta: return false;
    case Channel::Kind::Dev: return true;
    case Channel::Kind::Nightly: break;
  }
  const Date built = version.channel.date();
  if (built.year != date.year) return built.year > date.year;
  if (built.month != date.month) return built.month > date.month;
  return built.day >= date.day;
}

// since(bound): a release when the first literal holds a dot, else a date.
std::optional<bool> since(Reader& in, Version version) {
  const TokenTree* first = in.peek();
  if (first == nullptr || first->literal() == nullptr) return std::nullopt;
  const std::string& text = first->literal()->to_string();
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  if (text.find('.') != std::string::npos) {
    const std::optional<ReleaseValue> release = read_release(in);
    if (!release || !in.finish()) return std::nullopt;
    return at_or_after(version, *release);
  }
  const std::optional<DateValue> date = read_date(in);
  if (!date || !in.finish()) return std::nullopt;
  return at_or_after(version, *date);
}

std::optional<bool> selector(Reader& in, Version version, int nesting);

std::optional<bool> list(Reader& in, Version version, int nesting, bool any) {
  bool found = false;
  bool all = true;
  while (!in.at_end()) {
    const std::optional<bool> value = selector(in, version, nesting);
    if (!value) return std::nullopt;
    found = found || *value;
    all = all && *value;
    if (!in.at_end() && !in.take_punct(',')) return std::nullopt;
  }
  return any ? found : all;
}

std::optional<bool> combination(std::string_view name, Reader& in,
                                Version version, int nesting) {
  if (nesting == MAX_NESTING) return std::nullopt;
  const Group* group = in.take_paren();
  if (group == nullptr) return std::nullopt;
  Reader inner(group->stream());
  if (name != "not") return list(inner, version, nesting + 1, name == "any");
  const std::optional<bool> operand = selector(inner, version, nesting + 1);
  if (!operand || !inner.finish()) return std::nullopt;
  return !*operand;
}

std::optional<bool> selector(Reader& in, Version version, int nesting) {
  const TokenTree* keyword = in.take();
  if (keyword == nullptr || keyword->ident() == nullptr) return std::nullopt;
  const std::string& name = keyword->ident()->to_string();
  const Channel::Kind channel = version.channel.kind();
  if (name == "beta") return channel == Channel::Kind::Beta;
  if (name == "stable") {
    const Group* group = in.take_paren();
    if (group == nullptr) return channel == Channel::Kind::Stable;
    Reader inner(group->stream());
    const std::optional<ReleaseValue> release = read_release(inner);
    if (!release || !inner.finish()) return std::nullopt;
    return channel == Channel::Kind::Stable &&
           version.minor == release->minor &&
           (!release->patch || version.patch == *release->patch);
  }
  if (name == "nightly") {
    const Group* group = in.take_paren();
    if (group == nullptr) {
      return channel == Channel::Kind::Nightly || channel == Channel::Kind::Dev;
    }
    Reader inner(group->stream());
    const std::optional<DateValue> date = read_date(inner);
    if (!date || !inner.finish()) return std::nullopt;
    const Date built = version.channel.date();
    return channel == Channel::Kind::Nightly && built.year == date->year &&
           built.month == date->month && built.day == date->day;
  }
  if (name == "since" || name == "before") {
    const Group* group = in.take_paren();
    if (group == nullptr) return std::nullopt;
    Reader inner(group->stream());
    const std::optional<bool> after = since(inner, version);
    if (!after) return std::nullopt;
    return name == "since" ? *after : !*after;
  }
  if (name == "not" || name == "any" || name == "all") {
    return combination(name, in, version, nesting);
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> reference_selector(const TokenStream& tokens,
                                       Version version) {
  Reader in(tokens);
  const std::optional<bool> value = selector(in, version, 0);
  if (!value || !in.at_end()) return std::nullopt;
  return value;
}

}  // namespace tollgate::fuzz
