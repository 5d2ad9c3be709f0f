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
#include "proc_macro/print.h"
#include "proc_macro/proc_macro.h"

namespace {

using tollgate::Arena;
using tollgate::Delimiter;
using tollgate::Expansion;
using tollgate::HostHandle;
using tollgate::Spacing;
using tollgate::Span;
using tollgate::Str;
using tollgate::StreamBuilder;
using tollgate::TokenStream;
using tollgate::TokenTree;
using tollgate::TreeKind;
using tollgate::TreeRecord;

// Stands in for the compiler bridge: hands streams lexed beforehand to the
// call's arena as the bridge does, the arguments with every level and each
// tree's host handle, the item by handle alone, or with its levels once the
// core has asked for them. Its texts view the lexer's map, which lives for
// the whole run.
class Replay {
 public:
  explicit Replay(Arena& lexed) : lexed_(lexed) {}

  HostHandle add(TokenStream stream) {
    streams_.push_back(stream);
    return static_cast<HostHandle>(streams_.size());
  }

  // Every level of stream `handle`, made trees of `arena` without recursion.
  TokenStream all_levels(Arena& arena, HostHandle handle) {
    struct Open {
      TreeRecord group;
      TokenStream source;
      uint32_t pos;
      std::size_t first;
    };
    std::vector<TokenTree> trees;
    std::vector<Open> open{{TreeRecord(), streams_.at(handle - 1), 0, 0}};
    while (true) {
      Open& top = open.back();
      if (top.pos < lexed_.len(top.source)) {
        TreeRecord record = lexed_.tree(lexed_.at(top.source, top.pos++));
        record.host = ++trees_given_;
        if (record.kind == TreeKind::Group) {
          open.push_back({record, TokenStream{record.stream}, 0, trees.size()});
        } else {
          trees.push_back(arena.add_tree(record));
        }
        continue;
      }
      const Open done = open.back();
      open.pop_back();
      const TokenStream stream =
          arena.new_stream(trees.data() + done.first,
                           static_cast<uint32_t>(trees.size() - done.first));
      if (open.empty()) return stream;
      trees.resize(done.first);
      TreeRecord group = done.group;
      group.stream = stream.index;
      trees.push_back(arena.add_tree(group));
    }
  }

 private:
  Arena& lexed_;
  std::vector<TokenStream> streams_;
  HostHandle trees_given_ = 0;
};

// The arguments and the item reach the core as host streams, as from the
// compiler bridge.
struct Case {
  std::string name;
  std::string macro;  // a name of the declaration table
  std::string args;
  std::string item;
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
      {"stable", "stable", "", item, kept},
      {"beta (dropped)", "beta", "", item, ""},
      {"nightly (dropped)", "nightly", "", item, ""},
      {"since(1.40)", "since", "1.40", item, kept},
      {"before(2024-06-30)", "before", "2024-06-30", item, kept},
      {"not(nightly)", "not", "nightly", item, kept},
      {"any(beta, since(1.40))", "any", "beta, since(1.40)", item, kept},
      {"all(since(1.40), before(1.100))", "all", "since(1.40), before(1.100)",
       item, kept},
      {"attr(stable, inline)", "attr", "stable, inline", item,
       ALLOW + std::string("#[cfg_attr(all(), inline)] ") + item},
      {"attr(stable, const)", "attr", "stable, const", item,
       ALLOW + std::string("#[must_use] pub const fn answer(x: u32) -> u32 "
                           "{ x + 42 }")},
      {"attr(nightly, inline) (unchanged)", "attr", "nightly, inline", item,
       item},
      {"cfg!(since(1.40))", "cfg", "since(1.40)", "", "true"},
      {"since(2.0) (compile_error)", "since", "2.0", item,
       "compile_error! { \"expected rustc release number, like 1.31\" }"},
      {"since(1.40), item of 20k tokens", "since", "1.40", big20k,
       ALLOW + big20k},
      {"since(1.40), item of 200k tokens", "since", "1.40", big200k,
       ALLOW + big200k},
  };
}

uint32_t macro_index(const std::string& name) {
  uint32_t index = 0;
  while (index < tollgate::MACRO_COUNT &&
         tollgate::macro_name(index) != Str(name.data(), name.size())) {
    ++index;
  }
  return index;
}

std::optional<TokenStream> lex(tollgate::SourceMap& map, Arena& arena,
                               const std::string& text) {
  auto result = map.lex(arena, text);
  if (auto* stream = std::get_if<TokenStream>(&result)) return *stream;
  return std::nullopt;
}

// The inputs of one case, lexed once, outside every timed loop.
struct Inputs {
  uint32_t index;
  HostHandle args;
  HostHandle item;
  std::string expected;  // printed form
  bool reads_item;       // the core asks for the item's level
};

// What the floor plug-in does: the item behind the lint allowance, or `true`
// for `cfg!`, with nothing read.
TokenStream floor_expansion(Arena& arena, const Inputs& in) {
  if (in.index == tollgate::MACRO_CFG) {
    const TokenTree value = arena.new_ident("true", Span::call_site());
    return arena.new_stream(&value, 1);
  }
  const TokenTree path[] = {
      arena.new_ident("clippy", Span::call_site()),
      arena.new_punct(':', Spacing::Joint),
      arena.new_punct(':', Spacing::Alone),
      arena.new_ident("incompatible_msrv", Span::call_site()),
  };
  const TokenTree allow[] = {
      arena.new_ident("allow", Span::call_site()),
      arena.new_group(Delimiter::Parenthesis, arena.new_stream(path, 4)),
  };
  StreamBuilder out(arena);
  out.push(arena.new_punct('#', Spacing::Alone))
      .push(arena.new_group(Delimiter::Bracket, arena.new_stream(allow, 2)))
      .splice(arena.host_stream(in.item));
  return out.finish();
}

// The item as the bridge hands it over: opaque, or read once given, here
// with every level so that the output can be printed.
TokenStream item_of(Arena& arena, Replay& replay, const Inputs& in,
                    bool given) {
  if (!given) return arena.host_stream(in.item);
  return arena.host_stream(in.item, replay.all_levels(arena, in.item));
}

Expansion invoke_with(Arena& arena, Replay& replay, const Inputs& in,
                      bool item_given) {
  return tollgate::invoke(in.index, arena, replay.all_levels(arena, in.args),
                          item_of(arena, replay, in, item_given));
}

// As the bridge makes a call: once, and when the core asks for the item, a
// second time with it given.
Expansion run_tollgate(Arena& arena, Replay& replay, const Inputs& in) {
  if (!in.reads_item) return invoke_with(arena, replay, in, false);
  {
    Arena asking;
    benchmark::DoNotOptimize(invoke_with(asking, replay, in, false));
  }
  return invoke_with(arena, replay, in, true);
}

Expansion run_floor(Arena& arena, Replay&, const Inputs& in) {
  return Expansion::of(arena, floor_expansion(arena, in));
}

using Expand = Expansion (*)(Arena&, Replay&, const Inputs&);

// The output as source text, a diagnostic rendered as the bridge does.
std::string printed(Arena& arena, const Expansion& expansion) {
  switch (expansion.kind) {
    case Expansion::Kind::Stream:
      return tollgate::to_string(arena, expansion.stream);
    case Expansion::Kind::Diagnostic:
      return tollgate::to_string(
          arena,
          tollgate::into_compile_error(arena, expansion.error, "2025-02-25"));
    case Expansion::Kind::Fault: break;
  }
  return "<fault>";
}

// With `check`, compares the output with the expected one before timing, so
// a broken or unfinished entry point is reported instead of timed. The
// floor's output is the item as it came, so it has nothing to check. Each
// call has an arena of its own, as it has in the plug-in.
void time_expansion(benchmark::State& state, const Inputs* in, Replay* replay,
                    Expand expand, bool check) {
  if (check) {
    // The item given whole, so that the output prints in full.
    Arena arena;
    const std::string got =
        printed(arena, invoke_with(arena, *replay, *in, true));
    if (got != in->expected) {
      const std::string message = "got `" + got.substr(0, 200) +
                                  "`, expected `" +
                                  in->expected.substr(0, 200) + "`";
      state.SkipWithError(message.c_str());
      return;
    }
  }
  for (auto _ : state) {
    Arena arena;
    Expansion out = expand(arena, *replay, *in);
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
  Arena lexed;
  Replay replay(lexed);
  std::vector<Inputs> inputs;
  std::vector<std::string> names;
  for (const Case& c : typical_cases()) {
    std::optional<TokenStream> args = lex(map, lexed, c.args);
    std::optional<TokenStream> item = lex(map, lexed, c.item);
    std::optional<TokenStream> expected = lex(map, lexed, c.expected);
    if (!args || !item || !expected) {
      std::fprintf(stderr, "cannot lex the inputs of `%s`\n", c.name.c_str());
      return 1;
    }
    Inputs in{macro_index(c.macro), replay.add(*args), replay.add(*item),
              tollgate::to_string(lexed, *expected), false};
    Arena probe;
    benchmark::DoNotOptimize(invoke_with(probe, replay, in, false));
    in.reads_item = probe.unread() != 0;
    inputs.push_back(in);
    names.push_back(c.name);
  }

  RatioReporter reporter;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Inputs* in = &inputs[i];
    benchmark::RegisterBenchmark((names[i] + "/tollgate").c_str(),
                                 time_expansion, in, &replay, run_tollgate,
                                 true);
    benchmark::RegisterBenchmark((names[i] + "/floor").c_str(), time_expansion,
                                 in, &replay, run_floor, false);
    reporter.add_case(names[i]);
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
