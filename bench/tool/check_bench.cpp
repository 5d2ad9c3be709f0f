// Benchmarks of cargo-tollgate's check: a package of 10,000 gated items
// across 100 files, 16,000 alternatives of one name, and Debian's whole
// rust-src tree, each file a crate; rendering 50,000 findings of one file;
// and the quick fixes of the 10,000-item package's dead gates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "check.h"
#include "fix_command.h"
#include "render.h"

namespace tollgate::tool {
namespace {

namespace fs = std::filesystem;

// 100 modules of 50 pairs of alternatives, one pair in an impl block in
// every five.
std::map<std::string, std::string> generated_package() {
  std::map<std::string, std::string> files;
  std::string lib;
  for (int m = 0; m < 100; ++m) {
    lib += "mod m" + std::to_string(m) + ";\n";
    std::string text = "pub struct S;\n";
    for (int i = 0; i < 50; ++i) {
      const std::string release = "1." + std::to_string(64 + (i + m) % 40);
      const std::string name = "item_" + std::to_string(i);
      const bool in_impl = i % 5 == 0;
      const std::string indent = in_impl ? "    " : "";
      if (in_impl) text += "impl S {\n";
      text += indent + "/// Documented.\n" + indent + "#[tollgate::since(" +
              release + ")]\n" + indent + "pub fn " + name +
              "() -> u32 { tollgate::cfg!(nightly) as u32 }\n";
      text += indent + "#[tollgate::before(" + release + ")]\n" + indent +
              "pub fn " + name + "() -> u32 { 0 }\n";
      if (in_impl) text += "}\n";
    }
    files["/pkg/src/m" + std::to_string(m) + ".rs"] = text;
  }
  files["/pkg/src/lib.rs"] = lib;
  return files;
}

void BM_CheckTenThousandGatedItems(benchmark::State& state) {
  const std::map<std::string, std::string> files = generated_package();
  PackageInput package;
  package.name = "bench";
  package.targets.push_back(
      TargetInput{"bench", "/pkg/src/lib.rs", Edition::E2021});
  CheckOptions options;
  options.until = Version{Channel::Stable(), 95, 0};
  const ReadFile read = [&](const std::string& path) -> FileRead {
    const auto found = files.find(path);
    if (found == files.end()) return ReadError{true, "not generated"};
    return FileText{found->second, path};
  };
  for (auto _ : state) {
    const Analysis analysis = check_package(package, options, read);
    if (analysis.files.size() != 101 || analysis.gated.size() < 10000) {
      state.SkipWithError("the package was not read whole");
    }
    benchmark::DoNotOptimize(analysis.findings.size());
  }
}
BENCHMARK(BM_CheckTenThousandGatedItems)->Unit(benchmark::kMillisecond);

// The editor's check: the same package from 1.80 on, where half its gates
// are dead, each dead-gate note given its proved fix. The baseline, in the
// same run, is the check alone; `ratio` is the one over the other.
void BM_QuickFixesOfTenThousandGatedItems(benchmark::State& state) {
  const std::map<std::string, std::string> files = generated_package();
  PackageInput package;
  package.name = "bench";
  package.tollgate_crates = {"tollgate"};
  package.targets.push_back(
      TargetInput{"bench", "/pkg/src/lib.rs", Edition::E2021});
  CheckOptions options;
  options.since = Release{80, {}};
  options.until = Version{Channel::Stable(), 95, 0};
  const ReadFile read = [&](const std::string& path) -> FileRead {
    const auto found = files.find(path);
    if (found == files.end()) return ReadError{true, "not generated"};
    return FileText{found->second, path};
  };
  using Clock = std::chrono::steady_clock;
  double plain = 0;
  double fixed = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const Analysis alone = check_package(package, options, read);
    const Clock::time_point middle = Clock::now();
    Analysis analysis = check_package(package, options, read);
    attach_quick_fixes(analysis, package.tollgate_crates, options.context);
    const Clock::time_point end = Clock::now();
    const auto with_fix = std::count_if(
        analysis.findings.begin(), analysis.findings.end(),
        [](const Finding& f) { return f.suggestion.has_value(); });
    if (with_fix < 4000) state.SkipWithError("too few quick fixes");
    benchmark::DoNotOptimize(alone.findings.size());
    plain += std::chrono::duration<double>(middle - start).count();
    fixed += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(std::chrono::duration<double>(end - middle).count());
  }
  state.counters["plain_ms"] =
      1000 * plain / static_cast<double>(state.iterations());
  state.counters["ratio"] = fixed / plain;
}
BENCHMARK(BM_QuickFixesOfTenThousandGatedItems)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One file of `count` items: alternatives of one name, each kept on one
// stable patch release, or (the baseline) as many names of one item each.
std::string alternatives(int count, bool one_name) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += "#[tollgate::stable(1.70." + std::to_string(i) + ")]\npub fn f" +
            (one_name ? std::string() : std::to_string(i)) + "() {}\n";
  }
  return text;
}

double seconds_to_check(const std::string& text, std::size_t& findings) {
  PackageInput package;
  package.name = "bench";
  package.targets.push_back(
      TargetInput{"bench", "/pkg/src/lib.rs", Edition::E2021});
  CheckOptions options;
  options.until = Version{Channel::Stable(), 95, 0};
  const auto start = std::chrono::steady_clock::now();
  const Analysis analysis =
      check_package(package, options, [&](const std::string& path) -> FileRead {
        return FileText{text, path};
      });
  findings = analysis.findings.size();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// Alternatives of one name are compared through the classes they split the
// compilers into, not pair by pair: 16,000 of them cost about what 16,000
// items of different names do.
void BM_CheckSixteenThousandAlternativesOfOneName(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string one_name = alternatives(count, true);
  const std::string many_names = alternatives(count, false);
  double baseline = 0;
  double measured = 0;
  for (auto _ : state) {
    std::size_t findings = 0;
    baseline += seconds_to_check(many_names, findings);
    const double seconds = seconds_to_check(one_name, findings);
    measured += seconds;
    state.SetIterationTime(seconds);
    // Exact releases never overlap: the one finding is the gap elsewhere.
    if (findings != 1) state.SkipWithError("expected one gap warning");
  }
  state.counters["baseline_ms"] =
      1000 * baseline / static_cast<double>(state.iterations());
  state.counters["ratio"] = measured / baseline;
}
BENCHMARK(BM_CheckSixteenThousandAlternativesOfOneName)
    ->Arg(4000)
    ->Arg(16000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void BM_CheckRustSrc(benchmark::State& state) {
  constexpr const char* ROOT = "/usr/src/rustc-1.63.0";
  if (!fs::exists(ROOT)) {
    state.SkipWithError("apt-get install rust-src");
    return;
  }
  std::vector<std::pair<std::string, std::string>> sources;
  for (const auto& entry : fs::recursive_directory_iterator(ROOT)) {
    if (entry.is_regular_file() && entry.path().extension() == ".rs") {
      const std::string path = entry.path().lexically_normal().string();
      sources.emplace_back(path, read_whole(path).value_or(""));
    }
  }
  CheckOptions options;
  options.until = Version{Channel::Stable(), 95, 0};
  for (auto _ : state) {
    std::size_t findings = 0;
    for (const auto& [path, text] : sources) {
      PackageInput package;
      package.targets.push_back(TargetInput{"root", path, Edition::E2021});
      const std::string& body = text;
      const std::string& root = path;
      const Analysis analysis = check_package(
          package, options, [&](const std::string& p) -> FileRead {
            if (p == root) return FileText{body, p};
            return ReadError{true, "not in the tree"};
          });
      findings += analysis.findings.size();
    }
    benchmark::DoNotOptimize(findings);
  }
  state.counters["files"] = static_cast<double>(sources.size());
}
BENCHMARK(BM_CheckRustSrc)->Unit(benchmark::kMillisecond)->Iterations(1);

// 50,000 dead gates in one 2 MB file, each a note, rendered in the human
// form and as JSON. The baseline, in the same run: the file's first note
// rendered as many times, which costs what a note costs wherever it stands
// when rendering grows linearly. `ratio` is the one over the other.
void BM_RenderFiftyThousandFindingsInOneFile(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 50000; ++i) {
    text += "#[tollgate::before(1.0)] pub fn f" + std::to_string(i) + "() {}\n";
  }
  PackageInput package;
  package.targets.push_back(
      TargetInput{"bench", "/pkg/src/lib.rs", Edition::E2021});
  CheckOptions options;
  options.until = Version{Channel::Stable(), 95, 0};
  const Analysis analysis =
      check_package(package, options, [&](const std::string& path) -> FileRead {
        return FileText{text, path};
      });
  if (analysis.findings.size() < 50000) {
    state.SkipWithError("fewer findings than gates");
    return;
  }
  const DisplayPath display = [](const std::string& path) { return path; };
  using Clock = std::chrono::steady_clock;
  double every = 0;
  double first = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Renderer renderer(analysis, display);
    std::size_t bytes = 0;
    for (const Finding& finding : analysis.findings) {
      bytes += renderer.human(finding).size() + renderer.json(finding).size();
    }
    const Clock::time_point middle = Clock::now();
    Renderer baseline(analysis, display);
    for (std::size_t i = 0; i < analysis.findings.size(); ++i) {
      const Finding& finding = analysis.findings.front();
      bytes += baseline.human(finding).size() + baseline.json(finding).size();
    }
    const Clock::time_point end = Clock::now();
    benchmark::DoNotOptimize(bytes);
    every += std::chrono::duration<double>(middle - start).count();
    first += std::chrono::duration<double>(end - middle).count();
  }
  state.counters["every_s"] = every / static_cast<double>(state.iterations());
  state.counters["first_only_s"] =
      first / static_cast<double>(state.iterations());
  state.counters["ratio"] = every / first;
}
BENCHMARK(BM_RenderFiftyThousandFindingsInOneFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace tollgate::tool

BENCHMARK_MAIN();
