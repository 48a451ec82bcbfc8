// Test support for the whole-program tests: a throw-away installation tree
// around the real binary and the runs of that binary in it.
//
// Layout of the tree (root = a mkdtemp directory):
//   bin/dovizovu                 link to the built program (ProgramDir = bin/)
//   w/x/                         working directory: dvf10.ini, srvlist.ini,
//                                dvparam.ini; "../../" from here is the root
//   main/, temp/                 mlpath and temppath
//   Share/ZA018001/...           product settings file and lock file
//   Log/SA018003/                log files
//   syscfg/cfg/, sysdata/tnzx/   targets named relative to the working directory
//
// TE2eRun starts the program in console mode (stdin a pipe the test holds,
// stdout and stderr into a file of the tree) or as a daemon, and stops it:
// ESC for the console, SIGKILL of the pid in the lock file for the daemon.
// Every wait polls with a bounded time limit.
#ifndef TESTS_SUPPORT_E2EINSTALL_H
#define TESTS_SUPPORT_E2EINSTALL_H

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "product/IndexFormat.h"
#include "tests/support/TestTree.h"
#include "utilib/IniFile.h"

// Time limits: generous, so that a sanitized build passes, but bounded.
constexpr int kE2eStartMs = 20000;
constexpr int kE2eFeedMs = 60000;
constexpr int kE2eExitMs = 30000;

inline int64_t E2eNowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

inline bool E2eWaitUntil(const std::function<bool()>& pred, int ms) {
  const int64_t deadline = E2eNowMs() + ms;
  for (;;) {
    if (pred()) return true;
    if (E2eNowMs() > deadline) return false;
    usleep(20000);
  }
}

// Today's local date as YYYYMMDD.
inline std::string E2eToday() {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char buf[32];
  snprintf(buf, sizeof buf, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

class TE2eInstall {
 public:
  TE2eInstall() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dve2e.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    root_ = mkdtemp(buf.data()) ? buf.data() : "";
    for (const char* d : {"bin", "w/x", "main", "temp", "Share/ZA018001/sysdata/kfinfo",
                          "Log/SA018003", "syscfg/cfg", "sysdata/tnzx"})
      TTestTree::Mkdirs(root_ + "/" + d);
    if (symlink(DV_BINARY, (Bin() + "dovizovu").c_str()) != 0) perror("symlink");
    WriteSettings(12345, "secret");
    TTestTree::WriteFile(ProductIni(), "");
    TTestTree::WriteFile(Work() + "dvparam.ini", "");
  }
  ~TE2eInstall() {
    KillDaemon();
    if (!root_.empty() && getenv("DV_KEEP_TREE") == nullptr)
      (void)!system(("rm -rf '" + root_ + "'").c_str());
  }
  TE2eInstall(const TE2eInstall&) = delete;
  TE2eInstall& operator=(const TE2eInstall&) = delete;

  bool Ok() const { return !root_.empty(); }
  const std::string& Root() const { return root_; }
  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }
  std::string Bin() const { return root_ + "/bin/"; }
  std::string Work() const { return root_ + "/w/x/"; }
  std::string Main() const { return root_ + "/main/"; }
  std::string Temp() const { return root_ + "/temp/"; }
  std::string LogDir() const { return root_ + "/bin/../Log/SA018003/"; }
  std::string LockFile() const { return root_ + "/bin/../Share/ZA018001/dovizovu.lck"; }
  std::string ProductIni() const {
    return root_ + "/bin/../Share/ZA018001/sysdata/kfinfo/product.ini";
  }

  void WriteSettings(uint32_t client, const std::string& password) const {
    TTestTree::WriteFile(Work() + "dvf10.ini",
                         "[INFO]\r\nCLIENT=" + std::to_string(client) + "\r\nPASSWORD=" + password +
                             "\r\n[PRODUCTMAIN]\r\nmlpath=" + Main() + "\r\ntemppath=" + Temp() +
                             "\r\nTempPath=" + Temp() + "\r\n");
  }
  // proxyType 0 direct, 1 SOCKS5, 2 SOCKS4.
  void WriteServerList(int port, int proxyType = 0, int proxyPort = 0, const std::string& user = "",
                       const std::string& psw = "") const {
    std::string s = "[FIRST_SERVER]\r\nSERVERIP=127.0.0.1\r\nSERVERPORT=" + std::to_string(port) +
                    "\r\n[SERVERCHOICE]\r\nNET=5\r\n";
    if (proxyType != 0)
      s += "[Proxy]\r\nEnable=" + std::to_string(proxyType) + "\r\nIP=127.0.0.1\r\nPort=" +
           std::to_string(proxyPort) + "\r\nUser=" + user + "\r\nPsw=" + psw + "\r\n";
    TTestTree::WriteFile(Work() + "srvlist.ini", s);
  }
  void EnableProducts(const std::vector<int>& products) const {
    std::string text;
    for (int p : products) text += "[PRODUCT" + std::to_string(p) + "]\r\nEnable=1\r\n";
    TTestTree::WriteFile(ProductIni(), text);
  }
  std::string ProductKey(int product, const char* key) const {
    return ReadIniText(ProductIni(), ("PRODUCT" + std::to_string(product)).c_str(), key, "");
  }
  // Every log file whose name starts with `first` (0: all), concatenated.
  std::string Logs(char first = 0) const {
    std::string out;
    for (const auto& name : ListRegularFiles(LogDir()))
      if (first == 0 || name[0] == first) out += TTestTree::ReadFile(LogDir() + name);
    return out;
  }
  std::string DatedLog() const { return TTestTree::ReadFile(LogDir() + E2eToday() + ".log"); }
  std::string SysLog() const { return TTestTree::ReadFile(LogDir() + "s" + E2eToday().substr(2) + ".log"); }
  std::string ErrLog() const { return TTestTree::ReadFile(LogDir() + "e" + E2eToday().substr(2) + ".log"); }

  // Files below temp/ (package files, partial files).
  std::vector<std::string> TempFiles() const { return ListRegularFiles(Temp()); }

  // Ends a daemon of this tree that still holds the lock: the pid named in
  // the lock file, and only when that process runs in this tree.
  void KillDaemon() const {
    const pid_t pid = DaemonPid();
    if (pid > 0) {
      kill(pid, SIGKILL);
      E2eWaitUntil([&] { return !TTestTree::Exists("/proc/" + std::to_string(pid) + "/cwd"); },
                   5000);
    }
  }
  pid_t DaemonPid() const {
    const pid_t pid = pid_t(atoi(TTestTree::ReadFile(LockFile()).c_str()));
    if (pid <= 0) return 0;
    char cwd[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    ssize_t n = readlink(link.c_str(), cwd, sizeof cwd - 1);
    if (n <= 0 || std::string(cwd, size_t(n)).rfind(root_ + "/", 0) != 0) return 0;
    return pid;
  }

  static std::vector<std::string> ListRegularFiles(const std::string& dir) {
    std::vector<std::string> out;
    std::string cmd = "cd '" + dir + "' 2>/dev/null && find . -type f | sort";
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return out;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      if (s.rfind("./", 0) == 0) s = s.substr(2);
      out.push_back(s);
    }
    pclose(f);
    return out;
  }

 private:
  std::string root_;
};

// One run of the program in a tree.
class TE2eRun {
 public:
  explicit TE2eRun(const TE2eInstall& inst) : inst_(inst) {}
  ~TE2eRun() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TE2eRun(const TE2eRun&) = delete;
  TE2eRun& operator=(const TE2eRun&) = delete;

  // Console mode; output goes to <root>/out<N>.txt.
  bool StartConsole() { return Spawn({"console"}); }
  // Daemon mode: waits for the parent (status 1) and for the child's pid in
  // the lock file; the pid, or 0.
  pid_t StartDaemon() {
    if (!Spawn({})) return 0;
    int status = Wait(kE2eStartMs);
    if (status != 1) return 0;
    pid_t pid = 0;
    E2eWaitUntil([&] { return (pid = inst_.DaemonPid()) > 0; }, kE2eStartMs);
    return pid;
  }
  // Waits until the console program reports that it is running.
  bool WaitReady() {
    return E2eWaitUntil([&] { return Output().find("系统准备就绪。。。\n") != std::string::npos; },
                        kE2eStartMs);
  }
  void Key(char key) {
    if (stdin_ >= 0) (void)!write(stdin_, &key, 1);
  }
  // ESC, then waits for the end; the exit status, -1 on a time-out or signal.
  int Stop() {
    Key(27);
    return Wait(kE2eExitMs);
  }
  // Exit status, or -1 (killed, or time-out after which the process is killed).
  int Wait(int ms) {
    if (pid_ <= 0) return -1;
    int status = 0;
    const int64_t deadline = E2eNowMs() + ms;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (E2eNowMs() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      usleep(10000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() const { return TTestTree::ReadFile(outPath_); }
  pid_t Pid() const { return pid_; }

 private:
  bool Spawn(const std::vector<std::string>& args) {
    static int counter = 0;
    outPath_ = inst_.Path("out" + std::to_string(++counter) + ".txt");
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      if (out > 2) close(out);
      setenv("DV_NO_CLEAR", "1", 1);
      if (chdir(inst_.Work().c_str()) != 0) _exit(120);
      const std::string prog = inst_.Bin() + "dovizovu";
      std::vector<char*> argv = {const_cast<char*>(prog.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(121);
    }
    close(fds[0]);
    stdin_ = fds[1];
    return true;
  }

  const TE2eInstall& inst_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string outPath_;
};

// An index file: its header and every whole entry it holds.
struct TE2eIndex {
  bool present = false;
  size_t size = 0;
  TIndexHead head{};
  std::vector<TIndexItem> items;
  const TIndexItem* BySerial(uint32_t serial) const {
    for (const auto& it : items)
      if (it.SerialId == serial) return &it;
    return nullptr;
  }
};

inline TE2eIndex ReadE2eIndex(const std::string& path) {
  TE2eIndex v;
  if (!TTestTree::Exists(path)) return v;
  v.present = true;
  const std::string bytes = TTestTree::ReadFile(path);
  v.size = bytes.size();
  if (bytes.size() >= sizeof(TIndexHead)) memcpy(&v.head, bytes.data(), sizeof v.head);
  for (size_t at = sizeof(TIndexHead); at + sizeof(TIndexItem) <= bytes.size(); at += sizeof(TIndexItem)) {
    TIndexItem item;
    memcpy(&item, bytes.data() + at, sizeof item);
    v.items.push_back(item);
  }
  return v;
}

#endif  // TESTS_SUPPORT_E2EINSTALL_H
