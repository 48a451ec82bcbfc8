// kill -9 of the real daemon at random moments of a catch-up of all 24
// products, restarted each time against the same server: in the end every
// record's effect is in the data tree, the product settings file is whole and
// its serials are sane, and the temporary root holds nothing but whole
// packages.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "download/InfoServer.h"
#include "tests/support/FaultItems.h"
#include "tests/support/FaultRig.h"

namespace {

const std::string kMarker("\x01\x02\x03\x04", 4);

int EnvInt(const char* name, int fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

// The product settings file as a reader sees it, at any moment: well formed,
// every product's section with Enable=1, "Index" and "Findex" (when present)
// decimal and within the server's serials. Returns the problems found.
std::string CheckProductIni(const std::string& text, int lastSerial, bool final) {
  std::string problems;
  const TFaultIni ini = ParseFaultIni(text);
  if (!ini.wellFormed) problems += "not well formed: " + ini.problem + "\n";
  for (int p = 1; p <= kProductCount; ++p) {
    const std::string name = "PRODUCT" + std::to_string(p);
    auto it = ini.sections.find(name);
    if (it == ini.sections.end()) {
      problems += name + " missing\n";
      continue;
    }
    const auto& keys = it->second;
    auto get = [&](const char* k) {
      auto kv = keys.find(k);
      return kv == keys.end() ? std::string() : kv->second;
    };
    if (get("Enable") != "1") problems += name + " Enable='" + get("Enable") + "'\n";
    const bool hasIndex = keys.count("Index") != 0, hasFindex = keys.count("Findex") != 0;
    const long index = hasIndex ? FaultNumber(get("Index")) : 0;
    const long findex = hasFindex ? FaultNumber(get("Findex")) : 0;
    if (index < 0 || index > lastSerial) problems += name + " Index='" + get("Index") + "'\n";
    if (findex < 0 || findex > lastSerial) problems += name + " Findex='" + get("Findex") + "'\n";
    if (final && !(hasIndex && hasFindex && findex <= index && index == lastSerial))
      problems += name + " final Index='" + get("Index") + "' Findex='" + get("Findex") + "'\n";
  }
  return problems;
}

// What the temporary root holds beyond whole packages: files that are not
// "P<n>/<serial>.dat", and packages that do not start with the marker.
std::string CheckTempRoot(const std::string& temp) {
  std::string problems;
  for (const auto& [rel, size] : FaultSnapshot(temp)) {
    if (rel.back() == '/') continue;
    const size_t slash = rel.find('/');
    const std::string dir = rel.substr(0, slash), file = slash == std::string::npos ? "" : rel.substr(slash + 1);
    const bool packageName = dir.size() >= 2 && dir[0] == 'P' && FaultNumber(dir.substr(1)) >= 1 &&
                             file.size() > 4 && file.compare(file.size() - 4, 4, ".dat") == 0 &&
                             FaultNumber(file.substr(0, file.size() - 4)) >= 0;
    if (!packageName) {
      problems += "leftover " + rel + "\n";
      continue;
    }
    const std::string bytes = TTestTree::ReadFile(temp + rel);
    if (bytes.compare(0, 4, kMarker) != 0) problems += "half-written package " + rel + "\n";
  }
  return problems;
}

bool AllFinished(const TFaultInstall& inst, int last) {
  const TFaultIni ini = ParseFaultIni(TTestTree::ReadFile(inst.ProductIni()));
  for (int p = 1; p <= kProductCount; ++p) {
    auto it = ini.sections.find("PRODUCT" + std::to_string(p));
    if (it == ini.sections.end()) return false;
    auto f = it->second.find("Findex");
    if (f == it->second.end() || FaultNumber(f->second) != last) return false;
  }
  return true;
}

TEST(FaultKill, RandomKillsDuringCatchUpLoseNoRecordAndDamageNoFile) {
  const int records = EnvInt("DV_FAULT_RECORDS", 5);
  const int kills = EnvInt("DV_FAULT_KILLS", 50);
  const unsigned seed = unsigned(EnvInt("DV_FAULT_SEED", int(time(nullptr))));
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);

  TFaultInstall inst;
  TInfoServerOptions options;
  options.framePayload = 200;  // records of two or three frames: kills land inside records too
  CInfoServer server(options);
  std::vector<int> all;
  std::vector<std::vector<TFaultRecord>> expected(kProductCount + 1);
  for (int p = 1; p <= kProductCount; ++p) {
    all.push_back(p);
    std::vector<std::string> packages;
    for (int s = 1; s <= records; ++s) {
      expected[p].push_back(FaultRecordFor(p, s));
      packages.push_back(expected[p].back().package);
    }
    server.SetRecords(p, packages);
  }
  ASSERT_GT(server.Start(), 0);
  inst.WriteConfig(server.Port());
  inst.EnableProducts(all);

  const int64_t begin = FaultNowMs();
  std::uniform_int_distribution<int> delay(0, 600);
  for (int k = 0; k < kills; ++k) {
    ASSERT_GT(inst.Start(), 0) << "restart " << k;
    usleep(useconds_t(delay(rng)) * 1000);
    inst.Kill();
    const std::string problems = CheckProductIni(TTestTree::ReadFile(inst.ProductIni()), records, false);
    ASSERT_EQ(problems, "") << "after kill " << k;
  }
  const int64_t killPhase = FaultNowMs() - begin;

  // The last run finishes the catch-up.
  ASSERT_GT(inst.Start(), 0);
  const bool finished = FaultWaitUntil(
      [&] {
        if (!AllFinished(inst, records)) return false;
        for (const auto& [rel, size] : FaultSnapshot(inst.TempDir()))
          if (rel.back() != '/') return false;
        return true;
      },
      30000);
  const auto tree = FaultReadDataTree(inst.Root());
  inst.Kill();
  RecordProperty("kill_phase_ms", int(killPhase));
  EXPECT_TRUE(finished) << TTestTree::ReadFile(inst.ProductIni());

  EXPECT_EQ(CheckProductIni(TTestTree::ReadFile(inst.ProductIni()), records, true), "");
  for (int p = 1; p <= kProductCount; ++p)
    for (int s = 1; s <= records; ++s)
      EXPECT_TRUE(FaultTraceFound(tree, expected[p][size_t(s - 1)]))
          << "product " << p << " record " << s << " (" << expected[p][size_t(s - 1)].content << ")";
  EXPECT_EQ(CheckTempRoot(inst.TempDir()), "");
  // No replacement of the settings file left behind by a kill (the next start
  // removes those of dead runs). In the data tree such a piece is only
  // garbage under a name no reader looks for; it is counted, not failed.
  int dataLeftovers = 0;
  for (const auto& [rel, size] : FaultSnapshot(inst.Root())) {
    (void)size;
    const bool piece = rel.find(".tmp") != std::string::npos || rel.find(".part") != std::string::npos;
    if (piece && rel.rfind("main/", 0) != 0 && rel.rfind("sysdata/", 0) != 0) ADD_FAILURE() << rel;
    dataLeftovers += piece ? 1 : 0;
  }
  RecordProperty("data_tree_leftovers", dataLeftovers);
  EXPECT_FALSE(inst.SanitizerReported()) << inst.DaemonOutput();
  // The server kept serving: one connection per run.
  EXPECT_GE(server.Stats().connections, kills / 2);
}

}  // namespace
