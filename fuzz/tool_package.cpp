// Fuzz target: `cargo tollgate check` reading a whole package held in
// memory. The input is the files of one package, separated by NUL bytes:
// the crate root src/lib.rs, then the files at the paths of PATHS, in
// order; any other path names nothing, and src/fifo.rs is no regular file.
// Module declarations, `#[path]`s, nesting and tokens all come from the
// bytes. Checked: every file a module names is read or reported, the tool's
// tokens of every file read are the core's trees, items nest within their
// parents, every finding points into its file, and a second run says the
// same.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "../tool/cpp/test_support.h"  // the tool's, not the core's
#include "check.h"
#include "fuzz_support.h"
#include "preview.h"

namespace tollgate::tool {
namespace {

using fuzz::fail;

constexpr const char* PATHS[] = {
    "/p/src/a.rs",   "/p/src/a/mod.rs", "/p/src/b.rs",     "/p/src/a/b.rs",
    "/p/src/m/c.rs", "/p/src/lib/x.rs", "/p/src/sub/d.rs", "/p/elsewhere.rs",
};

std::map<std::string, std::string> files_of(std::string_view data) {
  std::map<std::string, std::string> files;
  std::size_t k = 0;
  while (true) {
    const std::size_t cut = data.find('\0');
    const std::string path = k == 0 ? "/p/src/lib.rs" : PATHS[k - 1];
    files[path] = std::string(data.substr(0, cut));
    if (cut == std::string_view::npos || ++k > std::size(PATHS)) break;
    data.remove_prefix(cut + 1);
  }
  return files;
}

Analysis check(const std::map<std::string, std::string>& files) {
  PackageInput package;
  package.name = "p";
  package.dir = "/p";
  package.targets.push_back(TargetInput{"p", "/p/src/lib.rs", Edition::E2021});
  CheckOptions options;
  options.until = Version{Channel::Stable(), 95, 0xFFFF};
  options.context = testing::pinned_context();
  const ReadFile memory = testing::read_from(files);
  return check_package(package, options, [&](const std::string& path) {
    if (path == "/p/src/fifo.rs") {
      return FileRead{ReadError{false, "it is a FIFO, not a regular file"}};
    }
    return memory(path);
  });
}

std::string describe(const Analysis& analysis) {
  std::string out;
  for (const Finding& f : analysis.findings) {
    out += std::to_string(static_cast<int>(f.level)) + " " +
           std::to_string(f.primary.file) + ":" +
           std::to_string(f.primary.range.lo) + "-" +
           std::to_string(f.primary.range.hi) + " " + f.message + "\n";
  }
  return out;
}

void check_labels(const Analysis& analysis, const Finding& finding) {
  std::vector<Label> labels = finding.secondary;
  labels.push_back(finding.primary);
  for (const Label& l : labels) {
    if (l.file >= analysis.files.size()) {
      fail("a finding points at a file of the analysis", finding.message);
    }
    const std::size_t size = analysis.files[l.file].text.size();
    if (l.range.lo > l.range.hi || l.range.hi > size) {
      fail("a finding lies within its file", finding.message);
    }
  }
}

// Children lie within their parent's tokens, in order.
void check_items(const Item& root, std::uint32_t size) {
  struct Bounds {
    const Item* item;
    std::uint32_t lo;
    std::uint32_t hi;
  };
  std::vector<Bounds> stack{{&root, 0, size}};
  while (!stack.empty()) {
    const Bounds b = stack.back();
    stack.pop_back();
    std::uint32_t at = b.lo;
    for (const Item& child : b.item->children) {
      if (child.first < at || child.end > b.hi || child.first > child.start ||
          child.start >= child.end) {
        fail("items nest within their parent, in order",
             std::to_string(child.first) + ".." + std::to_string(child.end));
      }
      at = child.end;
      stack.push_back({&child, child.start, child.end});
    }
  }
}

void check_files(const Analysis& analysis) {
  for (const SourceFile& file : analysis.files) {
    if (file.failure || file.tokens.empty()) continue;
    if (testing::tool_tokens(file.tokens) != testing::core_tokens(file.text)) {
      fail("the tool's tokens are the core's trees", file.text);
    }
    check_items(file.root, static_cast<std::uint32_t>(file.tokens.size()));
  }
}

// A `mod x;` that names no file the package has is reported.
void check_missing(const std::map<std::string, std::string>& files,
                   const Analysis& analysis) {
  const std::string& lib = files.at("/p/src/lib.rs");
  const bool names_missing = lib.find("mod zz;") != std::string::npos &&
                             files.count("/p/src/zz.rs") == 0;
  if (!names_missing || analysis.files.empty() || analysis.files[0].failure) {
    return;
  }
  for (const Finding& f : analysis.findings) {
    if (f.message.find("module `zz`") != std::string::npos) return;
  }
  // Only where the declaration is read as one: not inside a comment, a
  // string or a macro's input.
  for (const Item& item : analysis.files[0].root.children) {
    if (item.kind == ItemKind::Mod && item.name == "zz" && item.file_module &&
        item.attributes.empty()) {
      fail("a missing module file is reported", lib);
    }
  }
}

}  // namespace
}  // namespace tollgate::tool

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace tollgate::tool;
  const std::map<std::string, std::string> files =
      files_of(std::string_view(reinterpret_cast<const char*>(data), size));
  const Analysis analysis = check(files);
  for (const Finding& finding : analysis.findings) {
    check_labels(analysis, finding);
  }
  check_files(analysis);
  check_missing(files, analysis);
  if (describe(check(files)) != describe(analysis)) {
    tollgate::fuzz::fail("a second run says the same", describe(analysis));
  }
  // expand reads the same files.
  for (const auto& [path, text] : files) {
    preview(text, Edition::E2021,
            tollgate::Version{tollgate::Channel::Stable(), 70, 0}, {"tollgate"},
            testing::pinned_context());
  }
  return 0;
}
