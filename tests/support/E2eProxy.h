// Test support for the whole-program proxy tests: a free loopback port, a
// wait for a listening port, finding an installed program, and a child
// process (a real proxy) stopped by its pid.
#ifndef TESTS_SUPPORT_E2EPROXY_H
#define TESTS_SUPPORT_E2EPROXY_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/E2eInstall.h"

inline int E2eFreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

inline bool E2eWaitPortOpen(int port, int ms) {
  return E2eWaitUntil(
      [&] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return ok;
      },
      ms);
}

// "" when the program is not installed.
inline std::string E2eFindProgram(const char* name) {
  for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/", "/usr/local/sbin/", "/bin/", "/sbin/"}) {
    std::string path = std::string(dir) + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// A child process; output into a file. Stopped by its pid (SIGTERM, then SIGKILL).
class TE2eChild {
 public:
  TE2eChild() = default;
  ~TE2eChild() { Stop(); }
  TE2eChild(const TE2eChild&) = delete;
  TE2eChild& operator=(const TE2eChild&) = delete;
  bool Start(const std::vector<std::string>& argv, const std::string& outFile) {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(121);
    }
    return true;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    if (!E2eWaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 3000)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

#endif  // TESTS_SUPPORT_E2EPROXY_H
