// The real daemon with its data tree on a full disk (a small tmpfs) and on a
// read-only mount, each in a private mount namespace: it logs the failures,
// keeps running, finishes its packages, never leaves an index entry pointing
// past the text written and never leaves a settings file cut short.
#include <gtest/gtest.h>

#include <fstream>

#include "download/InfoServer.h"
#include "product/IndexFormat.h"
#include "tests/support/FaultItems.h"
#include "tests/support/FaultRig.h"

namespace {

bool CanUseMountNamespaces() {
  if (geteuid() != 0) return false;
  return system("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt 2>/dev/null || "
                "mount -t tmpfs -o size=64k tmpfs /tmp' >/dev/null 2>&1") == 0;
}

// Every index file of the tree (files starting with the index signature):
// each entry in use lies within its text file. Returns the problems.
std::string CheckIndexes(const std::map<std::string, std::string>& tree) {
  std::string problems;
  for (const auto& [rel, bytes] : tree) {
    if (bytes.size() < kIndexHeadSize || bytes.compare(0, 8, "TESSARON") != 0) continue;
    const std::string dir = rel.substr(0, rel.rfind('/') + 1);
    for (size_t off = kIndexHeadSize; off + kIndexItemSize <= bytes.size(); off += kIndexItemSize) {
      TIndexItem e;
      memcpy(&e, bytes.data() + off, sizeof e);
      if (e.DataLen == 0) continue;
      const std::string name(e.FileName, strnlen(e.FileName, sizeof e.FileName));
      auto text = tree.find(dir + name);
      const size_t size = text == tree.end() ? 0 : text->second.size();
      if (e.Offset < 0 || e.DataLen < 0 || size_t(e.Offset) + size_t(e.DataLen) > size)
        problems += rel + ": entry at " + std::to_string(e.Offset) + "+" + std::to_string(e.DataLen) +
                    " beyond " + name + " (" + std::to_string(size) + " bytes)\n";
    }
  }
  return problems;
}

std::string Column(int number, const std::string& name) {
  TItemFields f;
  f.date1 = f.date2 = FaultToday();
  const std::string column = FaultDigits(number, 2) + PadField(name, 16);
  return MakePackage({MakeStandardItem(f).substr(0, 113) + PadField(std::to_string(column.size()), 12) + column});
}

std::string Info1Text(int serial, size_t size) {
  TItemFields f;
  f.serial = std::to_string(serial);
  f.date1 = f.date2 = FaultToday();
  f.data = std::string(size, char('a' + serial % 26));
  return MakePackage({MakeExtendedItem(f)});
}

long Findex(const TFaultInstall& inst, int p) {
  const TFaultIni ini = ParseFaultIni(TTestTree::ReadFile(inst.ProductIni()));
  auto s = ini.sections.find("PRODUCT" + std::to_string(p));
  if (s == ini.sections.end() || !s->second.count("Findex")) return -1;
  return FaultNumber(s->second.at("Findex"));
}

class FaultDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanUseMountNamespaces()) GTEST_SKIP() << "needs root and unshare -m with tmpfs mounts";
    ASSERT_GT(server.Start(), 0);
    inst.WriteConfig(server.Port());
    inst.EnableProducts({6, 10});
  }
  // The daemon inside its own mount namespace, after `mount` ran there.
  pid_t StartIn(const std::string& mount) {
    return inst.Start({"unshare", "-m", "sh", "-c", mount + " && exec \"$0\""});
  }
  bool WaitFindex(long six, long ten) {
    return FaultWaitUntil([&] { return Findex(inst, 6) == six && Findex(inst, 10) == ten; }, 25000);
  }
  std::string Menu() const { return inst.MainDir() + "sysdata/kfinfo/zxmenu.ini"; }

  TFaultInstall inst;
  CInfoServer server;
};

TEST_F(FaultDisk, FullDiskKeepsIndexesConsistentAndSettingsWhole) {
  server.SetRecords(6, {Info1Text(1, 2000)});
  server.SetRecords(10, {Column(1, "first")});
  ASSERT_GT(StartIn("mount -t tmpfs -o size=256k tmpfs '" + inst.MainDir() + "'"), 0);
  ASSERT_TRUE(WaitFindex(1, 1)) << TTestTree::ReadFile(inst.ProductIni());
  const std::string menuBefore = TTestTree::ReadFile(inst.SeenByDaemon(Menu()));
  ASSERT_NE(menuBefore.find("first"), std::string::npos);

  // Fill the disk to the last byte.
  {
    std::ofstream fill(inst.SeenByDaemon(inst.MainDir() + "filler"), std::ios::binary);
    const std::string chunk(4096, 'f');
    for (int i = 0; i < 200 && fill.write(chunk.data(), chunk.size()); ++i) fill.flush();
  }
  {
    std::ofstream fill(inst.SeenByDaemon(inst.MainDir() + "filler2"), std::ios::binary);
    for (int i = 0; i < 4096 && fill.put('f'); ++i) fill.flush();
  }
  for (int s = 2; s <= 4; ++s) server.AddRecord(6, Info1Text(s, 30000));
  server.AddRecord(10, Column(2, "second"));
  EXPECT_TRUE(WaitFindex(4, 2)) << TTestTree::ReadFile(inst.ProductIni());
  EXPECT_TRUE(inst.Alive());
  const auto tree = FaultReadTree(inst.SeenByDaemon(inst.MainDir()));
  const std::string menuAfter = TTestTree::ReadFile(inst.SeenByDaemon(Menu()));
  inst.Kill();

  EXPECT_FALSE(inst.SanitizerReported()) << inst.DaemonOutput();
  EXPECT_EQ(CheckIndexes(tree), "");
  EXPECT_EQ(menuAfter, menuBefore);  // never cut short: the old menu stays whole
  const std::string logs = inst.AllLogs();
  for (const char* entry : {"P6/2.dat -1000", "P10/2.dat -1000"})
    EXPECT_NE(logs.find(entry), std::string::npos) << entry << "\n" << logs.substr(0, 2000);
}

TEST_F(FaultDisk, ReadOnlyDataTreeChangesNothingAndLogsEachFailure) {
  // An existing tree: the menu, and product 6's directory with a text pair.
  server.SetRecords(6, {Info1Text(1, 2000)});
  server.SetRecords(10, {Column(1, "first")});
  ASSERT_GT(inst.Start(), 0);  // first a normal run fills the tree
  ASSERT_TRUE(WaitFindex(1, 1)) << TTestTree::ReadFile(inst.ProductIni());
  inst.Kill();
  const auto before = FaultReadTree(inst.MainDir());

  for (int s = 2; s <= 3; ++s) server.AddRecord(6, Info1Text(s, 3000));
  server.AddRecord(10, Column(2, "second"));
  const std::string dir = "'" + inst.MainDir() + "'";
  ASSERT_GT(StartIn("mount --bind " + dir + " " + dir + " && mount -o remount,ro,bind " + dir), 0);
  EXPECT_TRUE(WaitFindex(3, 2)) << TTestTree::ReadFile(inst.ProductIni());
  EXPECT_TRUE(inst.Alive());
  inst.Kill();

  const auto after = FaultReadTree(inst.MainDir());
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(after == before) << "the read-only tree changed";
  EXPECT_FALSE(inst.SanitizerReported()) << inst.DaemonOutput();
  EXPECT_EQ(CheckIndexes(after), "");
  const std::string logs = inst.AllLogs();
  for (const char* entry : {"P6/2.dat -1000", "P6/3.dat -1000", "P10/2.dat -1000"})
    EXPECT_NE(logs.find(entry), std::string::npos) << entry;
}

}  // namespace
