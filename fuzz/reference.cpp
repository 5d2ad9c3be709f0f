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

#include "fuzz_support.h"
#include "proc_macro/print.h"

namespace tollgate::fuzz {
namespace {

// Nesting of not/any/all allowed, counting the outermost as one.
constexpr int MAX_NESTING = 256;

// A cursor over one level of trees, flattened once in the constructor. A reader owns its vector
// and position, so reading a group through `inner` leaves the outer reader standing just after
// that group.
class Reader {
 public:
  Reader(Arena& arena, TokenStream stream)
      : arena_(arena), trees_(flattened(arena, stream)) {}

  bool at_end() const { return pos_ == trees_.size(); }
  // At the end this gives an empty tree instead of reading past the vector, so callers test the
  // tree before asking the arena about it.
  TokenTree peek() const { return at_end() ? TokenTree{} : trees_[pos_]; }
  TokenTree take() { return at_end() ? TokenTree{} : trees_[pos_++]; }

  // Moves on only when the mark matches, so callers can use it to probe for an optional `.` or
  // `,`.
  bool take_punct(char ch) {
    const TokenTree tree = peek();
    if (!tree || !arena_.is_punct(tree, ch)) return false;
    ++pos_;
    return true;
  }

  // The contents of a parenthesised group, if one is next.
  std::optional<TokenStream> take_paren() {
    const TokenTree tree = peek();
    if (!tree || !arena_.is_group(tree, Delimiter::Parenthesis)) {
      // Nothing is consumed here, which lets `stable` and `nightly` stand without parentheses.
      return std::nullopt;
    }
    ++pos_;
    return arena_.contents(tree);
  }

  // Consumes the next tree even when it is no literal. Callers then give up on the whole selector,
  // so the position need not be restored; `take_ident` works the same way.
  std::optional<std::string> take_literal() {
    const TokenTree tree = take();
    if (!tree || arena_.kind(tree) != TreeKind::Literal) return std::nullopt;
    return literal_text(arena_.tree(tree));
  }

  // Looks without consuming, so that `since` can choose a form and the chosen reader still starts
  // at the first literal.
  std::optional<std::string> peek_literal() const {
    const TokenTree tree = peek();
    if (!tree || arena_.kind(tree) != TreeKind::Literal) return std::nullopt;
    return literal_text(arena_.tree(tree));
  }

  std::optional<std::string> take_ident() {
    const TokenTree tree = take();
    if (!tree || arena_.kind(tree) != TreeKind::Ident) return std::nullopt;
    return text_of(arena_.tree(tree).text);
  }

  // What a value in parentheses may end with: one comma, then nothing.
  bool finish() {
    // The result is dropped because the comma is optional: `(1.36,)` passes, while a second comma
    // leaves the reader short of its end.
    take_punct(',');
    return at_end();
  }

  Reader inner(TokenStream stream) const { return Reader(arena_, stream); }

 private:
  Arena& arena_;
  std::vector<TokenTree> trees_;
  std::size_t pos_ = 0;
};

// Plain ASCII digits only: an empty text, a suffix or an underscore gives nothing, while leading
// zeros are accepted. `max` must be at least 9, or `max - digit` could wrap.
std::optional<std::uint64_t> decimal(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `value` never overflows. With max 65535 and value 6553, digit 5
    // gives a limit of 6553 and passes, but digit 6 gives 6552 and is refused.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

struct ReleaseValue {
  std::uint64_t minor;
  // Empty when no patch was written, which `stable(...)` takes as any patch and `since(...)` as
  // patch 0.
  std::optional<std::uint64_t> patch;
};

struct DateValue {
  std::uint64_t year, month, day;
};

// `1.93.1` arrives as the literal `1.93`, a dot and the literal `1`, giving minor 93 and patch 1.
// The minor is read as a whole number, so `1.100` is minor 100, later than `1.93`.
std::optional<ReleaseValue> read_release(Reader& in) {
  const std::optional<std::string> first = in.take_literal();
  if (!first || first->compare(0, 2, "1.") != 0) return std::nullopt;
  const std::optional<std::uint64_t> minor =
      decimal(std::string_view(*first).substr(2), 65535);
  if (!minor) return std::nullopt;
  if (!in.take_punct('.')) return ReleaseValue{*minor, std::nullopt};
  const std::optional<std::string> second = in.take_literal();
  if (!second) return std::nullopt;
  const std::optional<std::uint64_t> patch = decimal(*second, 65535);
  if (!patch) return std::nullopt;
  return ReleaseValue{*minor, patch};
}

std::optional<DateValue> read_date(Reader& in) {
  std::array<std::optional<std::uint64_t>, 3> fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0 && !in.take_punct('-')) return std::nullopt;
    const std::optional<std::string> text = in.take_literal();
    if (!text) return std::nullopt;
    // A failed number is stored as empty and caught after the loop. The cap only keeps the value
    // within 64 bits; the calendar limits come later.
    fields[i] = decimal(*text, UINT64_MAX);
  }
  // The three presence tests come first because the comparisons dereference the fields. Only upper
  // limits apply, and the day is not matched to the month's length.
  if (!fields[0] || !fields[1] || !fields[2] || *fields[0] >= 3000 ||
      *fields[1] > 12 || *fields[2] > 31) {
    return std::nullopt;
  }
  return DateValue{*fields[0], *fields[1], *fields[2]};
}

bool at_or_after(Version version, ReleaseValue release) {
  if (version.minor != release.minor) return version.minor > release.minor;
  // Reached only when the minors are equal. An unwritten patch counts as 0, so every 1.36.x
  // satisfies `since(1.36)`.
  return version.patch >= release.patch.value_or(0);
}

// Only a nightly is compared by date, and its own build date counts as reached. Stable and beta
// are before any date, dev after every one.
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
  const std::optional<std::string> first = in.peek_literal();
  if (!first) return std::nullopt;
  const std::string& text = *first;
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

// Declared early because `selector`, `combination` and `list` call one another.
std::optional<bool> selector(Reader& in, Version version, int nesting);

// Reads every operand even once the answer is settled, since one malformed operand makes the whole
// list invalid. An empty list gives false for `any` and true for `all`; a trailing comma is
// accepted.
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
  // The outermost combination arrives with 0, so 256 levels pass and the 257th is refused. This
  // also bounds the recursion.
  if (nesting == MAX_NESTING) return std::nullopt;
  const std::optional<TokenStream> group = in.take_paren();
  if (!group) return std::nullopt;
  Reader inner = in.inner(*group);
  if (name != "not") return list(inner, version, nesting + 1, name == "any");
  // `not` takes exactly one operand: `not()` fails in `selector`, and `not(stable, beta)` fails in
  // `finish`.
  const std::optional<bool> operand = selector(inner, version, nesting + 1);
  if (!operand || !inner.finish()) return std::nullopt;
  return !*operand;
}

// Reads one selector and leaves whatever follows to the caller. An empty result means malformed,
// false means valid but not matching; the two must stay apart, or `not` would turn an error into
// true.
std::optional<bool> selector(Reader& in, Version version, int nesting) {
  const std::optional<std::string> keyword = in.take_ident();
  if (!keyword) return std::nullopt;
  const std::string& name = *keyword;
  const Channel::Kind channel = version.channel.kind();
  if (name == "beta") return channel == Channel::Kind::Beta;
  if (name == "stable") {
    const std::optional<TokenStream> group = in.take_paren();
    if (!group) return channel == Channel::Kind::Stable;
    Reader inner = in.inner(*group);
    const std::optional<ReleaseValue> release = read_release(inner);
    if (!release || !inner.finish()) return std::nullopt;
    // On stable 1.36.2, `stable(1.36)` holds but `stable(1.36.0)` does not.
    return channel == Channel::Kind::Stable &&
           version.minor == release->minor &&
           (!release->patch || version.patch == *release->patch);
  }
  if (name == "nightly") {
    const std::optional<TokenStream> group = in.take_paren();
    if (!group) {
      // A dev compiler passes for bare `nightly`, but not for `nightly` with a date, which demands
      // the nightly channel itself.
      return channel == Channel::Kind::Nightly || channel == Channel::Kind::Dev;
    }
    Reader inner = in.inner(*group);
    const std::optional<DateValue> date = read_date(inner);
    if (!date || !inner.finish()) return std::nullopt;
    const Date built = version.channel.date();
    return channel == Channel::Kind::Nightly && built.year == date->year &&
           built.month == date->month && built.day == date->day;
  }
  if (name == "since" || name == "before") {
    const std::optional<TokenStream> group = in.take_paren();
    if (!group) return std::nullopt;
    Reader inner = in.inner(*group);
    const std::optional<bool> after = since(inner, version);
    if (!after) return std::nullopt;
    // Malformed bounds have already returned, so only a real answer is negated. As a result,
    // `before` with a date holds on stable and beta.
    return name == "since" ? *after : !*after;
  }
  if (name == "not" || name == "any" || name == "all") {
    return combination(name, in, version, nesting);
  }
  return std::nullopt;
}

}  // namespace

std::optional<bool> reference_selector(Arena& arena, TokenStream tokens,
                                       Version version) {
  Reader in(arena, tokens);
  const std::optional<bool> value = selector(in, version, 0);
  // Leftover trees make the whole input invalid, even a single trailing comma, which is allowed
  // only inside parentheses.
  if (!value || !in.at_end()) return std::nullopt;
  return value;
}

}  // namespace tollgate::fuzz
