// The ten entry points and `invoke`, the one way in from outside the core.
#include "lib.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "attr.h"
#include "expand.h"
#include "version.h"

namespace tollgate {

Expansion stable(TokenStream args, TokenStream item, const Environment& env) {
  return expand::cfg("stable", std::move(args), std::move(item), env);
}

Expansion beta(TokenStream args, TokenStream item, const Environment& env) {
  return expand::cfg("beta", std::move(args), std::move(item), env);
}

Expansion nightly(TokenStream args, TokenStream item, const Environment& env) {
  return expand::cfg("nightly", std::move(args), std::move(item), env);
}

Expansion since(TokenStream args, TokenStream item, const Environment& env) {
  return expand::cfg("since", std::move(args), std::move(item), env);
}

Expansion before(TokenStream args, TokenStream item, const Environment& env) {
  return expand::cfg("before", std::move(args), std::move(item), env);
}

Expansion not_(TokenStream args, TokenStream item, const Environment& env) {
  return expand::cfg("not", std::move(args), std::move(item), env);
}

Expansion any(TokenStream args, TokenStream item, const Environment& env) {
  return expand::cfg("any", std::move(args), std::move(item), env);
}

Expansion all(TokenStream args, TokenStream item, const Environment& env) {
  return expand::cfg("all", std::move(args), std::move(item), env);
}

// The arguments are read completely before the item is touched.
Expansion attr(TokenStream args, TokenStream item, const Environment& env) {
  Result<AttrArgs> parsed = AttrArgs::parse(std::move(args), env);
  if (!parsed) return expand::into_expansion(std::move(parsed).take_error());
  return expand::into_expansion(
      expand::try_attr(std::move(parsed).take(), std::move(item)));
}

static Result<TokenStream> evaluate_cfg(TokenStream input,
                                        const Environment& env) {
  Result<Expr> selector =
      expand::parse_complete_selector(std::move(input), env);
  if (!selector) return std::move(selector).take_error();
  const char* value = selector->eval(COMPILER_VERSION) ? "true" : "false";
  return TokenStream(TokenTree(Ident(value, Span::call_site())));
}

Expansion cfg(TokenStream input, const Environment& env) {
  return expand::into_expansion(evaluate_cfg(std::move(input), env));
}

static_assert(MACROS.size() == 10, "dispatch() runs exactly ten entries");

// Entry `index` of MACROS, in the same order.
static Expansion dispatch(std::size_t index, TokenStream args, TokenStream item,
                          const Environment& env) {
  switch (index) {
    case 0: return stable(std::move(args), std::move(item), env);
    case 1: return beta(std::move(args), std::move(item), env);
    case 2: return nightly(std::move(args), std::move(item), env);
    case 3: return since(std::move(args), std::move(item), env);
    case 4: return before(std::move(args), std::move(item), env);
    case 5: return not_(std::move(args), std::move(item), env);
    case 6: return any(std::move(args), std::move(item), env);
    case 7: return all(std::move(args), std::move(item), env);
    case 8: return attr(std::move(args), std::move(item), env);
    case 9: return cfg(std::move(args), env);
    default:
      return Fault{"internal error: no macro at index " +
                   std::to_string(index)};
  }
}

// Building the message may itself run out of memory; then the fault goes
// without one rather than let anything leave `invoke`.
static Expansion fault(const char* message, const char* detail = "") noexcept {
  try {
    return Fault{std::string(message) + detail};
  } catch (...) {
    return Fault{};
  }
}

Expansion invoke(std::size_t index, TokenStream args, TokenStream item,
                 const Environment& env) noexcept {
  try {
    return dispatch(index, std::move(args), std::move(item), env);
  } catch (const std::bad_alloc&) {
    return fault("internal error: out of memory");
  } catch (const std::exception& error) {
    return fault("internal error: uncaught exception: ", error.what());
  } catch (...) {
    return fault("internal error: uncaught exception of unknown type");
  }
}

}  // namespace tollgate
