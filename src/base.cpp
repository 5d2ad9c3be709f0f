// The growth every Vec shares.
#include "base.h"

namespace tollgate {

void* grow_array(void* data, uint32_t& cap, uint32_t wanted, size_t size) {
  uint64_t grown = cap < 8 ? 8 : static_cast<uint64_t>(cap) * 2;
  if (grown < wanted) grown = wanted;
  if (grown > MAX_INDEX) grown = MAX_INDEX;
  if (grown < wanted || grown > ~size_t{0} / size) return nullptr;
  // A first block costs the allocator less as a malloc than as a realloc.
  const size_t bytes = static_cast<size_t>(grown) * size;
  void* moved = data == nullptr ? malloc(bytes) : realloc(data, bytes);
  if (moved != nullptr) cap = static_cast<uint32_t>(grown);
  return moved;
}

}  // namespace tollgate
