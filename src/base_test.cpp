// Tests of the core's own containers: Str, Option, Vec's growth and its
// answers when memory or indices run out, and Bump.
#include "base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

// The failure tests ask for more memory than exists. AddressSanitizer would
// report that as a bug instead of answering null as malloc does.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace tollgate {
namespace {

using testing::str;

TEST(Str, ViewsCompareAndCutWithinBounds) {
  const Str text = "hello world";
  EXPECT_EQ(text.len, 11u);
  EXPECT_EQ(str(text.substr(6, 5)), "world");
  EXPECT_EQ(str(text.substr(6, 100)), "world");
  EXPECT_EQ(str(text.substr(100, 1)), "");
  EXPECT_TRUE(text.starts_with("hello"));
  EXPECT_TRUE(text.starts_with(""));
  EXPECT_FALSE(text.starts_with("world"));
  EXPECT_FALSE(Str("he").starts_with("hello"));
  EXPECT_EQ(Str::of_c_string("hello"), text.substr(0, 5));
  EXPECT_NE(Str("hello"), Str("help!"));
  EXPECT_NE(Str("a"), Str("ab"));
  // Empty views are equal whatever they point at.
  EXPECT_EQ(Str(), Str(text.ptr, 0));
  EXPECT_TRUE(Str().empty());
  // Text with a zero byte inside keeps it.
  const char with_zero[] = {'a', '\0', 'b'};
  EXPECT_EQ(Str(with_zero, 3).len, 3u);
  EXPECT_NE(Str(with_zero, 3), Str("a"));
}

TEST(Option, HoldsAValueOrNothing) {
  const Option<int> none;
  EXPECT_FALSE(none);
  const Option<int> some = 7;
  ASSERT_TRUE(some);
  EXPECT_EQ(*some, 7);
  const Option<Str> text = Str("x");
  EXPECT_EQ(text->len, 1u);
}

TEST(Vec, GrowsKeepingEveryRecordInOrder) {
  Vec<uint32_t> numbers;
  EXPECT_TRUE(numbers.empty());
  EXPECT_EQ(numbers.at(0), nullptr);
  constexpr uint32_t COUNT = 100'000;
  for (uint32_t i = 0; i < COUNT; ++i) ASSERT_TRUE(numbers.push(i * 3));
  ASSERT_EQ(numbers.size(), COUNT);
  for (uint32_t i = 0; i < COUNT; ++i) ASSERT_EQ(numbers[i], i * 3);
  EXPECT_EQ(numbers.back(), (COUNT - 1) * 3);
  ASSERT_NE(numbers.at(COUNT - 1), nullptr);
  EXPECT_EQ(numbers.at(COUNT), nullptr);

  const uint32_t more[] = {1, 2, 3};
  ASSERT_TRUE(numbers.append(more, 3));
  EXPECT_EQ(numbers.size(), COUNT + 3);
  EXPECT_EQ(numbers.back(), 3u);
  EXPECT_TRUE(numbers.append(nullptr, 0));
  numbers.pop();
  EXPECT_EQ(numbers.back(), 2u);
  numbers.truncate(10);
  EXPECT_EQ(numbers.size(), 10u);
  numbers.truncate(20);  // never grows
  EXPECT_EQ(numbers.size(), 10u);
  numbers.clear();
  EXPECT_TRUE(numbers.empty());
}

TEST(Vec, MovesHandOverTheRecords) {
  Vec<int> first;
  ASSERT_TRUE(first.push(1));
  ASSERT_TRUE(first.push(2));
  Vec<int> second(static_cast<Vec<int>&&>(first));
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(first.data(), nullptr);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1], 2);
  Vec<int> third;
  ASSERT_TRUE(third.push(9));
  third = static_cast<Vec<int>&&>(second);
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(third[0], 1);
  EXPECT_TRUE(second.empty());
  // The emptied one is usable again.
  ASSERT_TRUE(first.push(5));
  EXPECT_EQ(first[0], 5);
}

// Large enough that a few billion of them exceed any address space.
struct Page {
  char bytes[1 << 16];
};

TEST(Vec, AnswersFalseAndStaysAsItWasWhenMemoryOrIndicesRunOut) {
  Vec<Page> pages;
  ASSERT_TRUE(pages.push(Page{{'a'}}));
  // 2^31 pages of 64 KiB: 2^47 bytes, which no allocation can give.
  EXPECT_FALSE(pages.reserve(uint32_t{1} << 31));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].bytes[0], 'a');
  EXPECT_TRUE(pages.push(Page{{'b'}}));
  EXPECT_EQ(pages[1].bytes[0], 'b');

  // Past MAX_INDEX nothing is allocated at all, nor read (the source here
  // is the one record there is).
  Vec<char> chars;
  ASSERT_TRUE(chars.push('x'));
  EXPECT_FALSE(chars.reserve(MAX_INDEX + 1));
  EXPECT_FALSE(chars.append(chars.data(), MAX_INDEX));
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0], 'x');
}

TEST(Vec, ASizeWhoseBytesOverflowIsRefused) {
  // MAX_INDEX records of this size need more bytes than size_t counts.
  struct Huge {
    char bytes[uint64_t{1} << 33];
  };
  Vec<Huge> huge;
  EXPECT_FALSE(huge.reserve(MAX_INDEX));
  EXPECT_TRUE(huge.empty());
}

TEST(Bump, PiecesNeverMoveAndLargeOnesGetABlockOfTheirOwn) {
  Bump bump;
  std::vector<std::pair<char*, size_t>> pieces;
  // Small pieces fill blocks; large ones come between them.
  const size_t sizes[] = {1, 7, 100, 9000, 40'000, 3, 16 * 1024, 1, 200'000};
  for (int round = 0; round < 20; ++round) {
    for (const size_t size : sizes) {
      char* piece = bump.alloc(size);
      ASSERT_NE(piece, nullptr);
      memset(piece, static_cast<int>(pieces.size() % 251), size);
      pieces.emplace_back(piece, size);
    }
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto [piece, size] = pieces[i];
    const char fill = static_cast<char>(i % 251);
    ASSERT_EQ(piece[0], fill);
    ASSERT_EQ(piece[size - 1], fill);
  }
}

TEST(Bump, AnswersNullWhenMemoryRunsOutAndStaysUsable) {
  Bump bump;
  char* const before = bump.alloc(9);
  ASSERT_NE(before, nullptr);
  memcpy(before, "some text", 9);

  EXPECT_EQ(bump.alloc(size_t{1} << 47), nullptr);
  // A size that overflows once the block's header is added.
  EXPECT_EQ(bump.alloc(SIZE_MAX), nullptr);
  EXPECT_EQ(bump.alloc(SIZE_MAX - 4), nullptr);
  // Still usable after failing, and what it gave out is untouched.
  EXPECT_NE(bump.alloc(10), nullptr);
  EXPECT_EQ(str(Str(before, 9)), "some text");
}

}  // namespace
}  // namespace tollgate
