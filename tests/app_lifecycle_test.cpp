// Whole-program tests of the entry point: the real binary in a throw-away
// installation tree (<tmp>/bin/dovizovu run from <tmp>/bin), console mode
// under a pseudo-terminal, daemon mode, the single-instance lock, the mode
// choice and the version file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestTree.h"

namespace {

const int kTimeoutMs = 20000;

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// <tmp>/bin/dovizovu (a link to the built program), <tmp>/Share/ZA018001,
// <tmp>/Log/SA018003, <tmp>/run.
class TInstallation {
 public:
  TInstallation() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/dvlife.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    root_ = mkdtemp(buf.data()) ? buf.data() : "";
    TTestTree::Mkdirs(root_ + "/bin");
    TTestTree::Mkdirs(root_ + "/run");
    TTestTree::Mkdirs(root_ + "/Share/ZA018001");
    TTestTree::Mkdirs(root_ + "/Log/SA018003");
    if (symlink(DV_BINARY, (Bin() + "dovizovu").c_str()) != 0) perror("symlink");
  }
  ~TInstallation() {
    KillDaemon();
    if (!root_.empty()) (void)!system(("rm -rf '" + root_ + "'").c_str());
  }
  // Ends a daemon started from this tree that still holds the lock (a test
  // that failed half way): the pid named in the lock file, and only when that
  // process runs in this tree.
  void KillDaemon() const {
    const pid_t pid = pid_t(atoi(TTestTree::ReadFile(LockFile()).c_str()));
    if (pid <= 0) return;
    char cwd[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    ssize_t n = readlink(link.c_str(), cwd, sizeof cwd - 1);
    if (n <= 0 || std::string(cwd, size_t(n)).rfind(root_ + "/", 0) != 0) return;
    kill(pid, SIGKILL);
  }
  std::string Bin() const { return root_ + "/bin/"; }
  std::string LockFile() const { return root_ + "/Share/ZA018001/dovizovu.lck"; }
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

// Child side of a spawn: environment, working directory, exec. Never returns.
[[noreturn]] void ExecProgram(const std::string& cwd, const std::vector<std::string>& args,
                              const char* pathEnv) {
  setenv("DV_NO_CLEAR", "1", 1);
  if (pathEnv) setenv("PATH", pathEnv, 1);
  if (chdir(cwd.c_str()) != 0) _exit(120);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(121);
}

struct TRunResult {
  int status = -1;  // exit status, -1 when killed or timed out
  std::string out;  // standard output and error (until every writer closed it)
};

// Runs the program with stdin from /dev/null and waits for it. With capture,
// output is read until every process holding the pipe has closed it.
TRunResult RunProgram(const std::string& cwd, const std::vector<std::string>& args, bool capture,
                      const char* pathEnv = nullptr) {
  TRunResult r;
  int fds[2] = {-1, -1};
  if (capture && pipe(fds) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(capture ? fds[1] : null, 1);
    dup2(capture ? fds[1] : null, 2);
    if (capture) {
      close(fds[0]);
      close(fds[1]);
    }
    ExecProgram(cwd, args, pathEnv);
  }
  const int64_t deadline = NowMs() + kTimeoutMs;
  if (capture) {
    close(fds[1]);
    char buf[4096];
    for (;;) {
      struct pollfd p = {fds[0], POLLIN, 0};
      int left = int(deadline - NowMs());
      if (left <= 0 || poll(&p, 1, left) <= 0) break;
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, size_t(n));
    }
    close(fds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (NowMs() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return r;
    }
    usleep(5000);
  }
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

// The program in console mode with a pseudo-terminal as its controlling
// terminal (output post-processing off, so bytes arrive as printed).
class TConsoleSession {
 public:
  bool Start(const std::string& cwd, const std::vector<std::string>& args) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    const std::string slave = ptsname(master_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      int fd = open(slave.c_str(), O_RDWR);
      if (fd < 0) _exit(122);
      struct termios t;
      tcgetattr(fd, &t);
      t.c_oflag &= ~OPOST;
      tcsetattr(fd, TCSANOW, &t);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
      close(master_);
      ExecProgram(cwd, args, nullptr);
    }
    return pid_ > 0;
  }
  ~TConsoleSession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // Waits until text appears after what earlier calls consumed.
  bool Expect(const std::string& text) {
    const int64_t deadline = NowMs() + kTimeoutMs;
    for (;;) {
      size_t at = seen_.find(text, consumed_);
      if (at != std::string::npos) {
        consumed_ = at + text.size();
        return true;
      }
      int left = int(deadline - NowMs());
      struct pollfd p = {master_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;  // EIO: the program closed the terminal
      seen_.append(buf, size_t(n));
    }
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  int Wait() {
    int status = 0;
    const int64_t deadline = NowMs() + kTimeoutMs;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (NowMs() > deadline) return -1;
      // Keep draining the terminal so the program never blocks on output.
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) seen_.append(buf, size_t(n));
      }
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t Pid() const { return pid_; }
  const std::string& Seen() const { return seen_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string seen_;
  size_t consumed_ = 0;
};

const char kVersionFile[] = "[version]\r\nmainver = 3\r\nchildver = 1\r\nbuildno = 89\r\n";
const char kHelp[] =
    "按下'ESC'键退出程序。（press 'Esc' to exit program）\r\n"
    "按下'P'打印当前信息。（press 'P' to print information）\r\n\r\n";
const char kAlreadyStarted[] = "\r\nDOVizovu already started!\r\nstart DOVizovu Failed!\r\n\r\n";

TEST(LifecycleTest, ConsoleModeKeysSecondInstanceAndOrderlyEnd) {
  TInstallation inst;
  TTestTree::WriteFile(inst.LockFile(), std::string(80, 'x'));
  TConsoleSession s;
  ASSERT_TRUE(s.Start(inst.Bin(), {"./dovizovu", "console"}));
  ASSERT_TRUE(s.Expect("DOVizovu for Linux version V3.1 L89 \r\nModified Date 2018.7.12\r\n"))
      << s.Seen();
  ASSERT_TRUE(s.Expect("DOVizovu[RELEASE模式]，进程ID=" + std::to_string(s.Pid()) + "\r\n"));
  ASSERT_TRUE(s.Expect("系统准备就绪。。。\n")) << s.Seen();
  EXPECT_EQ(std::string("\xCF\xB5\xCD\xB3"), std::string("系统"));  // literals are GBK

  // Owner text over the old content, which is not truncated.
  const std::string owner = std::to_string(s.Pid()) + " Tessaron DOVizovu for Linux";
  EXPECT_EQ(TTestTree::ReadFile(inst.LockFile()), owner + std::string(80 - owner.size(), 'x'));
  EXPECT_EQ(TTestTree::ReadFile(inst.Bin() + "kfclientinfo.ini"), kVersionFile);

  s.Send("x");
  EXPECT_TRUE(s.Expect(std::string("120\r\n") + kHelp)) << s.Seen();
  s.Send("P");  // capital P is not the statistics key
  EXPECT_TRUE(s.Expect(std::string("80\r\n") + kHelp));
  s.Send("\x03");  // Ctrl-C arrives as a key, it does not end the program
  EXPECT_TRUE(s.Expect(std::string("3\r\n") + kHelp));
  s.Send("\xE9");
  EXPECT_TRUE(s.Expect(std::string("-23\r\n") + kHelp));
  s.Send("p");
  EXPECT_TRUE(s.Expect("发送数据包：0个、发送字节数：0K\r\n接收数据包：0个、接收字节数：0K\r\n"))
      << s.Seen();

  // A second instance in either mode is refused.
  TRunResult second = RunProgram(inst.Bin(), {"./dovizovu", "console"}, true);
  EXPECT_EQ(second.status, 255);
  EXPECT_NE(second.out.find(kAlreadyStarted), std::string::npos) << second.out;
  TRunResult daemon = RunProgram(inst.Bin(), {"./dovizovu"}, true);
  EXPECT_EQ(daemon.status, 1);
  EXPECT_NE(daemon.out.find(kAlreadyStarted), std::string::npos) << daemon.out;

  s.Send("\x1b");
  EXPECT_TRUE(s.Expect("系统开始结束。。。\n"));
  EXPECT_TRUE(s.Expect("系统已经结束\n"));
  EXPECT_EQ(s.Wait(), 0);
}

struct TModeCase {
  std::vector<std::string> args;
  int status;  // 255 console (lock fails at once), 1 daemon parent
};

TEST(LifecycleTest, ModeChoiceAndLockFileThatCannotBeOpened) {
  const TModeCase cases[] = {
      {{"./dovizovu", "console"}, 255}, {{"./dovizovu", "CONSOLE"}, 255},
      {{"./dovizovu", "CoNsOlE", "more"}, 255}, {{"./dovizovu"}, 1},
      {{"./dovizovu", "-console"}, 1},  {{"./dovizovu", "consoles"}, 1},
  };
  TInstallation inst;
  TTestTree::Mkdirs(inst.LockFile());  // a directory: open fails with EISDIR
  const std::string failed = "Open file failed! errno = 21 [" + std::string(strerror(EISDIR)) +
                             "]\r\nstart DOVizovu Failed!\r\n\r\n";
  for (const TModeCase& c : cases) {
    SCOPED_TRACE(c.args.back());
    TRunResult r = RunProgram(inst.Bin(), c.args, true);
    EXPECT_EQ(r.status, c.status);
    // The daemon child reports the same failure (then ends by itself).
    EXPECT_NE(r.out.find(failed), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DOVizovu for Linux version V3.1 L89 \r\n"), std::string::npos);
  }
  EXPECT_EQ(TTestTree::ReadFile(inst.Bin() + "kfclientinfo.ini"), kVersionFile);
}

TEST(LifecycleTest, DaemonParentEndsAndChildHoldsTheLock) {
  TInstallation inst;
  TTestTree::WriteFile(inst.LockFile(), std::string(80, 'x'));
  TRunResult r = RunProgram(inst.Bin(), {"./dovizovu"}, false);
  EXPECT_EQ(r.status, 1);

  // The detached child writes its pid at the start of the lock file.
  std::string text;
  const int64_t deadline = NowMs() + kTimeoutMs;
  while (NowMs() < deadline) {
    text = TTestTree::ReadFile(inst.LockFile());
    if (!text.empty() && text[0] != 'x') break;
    usleep(10000);
  }
  const pid_t pid = pid_t(atoi(text.c_str()));
  ASSERT_GT(pid, 0) << text;
  const std::string owner = std::to_string(pid) + " Tessaron DOVizovu for Linux";
  EXPECT_EQ(text, owner + std::string(80 - owner.size(), 'x'));
  ASSERT_NE(TTestTree::ReadFile("/proc/" + std::to_string(pid) + "/cmdline").find("dovizovu"),
            std::string::npos);

  EXPECT_EQ(getsid(pid), pid);  // detached into its own session
  // Standard input is closed once the system runs.
  bool stdinClosed = false;
  for (int i = 0; i < 500 && !stdinClosed; ++i) {
    struct stat st;
    stdinClosed = lstat(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), &st) != 0;
    if (!stdinClosed) usleep(10000);
  }
  EXPECT_TRUE(stdinClosed);

  // While it runs, a console start is refused.
  TRunResult second = RunProgram(inst.Bin(), {"./dovizovu", "console"}, true);
  EXPECT_EQ(second.status, 255);
  EXPECT_NE(second.out.find(kAlreadyStarted), std::string::npos) << second.out;

  EXPECT_EQ(kill(pid, SIGKILL), 0);
}

TEST(LifecycleTest, BareNameInvocationLooksInWorkingDirectory) {
  TInstallation inst;
  // ProgramDir is empty: the lock file is "../Share/ZA018001/dovizovu.lck"
  // from the working directory <tmp>/run, the version file is in <tmp>/run.
  TTestTree::Mkdirs(inst.LockFile());
  const std::string path = inst.Bin() + ":/usr/bin:/bin";
  TRunResult r = RunProgram(inst.Root() + "/run", {"dovizovu", "console"}, true, path.c_str());
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Open file failed! errno = 21"), std::string::npos) << r.out;
  EXPECT_EQ(TTestTree::ReadFile(inst.Root() + "/run/kfclientinfo.ini"), kVersionFile);
  EXPECT_FALSE(TTestTree::Exists(inst.Bin() + "kfclientinfo.ini"));
}

}  // namespace
