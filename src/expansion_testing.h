// Shared by the expansion tests: a pinned environment, fake hosts, and checks
// of one macro call made through `invoke` on inputs written as source text.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib.h"
#include "proc_macro/lexer.h"
#include "proc_macro/proc_macro.h"
#include "test_support.h"

namespace tollgate::testing {

// Today is 2025-02-25 whichever way it is worked out: the package name pins
// it, and the clock agrees.
class PinnedEnvironment final : public Environment {
 public:
  std::optional<std::string> var(const char* name) const override {
    if (std::string_view(name) == "CARGO_PKG_NAME") return "tollgate-tests";
    return std::nullopt;
  }
  std::int64_t unix_seconds() const override {
    return 1740484800;  // 2025-02-25 12:00:00 UTC
  }
};

// Serves streams it was given, counting every time it is asked about one.
class CountingHost final : public Host {
 public:
  HostHandle add(TokenStream stream) {
    streams_.push_back(std::move(stream));
    return static_cast<HostHandle>(streams_.size());
  }
  void expand(HostHandle stream, std::vector<TokenTree>& out) override {
    ++reads;
    TokenStream::IntoIter trees =
        TokenStream(streams_.at(stream - 1)).into_iter();
    while (std::optional<TokenTree> tree = trees.next()) {
      out.push_back(std::move(*tree));
    }
  }
  bool is_empty(HostHandle stream) override {
    ++reads;
    return streams_.at(stream - 1).is_empty();
  }

  int reads = 0;

 private:
  std::vector<TokenStream> streams_;
};

// A host whose every answer is an exception.
class ThrowingHost final : public Host {
 public:
  explicit ThrowingHost(std::function<void()> raise)
      : raise_(std::move(raise)) {}
  void expand(HostHandle, std::vector<TokenTree>&) override { raise_(); }
  bool is_empty(HostHandle) override {
    raise_();
    return false;
  }

 private:
  std::function<void()> raise_;
};

inline std::size_t index_of(std::string_view name) {
  for (std::size_t i = 0; i < MACROS.size(); ++i) {
    if (MACROS[i].name == name) return i;
  }
  ADD_FAILURE() << "no macro named " << name;
  return MACROS.size();
}

inline std::vector<TokenTree> trees_of(const TokenStream& stream) {
  std::vector<TokenTree> trees;
  TokenStream::IntoIter iter = TokenStream(stream).into_iter();
  while (std::optional<TokenTree> tree = iter.next()) {
    trees.push_back(std::move(*tree));
  }
  return trees;
}

struct Diagnostic {
  std::string message;
  std::string covered;  // the source text from its begin span to its end
};

// The message and place of `stream` when it is exactly the three trees
// `compile_error ! { "message" }`, and nothing else.
inline std::optional<Diagnostic> as_diagnostic(const TokenStream& stream,
                                               const SourceMap& map) {
  std::vector<TokenTree> trees = trees_of(stream);
  if (trees.size() != 3 || trees[0].ident() == nullptr ||
      trees[0].ident()->to_string() != "compile_error" ||
      trees[1].punct() == nullptr || trees[1].punct()->as_char() != '!' ||
      trees[2].group() == nullptr ||
      trees[2].group()->delimiter() != Delimiter::Brace) {
    return std::nullopt;
  }
  std::vector<TokenTree> message = trees_of(trees[2].group()->stream());
  if (message.size() != 1 || message[0].literal() == nullptr ||
      !message[0].literal()->string_value()) {
    return std::nullopt;
  }
  return Diagnostic{*message[0].literal()->string_value(),
                    map.covered(trees[0].span(), trees[2].span())};
}

// One call of macro `name` on `args` and `item`, lexed into one map so that
// the spans of its output can be read back as source text.
struct Call {
  Call(std::string_view name, std::string_view args, std::string_view item) {
    TokenStream args_stream = lex(map, args);
    TokenStream item_stream = lex(map, item);
    result = invoke(index_of(name), std::move(args_stream),
                    std::move(item_stream), PinnedEnvironment());
  }

  // The output stream; fails the test on a fault.
  TokenStream output() const {
    if (const auto* fault = std::get_if<Fault>(&result)) {
      ADD_FAILURE() << "fault: " << fault->message;
      return TokenStream();
    }
    return std::get<TokenStream>(result);
  }

  SourceMap map;
  Expansion result = Fault{"not called"};
};

// The call gives `expected` (source text), not a diagnostic.
inline void expect_output(std::string_view name, std::string_view args,
                          std::string_view item, std::string_view expected) {
  SCOPED_TRACE(std::string(name) + "(" + std::string(args) + ") on `" +
               std::string(item) + "`");
  Call call(name, args, item);
  const TokenStream output = call.output();
  EXPECT_EQ(to_string(output), printed(expected));
  EXPECT_FALSE(as_diagnostic(output, call.map));
}

// The call gives exactly one compile_error! with `message`, spanning the
// source text `covered` ("<call site>" for the macro call itself).
inline void expect_diagnostic(std::string_view name, std::string_view args,
                              std::string_view item, std::string_view message,
                              std::string_view covered) {
  SCOPED_TRACE(std::string(name) + "(" + std::string(args) + ") on `" +
               std::string(item) + "`");
  Call call(name, args, item);
  const TokenStream output = call.output();
  std::optional<Diagnostic> diagnostic = as_diagnostic(output, call.map);
  ASSERT_TRUE(diagnostic) << "not a lone compile_error!: " << to_string(output);
  EXPECT_EQ(diagnostic->message, message);
  EXPECT_EQ(diagnostic->covered, covered);
}

}  // namespace tollgate::testing
