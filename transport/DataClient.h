// CDataClient: the connection to the information server (direct, SOCKS5,
// SOCKS4 or serial-line proxy), its 16384-byte receive buffer, the connected
// and logged-in flags and the traffic counters.
//
// Thread safety. Three threads share one client: the receive thread (CheckIdle,
// ReceiveSome, FindFrameStart, ConsumeBytes), the send thread (SendFrame,
// Disconnect) and the apply thread (ConnectTo, flags, MarkLoggedIn, Disconnect).
// - mu_ guards the live socket. The socket is held by a shared handle; a thread
//   that sends, receives or polls takes a copy of the handle under mu_ and then
//   works WITHOUT the lock. Disconnect (any thread), under mu_: clears the flags,
//   bumps the connection generation, shutdown()s the socket (which wakes a
//   blocked send or recv) and drops the handle. close() runs when the last copy
//   goes, so no thread ever uses a closed or reused descriptor, and Disconnect
//   never waits for a blocked send.
// - connectMu_ serialises ConnectTo; the handshake works on a socket no other
//   thread sees, which is published under mu_ only once it is connected.
// - The receive buffer belongs to the receive side (bufMu_). A Disconnect only
//   bumps the generation; the buffer notices and empties itself before its next
//   use, and bytes of a receive that raced with a Disconnect are discarded.
// - Flags, last-receive time and counters are atomics (counters relaxed; they
//   wrap at 2^32 like the 32-bit counters they are).
#ifndef TRANSPORT_DATACLIENT_H
#define TRANSPORT_DATACLIENT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "transport/SocketClient.h"

// Proxy types (the "Enable" value of the proxy settings).
constexpr int kProxyNone = 0;
constexpr int kProxySocks5 = 1;
constexpr int kProxySocks4 = 2;
constexpr int kProxySerial = 3;
constexpr int kProxyRefused = 4;

constexpr size_t kProxyTextSize = 256;  // host, user, password fields
constexpr size_t kRecvBufferSize = 16384;
constexpr int kDefaultIdleLimitSec = 300;

struct TTrafficCounters {
  std::atomic<uint32_t> bytesRecv{0};
  std::atomic<uint32_t> bytesSent{0};
  std::atomic<uint32_t> framesRecv{0};
  std::atomic<uint32_t> framesSent{0};
  std::atomic<uint32_t> sendFailures{0};
};

// A plain copy of the counters (for the console statistics).
struct TTrafficSnapshot {
  uint32_t bytesRecv = 0;
  uint32_t bytesSent = 0;
  uint32_t framesRecv = 0;
  uint32_t framesSent = 0;
  uint32_t sendFailures = 0;
};

class CDataClient : public CSocketClient {
 public:
  explicit CDataClient(uint32_t connTag = 0);
  ~CDataClient() override;

  // Stores the proxy settings (null user/password stored as empty text). Texts
  // are cut to 255 bytes here; ConnectTo refuses user names or passwords longer
  // than 255 bytes of the original text and host texts too long for their field.
  void SetProxy(int type, const char* host, uint16_t port, bool useAuth, const char* user,
                const char* password);
  // Disconnect, then connect by proxy type. false leaves the client disconnected.
  bool ConnectTo(const char* host, uint16_t port) override;
  // Adopts a connected socket (ownership passes to the client).
  bool AttachSocket(int socket) override;
  void Disconnect();
  // Disconnects only when the connection is still the one of `generation`
  // (so a thread reacting late to a dead connection never cuts a newer one);
  // true when it disconnected.
  bool DisconnectGeneration(uint64_t generation);
  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

  // One receive into the free end of the buffer: -1 full, -2 recv failed,
  // 0 peer closed, 1 bytes arrived; -3 when there is no connection (or it was
  // cut while receiving: the bytes are discarded). *generation, when given,
  // receives the generation of the connection used.
  int ReceiveSome(uint64_t* generation = nullptr);
  // Drops bytes from the front until the first is `byte` (true) or none remain.
  bool FindFrameStart(uint8_t byte);
  void ConsumeBytes(size_t n);
  // Unread bytes (valid on the receive side until the next receive call).
  const uint8_t* Data();
  size_t Fill();
  // Disconnects after idleLimit seconds without received bytes.
  void CheckIdle();

  // Sends a whole frame on the live socket (SendAllOn); -1 when not connected.
  int SendFrame(const void* data, size_t length, int retries, uint64_t* generation = nullptr);
  // Waits up to ms for readability: 1 readable (or hang-up/error pending),
  // 0 time-out, -1 not connected / poll failed.
  int WaitReadable(int ms);
  // Zero time-out writable poll of the live socket (false when none).
  bool Writable();

  bool IsConnected() const { return connected_.load(std::memory_order_acquire); }
  bool IsLoggedIn() const { return loggedIn_.load(std::memory_order_acquire); }
  void MarkLoggedIn() { loggedIn_.store(true, std::memory_order_release); }
  int LiveSocket() const { return liveFd_.load(std::memory_order_acquire); }
  uint32_t ConnTag() const { return connTag_; }

  TTrafficCounters& Counters() { return counters_; }
  TTrafficSnapshot Snapshot() const;

  void SetIdleLimit(int seconds) { idleLimit_.store(seconds); }
  // Pause between the serial-line proxy's answer receives (default 1000 ms).
  void SetSerialRetryMs(int ms) { serialRetryMs_.store(ms); }
  // Pause after EAGAIN in SendFrame (default 50 ms).
  void SetEagainSleepMs(int ms) { eagainSleepMs_.store(ms); }

  // Disconnect, then the serial-line proxy connection to host:port with the
  // stored proxy settings; 0 or -1..-4 (messages logged as by ConnectTo).
  int SerialProxyConnect(const char* host, uint16_t port);
  // Longest wait for one proxy answer (default 10 s).
  void SetHandshakeTimeoutMs(int ms) { handshakeTimeoutMs_.store(ms); }

 private:
  struct TLiveSocket;
  std::shared_ptr<TLiveSocket> Lease(uint64_t* generation = nullptr);
  bool Publish(int fd);  // adopts a connected fd as the live socket
  struct TProxyCopy;
  void CopyProxy(TProxyCopy& out);
  bool ConnectDirect(const char* host, uint16_t port);
  bool ConnectSocks(int version, const char* host, uint16_t port, const TProxyCopy& proxy);
  int SerialLocked(const char* host, uint16_t port, const TProxyCopy& proxy);
  void ResetLocked(std::shared_ptr<TLiveSocket>& old);  // mu_ held
  void ResetBufferIfStale();  // bufMu_ held

  const uint32_t connTag_;
  std::mutex connectMu_;  // serialises ConnectTo / SerialProxyConnect

  mutable std::mutex mu_;                // guards live_, generation_ changes
  std::shared_ptr<TLiveSocket> live_;    // guarded by mu_
  std::atomic<uint64_t> generation_{0};  // bumped by every reset
  std::atomic<int> liveFd_{-1};
  std::atomic<bool> connected_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<int64_t> lastRecv_{0};     // seconds since 1970

  // Receive buffer:
  //   0 <= readPos_ <= writePos_ <= kRecvBufferSize
  //   +-----------+-------------------+--------------+
  //   | consumed  |  unread bytes     |  free space  |
  //   +-----------+-------------------+--------------+
  //   0        readPos_            writePos_     kRecvBufferSize
  // The unread bytes are moved to the front when the free space runs out.
  std::mutex bufMu_;
  uint8_t buffer_[kRecvBufferSize];
  size_t readPos_ = 0;      // guarded by bufMu_
  size_t writePos_ = 0;     // guarded by bufMu_
  uint64_t bufGeneration_ = 0;  // generation the buffer content belongs to

  TTrafficCounters counters_;
  std::atomic<int> idleLimit_{kDefaultIdleLimitSec};
  std::atomic<int> serialRetryMs_{1000};
  std::atomic<int> eagainSleepMs_{50};
  std::atomic<int> handshakeTimeoutMs_{10000};

  // Proxy settings, written by SetProxy and read by ConnectTo (apply thread).
  std::mutex proxyMu_;
  int proxyType_ = kProxyNone;
  uint16_t proxyPort_ = 0;
  bool useAuth_ = false;
  bool hostTooLong_ = false;  // proxy host text above 255 bytes
  bool credTooLong_ = false;  // user name or password above 255 bytes
  char proxyHost_[kProxyTextSize] = {};
  char user_[kProxyTextSize] = {};
  char password_[kProxyTextSize] = {};
};

#endif  // TRANSPORT_DATACLIENT_H
