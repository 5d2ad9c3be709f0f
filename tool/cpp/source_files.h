// Reading the files a run names or a module tree leads to: regular files
// only, never opened in a way that can block (a FIFO, a device), and no
// larger than a stated limit, so that memory stays proportional to what the
// package holds.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tollgate::tool {

// The largest file read: generated tables and bindings run to tens of
// megabytes, and a file beyond this is more likely a mistake than code.
inline constexpr std::uint64_t MAX_FILE_BYTES = std::uint64_t{256} << 20;
inline constexpr const char* MAX_FILE_TEXT = "256 MiB";

struct FileText {
  std::string text;
  // Names the file itself, whatever link led to it: two paths with one
  // identity are one file (a module loop when one encloses the other).
  std::string identity;
};

struct ReadError {
  bool missing = false;  // nothing at the path (a dangling link included)
  std::string reason;    // "it is a directory", "permission denied", ...
};

using FileRead = std::variant<FileText, ReadError>;

// The contents of the regular file at `path`, symbolic links followed.
FileRead read_source_file(const std::string& path);

// The same through the standard library alone: what read_source_file is
// where the POSIX calls are missing (Windows, whose FIFOs do not block an
// open as POSIX ones do). Its identity is the canonical path.
FileRead read_source_file_portably(const std::string& path);

}  // namespace tollgate::tool
