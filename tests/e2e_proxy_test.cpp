// Whole-program tests through real proxies on loopback: the binary reaches
// the in-test information server through microsocks (SOCKS5 with user name
// and password) and through dante (SOCKS4), and downloads a product's
// records end to end. Skipped when the proxy program is not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download/InfoServer.h"
#include "tests/support/E2eInstall.h"
#include "tests/support/E2eProxy.h"

namespace {

std::string ReportPackage(const std::string& serial, const std::string& title, const std::string& data) {
  TItemFields f;
  f.serial = serial;
  f.date1 = f.date2 = E2eToday();
  f.title = title;
  f.data = data;
  return MakePackage({MakeStandardItem(f)});
}

// Serves two report-form records; the program in console mode with the
// given proxy settings. Returns true when both were downloaded and stored.
class ProxyRun {
 public:
  ProxyRun() {
    server_.SetRecords(11, {ReportPackage("1", "p1.txt", "through the proxy 1"),
                            ReportPackage("2", "p2.txt", "through the proxy 2")});
    port_ = server_.Start();
    inst_.EnableProducts({11});
  }
  int ServerPort() const { return port_; }
  TE2eInstall& Inst() { return inst_; }
  CInfoServer& Server() { return server_; }
  bool Downloads(int proxyType, int proxyPort, const std::string& user, const std::string& psw) {
    inst_.WriteServerList(port_, proxyType, proxyPort, user, psw);
    TE2eRun run(inst_);
    if (!run.StartConsole()) return false;
    const bool done = E2eWaitUntil([&] { return inst_.ProductKey(11, "Findex") == "2"; }, kE2eFeedMs);
    EXPECT_EQ(run.Stop(), 0) << run.Output();
    const std::string dir = inst_.Main() + "sysdata/tnzx/hdbb/";
    return done && TTestTree::ReadFile(dir + "p1.txt") == "through the proxy 1" &&
           TTestTree::ReadFile(dir + "p2.txt") == "through the proxy 2";
  }

 private:
  TE2eInstall inst_;
  CInfoServer server_;
  int port_ = -1;
};

TEST(E2eProxy, Socks5WithUserAndPasswordThroughMicrosocks) {
  const std::string bin = E2eFindProgram("microsocks");
  if (bin.empty()) GTEST_SKIP() << "microsocks is not installed";
  ProxyRun r;
  ASSERT_GT(r.ServerPort(), 0);
  const int port = E2eFreePort();
  TE2eChild proxy;
  ASSERT_TRUE(proxy.Start({bin, "-i", "127.0.0.1", "-p", std::to_string(port), "-b", "127.0.0.1",
                           "-u", "dvuser", "-P", "dvpass"},
                          r.Inst().Path("microsocks.out")));
  ASSERT_TRUE(E2eWaitPortOpen(port, kE2eStartMs));

  // A wrong password is refused by the proxy: the server never sees the program.
  {
    r.Inst().WriteServerList(r.ServerPort(), 1, port, "dvuser", "wrong");
    TE2eRun run(r.Inst());
    ASSERT_TRUE(run.StartConsole());
    EXPECT_TRUE(E2eWaitUntil([&] {
      return r.Inst().ErrLog().find("通过SOCK5代理服务器连接失败") != std::string::npos;
    }, kE2eStartMs)) << r.Inst().Logs();
    EXPECT_NE(r.Inst().DatedLog().find("连接服务器127.0.0.1失败"), std::string::npos);
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(r.Server().Stats().connections, 0);
  }
  // The right one: logged in and both records downloaded through the proxy.
  EXPECT_TRUE(r.Downloads(1, port, "dvuser", "dvpass")) << r.Inst().Logs();
  EXPECT_EQ(r.Server().Stats().connections, 1);
  EXPECT_EQ(r.Server().Stats().logins, 1);
  EXPECT_EQ(r.Inst().TempFiles(), std::vector<std::string>());
}

TEST(E2eProxy, Socks4ThroughDante) {
  const std::string bin = E2eFindProgram("danted");
  if (bin.empty()) GTEST_SKIP() << "danted is not installed";
  ProxyRun r;
  ASSERT_GT(r.ServerPort(), 0);
  const int port = E2eFreePort();
  const std::string log = r.Inst().Path("danted.log");
  const std::string conf =
      "logoutput: " + log + "\n"
      "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
      "external: 127.0.0.1\n"
      "clientmethod: none\n"
      "socksmethod: none\n"
      "user.privileged: root\n"
      "user.unprivileged: nobody\n"
      "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
      "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n"
      "  protocol: tcp\n  proxyprotocol: socks_v4\n  log: connect disconnect\n}\n";
  TTestTree::WriteFile(r.Inst().Path("danted.conf"), conf);
  TE2eChild proxy;
  ASSERT_TRUE(proxy.Start({bin, "-f", r.Inst().Path("danted.conf"), "-N", "1"},
                          r.Inst().Path("danted.out")));
  ASSERT_TRUE(E2eWaitPortOpen(port, kE2eStartMs)) << TTestTree::ReadFile(r.Inst().Path("danted.out"));

  EXPECT_TRUE(r.Downloads(2, port, "", "")) << r.Inst().Logs();
  EXPECT_EQ(r.Server().Stats().connections, 1);
  EXPECT_EQ(r.Server().Stats().logins, 1);
  // The proxy's own log names the connection it relayed to the server's port.
  const std::string relayed = TTestTree::ReadFile(log);
  EXPECT_NE(relayed.find("127.0.0.1." + std::to_string(r.ServerPort())), std::string::npos) << relayed;
}

}  // namespace
