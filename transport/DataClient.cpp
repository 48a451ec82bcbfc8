// CDataClient (DataClient.h): connection set-up by proxy type, the shared
// live socket handle, the receive buffer and the idle check.
#include "transport/DataClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/Log.h"
#include "transport/ProxySocket.h"
#include "utilib/Clock.h"

// The live socket; close() runs when the last holder lets go.
struct CDataClient::TLiveSocket {
  explicit TLiveSocket(int f) : fd(f) {}
  ~TLiveSocket() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor twice, possibly after the number was given to another
  // socket.
  TLiveSocket(const TLiveSocket&) = delete;
  TLiveSocket& operator=(const TLiveSocket&) = delete;
  const int fd;
};

// A private copy of the settings lets a long handshake run without proxyMu_. A SetProxy made
// meanwhile counts from the next connect on.
struct CDataClient::TProxyCopy {
  int type = kProxyNone;
  uint16_t port = 0;
  bool useAuth = false;
  bool hostTooLong = false;
  bool credTooLong = false;
  char host[kProxyTextSize] = {};
  char user[kProxyTextSize] = {};
  char password[kProxyTextSize] = {};
};

namespace {

// Copies text into a field of kProxyTextSize; true when it had to be cut.
bool StoreText(char (&field)[kProxyTextSize], const char* text) {
  std::memset(field, 0, sizeof(field));
  if (text == nullptr) return false;
  // A text of 255 bytes fits with its NUL. One of 256 or more gives n = 256, is reported as cut
  // and stored as its first 255 bytes.
  size_t n = strnlen(text, kProxyTextSize);
  bool cut = n >= kProxyTextSize;
  if (cut) n = kProxyTextSize - 1;
  std::memcpy(field, text, n);
  return cut;
}

}  // namespace

CDataClient::CDataClient(uint32_t connTag) : connTag_(connTag) {}

CDataClient::~CDataClient() { Disconnect(); }

void CDataClient::SetProxy(int type, const char* host, uint16_t port, bool useAuth,
                           const char* user, const char* password) {
  std::lock_guard<std::mutex> lock(proxyMu_);
  proxyType_ = type;
  proxyPort_ = port;
  useAuth_ = useAuth;
  hostTooLong_ = StoreText(proxyHost_, host);
  // Two separate calls, because joining them with || would skip storing the password whenever the
  // user name was cut.
  bool userCut = StoreText(user_, user);
  bool passCut = StoreText(password_, password);
  credTooLong_ = userCut || passCut;
}

// All fields are copied under one lock, so a host from one SetProxy call is never paired with the
// password of another.
void CDataClient::CopyProxy(TProxyCopy& out) {
  std::lock_guard<std::mutex> lock(proxyMu_);
  out.type = proxyType_;
  out.port = proxyPort_;
  out.useAuth = useAuth_;
  out.hostTooLong = hostTooLong_;
  out.credTooLong = credTooLong_;
  std::memcpy(out.host, proxyHost_, sizeof(out.host));
  std::memcpy(out.user, user_, sizeof(out.user));
  std::memcpy(out.password, password_, sizeof(out.password));
}

// Handle and generation are read under the same lock and so belong together; DisconnectGeneration
// relies on that. The result is null when disconnected, but the generation is still filled in.
std::shared_ptr<CDataClient::TLiveSocket> CDataClient::Lease(uint64_t* generation) {
  std::lock_guard<std::mutex> lock(mu_);
  if (generation != nullptr) *generation = generation_.load(std::memory_order_relaxed);
  return live_;
}

// Moves the live handle into `old`, which the caller must declare before its lock so that a final
// close() runs after mu_ is released.
void CDataClient::ResetLocked(std::shared_ptr<TLiveSocket>& old) {
  // Bumped before the shutdown below, so a receive woken by it finds a changed generation and
  // returns -3, not 0 for a peer close.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  connected_.store(false, std::memory_order_release);
  loggedIn_.store(false, std::memory_order_release);
  lastRecv_.store(0);
  liveFd_.store(-1, std::memory_order_release);
  std::memset(&local_, 0, sizeof(local_));
  std::memset(&peer_, 0, sizeof(peer_));
  if (live_) ::shutdown(live_->fd, SHUT_RDWR);  // wakes a blocked send or recv
  old.swap(live_);
}

void CDataClient::Disconnect() {
  std::shared_ptr<TLiveSocket> old;
  std::lock_guard<std::mutex> lock(mu_);
  ResetLocked(old);
  // `old` is released after the lock (declared first): the descriptor closes
  // now or when the last lease drops.
}

// Comparison and reset share one lock, so no new connection can slip in between. Example: a thread
// worked on generation 5, then a disconnect made it 6 and a connect 7; its late call with 5
// returns false and changes nothing.
bool CDataClient::DisconnectGeneration(uint64_t generation) {
  std::shared_ptr<TLiveSocket> old;
  std::lock_guard<std::mutex> lock(mu_);
  if (generation_.load(std::memory_order_relaxed) != generation) return false;
  ResetLocked(old);
  return true;
}

// Takes ownership of fd whatever the result: each failure path closes it, so callers must not.
bool CDataClient::Publish(int fd) {
  std::shared_ptr<TLiveSocket> handle;
  try {
    handle = std::make_shared<TLiveSocket>(fd);
  } catch (...) {
    ::close(fd);
    return false;
  }
  sockaddr_in peer{}, local{};
  socklen_t len = sizeof(peer);
  bool ok = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
  len = sizeof(local);
  ok = ok && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0;
  if (!ok) return false;  // handle closes fd
  std::shared_ptr<TLiveSocket> old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Bumped here as well as on disconnect, so a thread that found no connection just before
    // cannot cut this new one with the generation it was given.
    generation_.fetch_add(1, std::memory_order_acq_rel);
    old.swap(live_);
    live_ = std::move(handle);
    peer_ = peer;
    local_ = local;
    loggedIn_.store(false, std::memory_order_release);
    // The idle time counts from the connect. Left at the 0 set by a reset, it would make CheckIdle
    // cut the connection at once.
    lastRecv_.store(static_cast<int64_t>(Clock().Now()));
    liveFd_.store(fd, std::memory_order_release);
    // Stored last with release order, so a reader that sees true also sees the stores above.
    connected_.store(true, std::memory_order_release);
  }
  return true;
}

// Disconnects before looking at the argument, so a negative socket still ends the old connection.
bool CDataClient::AttachSocket(int socket) {
  Disconnect();
  if (socket < 0) return false;
  return Publish(socket);
}

bool CDataClient::ConnectDirect(const char* host, uint16_t port) {
  if (!Create()) {
    WriteLog(2, "创建SOCK失败!");
    return false;
  }
  sockaddr_in addr{};
  if (!ResolveHost(host, &addr)) {
    WriteLog(2, "解析IP失败!");
    Close();
    return false;
  }
  // The qualified name matters: a plain ConnectTo would call the override, which locks connectMu_
  // again while this thread already holds it.
  if (!CSocketClient::ConnectTo(host, port)) return false;  // closed on failure
  return Publish(Release());
}

bool CDataClient::ConnectSocks(int version, const char* host, uint16_t port,
                               const TProxyCopy& proxy) {
  // Refused before any socket is opened. Cut credentials matter only where they would be sent,
  // which is SOCKS5 with authentication.
  if (proxy.hostTooLong || (version == 5 && proxy.useAuth && proxy.credTooLong)) return false;
  char dotted[kProxyTextSize];
  ResolveDotted(proxy.host, dotted, sizeof(dotted));
  CProxySocket ps;
  ps.SetTimeoutMs(handshakeTimeoutMs_.load());
  if (!ps.ConnectProxy(dotted, proxy.port)) return false;
  if (!ps.SetTarget(host, port)) return false;
  bool ok = version == 5 ? ps.Socks5(proxy.useAuth, proxy.user, proxy.password) : ps.Socks4();
  if (!ok) return false;  // ps closes its socket
  return Publish(ps.Release());
}

// Runs with connectMu_ held by the caller. Returns 0 once the socket is published, otherwise a
// negative code with the client left disconnected.
int CDataClient::SerialLocked(const char* host, uint16_t port, const TProxyCopy& proxy) {
  int result = -1;
  in_addr target{};
  char dotted[kProxyTextSize];
  if (!Create()) return -1;  // no message for a socket that cannot be made
  ResolveDotted(proxy.host, dotted, sizeof(dotted));
  // The target must be a dotted IPv4 address, since inet_pton resolves no names; only the proxy
  // host goes through ResolveDotted.
  if (!proxy.hostTooLong && host != nullptr && inet_pton(AF_INET, host, &target) == 1 &&
      CSocketClient::ConnectTo(dotted, proxy.port)) {
    sockaddr_in t{};
    t.sin_family = AF_INET;
    t.sin_addr = target;
    t.sin_port = htons(port);
    int retry = serialRetryMs_.load();
    int first = handshakeTimeoutMs_.load();
    // The last argument is never below the retry pause: the defaults 1000 and 10000 pass 10000,
    // while a handshake limit of 500 would be raised to 1000.
    result = SerialProxyHandshake(socket_, t, retry, first < retry ? retry : first);
  }
  if (result == 0) {
    if (!Publish(Release())) result = -1;
  }
  if (result != 0) {
    Close();
    Disconnect();
    // Only -4 is logged as a failure to reach the server; other codes are logged as a failure to
    // reach the proxy.
    WriteLog(2, result == -4 ? "连接到服务器失败(通过Tessaron串口代理)"
                             : "连接到代理服务器失败(通过Tessaron串口代理)");
  }
  return result;
}

int CDataClient::SerialProxyConnect(const char* host, uint16_t port) {
  std::lock_guard<std::mutex> lock(connectMu_);
  Disconnect();
  TProxyCopy proxy;
  CopyProxy(proxy);
  return SerialLocked(host, port, proxy);
}

bool CDataClient::ConnectTo(const char* host, uint16_t port) {
  std::lock_guard<std::mutex> lock(connectMu_);
  Disconnect();
  TProxyCopy proxy;
  CopyProxy(proxy);
  // A host text longer than its field is refused, not cut.
  bool hostOk = host != nullptr && strnlen(host, kProxyTextSize) < kProxyTextSize;
  // A type without a case of its own, kProxyNone included, falls through to a direct connection.
  // SerialLocked logs its own failures, so that case adds no message.
  switch (proxy.type) {
    case kProxySocks5:
      if (hostOk && ConnectSocks(5, host, port, proxy)) return true;
      WriteLog(2, "通过SOCK5代理服务器连接失败");
      return false;
    case kProxySocks4:
      if (hostOk && ConnectSocks(4, host, port, proxy)) return true;
      WriteLog(2, "通过SOCK4代理服务器连接失败");
      return false;
    case kProxySerial:
      return hostOk && SerialLocked(host, port, proxy) == 0;
    case kProxyRefused:
      WriteLog(2, "不支持理服务器连接失败");
      return false;
    default:
      break;
  }
  if (!hostOk) return false;
  return ConnectDirect(host, port);
}

// Each buffer method calls this first, so half a frame left by an old connection is never joined
// to bytes of the next.
void CDataClient::ResetBufferIfStale() {
  uint64_t g = generation_.load(std::memory_order_acquire);
  if (g != bufGeneration_) {
    bufGeneration_ = g;
    readPos_ = writePos_ = 0;
  }
}

int CDataClient::ReceiveSome(uint64_t* generation) {
  // Held across a recv that may block, so other buffer calls wait for it. Disconnect needs only
  // mu_ and can still wake the recv. The lock order is bufMu_, then mu_.
  std::lock_guard<std::mutex> lock(bufMu_);
  uint64_t gen = 0;
  std::shared_ptr<TLiveSocket> s = Lease(&gen);
  if (generation != nullptr) *generation = gen;
  ResetBufferIfStale();
  if (!s) return -3;
  if (readPos_ == writePos_) readPos_ = writePos_ = 0;
  // Unread bytes move only when no free space is left: with readPos_ 16000 and writePos_ 16384,
  // 384 bytes go to the front and 16000 become free.
  if (writePos_ == kRecvBufferSize && readPos_ > 0) {
    std::memmove(buffer_, buffer_ + readPos_, writePos_ - readPos_);
    writePos_ -= readPos_;
    readPos_ = 0;
  }
  // Must return before the recv: a zero-length receive gives 0, which would read as a peer close.
  if (writePos_ == kRecvBufferSize) return -1;
  ssize_t n;
  do {
    n = ::recv(s->fd, buffer_ + writePos_, kRecvBufferSize - writePos_, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -2;
  // writePos_ has not moved yet, so returning here discards the bytes just received.
  if (generation_.load(std::memory_order_acquire) != gen) return -3;  // cut meanwhile
  writePos_ += static_cast<size_t>(n);
  counters_.bytesRecv.fetch_add(static_cast<uint32_t>(n), std::memory_order_relaxed);
  lastRecv_.store(static_cast<int64_t>(Clock().Now()));
  return n == 0 ? 0 : 1;
}

bool CDataClient::FindFrameStart(uint8_t byte) {
  std::lock_guard<std::mutex> lock(bufMu_);
  ResetBufferIfStale();
  const void* p = std::memchr(buffer_ + readPos_, byte, writePos_ - readPos_);
  if (p == nullptr) {
    readPos_ = writePos_ = 0;
    return false;
  }
  readPos_ = static_cast<size_t>(static_cast<const uint8_t*>(p) - buffer_);
  return true;
}

void CDataClient::ConsumeBytes(size_t n) {
  std::lock_guard<std::mutex> lock(bufMu_);
  ResetBufferIfStale();
  // A count above the unread bytes empties the buffer, so readPos_ cannot pass writePos_.
  if (n >= writePos_ - readPos_) {
    readPos_ = writePos_ = 0;
  } else {
    readPos_ += n;
  }
}

const uint8_t* CDataClient::Data() {
  std::lock_guard<std::mutex> lock(bufMu_);
  ResetBufferIfStale();
  return buffer_ + readPos_;
}

size_t CDataClient::Fill() {
  std::lock_guard<std::mutex> lock(bufMu_);
  ResetBufferIfStale();
  return writePos_ - readPos_;
}

void CDataClient::CheckIdle() {
  int limit = idleLimit_.load();
  if (limit == 0) return;
  uint64_t gen = 0;
  // The generation is taken before lastRecv_ is read. If the connection is replaced in between,
  // DisconnectGeneration refuses to cut the new one.
  if (!Lease(&gen)) return;
  int64_t now = static_cast<int64_t>(Clock().Now());
  int64_t last = lastRecv_.load();
  // With a limit of 300 and last at 1000, the cut comes at 1300. The second test covers a clock
  // set back: now = 900 cuts, now = 200 does not.
  if (now - last >= limit || (now < last && now >= limit)) DisconnectGeneration(gen);
}

// The lease keeps the descriptor open for the whole send even if another thread disconnects. A
// failed send does not disconnect here; the caller can do so with the generation it gets.
int CDataClient::SendFrame(const void* data, size_t length, int retries, uint64_t* generation) {
  uint64_t gen = 0;
  std::shared_ptr<TLiveSocket> s = Lease(&gen);
  if (generation != nullptr) *generation = gen;
  if (!s) return -1;
  return SendAllOn(s->fd, data, length, retries, eagainSleepMs_.load());
}

int CDataClient::WaitReadable(int ms) {
  std::shared_ptr<TLiveSocket> s = Lease();
  if (!s) return -1;
  pollfd p{s->fd, POLLIN, 0};
  // A signal must not restart the full wait: interrupted after 400 of 1000 ms, the next poll gets
  // 600. The remainder is held at 0 or above because a negative time-out makes poll wait forever.
  int64_t deadline = Clock().MonotonicMs() + ms;
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
    int64_t left = deadline - Clock().MonotonicMs();
    ms = left > 0 ? static_cast<int>(left) : 0;
  }
}

bool CDataClient::Writable() {
  std::shared_ptr<TLiveSocket> s = Lease();
  return s && SocketWritable(s->fd);
}

// Each counter is loaded on its own, so under traffic the values may come from slightly different
// moments.
TTrafficSnapshot CDataClient::Snapshot() const {
  TTrafficSnapshot s;
  s.bytesRecv = counters_.bytesRecv.load(std::memory_order_relaxed);
  s.bytesSent = counters_.bytesSent.load(std::memory_order_relaxed);
  s.framesRecv = counters_.framesRecv.load(std::memory_order_relaxed);
  s.framesSent = counters_.framesSent.load(std::memory_order_relaxed);
  s.sendFailures = counters_.sendFailures.load(std::memory_order_relaxed);
  return s;
}
