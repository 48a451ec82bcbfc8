// Package items for the system benchmarks: one item of the kind each product
// reads (extended head for 6 and 7, long-code head for 15 to 17, a file item
// for 13, the standard head otherwise), with pseudo-random text of a given
// size. Header only: bench/*.cpp are separate programs.
#ifndef BENCH_BENCHITEMS_H
#define BENCH_BENCHITEMS_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/TestTree.h"

inline std::string BenchFiller(size_t size, uint32_t seed) {
  std::string s(size, ' ');
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = char('a' + (x >> 16) % 26);
    if ((x >> 8) % 11 == 0) s[i] = ' ';
  }
  return s;
}

// etcNames > 0 cycles the etc-file names over that many files (so a worker
// benchmark rewrites a bounded set of files); 0 gives every item its own.
inline std::string BenchItem(int product, int serial, int k, size_t dataSize,
                             uint32_t etcNames = 0) {
  const uint32_t id = uint32_t(serial) * 100u + uint32_t(k) + 1;
  if (product == 13) {
    const std::string name = "bench" + std::to_string(etcNames ? id % etcNames : id) + ".txt";
    const std::string dir = "\\benchetc\\";
    char head[13];
    snprintf(head, sizeof head, "%-6zu%-6zu", name.size(), dir.size());
    return std::string(head, 12) + name + dir + std::string(12, ' ') + BenchFiller(dataSize, id);
  }
  TItemFields f;
  f.serial = std::to_string(id);
  f.market = (k % 2) ? '1' : '0';
  static const char* const codes[] = {"600000", "600036", "000001", "000002", "300750", "601318"};
  f.code = codes[k % 6];
  f.titleId = k % 3 == 0 ? "01" : (k % 3 == 1 ? "02" : "03");
  f.date1 = f.date2 = "20240301";
  char t[32];
  snprintf(t, sizeof t, "%02d%02d%02d", 9 + serial % 6, k % 60, serial % 60);
  f.time1 = f.time2 = t;
  f.title = "bench title " + std::to_string(id);
  f.classCode = "1001";
  f.data = BenchFiller(dataSize, id);
  if (product == 6 || product == 7) return MakeExtendedItem(f);
  return MakeStandardItem(f, product >= 15 && product <= 17);
}

#endif  // BENCH_BENCHITEMS_H
