// Whole-program tests of the connection's life: the real binary against an
// in-test information server. A refused login, a link cut in the middle of a
// record, a restart that goes on from the saved serials, and a second
// instance refused while a daemon downloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/InfoServer.h"
#include "tests/support/E2eInstall.h"

namespace {

std::string ReportItem(const std::string& serial, const std::string& title, const std::string& data) {
  TItemFields f;
  f.serial = serial;
  f.date1 = f.date2 = E2eToday();
  f.title = title;
  f.data = data;
  return MakePackage({MakeStandardItem(f)});
}

// A column item of product 14 (market '3', column "01").
std::string ColumnItem(int n) {
  TItemFields f;
  f.serial = std::to_string(1400 + n);
  f.market = '3';
  f.code = "00700";
  f.titleId = "01";
  f.date1 = f.date2 = E2eToday();
  f.time1 = f.time2 = "0930" + std::string(n < 10 ? "0" : "") + std::to_string(n);
  f.title = "column " + std::to_string(n);
  f.data = "column text " + std::to_string(n);
  return MakePackage({MakeStandardItem(f)});
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<uint32_t> RequestsOf(const CInfoServer& server, int product, size_t from = 0) {
  std::vector<uint32_t> out;
  const auto all = server.Requests();
  for (size_t i = from; i < all.size(); ++i)
    if (all[i].product == product) out.push_back(all[i].serial);
  return out;
}

// The server refuses the login (for every client, or for a wrong password):
// the reason is logged, nothing is asked for and nothing is written.
void CheckRefusal(bool refuseAll, const std::string& password, const std::string& reason) {
  TE2eInstall inst;
  ASSERT_TRUE(inst.Ok());
  TInfoServerOptions o;
  o.acceptClientNo = 12345;
  o.acceptPassword = "secret";
  o.refuseLogins = refuseAll;
  o.refuseReason = reason;
  CInfoServer server(o);
  server.SetRecords(11, {ReportItem("1", "a.txt", "content")});
  ASSERT_GT(server.Start(), 0);
  inst.WriteServerList(server.Port());
  inst.WriteSettings(12345, password);
  inst.EnableProducts({11});

  TE2eRun run(inst);
  ASSERT_TRUE(run.StartConsole());
  const std::string line = reason + ",登陆失败,断开连接";
  // Each refusal is logged after the client's 2 s pause and its disconnect.
  // The first loss of the link since the start is reconnected at once (no
  // session ran yet), the next one only after about 61 s: two refusals.
  EXPECT_TRUE(E2eWaitUntil([&] { return CountOf(inst.SysLog(), line) == 2; }, kE2eStartMs))
      << inst.Logs();
  EXPECT_EQ(CountOf(inst.DatedLog(), line), 2u);
  EXPECT_TRUE(E2eWaitUntil([&] { return !server.Connected(); }, kE2eStartMs));
  EXPECT_EQ(run.Stop(), 0) << run.Output();

  EXPECT_EQ(uint32_t(server.LastLogin().clientNo), 12345u);
  const TInfoServerStats st = server.Stats();
  EXPECT_EQ(st.connections, 2);
  EXPECT_EQ(st.logins, 2);
  EXPECT_EQ(st.queries, 0);
  EXPECT_EQ(st.requests, 0);
  EXPECT_EQ(st.statusReports, 0);
  EXPECT_EQ(inst.SysLog().find("登陆成功"), std::string::npos);
  EXPECT_EQ(inst.TempFiles(), std::vector<std::string>());
  EXPECT_EQ(inst.ProductKey(11, "Index"), "");
  EXPECT_EQ(inst.ProductKey(11, "Findex"), "");
  EXPECT_FALSE(TTestTree::Exists(inst.Main() + "sysdata/tnzx/hdbb/a.txt"));
}

TEST(E2eSession, LoginRefusedByTheServerIsLoggedAndNothingIsWritten) {
  CheckRefusal(true, "secret", "service closed");
}

TEST(E2eSession, LoginWithAWrongPasswordIsRefusedAndNothingIsWritten) {
  CheckRefusal(false, "wrong", "bad password 42");
}

// The server cuts the link after 2 of the 7 frames of the first record.
// Once a session has run, the binary reconnects only after about 61 s, so
// the test restarts it instead: the second run asks for the cut record again
// and gets it whole; nothing of the cut copy was kept.
TEST(E2eSession, LinkCutInTheMiddleOfARecordAndTheRecordFetchedWholeAfterARestart) {
  TE2eInstall inst;
  ASSERT_TRUE(inst.Ok());
  std::string content;
  for (int i = 0; content.size() < 3200; ++i) content += "line " + std::to_string(i * 7919 % 1000) + "\r\n";
  TInfoServerOptions o;
  o.framePayload = 500;
  o.compressRecords = false;
  CInfoServer server(o);
  server.SetRecords(11, {ReportItem("1", "big.txt", content), ReportItem("2", "small.txt", "small")});
  server.DropAfterFrames(2);
  ASSERT_GT(server.Start(), 0);
  inst.WriteServerList(server.Port());
  inst.EnableProducts({11});
  const std::string dir = inst.Main() + "sysdata/tnzx/hdbb/";
  {
    TE2eRun run(inst);
    ASSERT_TRUE(run.StartConsole());
    EXPECT_TRUE(E2eWaitUntil([&] { return inst.ErrLog().find("连接被服务器断开") != std::string::npos; },
                             kE2eStartMs))
        << inst.Logs();
    EXPECT_EQ(run.Stop(), 0) << run.Output();
  }
  EXPECT_EQ(server.Stats().connections, 1);
  EXPECT_EQ(inst.TempFiles(), std::vector<std::string>());
  EXPECT_EQ(inst.ProductKey(11, "Index"), "");
  EXPECT_EQ(inst.ProductKey(11, "Findex"), "");
  EXPECT_FALSE(TTestTree::Exists(dir + "big.txt"));
  EXPECT_EQ(RequestsOf(server, 11), std::vector<uint32_t>{0});

  TE2eRun again(inst);
  ASSERT_TRUE(again.StartConsole());
  const bool done = E2eWaitUntil([&] { return inst.ProductKey(11, "Findex") == "2"; }, kE2eFeedMs);
  EXPECT_EQ(again.Stop(), 0) << again.Output();
  ASSERT_TRUE(done) << inst.Logs();
  EXPECT_EQ(TTestTree::ReadFile(dir + "big.txt"), content);
  EXPECT_EQ(TTestTree::ReadFile(dir + "small.txt"), "small");
  EXPECT_EQ(TE2eInstall::ListRegularFiles(dir), (std::vector<std::string>{"big.txt", "small.txt"}));
  EXPECT_EQ(inst.ProductKey(11, "Index"), "2");
  EXPECT_EQ(server.Stats().connections, 2);
  // Serial 0 on the cut link; on the new one 0 again (the cut record), then 1, 2.
  const std::vector<uint32_t> requests = RequestsOf(server, 11);
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(requests.begin(), requests.begin() + 4),
            (std::vector<uint32_t>{0, 0, 1, 2}));
  EXPECT_EQ(inst.TempFiles(), std::vector<std::string>());
}

TEST(E2eSession, RestartGoesOnFromTheSavedSerialsAndFetchesOnlyNewRecords) {
  TE2eInstall inst;
  ASSERT_TRUE(inst.Ok());
  CInfoServer server;
  server.SetRecords(14, {ColumnItem(1), ColumnItem(2)});
  server.SetRecords(11, {ReportItem("1", "r.txt", "first"), ReportItem("2", "r.txt", "second")});
  ASSERT_GT(server.Start(), 0);
  inst.WriteServerList(server.Port());
  inst.EnableProducts({11, 14});
  {
    TE2eRun run(inst);
    ASSERT_TRUE(run.StartConsole());
    const bool done = E2eWaitUntil([&] {
      return inst.ProductKey(11, "Findex") == "2" && inst.ProductKey(14, "Findex") == "2";
    }, kE2eFeedMs);
    EXPECT_EQ(run.Stop(), 0) << run.Output();
    ASSERT_TRUE(done) << TTestTree::ReadFile(inst.ProductIni());
  }
  EXPECT_EQ(inst.ProductKey(11, "Index"), "2");
  EXPECT_EQ(inst.ProductKey(14, "Index"), "2");
  EXPECT_EQ(server.Stats().recordsSent, 4);
  const size_t firstRun = server.Requests().size();

  server.AddRecord(14, ColumnItem(3));
  server.AddRecord(14, ColumnItem(4));
  server.AddRecord(11, ReportItem("3", "r.txt", "third"));
  {
    TE2eRun run(inst);
    ASSERT_TRUE(run.StartConsole());
    // Product 11 has one new record, product 14 two.
    const bool done = E2eWaitUntil([&] {
      return inst.ProductKey(11, "Findex") == "3" && inst.ProductKey(14, "Findex") == "4";
    }, kE2eFeedMs);
    EXPECT_EQ(run.Stop(), 0) << run.Output();
    ASSERT_TRUE(done) << TTestTree::ReadFile(inst.ProductIni());
  }
  EXPECT_EQ(server.Stats().connections, 2);
  EXPECT_EQ(server.Stats().recordsSent, 4 + 3);  // only the new records
  const std::vector<uint32_t> r14 = RequestsOf(server, 14, firstRun);
  const std::vector<uint32_t> r11 = RequestsOf(server, 11, firstRun);
  ASSERT_GE(r14.size(), 3u);
  ASSERT_GE(r11.size(), 2u);
  EXPECT_EQ(std::vector<uint32_t>(r14.begin(), r14.begin() + 3), (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(std::vector<uint32_t>(r11.begin(), r11.begin() + 2), (std::vector<uint32_t>{2, 3}));

  // Each column item is in the index exactly once, with its own text.
  const std::string dir = inst.Main() + "sysdata/tnzx/hkse/info5/";
  const TE2eIndex idx = ReadE2eIndex(dir + "0001_1.idx");
  EXPECT_EQ(int(idx.head.slotCount), 4);
  ASSERT_EQ(idx.items.size(), 4u);
  const std::string text = TTestTree::ReadFile(dir + "0001_1.txt");
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const TIndexItem* e = idx.BySerial(uint32_t(1400 + n));
    ASSERT_NE(e, nullptr);
    const std::string want = "column text " + std::to_string(n);
    ASSERT_EQ(int32_t(e->DataLen), int32_t(want.size()));
    EXPECT_EQ(text.substr(size_t(e->Offset), want.size()), want);
  }
  EXPECT_EQ(TTestTree::ReadFile(inst.Main() + "sysdata/tnzx/hdbb/r.txt"), "third");
  EXPECT_EQ(inst.TempFiles(), std::vector<std::string>());
}

TEST(E2eSession, SecondInstanceIsRefusedWhileTheDaemonDownloads) {
  TE2eInstall inst;
  ASSERT_TRUE(inst.Ok());
  CInfoServer server;
  server.SetRecords(11, {ReportItem("1", "d.txt", "daemon content")});
  ASSERT_GT(server.Start(), 0);
  inst.WriteServerList(server.Port());
  inst.EnableProducts({11});

  TE2eRun daemon(inst);
  const pid_t pid = daemon.StartDaemon();
  ASSERT_GT(pid, 0) << daemon.Output();
  ASSERT_TRUE(E2eWaitUntil([&] { return server.Stats().logins == 1; }, kE2eStartMs));

  for (const char* mode : {"console", ""}) {
    SCOPED_TRACE(mode);
    TE2eRun second(inst);
    int status;
    if (*mode) {
      ASSERT_TRUE(second.StartConsole());
      status = second.Wait(kE2eStartMs);
      EXPECT_EQ(status, 255);
    } else {
      EXPECT_EQ(second.StartDaemon(), pid);  // the parent ends with 1; the lock stays the first's
    }
    // The daemon's child writes after its parent ended: wait for its line.
    EXPECT_TRUE(E2eWaitUntil([&] {
      return second.Output().find("start DOVizovu Failed!\r\n\r\n") != std::string::npos;
    }, kE2eStartMs)) << second.Output();
    EXPECT_NE(second.Output().find("\r\nDOVizovu already started!\r\n"), std::string::npos);
  }

  EXPECT_TRUE(E2eWaitUntil([&] { return inst.ProductKey(11, "Findex") == "1"; }, kE2eFeedMs))
      << inst.Logs();
  EXPECT_EQ(TTestTree::ReadFile(inst.Main() + "sysdata/tnzx/hdbb/d.txt"), "daemon content");
  EXPECT_EQ(server.Stats().connections, 1);  // the refused instances never connected
  EXPECT_EQ(server.Stats().logins, 1);
  EXPECT_EQ(inst.DaemonPid(), pid);
  inst.KillDaemon();
}

}  // namespace
