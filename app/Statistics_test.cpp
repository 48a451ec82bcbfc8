// Tests of the console statistics: the 万/plain and M/K thresholds.
#include "app/Statistics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Captures the output of PrintStatistics in a memory stream and compares it byte for byte, labels
// and line ends included.
std::string Print(uint32_t fs, uint32_t bs, uint32_t fr, uint32_t br) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  PrintStatistics(fs, bs, fr, br, out);
  // Closing completes buf and len, so both may be read only afterwards; the buffer then belongs to
  // the caller, who must free it.
  fclose(out);
  std::string s(buf, len);
  free(buf);
  return s;
}

// Both limits are exclusive and divisions truncate: 10000 stays plain, 25000 gives 2, and 1048576
// bytes still print as 1024K.
TEST(StatisticsTest, Thresholds) {
  struct {
    uint32_t frames, bytes;
    const char* framesText;  // after "数据包："
    const char* bytesText;   // after "字节数："
  } cases[] = {
      {0, 0, "0个、", "0K"},
      {10000, 1023, "10000个、", "0K"},
      {10001, 1048576, "1万个、", "1024K"},
      {25000, 1048577, "2万个、", "1M"},
      {4294967295u, 4294967295u, "429496万个、", "4095M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    const std::string sent =
        std::string("发送数据包：") + c.framesText + "发送字节数：" + c.bytesText + "\r\n";
    const std::string recv =
        std::string("接收数据包：") + c.framesText + "接收字节数：" + c.bytesText + "\r\n";
    // One direction stays zero in each call, so swapped counters would be noticed.
    EXPECT_EQ(Print(c.frames, c.bytes, 0, 0),
              sent + "接收数据包：0个、接收字节数：0K\r\n");
    EXPECT_EQ(Print(0, 0, c.frames, c.bytes), "发送数据包：0个、发送字节数：0K\r\n" + recv);
  }
}

// Two GBK characters take four bytes; labels compiled as UTF-8 would begin differently and fail
// here.
TEST(StatisticsTest, LabelsAreGbk) {
  // "发送" in GBK is B7 A2 CB CD.
  EXPECT_EQ(Print(0, 0, 0, 0).substr(0, 4), "\xB7\xA2\xCB\xCD");
}

}  // namespace
