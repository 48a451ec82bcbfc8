// CSocketClient: one blocking IPv4 TCP socket with its local and peer address,
// plus the free socket helpers (name resolution, complete sends, polls).
// Thread safety: a CSocketClient belongs to one thread; the free functions may
// be called from any thread. CDataClient (DataClient.h) adds the locking that
// lets three threads share one connection.
#ifndef TRANSPORT_SOCKETCLIENT_H
#define TRANSPORT_SOCKETCLIENT_H

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

class CSocketClient {
 public:
  CSocketClient() = default;
  virtual ~CSocketClient();  // closes the socket
  CSocketClient(const CSocketClient&) = delete;
  CSocketClient& operator=(const CSocketClient&) = delete;

  // Clears both addresses and opens a new IPv4 stream socket (closing any old one).
  bool Create();
  // Takes over a connected socket; true when its peer and local address could be read.
  virtual bool AttachSocket(int socket);
  // Creates a socket when there is none, resolves host, connects; false (socket
  // closed) on failure.
  virtual bool ConnectTo(const char* host, uint16_t port);
  void Close();
  // One recv with no flags (EINTR retried).
  ssize_t RecvBytes(void* buffer, size_t size);
  // See SendAllOn.
  int SendAll(const void* data, size_t length, int retries);

  int Socket() const { return socket_; }
  // Gives up ownership of the socket (the caller closes it); addresses kept.
  int Release();
  const sockaddr_in& LocalAddress() const { return local_; }
  const sockaddr_in& PeerAddress() const { return peer_; }

 protected:
  int socket_ = -1;
  sockaddr_in local_{};
  sockaddr_in peer_{};
};

// Up to retries + 1 send attempts while bytes remain (MSG_NOSIGNAL, so a closed
// peer never raises SIGPIPE; EINTR retried without counting). EAGAIN with
// retries left sleeps eagainSleepMs and tries again; any other error, or
// EAGAIN with no retries, returns -1. Otherwise the bytes sent (fewer than
// length when the attempts ran out).
int SendAllOn(int socket, const void* data, size_t length, int retries, int eagainSleepMs = 50);
// Receives until exactly n bytes are in buf; false on a receive of 0 or an error.
bool RecvExactly(int socket, void* buf, size_t n);

// Dotted IPv4 text is converted directly; otherwise the first IPv4 address of a
// lookup. false when the lookup fails or host is null/empty.
bool ResolveHost(const char* host, sockaddr_in* address);
// Dotted text copied unchanged, a name written as the dotted text of its first
// address; empty text when the lookup fails. out holds outSize bytes (>= 16).
bool ResolveDotted(const char* host, char* out, size_t outSize);
// Polls with a zero time-out. Writable: true unless socket is -1 or poll fails.
bool SocketWritable(int socket);
bool SocketReadable(int socket);
bool SocketHasError(int socket);

#endif  // TRANSPORT_SOCKETCLIENT_H
