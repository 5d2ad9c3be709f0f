// Microbenchmark of the core alone: one call of each entry point (parse,
// evaluate, expand) on typical inputs, each beside the floor, a macro that
// hands the item back unread, on the same inputs in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib.h"
#include "proc_macro/lexer.h"
#include "proc_macro/proc_macro.h"

namespace {

using tollgate::Delimiter;
using tollgate::Expansion;
using tollgate::Group;
using tollgate::HostHandle;
using tollgate::Ident;
using tollgate::Punct;
using tollgate::Spacing;
using tollgate::Span;
using tollgate::TokenStream;
using tollgate::TokenTree;

// Fixed answers: no call reads the process or the clock.
class FixedEnvironment final : public tollgate::Environment {
 public:
  std::optional<std::string> var(const char*) const override {
    return std::nullopt;
  }
  std::int64_t unix_seconds() const override { return 1740441600; }
};

// Stands in for the compiler: hands out the top-level trees of streams lexed
// beforehand, so a host-backed item costs the core what the bridge's does.
// Groups come back whole rather than as further handles, which only matters
// to a macro that reads inside the item's groups.
class ReplayHost final : public tollgate::Host {
 public:
  HostHandle add(TokenStream stream) {
    streams_.push_back(std::move(stream));
    return static_cast<HostHandle>(streams_.size());
  }
  void expand(HostHandle stream, std::vector<TokenTree>& out) override {
    auto trees = TokenStream(streams_.at(stream - 1)).into_iter();
    while (std::optional<TokenTree> tree = trees.next()) {
      out.push_back(std::move(*tree));
    }
  }
  bool is_empty(HostHandle stream) override {
    return streams_.at(stream - 1).is_empty();
  }

 private:
  std::vector<TokenStream> streams_;
};

struct Case {
  std::string name;
  std::string macro;  // a name from tollgate::MACROS
  std::string args;
  std::string item;
  bool host_item;        // the item reaches the core as one host stream
  std::string expected;  // the output as source text
};

const char* const ITEM = "#[must_use] pub fn answer(x: u32) -> u32 { x + 42 }";
const char* const ALLOW = "#[allow(clippy::incompatible_msrv)] ";

// An array constant of about `tokens` token trees.
std::string big_item(std::size_t tokens) {
  std::string item = "pub const BIG: &[u32] = &[";
  for (std::size_t i = 0; i < tokens / 2; ++i) {
    item += i == 0 ? "" : ", ";
    item += static_cast<char>('0' + i % 10);
  }
  return item + "];";
}

std::vector<Case> typical_cases() {
  const std::string item = ITEM;
  const std::string kept = ALLOW + item;
  const std::string big20k = big_item(20000);
  const std::string big200k = big_item(200000);
  return {
      {"stable", "stable", "", item, false, kept},
      {"beta (dropped)", "beta", "", item, false, ""},
      {"nightly (dropped)", "nightly", "", item, false, ""},
      {"since(1.40)", "since", "1.40", item, false, kept},
      {"before(2024-06-30)", "before", "2024-06-30", item, false, kept},
      {"not(nightly)", "not", "nightly", item, false, kept},
      {"any(beta, since(1.40))", "any", "beta, since(1.40)", item, false, kept},
      {"all(since(1.40), before(1.100))", "all", "since(1.40), before(1.100)",
       item, false, kept},
      {"attr(stable, inline)", "attr", "stable, inline", item, false,
       ALLOW + std::string("#[cfg_attr(all(), inline)] ") + item},
      {"attr(stable, const)", "attr", "stable, const", item, false,
       ALLOW + std::string("#[must_use] pub const fn answer(x: u32) -> u32 "
                           "{ x + 42 }")},
      {"attr(nightly, inline) (unchanged)", "attr", "nightly, inline", item,
       false, item},
      {"cfg!(since(1.40))", "cfg", "since(1.40)", "", false, "true"},
      {"since(2.0) (compile_error)", "since", "2.0", item, false,
       "compile_error! { \"expected rustc release number, like 1.31\" }"},
      {"since(1.40), host item of 20k tokens", "since", "1.40", big20k, true,
       ALLOW + big20k},
      {"since(1.40), host item of 200k tokens", "since", "1.40", big200k, true,
       ALLOW + big200k},
  };
}

std::size_t macro_index(const std::string& name) {
  const auto& macros = tollgate::MACROS;
  auto found =
      std::find_if(macros.begin(), macros.end(),
                   [&](const auto& entry) { return name == entry.name; });
  return static_cast<std::size_t>(found - macros.begin());
}

// What the floor plug-in does: the item behind the lint allowance, or `true`
// for `cfg!`, with nothing read.
Expansion floor_expansion(std::size_t index, TokenStream item) {
  if (tollgate::MACROS[index].kind == tollgate::MacroKind::FunctionLike) {
    return TokenStream(TokenTree(Ident("true", Span::call_site())));
  }
  TokenStream path(std::vector<TokenTree>{
      Ident("clippy", Span::call_site()), Punct(':', Spacing::Joint),
      Punct(':', Spacing::Alone),
      Ident("incompatible_msrv", Span::call_site())});
  TokenStream allow(
      std::vector<TokenTree>{Ident("allow", Span::call_site()),
                             Group(Delimiter::Parenthesis, std::move(path))});
  TokenStream out(std::vector<TokenTree>{
      Punct('#', Spacing::Alone), Group(Delimiter::Bracket, std::move(allow))});
  out.extend(std::move(item));
  return out;
}

// The inputs of one case, lexed once, outside every timed loop.
struct Inputs {
  std::size_t index;
  TokenStream args;
  TokenStream item;
  std::string expected;  // printed form
};

std::optional<TokenStream> lexed(tollgate::SourceMap& map,
                                 const std::string& text) {
  auto result = map.lex(text);
  if (auto* stream = std::get_if<TokenStream>(&result)) return *stream;
  return std::nullopt;
}

std::string printed(const Expansion& expansion) {
  if (const auto* stream = std::get_if<TokenStream>(&expansion)) {
    return tollgate::to_string(*stream);
  }
  return "<fault>";
}

using Expand = Expansion (*)(const Inputs&, const tollgate::Environment&);

Expansion run_tollgate(const Inputs& in, const tollgate::Environment& env) {
  // The streams are copied: the entry point consumes its inputs.
  return tollgate::invoke(in.index, in.args, in.item, env);
}

Expansion run_floor(const Inputs& in, const tollgate::Environment&) {
  return floor_expansion(in.index, in.item);
}

// With `check`, compares the output with the expected one before timing, so
// a broken or unfinished entry point is reported instead of timed. The
// floor's output is the item as it came, so it has nothing to check.
void time_expansion(benchmark::State& state, const Inputs* in, Expand expand,
                    bool check) {
  const FixedEnvironment env;
  if (check) {
    const std::string got = printed(expand(*in, env));
    if (got != in->expected) {
      const std::string message = "got `" + got.substr(0, 200) +
                                  "`, expected `" +
                                  in->expected.substr(0, 200) + "`";
      state.SkipWithError(message.c_str());
      return;
    }
  }
  for (auto _ : state) {
    Expansion out = expand(*in, env);
    benchmark::DoNotOptimize(out);
  }
}

// Prints the usual table, then one line per case: tollgate, the floor and
// their ratio, from the same run. A case's time is the median over its
// repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const double ns =
          run.cpu_accumulated_time * 1e9 / static_cast<double>(run.iterations);
      if (run.run_type == Run::RT_Iteration) {
        ns_[run.run_name.str()].push_back(ns);
      } else if (run.aggregate_name == "median") {
        // Shown when only aggregates are displayed; the same median.
        median_ns_[run.run_name.str()] = ns;
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-42s %12s %12s %8s\n", "case (median CPU ns per call)",
                "tollgate", "floor", "ratio");
    for (const std::string& name : order_) {
      const std::optional<double> ours = median(name + "/tollgate");
      const std::optional<double> floor = median(name + "/floor");
      if (!ours || !floor) {
        std::printf("%-42s %12s\n", name.c_str(), "failed");
        continue;
      }
      std::printf("%-42s %12.1f %12.1f %7.2fx\n", name.c_str(), *ours, *floor,
                  *ours / *floor);
    }
  }

  void add_case(std::string name) { order_.push_back(std::move(name)); }

 private:
  std::optional<double> median(const std::string& name) {
    auto aggregate = median_ns_.find(name);
    if (aggregate != median_ns_.end()) return aggregate->second;
    auto found = ns_.find(name);
    if (found == ns_.end() || found->second.empty()) return std::nullopt;
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }

  std::vector<std::string> order_;
  std::map<std::string, std::vector<double>> ns_;
  std::map<std::string, double> median_ns_;
};

}  // namespace

int main(int argc, char** argv) {
  // Repeated and interleaved by default, because the machine is shared and
  // noisy; flags given on the command line come later and win.
  std::vector<char*> args{argv[0]};
  std::string defaults[] = {"--benchmark_repetitions=5",
                            "--benchmark_min_time=0.1",
                            "--benchmark_enable_random_interleaving=true",
                            "--benchmark_display_aggregates_only=true"};
  for (std::string& flag : defaults) args.push_back(flag.data());
  args.insert(args.end(), argv + 1, argv + argc);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  tollgate::SourceMap map;
  ReplayHost host;
  std::vector<Inputs> inputs;
  std::vector<std::string> names;
  for (const Case& c : typical_cases()) {
    std::optional<TokenStream> args = lexed(map, c.args);
    std::optional<TokenStream> item = lexed(map, c.item);
    std::optional<TokenStream> expected = lexed(map, c.expected);
    if (!args || !item || !expected) {
      std::fprintf(stderr, "cannot lex the inputs of `%s`\n", c.name.c_str());
      return 1;
    }
    if (c.host_item) item = TokenStream::from_host(host, host.add(*item));
    inputs.push_back(Inputs{macro_index(c.macro), std::move(*args),
                            std::move(*item), tollgate::to_string(*expected)});
    names.push_back(c.name);
  }

  RatioReporter reporter;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Inputs* in = &inputs[i];
    benchmark::RegisterBenchmark((names[i] + "/tollgate").c_str(),
                                 time_expansion, in, run_tollgate, true);
    benchmark::RegisterBenchmark((names[i] + "/floor").c_str(), time_expansion,
                                 in, run_floor, false);
    reporter.add_case(names[i]);
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
