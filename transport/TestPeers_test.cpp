// Test helpers (TestPeers_test.h).
#include "transport/TestPeers_test.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/Paths.h"

namespace ttest {

namespace {
// CLOCK_MONOTONIC keeps the deadlines in WaitPortOpen and RecvN unaffected by changes to the wall
// clock. Nanoseconds are cut, not rounded: 12 s and 345678901 ns give 12345.
int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}
void PauseMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// Works depth first, because rmdir succeeds only on an empty directory.
void RemoveTree(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string full = path + "/" + name;
      struct stat st;
      // lstat does not follow symbolic links, so a link to a directory is unlinked itself and the
      // tree it points to stays untouched.
      if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        RemoveTree(full);
      } else {
        unlink(full.c_str());
      }
    }
    closedir(d);
  }
  rmdir(path.c_str());
}
}  // namespace

CTempDir::CTempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/dvtransport.XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

CTempDir::~CTempDir() {
  // path_ stays empty when mkdtemp failed, and then there is nothing to remove.
  if (!path_.empty()) RemoveTree(path_);
}

void CTempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream(File(name), std::ios::binary) << content;
}

CLogCapture::CLogCapture() {
  mkdir(dir_.File("bin").c_str(), 0777);
  // mkdir creates one level at a time, so "Log" must exist before its subdirectory is made.
  mkdir(dir_.File("Log").c_str(), 0777);
  logDir_ = dir_.File("Log/SA018003");
  mkdir(logDir_.c_str(), 0777);
  SetProgramPathForTest(dir_.File("bin/dovizovu"));
}

// This body runs before dir_ is destroyed, so the program path is replaced before the tree it
// points into disappears.
CLogCapture::~CLogCapture() { SetProgramPathForTest(""); }

std::string CLogCapture::All() const {
  std::string all;
  DIR* d = opendir(logDir_.c_str());
  if (d == nullptr) return all;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    all += ReadFile(logDir_ + "/" + e->d_name);
  }
  closedir(d);
  return all;
}

// Matches do not overlap, since each search resumes behind the last hit: "aa" occurs twice in
// "aaaa".
int CLogCapture::Count(const char* message) const {
  std::string all = All();
  int n = 0;
  size_t len = strlen(message);
  for (size_t p = all.find(message); p != std::string::npos; p = all.find(message, p + len)) ++n;
  return n;
}

CListener::CListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one. If bind or
  // listen fails, port_ stays 0.
  a.sin_port = 0;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd_, 16) != 0) return;
  socklen_t len = sizeof(a);
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

CListener::~CListener() {
  if (fd_ >= 0) close(fd_);
}

// The returned descriptor belongs to the caller, who must close it.
int CListener::Accept(int ms) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return -1;
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

uint16_t FreePort() {
  CListener l;
  // The port number is copied out before l is destroyed, so the listener is already closed when
  // the caller binds the port.
  return l.Port();
}

bool WaitPortOpen(uint16_t port, int ms) {
  int64_t end = NowMs() + ms;
  while (NowMs() < end) {
    // Each attempt uses a new socket. The successful one is closed too, so the server under test
    // sees one connection that ends without data.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    if (ok) return true;
    PauseMs(20);
  }
  return false;
}

bool CChild::Start(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the execv call; execv needs the
  // closing null pointer.
  for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execv(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent. Start has still
    // returned true in that case, as it reports only the fork.
    _exit(127);
  }
  return pid_ > 0;
}

void CChild::Stop() {
  // Zero or a negative pid would make kill address a whole group of processes. It also makes a
  // second Stop, such as the destructor's, do nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Allows about one second (100 times 10 ms) for a normal exit, reaping the child as soon as it
  // ends.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    PauseMs(10);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string FindProgram(const char* name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/", "/usr/local/bin/",
                          "/usr/local/sbin/"}) {
    std::string p = std::string(dir) + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string s = ReadFile(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::string SourcePath(const std::string& relative) {
  return std::string(DV_SOURCE_DIR) + "/" + relative;
}

std::vector<uint8_t> RecvN(int fd, size_t n, int ms) {
  std::vector<uint8_t> out;
  int64_t end = NowMs() + ms;
  uint8_t buf[4096];
  while (out.size() < n) {
    // The time limit covers the whole call, so each wait gets only what remains of it.
    int64_t left = end - NowMs();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    // Never asks for more than is missing, so later bytes stay in the socket for the next call.
    // For n = 5000 the first request is 4096 bytes at most.
    ssize_t r = recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

bool SendBytes(int fd, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test program. A partial send continues with the rest.
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Takes two digits per byte: "0a1b" gives 0x0a, 0x1b. A single digit left at the end is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace ttest
