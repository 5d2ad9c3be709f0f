// The properties of one macro call. `cfg` on a selector serves as the
// oracle for the attributes: a selector attribute is `cfg` of its own
// invocation, and `attr` is `cfg` of the tokens before its first comma.
#include "expansion_checks.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib.h"
#include "reference.h"
#include "version.h"

namespace tollgate::fuzz {
namespace {

constexpr std::string_view KEYWORD =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, "
    "`any`, `all`";
constexpr std::string_view PAREN = "expected `(`";
constexpr std::string_view PAREN_AFTER = "expected `(` after `";
constexpr std::string_view COMMA = "expected `,`";
constexpr std::string_view SURPLUS = "unexpected token";
constexpr std::string_view RELEASE = "expected rustc release number, like 1.31";
constexpr std::string_view DATE = "expected nightly date, like 2025-02-25";
constexpr std::string_view BOUND =
    "expected rustc release number like 1.85, or nightly date like 2025-02-25";
constexpr std::string_view DEPTH =
    "selector nested too deeply, the limit is 256 levels";
constexpr std::string_view ATTRS = "expected one or more attrs";
constexpr std::string_view NOT_FN = "only allowed on a fn item";
constexpr std::string_view OUT_OF_MEMORY = "internal error: out of memory";

constexpr std::size_t ATTR = 8;
constexpr std::size_t CFG = 9;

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

struct Call {
  Expansion result;
  int env_reads;
  int item_reads;
};

Call run(std::size_t entry, const TokenStream& args, const TokenStream& item,
         const FakeHost* item_host) {
  const PinnedEnvironment env;
  const int reads_before = item_host != nullptr ? item_host->reads() : 0;
  Expansion result = invoke(entry, args, item, env);
  const int reads_after = item_host != nullptr ? item_host->reads() : 0;
  return Call{std::move(result), env.reads(), reads_after - reads_before};
}

// `compile_error ! { "message" }` exactly as Error::into_compile_error makes
// it, or nothing when `stream` is anything else.
std::optional<Diagnostic> as_diagnostic(const TokenStream& stream) {
  const std::vector<TokenTree> trees = trees_of(stream);
  if (trees.size() != 3) return std::nullopt;
  const Ident* name = trees[0].ident();
  const Punct* bang = trees[1].punct();
  const Group* body = trees[2].group();
  if (name == nullptr || name->to_string() != "compile_error" ||
      bang == nullptr || bang->as_char() != '!' ||
      bang->spacing() != Spacing::Alone || bang->span() != name->span() ||
      body == nullptr || body->delimiter() != Delimiter::Brace) {
    return std::nullopt;
  }
  const std::vector<TokenTree> contents = trees_of(body->stream());
  if (contents.size() != 1) return std::nullopt;
  const Literal* message = contents[0].literal();
  if (message == nullptr || !message->string_value() ||
      message->to_string().empty() || message->to_string().front() != '"' ||
      message->span() != body->span()) {
    return std::nullopt;
  }
  return Diagnostic{*message->string_value(), name->span(), body->span()};
}

Diagnostic require_diagnostic(const TokenStream& stream) {
  std::optional<Diagnostic> diagnostic = as_diagnostic(stream);
  if (!diagnostic) {
    fail("a failed call gives exactly compile_error ! { \"message\" }",
         to_string(stream));
  }
  return std::move(*diagnostic);
}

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
  if (about_token && diagnostic.begin != diagnostic.end) {
    fail("a diagnostic about one token spans that token", describe(diagnostic));
  }
  for (const Span span : {diagnostic.begin, diagnostic.end}) {
    if (std::find(argument_spans.begin(), argument_spans.end(), span) ==
        argument_spans.end()) {
      fail("a diagnostic spans only the call site or the arguments",
           describe(diagnostic));
    }
  }
}

void check_environment_reads(const Call& call, bool dated_message) {
  if ((call.env_reads > 0) != dated_message) {
    fail("the environment is read exactly for the messages showing a date",
         fingerprint(call.result) +
             "\nreads: " + std::to_string(call.env_reads));
  }
}

// The result of a call of `cfg` on `input`, checked against the reference
// reading: `true`, `false` or a diagnostic. Nothing when the call ran out of
// memory.
std::optional<Outcome> cfg_outcome(const Call& call, const TokenStream& input,
                                   const std::vector<Span>& argument_spans) {
  const std::optional<bool> reference =
      reference_selector(input, COMPILER_VERSION);
  if (const auto* fault = std::get_if<Fault>(&call.result)) {
    if (fault->message == OUT_OF_MEMORY) return std::nullopt;
    fail("no call ends in a fault", fault->message);
  }
  const TokenStream& out = std::get<TokenStream>(call.result);
  const std::vector<TokenTree> trees = trees_of(out);
  if (trees.size() == 1 && trees[0].ident() != nullptr) {
    const Ident& value = *trees[0].ident();
    const bool boolean =
        value.to_string() == "true" || value.to_string() == "false";
    if (!boolean || value.span() != Span::call_site() ||
        value.host_tree() != 0) {
      fail("cfg gives `true` or `false` at the call site", to_string(out));
    }
    const bool holds = value.to_string() == "true";
    if (reference != holds) {
      fail("a selector holds exactly as its grammar says",
           to_string(input) + " gave " + value.to_string());
    }
    check_environment_reads(call, false);
    return Outcome(holds);
  }
  Diagnostic diagnostic = require_diagnostic(out);
  if (reference) {
    fail("a selector fails exactly where its grammar says",
         to_string(input) + " gave " + describe(diagnostic));
  }
  check_message(diagnostic, argument_spans);
  check_environment_reads(call, dated(diagnostic));
  return Outcome(std::move(diagnostic));
}

TokenTree call_site_ident(const char* text) {
  return Ident(text, Span::call_site());
}

TokenStream with_lint_allowance(TokenStream rest) {
  TokenStream lint(std::vector<TokenTree>{
      call_site_ident("clippy"),
      Punct(':', Spacing::Joint),
      Punct(':', Spacing::Alone),
      call_site_ident("incompatible_msrv"),
  });
  TokenStream out(std::vector<TokenTree>{
      Punct('#', Spacing::Alone),
      Group(Delimiter::Bracket,
            TokenStream(std::vector<TokenTree>{
                call_site_ident("allow"),
                Group(Delimiter::Parenthesis, std::move(lint)),
            })),
  });
  out.extend(std::move(rest));
  return out;
}

// `#[cfg_attr(all(), attribute)] item`
TokenStream with_cfg_attr(const std::vector<TokenTree>& attribute,
                          const TokenStream& item) {
  TokenStream arguments(std::vector<TokenTree>{
      call_site_ident("all"),
      Group(Delimiter::Parenthesis, TokenStream()),
      Punct(',', Spacing::Alone),
  });
  arguments.extend(stream_of(attribute));
  TokenStream out(std::vector<TokenTree>{
      Punct('#', Spacing::Alone),
      Group(Delimiter::Bracket,
            TokenStream(std::vector<TokenTree>{
                call_site_ident("cfg_attr"),
                Group(Delimiter::Parenthesis, std::move(arguments)),
            })),
  });
  out.extend(item);
  return out;
}

void expect_stream(const TokenStream& out, const TokenStream& expected,
                   std::string_view property) {
  const std::string got = fingerprint(out);
  const std::string want = fingerprint(expected);
  if (got != want) {
    fail(property, "got:  " + to_string(out) + "\n      " + got +
                       "\nwant: " + to_string(expected) + "\n      " + want);
  }
}

void expect_diagnostic(const TokenStream& out, const Diagnostic& expected,
                       std::string_view property) {
  const Diagnostic got = require_diagnostic(out);
  if (!(got == expected)) {
    fail(property, "got:  " + describe(got) + "\nwant: " + describe(expected));
  }
}

bool is_ident(const TokenTree& tree, std::string_view text) {
  return tree.ident() != nullptr && tree.ident()->to_string() == text;
}

bool is_comma(const TokenTree& tree) {
  return tree.punct() != nullptr && tree.punct()->as_char() == ',';
}

// async < unsafe < extern < the ABI string, which counts only right after
// extern; 0 for every other token.
int qualifier_rank(const TokenTree& tree, int previous) {
  if (is_ident(tree, "async")) return 1;
  if (is_ident(tree, "unsafe")) return 2;
  if (is_ident(tree, "extern")) return 3;
  return tree.literal() != nullptr && previous == 3 ? 4 : 0;
}

// Whether the trees are qualifiers in strictly rising order.
bool rising_qualifiers(std::vector<TokenTree>::const_iterator begin,
                       std::vector<TokenTree>::const_iterator end) {
  int previous = 0;
  for (auto tree = begin; tree != end; ++tree) {
    const int rank = qualifier_rank(*tree, previous);
    if (rank <= previous) return false;
    previous = rank;
  }
  return true;
}

std::string fingerprint_of(const TokenTree& tree) {
  return fingerprint(TokenStream(tree));
}

// What a check decided about the call, for the checks common to all.
struct Verdict {
  bool dated_message = false;
  bool reads_item = false;
};

Verdict check_selector_attribute(std::size_t entry, const TokenStream& args,
                                 const TokenStream& item,
                                 const TokenStream& out,
                                 const std::vector<Span>& argument_spans) {
  TokenStream selector(call_site_ident(MACROS[entry].name));
  if (!args.is_empty()) {
    selector.extend(TokenTree(Group(Delimiter::Parenthesis, args)));
  }
  std::optional<Outcome> outcome = cfg_outcome(
      run(CFG, selector, TokenStream(), nullptr), selector, argument_spans);
  if (!outcome) return Verdict{};
  if (const auto* diagnostic = std::get_if<Diagnostic>(&*outcome)) {
    expect_diagnostic(out, *diagnostic,
                      "a selector attribute fails as cfg of its selector");
    return Verdict{dated(*diagnostic), false};
  }
  if (std::get<bool>(*outcome)) {
    expect_stream(out, with_lint_allowance(item),
                  "a true selector attribute gives the lint allowance and "
                  "the item unchanged");
  } else if (!trees_of(out).empty()) {
    fail("a false selector attribute gives nothing", to_string(out));
  }
  return Verdict{};
}

bool contains_span(const std::vector<TokenTree>& trees, Span span) {
  return std::any_of(trees.begin(), trees.end(),
                     [span](const TokenTree& t) { return t.span() == span; });
}

// How `attr` fails when `cfg` of the selector's tokens fails with
// `diagnostic`: where `cfg` met the end of its input, `attr` meets the token
// that follows, `next` (the comma, or nothing).
Diagnostic attr_selector_failure(Diagnostic diagnostic,
                                 const std::vector<TokenTree>& selector,
                                 const TokenTree* next) {
  const bool at_top_level = contains_span(selector, diagnostic.begin);
  if (diagnostic.message == SURPLUS && at_top_level) {
    diagnostic.message = std::string(COMMA);
  } else if (next != nullptr && names_selector_with_paren(diagnostic.message) &&
             diagnostic.begin == selector.back().span()) {
    diagnostic = Diagnostic{std::string(PAREN), next->span(), next->span()};
  }
  return diagnostic;
}

// `out` is the lint allowance and `item` with one `const` added, at
// `const_span`, inside the run of qualifiers before the first `fn`.
Verdict check_const_inserted(const TokenStream& item, const TokenStream& out,
                             Span const_span) {
  const std::vector<TokenTree> flat_item = flattened(item);
  const auto fn =
      std::find_if(flat_item.begin(), flat_item.end(),
                   [](const TokenTree& tree) { return is_ident(tree, "fn"); });
  if (fn == flat_item.end()) {
    expect_diagnostic(out,
                      Diagnostic{std::string(NOT_FN), const_span, const_span},
                      "const on an item without fn fails at the const");
    return Verdict{false, true};
  }
  const std::vector<TokenTree> trees = trees_of(out);
  const std::string prefix = fingerprint(with_lint_allowance(TokenStream()));
  if (trees.size() != flat_item.size() + 3 ||
      fingerprint(stream_of({trees[0], trees[1]})) != prefix) {
    fail(
        "const insertion gives the lint allowance and the item with one "
        "token more",
        to_string(out));
  }
  const std::vector<TokenTree> rest(trees.begin() + 2, trees.end());
  std::size_t at = 0;
  while (at < flat_item.size() &&
         fingerprint_of(rest[at]) == fingerprint_of(flat_item[at])) {
    ++at;
  }
  const Ident* added = rest[at].ident();
  if (added == nullptr || added->to_string() != "const" ||
      added->span() != const_span || added->host_tree() != 0) {
    fail("the one token const insertion adds is `const` with its span",
         to_string(out));
  }
  for (std::size_t i = at; i < flat_item.size(); ++i) {
    if (fingerprint_of(rest[i + 1]) != fingerprint_of(flat_item[i])) {
      fail("const insertion keeps every token of the item in order",
           to_string(out));
    }
  }
  const auto fn_at = static_cast<std::size_t>(fn - flat_item.begin());
  if (at > fn_at ||
      !rising_qualifiers(flat_item.begin() + static_cast<std::ptrdiff_t>(at),
                         fn)) {
    fail(
        "const lands before a rising run of qualifiers right before the "
        "first fn",
        to_string(out));
  }
  return Verdict{false, true};
}

Verdict check_attr(const TokenStream& args, const TokenStream& item,
                   const TokenStream& out,
                   const std::vector<Span>& argument_spans) {
  const std::vector<TokenTree> flat_args = flattened(args);
  const auto comma = std::find_if(flat_args.begin(), flat_args.end(), is_comma);
  const std::vector<TokenTree> selector(flat_args.begin(), comma);
  const TokenTree* next = comma == flat_args.end() ? nullptr : &*comma;
  if (selector.empty() && next != nullptr) {
    expect_diagnostic(
        out, Diagnostic{std::string(KEYWORD), next->span(), next->span()},
        "attr with nothing before its comma fails at the comma");
    return Verdict{};
  }
  const TokenStream selector_tokens = stream_of(selector);
  std::optional<Outcome> outcome =
      cfg_outcome(run(CFG, selector_tokens, TokenStream(), nullptr),
                  selector_tokens, argument_spans);
  if (!outcome) return Verdict{};
  if (const auto* diagnostic = std::get_if<Diagnostic>(&*outcome)) {
    expect_diagnostic(out, attr_selector_failure(*diagnostic, selector, next),
                      "attr fails on its selector as cfg does");
    return Verdict{dated(*diagnostic), false};
  }
  if (next == nullptr) {
    expect_diagnostic(
        out,
        Diagnostic{std::string(COMMA), Span::call_site(), Span::call_site()},
        "attr without a comma fails at the call site");
    return Verdict{};
  }
  const std::vector<TokenTree> action(comma + 1, flat_args.end());
  if (action.empty()) {
    expect_diagnostic(
        out,
        Diagnostic{std::string(ATTRS), Span::call_site(), Span::call_site()},
        "attr with nothing after its comma fails");
    return Verdict{};
  }
  const bool holds = std::get<bool>(*outcome);
  if (is_ident(action[0], "const")) {
    const std::size_t surplus =
        action.size() > 1 && is_comma(action[1]) ? 2 : 1;
    if (action.size() > surplus) {
      const Span span = action[surplus].span();
      expect_diagnostic(out, Diagnostic{std::string(SURPLUS), span, span},
                        "attr's const takes at most one comma after it");
      return Verdict{};
    }
    if (holds) return check_const_inserted(item, out, action[0].span());
  } else if (holds) {
    expect_stream(out, with_lint_allowance(with_cfg_attr(action, item)),
                  "a true attr gives the lint allowance, the cfg_attr "
                  "wrapper and the item unchanged");
    return Verdict{};
  }
  expect_stream(out, item, "a false attr gives the item unchanged");
  return Verdict{};
}

Verdict check_output(std::size_t entry, const TokenStream& args,
                     const TokenStream& item, const Call& call) {
  const std::vector<Span> argument_spans = spans_of(args);
  const TokenStream& out = std::get<TokenStream>(call.result);
  if (entry == CFG) {
    // cfg_outcome has checked the reads of the environment already.
    std::optional<Outcome> outcome = cfg_outcome(call, args, argument_spans);
    const auto* diagnostic =
        outcome ? std::get_if<Diagnostic>(&*outcome) : nullptr;
    return Verdict{diagnostic != nullptr && dated(*diagnostic), false};
  }
  if (entry == ATTR) return check_attr(args, item, out, argument_spans);
  return check_selector_attribute(entry, args, item, out, argument_spans);
}

}  // namespace

void check_call(std::size_t entry, const TokenStream& args,
                const TokenStream& item, const FakeHost* item_host) {
  if (entry >= MACROS.size()) fail("the entry exists", std::to_string(entry));
  const Call first = run(entry, args, item, item_host);
  const Call second = run(entry, args, item, item_host);
  if (fingerprint(first.result) != fingerprint(second.result)) {
    fail("the same call gives the same output twice",
         fingerprint(first.result) + "\n" + fingerprint(second.result));
  }
  if (const auto* fault = std::get_if<Fault>(&first.result)) {
    if (fault->message == OUT_OF_MEMORY) return;
    fail("no call ends in a fault", fault->message);
  }
  const Verdict verdict = check_output(entry, args, item, first);
  check_environment_reads(first, verdict.dated_message);
  if (first.item_reads > 0 && !verdict.reads_item) {
    fail("the item is read only to insert const into it",
         std::string(MACROS[entry].name) + ": " +
             std::to_string(first.item_reads) + " reads");
  }
}

}  // namespace tollgate::fuzz
