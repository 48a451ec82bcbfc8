// Test helpers for the transport tests: temporary directories, log capture,
// loopback listeners on free ports, child processes (real proxies) stopped by
// their pid, and small byte helpers. Test-only; one object per test.
#ifndef TRANSPORT_TESTPEERS_TEST_H
#define TRANSPORT_TESTPEERS_TEST_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ttest {

// A mkdtemp directory removed (recursively) at the end.
class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Points the program's log directory into a temp dir and reads it back.
class CLogCapture {
 public:
  CLogCapture();
  ~CLogCapture();
  std::string All() const;  // every log file's content
  int Count(const char* message) const;

 private:
  CTempDir dir_;
  std::string logDir_;
};

// A listening socket on 127.0.0.1 and a free port.
class CListener {
 public:
  CListener();
  ~CListener();
  uint16_t Port() const { return port_; }
  // Accepts one connection, waiting at most ms; -1 on time-out.
  int Accept(int ms = 3000);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A port that was free a moment ago (for programs that bind themselves).
uint16_t FreePort();
// true once a TCP connect to 127.0.0.1:port succeeds (within ms).
bool WaitPortOpen(uint16_t port, int ms);

// A child process started with execv, stopped (SIGTERM, then SIGKILL) by its pid.
class CChild {
 public:
  CChild() = default;
  ~CChild() { Stop(); }
  bool Start(const std::vector<std::string>& argv);
  void Stop();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

std::string FindProgram(const char* name);  // "" when not installed
std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
std::string SourcePath(const std::string& relative);  // DV_SOURCE_DIR + "/" + relative

// Receives exactly n bytes within ms; fewer on close or time-out.
std::vector<uint8_t> RecvN(int fd, size_t n, int ms = 3000);
bool SendBytes(int fd, const void* data, size_t n);
std::vector<uint8_t> Hex(const std::string& hex);

}  // namespace ttest

#endif  // TRANSPORT_TESTPEERS_TEST_H
