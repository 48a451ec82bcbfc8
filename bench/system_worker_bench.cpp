// Items per second processed by one product worker (its own thread, the real
// worker loop) with the pause between items and after a package set to zero
// (SetPacing(0, ...)); the program keeps its 100 ms default. Each case builds
// a fresh tree with all 24 processors, writes `packages` package files of
// `items` items of 1000 data bytes into the product's temporary folder, starts
// the worker and times it until the folder is empty (every package processed,
// "Findex" written, file deleted). Argument: the product number.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/AllProducts.h"
#include "bench/BenchItems.h"
#include "tests/support/TestTree.h"

namespace {

int CountPackages(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) ++n;
    }
    closedir(d);
  }
  return n;
}

void BM_WorkerItems(benchmark::State& state) {
  const int product = int(state.range(0));
  const int packages = 30;
  const int items = product == 13 ? 1 : 10;
  int64_t total = 0;
  for (auto _ : state) {
    TTestTree tree;
    TTestTree::WriteFile(tree.ProductIni(),
                         "[PRODUCT" + std::to_string(product) + "]\r\nEnable=1\r\n");
    CAllProducts all;
    CProductBase* worker = nullptr;
    for (CProductBase* p : all.InConstructionOrder())
      if (p->ProductNo() == product) worker = p;
    TTestTree::Mkdirs(worker->PackageDir());
    const std::string marker("\x01\x02\x03\x04", 4);
    for (int s = 1; s <= packages; ++s) {
      std::string pkg = marker;
      for (int k = 0; k < items; ++k) pkg += (k ? marker : "") + BenchItem(product, s, k, 1000, 50);
      TTestTree::WriteFile(worker->PackageDir() + std::to_string(s) + ".dat", pkg);
    }
    worker->SetPacing(0, 1000);
    CProductBase::SetExpressIdle(true);  // the F10 products wait for it
    const auto t0 = std::chrono::steady_clock::now();
    worker->Start();
    while (CountPackages(worker->PackageDir()) > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t1 = std::chrono::steady_clock::now();
    worker->Stop();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    total += int64_t(packages) * items;
  }
  state.SetItemsProcessed(total);
  state.counters["items_per_package"] = items;
}

BENCHMARK(BM_WorkerItems)->DenseRange(1, 24)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
