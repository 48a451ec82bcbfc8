// Proxy handshakes on a socket connected to the proxy: SOCKS5 (no method or
// user name and password), SOCKS4, and the serial-line proxy's '#' packets.
// Every answer is read until all the bytes it needs are in hand (never one
// recv per message), each receive waiting at most the handshake time-out.
// CProxySocket owns the socket until Release(); a failed handshake closes it.
// Thread safety: one object per thread.
#ifndef TRANSPORT_PROXYSOCKET_H
#define TRANSPORT_PROXYSOCKET_H

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

constexpr int kHandshakeTimeoutMs = 10000;  // longest wait for one proxy answer
constexpr size_t kSocksTextMax = 255;       // one length byte

// '#' packet header of the serial-line proxy.
#pragma pack(push, 1)
struct TSerialHead {
  uint8_t mark;     // '#'
  uint8_t two;      // 2
  uint8_t zero[4];
  uint8_t command;  // 0 open, 2 connect
  uint16_t length;  // payload bytes
  uint8_t zero2;
};
#pragma pack(pop)
static_assert(sizeof(TSerialHead) == 10);
static_assert(offsetof(TSerialHead, command) == 6);
static_assert(offsetof(TSerialHead, length) == 7);
static_assert(offsetof(TSerialHead, zero2) == 9);
constexpr size_t kSerialOpenSize = sizeof(TSerialHead) + 4;     // 14
constexpr size_t kSerialConnectSize = sizeof(TSerialHead) + 7;  // 17
constexpr size_t kSerialAnswerSize = 12;
constexpr size_t kSerialStatusOffset = 10;
constexpr uint8_t kSerialOpen = 0;
constexpr uint8_t kSerialConnect = 2;

class CProxySocket {
 public:
  CProxySocket() = default;
  ~CProxySocket();  // closes a socket not released
  CProxySocket(const CProxySocket&) = delete;
  CProxySocket& operator=(const CProxySocket&) = delete;

  // Opens a TCP socket and connects it to the proxy (dotted or name).
  bool ConnectProxy(const char* proxyHost, uint16_t proxyPort);
  // Resolves the target (dotted text or name lookup).
  bool SetTarget(const char* host, uint16_t port);
  void SetTimeoutMs(int ms) { timeoutMs_ = ms; }

  bool Socks5(bool useAuth, const char* user, const char* password);
  bool Socks4();
  int Socket() const { return fd_; }
  int Release();
  void Close();

 private:
  bool RecvAll(void* buf, size_t n);
  bool SendBytes(const void* buf, size_t n);
  int fd_ = -1;
  sockaddr_in target_{};
  bool connected_ = false;
  int timeoutMs_ = kHandshakeTimeoutMs;
};

// Serial-line proxy exchange on a socket connected to the proxy, for the
// target address (network order inside). 0 success; -1 receive failure; -2
// open answer short or refused; -3 connect answer short; -4 connect refused.
// Between receives of a short answer it waits up to retryMs for more bytes
// (three receives at most); the first receive waits up to firstWaitMs.
int SerialProxyHandshake(int fd, const sockaddr_in& target, int retryMs, int firstWaitMs);

#endif  // TRANSPORT_PROXYSOCKET_H
