// SOCKS5, SOCKS4 and serial-line proxy handshakes (ProxySocket.h).
#include "transport/ProxySocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "transport/SocketClient.h"
#include "utilib/Clock.h"

namespace {

// Waits up to ms for readability; >0 readable (or hang-up), 0 time-out, <0 error.
int WaitIn(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  // The deadline is fixed once, so signals cannot stretch the wait: with 10000 ms asked for and an
  // interruption after 4000, the next poll gets 6000. A monotonic clock keeps changes of the
  // system time out of it.
  int64_t deadline = Clock().MonotonicMs() + ms;
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r >= 0 || errno != EINTR) return r;
    int64_t left = deadline - Clock().MonotonicMs();
    // The remaining time is clamped at zero because poll takes a negative time-out as waiting for
    // ever.
    ms = left > 0 ? static_cast<int>(left) : 0;
  }
}

// Returns 0 when the peer has closed and -1 on a real error; callers treat both as failure. WaitIn
// also reports a hang-up as readable, and this is the call that then reveals it.
ssize_t RecvSome(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t r = ::recv(fd, buf, n, 0);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

CProxySocket::~CProxySocket() { Close(); }

void CProxySocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connected_ = false;
}

// Hands the descriptor to the caller, who must close it. With fd_ reset, the destructor and later
// Close calls leave it alone.
int CProxySocket::Release() {
  int fd = fd_;
  fd_ = -1;
  connected_ = false;
  return fd;
}

bool CProxySocket::ConnectProxy(const char* proxyHost, uint16_t proxyPort) {
  Close();
  CSocketClient s;
  if (!s.ConnectTo(proxyHost, proxyPort)) return false;
  // The local CSocketClient would close the connection when it goes out of scope, so its
  // descriptor has to be released before the return.
  fd_ = s.Release();
  connected_ = true;
  return true;
}

// Must succeed before Socks5 or Socks4, which copy target_ straight into their requests. Names are
// looked up on this side, so the proxy receives only an IPv4 address.
bool CProxySocket::SetTarget(const char* host, uint16_t port) {
  if (!ResolveHost(host, &target_)) return false;
  // ResolveHost clears the whole address, port included, so the port is set after it.
  target_.sin_port = htons(port);
  return true;
}

bool CProxySocket::RecvAll(void* buf, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  size_t got = 0;
  while (got < n) {
    // The time-out applies to each receive, not to the whole message, so a peer that sends a byte
    // at a time can keep this loop going longer than timeoutMs_.
    if (WaitIn(fd_, timeoutMs_) <= 0) return false;
    ssize_t r = RecvSome(fd_, p + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool CProxySocket::SendBytes(const void* buf, size_t n) {
  // With zero retries there is one counted send attempt, and a partial send counts as failure.
  return SendAllOn(fd_, buf, n, 0) == static_cast<int>(n);
}

// Runs greeting, optional login and connect request in turn, each sent only after the previous
// answer has been read and accepted.
bool CProxySocket::Socks5(bool useAuth, const char* user, const char* password) {
  if (!connected_) return false;
  if (user == nullptr) user = "";
  if (password == nullptr) password = "";
  // Scanning stops at 256 characters, enough to tell that a text is too long for its one-byte
  // length without reading all of it.
  size_t userLen = strnlen(user, kSocksTextMax + 1);
  size_t passLen = strnlen(password, kSocksTextMax + 1);
  if (useAuth && (userLen > kSocksTextMax || passLen > kSocksTextMax)) return false;

  // Version 5, one method offered, then the method itself: 2 for user name and password, 0 for
  // none.
  const uint8_t greeting[3] = {5, 1, static_cast<uint8_t>(useAuth ? 2 : 0)};
  if (!SendBytes(greeting, sizeof(greeting))) return false;
  uint8_t answer[2];
  if (!RecvAll(answer, 2) || answer[0] != 5) return false;
  if (answer[1] == 2) {
    uint8_t auth[3 + 2 * kSocksTextMax];
    size_t n = 0;
    // The login packet is a version byte 1, then each text behind its length. User "ab" with
    // password "xyz" gives 1, 2, a, b, 3, x, y, z: 8 bytes.
    auth[n++] = 1;
    auth[n++] = static_cast<uint8_t>(userLen);
    std::memcpy(auth + n, user, userLen);
    n += userLen;
    auth[n++] = static_cast<uint8_t>(passLen);
    std::memcpy(auth + n, password, passLen);
    n += passLen;
    if (!SendBytes(auth, n)) return false;
    if (!RecvAll(answer, 2) || answer[0] != 1 || answer[1] != 0) return false;
  } else if (answer[1] != 0) {
    return false;  // FF (no acceptable method) or anything unexpected
  }

  // Version 5, command 1 (connect), a reserved zero and address type 1 (IPv4), followed by 4
  // address bytes and 2 port bytes.
  uint8_t request[10] = {5, 1, 0, 1};
  std::memcpy(request + 4, &target_.sin_addr.s_addr, 4);  // network order already
  std::memcpy(request + 8, &target_.sin_port, 2);
  if (!SendBytes(request, sizeof(request))) return false;
  // Reply: VER REP RSV ATYP, then the bound address (its size set by ATYP) and port.
  uint8_t reply[4];
  if (!RecvAll(reply, 4) || reply[0] != 5 || reply[1] != 0) return false;
  size_t rest;
  uint8_t tail[255 + 2];
  // The rest is 6 bytes for IPv4, 18 for IPv6 and the length byte plus 2 for a name, at most 257,
  // which is the size of tail.
  switch (reply[3]) {
    case 1: rest = 4 + 2; break;
    case 4: rest = 16 + 2; break;
    case 3: {
      uint8_t len;
      if (!RecvAll(&len, 1)) return false;
      rest = size_t{len} + 2;
      break;
    }
    default: return false;
  }
  // The bound address is not used but must still be read, or its bytes would appear as the first
  // data from the target.
  return RecvAll(tail, rest);
}

bool CProxySocket::Socks4() {
  if (!connected_) return false;
  uint8_t request[9] = {4, 1};
  // SOCKS4 puts the port before the address, the reverse of the SOCKS5 request.
  std::memcpy(request + 2, &target_.sin_port, 2);
  std::memcpy(request + 4, &target_.sin_addr.s_addr, 4);
  request[8] = 0;  // empty user id
  if (!SendBytes(request, sizeof(request))) return false;
  uint8_t answer[8];
  // 0x5A is the SOCKS4 code for a granted request; any other value is a refusal.
  return RecvAll(answer, sizeof(answer)) && answer[1] == 0x5A;
}

namespace {

// The length keeps the host's byte order, unlike the address and port added later. Copying the
// packed header with memcpy means out needs no particular alignment.
void PutSerialHead(uint8_t* out, uint8_t command, uint16_t payloadLen) {
  TSerialHead h{};
  h.mark = '#';
  h.two = 2;
  h.command = command;
  h.length = payloadLen;
  std::memcpy(out, &h, sizeof(h));
}

// 1 complete, 0 still short after three receives, -1 receive failure.
int RecvSerialAnswer(int fd, uint8_t (&answer)[kSerialAnswerSize], int retryMs, int firstWaitMs) {
  size_t got = 0;
  // A wait that times out uses up one of the three tries but is not a failure, and bytes already
  // received are kept. An answer arriving as 5 and then 7 bytes completes on the second receive.
  for (int tries = 0; tries < 3; ++tries) {
    int w = WaitIn(fd, tries == 0 ? firstWaitMs : retryMs);
    if (w < 0) return -1;
    if (w > 0) {
      ssize_t r = RecvSome(fd, answer + got, kSerialAnswerSize - got);
      if (r <= 0) return -1;
      got += static_cast<size_t>(r);
      if (got == kSerialAnswerSize) return 1;
    }
  }
  return 0;
}

}  // namespace

int SerialProxyHandshake(int fd, const sockaddr_in& target, int retryMs, int firstWaitMs) {
  uint8_t open[kSerialOpenSize] = {};
  PutSerialHead(open, kSerialOpen, 4);
  // A failed or partial send returns -1 as well, so callers cannot tell it from a receive failure.
  if (SendAllOn(fd, open, sizeof(open), 0) != static_cast<int>(sizeof(open))) return -1;
  uint8_t answer[kSerialAnswerSize];
  int r = RecvSerialAnswer(fd, answer, retryMs, firstWaitMs);
  if (r < 0) return -1;
  // The status byte is looked at only once all 12 bytes are in; until then that part of answer may
  // be uninitialised.
  if (r == 0 || answer[kSerialStatusOffset] != 0) return -2;

  uint8_t connect[kSerialConnectSize] = {};
  PutSerialHead(connect, kSerialConnect, 7);
  // The 7 payload bytes are 4 of address, 2 of port and a last one left at zero. Both values are
  // already in network order and are copied as they are.
  std::memcpy(connect + sizeof(TSerialHead), &target.sin_addr.s_addr, 4);
  std::memcpy(connect + sizeof(TSerialHead) + 4, &target.sin_port, 2);
  if (SendAllOn(fd, connect, sizeof(connect), 0) != static_cast<int>(sizeof(connect))) return -1;
  r = RecvSerialAnswer(fd, answer, retryMs, firstWaitMs);
  if (r < 0) return -1;
  // Checked before the status because answer is reused: after a short reply it could still hold
  // the status of the open step.
  if (r == 0) return -3;
  return answer[kSerialStatusOffset] != 0 ? -4 : 0;
}
