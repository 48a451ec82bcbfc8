// The real daemon against a hostile server: noise between frames, length
// fields that lie, product numbers that do not exist, frame numbers 0 and
// beyond the count, records too large to expand, names made of "../", dots
// and slashes, truncated items. The program keeps running, logs what it is
// made to log, writes nothing outside its installation and still stores the
// good records that follow.
#include <gtest/gtest.h>

#include "download/HostileFrames.h"
#include "download/InfoServer.h"
#include "tests/support/FaultItems.h"
#include "tests/support/FaultRig.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TItemFields Fields(const std::string& code, const std::string& title, const std::string& data) {
  TItemFields f;
  f.serial = "7";
  f.code = code;
  f.title = title;
  f.data = data;
  f.date1 = f.date2 = FaultToday();
  return f;
}

std::string EtcItem(const std::string& name, const std::string& dir, const std::string& content,
                    int nameLen = -1) {
  return PadField(std::to_string(nameLen < 0 ? int(name.size()) : nameLen), 6) +
         PadField(std::to_string(dir.size()), 6) + name + dir + std::string(12, ' ') + content;
}

struct THostileRecord {
  std::string package;
  bool reported;  // the product logs an error entry for this package
};

TEST(FaultHostile, HostileServerNeitherStopsNorEscapesTheInstallation) {
  TFaultInstall inst;
  TInfoServerOptions options;
  options.framePayload = 1000;
  CInfoServer server(options);
  const std::string dots30 = "../../../../../../../../../../";
  const std::string mixed30 = "..//./..//./..//./..//./..//.";
  const std::string evil = "ESCAPE";

  // Per product: hostile records first, then the good one (its last serial).
  std::map<int, std::vector<THostileRecord>> hostile = {
      {2,
       {{MakePackage({MakeStandardItem(Fields("../../", "../../" + evil, "x"))}), true},
        {MakePackage({MakeStandardItem(Fields("..", "t", "x"))}), true},
        // truncated items: a head cut short, a data length larger than the data
        {MakePackage({MakeStandardItem(Fields("600100", "t", "x")).substr(0, 90),
                      MakeStandardItem(Fields("600101", "t", "x")).substr(0, 124)}),
         false}}},
      {15,
       {{MakePackage({MakeStandardItem(Fields(dots30, "t", "x"), true)}), true},
        {MakePackage({MakeStandardItem(Fields(mixed30, "t", "x"), true)}), true}}},
      {17, {{MakePackage({MakeStandardItem(Fields(dots30, "t", "x"), true)}), true}}},
      {6, {{MakePackage({MakeExtendedItem(Fields("../..", "../" + evil, "x"))}), true}}},
      {11,
       {{MakePackage({MakeStandardItem(Fields("600000", "../../../../" + evil + ".txt", "x"))}), true},
        {MakePackage({MakeStandardItem(Fields("600000", "..", "x"))}), true}}},
      {13,
       {{MakePackage({EtcItem("../../" + evil + ".ini", "\\cfg\\", "x")}), true},
        {MakePackage({EtcItem(evil + "1.ini", "\\..\\..\\..\\" + evil + "\\", "x")}),
         true},
        {MakePackage({EtcItem(evil + "2.ini", "\\cfg\\", "x", 999)}), true}}},
      {4,
       {{MakePackage({MakeStandardItem(Fields("600000", "t", "0../../ 01" + FaultToday()))}), true}}},
  };
  std::map<int, TFaultRecord> good;
  std::vector<int> products = {3, 5};
  for (auto& [p, records] : hostile) {
    std::vector<std::string> packages;
    for (const auto& r : records) packages.push_back(r.package);
    good[p] = FaultRecordFor(p, int(records.size()) + 1);
    packages.push_back(good[p].package);
    server.SetRecords(p, packages);
    products.push_back(p);
  }
  // Product 3: a record that expands beyond the limit, then frame-level noise
  // in front of its good record.
  std::string huge = std::string("\x01\x02\x03\x04", 4);
  huge.resize(5u << 20, 'z');
  server.AddRecord(3, huge);
  good[3] = FaultRecordFor(3, 2);
  server.AddRecord(3, good[3].package);
  const std::vector<uint8_t> item = Bytes(good[3].package);
  server.InjectBeforeRecord(
      3, 2,
      Join({HostileGarbage(300, 1),
            HostileFrame(kTypeProductData, 3, 1, 1, 2, {}, 5000),   // length above 4096
            HostileGarbage(50, 2),
            HostileFrame(kTypeProductData, 3, 1, 1, 2, std::vector<uint8_t>(4090, 'q')),  // too long
            HostileRecordFrame(0, 1, 1, 2, item), HostileRecordFrame(27, 1, 1, 2, item),
            HostileRecordFrame(200, 1, 1, 2, item),
            HostileRecordFrame(3, 2, 0, 2, item),     // frame number 0
            HostileRecordFrame(3, 2, 3, 2, item),     // beyond the count
            HostileRecordFrame(3, 1300, 1250, 2, item),  // beyond 1200 frames
            HostileGarbage(77, 3)}));
  // Product 5 stays clean, so the express gate opens for product 15.
  good[5] = FaultRecordFor(5, 1);
  server.SetRecords(5, {good[5].package});

  ASSERT_GT(server.Start(), 0);
  inst.WriteConfig(server.Port());
  inst.EnableProducts(products);
  const auto outsideBefore = FaultSnapshot(inst.Outer(), "nest/inst");

  ASSERT_GT(inst.Start(), 0);
  auto findex = [&](int p) {
    const TFaultIni ini = ParseFaultIni(TTestTree::ReadFile(inst.ProductIni()));
    auto s = ini.sections.find("PRODUCT" + std::to_string(p));
    if (s == ini.sections.end() || !s->second.count("Findex")) return -1L;
    return FaultNumber(s->second.at("Findex"));
  };
  auto lastSerial = [&](int p) { return long(server.RecordCount(p)); };
  const bool done = FaultWaitUntil(
      [&] {
        for (int p : products)
          if (findex(p) != lastSerial(p)) return false;
        return true;
      },
      30000);
  EXPECT_TRUE(done) << TTestTree::ReadFile(inst.ProductIni());
  EXPECT_TRUE(inst.Alive());
  const auto tree = FaultReadDataTree(inst.Root());
  const std::string logs = inst.AllLogs();
  inst.Kill();

  EXPECT_FALSE(inst.SanitizerReported()) << inst.DaemonOutput();
  // The good records arrived.
  for (const auto& [p, r] : good) EXPECT_TRUE(FaultTraceFound(tree, r)) << "product " << p;
  // Each problem the program reports is in its logs.
  for (const char* text : {"接收到错误的产品数据包[00]", "接收到错误的产品数据包[1B]",
                           "接收到错误的产品数据包[C8]", "产品[3]-记录号[2]帧序号错误",
                           "产品[3]-记录号[1]解压缩失败", "帧长度超出范围,丢弃"})
    EXPECT_NE(logs.find(text), std::string::npos) << text;
  for (const auto& [p, records] : hostile)
    for (size_t i = 0; i < records.size(); ++i)
      if (records[i].reported) {
        const std::string entry = "P" + std::to_string(p) + "/" + std::to_string(i + 1) + ".dat -1000";
        EXPECT_NE(logs.find(entry), std::string::npos) << entry;
      }
  // Nothing was written outside the installation, and no hostile name made it
  // into the installation either.
  EXPECT_EQ(FaultSnapshot(inst.Outer(), "nest/inst"), outsideBefore);
  for (const auto& [rel, size] : FaultSnapshot(inst.Root())) {
    (void)size;
    const std::string base = rel.substr(rel.find_last_of('/', rel.size() - 2) + 1);
    EXPECT_EQ(rel.find(evil), std::string::npos) << rel;
    EXPECT_NE(base.front(), '.') << rel;
  }
}

}  // namespace
