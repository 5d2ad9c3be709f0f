// The few containers the core needs, on the C library alone: the core is
// compiled in every user's build, and the standard containers would cost more
// compile time than all of its logic.
//
// - `Str`: a view of text; never owns.
// - `Vec<T>`: a growable array of trivially copyable records, indexed by
//   32-bit positions. It never throws: a failed allocation leaves it as it
//   was and `push` answers false.
// - `Bump`: text storage that is released in one step.
// - `Option<T>`: a value or nothing, for trivially copyable values.
#pragma once

#include "c_library.h"

namespace tollgate {

struct Str {
  const char* ptr = nullptr;
  size_t len = 0;

  constexpr Str() = default;
  constexpr Str(const char* p, size_t n) : ptr(p), len(n) {}
  // From a string literal, without its terminating zero.
  template <size_t N>
  constexpr Str(const char (&literal)[N]) : ptr(literal), len(N - 1) {}

  static Str of_c_string(const char* text);
  constexpr bool empty() const { return len == 0; }
  constexpr char operator[](size_t i) const { return ptr[i]; }
  // Constant expressions too, which the C library's functions are not: the
  // compiler's version text is read at compile time.
  constexpr Str substr(size_t pos, size_t n = ~size_t{0}) const {
    if (pos > len) pos = len;
    if (n > len - pos) n = len - pos;
    return Str(ptr + pos, n);
  }
  constexpr bool starts_with(Str prefix) const {
    return prefix.len <= len && substr(0, prefix.len) == prefix;
  }
  friend constexpr bool operator==(Str a, Str b) {
    if (a.len != b.len) return false;
    for (size_t i = 0; i < a.len; ++i) {
      if (a.ptr[i] != b.ptr[i]) return false;
    }
    return true;
  }
  friend constexpr bool operator!=(Str a, Str b) { return !(a == b); }
};

template <class T>
struct Option {
  T value{};
  bool present = false;

  constexpr Option() = default;
  constexpr Option(T v) : value(v), present(true) {}
  explicit operator bool() const { return present; }
  const T& operator*() const { return value; }
  const T* operator->() const { return &value; }
  T value_or(T otherwise) const { return present ? value : otherwise; }
};

// The largest index a Vec gives out; past it `push` fails like an allocation.
inline constexpr uint32_t MAX_INDEX = 0xfffffffeu;

// `data`, an array of `cap` records of `size` bytes, moved to room for at
// least `wanted` records and `cap` raised to match; false, and nothing
// changed, when there is none. What every Vec shares (base.cpp), so that
// each record type does not compile a copy of it.
bool grow_array(void*& data, uint32_t& cap, uint32_t wanted, size_t size);

template <class T>
class Vec {
  // The compilers' own test, rather than <type_traits>, whose 3,000 lines
  // would be most of what the core parses.
  static_assert(__is_trivially_copyable(T),
                "Vec holds plain records only: it moves them with memcpy");

 public:
  Vec() = default;
  Vec(const Vec&) = delete;
  Vec& operator=(const Vec&) = delete;
  Vec(Vec&& other) noexcept
      : data_(other.data_), size_(other.size_), cap_(other.cap_) {
    other.data_ = nullptr;
    other.size_ = other.cap_ = 0;
  }
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      free(data_);
      data_ = other.data_;
      size_ = other.size_;
      cap_ = other.cap_;
      other.data_ = nullptr;
      other.size_ = other.cap_ = 0;
    }
    return *this;
  }
  ~Vec() { free(data_); }

  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return static_cast<T*>(data_); }
  const T* data() const { return static_cast<const T*>(data_); }

  // Callers check `i < size()` first; `at` does it for them.
  T& operator[](uint32_t i) { return data()[i]; }
  const T& operator[](uint32_t i) const { return data()[i]; }
  T* at(uint32_t i) { return i < size_ ? data() + i : nullptr; }
  const T* at(uint32_t i) const { return i < size_ ? data() + i : nullptr; }
  T& back() { return data()[size_ - 1]; }

  bool reserve(uint32_t wanted) {
    return wanted <= cap_ || grow_array(data_, cap_, wanted, sizeof(T));
  }
  // False, and nothing changed, when there is no room.
  bool push(const T& value) {
    if (size_ == cap_ && !grow_array(data_, cap_, size_ + 1, sizeof(T))) {
      return false;
    }
    memcpy(static_cast<void*>(data() + size_), &value, sizeof(T));
    ++size_;
    return true;
  }
  bool append(const T* values, uint32_t count) {
    if (count == 0) return true;
    if (count > MAX_INDEX - size_ || !reserve(size_ + count)) return false;
    memcpy(static_cast<void*>(data() + size_), values, count * sizeof(T));
    size_ += count;
    return true;
  }
  void pop() { --size_; }
  void truncate(uint32_t size) {
    if (size < size_) size_ = size;
  }
  void clear() { size_ = 0; }

 private:
  void* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t cap_ = 0;
};

// Writes `value` in decimal at `out`, zero-padded to `width` digits; answers
// the end of what it wrote.
char* write_decimal(char* out, unsigned value, unsigned width);

// Text storage in blocks that never move, so a `Str` into it stays valid
// until the Bump is destroyed, which frees everything at once.
class Bump {
 public:
  Bump() = default;
  Bump(const Bump&) = delete;
  Bump& operator=(const Bump&) = delete;
  ~Bump();

  // `n` bytes, or null when they cannot be had.
  char* alloc(size_t n);

 private:
  struct Block {
    Block* next;
    // Keeps what follows the header aligned for any record.
    alignas(alignof(max_align_t)) char padding[1];
  };
  static constexpr size_t BLOCK = 16 * 1024 - sizeof(Block);

  Block* head_ = nullptr;
  char* cursor_ = nullptr;
  size_t left_ = 0;
};

}  // namespace tollgate
