// Catch-up rate of the download path on loopback: the real CDataRecvModule
// against the test information server, counting records per second until
// every package file is written. One product with 5000 one-frame records,
// and all 24 products with 500 records each; with the unit's default 50 ms
// poll step and with a 1 ms step.
#include <benchmark/benchmark.h>

#include "download/DataRecvModule.h"
#include "download/DownloadTestSupport.h"
#include "download/InfoServer.h"
#include "utilib/IniFile.h"

namespace {

void CatchUp(benchmark::State& state, int products, int records, int pollMs) {
  for (auto _ : state) {
    state.PauseTiming();
    TTestTree tree;
    CInfoServer server;
    std::string settings;
    for (int p = 1; p <= products; ++p) {
      settings += "[PRODUCT" + std::to_string(p) + "]\r\nEnable=1\r\n";
      std::vector<std::string> r;
      for (int s = 1; s <= records; ++s)
        r.push_back(std::string("\x01\x02\x03\x04", 4) + "record " + std::to_string(s));
      server.SetRecords(p, r);
    }
    TTestTree::WriteFile(tree.ProductIni(), settings);
    server.Start();
    WriteServerList(tree, server.Port());
    CDataRecvModule module;
    TRecvPacing pacing;
    pacing.logoutWaitMs = 0;
    module.SetPacing(pacing);
    module.Unit().SetPollMs(pollMs);
    const std::string last = std::to_string(records);
    state.ResumeTiming();
    module.StartModule();
    bool done = CInfoServer::WaitUntil(
        [&] {
          for (int p = 1; p <= products; ++p)
            if (ReadIniText(tree.ProductIni(), ("PRODUCT" + std::to_string(p)).c_str(), "Index",
                            "") != last)
              return false;
          return true;
        },
        600000);
    state.PauseTiming();
    if (!done) state.SkipWithError("not every record arrived");
    module.StopModule();
    server.Stop();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(products) * records);
}

void BM_OneProduct5000(benchmark::State& s) { CatchUp(s, 1, 5000, int(s.range(0))); }
void BM_AllProducts500(benchmark::State& s) { CatchUp(s, 24, 500, int(s.range(0))); }

BENCHMARK(BM_OneProduct5000)->Arg(50)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_AllProducts500)->Arg(50)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
