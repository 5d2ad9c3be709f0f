// What every fuzz target shares: ending the run on a broken property, a
// pinned environment, a host that serves streams and counts its reads, and
// a printed form of a stream exact enough to compare two of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "proc_macro/proc_macro.h"

namespace tollgate::fuzz {

// Reports the broken property with what it was about and aborts, which
// libFuzzer records as a finding with the input that caused it.
[[noreturn]] void fail(std::string_view property, std::string_view detail);

// Today is 2025-02-25: the package name pins it and the clock agrees. Counts
// how often the environment is read, since only the two messages that show
// today's date may read it.
class PinnedEnvironment final : public Environment {
 public:
  std::optional<std::string> var(const char* name) const override;
  std::int64_t unix_seconds() const override;

  int reads() const { return reads_; }

 private:
  mutable int reads_ = 0;
};

// Serves the streams it was given, one level per call, as the compiler bridge
// does, and counts every question it is asked.
class FakeHost final : public Host {
 public:
  HostHandle add(TokenStream stream);
  void expand(HostHandle stream, std::vector<TokenTree>& out) override;
  bool is_empty(HostHandle stream) override;

  int reads() const { return reads_; }

 private:
  const TokenStream& stream(HostHandle handle) const;

  std::vector<TokenStream> streams_;
  int reads_ = 0;
};

std::vector<TokenTree> trees_of(const TokenStream& stream);
// The top-level trees as the core's cursor reads them: invisible groups
// opened, at any depth.
std::vector<TokenTree> flattened(const TokenStream& stream);
TokenStream stream_of(const std::vector<TokenTree>& trees);

enum class Detail { Full, TextOnly };

// Every tree, depth first: its kind, text, spacing and delimiter and, with
// Detail::Full, its span and host handle. Equal fingerprints mean equal
// streams as far as the compiler can tell. Works without recursion, so any
// nesting depth is fine.
std::string fingerprint(const TokenStream& stream,
                        Detail detail = Detail::Full);
std::string fingerprint(const Expansion& expansion);

// Every span in the stream, groups' own spans included, the call site too.
std::vector<Span> spans_of(const TokenStream& stream);

}  // namespace tollgate::fuzz
