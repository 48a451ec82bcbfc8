// The data client: direct connections, the receive buffer, the idle check,
// and every proxy path against in-test fake proxies and the real microsocks
// and dante servers on free loopback ports.
#include "transport/DataClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "transport/Frame.h"
#include "transport/TestPeers_test.h"
#include "utilib/Clock.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ttest::RecvN;

// Runs `serve` on the first accepted connection in a thread.
class CPeer {
 public:
  // The initializer starts the thread at once, so listener_ has to be declared before thread_: it
  // is then constructed before the thread calls Accept and destroyed after the join.
  explicit CPeer(std::function<void(int fd)> serve)
      : thread_([this, serve] {
          int fd = listener_.Accept(5000);
          // A negative descriptor means no client came before the limit. Returning here lets the
          // join in the destructor finish when a test fails before it connects.
          if (fd < 0) return;
          serve(fd);
          close(fd);
        }) {}
  // The serve callbacks capture locals of the test by reference. Declare those locals before the
  // CPeer, so that this join ends the thread while they still exist.
  ~CPeer() { thread_.join(); }
  uint16_t Port() const { return listener_.Port(); }

 private:
  ttest::CListener listener_;
  std::thread thread_;
};

// Sends the bytes one at a time: answers never arrive in one piece.
void Trickle(int fd, const Bytes& b) {
  // The 2 ms pause after each byte spreads a ten-byte reply over about 20 ms, so a client that
  // takes one read for a whole reply fails here.
  for (uint8_t c : b) {
    ttest::SendBytes(fd, &c, 1);
    usleep(2000);
  }
}

TEST(DataClientDirect, ReceiveBufferConsumeAndPeerClose) {
  ttest::CListener server;
  CDataClient c;
  ASSERT_TRUE(c.ConnectTo("127.0.0.1", server.Port()));
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(c.IsConnected());
  EXPECT_GE(c.LiveSocket(), 0);

  ASSERT_TRUE(ttest::SendBytes(peer, "ab$cd", 5));
  ASSERT_EQ(c.WaitReadable(2000), 1);
  ASSERT_EQ(c.ReceiveSome(), 1);
  EXPECT_EQ(c.Fill(), 5u);
  // The search drops what stands before the start byte: "ab$cd" loses "ab", and the fill count
  // goes from 5 to 3 with '$' in front.
  EXPECT_TRUE(c.FindFrameStart('$'));
  EXPECT_EQ(c.Fill(), 3u);
  c.ConsumeBytes(3);  // n equal to the fill count empties the buffer
  EXPECT_EQ(c.Fill(), 0u);
  EXPECT_FALSE(c.FindFrameStart('$'));
  // The statistic counts received bytes, so it stays at 5 although the buffer is empty again.
  EXPECT_EQ(c.Snapshot().bytesRecv, 5u);

  int sent = c.SendFrame("hello", 5, 20);
  EXPECT_EQ(sent, 5);
  EXPECT_EQ(RecvN(peer, 5), (Bytes{'h', 'e', 'l', 'l', 'o'}));

  close(peer);
  // End of stream also makes a socket readable. The wait therefore reports 1, and the following
  // read tells the close apart by returning 0; after Disconnect the same call gives -3.
  ASSERT_EQ(c.WaitReadable(2000), 1);
  EXPECT_EQ(c.ReceiveSome(), 0);
  c.Disconnect();
  EXPECT_FALSE(c.IsConnected());
  EXPECT_EQ(c.LiveSocket(), -1);
  EXPECT_EQ(c.ReceiveSome(), -3);
  EXPECT_EQ(c.SendFrame("x", 1, 0), -1);
}

TEST(DataClientDirect, FullBufferAndRefusedConnect) {
  ttest::CListener server;
  CDataClient c;
  ASSERT_TRUE(c.ConnectTo("127.0.0.1", server.Port()));
  int peer = server.Accept();
  // The 100 bytes beyond the buffer size leave data pending once the buffer is full, which the
  // read after ConsumeBytes needs.
  Bytes junk(kRecvBufferSize + 100, 'j');
  // Sending this much can block until the client reads, so it runs beside the loop that drains the
  // socket.
  std::thread writer([&] { ttest::SendBytes(peer, junk.data(), junk.size()); });
  int r = 1;
  // Each pass may bring any part of the data. The loop ends on a full buffer or on the first
  // result other than 1, and the fill check below tells which one it was.
  while (r == 1 && c.Fill() < kRecvBufferSize) {
    ASSERT_EQ(c.WaitReadable(2000), 1);
    r = c.ReceiveSome();
  }
  EXPECT_EQ(c.Fill(), kRecvBufferSize);
  EXPECT_EQ(c.ReceiveSome(), -1);
  c.ConsumeBytes(10);  // room again after the unread bytes move to the front
  EXPECT_EQ(c.ReceiveSome(), 1);
  // Disconnecting before the join releases a writer that is still blocked on bytes nobody will
  // read.
  c.Disconnect();
  writer.join();
  close(peer);

  uint16_t closed = ttest::FreePort();
  EXPECT_FALSE(c.ConnectTo("127.0.0.1", closed));
  EXPECT_FALSE(c.IsConnected());
  // The capture starts after the refused connect, so the count covers just the name lookup. The
  // .invalid domain is reserved and does not resolve.
  ttest::CLogCapture log;
  EXPECT_FALSE(c.ConnectTo("no-such-host.invalid", 1));
  EXPECT_EQ(log.Count("解析IP失败!"), 1);
}

TEST(DataClientDirect, IdleLimitThroughTheClock) {
  ttest::CListener server;
  // The fake clock is installed before the client connects, so the connect time and the later idle
  // checks come from the same clock.
  MScopedFakeClock clock;
  CDataClient c;
  ASSERT_TRUE(c.ConnectTo("127.0.0.1", server.Port()));
  int peer = server.Accept();
  clock->Advance(299);
  c.CheckIdle();
  EXPECT_TRUE(c.IsConnected());
  ttest::SendBytes(peer, "x", 1);
  ASSERT_EQ(c.WaitReadable(2000), 1);
  ASSERT_EQ(c.ReceiveSome(), 1);  // refreshes the last-receive time
  // 598 units have now passed since the connect but 299 since the last byte, so the connection
  // must survive. One more unit makes 300 and closes it: the limit itself already counts as idle.
  clock->Advance(299);
  c.CheckIdle();
  EXPECT_TRUE(c.IsConnected());
  clock->Advance(1);
  c.CheckIdle();
  EXPECT_FALSE(c.IsConnected());
  close(peer);
}

// ---- SOCKS through in-test fakes -------------------------------------------------

TEST(DataClientSocks, Socks5NoAuthAnswerInPiecesThenFrames) {
  ttest::CListener target;
  Bytes request;
  CPeer proxy([&](int fd) {
    Bytes greet = RecvN(fd, 3);
    Trickle(fd, {5, 0});
    request = RecvN(fd, 10);
    // The reply is ten bytes: version, result, reserved, address type 1, four address bytes and
    // two port bytes. The frame follows directly, so the handshake must not swallow any of its six
    // bytes.
    Trickle(fd, {5, 0, 0, 1, 127, 0, 0, 1, 0x12, 0x34});
    ttest::SendBytes(fd, "$frame", 6);  // carried on as the server's bytes
    // Waiting for a byte that does not come holds the connection open until the client disconnects
    // or the wait runs out. Returning at once would close it under the checks below.
    RecvN(fd, 1, 2000);
  });
  CDataClient c;
  c.SetProxy(kProxySocks5, "127.0.0.1", proxy.Port(), false, nullptr, nullptr);
  ASSERT_TRUE(c.ConnectTo("127.0.0.1", 0x1F40));
  // Port 0x1F40 is 8000 and travels high byte first, as 0x1F, 0x40. The proxy stores the request
  // before it answers, so it is complete once ConnectTo has returned.
  Bytes want = {5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x40};
  EXPECT_EQ(request, want);
  ASSERT_EQ(c.WaitReadable(2000), 1);
  ASSERT_EQ(c.ReceiveSome(), 1);
  while (c.Fill() < 6 && c.WaitReadable(2000) == 1) c.ReceiveSome();
  EXPECT_EQ(Bytes(c.Data(), c.Data() + c.Fill()), (Bytes{'$', 'f', 'r', 'a', 'm', 'e'}));
  c.Disconnect();
}

TEST(DataClientSocks, Socks5RefusalsAreLoggedOnce) {
  // Each case stops the handshake at a different step: method choice, version check, a half-sent
  // answer, the password exchange and the final connect reply.
  struct Case {
    const char* name;
    std::function<void(int)> serve;
  };
  const std::vector<Case> cases = {
      {"method FF", [](int fd) { RecvN(fd, 3); ttest::SendBytes(fd, "\x05\xFF", 2); }},
      {"wrong version", [](int fd) { RecvN(fd, 3); ttest::SendBytes(fd, "\x04\x00", 2); }},
      {"closes after the greeting", [](int fd) { RecvN(fd, 3); ttest::SendBytes(fd, "\x05", 1); }},
      {"auth refused",
       [](int fd) {
         RecvN(fd, 3);
         ttest::SendBytes(fd, "\x05\x02", 2);
         // With user "u" and password "p" the request is five bytes: version, user length 1, 'u',
         // password length 1, 'p'. The status byte 1 sent back is non-zero and means refusal.
         RecvN(fd, 1 + 1 + 1 + 1 + 1);
         ttest::SendBytes(fd, "\x01\x01", 2);
       }},
      {"connect refused",
       [](int fd) {
         RecvN(fd, 3);
         ttest::SendBytes(fd, "\x05\x00", 2);
         RecvN(fd, 10);
         // The length is passed explicitly because the reply contains zero bytes, at which a
         // string length would stop.
         ttest::SendBytes(fd, "\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new capture for each case keeps the expected count at 1 instead of letting it grow over
    // the loop.
    ttest::CLogCapture log;
    CPeer proxy(k.serve);
    CDataClient c;
    c.SetProxy(kProxySocks5, "127.0.0.1", proxy.Port(), true, "u", "p");
    EXPECT_FALSE(c.ConnectTo("127.0.0.1", 9));
    EXPECT_FALSE(c.IsConnected());
    EXPECT_EQ(log.Count("通过SOCK5代理服务器连接失败"), 1);
  }
}

TEST(DataClientSocks, OverlongTextsAreRefusedBeforeAnythingIsSent) {
  ttest::CListener proxy;
  ttest::CLogCapture log;
  CDataClient c;
  // SOCKS5 sends the length of the user name in one byte, so 255 is the longest that fits and 256
  // is the first to be refused.
  std::string longUser(256, 'u');
  c.SetProxy(kProxySocks5, "127.0.0.1", proxy.Port(), true, longUser.c_str(), "p");
  EXPECT_FALSE(c.ConnectTo("127.0.0.1", 9));
  std::string longHost(300, 'h');
  c.SetProxy(kProxySocks4, longHost.c_str(), proxy.Port(), true, "u", "p");
  EXPECT_FALSE(c.ConnectTo("127.0.0.1", 9));
  c.SetProxy(kProxyNone, "", 0, true, "", "");
  EXPECT_FALSE(c.ConnectTo(longHost.c_str(), proxy.Port()));
  // This covers the three attempts so far, including the direct one with the overlong host. It has
  // to stand before the kProxyRefused attempt, which is judged by its log message alone.
  EXPECT_EQ(proxy.Accept(100), -1);  // nobody ever connected
  c.SetProxy(kProxyRefused, "127.0.0.1", proxy.Port(), true, "u", "p");
  EXPECT_FALSE(c.ConnectTo("127.0.0.1", 9));
  EXPECT_EQ(log.Count("不支持理服务器连接失败"), 1);
  // The counts run over all four attempts, so a 1 also shows that no other attempt logged the
  // message of this proxy type.
  EXPECT_EQ(log.Count("通过SOCK5代理服务器连接失败"), 1);
  EXPECT_EQ(log.Count("通过SOCK4代理服务器连接失败"), 1);
}

TEST(DataClientSocks, Socks4GrantOnlyOn5A) {
  for (uint8_t answer : {uint8_t{0x5A}, uint8_t{0x5B}}) {
    SCOPED_TRACE(answer);
    ttest::CLogCapture log;
    Bytes request;
    CPeer proxy([&](int fd) {
      request = RecvN(fd, 9);
      // The second byte decides. The last six bytes, port and address, are filler that must not
      // influence the result, yet they belong to the reply and have to be read with it.
      Trickle(fd, {0x00, answer, 0xEE, 0xEE, 1, 2, 3, 4});
      RecvN(fd, 1, 300);
    });
    CDataClient c;
    c.SetProxy(kProxySocks4, "127.0.0.1", proxy.Port(), true, "", "");
    bool ok = c.ConnectTo("127.0.0.1", 0x1F41);
    // SOCKS4 puts the port before the address: 0x1F41 is 8001, then 127.0.0.1. The final 0 ends
    // the empty user id.
    EXPECT_EQ(request, (Bytes{4, 1, 0x1F, 0x41, 127, 0, 0, 1, 0}));
    EXPECT_EQ(ok, answer == 0x5A);
    EXPECT_EQ(c.IsConnected(), answer == 0x5A);
    EXPECT_EQ(log.Count("通过SOCK4代理服务器连接失败"), answer == 0x5A ? 0 : 1);
    c.Disconnect();
  }
}

// ---- serial-line proxy ------------------------------------------------------------

Bytes SerialAnswer(uint8_t status) { return {'#', 2, 0, 0, 0, 0, 0, 2, 0, 0, status, 0}; }

TEST(DataClientSerial, ResultsOfTheExchange) {
  // An empty connectAnswer means the exchange ends at the open step, so the proxy then expects no
  // connect request. The results separate the steps: -2 for open, -3 for a short connect answer,
  // -4 for a refused one.
  struct Case {
    const char* name;
    std::vector<Bytes> openAnswer;  // pieces
    std::vector<Bytes> connectAnswer;
    int result;
  };
  Bytes ok = SerialAnswer(0);
  // The twelve-byte answer is cut into 5 and 7 bytes, so the status byte at index 10 arrives with
  // the second piece.
  Bytes head(ok.begin(), ok.begin() + 5), tail(ok.begin() + 5, ok.end());
  const std::vector<Case> cases = {
      {"answers in pieces", {head, tail}, {head, tail}, 0},
      {"open answer short", {head}, {}, -2},
      {"open refused", {SerialAnswer(1)}, {}, -2},
      {"connect answer short", {ok}, {head}, -3},
      {"connect refused", {ok}, {SerialAnswer(3)}, -4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ttest::CLogCapture log;
    Bytes open, connect;
    CPeer proxy([&](int fd) {
      open = RecvN(fd, 14);
      for (const Bytes& p : k.openAnswer) {
        ttest::SendBytes(fd, p.data(), p.size());
        // The 20 ms pause makes the pieces likely to arrive in separate reads instead of being
        // joined by the socket.
        usleep(20000);
      }
      if (k.connectAnswer.empty()) {
        RecvN(fd, 1, 400);
        return;
      }
      connect = RecvN(fd, 17);
      for (const Bytes& p : k.connectAnswer) {
        ttest::SendBytes(fd, p.data(), p.size());
        usleep(20000);
      }
      RecvN(fd, 1, 400);
    });
    CDataClient c;
    c.SetSerialRetryMs(100);
    c.SetHandshakeTimeoutMs(2000);
    c.SetProxy(kProxySerial, "127.0.0.1", proxy.Port(), true, "", "");
    // SerialProxyConnect is called directly because ConnectTo is tested as plain success or
    // failure and would hide which step failed.
    EXPECT_EQ(c.SerialProxyConnect("10.1.2.3", 0x1F42), k.result);
    EXPECT_EQ(c.IsConnected(), k.result == 0);
    EXPECT_EQ(open, (Bytes{'#', 2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}));
    if (!k.connectAnswer.empty()) {
      EXPECT_EQ(connect, (Bytes{'#', 2, 0, 0, 0, 0, 2, 7, 0, 0, 10, 1, 2, 3, 0x1F, 0x42, 0}));
    }
    // The two messages exclude each other: -4 blames the server behind the proxy, -2 and -3 blame
    // the proxy, and success logs neither.
    EXPECT_EQ(log.Count("连接到服务器失败(通过Tessaron串口代理)"), k.result == -4 ? 1 : 0);
    EXPECT_EQ(log.Count("连接到代理服务器失败(通过Tessaron串口代理)"),
              (k.result != 0 && k.result != -4) ? 1 : 0);
    c.Disconnect();
  }
}

TEST(DataClientSerial, ProxyThatClosesGivesMinusOne) {
  // The whole 14-byte open request is read before the close, so the client sees a connection that
  // ends without an answer.
  CPeer proxy([](int fd) { RecvN(fd, 14); });
  CDataClient c;
  c.SetProxy(kProxySerial, "127.0.0.1", proxy.Port(), true, "", "");
  EXPECT_EQ(c.SerialProxyConnect("10.1.2.3", 1), -1);
  EXPECT_FALSE(c.ConnectTo("no-such-host.invalid", 1));  // a name is not looked up here
}

// ---- real proxies ----------------------------------------------------------------

// A server that answers every 20-byte frame header it receives with one frame.
class CFrameEcho {
 public:
  CFrameEcho()
      : thread_([this] {
          int fd = listener_.Accept(5000);
          if (fd < 0) return;
          // A data request is 24 bytes: the 20-byte header and four payload bytes. A shorter read
          // means the client gave up, and nothing is answered.
          Bytes in = RecvN(fd, 24);
          if (in.size() == 24) {
            TDataFrame f;
            // Byte 2 of the header is the subtype, which holds the request code. Serial 4242
            // differs from the 1 in the request, so the client can tell a real answer from its own
            // bytes coming back.
            BuildDataRequestFrame(f, 0, 1, in[2], 4242);  // echo the code back
            // The wire carries just the bytes in data. The socket number 0 given above stays in
            // the local record.
            ttest::SendBytes(fd, f.data, f.frameLength);
          }
          RecvN(fd, 1, 2000);
          close(fd);
        }) {}
  ~CFrameEcho() { thread_.join(); }
  uint16_t Port() const { return listener_.Port(); }

 private:
  ttest::CListener listener_;
  std::thread thread_;
};

// A failed ASSERT leaves this helper, not the test that called it, which then goes on to its
// Disconnect.
void ExchangeFrame(CDataClient& c) {
  TDataFrame req;
  BuildDataRequestFrame(req, c.LiveSocket(), 1, 147, 1);
  ASSERT_EQ(c.SendFrame(req.data, req.frameLength, 20), 24);
  // The condition does all the work: it waits and reads until 24 bytes are there, and stops early
  // on a timeout, a close or an error.
  while (c.Fill() < 24 && c.WaitReadable(3000) == 1 && c.ReceiveSome() == 1) {
  }
  ASSERT_EQ(c.Fill(), 24u);
  TFrameHead h;
  std::memcpy(&h, c.Data(), sizeof(h));
  EXPECT_EQ(h.subtype, 147);
  EXPECT_EQ(h.serial, 4242u);
}

TEST(DataClientRealProxy, MicrosocksUserPassword) {
  std::string bin = ttest::FindProgram("microsocks");
  if (bin.empty()) GTEST_SKIP() << "microsocks is not installed";
  uint16_t port = ttest::FreePort();
  ttest::CChild proxy;
  ASSERT_TRUE(proxy.Start({bin, "-i", "127.0.0.1", "-p", std::to_string(port), "-b", "127.0.0.1",
                           "-u", "dvuser", "-P", "dvpass"}));
  // A started process need not be listening yet, so connecting without this wait could be refused.
  ASSERT_TRUE(ttest::WaitPortOpen(port, 3000));
  {
    // The client is declared after the server and so goes first. Its Disconnect also ends the
    // server's last read, which keeps the join in the server's destructor short.
    CFrameEcho server;
    CDataClient c;
    c.SetProxy(kProxySocks5, "127.0.0.1", port, true, "dvuser", "dvpass");
    ASSERT_TRUE(c.ConnectTo("127.0.0.1", server.Port()));
    ExchangeFrame(c);
    c.Disconnect();
  }
  // The capture starts after the successful exchange, so the count belongs to the attempt with the
  // wrong password.
  ttest::CLogCapture log;
  CDataClient c;
  c.SetProxy(kProxySocks5, "127.0.0.1", port, true, "dvuser", "wrong");
  EXPECT_FALSE(c.ConnectTo("127.0.0.1", 9));
  EXPECT_EQ(log.Count("通过SOCK5代理服务器连接失败"), 1);
}

std::string DanteConfig(uint16_t port, const char* method, const char* proto) {
  // The method is demanded at the SOCKS level, while clientmethod none lets the TCP connection
  // itself in. The rules admit loopback clients and loopback targets, and proto limits the SOCKS
  // version.
  return "logoutput: stderr\n"
         "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
         "external: 127.0.0.1\n"
         "clientmethod: none\n"
         "socksmethod: " + method + "\n"
         "user.privileged: root\n"
         "user.unprivileged: nobody\n"
         "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
         "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n"
         "  protocol: tcp\n  proxyprotocol: " + proto + "\n}\n";
}

class DanteTest : public ::testing::Test {
 protected:
  // A missing program and a failed start both give false. The tests therefore look for danted
  // themselves first, so that a missing one skips the test and a failed start fails it.
  bool StartDante(const char* method, const char* proto) {
    bin_ = ttest::FindProgram("danted");
    if (bin_.empty()) return false;
    port_ = ttest::FreePort();
    dir_.Write("danted.conf", DanteConfig(port_, method, proto));
    if (!child_.Start({bin_, "-f", dir_.File("danted.conf"), "-N", "1"})) return false;
    return ttest::WaitPortOpen(port_, 5000);
  }
  std::string bin_;
  uint16_t port_ = 0;
  // Members are destroyed in reverse order, so child_ goes before the directory that holds its
  // configuration.
  ttest::CTempDir dir_;
  ttest::CChild child_;
};

TEST_F(DanteTest, Socks4WithoutAuthentication) {
  if (ttest::FindProgram("danted").empty()) GTEST_SKIP() << "danted is not installed";
  ASSERT_TRUE(StartDante("none", "socks_v4"));
  CFrameEcho server;
  CDataClient c;
  c.SetProxy(kProxySocks4, "127.0.0.1", port_, true, "", "");
  ASSERT_TRUE(c.ConnectTo("127.0.0.1", server.Port()));
  ExchangeFrame(c);
  c.Disconnect();
}

TEST_F(DanteTest, Socks5UserNameMethod) {
  if (ttest::FindProgram("danted").empty()) GTEST_SKIP() << "danted is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create an account with a known password";
  // The remainder keeps the suffix to five digits, for example 1234567 gives 34567, and the
  // process id makes a clash between parallel runs unlikely.
  const std::string user = "dvsocks" + std::to_string(getpid() % 100000);
  std::string add = "useradd -M -s /usr/sbin/nologin " + user + " >/dev/null 2>&1";
  std::string pw = "echo '" + user + ":Pw-" + user + "' | chpasswd";
  if (system(add.c_str()) != 0 || system(pw.c_str()) != 0) {
    // useradd may have succeeded before chpasswd failed, and the cleanup object does not exist
    // yet, so the account is removed here.
    system(("userdel " + user + " >/dev/null 2>&1").c_str());
    GTEST_SKIP() << "useradd/chpasswd unavailable";
  }
  struct Cleanup {
    std::string u;
    // A destructor does this because a failing ASSERT returns early from the test, and the account
    // must be removed then too.
    ~Cleanup() { (void)!system(("userdel " + u + " >/dev/null 2>&1").c_str()); }
  } cleanup{user};
  ASSERT_TRUE(StartDante("username", "socks_v5"));
  {
    CFrameEcho server;
    CDataClient c;
    c.SetProxy(kProxySocks5, "127.0.0.1", port_, true, user.c_str(), ("Pw-" + user).c_str());
    ASSERT_TRUE(c.ConnectTo("127.0.0.1", server.Port()));
    ExchangeFrame(c);
    c.Disconnect();
  }
  CDataClient c;
  c.SetProxy(kProxySocks5, "127.0.0.1", port_, true, user.c_str(), "wrong");
  EXPECT_FALSE(c.ConnectTo("127.0.0.1", 9));
}

}  // namespace
