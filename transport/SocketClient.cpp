// CSocketClient and the free socket helpers (SocketClient.h). Every system
// call is retried on EINTR; sends use MSG_NOSIGNAL.
#include "transport/SocketClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "utilib/Clock.h"

CSocketClient::~CSocketClient() { Close(); }

bool CSocketClient::Create() {
  Close();
  // SOCK_CLOEXEC sets close-on-exec in the same step, so a program started from another thread
  // cannot inherit the descriptor in between.
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return socket_ >= 0;
}

// Ownership passes as soon as the descriptor is stored, so a false return caused by an unreadable
// address still leaves the socket here to be closed. The argument must not be the socket already
// held, since Close runs first.
bool CSocketClient::AttachSocket(int socket) {
  Close();
  if (socket < 0) return false;
  socket_ = socket;
  socklen_t len = sizeof(peer_);
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer_), &len) != 0) return false;
  len = sizeof(local_);
  return getsockname(socket, reinterpret_cast<sockaddr*>(&local_), &len) == 0;
}

// Connects fd to addr; an interrupted connect is completed by waiting for it.
static bool ConnectFd(int fd, const sockaddr_in& addr) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) return true;
  // After EINTR the kernel carries on with the connection, and a second connect call would fail
  // instead of waiting, so the code polls for completion.
  if (errno != EINTR) return false;
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    int r = ::poll(&p, 1, -1);
    if (r > 0) break;
    if (r < 0 && errno != EINTR) return false;
  }
  // A socket becomes writable after a failed connect too; only SO_ERROR tells the two outcomes
  // apart.
  int err = 0;
  socklen_t len = sizeof(err);
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

bool CSocketClient::ConnectTo(const char* host, uint16_t port) {
  // A socket made earlier by Create is reused, which lets options be set on it before connecting.
  if (socket_ < 0 && !Create()) return false;
  if (!ResolveHost(host, &peer_)) {
    Close();
    return false;
  }
  // The port follows ResolveHost because that call zeroes the whole structure.
  peer_.sin_port = htons(port);
  if (!ConnectFd(socket_, peer_)) {
    Close();
    return false;
  }
  return true;
}

// May be called repeatedly. Resetting socket_ prevents a second close from hitting a descriptor
// number the system has since given to something else.
void CSocketClient::Close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  std::memset(&local_, 0, sizeof(local_));
  std::memset(&peer_, 0, sizeof(peer_));
}

int CSocketClient::Release() {
  int fd = socket_;
  socket_ = -1;
  return fd;
}

// Returns 0 when the peer has finished sending and -1 with errno set on an error; the count may be
// less than size.
ssize_t CSocketClient::RecvBytes(void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::recv(socket_, buffer, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int CSocketClient::SendAll(const void* data, size_t length, int retries) {
  return SendAllOn(socket_, data, length, retries);
}

int SendAllOn(int socket, const void* data, size_t length, int retries, int eagainSleepMs) {
  // A null pointer is accepted only together with a length of zero, which then returns 0.
  if (socket < 0 || (data == nullptr && length > 0)) return -1;
  if (length > static_cast<size_t>(INT32_MAX)) length = INT32_MAX;  // result stays an int
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t sent = 0;
  // Negative retries count as zero, so there is at least one attempt.
  int attempts = retries < 0 ? 1 : retries + 1;
  while (sent < length && attempts > 0) {
    ssize_t n = ::send(socket, p + sent, length - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
      // A successful send uses up an attempt even when partial. With 100 bytes and retries = 1,
      // sends of 60 and 30 end the loop and 90 is returned, so callers must compare the result
      // with the length.
      --attempts;
      continue;
    }
    if (errno == EINTR) continue;
    // The test is on retries, not on the attempts left, so the last attempt sleeps too: with
    // retries = 2 and a full buffer there are three sleeps and the result is 0.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && retries > 0) {
      --attempts;
      Clock().SleepMs(eagainSleepMs);
      continue;
    }
    return -1;
  }
  return static_cast<int>(sent);
}

// There is no time-out, so a blocking socket waits as long as the peer stays silent. On false,
// bytes already taken from the stream are not put back.
bool RecvExactly(int socket, void* buf, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(socket, p + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool ResolveHost(const char* host, sockaddr_in* address) {
  if (host == nullptr || host[0] == '\0' || address == nullptr) return false;
  // The address is cleared before the lookup, so a failed lookup leaves no old address behind. The
  // port stays 0 for the caller to fill in.
  std::memset(address, 0, sizeof(*address));
  address->sin_family = AF_INET;
  if (inet_pton(AF_INET, host, &address->sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return false;
  bool ok = false;
  // Only the first result is considered, and its family and size are checked before the cast.
  if (res->ai_family == AF_INET && res->ai_addrlen >= sizeof(sockaddr_in)) {
    address->sin_addr = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr;
    ok = true;
  }
  // The address has been copied out by now, so the list can be freed on both outcomes.
  freeaddrinfo(res);
  return ok;
}

bool ResolveDotted(const char* host, char* out, size_t outSize) {
  if (out == nullptr || outSize == 0) return false;
  // Emptied before any other check, so a failure from here on leaves a valid empty string.
  out[0] = '\0';
  if (outSize < INET_ADDRSTRLEN) return false;
  in_addr a{};
  if (host != nullptr && inet_pton(AF_INET, host, &a) == 1) {
    size_t n = strnlen(host, outSize);
    if (n >= outSize) return false;
    // n + 1 includes the terminator, and the check above ensures that it fits.
    std::memcpy(out, host, n + 1);
    return true;
  }
  sockaddr_in addr{};
  if (!ResolveHost(host, &addr)) return false;
  return inet_ntop(AF_INET, &addr.sin_addr, out, static_cast<socklen_t>(outSize)) != nullptr;
}

static int PollNow(int socket, short events) {
  if (socket < 0) return -1;
  pollfd p{socket, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, 0);
    // Returns the event bits rather than poll's count, so callers can tell data from errors; 0
    // means nothing is pending.
    if (r >= 0) return r == 0 ? 0 : p.revents;
    if (errno != EINTR) return -1;
  }
}

bool SocketWritable(int socket) { return PollNow(socket, POLLOUT) >= 0; }

bool SocketReadable(int socket) {
  int r = PollNow(socket, POLLIN);
  // Hang-up and error count as readable because a recv will then return at once and report the
  // condition.
  return r > 0 && (r & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool SocketHasError(int socket) {
  int r = PollNow(socket, POLLIN);
  // A negative descriptor or failed poll counts as an error, and POLLNVAL catches a descriptor
  // that is not open. A hang-up alone does not.
  return r < 0 || (r > 0 && (r & (POLLERR | POLLNVAL)) != 0);
}
