#include "merovan_core/memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace merovan_core::memory {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

TEST(LargeBuffer, ZeroedAlignedAndWholeWritable) {
  // A size that is not a whole number of huge pages: the last bytes asked for must be usable too.
  for (const size_t bytes : {kLargeBuffer, kLargeBuffer + 1, 3 * kHugePage + 12345}) {
    auto* buffer = static_cast<unsigned char*>(allocate_large(bytes));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % kHugePage, 0U) << bytes;
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[bytes - 1], 0);
    std::memset(buffer, 0xA5, bytes);
    EXPECT_EQ(buffer[bytes - 1], 0xA5);
    deallocate_large(buffer, bytes);
  }
}

TEST(LargeBuffer, TooLargeIsBadAlloc) {
  EXPECT_THROW(allocate_large(SIZE_MAX - 10), std::bad_alloc);
  LargePageAllocator<uint64_t> allocator;
  EXPECT_THROW((void)allocator.allocate(SIZE_MAX / 4), std::bad_array_new_length);
}

// A vector growing from small buffers to large ones and back keeps its contents at each move
// between the two allocators.
TEST(LargeVector, GrowsAcrossTheThresholdAndShrinks) {
  LargeVector<uint32_t> values;
  const size_t count = 3 * kLargeBuffer / sizeof(uint32_t);
  for (size_t i = 0; i < count; ++i) values.push_back(static_cast<uint32_t>(i * 7));
  ASSERT_EQ(values.size(), count);
  for (size_t i = 0; i < count; i += 4099) ASSERT_EQ(values[i], i * 7) << i;
  EXPECT_EQ(values.back(), (count - 1) * 7);

  values.resize(100);
  values.shrink_to_fit();
  std::vector<uint32_t> expected(100);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint32_t>(i * 7);
  EXPECT_TRUE(std::equal(values.begin(), values.end(), expected.begin(), expected.end()));
}

TEST(LargeString, CopiesALongText) {
  std::string text(kLargeBuffer + 17, 'x');
  text.back() = 'y';
  const LargeString copy(text);
  EXPECT_EQ(std::string_view(copy), text);
  LargeString moved = copy;
  moved += "z";
  EXPECT_EQ(moved.size(), text.size() + 1);
  EXPECT_EQ(std::string_view(copy), text);
}

}  // namespace
}  // namespace merovan_core::memory
