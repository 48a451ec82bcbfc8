// Throughput of the news index store on the real file system: ordered
// insertion into a 1000-entry news index (trimmed at 1100), slot-mode
// replacement in a 16-slot F10 index with compaction, and AppendFile on a
// growing market-wide index. Each operation is a whole Attach/write/Reset
// cycle with both files opened and closed, as the products do it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "product/Index.h"

namespace {

std::string MakeTempDir() {
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dvbench.XXXXXX";
  char buf[256];
  snprintf(buf, sizeof buf, "%s", tmpl.c_str());
  return mkdtemp(buf) ? std::string(buf) + "/" : std::string("./");
}

void RemoveTree(const std::string& dir) { (void)!system(("rm -rf '" + dir + "'").c_str()); }

TIndexItem Item(uint32_t serial, uint32_t date, uint32_t time) {
  TIndexItem it;
  memset(&it, 0, sizeof it);
  it.Type = 1;
  it.Market = 1;
  it.Date = date;
  it.Time = time;
  it.SerialId = serial;
  snprintf(it.Title, sizeof it.Title, "news %u", serial);
  return it;
}

void BM_OrderedInsert(benchmark::State& state) {
  std::string dir = MakeTempDir();
  std::string idx = dir + "600000.idx", txt = dir + "600000.txt";
  TIndexPolicy policy = {};
  policy.keepCount = 1000;
  policy.specialCount = 1000;
  CIndex index;
  std::string text(800, 'n');
  uint32_t serial = 1;
  // Start from a full index of 1000 entries.
  index.CreateEmptyIndex(idx.c_str());
  index.CreateEmptyText(txt.c_str());
  for (; serial <= 1000; ++serial) {
    TIndexItem it = Item(serial, 20240101, serial);
    index.Attach(idx.c_str(), policy, "600000");
    index.WriteFile(txt.c_str(), "600000.txt", it, 0, text.data(), int(text.size()), true);
    index.Reset();
  }
  for (auto _ : state) {
    TIndexItem it = Item(serial, 20240102, serial % 240000);
    ++serial;
    index.Attach(idx.c_str(), policy, "600000");
    int r = index.WriteFile(txt.c_str(), "600000.txt", it, 0, text.data(), int(text.size()), true);
    index.Reset();
    if (r != 0) state.SkipWithError("WriteFile failed");
  }
  state.SetItemsProcessed(state.iterations());
  RemoveTree(dir);
}
BENCHMARK(BM_OrderedInsert)->Unit(benchmark::kMicrosecond);

void BM_SlotReplace(benchmark::State& state) {
  std::string dir = MakeTempDir();
  std::string idx = dir + "600000.F10", txt = dir + "600000.txt";
  TIndexPolicy policy = {};
  policy.compactPercent = 70;
  CIndex index;
  std::string text(4000, 'f');
  uint32_t serial = 1, time = 0;
  for (int slot = 1; slot <= 16; ++slot, ++serial) {
    TIndexItem it = Item(serial, 20240101, time++);
    index.Attach(idx.c_str(), policy, "600000");
    if (slot == 1)
      index.WriteNewFile(txt.c_str(), "600000.txt", it, slot, text.data(), 2000, true);
    else
      index.WriteFile(txt.c_str(), "600000.txt", it, slot, text.data(), 2000, false);
    index.Reset();
  }
  for (auto _ : state) {
    // Texts of varying length: some fit in place, some go to the end and
    // leave dead space for the compaction.
    int slot = int(serial % 16) + 1;
    int length = 1000 + int((serial * 7919) % 3000);
    TIndexItem it = Item(serial++, 20240102, time++);
    index.Attach(idx.c_str(), policy, "600000");
    int r = index.WriteFile(txt.c_str(), "600000.txt", it, slot, text.data(), length, false);
    index.Reset();
    if (r != 0) state.SkipWithError("WriteFile failed");
  }
  state.SetItemsProcessed(state.iterations());
  RemoveTree(dir);
}
BENCHMARK(BM_SlotReplace)->Unit(benchmark::kMicrosecond);

void BM_AppendFile(benchmark::State& state) {
  std::string dir = MakeTempDir();
  std::string idx = dir + "mkt.idx", txt = dir + "mkt.txt";
  TIndexPolicy policy = {};
  CIndex index;
  std::string text(500, 'm');
  uint32_t serial = 1, count = 0;
  index.CreateEmptyIndex(idx.c_str());
  index.CreateEmptyText(txt.c_str());
  for (auto _ : state) {
    if (count == 19000) {  // stay below the entry limit: start a new day's index
      state.PauseTiming();
      index.CreateEmptyIndex(idx.c_str());
      index.CreateEmptyText(txt.c_str());
      count = 0;
      state.ResumeTiming();
    }
    TIndexItem it = Item(serial++, 20240102, 0);
    index.Attach(idx.c_str(), policy, "");
    int r = index.AppendFile(txt.c_str(), "mkt.txt", it, 0, text.data(), int(text.size()));
    index.Reset();
    ++count;
    if (r != 0) state.SkipWithError("AppendFile failed");
  }
  state.SetItemsProcessed(state.iterations());
  RemoveTree(dir);
}
BENCHMARK(BM_AppendFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
