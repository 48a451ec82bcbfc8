// Helpers shared by the download tests: product-data frames, record
// prefixes, the text of the day's log files and a listening loopback socket.
// Header-only; used by tests only.
#ifndef DOWNLOAD_DOWNLOADTESTSUPPORT_H
#define DOWNLOAD_DOWNLOADTESTSUPPORT_H

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/Paths.h"
#include "transport/Frame.h"
#include "tests/support/TestTree.h"

// The 24-byte record prefix.
inline std::string RecordPrefix(uint8_t hasData = 1, uint32_t storage = kStoredAsIs) {
  std::string s(24, '\0');
  s[0] = char(hasData);
  std::memcpy(&s[20], &storage, 4);
  return s;
}

inline TDataFrame DataFrame(uint8_t subtype, uint32_t serial, uint16_t count, uint16_t no,
                            const std::string& payload) {
  TDataFrame f;
  std::memset(&f, 0, sizeof f);
  BuildHead(f.Head(), kTypeProductData, subtype, 0);
  f.Head().frameCount = count;
  f.Head().frameNo = no;
  f.Head().serial = serial;
  size_t n = payload.size() > kMaxQueuedPayload ? kMaxQueuedPayload : payload.size();
  std::memcpy(f.Payload(), payload.data(), n);
  f.Head().length = uint16_t(n);
  f.frameLength = uint32_t(kFrameHeadSize + n);
  return f;
}

inline TDataFrame ControlFrame(uint8_t subtype, const std::string& payload = "",
                               uint8_t option1 = 0) {
  TDataFrame f = DataFrame(0, 0, 1, 1, payload);
  f.Head().type = kTypeControl;
  f.Head().subtype = subtype;
  f.Head().option1 = option1;
  return f;
}

// Every log file of the tree whose name starts with `first` (0: all),
// concatenated (GBK text, as written). Level-0 events are in two files.
inline std::string AllLogs(const TTestTree& tree, char first = 0) {
  std::string out;
  DIR* dir = opendir(tree.LogDir().c_str());
  if (dir == nullptr) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || (first != 0 && e->d_name[0] != first)) continue;
    out += TTestTree::ReadFile(tree.LogDir() + e->d_name);
  }
  closedir(dir);
  return out;
}

inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A socket listening on 127.0.0.1 (connects complete through the backlog).
class TListener {
 public:
  TListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~TListener() {
    if (fd_ >= 0) close(fd_);
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

// "srvlist.ini" in the working directory naming one server.
inline void WriteServerList(const TTestTree& tree, int port) {
  TTestTree::WriteFile(tree.Run("srvlist.ini"), "[FIRST_SERVER]\r\nSERVERIP=127.0.0.1\r\nSERVERPORT=" +
                                                    std::to_string(port) + "\r\n");
}

#endif  // DOWNLOAD_DOWNLOADTESTSUPPORT_H
