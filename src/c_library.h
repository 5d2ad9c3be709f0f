/* The few names of the C library the core uses: size_t, the fixed-width
 * integers, malloc/realloc/free and memcpy/memcmp/memchr/strlen (in C++,
 * the functions as tollgate::malloc and so on).
 *
 * stdint.h, stdlib.h and string.h cost the compiler more than all of the
 * core's own headers, in every translation unit (about 15 ms a unit with
 * g++ 12). GCC and Clang predefine the fixed-width types as the platform's
 * stdint.h defines them and know the functions as builtins that call the C
 * library's: with them those headers are not read, and nothing is declared
 * that they declare too, so that a test may include <cstdint>, <cstdlib> or
 * <cstring> beside this. Other compilers (MSVC) read the headers. */
#ifndef TOLLGATE_C_LIBRARY_H
#define TOLLGATE_C_LIBRARY_H

/* The compiler's own header, and small: size_t, offsetof, max_align_t. */
#include <stddef.h>

#if defined(__GNUC__) && defined(__UINT64_TYPE__)
typedef __INT8_TYPE__ int8_t;
typedef __INT16_TYPE__ int16_t;
typedef __INT32_TYPE__ int32_t;
typedef __INT64_TYPE__ int64_t;
typedef __UINT8_TYPE__ uint8_t;
typedef __UINT16_TYPE__ uint16_t;
typedef __UINT32_TYPE__ uint32_t;
typedef __UINT64_TYPE__ uint64_t;

#ifdef __cplusplus
namespace tollgate {
// Always inlined, so that each is the builtin itself at any -O level.
#define TOLLGATE_C_FUNCTION inline __attribute__((always_inline))
TOLLGATE_C_FUNCTION void* malloc(size_t n) { return __builtin_malloc(n); }
TOLLGATE_C_FUNCTION void* realloc(void* p, size_t n) {
  return __builtin_realloc(p, n);
}
TOLLGATE_C_FUNCTION void free(void* p) { __builtin_free(p); }
TOLLGATE_C_FUNCTION void* memcpy(void* to, const void* from, size_t n) {
  return __builtin_memcpy(to, from, n);
}
TOLLGATE_C_FUNCTION int memcmp(const void* a, const void* b, size_t n) {
  return __builtin_memcmp(a, b, n);
}
TOLLGATE_C_FUNCTION const void* memchr(const void* p, int c, size_t n) {
  return __builtin_memchr(p, c, n);
}
TOLLGATE_C_FUNCTION size_t strlen(const char* text) {
  return __builtin_strlen(text);
}
#undef TOLLGATE_C_FUNCTION
}  // namespace tollgate
#endif

#else
#include <stdint.h>

#ifdef __cplusplus
#include <stdlib.h>
#include <string.h>
namespace tollgate {
using ::free;
using ::malloc;
using ::memchr;
using ::memcmp;
using ::memcpy;
using ::realloc;
using ::strlen;
}  // namespace tollgate
#endif
#endif

#endif /* TOLLGATE_C_LIBRARY_H */
