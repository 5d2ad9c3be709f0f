// Tests of reading source files: the POSIX reader and the standard-library
// one that stands in for it on Windows give the same answers, so the
// Windows build runs code that is tested here.
#include "source_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tollgate::tool {
namespace {

namespace fs = std::filesystem;

using Reader = FileRead (*)(const std::string&);

// Bytes as they are: CRLF and a NUL byte.
const std::string LIB("fn f() {}\r\n\0x", 13);

class SourceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "tollgate-source-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "lib.rs", std::ios::binary) << LIB;
    std::ofstream(dir_ / "other.rs") << "fn f() {}\r\n";
    fs::create_directory(dir_ / "sub");
    fs::create_symlink("lib.rs", dir_ / "link.rs");
    fs::create_symlink("dangling.rs", dir_ / "dangling_link.rs");
    fs::create_symlink("loop_b.rs", dir_ / "loop_a.rs");
    fs::create_symlink("loop_a.rs", dir_ / "loop_b.rs");
    ASSERT_EQ(::mkfifo((dir_ / "fifo.rs").c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

const std::vector<std::pair<const char*, Reader>>& readers() {
  static const std::vector<std::pair<const char*, Reader>> all = {
      {"posix", read_source_file}, {"portable", read_source_file_portably}};
  return all;
}

TEST_F(SourceFiles, RefusesWhatIsNoRegularFile) {
  struct Case {
    const char* name;
    bool missing;
    const char* reason;
  };
  const Case cases[] = {
      {"absent.rs", true, "no such file"},
      {"lib.rs/x.rs", true, "no such file"},
      {"dangling_link.rs", true, "no such file"},
      {"sub", false, "it is a directory"},
      {"fifo.rs", false, "it is a FIFO (named pipe), not a regular file"},
      {"loop_a.rs", false,
       "it is a loop of symbolic links (too many levels of symbolic links)"},
  };
  for (const auto& [reader_name, reader] : readers()) {
    for (const Case& c : cases) {
      const FileRead read = reader(path(c.name));
      ASSERT_TRUE(std::holds_alternative<ReadError>(read))
          << reader_name << " " << c.name;
      const ReadError& error = std::get<ReadError>(read);
      EXPECT_EQ(error.missing, c.missing) << reader_name << " " << c.name;
      EXPECT_EQ(error.reason, c.reason) << reader_name << " " << c.name;
    }
  }
}

TEST_F(SourceFiles, ReadsBytesExactlyAndNamesFilesByIdentity) {
  for (const auto& [reader_name, reader] : readers()) {
    const FileRead lib = reader(path("lib.rs"));
    const FileRead link = reader(path("link.rs"));
    const FileRead other = reader(path("other.rs"));
    ASSERT_TRUE(std::holds_alternative<FileText>(lib)) << reader_name;
    ASSERT_TRUE(std::holds_alternative<FileText>(link)) << reader_name;
    ASSERT_TRUE(std::holds_alternative<FileText>(other)) << reader_name;
    EXPECT_EQ(std::get<FileText>(lib).text, LIB) << reader_name;
    EXPECT_EQ(std::get<FileText>(link).identity,
              std::get<FileText>(lib).identity)
        << reader_name;
    EXPECT_NE(std::get<FileText>(other).identity,
              std::get<FileText>(lib).identity)
        << reader_name;
  }
}

}  // namespace
}  // namespace tollgate::tool
