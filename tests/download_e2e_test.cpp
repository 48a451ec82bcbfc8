// End-to-end download: the real CDataRecvModule with its unit and threads
// against the test information server on loopback. Login, status, query and
// every product's records downloaded into package files with their "Index";
// compressed variants; a connection dropped in the middle of a record.
#include <gtest/gtest.h>

#include "download/DataRecvModule.h"
#include "download/DownloadTestSupport.h"
#include "download/InfoServer.h"
#include "utilib/IniFile.h"

namespace {

// Lets the receive module download known records from a server in the same process, then compares
// the package files with what was served. RecordText gives the same bytes for the same arguments,
// so it both fills the server and supplies the expected content. Products, records and options are
// set first; then the server starts, its port goes into the server list and the module starts.
// From there the module works on its own threads, so the tests poll the saved Index or the
// server's statistics before they look at files.
std::string RecordText(int product, int serial, size_t size) {
  std::string s("\x01\x02\x03\x04", 4);
  // A size below the length of this prefix does not cut it. The filler after it depends on
  // position and serial, so a lost piece or one from a neighbouring serial changes the content.
  s += "product " + std::to_string(product) + " serial " + std::to_string(serial) + ":";
  while (s.size() < size) s += char('a' + (s.size() * 7 + size_t(serial)) % 26);
  return s;
}

class DownloadE2eTest : public ::testing::Test {
 protected:
  // Writes the whole product file anew, so it belongs before Start; later it would wipe the Index
  // values the module saves there.
  void Enable(std::initializer_list<int> products) {
    std::string text;
    for (int p : products) text += "[PRODUCT" + std::to_string(p) + "]\r\nEnable=1\r\n";
    TTestTree::WriteFile(tree.ProductIni(), text);
  }
  // Each serial has its own length: base size 500 gives 537, 574 and 611 bytes. CheckPackages must
  // get the same base size to rebuild them.
  void Records(int product, int count, size_t size) {
    std::vector<std::string> r;
    for (int s = 1; s <= count; ++s) r.push_back(RecordText(product, s, size + size_t(s) * 37));
    server.SetRecords(product, r);
  }
  std::string Package(int p, int s) const {
    return tree.TempDir() + "P" + std::to_string(p) + "/" + std::to_string(s) + ".dat";
  }
  std::string Index(int p) const {
    return ReadIniText(tree.ProductIni(), ("PRODUCT" + std::to_string(p)).c_str(), "Index", "");
  }
  // A product without a saved Index reads as an empty string, which differs from any count, so the
  // wait goes on.
  bool AllWritten(std::initializer_list<int> products, int count) const {
    for (int p : products)
      if (Index(p) != std::to_string(count)) return false;
    return true;
  }
  // The server comes first because its port is known only once it runs, and the module needs the
  // finished server list and pacing when it starts.
  void Start() {
    ASSERT_GT(server.Start(), 0);
    WriteServerList(tree, server.Port());
    TRecvPacing pacing;
    pacing.logoutWaitMs = 200;
    pacing.refusalSleepMs = 100;
    pacing.busySleepMs = 100;
    pacing.reconnectGapS = 0;
    pacing.queryGapS = 0;  // a new connection asks at once, not up to 30 s later
    module.SetPacing(pacing);
    module.Unit().SetPollMs(2);
    ASSERT_TRUE(module.StartModule());
  }
  void CheckPackages(std::initializer_list<int> products, int count, size_t size) {
    for (int p : products)
      for (int s = 1; s <= count; ++s)
        EXPECT_EQ(TTestTree::ReadFile(Package(p, s)), RecordText(p, s, size + size_t(s) * 37))
            << "product " << p << " serial " << s;
  }

  // Destruction runs backwards: module, server, then tree, so the module is gone before the server
  // and the files it uses.
  TTestTree tree;
  CInfoServer server;
  CDataRecvModule module;
};

TEST_F(DownloadE2eTest, EveryProductIsDownloadedIntoPackageFiles) {
  const auto all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  Enable(all);
  TInfoServerOptions o;
  o.framePayload = 300;
  server.SetOptions(o);
  for (int p : all) Records(p, 3, 500);
  Start();
  EXPECT_TRUE(CInfoServer::WaitUntil([&] { return AllWritten(all, 3); }, 30000));
  CheckPackages(all, 3, 500);
  const TInfoServerStats st = server.Stats();
  EXPECT_EQ(st.logins, 1);
  EXPECT_GE(st.statusReports, 1);
  EXPECT_GE(st.queries, 1);
  // 24 products with 3 records each make 72, so no record was sent twice.
  EXPECT_EQ(st.recordsSent, 72);
  EXPECT_TRUE(module.StopModule());
  EXPECT_TRUE(CInfoServer::WaitUntil([&] { return server.Stats().logouts == 1; }, 2000));
  // Asking on after the last record must not leave a fourth package file.
  for (int p : all) EXPECT_FALSE(TTestTree::Exists(Package(p, 4))) << p;
}

// Each case in its own tree, module and server.
TEST(DownloadE2eCodecs, StoredAndCompressedRecordsAndFrames) {
  // Record and frame compression are separate switches; the package files must come out the same
  // in each combination tried.
  const struct {
    bool records, frames;
  } cases[] = {{false, false}, {true, true}, {false, true}};
  const auto products = {2, 10};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.records << c.frames);
    TTestTree tree;
    CInfoServer srv;
    TInfoServerOptions o;
    o.compressRecords = c.records;
    o.compressFrames = c.frames;
    // A stored record of 3000 bytes fills three frames, so joining frames is tested as well.
    o.framePayload = 1000;
    srv.SetOptions(o);
    for (int p : products) {
      std::vector<std::string> r;
      for (int s = 1; s <= 4; ++s) r.push_back(RecordText(p, s, 3000));
      srv.SetRecords(p, r);
    }
    ASSERT_GT(srv.Start(), 0);
    WriteServerList(tree, srv.Port());
    TTestTree::WriteFile(tree.ProductIni(), "[PRODUCT2]\r\nEnable=1\r\n[PRODUCT10]\r\nEnable=1\r\n");
    CDataRecvModule m;
    TRecvPacing pacing;
    pacing.logoutWaitMs = 100;
    m.SetPacing(pacing);
    m.Unit().SetPollMs(2);
    ASSERT_TRUE(m.StartModule());
    auto index = [&](int p) {
      return ReadIniText(tree.ProductIni(), ("PRODUCT" + std::to_string(p)).c_str(), "Index", "");
    };
    EXPECT_TRUE(CInfoServer::WaitUntil([&] { return index(2) == "4" && index(10) == "4"; }, 20000));
    for (int p : products)
      for (int s = 1; s <= 4; ++s)
        EXPECT_EQ(TTestTree::ReadFile(tree.TempDir() + "P" + std::to_string(p) + "/" +
                                      std::to_string(s) + ".dat"),
                  RecordText(p, s, 3000));
    // Stopped while the server and the tree of this pass still exist.
    m.StopModule();
  }
}

TEST_F(DownloadE2eTest, DropInTheMiddleOfARecordResumesFromTheSavedSerial) {
  Enable({2});
  TInfoServerOptions o;
  o.framePayload = 200;  // stored records of about 5 frames
  o.compressRecords = false;
  server.SetOptions(o);
  Records(2, 8, 800);
  server.DropAfterFrames(2, 4);  // record 4 is cut after 2 of its frames
  Start();
  ASSERT_TRUE(CInfoServer::WaitUntil([&] { return Index(2) == "8"; }, 30000));
  CheckPackages({2}, 8, 800);
  // The first connection and a single reconnect after the drop.
  EXPECT_EQ(server.Stats().connections, 2);
  // After the reconnect, requests go on from the saved serial 3, never from 0.
  std::vector<uint32_t> serials;
  for (const auto& r : server.Requests())
    if (r.product == 2) serials.push_back(r.serial);
  // A request names the last serial already saved: 0 asks for record 1. Serial 3 stands twice
  // because record 4 was asked for, cut off and asked for again.
  const std::vector<uint32_t> expected = {0, 1, 2, 3, 3, 4, 5, 6, 7};
  // Further requests may follow once record 8 is saved, so only the first nine are compared.
  ASSERT_GE(serials.size(), expected.size());
  EXPECT_EQ(std::vector<uint32_t>(serials.begin(), serials.begin() + long(expected.size())), expected);
}

TEST_F(DownloadE2eTest, RefusedLoginIsRetriedAndServerRequestedUploadArrives) {
  Enable({2});
  TInfoServerOptions o;
  o.refuseLogins = true;
  o.refuseReason = "no such client";
  server.SetOptions(o);
  Records(2, 2, 100);
  TTestTree::Mkdirs(tree.Path("inst/sysdata"));
  TTestTree::WriteFile(tree.Path("inst/sysdata/a.tn"), "hello");
  module.Uploader().SetFolder(tree.Path("inst/sysdata/"));
  Start();
  // A second connection shows that the module tried again after the refusal.
  ASSERT_TRUE(CInfoServer::WaitUntil([&] { return server.Stats().connections >= 2; }, 20000));
  EXPECT_NE(AllLogs(tree).find("no such client,登陆失败,断开连接"), std::string::npos);
  o.refuseLogins = false;
  // Changed while the server runs, so one of the module's next attempts gets in without a restart.
  server.SetOptions(o);
  ASSERT_TRUE(CInfoServer::WaitUntil([&] { return Index(2) == "2"; }, 20000));
  // Two other control messages go ahead of the upload request; the module must get past them and
  // still answer it.
  server.SendControl(kSubNoAction);
  server.SendControl(kSubServerBusy);
  server.SendControl(kSubUploadRequest);
  ASSERT_TRUE(CInfoServer::WaitUntil([&] { return server.UploadFrames().size() == 1; }, 20000));
  const TDataFrame up = server.UploadFrames()[0];
  // In an upload frame the serial field holds a length: 88 + 4 + 5 + 5 = 102. The file's content
  // starts at offset 97.
  EXPECT_EQ(uint32_t(up.Head().serial), 88u + 4 + 5 + 5);
  uint32_t crc;
  std::memcpy(&crc, up.Payload(), 4);
  // The first four payload bytes are the checksum of everything behind them.
  EXPECT_EQ(crc, Crc32(up.Payload() + 4, up.PayloadLength() - 4));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(up.Payload()) + 88 + 4 + 5, 5), "hello");
  module.StopModule();
}

}  // namespace
