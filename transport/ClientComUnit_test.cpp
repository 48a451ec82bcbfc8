// The communication unit: server list and rotation, queues and overflow,
// the receive and send threads against an in-test server, peer close, sends
// to a closed peer, and a three-thread stress run (meant for TSan too).
#include "transport/ClientComUnit.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "transport/TestPeers_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each host goes in as IPnn and its port as PORTnn, numbered by position. COUNT is the full size
// of the vector, so an empty host still takes a number, which lets a test leave a gap in the list.
std::string SrvList(const std::string& firstHost, int firstPort,
                    const std::vector<std::pair<std::string, int>>& listed) {
  std::string s = "[FIRST_SERVER]\nSERVERIP=" + firstHost + "\nSERVERPORT=" +
                  std::to_string(firstPort) + "\n[Proxy]\nEnable=0\n[SERVERIP]\nCOUNT=" +
                  std::to_string(listed.size()) + "\n";
  for (size_t i = 0; i < listed.size(); ++i) {
    char k[24];
    // The index is padded to two digits, so 0 gives IP00 and PORT00.
    snprintf(k, sizeof k, "%02zu", i);
    s += std::string("IP") + k + "=" + listed[i].first + "\nPORT" + k + "=" +
         std::to_string(listed[i].second) + "\n";
  }
  return s;
}

// Sets head and frameLength from the payload as given: three bytes give 20 + 3 = 23. The
// compressed argument only sets the head's flag, so the caller must pass bytes that are already
// compressed. The payload must fit the frame's payload area.
TDataFrame DataFrame(uint8_t sub, uint32_t serial, const Bytes& payload, bool compressed = false) {
  TDataFrame f{};
  BuildHead(f.Head(), kTypeProductData, sub, 0);
  f.Head().serial = serial;
  f.Head().length = static_cast<uint16_t>(payload.size());
  f.Head().compressed = compressed ? 1 : 0;
  // data() of an empty vector may be null, which memcpy must not get even for zero bytes.
  if (!payload.empty()) std::memcpy(f.Payload(), payload.data(), payload.size());
  f.frameLength = static_cast<uint32_t>(kFrameHeadSize + payload.size());
  return f;
}

// unit_ is declared last and so destroyed first: its threads are stopped while the log capture and
// the temporary directory still exist.
class ComUnitTest : public ::testing::Test {
 protected:
  void SetUp() override { unit_.SetPollMs(5); }
  void UseList(const std::string& text) {
    dir_.Write("srvlist.ini", text);
    unit_.SetServerListPath(dir_.File("srvlist.ini"));
  }
  // Waits (real time) until pred() holds, at most ms.
  template <class Pred>
  bool Eventually(Pred pred, int ms = 3000) {
    // With the default 3000 ms this makes 600 tries 5 ms apart. The check after the loop catches a
    // change during the last sleep, and is the only one when ms is below 5.
    for (int i = 0; i < ms / 5; ++i) {
      if (pred()) return true;
      usleep(5000);
    }
    return pred();
  }
  ttest::CLogCapture log_;
  ttest::CTempDir dir_;
  CClientComUnit unit_{7};
};

// The list becomes three entries: the empty first server, the closed port and the listener. An
// empty first server keeps its place, while an empty listed host does not.
TEST_F(ComUnitTest, RotationSkipsEmptyHostsAndWraps) {
  ttest::CListener server;
  uint16_t closed = ttest::FreePort();
  UseList(SrvList("", 1, {{"127.0.0.1", closed}, {"", 5}, {"127.0.0.1", server.Port()}}));
  EXPECT_FALSE(unit_.ConnectNext());  // entry 0: empty first server
  auto list = unit_.ServerList();
  ASSERT_EQ(list.size(), 3u);  // the empty listed host is skipped
  EXPECT_STREQ(list[0].host, "");
  EXPECT_EQ(list[2].port, server.Port());
  EXPECT_FALSE(unit_.ConnectNext());  // IP00: refused
  EXPECT_TRUE(unit_.ConnectNext());   // IP02
  EXPECT_TRUE(unit_.ConnectNext());   // already connected: no attempt
  // The index is now one past the last entry, 2, and the call made while connected did not move
  // it. The next attempt wraps to entry 0 and leaves 1.
  EXPECT_EQ(unit_.NextServerIndex(), 3);
  unit_.Disconnect();
  EXPECT_FALSE(unit_.ConnectNext());  // wrapped to entry 0
  EXPECT_EQ(unit_.NextServerIndex(), 1);
  // Level-0 events land in two files (the "s" file and the dated one).
  EXPECT_EQ(log_.Count("连接服务器失败"), 2 * 2);  // entry 0, twice
  EXPECT_EQ(log_.Count("连接服务器127.0.0.1失败"), 1 * 2);
  EXPECT_EQ(log_.Count("连接服务器127.0.0.1成功"), 1 * 2);
}

// Without a file the first-server entry is still built, with an empty host and the default port
// 7000, so the rotation has something to step through.
TEST_F(ComUnitTest, MissingListStillHasOneEmptyEntry) {
  unit_.SetServerListPath(dir_.File("none.ini"));
  EXPECT_FALSE(unit_.ConnectNext());
  ASSERT_EQ(unit_.ServerList().size(), 1u);
  EXPECT_EQ(unit_.ServerList()[0].port, 7000);
}

// StartUnit is not called, so no thread drains the queue. Of 66 frames the 64 newest stay: serials
// 1 and 2 are dropped and 3 comes out first.
TEST_F(ComUnitTest, FullSendQueueDropsTheOldest) {
  for (uint32_t i = 1; i <= 66; ++i) unit_.PutApply(DataFrame(1, i, {}));
  EXPECT_EQ(unit_.SendQueueSize(), 64u);
  EXPECT_EQ(log_.Count("发送队列溢出"), 2);  // once per extra frame
  TDataFrame f;
  ASSERT_TRUE(unit_.GetApply(f));
  EXPECT_EQ(f.Head().serial, 3u);
  EXPECT_FALSE(unit_.WaitRecv(10));
  unit_.PutRecv(DataFrame(2, 9, {}));
  EXPECT_TRUE(unit_.WaitRecv(0));  // returns at once with a frame waiting
}

TEST_F(ComUnitTest, ThreadsCarryFramesBothWaysAndNoticePeerClose) {
  ttest::CListener server;
  UseList(SrvList("127.0.0.1", server.Port(), {}));
  ASSERT_TRUE(unit_.StartUnit());
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(Eventually([&] { return unit_.IsConnected(); }));

  // Several frames in one write: plain, compressed, garbage in between.
  CWmc15Codec codec;
  Bytes text(2000, 'k');
  Bytes z(2100);
  // Compress reports its output size here, and z is then cut to it so that the head's length
  // matches the payload exactly.
  size_t zn = 0;
  ASSERT_EQ(codec.Compress(text.data(), text.size(), z.data(), z.size(), &zn), kWmcOk);
  z.resize(zn);
  Bytes wire;
  for (const TDataFrame& f : {DataFrame(1, 11, {1, 2, 3}), DataFrame(2, 12, z, true),
                              DataFrame(3, 13, {})}) {
    wire.insert(wire.end(), f.data, f.data + f.frameLength);
    wire.push_back('#');
  }
  ASSERT_TRUE(ttest::SendBytes(peer, wire.data(), wire.size()));
  ASSERT_TRUE(Eventually([&] { return unit_.RecvQueueSize() == 3; }));
  TDataFrame got;
  ASSERT_TRUE(unit_.GetRecv(got));
  EXPECT_EQ(got.ownerTag, 7u);
  EXPECT_EQ(got.socket, unit_.Socket());
  EXPECT_EQ(got.frameLength, 23u);
  EXPECT_EQ(got.Head().serial, 11u);
  ASSERT_TRUE(unit_.GetRecv(got));
  // The unit delivers the frame expanded: a 20-byte head plus the 2000 original bytes, not the zn
  // bytes that were on the wire.
  EXPECT_EQ(got.frameLength, 20u + 2000u);
  EXPECT_EQ(Bytes(got.Payload(), got.Payload() + 2000), text);
  ASSERT_TRUE(unit_.GetRecv(got));
  EXPECT_EQ(got.Head().subtype, 3);
  EXPECT_EQ(unit_.Counters().framesRecv, 3u);
  // This counts raw socket bytes, so the compressed form and the '#' bytes between frames are
  // included.
  EXPECT_EQ(unit_.Counters().bytesRecv, wire.size());

  TDataFrame req;
  BuildDataRequestFrame(req, unit_.Socket(), 5, 29, 100);
  unit_.PutApply(req);
  EXPECT_EQ(ttest::RecvN(peer, 24), Bytes(req.data, req.data + 24));
  // Polled, not checked once: the peer may hold the bytes before the sending side has counted
  // them.
  ASSERT_TRUE(Eventually([&] { return unit_.Counters().bytesSent == 24; }));
  EXPECT_EQ(unit_.Counters().framesSent, 1u);

  close(peer);
  ASSERT_TRUE(Eventually([&] { return !unit_.IsConnected(); }));
  EXPECT_EQ(log_.Count("连接被服务器断开"), 1);
  unit_.StopUnit();
}

TEST_F(ComUnitTest, SendingToAClosedPeerNeverKillsTheProcess) {
  ttest::CListener server;
  UseList(SrvList("127.0.0.1", server.Port(), {}));
  ASSERT_TRUE(unit_.StartUnit());
  int peer = server.Accept();
  ASSERT_GE(peer, 0);
  // With a linger time of zero, close sends a reset. Later writes on the unit's socket then fail,
  // and would raise SIGPIPE, fatal by default, if it were not suppressed.
  struct linger lg = {1, 0};  // reset on close
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  close(peer);
  TDataFrame big = DataFrame(1, 1, Bytes(4000, 'x'));
  // Enough frames to reach the dead peer before the receive side notices.
  for (int i = 0; i < 200 && unit_.IsConnected(); ++i) {
    unit_.PutApply(big);
    usleep(1000);
  }
  ASSERT_TRUE(Eventually([&] { return !unit_.IsConnected(); }));
  unit_.StopUnit();
  SUCCEED() << "still alive";
}

// Connections are cut at arbitrary moments, so no exact counts can be expected: the test asks only
// for traffic both ways and a clean end state.
TEST_F(ComUnitTest, StressConnectSendReceiveDisconnect) {
  ttest::CListener server;
  UseList(SrvList("127.0.0.1", server.Port(), {}));
  std::atomic<bool> stop{false};
  // Server: accepts connections, echoes every byte it gets as frames.
  std::thread srv([&] {
    while (!stop) {
      // The short time-out lets the loop see the stop flag even when nobody connects.
      int fd = server.Accept(50);
      if (fd < 0) continue;
      TDataFrame f = DataFrame(4, 1, Bytes(50, 's'));
      for (int i = 0; i < 20 && !stop; ++i) {
        if (!ttest::SendBytes(fd, f.data, f.frameLength)) break;
        ttest::RecvN(fd, 24, 5);
      }
      close(fd);
    }
  });
  ASSERT_TRUE(unit_.StartUnit());
  std::thread applier([&] {
    TDataFrame req, in;
    BuildDataRequestFrame(req, -1, 1, 2, 3);
    while (!stop) {
      if (!unit_.IsConnected()) unit_.ConnectNext();
      unit_.PutApply(req);
      while (unit_.GetRecv(in)) {
      }
      unit_.WaitRecv(2);
    }
  });
  std::thread cutter([&] {
    while (!stop) {
      usleep(20000);
      // Cuts the connection at most about 50 times in the one-second run, at whatever point the
      // other threads have reached.
      unit_.Disconnect();
    }
  });
  usleep(1000000);
  stop = true;
  // The applier must be gone before StopUnit, because another ConnectNext could open a connection
  // again and break the check below.
  applier.join();
  cutter.join();
  srv.join();
  unit_.StopUnit();
  EXPECT_FALSE(unit_.IsConnected());
  EXPECT_GT(unit_.Counters().framesRecv, 0u);
  EXPECT_GT(unit_.Counters().framesSent, 0u);
}

}  // namespace
