// The test information server: accept loop, frame reader and the answers to
// logins, queries, status reports, data requests and upload frames.
#include "download/InfoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utilib/Clock.h"

namespace {

// Inverts RequestCodeOfProduct by trying each product. The result 0 marks an unknown code, which
// HandleFrame records but does not answer.
int ProductOfRequestCode(int code) {
  for (int p = 1; p <= kProductCount; ++p)
    if (RequestCodeOfProduct(p) == code) return p;
  return 0;
}

// send may accept only part of the data, so the loop advances until nothing is left. MSG_NOSIGNAL
// turns a write to a closed connection into an error return instead of a SIGPIPE that would end
// the process.
bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= size_t(n);
  }
  return true;
}

// Clearing the whole frame first leaves the header fields that callers do not set at 0. The frame
// counts as header only until SetPayload extends it.
void StartServerFrame(TDataFrame& f, uint8_t type, uint8_t subtype) {
  std::memset(&f, 0, sizeof f);
  BuildHead(f.Head(), type, subtype, 0);
  f.frameLength = kFrameHeadSize;
}

// Data beyond kMaxQueuedPayload is cut off. Both lengths are set together because SendFrame writes
// frameLength bytes while the receiver goes by the header's length.
void SetPayload(TDataFrame& f, const void* data, size_t length) {
  if (length > kMaxQueuedPayload) length = kMaxQueuedPayload;
  if (length > 0) std::memcpy(f.Payload(), data, length);
  f.Head().length = uint16_t(length);
  f.frameLength = uint32_t(kFrameHeadSize + length);
}

}  // namespace

CInfoServer::CInfoServer(const TInfoServerOptions& options) : options_(options) {}

CInfoServer::~CInfoServer() { Stop(); }

int CInfoServer::Start() {
  // A second Start while the thread exists changes nothing and returns the port in use.
  if (thread_.joinable()) return port_;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  listenFd_ = fd;
  port_ = ntohs(addr.sin_port);
  // Must be cleared before the thread starts, or a restart after Stop would leave Run at once.
  stop_.store(false);
  thread_ = std::thread([this] { Run(); });
  return port_;
}

void CInfoServer::Stop() {
  if (!thread_.joinable()) return;
  // The flag is set before the shutdown, so when the wakened Serve returns, Run sees it and does
  // not accept another client. The listening socket is closed only after the join because Run
  // still polls it until then.
  stop_.store(true);
  int c = clientFd_.load();
  if (c >= 0) ::shutdown(c, SHUT_RDWR);
  thread_.join();
  ::close(listenFd_);
  listenFd_ = -1;
}

void CInfoServer::SetOptions(const TInfoServerOptions& options) {
  std::lock_guard<std::mutex> g(mu_);
  options_ = options;
}

TInfoServerOptions CInfoServer::Options() const {
  std::lock_guard<std::mutex> g(mu_);
  return options_;
}

// Reads options_ without locking, so the caller must hold mu_, as SetRecords and AddRecord do.
// Records are encoded when stored; a later SetOptions does not change the form of those already
// held.
CInfoServer::TRecord CInfoServer::Encode(const std::string& record) const {
  TRecord r;
  r.storage = kStoredAsIs;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(record.data());
  if (options_.compressRecords && !record.empty()) {
    std::vector<uint8_t> out(record.size());
    // The output area is only as large as the record. When the encoder returns no positive size,
    // the record falls through to being stored as is.
    int n = encoder_.CompressBuf(data, int(record.size()), out.data(), int(out.size()));
    if (n > 0) {
      out.resize(size_t(n));
      r.wire = std::move(out);
      r.storage = 0;
      return r;
    }
  }
  r.wire.assign(data, data + record.size());
  return r;
}

void CInfoServer::SetRecords(int product, const std::vector<std::string>& records) {
  if (product < 1 || product > kProductCount) return;
  std::lock_guard<std::mutex> g(mu_);
  records_[product].clear();
  for (const std::string& r : records) records_[product].push_back(Encode(r));
}

void CInfoServer::AddRecord(int product, const std::string& record) {
  if (product < 1 || product > kProductCount) return;
  std::lock_guard<std::mutex> g(mu_);
  records_[product].push_back(Encode(record));
}

int CInfoServer::RecordCount(int product) const {
  if (product < 1 || product > kProductCount) return 0;
  std::lock_guard<std::mutex> g(mu_);
  return int(records_[product].size());
}

void CInfoServer::SendControl(uint8_t subtype) {
  TDataFrame f;
  StartServerFrame(f, kTypeControl, subtype);
  SendRaw(f);
}

// Only queues the frame; the server thread sends it on its next FlushPending. Frames queued while
// no client is connected are discarded when the next one is accepted.
void CInfoServer::SendRaw(const TDataFrame& frame) {
  std::lock_guard<std::mutex> g(mu_);
  pending_.push_back(frame);
}

// Arms a single drop: the next matching record is cut after this many frames, with serial 0
// matching any record. A count of 0 closes the connection before its first frame.
void CInfoServer::DropAfterFrames(int frames, uint32_t serial) {
  std::lock_guard<std::mutex> g(mu_);
  dropAfter_ = frames;
  dropSerial_ = serial;
}

void CInfoServer::DropNow() {
  std::lock_guard<std::mutex> g(mu_);
  dropNow_ = true;
}

TInfoServerStats CInfoServer::Stats() const {
  std::lock_guard<std::mutex> g(mu_);
  return stats_;
}

std::vector<TServerRequest> CInfoServer::Requests() const {
  std::lock_guard<std::mutex> g(mu_);
  return requests_;
}

std::vector<TDataFrame> CInfoServer::UploadFrames() const {
  std::lock_guard<std::mutex> g(mu_);
  return uploads_;
}

std::vector<uint32_t> CInfoServer::LastStatus() const {
  std::lock_guard<std::mutex> g(mu_);
  return lastStatus_;
}

TLoginPayload CInfoServer::LastLogin() const {
  std::lock_guard<std::mutex> g(mu_);
  return lastLogin_;
}

// pred runs on the caller's thread with no lock held, so it may call Stats() or the other getters.
// It is tried once more after the deadline, so a condition met during the last sleep still counts.
bool CInfoServer::WaitUntil(const std::function<bool()>& pred, int ms) {
  const int64_t end = Clock().MonotonicMs() + ms;
  while (!pred()) {
    if (Clock().MonotonicMs() >= end) return pred();
    Clock().SleepMs(5);
  }
  return true;
}

// Clients are served one at a time; a further one waits in the listen backlog until Serve returns.
void CInfoServer::Run() {
  while (!stop_.load()) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 20 ms limit is what lets the loop notice stop_ when nobody connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard<std::mutex> g(mu_);
      ++stats_.connections;
      // Queued frames and a pending DropNow belong to the previous connection. An armed
      // DropAfterFrames and the injections are kept, so they can still take effect after a
      // reconnect.
      pending_.clear();
      dropNow_ = false;
    }
    clientFd_.store(fd);
    Serve(fd);
    clientFd_.store(-1);
    ::close(fd);
  }
}

bool CInfoServer::FlushPending(int fd) {
  std::vector<TDataFrame> out;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (dropNow_) {
      dropNow_ = false;
      return false;
    }
    // The queue is taken over under the lock and sent after releasing it, so a slow client does
    // not block the test's calls.
    out.swap(pending_);
  }
  for (TDataFrame& f : out)
    if (!SendFrame(fd, f)) return false;
  return true;
}

void CInfoServer::Serve(int fd) {
  std::vector<uint8_t> buf;
  uint8_t chunk[8192];
  while (!stop_.load()) {
    // Runs each round, and the poll below waits at most 5 ms, so frames queued by SendRaw go out
    // even when the client is silent. A false result ends the connection.
    if (!FlushPending(fd)) return;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 5);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) continue;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buf.insert(buf.end(), chunk, chunk + n);
    // Framing: sync on '$', a length above 4096 costs one byte.
    size_t at = 0;
    while (at < buf.size()) {
      if (buf[at] != kFrameStart) {
        ++at;
        continue;
      }
      // An incomplete header, or an incomplete payload further down, stays in buf until more bytes
      // arrive.
      if (buf.size() - at < kFrameHeadSize) break;
      TFrameHead head;
      std::memcpy(&head, &buf[at], sizeof head);
      if (head.length > kMaxFrameLength) {
        ++at;
        continue;
      }
      if (buf.size() - at < kFrameHeadSize + head.length) break;
      if (!HandleFrame(fd, &buf[at], head.length)) return;
      at += kFrameHeadSize + head.length;
    }
    // Removes only the bytes already consumed, so a partly received frame moves to the front and
    // is completed by the next recv.
    buf.erase(buf.begin(), buf.begin() + long(at));
  }
}

bool CInfoServer::SendFrame(int fd, TDataFrame& f) {
  return WriteAll(fd, f.data, f.frameLength);
}

bool CInfoServer::HandleFrame(int fd, const uint8_t* bytes, size_t payloadLen) {
  TDataFrame in;
  std::memset(&in, 0, sizeof in);
  // The stored copy is limited to what a TDataFrame holds; Serve still steps over the full payload
  // length, so framing is not affected.
  const size_t keep = payloadLen > kMaxQueuedPayload ? kMaxQueuedPayload : payloadLen;
  std::memcpy(in.data, bytes, kFrameHeadSize + keep);
  in.frameLength = uint32_t(kFrameHeadSize + keep);
  const TFrameHead& head = in.Head();
  TDataFrame out;

  if (head.type == kTypeDataRequest) {
    const int product = ProductOfRequestCode(head.subtype);
    TRecord record;
    bool have = false;
    {
      std::lock_guard<std::mutex> g(mu_);
      ++stats_.requests;
      requests_.push_back({product, head.serial});
      // The request names the last serial the client has. With 3 records, a request with serial 2
      // gets index 2 as serial 3, while serial 3 finds nothing and gets an empty answer that
      // repeats serial 3.
      if (product != 0 && head.serial < records_[product].size()) {
        // Copied under the lock, because SetRecords may replace the list while the record is being
        // sent.
        record = records_[product][head.serial];  // serial s + 1 is index s
        have = true;
      }
    }
    if (product == 0) return true;
    return SendRecord(fd, product, have ? head.serial + 1 : head.serial, have ? &record : nullptr);
  }
  if (head.type != kTypeControl) {
    std::lock_guard<std::mutex> g(mu_);
    ++stats_.otherFrames;
    return true;
  }

  // A unique_lock, so that the login and query answers can release it before writing to the
  // socket; the other cases hold it until they return.
  std::unique_lock<std::mutex> g(mu_);
  switch (head.subtype) {
    case kSubLogin: {
      ++stats_.logins;
      TLoginPayload login{};
      // A login shorter than the structure leaves the remaining fields zero.
      std::memcpy(&login, in.Payload(), std::min(keep, sizeof login));
      lastLogin_ = login;
      if (!options_.answerLogins) return true;
      // The extra byte guarantees a terminating zero even when the password fills its whole field.
      char password[kLoginPasswordWidth + 1] = {};
      std::memcpy(password, login.password, kLoginPasswordWidth);
      // refuseLogins overrides both checks; an acceptClientNo of 0 lets any client number through.
      const bool ok = !options_.refuseLogins &&
                      (options_.acceptClientNo == 0 || login.clientNo == options_.acceptClientNo) &&
                      (options_.acceptPassword.empty() || options_.acceptPassword == password);
      if (ok) {
        StartServerFrame(out, kTypeControl, kSubLoginAccepted);
        uint8_t payload[16 + kLoginTrailerSize] = {};
        // The accepted reply starts with 16 zero bytes. The optional trailer follows them, and
        // option1 = 1 is set only when it is present.
        size_t len = 16;
        if (options_.sendTrailer) {
          std::memcpy(payload + 16, options_.trailer, kLoginTrailerSize);
          len += kLoginTrailerSize;
          out.Head().option1 = 1;
        }
        SetPayload(out, payload, len);
      } else {
        StartServerFrame(out, kTypeControl, kSubLoginRefused);
        // The reason text starts after kLoginRefusedSkip filler bytes.
        std::string payload(kLoginRefusedSkip, '\0');
        payload += options_.refuseReason;
        SetPayload(out, payload.data(), payload.size());
      }
      g.unlock();
      return SendFrame(fd, out);
    }
    case kSubLogout:
      ++stats_.logouts;
      return true;
    case kSubStatus:
      ++stats_.statusReports;
      // There are always 27 values; those a short report does not carry stay 0.
      lastStatus_.assign(27, 0);
      std::memcpy(lastStatus_.data(), in.Payload(), std::min(keep, sizeof(uint32_t) * 27));
      return true;
    case kSubQuery: {
      ++stats_.queries;
      uint8_t payload[kQueryReplyCountSize + kProductCount * sizeof(TQueryItem)] = {};
      int16_t count = kProductCount;
      std::memcpy(payload, &count, sizeof count);
      for (int p = 1; p <= kProductCount; ++p) {
        TQueryItem item{};
        item.one = 1;
        item.code = uint8_t(RequestCodeOfProduct(p));
        if (options_.aliasCodes && p == 1) item.code = 45;
        if (options_.aliasCodes && p == 5) item.code = 44;
        // Serials start at 1 without gaps, so the number of records is also the last serial
        // available.
        item.serial = uint32_t(records_[p].size());
        std::memcpy(payload + kQueryReplyCountSize + (p - 1) * sizeof item, &item, sizeof item);
      }
      StartServerFrame(out, kTypeControl, kSubQueryReply);
      SetPayload(out, payload, sizeof payload);
      g.unlock();
      return SendFrame(fd, out);
    }
    case kSubUpload:
      uploads_.push_back(in);
      return true;
    default:
      ++stats_.otherFrames;
      return true;
  }
}

// Each injection is used once, just before the matching record. The serial is that of the record
// sent, one more than the serial in the request; empty answers never trigger it.
void CInfoServer::InjectBeforeRecord(int product, uint32_t serial, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> g(mu_);
  injections_.push_back({{product, serial}, bytes});
}

// Sends one record as numbered frames, or a single frame with only the prefix when record is null.
// Returns false when the connection is to be closed, either because a write failed or because an
// armed drop was reached.
bool CInfoServer::SendRecord(int fd, int product, uint32_t serial, const TRecord* record) {
  size_t framePayload;
  bool compressFrames;
  int dropAfter = -1;
  {
    std::lock_guard<std::mutex> g(mu_);
    framePayload = options_.framePayload;
    compressFrames = options_.compressFrames;
    if (record != nullptr) {
      // Taking the count and resetting it under one lock makes the drop hit a single record. It is
      // used up even if that record has too few frames to be cut.
      if (dropSerial_ == 0 || dropSerial_ == serial) {
        dropAfter = dropAfter_;
        dropAfter_ = -1;
      }
      ++stats_.recordsSent;
    } else {
      ++stats_.emptySent;
    }
  }
  std::vector<uint8_t> injected;
  if (record != nullptr) {
    std::lock_guard<std::mutex> g(mu_);
    for (auto it = injections_.begin(); it != injections_.end(); ++it)
      if (it->first.first == product && it->first.second == serial) {
        injected.swap(it->second);
        injections_.erase(it);
        break;
      }
  }
  if (!injected.empty() && !WriteAll(fd, injected.data(), injected.size())) return false;
  // Room for the prefix and at least one data byte keeps the subtraction for first from wrapping
  // and the division below from being by zero.
  if (framePayload < sizeof(TRecordPrefix) + 1) framePayload = sizeof(TRecordPrefix) + 1;
  if (framePayload > kMaxQueuedPayload) framePayload = kMaxQueuedPayload;

  TRecordPrefix prefix{};
  prefix.hasData = record != nullptr ? 1 : 0;
  prefix.storage = record != nullptr ? record->storage : kStoredAsIs;
  const std::vector<uint8_t> none;
  const std::vector<uint8_t>& wire = record != nullptr ? record->wire : none;
  const size_t first = framePayload - sizeof prefix;
  size_t frames = 1;
  // Rounds up the frames needed after the first. With framePayload 1000 and the 24-byte prefix,
  // first is 976; 2500 wire bytes leave 1524, giving (1524 + 999) / 1000 = 2 more, so 3 frames
  // carry 976, 1000 and 524 bytes.
  if (wire.size() > first) frames += (wire.size() - first + framePayload - 1) / framePayload;

  std::vector<uint8_t> payload;
  std::vector<uint8_t> packed(kMaxFrameLength);
  size_t at = 0;
  for (size_t no = 1; no <= frames; ++no) {
    // With dropAfter 2, a record of 5 frames stops here at frame 3, after two were sent. A record
    // of 2 frames goes out whole and the connection stays open.
    if (dropAfter >= 0 && no > size_t(dropAfter)) return false;
    payload.clear();
    size_t take;
    if (no == 1) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&prefix);
      payload.assign(p, p + sizeof prefix);
      take = std::min(first, wire.size());
    } else {
      take = std::min(framePayload, wire.size() - at);
    }
    payload.insert(payload.end(), wire.begin() + long(at), wire.begin() + long(at + take));
    at += take;

    TDataFrame f;
    StartServerFrame(f, kTypeProductData, uint8_t(product));
    f.Head().frameCount = uint16_t(frames);
    f.Head().frameNo = uint16_t(no);
    f.Head().serial = serial;
    size_t packedLen = 0;
    // Each frame is packed on its own, including the prefix in frame 1, and independently of how
    // the record is stored. If packing fails or the result does not fit, the frame goes out plain
    // with its compressed flag left at 0.
    if (compressFrames &&
        frameCodec_.Compress(payload.data(), payload.size(), packed.data(), packed.size(),
                             &packedLen) == kWmcOk &&
        packedLen <= kMaxQueuedPayload) {
      SetPayload(f, packed.data(), packedLen);
      f.Head().compressed = 1;
    } else {
      SetPayload(f, payload.data(), payload.size());
    }
    if (!SendFrame(fd, f)) return false;
  }
  return dropAfter < 0 || frames <= size_t(dropAfter);
}
