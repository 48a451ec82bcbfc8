// CClientComUnit (ClientComUnit.h): server list, connect rotation, the
// receive and send passes and the two threads that repeat them.
#include "transport/ClientComUnit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/Log.h"
#include "utilib/Clock.h"
#include "utilib/FileLock.h"
#include "utilib/IniFile.h"

namespace {

// Listed servers read at most (the keys are re-read on every connect).
constexpr int kMaxListedServers = 1000;

// An out-of-range value becomes 0 instead of wrapping: a plain cast would turn 70000 into port
// 4464.
uint16_t PortOf(int value) {
  return (value < 0 || value > 65535) ? 0 : static_cast<uint16_t>(value);
}

// The struct starts zeroed and at most one byte less than the host field is copied, so the name
// stays terminated even when a long one is cut.
TServerAddr MakeAddr(const std::string& host, int port) {
  TServerAddr a{};
  std::memcpy(a.host, host.data(), std::min(host.size(), sizeof(a.host) - 1));
  a.port = PortOf(port);
  return a;
}

}  // namespace

void CRecvThread::Run() {
  while (!StopRequested()) {
    // Read anew on each pass, because the unit is set from another thread; until then the loop
    // only sleeps and watches for a stop.
    CClientComUnit* unit = unit_.load();
    if (unit == nullptr) {
      Clock().SleepMs(50);
      continue;
    }
    unit->RecvOnce();
  }
}

void CSendThread::Run() {
  while (!StopRequested()) {
    CClientComUnit* unit = unit_.load();
    if (unit == nullptr) {
      Clock().SleepMs(50);
      continue;
    }
    unit->SendOnce();
  }
}

CClientComUnit::CClientComUnit(uint32_t ownerTag)
    : ownerTag_(ownerTag),
      sendQueue_(kSendQueueCapacity, "发送队列溢出"),
      recvQueue_(kRecvQueueCapacity, "接收队列溢出"),
      client_(0),
      parser_(codec_) {}

// The threads use this object's queues and client, so they are stopped before the members are
// destroyed.
CClientComUnit::~CClientComUnit() { StopUnit(); }

void CClientComUnit::SetServerListPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(configMu_);
  serverListPath_ = path;
}

std::vector<TServerAddr> CClientComUnit::ServerList() {
  std::lock_guard<std::mutex> lock(configMu_);
  return servers_;
}

// Takes configMu_ first and the file lock second, and holds both while reading, so neither the
// list nor the proxy settings are seen half updated.
void CClientComUnit::LoadServerConfig() {
  std::lock_guard<std::mutex> lock(configMu_);
  const std::string file = serverListPath_;
  // The server-list refresh rewrites this file under the same lock.
  MFileLockGuard fileLock(file);
  std::string firstHost = ReadIniText(file, "FIRST_SERVER", "SERVERIP", "", 40);
  int firstPort = ReadIniNumber(file, "FIRST_SERVER", "SERVERPORT", 7000);
  proxyType_ = ReadIniNumber(file, "Proxy", "Enable", 0);
  proxyPort_ = PortOf(ReadIniNumber(file, "Proxy", "Port", 0));
  proxyHost_ = ReadIniText(file, "Proxy", "IP", "", 50);
  proxyUser_ = ReadIniText(file, "Proxy", "User", "", 40);
  proxyPassword_ = ReadIniText(file, "Proxy", "Psw", "", 40);
  int count = ReadIniNumber(file, "SERVERIP", "COUNT", 0);
  if (count > kMaxListedServers) count = kMaxListedServers;

  firstServer_ = MakeAddr(firstHost, firstPort);
  servers_.clear();
  servers_.push_back(firstServer_);  // entry 0, even with an empty host
  for (int i = 0; i < count; ++i) {
    char ipKey[16], portKey[16];
    // Keys count from 0 with at least two digits: IP00, PORT00, and IP100 from entry 100 on.
    std::snprintf(ipKey, sizeof(ipKey), "IP%02d", i);
    std::snprintf(portKey, sizeof(portKey), "PORT%02d", i);
    std::string host = ReadIniText(file, "ServerIP", ipKey, "", 60);
    int port = ReadIniNumber(file, "ServerIP", portKey, 8008);
    // Skipping empty hosts shifts positions: with IP00 empty and IP01 set, IP01 becomes entry 1 of
    // the list, right after the first server.
    if (!host.empty()) servers_.push_back(MakeAddr(host, port));
  }
  useAuth_ = true;
}

// Tries one server per call. With three entries, successive calls take 0, 1 and 2, then 3 is past
// the end and wraps to 0. The counter also advances after a success, so a later reconnect begins
// with the next server.
bool CClientComUnit::ConnectNext() {
  if (client_.IsConnected()) return true;
  // Must stay outside the lock below: it takes configMu_ itself, and a std::mutex cannot be locked
  // twice by one thread.
  LoadServerConfig();
  TServerAddr entry{};
  {
    std::lock_guard<std::mutex> lock(configMu_);
    client_.SetProxy(proxyType_, proxyHost_.c_str(), proxyPort_, useAuth_, proxyUser_.c_str(),
                     proxyPassword_.c_str());
    if (servers_.empty()) return false;
    int index = nextServer_.load();
    if (index < 0 || static_cast<size_t>(index) >= servers_.size()) index = 0;
    // Copied out so that the possibly slow connect runs without configMu_.
    entry = servers_[static_cast<size_t>(index)];
    nextServer_.store(index);
  }
  bool ok = client_.ConnectTo(entry.host, entry.port);
  WriteLogf(0, "连接服务器%s%s", entry.host, ok ? "成功" : "失败");
  nextServer_.fetch_add(1);
  return ok;
}

bool CClientComUnit::PutApply(const TDataFrame& frame) {
  sendQueue_.Put(frame);
  return true;
}

bool CClientComUnit::GetApply(TDataFrame& out) { return sendQueue_.Get(out); }

bool CClientComUnit::PutRecv(const TDataFrame& frame) {
  recvQueue_.Put(frame);
  recvEvent_.Set();  // after the queue's mutex is released
  return true;
}

bool CClientComUnit::GetRecv(TDataFrame& out) { return recvQueue_.Get(out); }

bool CClientComUnit::WaitRecv(int ms) {
  // The condition ends the wait early during StopUnit, which sets stopping_ and then wakes both
  // queues.
  return recvQueue_.WaitNotEmpty(ms, [this] { return stopping_.load(); });
}

bool CClientComUnit::OnFrame(const uint8_t* frame, size_t payloadLen) {
  // A payload above this limit would overrun the fixed data array of the frame.
  if (frame == nullptr || payloadLen > kMaxQueuedPayload) return false;
  TDataFrame f;
  f.ownerTag = ownerTag_;
  f.connTag = client_.ConnTag();
  f.zero = 0;
  f.socket = client_.LiveSocket();
  f.frameLength = static_cast<uint32_t>(kFrameHeadSize + payloadLen);
  std::memcpy(f.data, frame, kFrameHeadSize + payloadLen);
  // Clears the unused tail, so no leftover stack bytes travel through the queue.
  std::memset(f.data + kFrameHeadSize + payloadLen, 0, kMaxQueuedPayload - payloadLen);
  PutRecv(f);
  client_.Counters().framesRecv.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Handles as many complete frames as the buffer holds. Step tells how many bytes to drop: with a
// frame they are used up, without one they are discarded and the search for a frame start resumes.
void CClientComUnit::ParseFrames() {
  for (;;) {
    if (!client_.FindFrameStart(kFrameStart)) return;
    const uint8_t* data = client_.Data();
    size_t fill = client_.Fill();
    const uint8_t* frame = nullptr;
    size_t payloadLen = 0;
    size_t drop = parser_.Step(data, fill, &frame, &payloadLen);
    if (drop == 0) return;  // wait for more bytes
    // Copies the frame into the queue before ConsumeBytes releases its bytes.
    if (frame != nullptr) OnFrame(frame, payloadLen);
    client_.ConsumeBytes(drop);
  }
}

void CClientComUnit::RecvOnce() {
  const int pollMs = pollMs_.load();
  if (!client_.IsConnected()) {
    // Frames of a lost connection are dropped, and the sleep keeps the thread from spinning while
    // there is none.
    recvQueue_.Clear();
    Clock().SleepMs(pollMs);
    return;
  }
  client_.CheckIdle();
  // Waits on the socket (at most one poll step) instead of sleeping blind.
  if (client_.WaitReadable(pollMs) <= 0) return;
  uint64_t generation = 0;
  int r = client_.ReceiveSome(&generation);
  if (r == -3) return;  // cut by another thread meanwhile
  if (r <= 0) {
    // The generation ties the cut to the connection this read used, so a newer one opened
    // meanwhile stays up.
    if (client_.DisconnectGeneration(generation)) WriteLog(3, "连接被服务器断开");
    return;
  }
  ParseFrames();
}

void CClientComUnit::SendOnce() {
  const int pollMs = pollMs_.load();
  if (!client_.IsConnected()) {
    // Requests queued for the lost connection are not carried over to the next one.
    sendQueue_.Clear();
    Clock().SleepMs(pollMs);
    return;
  }
  // Wakes as soon as a frame is queued; no frame within one step: pass over.
  if (!sendQueue_.WaitNotEmpty(pollMs, [this] { return stopping_.load(); })) return;
  const int64_t passMs = sendPassMs_.load();
  const int64_t start = Clock().MonotonicMs();
  int64_t now = start;
  TDataFrame frame;
  for (;;) {
    // Taken before the frame is sent, so the time limit is checked after at least one frame, even
    // with a pass time of 0.
    now = Clock().MonotonicMs();
    if (!GetApply(frame)) break;
    uint32_t len = frame.frameLength;
    // Guards the send against a length shorter than the header or beyond the frame limit; the
    // frame is skipped and the connection kept.
    if (len < kFrameHeadSize || len > kFrameBytesMax) {
      WriteLog(3, "帧长度超出范围,丢弃");
    } else if (client_.Writable()) {
      TTrafficCounters& c = client_.Counters();
      c.framesSent.fetch_add(1, std::memory_order_relaxed);
      uint64_t generation = 0;
      int sent = client_.SendFrame(frame.data, len, kSendRetries, &generation);
      // A connection another thread already cut is not reported again.
      if (sent < 0) {
        if (client_.DisconnectGeneration(generation)) WriteLog(3, "发送堵塞，断开连接");
      } else if (static_cast<uint32_t>(sent) < len) {
        c.sendFailures.fetch_add(1, std::memory_order_relaxed);
        // After part of a frame the receiver could no longer find the next boundary reliably, so
        // the connection is cut.
        if (client_.DisconnectGeneration(generation)) WriteLog(3, "发送异常，断开连接");
      } else {
        c.bytesSent.fetch_add(len, std::memory_order_relaxed);
      }
    }
    if (now - start >= passMs) break;
  }
  // Pauses only when the pass ran over its time; a pass that emptied the queue earlier goes
  // straight back to waiting.
  if (now - start > passMs) Clock().SleepMs(pollMs);
}

bool CClientComUnit::StartUnit() {
  // The threads get their unit before they start. The counter is reset ahead of ConnectNext, so
  // the first attempt goes to entry 0.
  recvThread_.SetUnit(this);
  sendThread_.SetUnit(this);
  stopping_.store(false);
  client_.Disconnect();
  nextServer_.store(0);
  // The result is not needed: the unit also starts while no server can be reached.
  ConnectNext();
  if (!recvThread_.Running() && recvThread_.Start() != 1) return false;
  if (!sendThread_.Running() && sendThread_.Start() != 1) {
    // Leaves no receive thread running behind a start that reports failure.
    recvThread_.Stop();
    return false;
  }
  sendQueue_.Clear();
  recvQueue_.Clear();
  return true;
}

void CClientComUnit::StopUnit() {
  // Set before the wake-ups, so a woken waiter finds its stop condition true instead of going back
  // to sleep.
  stopping_.store(true);
  sendQueue_.WakeAll();
  recvQueue_.WakeAll();
  recvThread_.Stop();
  sendThread_.Stop();
  client_.Disconnect();
  // Cleared again, otherwise later waits on the queues would end at once.
  stopping_.store(false);
}
