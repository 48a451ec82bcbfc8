// Test support for the reliability tests of the real program: a throw-away
// installation nested two levels inside its own temporary directory (so
// "../../" names of the products stay inside it and anything written outside
// the installation is still visible), the configuration the daemon reads, the
// start of the daemon (optionally through a wrapper command such as
// "unshare -m"), kill -9, and checks of what the daemon left on disk.
//
// The test process makes itself a child subreaper, so the detached daemon
// becomes its child and can be reaped after a kill (no zombie keeps an old pid
// alive). Header-only.
#ifndef TESTS_SUPPORT_FAULTRIG_H
#define TESTS_SUPPORT_FAULTRIG_H

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestTree.h"

inline int64_t FaultNowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Polls pred every 10 ms until it holds or ms pass.
inline bool FaultWaitUntil(const std::function<bool()>& pred, int ms) {
  const int64_t deadline = FaultNowMs() + ms;
  for (;;) {
    if (pred()) return true;
    if (FaultNowMs() > deadline) return false;
    usleep(10000);
  }
}

// Every regular file below dir with its size (paths relative to dir), skipping
// the subtree `skip` (a path relative to dir, or empty).
inline std::map<std::string, uintmax_t> FaultSnapshot(const std::string& dir,
                                                      const std::string& skip = "") {
  std::map<std::string, uintmax_t> out;
  std::error_code ec;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), dir, ec).string();
    if (!skip.empty() && (rel == skip || rel.rfind(skip + "/", 0) == 0)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    out[rel + (it->is_directory(ec) ? "/" : "")] = it->is_regular_file(ec) ? it->file_size(ec) : 0;
  }
  return out;
}

// The installation: <outer>/nest/inst with bin/dovizovu (a link to the built
// program), run/dv (the working directory, two levels below the
// installation), main/ (mlpath), temp/ (temporary root), Share/ and Log/.
class TFaultInstall {
 public:
  TFaultInstall() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dvfault.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    outer_ = mkdtemp(buf.data()) ? buf.data() : "";
    root_ = outer_ + "/nest/inst";
    for (const char* d : {"/bin", "/run/dv", "/main", "/temp", "/Share/ZA018001/sysdata/kfinfo",
                          "/Log/SA018003"})
      TTestTree::Mkdirs(root_ + d);
    if (symlink(DV_BINARY, (root_ + "/bin/dovizovu").c_str()) != 0) perror("symlink");
  }
  ~TFaultInstall() {
    Kill();
    if (!outer_.empty() && getenv("DV_KEEP_TREE") == nullptr)
      (void)!system(("rm -rf '" + outer_ + "'").c_str());
  }
  TFaultInstall(const TFaultInstall&) = delete;
  TFaultInstall& operator=(const TFaultInstall&) = delete;

  const std::string& Outer() const { return outer_; }
  const std::string& Root() const { return root_; }
  std::string Cwd() const { return root_ + "/run/dv/"; }
  std::string MainDir() const { return root_ + "/main/"; }
  std::string TempDir() const { return root_ + "/temp/"; }
  std::string ProductIni() const { return root_ + "/Share/ZA018001/sysdata/kfinfo/product.ini"; }
  std::string LogDir() const { return root_ + "/Log/SA018003/"; }
  std::string LockFile() const { return root_ + "/Share/ZA018001/dovizovu.lck"; }
  std::string Binary() const { return root_ + "/bin/dovizovu"; }

  // "././dvf10.ini" and "././srvlist.ini" of the working directory.
  void WriteConfig(int port) const {
    TTestTree::WriteFile(Cwd() + "dvf10.ini",
                         "[INFO]\r\nCLIENT=20001\r\nPASSWORD=pw\r\n[PRODUCTMAIN]\r\nmlpath=" +
                             MainDir() + "\r\nTempPath=" + TempDir() + "\r\ntemppath=" + TempDir() +
                             "\r\n");
    TTestTree::WriteFile(Cwd() + "srvlist.ini",
                         "[FIRST_SERVER]\r\nSERVERIP=127.0.0.1\r\nSERVERPORT=" + std::to_string(port) +
                             "\r\n[SERVERCHOICE]\r\nNET=5\r\n");
  }
  // The product settings file with the given products enabled; a caught-up
  // product asks again after one second.
  void EnableProducts(const std::vector<int>& products) const {
    std::string text;
    for (int p : products)
      text += "[PRODUCT" + std::to_string(p) + "]\r\nEnable=1\r\nRequestInterval=1\r\n";
    TTestTree::WriteFile(ProductIni(), text);
  }

  // Starts the daemon from the working directory. `wrapper` (may be empty) is
  // put before the program's path, e.g. {"unshare", "-m", "sh", "-c", "...", "sh"};
  // the last element of the command is always the program's path. Returns the
  // daemon's pid (the detached child holding the lock), or -1.
  pid_t Start(const std::vector<std::string>& wrapper = {}, int timeoutMs = 15000) {
    const pid_t before = LockPid();
    pid_t launcher = fork();
    if (launcher == 0) {
      setenv("DV_NO_CLEAR", "1", 1);
      if (chdir(Cwd().c_str()) != 0) _exit(120);
      int null = open("/dev/null", O_RDWR);
      int out = open((root_ + "/daemon.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
      dup2(null, 0);
      dup2(out >= 0 ? out : null, 1);
      dup2(out >= 0 ? out : null, 2);
      std::vector<std::string> args = wrapper;
      args.push_back(Binary());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(121);
    }
    if (launcher < 0) return -1;
    int status = 0;
    waitpid(launcher, &status, 0);
    launcherStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_t found = -1;
    FaultWaitUntil(
        [&] {
          const pid_t p = LockPid();
          if (p <= 0 || p == before || !RunsHere(p)) return false;
          found = p;
          return true;
        },
        timeoutMs);
    pid_ = found;
    return found;
  }
  int LauncherStatus() const { return launcherStatus_; }
  pid_t Pid() const { return pid_; }
  bool Alive() const {
    if (pid_ <= 0) return false;
    int status;
    return waitpid(pid_, &status, WNOHANG) == 0;
  }
  // kill -9 of the daemon started last, and reaping it.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The pid the lock file names (0 when none).
  pid_t LockPid() const { return pid_t(atoi(TTestTree::ReadFile(LockFile()).c_str())); }
  bool RunsHere(pid_t pid) const {
    char cwd[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    ssize_t n = readlink(link.c_str(), cwd, sizeof cwd - 1);
    return n > 0 && std::string(cwd, size_t(n)) + "/" == Cwd();
  }

  // A file as the running daemon sees it (through its mount namespace).
  std::string SeenByDaemon(const std::string& absPath) const {
    return "/proc/" + std::to_string(pid_) + "/root" + absPath;
  }

  // What the daemons wrote on standard output and error; true when it holds a
  // sanitizer report.
  std::string DaemonOutput() const { return TTestTree::ReadFile(root_ + "/daemon.out"); }
  bool SanitizerReported() const {
    const std::string out = DaemonOutput();
    return out.find("Sanitizer") != std::string::npos || out.find("runtime error") != std::string::npos;
  }

  // Every log text the program wrote (its logs and its product error logs).
  std::string AllLogs() const {
    std::string all;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(LogDir(), ec))
      all += TTestTree::ReadFile(e.path().string());
    return all;
  }

 private:
  std::string outer_, root_;
  pid_t pid_ = -1;
  int launcherStatus_ = -1;
};

// One INI file read line by line: every line blank, a "[section]" or a
// "key=value"; no NUL byte. The sections with their keys (names as written).
struct TFaultIni {
  bool wellFormed = true;
  std::string problem;
  std::map<std::string, std::map<std::string, std::string>> sections;
};

inline TFaultIni ParseFaultIni(const std::string& text) {
  TFaultIni ini;
  if (text.find('\0') != std::string::npos) {
    ini.wellFormed = false;
    ini.problem = "NUL byte";
  }
  std::string section;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      ini.sections[section];
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section.empty()) {
      ini.wellFormed = false;
      ini.problem = "bad line '" + line + "'";
      continue;
    }
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    ini.sections[section][key] = value;
  }
  return ini;
}

// A decimal number (digits only, at most 9 of them), or -1.
inline long FaultNumber(const std::string& s) {
  if (s.empty() || s.size() > 9) return -1;
  for (char c : s)
    if (c < '0' || c > '9') return -1;
  return atol(s.c_str());
}

#endif  // TESTS_SUPPORT_FAULTRIG_H
