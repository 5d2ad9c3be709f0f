// The properties of one macro call. `cfg` on a selector serves as the
// oracle for the attributes: a selector attribute is `cfg` of its own
// invocation, and `attr` is `cfg` of the tokens before its first comma.
#include "expansion_checks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib.h"
#include "proc_macro/print.h"
#include "reference.h"
#include "version.h"

namespace tollgate::fuzz {
namespace {

// The checks compare these texts with the core's messages character for character, so a change of
// wording in the core has to be made here as well.
constexpr std::string_view KEYWORD =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, "
    "`any`, `all`";
constexpr std::string_view PAREN = "expected `(`";
// Only the start of a message: names_selector_with_paren adds the keyword and the closing
// backtick, giving for instance "expected `(` after `since`".
constexpr std::string_view PAREN_AFTER = "expected `(` after `";
constexpr std::string_view COMMA = "expected `,`";
constexpr std::string_view SURPLUS = "unexpected token";
constexpr std::string_view RELEASE = "expected rustc release number, like 1.31";
constexpr std::string_view DATE = "expected nightly date, like 2025-02-25";
// The date shown here and in DATE has to equal TODAY, with which require_diagnostic renders the
// messages. If one changes without the other, the rendered text no longer compares equal.
constexpr std::string_view BOUND =
    "expected rustc release number like 1.85, or nightly date like 2025-02-25";
constexpr std::string_view DEPTH =
    "selector nested too deeply, the limit is 256 levels";
constexpr std::string_view ATTRS = "expected one or more attrs";
constexpr std::string_view NOT_FN = "only allowed on a fn item";
// The one fault the checks accept. It ends a check early without a failure, while a fault with
// another message is reported.
constexpr std::string_view OUT_OF_MEMORY = OUT_OF_MEMORY_MESSAGE;
// What the checks render today's date as, in the two messages showing it.
constexpr Str TODAY = "2025-02-25";

// The indexes under which invoke knows these two entries, so they have to follow the core's
// numbering. check_output treats the remaining entries as selector attributes.
constexpr uint32_t ATTR = 8;
constexpr uint32_t CFG = 9;

// A diagnostic as read back from its rendered tokens. Two are equal only when the message and both
// ends of the span agree, so the right words at the wrong token still fail a check.
struct Diagnostic {
  std::string message;
  Span begin;
  Span end;

  friend bool operator==(const Diagnostic& a, const Diagnostic& b) {
    return a.message == b.message && a.begin == b.begin && a.end == b.end;
  }
};

std::string describe(const Diagnostic& diagnostic) {
  return "compile_error \"" + diagnostic.message + "\" from span " +
         std::to_string(diagnostic.begin.id) + " to span " +
         std::to_string(diagnostic.end.id);
}

bool dated(const Diagnostic& diagnostic) {
  return diagnostic.message == DATE || diagnostic.message == BOUND;
}

// A selector is either true or false, or fails with a diagnostic.
using Outcome = std::variant<bool, Diagnostic>;

// One call in an arena of its own, kept for the checks to read.
struct Call {
  // Declared before the arena, so it is destroyed after it.
  FakeHost host;
  Arena arena;
  TokenStream args;
  TokenStream item;
  Expansion result;
  // Set by run alone, when a second call with the item's level was needed. check_call holds it
  // against the verdict of the check.
  bool reads_item = false;
};

// The call is made on the heap, so its host and arena keep their addresses while the pointer is
// handed on. The host's flag is set before make runs, since make is given that host to build the
// inputs with.
std::unique_ptr<Call> run_once(uint32_t entry, const MakeInputs& make,
                               bool gives_item_level) {
  auto call = std::make_unique<Call>();
  call->host.gives_item_level = gives_item_level;
  make(call->arena, call->host, call->args, call->item);
  call->result = invoke(entry, call->arena, call->args, call->item);
  return call;
}

// As the bridge runs a call: again, with the item's level given, when the
// core read the opaque item.
std::unique_ptr<Call> run(uint32_t entry, const MakeInputs& make) {
  std::unique_ptr<Call> call = run_once(entry, make, false);
  // unread() is looked at after the call, because only the finished call shows whether the core
  // asked for an opaque stream. The second attempt starts from a new Call and nothing of the first
  // is kept, so make has to build the same inputs each time it is called.
  if (call->arena.unread() == 0) return call;
  call = run_once(entry, make, true);
  call->reads_item = true;
  return call;
}

// `compile_error ! { "message" }` exactly as into_compile_error makes it,
// or nothing when `stream` is anything else.
std::optional<Diagnostic> as_diagnostic(Arena& arena, TokenStream stream) {
  const std::vector<TokenTree> trees = trees_of(arena, stream);
  if (trees.size() != 3) return std::nullopt;
  const TreeRecord name = arena.tree(trees[0]);
  const TreeRecord bang = arena.tree(trees[1]);
  const TreeRecord body = arena.tree(trees[2]);
  // The name and the bang share the span where the diagnostic begins; the braces and the message
  // share the one where it ends. The comparisons of spans here and below make sure that neither
  // pair is split, so that two spans describe the whole rendering.
  if (name.kind != TreeKind::Ident || text_of(name.text) != "compile_error" ||
      bang.kind != TreeKind::Punct || bang.ch != '!' ||
      bang.form != static_cast<uint8_t>(Spacing::Alone) ||
      bang.span != name.span || body.kind != TreeKind::Group ||
      body.form != static_cast<uint8_t>(Delimiter::Brace)) {
    return std::nullopt;
  }
  const std::vector<TokenTree> contents =
      trees_of(arena, TokenStream{body.stream});
  if (contents.size() != 1) return std::nullopt;
  const TreeRecord message = arena.tree(contents[0]);
  if (message.kind != TreeKind::Literal ||
      message.form != static_cast<uint8_t>(LiteralForm::StringValue) ||
      message.span != body.span) {
    return std::nullopt;
  }
  return Diagnostic{text_of(message.text), name.span, body.span};
}

// The diagnostic a failed call gives, as rendered at the edge.
Diagnostic require_diagnostic(Arena& arena, const Expansion& result) {
  if (result.kind != Expansion::Kind::Diagnostic) {
    fail("a failed call gives a diagnostic", fingerprint(arena, result));
  }
  const TokenStream rendered = into_compile_error(arena, result.error, TODAY);
  std::optional<Diagnostic> diagnostic = as_diagnostic(arena, rendered);
  // The lines below dereference the optional, so they rely on fail not returning.
  if (!diagnostic) {
    fail("a diagnostic renders as exactly compile_error ! { \"message\" }",
         to_string(arena, rendered));
  }
  // Checked in both directions: the flag set on a message without a date fails, and so does a
  // dated message without the flag.
  if (result.error.shows_today != dated(*diagnostic)) {
    fail(
        "a diagnostic shows today's date exactly for the two messages that "
        "do",
        describe(*diagnostic));
  }
  return std::move(*diagnostic);
}

// Compares whole messages and not just the common beginning, so a message naming `stable` or
// another word outside this list is not accepted.
bool names_selector_with_paren(std::string_view message) {
  constexpr std::array<std::string_view, 5> KEYWORDS{"since", "before", "not",
                                                     "any", "all"};
  return std::any_of(
      KEYWORDS.begin(), KEYWORDS.end(), [message](std::string_view keyword) {
        return message == std::string(PAREN_AFTER) + std::string(keyword) + "`";
      });
}

// A message a selector may fail with, spanning only what it may span: the
// call site or a token of the arguments, and a stretch of several tokens
// only for the messages about a whole parenthesised value.
void check_message(const Diagnostic& diagnostic,
                   const std::vector<Span>& argument_spans) {
  // Reached only through cfg_outcome, which is why the messages that belong to `attr` alone, ATTRS
  // and NOT_FN, are not among those accepted here.
  const std::string& message = diagnostic.message;
  const bool about_value =
      message == RELEASE || message == DATE || message == BOUND;
  const bool about_token = message == KEYWORD || message == PAREN ||
                           names_selector_with_paren(message) ||
                           message == COMMA || message == SURPLUS ||
                           message == DEPTH;
  if (!about_value && !about_token) {
    fail("every diagnostic is one of the known messages", describe(diagnostic));
  }
  // Messages about a value are exempt, since a value may run over several tokens and so begin and
  // end at different spans.
  if (about_token && diagnostic.begin != diagnostic.end) {
    fail("a diagnostic about one token spans that token", describe(diagnostic));
  }
  // The call site has no case of its own here: it passes only because argument_spans is expected
  // to hold it beside the spans of the tokens.
  for (const Span span : {diagnostic.begin, diagnostic.end}) {
    if (std::find(argument_spans.begin(), argument_spans.end(), span) ==
        argument_spans.end()) {
      fail("a diagnostic spans only the call site or the arguments",
           describe(diagnostic));
    }
  }
}

// The result of a call of `cfg` on `input`, checked against the reference
// reading: `true`, `false` or a diagnostic. Nothing when the call ran out of
// memory.
std::optional<Outcome> cfg_outcome(Arena& arena, const Expansion& result,
                                   TokenStream input,
                                   const std::vector<Span>& argument_spans) {
  // Empty when the reference grammar rejects the input; otherwise it holds the truth value for
  // COMPILER_VERSION.
  const std::optional<bool> reference =
      reference_selector(arena, input, COMPILER_VERSION);
  if (result.kind == Expansion::Kind::Fault) {
    if (text_of(result.error.message) == OUT_OF_MEMORY) return std::nullopt;
    fail("no call ends in a fault", text_of(result.error.message));
  }
  if (result.kind == Expansion::Kind::Stream) {
    // A default record takes the place of the value when there is not exactly one tree, so that
    // trees[0] is read only where it exists.
    const std::vector<TokenTree> trees = trees_of(arena, result.stream);
    const TreeRecord value =
        trees.size() == 1 ? arena.tree(trees[0]) : TreeRecord();
    const std::string text = text_of(value.text);
    if (value.kind != TreeKind::Ident || (text != "true" && text != "false") ||
        value.span != Span::call_site() || value.host != 0) {
      fail("cfg gives `true` or `false` at the call site",
           to_string(arena, result.stream));
    }
    const bool holds = text == "true";
    // An empty optional is unequal to both true and false. This one comparison therefore catches a
    // wrong truth value as well as a selector that the core accepts and the reference rejects.
    if (reference != holds) {
      fail("a selector holds exactly as its grammar says",
           to_string(arena, input) + " gave " + text);
    }
    return Outcome(holds);
  }
  Diagnostic diagnostic = require_diagnostic(arena, result);
  // Asks whether the reference has an answer, not whether that answer is true: a selector that the
  // grammar reads as false must not fail either.
  if (reference) {
    fail("a selector fails exactly where its grammar says",
         to_string(arena, input) + " gave " + describe(diagnostic));
  }
  check_message(diagnostic, argument_spans);
  return Outcome(std::move(diagnostic));
}

// `cfg` of `input`, run in the arena of the call it is the oracle for.
std::optional<Outcome> cfg_of(Arena& arena, TokenStream input,
                              const std::vector<Span>& argument_spans) {
  // The item is empty, as `cfg` has none. The outcome goes through cfg_outcome, so a selector used
  // as an oracle is itself first checked against the reference, and a fault shared by `cfg` and
  // the attribute does not pass unseen.
  const Expansion result = invoke(CFG, arena, input, TokenStream());
  return cfg_outcome(arena, result, input, argument_spans);
}

TokenTree call_site_ident(Arena& arena, const char* text) {
  return arena.new_ident(Str::of_c_string(text), Span::call_site());
}

// `#[name(contents)]`, spaced as the core writes it.
std::vector<TokenTree> outer_attribute(Arena& arena, const char* name,
                                       TokenStream contents) {
  // Gives exactly two trees, the `#` and the bracket group. check_const_inserted counts on that
  // when it takes the first two trees of an output as the lint allowance.
  const TokenTree inside[] = {
      call_site_ident(arena, name),
      arena.new_group(Delimiter::Parenthesis, contents),
  };
  return {arena.new_punct('#', Spacing::Alone),
          arena.new_group(Delimiter::Bracket, arena.new_stream(inside, 2))};
}

// Builds `#[allow(clippy::incompatible_msrv)]` followed by `rest`. With an empty `rest` it gives
// the two trees of the attribute alone, which check_const_inserted uses as the prefix to look for.
TokenStream with_lint_allowance(Arena& arena, TokenStream rest) {
  const TokenTree lint[] = {
      call_site_ident(arena, "clippy"),
      arena.new_punct(':', Spacing::Joint),
      arena.new_punct(':', Spacing::Alone),
      call_site_ident(arena, "incompatible_msrv"),
  };
  StreamBuilder out(arena);
  for (const TokenTree tree :
       outer_attribute(arena, "allow", arena.new_stream(lint, 4))) {
    out.push(tree);
  }
  return out.splice(rest).finish();
}

// `#[cfg_attr(all(), attribute)] item`
TokenStream with_cfg_attr(Arena& arena, const std::vector<TokenTree>& attribute,
                          TokenStream item) {
  // `all()` without conditions is true in Rust, so the attribute applies unconditionally. For the
  // arguments `stable, inline` the expected result is `#[cfg_attr(all(), inline)]` and then the
  // item.
  StreamBuilder arguments(arena);
  arguments.push(call_site_ident(arena, "all"))
      .push(arena.new_group(Delimiter::Parenthesis, TokenStream()))
      .push(arena.new_punct(',', Spacing::Alone))
      .splice(stream_of(arena, attribute));
  StreamBuilder out(arena);
  for (const TokenTree tree :
       outer_attribute(arena, "cfg_attr", arguments.finish())) {
    out.push(tree);
  }
  return out.splice(item).finish();
}

void expect_stream(Arena& arena, const Expansion& out, TokenStream expected,
                   std::string_view property) {
  if (out.kind != Expansion::Kind::Stream) {
    fail(property, "got: " + fingerprint(arena, out) +
                       "\nwant: " + to_string(arena, expected));
  }
  // The fingerprints decide; the printed sources go into the report only to make a difference
  // easier to read.
  const std::string got = fingerprint(arena, out.stream);
  const std::string want = fingerprint(arena, expected);
  if (got != want) {
    fail(property, "got:  " + to_string(arena, out.stream) + "\n      " + got +
                       "\nwant: " + to_string(arena, expected) + "\n      " +
                       want);
  }
}

void expect_diagnostic(Arena& arena, const Expansion& out,
                       const Diagnostic& expected, std::string_view property) {
  const Diagnostic got = require_diagnostic(arena, out);
  if (!(got == expected)) {
    fail(property, "got:  " + describe(got) + "\nwant: " + describe(expected));
  }
}

bool is_ident(Arena& arena, TokenTree tree, std::string_view text) {
  return arena.kind(tree) == TreeKind::Ident &&
         text_of(arena.tree(tree).text) == text;
}

// A comma, a closure for std::find_if over the trees of `arena`.
auto is_comma(Arena& arena) {
  // The closure refers to the arena and must not outlive it.
  return [&arena](TokenTree tree) { return arena.is_punct(tree, ','); };
}

// async < unsafe < extern < the ABI string, which counts only right after
// extern; 0 for every other token.
int qualifier_rank(Arena& arena, TokenTree tree, int previous) {
  if (is_ident(arena, tree, "async")) return 1;
  if (is_ident(arena, tree, "unsafe")) return 2;
  if (is_ident(arena, tree, "extern")) return 3;
  return arena.kind(tree) == TreeKind::Literal && previous == 3 ? 4 : 0;
}

using Trees = std::vector<TokenTree>;

// Whether the trees are qualifiers in strictly rising order.
bool rising_qualifiers(Arena& arena, Trees::const_iterator begin,
                       Trees::const_iterator end) {
  int previous = 0;
  for (auto tree = begin; tree != end; ++tree) {
    const int rank = qualifier_rank(arena, *tree, previous);
    // Rank 0 can never exceed `previous`, so a token that is no qualifier ends the test, as do a
    // repeated one (`unsafe unsafe`, 2 after 2) and one out of order (`unsafe async`, 1 after 2).
    // An empty range passes.
    if (rank <= previous) return false;
    previous = rank;
  }
  return true;
}

// What a check decided about the call, for the checks common to all.
struct Verdict {
  // Whether the core had reason to read the item for this call. It stays false except where
  // check_const_inserted ran, and check_call fails a call that read the item without it.
  bool reads_item = false;
};

Verdict check_selector_attribute(uint32_t entry, Call& call,
                                 const std::vector<Span>& argument_spans) {
  Arena& arena = call.arena;
  StreamBuilder selector(arena);
  selector.push(arena.new_ident(macro_name(entry), Span::call_site()));
  // Arguments `1.40` to `since` become the selector `since(1.40)`. Empty arguments add no group,
  // so `stable` is tested as `stable` and not as `stable()`.
  if (arena.len(call.args) != 0) {
    selector.push(arena.new_group(Delimiter::Parenthesis, call.args));
  }
  const TokenStream input = selector.finish();
  const std::optional<Outcome> outcome = cfg_of(arena, input, argument_spans);
  // The oracle's own call ran out of memory, so there is nothing to compare the attribute with.
  if (!outcome) return Verdict{};
  if (const auto* diagnostic = std::get_if<Diagnostic>(&*outcome)) {
    expect_diagnostic(arena, call.result, *diagnostic,
                      "a selector attribute fails as cfg of its selector");
    return Verdict{};
  }
  if (std::get<bool>(*outcome)) {
    expect_stream(arena, call.result, with_lint_allowance(arena, call.item),
                  "a true selector attribute gives the lint allowance and "
                  "the item unchanged");
  } else if (call.result.kind != Expansion::Kind::Stream ||
             !trees_of(arena, call.result.stream).empty()) {
    fail("a false selector attribute gives nothing",
         fingerprint(arena, call.result));
  }
  return Verdict{};
}

// Looks at the given trees alone and does not descend into groups, which lets
// attr_selector_failure tell a token beside the selector from one inside its parentheses.
bool contains_span(Arena& arena, const Trees& trees, Span span) {
  return std::any_of(trees.begin(), trees.end(),
                     [&](TokenTree tree) { return arena.span(tree) == span; });
}

// How `attr` fails when `cfg` of the selector's tokens fails with
// `diagnostic`: where `cfg` met the end of its input, `attr` meets the token
// that follows, `next` (the comma, or nothing).
Diagnostic attr_selector_failure(Arena& arena, Diagnostic diagnostic,
                                 const Trees& selector, TokenTree next) {
  const bool at_top_level = contains_span(arena, selector, diagnostic.begin);
  // In `attr(stable beta, inline)`, where `cfg` of `stable beta` calls `beta` an unexpected token,
  // `attr` wants a comma at that place and says so, with the same span. A surplus token inside a
  // group keeps its message.
  if (diagnostic.message == SURPLUS && at_top_level) {
    diagnostic.message = std::string(COMMA);
  } else if (next && names_selector_with_paren(diagnostic.message) &&
             diagnostic.begin == arena.span(selector.back())) {
    const Span span = arena.span(next);
    diagnostic = Diagnostic{std::string(PAREN), span, span};
  }
  return diagnostic;
}

// The output is the lint allowance and the item with one `const` added, at
// `const_span`, inside the run of qualifiers before the first `fn`.
Verdict check_const_inserted(Call& call, Span const_span) {
  Arena& arena = call.arena;
  const Trees flat_item = flattened(arena, call.item);
  const auto fn =
      std::find_if(flat_item.begin(), flat_item.end(),
                   [&](TokenTree tree) { return is_ident(arena, tree, "fn"); });
  // Reading the item was still justified here: only its tokens show that it has no `fn`.
  if (fn == flat_item.end()) {
    expect_diagnostic(arena, call.result,
                      Diagnostic{std::string(NOT_FN), const_span, const_span},
                      "const on an item without fn fails at the const");
    return Verdict{true};
  }
  if (call.result.kind != Expansion::Kind::Stream) {
    fail("const insertion gives a stream", fingerprint(arena, call.result));
  }
  const Trees trees = trees_of(arena, call.result.stream);
  const std::string prefix =
      fingerprint(arena, with_lint_allowance(arena, TokenStream()));
  // Three more trees: two of the lint allowance and the `const`. An item `#[must_use] pub fn
  // answer(x: u32) -> u32 { x + 42 }` has 10 trees, so the output must have 13. The size is tested
  // first, so the indexes 0 and 1 exist when the prefix is compared.
  if (trees.size() != flat_item.size() + 3 ||
      fingerprint(arena, stream_of(arena, {trees[0], trees[1]})) != prefix) {
    fail(
        "const insertion gives the lint allowance and the item with one "
        "token more",
        to_string(arena, call.result.stream));
  }
  const Trees rest(trees.begin() + 2, trees.end());
  // Finds the first place where output and item differ, which is where `const` was added. `rest`
  // is one longer than the item, so rest[at] exists even if the loop runs through the whole item.
  std::size_t at = 0;
  while (at < flat_item.size() &&
         fingerprint(arena, rest[at]) == fingerprint(arena, flat_item[at])) {
    ++at;
  }
  const TreeRecord added = arena.tree(rest[at]);
  // A host handle of 0 is required because the token has to be one the core made, not one handed
  // over with the inputs.
  if (added.kind != TreeKind::Ident || text_of(added.text) != "const" ||
      added.span != const_span || added.host != 0) {
    fail("the one token const insertion adds is `const` with its span",
         to_string(arena, call.result.stream));
  }
  // Behind the added token the output lags by one, so rest[i + 1] belongs to flat_item[i].
  for (std::size_t i = at; i < flat_item.size(); ++i) {
    if (fingerprint(arena, rest[i + 1]) != fingerprint(arena, flat_item[i])) {
      fail("const insertion keeps every token of the item in order",
           to_string(arena, call.result.stream));
    }
  }
  const auto fn_at = static_cast<std::size_t>(fn - flat_item.begin());
  // The position is compared first, since a range starting behind `fn` would not be valid. For
  // `pub unsafe extern "C" fn f()` with `const` after `pub`, `at` is 1, `fn_at` is 4, and the run
  // between ranks 2, 3, 4. With `const` directly before `fn` the run is empty and passes.
  if (at > fn_at ||
      !rising_qualifiers(
          arena, flat_item.begin() + static_cast<std::ptrdiff_t>(at), fn)) {
    fail(
        "const lands before a rising run of qualifiers right before the "
        "first fn",
        to_string(arena, call.result.stream));
  }
  return Verdict{true};
}

// The steps follow the order in which `attr` must report: first the selector, then the missing
// comma, the missing attributes and what follows `const`. An input with several mistakes is
// expected to fail with the earliest of these, so the order of the tests matters.
Verdict check_attr(Call& call, const std::vector<Span>& argument_spans) {
  Arena& arena = call.arena;
  const Trees flat_args = flattened(arena, call.args);
  // Only commas between the arguments' own trees count. In `any(beta, since(1.40)), inline` the
  // first comma is inside a group and the split comes after the group.
  const auto comma =
      std::find_if(flat_args.begin(), flat_args.end(), is_comma(arena));
  const Trees selector(flat_args.begin(), comma);
  const TokenTree next = comma == flat_args.end() ? TokenTree{} : *comma;
  // `cfg` of an empty selector has no comma to point at, so this case is settled without the
  // oracle. With neither selector nor comma the empty stream does go to `cfg` below.
  if (selector.empty() && next) {
    const Span span = arena.span(next);
    expect_diagnostic(arena, call.result,
                      Diagnostic{std::string(KEYWORD), span, span},
                      "attr with nothing before its comma fails at the comma");
    return Verdict{};
  }
  const std::optional<Outcome> outcome =
      cfg_of(arena, stream_of(arena, selector), argument_spans);
  if (!outcome) return Verdict{};
  if (const auto* diagnostic = std::get_if<Diagnostic>(&*outcome)) {
    expect_diagnostic(arena, call.result,
                      attr_selector_failure(arena, *diagnostic, selector, next),
                      "attr fails on its selector as cfg does");
    return Verdict{};
  }
  // This and the next failure are expected whether the selector is true or false: a false one does
  // not excuse malformed arguments.
  if (!next) {
    expect_diagnostic(
        arena, call.result,
        Diagnostic{std::string(COMMA), Span::call_site(), Span::call_site()},
        "attr without a comma fails at the call site");
    return Verdict{};
  }
  const Trees action(comma + 1, flat_args.end());
  if (action.empty()) {
    expect_diagnostic(
        arena, call.result,
        Diagnostic{std::string(ATTRS), Span::call_site(), Span::call_site()},
        "attr with nothing after its comma fails");
    return Verdict{};
  }
  const bool holds = std::get<bool>(*outcome);
  if (is_ident(arena, action[0], "const")) {
    // The index of the first token that may not be there: 1 after `const`, 2 after `const,`. For
    // `const, inline` that is `inline` at index 2, and the diagnostic must span it.
    const std::size_t surplus =
        action.size() > 1 && arena.is_punct(action[1], ',') ? 2 : 1;
    if (action.size() > surplus) {
      const Span span = arena.span(action[surplus]);
      expect_diagnostic(arena, call.result,
                        Diagnostic{std::string(SURPLUS), span, span},
                        "attr's const takes at most one comma after it");
      return Verdict{};
    }
    // With a false selector `const` falls through to the last check, where the item has to come
    // back as it was.
    if (holds) return check_const_inserted(call, arena.span(action[0]));
  } else if (holds) {
    expect_stream(
        arena, call.result,
        with_lint_allowance(arena, with_cfg_attr(arena, action, call.item)),
        "a true attr gives the lint allowance, the cfg_attr "
        "wrapper and the item unchanged");
    return Verdict{};
  }
  // Reached only with a false selector. Unlike a false selector attribute, which drops the item,
  // `attr` keeps it, and without the lint allowance.
  expect_stream(arena, call.result, call.item,
                "a false attr gives the item unchanged");
  return Verdict{};
}

Verdict check_output(uint32_t entry, Call& call) {
  const std::vector<Span> argument_spans = spans_of(call.arena, call.args);
  if (entry == CFG) {
    // The outcome is not needed: cfg_outcome has made its checks by the time it returns.
    cfg_outcome(call.arena, call.result, call.args, argument_spans);
    return Verdict{};
  }
  if (entry == ATTR) return check_attr(call, argument_spans);
  return check_selector_attribute(entry, call, argument_spans);
}

}  // namespace

void check_call(uint32_t entry, const MakeInputs& make) {
  // Tested before anything else, since the entry is passed on to invoke and to macro_name.
  if (entry >= MACRO_COUNT) fail("the entry exists", std::to_string(entry));
  // Each run has its own arena and its own inputs from make, so make is called two to four times
  // for one check, depending on whether the item was read.
  const std::unique_ptr<Call> first = run(entry, make);
  const std::unique_ptr<Call> second = run(entry, make);
  const std::string output = fingerprint(first->arena, first->result);
  if (output != fingerprint(second->arena, second->result)) {
    fail("the same call gives the same output twice",
         output + "\n" + fingerprint(second->arena, second->result));
  }
  if (first->result.kind == Expansion::Kind::Fault) {
    // Nothing more can be said about a call that ran out of memory, but both runs have already
    // been required to end alike.
    if (text_of(first->result.error.message) == OUT_OF_MEMORY) return;
    fail("no call ends in a fault", text_of(first->result.error.message));
  }
  const Verdict verdict = check_output(entry, *first);
  // Works in one direction only: a verdict that allows reading does not require that the item was
  // read.
  if (first->reads_item && !verdict.reads_item) {
    fail("the item is read only to insert const into it",
         text_of(macro_name(entry)));
  }
}

}  // namespace tollgate::fuzz
