// MPageBuffer: zero-filled, writable, replaced and released whole.
#include "utilib/MPageBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MPageBufferTest, ZeroFilledWritableAndReplaced) {
  MPageBuffer b;
  EXPECT_EQ(b.data(), nullptr);
  ASSERT_TRUE(b.Allocate(3 * 4096 + 5));
  ASSERT_NE(b.data(), nullptr);
  EXPECT_EQ(b.size(), 3u * 4096 + 5);
  for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b.data()[i], 0) << i;
  memset(b.data(), 'x', b.size());
  ASSERT_TRUE(b.Allocate(10));  // a new buffer starts zero-filled again
  EXPECT_EQ(b.size(), 10u);
  EXPECT_EQ(b.data()[9], 0);
  b.Release();
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(b.size(), 0u);
  ASSERT_TRUE(b.Allocate(0));  // an empty buffer still has an address
  EXPECT_NE(b.data(), nullptr);
}
