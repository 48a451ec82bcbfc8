// CClientComUnit: turns the data client into two frame queues. It reads the
// server list and proxy settings ("srvlist.ini"), connects to the servers one
// after another, and runs a receive thread (socket -> framing -> WMC15
// expansion -> receive queue) and a send thread (send queue -> socket).
//
// Calling sequence: construct(owner tag) -> StartUnit (first connect attempt,
// threads started) -> the apply thread loops over ConnectNext while
// disconnected, PutApply, GetRecv, WaitRecv -> StopUnit (threads joined,
// disconnected). Destruction runs StopUnit.
//
// Error handling: nothing throws. Connection problems are logged and end in
// the disconnected state; while disconnected both threads empty their queue
// every pass. A full queue drops its oldest frame (logged at level 2).
//
// Thread safety: PutApply/GetApply/PutRecv/GetRecv/WaitRecv, the flags,
// Disconnect and Counters may be called from any thread. ConnectNext and
// StartUnit/StopUnit belong to the controlling (apply) thread. RecvOnce and
// SendOnce are the passes of the receive and send threads. The connection
// state is shared through CDataClient (see DataClient.h).
#ifndef TRANSPORT_CLIENTCOMUNIT_H
#define TRANSPORT_CLIENTCOMUNIT_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "transport/DataClient.h"
#include "transport/Frame.h"
#include "transport/FrameParser.h"
#include "transport/FrameQueue.h"
#include "transport/Lzw.h"
#include "utilib/Thread.h"

constexpr size_t kSendQueueCapacity = 64;
constexpr size_t kRecvQueueCapacity = 20480;
constexpr int kSendRetries = 20;

#pragma pack(push, 1)
struct TServerAddr {
  char host[62];  // NUL-padded
  uint16_t port;
};
#pragma pack(pop)
static_assert(sizeof(TServerAddr) == 64);
static_assert(offsetof(TServerAddr, port) == 62);

class CClientComUnit;

class CRecvThread : public CMyThread {
 public:
  void SetUnit(CClientComUnit* unit) { unit_.store(unit); }

 protected:
  void Run() override;

 private:
  std::atomic<CClientComUnit*> unit_{nullptr};
};

class CSendThread : public CMyThread {
 public:
  void SetUnit(CClientComUnit* unit) { unit_.store(unit); }

 protected:
  void Run() override;

 private:
  std::atomic<CClientComUnit*> unit_{nullptr};
};

class CClientComUnit {
 public:
  explicit CClientComUnit(uint32_t ownerTag = 0);
  virtual ~CClientComUnit();
  CClientComUnit(const CClientComUnit&) = delete;
  CClientComUnit& operator=(const CClientComUnit&) = delete;

  bool StartUnit();
  void StopUnit();
  // Connects to the next server of the list (true when already connected).
  bool ConnectNext();
  void Disconnect() { client_.Disconnect(); }

  bool PutApply(const TDataFrame& frame);  // send queue
  bool GetApply(TDataFrame& out);
  bool PutRecv(const TDataFrame& frame);   // receive queue, then the event
  bool GetRecv(TDataFrame& out);
  // The receive event, signalled after every frame put into the receive queue.
  MWaitEvent& RecvEvent() { return recvEvent_; }
  // true at once when the receive queue is not empty; otherwise waits up to ms
  // for a frame (no frame queued in between can be missed).
  bool WaitRecv(int ms);
  size_t SendQueueSize() const { return sendQueue_.Size(); }
  size_t RecvQueueSize() const { return recvQueue_.Size(); }

  bool IsConnected() const { return client_.IsConnected(); }
  bool IsLoggedIn() const { return client_.IsLoggedIn(); }
  void MarkLoggedIn() { client_.MarkLoggedIn(); }
  // The live socket handle (-1 when disconnected), for TDataFrame::socket.
  int Socket() const { return client_.LiveSocket(); }
  TTrafficSnapshot Counters() const { return client_.Snapshot(); }
  CDataClient& Client() { return client_; }

  // Server list file (default "././srvlist.ini").
  void SetServerListPath(const std::string& path);
  // Pacing: wait/sleep step of both threads (default 50 ms) and the length of
  // one send pass (default 100 ms).
  void SetPollMs(int ms) { pollMs_.store(ms > 0 ? ms : 1); }
  void SetSendPassMs(int ms) { sendPassMs_.store(ms > 0 ? ms : 1); }
  // The list as the last LoadServerConfig built it (copy).
  std::vector<TServerAddr> ServerList();
  int NextServerIndex() const { return nextServer_.load(); }

  // Passes of the threads and the steps they use.
  virtual void RecvOnce();
  virtual void SendOnce();
  virtual void LoadServerConfig();
  virtual void ParseFrames();
  virtual bool OnFrame(const uint8_t* frame, size_t payloadLen);

 private:
  const uint32_t ownerTag_;
  CFrameQueue sendQueue_;
  CFrameQueue recvQueue_;
  CDataClient client_;
  MWaitEvent recvEvent_;
  CWmc15Codec codec_;
  CFrameParser parser_;  // owns the decode area; receive thread only
  CRecvThread recvThread_;
  CSendThread sendThread_;
  std::atomic<bool> stopping_{false};

  std::mutex configMu_;  // guards the fields below (apply thread, tests)
  std::string serverListPath_ = "././srvlist.ini";
  std::vector<TServerAddr> servers_;
  TServerAddr firstServer_{};
  int proxyType_ = 0;
  uint16_t proxyPort_ = 0;
  std::string proxyHost_, proxyUser_, proxyPassword_;
  bool useAuth_ = true;

  std::atomic<int> nextServer_{0};
  std::atomic<int> pollMs_{50};
  std::atomic<int> sendPassMs_{100};
};

#endif  // TRANSPORT_CLIENTCOMUNIT_H
