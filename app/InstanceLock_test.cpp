// Tests of the single-instance lock: the owner text over an untruncated file,
// the exact locked range, a second process refused, and an unopenable path.
#include "app/InstanceLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/TestTree.h"

namespace {

const char kRel[] = "../Share/ZA018001/dovizovu.lck";

class InstanceLockTest : public ::testing::Test {
 protected:
  std::string LockPath() const { return tree_.Root() + "/bin/" + kRel; }
  // Runs body in a child process and returns its exit status.
  template <typename F>
  static int InChild(F body) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TTestTree tree_;
};

TEST_F(InstanceLockTest, WritesOwnerTextOverOldContentAndLocksItsLength) {
  TTestTree::WriteFile(LockPath(), std::string(80, 'x'));
  ASSERT_EQ(AcquireInstanceLock("DOVizovu", kRel), 1);
  const std::string owner = std::to_string(getpid()) + " Tessaron DOVizovu for Linux";

  // Another process sees the range [0, strlen + 1) locked and the next byte free.
  const std::string path = LockPath();
  auto lockedAt = [&path](off_t offset) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    int rc = fcntl(fd, F_GETLK, &fl);
    close(fd);
    return rc == 0 && fl.l_type != F_UNLCK ? 1 : 0;
  };
  EXPECT_EQ(InChild([&] { return lockedAt(0); }), 1);
  EXPECT_EQ(InChild([&] { return lockedAt(off_t(owner.size())); }), 1);
  EXPECT_EQ(InChild([&] { return lockedAt(off_t(owner.size() + 1)); }), 0);

  // A second instance is refused and says so.
  int rc = InChild([] {
    ::testing::internal::CaptureStdout();
    int r = AcquireInstanceLock("DOVizovu", kRel);
    std::string out = ::testing::internal::GetCapturedStdout();
    return r == 0 && out == "\r\nDOVizovu already started!\r\n" ? 7 : 1;
  });
  EXPECT_EQ(rc, 7);

  // Last: closing any descriptor of the file in this process drops the lock.
  EXPECT_EQ(TTestTree::ReadFile(LockPath()), owner + std::string(80 - owner.size(), 'x'));
}

TEST_F(InstanceLockTest, CreatesMissingFile) {
  ASSERT_EQ(AcquireInstanceLock("DOVizovu", kRel), 1);
  EXPECT_EQ(TTestTree::ReadFile(LockPath()),
            std::to_string(getpid()) + " Tessaron DOVizovu for Linux");
}

TEST_F(InstanceLockTest, LockFileFromConfigFile) {
  TTestTree::WriteFile(tree_.Root() + "/bin/KFConfig.ini", "[APP_PATH]\r\nLockFile = my.lck\r\n");
  ASSERT_EQ(AcquireInstanceLock("X", kRel), 1);
  EXPECT_EQ(TTestTree::ReadFile(tree_.Root() + "/bin/my.lck"),
            std::to_string(getpid()) + " Tessaron X for Linux");
  EXPECT_FALSE(TTestTree::Exists(LockPath()));
}

TEST_F(InstanceLockTest, UnopenablePathReportsErrno) {
  TTestTree::Mkdirs(LockPath());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(AcquireInstanceLock("DOVizovu", kRel), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Open file failed! errno = 21 [" + std::string(strerror(EISDIR)) + "]\r\n");
}

}  // namespace
