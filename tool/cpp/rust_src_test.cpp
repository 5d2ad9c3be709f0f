// Real code that no one here wrote: Debian's rust-src (the 1.63 standard
// library, compiler and test suite). Every file is checked as a crate root:
// nothing is reported on a file that reads, and every file that does not is
// one that rustc's own test suite expects an error from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "check.h"

namespace tollgate::tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* RUST_SRC = "/usr/src/rustc-1.63.0";

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The edition compiletest gives a test file, or the crates' own.
Edition edition_of(const std::string& path, const std::string& text) {
  const std::string head = text.substr(0, 2000);
  for (const char* year : {"2015", "2018", "2021", "2024"}) {
    if (head.find(std::string("edition:") + year) != std::string::npos ||
        head.find(std::string("--edition ") + year) != std::string::npos ||
        head.find(std::string("--edition=") + year) != std::string::npos) {
      return year[3] == '5'   ? Edition::E2015
             : year[3] == '8' ? Edition::E2018
             : year[2] == '2' ? Edition::E2021
                              : Edition::E2024;
    }
  }
  return path.find("/src/test/") != std::string::npos ? Edition::E2015
                                                      : Edition::E2021;
}

// Whether rustc's test suite records an error for the test `path`: a
// `.stderr` beside it (for any revision) that holds one; rustfmt keeps its
// files that must not parse in tests/parser.
bool rustc_expects_error(const fs::path& path) {
  if (path.string().find("/rustfmt/tests/parser/") != std::string::npos) {
    return true;
  }
  const std::string stem = path.stem().string();
  for (const fs::directory_entry& entry :
       fs::directory_iterator(path.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
        (name[stem.size()] == '.') && entry.path().extension() == ".stderr") {
      const std::optional<std::string> text = read_whole(entry.path().string());
      if (text && text->find("error") != std::string::npos) return true;
    }
  }
  return false;
}

TEST(RustSrc, EveryReadableFileReportsNothingAndTheRestAreRustcsErrors) {
  if (!fs::exists(RUST_SRC)) GTEST_SKIP() << "apt-get install rust-src";
  std::size_t files = 0;
  std::size_t unreadable = 0;
  std::vector<std::string> wrongly_unreadable;
  std::vector<std::string> reported;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(RUST_SRC)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".rs") continue;
    const std::string path = entry.path().string();
    const std::optional<std::string> text = read_whole(path);
    ASSERT_TRUE(text) << path;
    ++files;
    PackageInput package;
    package.name = "rust-src";
    package.targets.push_back(
        TargetInput{"root", path, edition_of(path, *text)});
    CheckOptions options;
    options.until = Version{Channel::Stable(), 95, 0};
    // Only the root is read: each file is its own crate here, and its
    // modules, where they exist, stand in empty.
    const Analysis analysis =
        check_package(package, options, [&](const std::string& p) -> FileRead {
          if (p == fs::path(path).lexically_normal().string()) {
            return FileText{*text, p};
          }
          if (!fs::exists(p)) return ReadError{true, "no such file"};
          return FileText{"", p};
        });
    if (!analysis.files.empty() && analysis.files[0].failure) {
      ++unreadable;
      if (!rustc_expects_error(entry.path()))
        wrongly_unreadable.push_back(path);
      continue;
    }
    for (const Finding& finding : analysis.findings) {
      // Where a module's file is looked for depends on where the file
      // stands in its crate, which a sweep of single files does not know.
      if (finding.message.find("module `") != std::string::npos) continue;
      // A `#[path]` whose value cannot be read is one rustc refuses too.
      if (finding.message.find("`#[path]`") != std::string::npos &&
          rustc_expects_error(entry.path())) {
        continue;
      }
      reported.push_back(path + ": " + finding.message);
    }
  }
  EXPECT_GT(files, 20000u);
  EXPECT_LT(unreadable, 200u);
  EXPECT_TRUE(reported.empty())
      << reported.size() << " files, first " << reported.front();
  std::string list;
  for (const std::string& p : wrongly_unreadable) list += p + "\n";
  EXPECT_TRUE(wrongly_unreadable.empty())
      << wrongly_unreadable.size() << " readable files refused:\n"
      << list;
}

}  // namespace
}  // namespace tollgate::tool
