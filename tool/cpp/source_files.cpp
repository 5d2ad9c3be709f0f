// Reading source files: the kind of file is checked before it is opened, and
// the open itself never waits, so that a FIFO or a device named as a module
// is refused rather than hung on.
#include "source_files.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tollgate::tool {

namespace {

ReadError too_large(std::uint64_t size) {
  return ReadError{false, "it is " + std::to_string(size) +
                              " bytes, over the limit of " + MAX_FILE_TEXT};
}

ReadError error_of(const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory ||
      error == std::errc::not_a_directory) {
    return ReadError{true, "no such file"};
  }
  if (error == std::errc::too_many_symbolic_link_levels) {
    return ReadError{false,
                     "it is a loop of symbolic links (too many levels of "
                     "symbolic links)"};
  }
  if (error == std::errc::permission_denied) {
    return ReadError{false, "permission denied"};
  }
  return ReadError{false, error.message()};
}

const char* kind_of(std::filesystem::file_type type) {
  using std::filesystem::file_type;
  switch (type) {
    case file_type::regular: return nullptr;
    case file_type::directory: return "it is a directory";
    case file_type::fifo:
      return "it is a FIFO (named pipe), not a regular file";
    case file_type::character:
      return "it is a character device, not a regular file";
    case file_type::block: return "it is a block device, not a regular file";
    case file_type::socket: return "it is a socket, not a regular file";
    default: return "it is not a regular file";
  }
}

}  // namespace

FileRead read_source_file_portably(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path file = fs::u8path(path);
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (status.type() == fs::file_type::not_found) {
    return ReadError{true, "no such file"};
  }
  if (error) return error_of(error);
  if (const char* kind = kind_of(status.type())) return ReadError{false, kind};
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) return error_of(error);
  if (size > MAX_FILE_BYTES) return too_large(size);
  const fs::path canonical = fs::canonical(file, error);
  if (error) return error_of(error);
  std::ifstream in(file, std::ios::binary);
  if (!in) return ReadError{false, "it cannot be opened"};
  FileText out{std::string(), canonical.u8string()};
  char chunk[4096];
  // Stops once the limit is passed: a file may grow after its size was taken.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    out.text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (out.text.size() > MAX_FILE_BYTES) return too_large(out.text.size());
  }
  if (in.bad()) return ReadError{false, "it could not be read"};
  return out;
}

#ifdef _WIN32

FileRead read_source_file(const std::string& path) {
  return read_source_file_portably(path);
}

#else

namespace {

ReadError error_of(int error) {
  return error_of(std::error_code(error, std::generic_category()));
}

// What the file is when it is no regular file.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISFIFO(mode)) return "it is a FIFO (named pipe), not a regular file";
  if (S_ISCHR(mode)) return "it is a character device, not a regular file";
  if (S_ISBLK(mode)) return "it is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return S_ISREG(mode) ? nullptr : "it is not a regular file";
}

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads to the end, stopping once the limit is passed: a file may grow
// after its size was taken. The text is sized to what was expected, and
// grows only if the file did: a read past the end into a string of exact
// size would double its capacity for nothing.
FileRead read_all(int fd, std::uint64_t expected, const std::string& identity) {
  FileText out{std::string(), identity};
  out.text.resize(static_cast<std::size_t>(expected));
  std::size_t filled = 0;
  char beyond[4096];
  while (true) {
    const bool full = filled == out.text.size();
    char* into = full ? beyond : out.text.data() + filled;
    const std::size_t room = full ? sizeof beyond : out.text.size() - filled;
    const ssize_t n = ::read(fd, into, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error_of(errno);
    if (n == 0) break;
    if (full) out.text.append(beyond, static_cast<std::size_t>(n));
    filled += static_cast<std::size_t>(n);
    if (filled > MAX_FILE_BYTES) return too_large(filled);
  }
  out.text.resize(filled);
  return out;
}

}  // namespace

FileRead read_source_file(const std::string& path) {
  // The kind first: opening a device may act on it, and opening a FIFO
  // for reading waits for a writer.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return error_of(errno);
  if (const char* kind = kind_of(before.st_mode)) return ReadError{false, kind};
  if (static_cast<std::uint64_t>(before.st_size) > MAX_FILE_BYTES) {
    return too_large(static_cast<std::uint64_t>(before.st_size));
  }
  // Non-blocking all the same: the path may name something else by now.
  const Descriptor fd(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return error_of(errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return error_of(errno);
  if (const char* kind = kind_of(opened.st_mode)) return ReadError{false, kind};
  if (opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
    return ReadError{false, "it was replaced while being opened"};
  }
  const std::string identity =
      std::to_string(opened.st_dev) + ":" + std::to_string(opened.st_ino);
  return read_all(fd.get(), static_cast<std::uint64_t>(opened.st_size),
                  identity);
}

#endif

}  // namespace tollgate::tool
