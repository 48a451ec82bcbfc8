// Resource use of the real program running as a daemon in a throw-away
// installation tree, fed by an in-process CInfoServer on loopback:
//  - idle: all 24 products enabled and already caught up (the product
//    settings file holds the server's newest serial as "Index" and "Findex"),
//    resident size and CPU time over a window after start;
//  - catch-up: all 24 products (or one) enabled with nothing downloaded;
//    records per second until every "Index" is the newest serial, items
//    processed until every "Findex" is, and the peak resident size (VmHWM).
// Figures come from /proc/<pid>/status (VmRSS, VmHWM, Threads), /proc/<pid>/stat
// (utime + stime) and /proc/<pid>/task/*/schedstat (run time in ns) of the
// daemon, whose pid is read from its lock file.
//
// Environment: DV_DAEMON_BINARY (default: "dovizovu" beside this program),
// DV_IDLE_SECONDS (idle window, default 60), DV_KEEP_TREE (keep the tree).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "download/InfoServer.h"
#include "bench/BenchItems.h"
#include "tests/support/TestTree.h"
#include "utilib/IniFile.h"

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string DaemonBinary() {
  const char* env = getenv("DV_DAEMON_BINARY");
  if (env && *env) return env;
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "dovizovu";
  std::string self(buf, size_t(n));
  return self.substr(0, self.rfind('/') + 1) + "dovizovu";
}

// ---- package contents -------------------------------------------------------



std::string ProductRecord(int product, int serial, int items, size_t dataSize) {
  const std::string marker("\x01\x02\x03\x04", 4);
  std::string s = marker;
  for (int k = 0; k < items; ++k) {
    if (k) s += marker;
    s += BenchItem(product, serial, k, dataSize);
  }
  return s;
}

// ---- the installation tree and the daemon ----------------------------------

struct TProcSample {
  long rssKb = -1, hwmKb = -1, threads = -1;
  long ticks = -1;        // utime + stime
  int64_t runNs = -1;     // sum of the threads' schedstat run times
  int64_t switches = -1;  // voluntary + involuntary context switches, all threads
};

class TDaemonTree {
 public:
  TDaemonTree() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dvdaemon.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    root_ = mkdtemp(buf.data()) ? buf.data() : "";
    for (const char* d : {"bin", "inst/run", "main", "temp", "Share/ZA018001/sysdata/kfinfo",
                          "Log/SA018003"})
      TTestTree::Mkdirs(root_ + "/" + d);
    if (symlink(DaemonBinary().c_str(), (root_ + "/bin/dovizovu").c_str()) != 0) perror("symlink");
    TTestTree::WriteFile(Cwd() + "dvf10.ini",
                         "[PRODUCTMAIN]\r\nmlpath=" + root_ + "/main/\r\ntemppath=" + root_ +
                             "/temp/\r\nTempPath=" + root_ + "/temp/\r\n[INFO]\r\nCLIENT=1\r\n");
  }
  ~TDaemonTree() {
    Kill();
    if (!root_.empty() && getenv("DV_KEEP_TREE") == nullptr)
      (void)!system(("rm -rf '" + root_ + "'").c_str());
  }
  std::string Cwd() const { return root_ + "/inst/run/"; }
  std::string ProductIni() const { return root_ + "/bin/../Share/ZA018001/sysdata/kfinfo/product.ini"; }
  std::string LockFile() const { return root_ + "/bin/../Share/ZA018001/dovizovu.lck"; }
  void WriteServerList(int port) const {
    TTestTree::WriteFile(Cwd() + "srvlist.ini", "[FIRST_SERVER]\r\nSERVERIP=127.0.0.1\r\nSERVERPORT=" +
                                                    std::to_string(port) + "\r\n");
  }
  std::string Key(int p, const char* key) const {
    return ReadIniText(ProductIni(), ("PRODUCT" + std::to_string(p)).c_str(), key, "");
  }

  // Runs <root>/bin/dovizovu (daemon mode) from <root>/inst/run; the daemon's
  // pid from the lock file, or -1.
  pid_t Start() {
    const std::string bin = root_ + "/bin/dovizovu";
    pid_t parent = fork();
    if (parent == 0) {
      setenv("DV_NO_CLEAR", "1", 1);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(Cwd().c_str()) != 0) _exit(120);
      execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
      _exit(121);
    }
    int status = 0;
    waitpid(parent, &status, 0);
    const int64_t deadline = NowMs() + 20000;
    while (NowMs() < deadline) {
      pid_t pid = pid_t(atoi(TTestTree::ReadFile(LockFile()).c_str()));
      if (pid > 0 && InTree(pid)) return pid_ = pid;
      usleep(5000);
    }
    return -1;
  }
  void Kill() {
    if (pid_ > 0 && InTree(pid_)) kill(pid_, SIGKILL);
    pid_ = -1;
  }
  pid_t Pid() const { return pid_; }

  TProcSample Sample() const {
    TProcSample s;
    if (pid_ <= 0) return s;
    const std::string base = "/proc/" + std::to_string(pid_);
    const std::string status = TTestTree::ReadFile(base + "/status");
    auto field = [&](const char* name) {
      size_t at = status.find(name);
      return at == std::string::npos ? -1L : atol(status.c_str() + at + strlen(name));
    };
    s.rssKb = field("VmRSS:");
    s.hwmKb = field("VmHWM:");
    s.threads = field("Threads:");
    const std::string stat = TTestTree::ReadFile(base + "/stat");
    size_t close = stat.rfind(')');
    if (close != std::string::npos) {
      // Fields after the command: state is field 3; utime 14, stime 15.
      std::vector<std::string> f;
      size_t i = close + 2;
      while (i < stat.size()) {
        size_t j = stat.find(' ', i);
        if (j == std::string::npos) j = stat.size();
        f.push_back(stat.substr(i, j - i));
        i = j + 1;
      }
      if (f.size() > 12) s.ticks = atol(f[11].c_str()) + atol(f[12].c_str());
    }
    if (DIR* d = opendir((base + "/task").c_str())) {
      s.runNs = 0;
      s.switches = 0;
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = base + "/task/" + e->d_name;
        s.runNs += atoll(TTestTree::ReadFile(task + "/schedstat").c_str());
        const std::string st = TTestTree::ReadFile(task + "/status");
        for (const char* k : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
          size_t at = st.find(k);
          if (at != std::string::npos) s.switches += atoll(st.c_str() + at + strlen(k));
        }
      }
      closedir(d);
    }
    return s;
  }

 private:
  bool InTree(pid_t pid) const {
    char cwd[PATH_MAX];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), cwd, sizeof cwd - 1);
    return n > 0 && std::string(cwd, size_t(n)).rfind(root_ + "/", 0) == 0;
  }
  std::string root_;
  pid_t pid_ = -1;
};

bool WaitFor(const std::function<bool()>& pred, int ms, int stepMs = 20) {
  const int64_t deadline = NowMs() + ms;
  while (NowMs() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
  return pred();
}

void Report(benchmark::State& state, const char* prefix, const TProcSample& s) {
  std::string p(prefix);
  state.counters[p + "RSS_MB"] = double(s.rssKb) / 1024.0;
  state.counters[p + "HWM_MB"] = double(s.hwmKb) / 1024.0;
  state.counters[p + "threads"] = double(s.threads);
}

// ---- idle -------------------------------------------------------------------

// All 24 enabled and caught up; measure over the idle window, starting
// `settleS` seconds after the first query reply.
void BM_DaemonIdle24(benchmark::State& state) {
  const char* env = getenv("DV_IDLE_SECONDS");
  const int windowS = env && atoi(env) > 0 ? atoi(env) : 60;
  const int records = 5;
  for (auto _ : state) {
    TDaemonTree tree;
    CInfoServer server;
    std::string settings;
    for (int p = 1; p <= 24; ++p) {
      std::vector<std::string> r;
      for (int s = 1; s <= records; ++s) r.push_back(ProductRecord(p, s, 2, 500));
      server.SetRecords(p, r);
      settings += "[PRODUCT" + std::to_string(p) + "]\r\nEnable=1\r\nIndex=" +
                  std::to_string(records) + "\r\nFindex=" + std::to_string(records) + "\r\n";
    }
    TTestTree::WriteFile(tree.ProductIni(), settings);
    if (server.Start() <= 0) {
      state.SkipWithError("server did not start");
      break;
    }
    tree.WriteServerList(server.Port());
    if (tree.Start() <= 0) {
      state.SkipWithError("daemon did not start");
      break;
    }
    if (!WaitFor([&] { return server.Stats().queries >= 1; }, 20000)) {
      state.SkipWithError("no query from the daemon");
      break;
    }
    // Let the first cycle (one request per product, answered empty) pass.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const TInfoServerStats before = server.Stats();
    const TProcSample a = tree.Sample();
    const int64_t t0 = NowMs();
    std::this_thread::sleep_for(std::chrono::seconds(windowS));
    const TProcSample b = tree.Sample();
    const double wallS = double(NowMs() - t0) / 1000.0;
    const TInfoServerStats after = server.Stats();
    state.counters["window_s"] = wallS;
    state.counters["cpu_pct_ticks"] = 100.0 * double(b.ticks - a.ticks) / double(sysconf(_SC_CLK_TCK)) / wallS;
    state.counters["cpu_pct_sched"] = 100.0 * double(b.runNs - a.runNs) / 1e9 / wallS;
    state.counters["wakeups_per_s"] = double(b.switches - a.switches) / wallS;
    state.counters["requests"] = double(after.requests - before.requests);
    state.counters["records_sent"] = double(after.recordsSent);
    Report(state, "", b);
    tree.Kill();
    server.Stop();
  }
}
BENCHMARK(BM_DaemonIdle24)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- catch-up ---------------------------------------------------------------

// `products` enabled (1..products, or product 2 alone when products is 1),
// `records` records of `items` items of `dataSize` bytes each. Times until
// every "Index" (downloaded) and every "Findex" (processed) reaches the newest
// serial; VmHWM at the end; then the resident size once idle again.
void CatchUp(benchmark::State& state, int products, int records, int items, size_t dataSize) {
  for (auto _ : state) {
    TDaemonTree tree;
    CInfoServer server;
    std::vector<int> list;
    if (products == 1)
      list.push_back(2);
    else
      for (int p = 1; p <= products; ++p) list.push_back(p);
    std::string settings;
    size_t bytes = 0;
    for (int p : list) {
      std::vector<std::string> r;
      for (int s = 1; s <= records; ++s) {
        r.push_back(ProductRecord(p, s, items, dataSize));
        bytes += r.back().size();
      }
      server.SetRecords(p, r);
      settings += "[PRODUCT" + std::to_string(p) + "]\r\nEnable=1\r\n";
    }
    TTestTree::WriteFile(tree.ProductIni(), settings);
    if (server.Start() <= 0) {
      state.SkipWithError("server did not start");
      break;
    }
    tree.WriteServerList(server.Port());
    const std::string last = std::to_string(records);
    auto all = [&](const char* key) {
      for (int p : list)
        if (tree.Key(p, key) != last) return false;
      return true;
    };
    const int64_t t0 = NowMs();
    if (tree.Start() <= 0) {
      state.SkipWithError("daemon did not start");
      break;
    }
    long peakRss = 0;
    auto sampleRss = [&] {
      TProcSample s = tree.Sample();
      if (s.rssKb > peakRss) peakRss = s.rssKb;
    };
    bool downloaded = WaitFor([&] { sampleRss(); return all("Index"); }, 600000, 20);
    const int64_t tDown = NowMs();
    const TProcSample atDown = tree.Sample();
    bool processed = downloaded && WaitFor([&] { sampleRss(); return all("Findex"); }, 1200000, 50);
    const int64_t tDone = NowMs();
    const TProcSample end = tree.Sample();
    if (!downloaded || !processed) state.SkipWithError("catch-up did not finish");
    const double downS = double(tDown - t0) / 1000.0;
    const double doneS = double(tDone - t0) / 1000.0;
    const double n = double(list.size()) * records;
    state.counters["records"] = n;
    state.counters["record_KB"] = double(bytes) / n / 1024.0;
    state.counters["download_s"] = downS;
    state.counters["records_per_s"] = n / downS;
    state.counters["processed_s"] = doneS;
    state.counters["items_per_s"] = n * items / doneS;
    state.counters["cpu_s"] = double(end.ticks) / double(sysconf(_SC_CLK_TCK));
    state.counters["RSS_at_download_MB"] = double(atDown.rssKb) / 1024.0;
    state.counters["HWM_at_download_MB"] = double(atDown.hwmKb) / 1024.0;
    state.counters["peak_RSS_MB_sampled"] = double(peakRss) / 1024.0;
    Report(state, "end_", end);
    // Idle again after the catch-up: resident size 10 s later.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    state.counters["after_RSS_MB"] = double(tree.Sample().rssKb) / 1024.0;
    tree.Kill();
    server.Stop();
  }
}

// Typical: 24 products x 20 records of 5 items of 2000 bytes (about 10 KB).
void BM_DaemonCatchUp24(benchmark::State& s) { CatchUp(s, 24, 20, 5, 2000); }
// Large records: 24 products x 3 records of 4 items of 256 KB (about 1 MB).
void BM_DaemonCatchUp24Large(benchmark::State& s) { CatchUp(s, 24, 3, 4, 256 * 1024); }
// Near the package limit: 24 products x 2 records of 12 items of 256 KB
// (about 3 MB each, under the 3,210,240-byte package buffer).
void BM_DaemonCatchUp24Max(benchmark::State& s) { CatchUp(s, 24, 2, 12, 256 * 1024 - 200); }
// One product (2), 300 records of one 500-byte item.
void BM_DaemonCatchUp1(benchmark::State& s) { CatchUp(s, 1, 300, 1, 500); }

BENCHMARK(BM_DaemonCatchUp24)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DaemonCatchUp24Large)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DaemonCatchUp24Max)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_DaemonCatchUp1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
