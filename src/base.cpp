// A C string as a Str, the growth every Vec shares, the Bump, decimals.
#include "base.h"

namespace tollgate {

Str Str::of_c_string(const char* text) { return Str(text, strlen(text)); }

bool grow_array(void*& data, uint32_t& cap, uint32_t wanted, size_t size) {
  uint64_t grown = cap < 8 ? 8 : static_cast<uint64_t>(cap) * 2;
  if (grown < wanted) grown = wanted;
  if (grown > MAX_INDEX) grown = MAX_INDEX;
  if (grown < wanted || grown > ~size_t{0} / size) return false;
  // A first block costs the allocator less as a malloc than as a realloc.
  const size_t bytes = static_cast<size_t>(grown) * size;
  void* moved = data == nullptr ? malloc(bytes) : realloc(data, bytes);
  if (moved == nullptr) return false;
  data = moved;
  cap = static_cast<uint32_t>(grown);
  return true;
}

Bump::~Bump() {
  while (head_ != nullptr) {
    Block* next = head_->next;
    free(head_);
    head_ = next;
  }
}

char* Bump::alloc(size_t n) {
  if (n > left_) {
    if (n > ~size_t{0} - sizeof(Block)) return nullptr;
    const size_t size = n > BLOCK / 2 ? n : BLOCK;
    void* raw = malloc(sizeof(Block) + size);
    if (raw == nullptr) return nullptr;
    Block* block = static_cast<Block*>(raw);
    block->next = head_;
    head_ = block;
    // A large piece gets a block of its own; the current one stays.
    if (size != BLOCK) return reinterpret_cast<char*>(block + 1);
    cursor_ = reinterpret_cast<char*>(block + 1);
    left_ = size;
  }
  char* out = cursor_;
  cursor_ += n;
  left_ -= n;
  return out;
}

char* write_decimal(char* out, unsigned value, unsigned width) {
  char digits[12];
  unsigned count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (unsigned i = count; i < width; ++i) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

}  // namespace tollgate
