// AcquireInstanceLock: opens (or creates, mode 0666, never truncates) the lock
// file, asks for a non-blocking write lock over the owner text and its NUL,
// and writes the owner text at offset 0. On success the descriptor stays open
// on purpose: closing it would release the lock.
// A record lock belongs to the process and is dropped when the process closes
// any descriptor of the file, so nothing else in the program may open it.
// Thread safety: main thread only.
#include "app/InstanceLock.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/ConsoleOut.h"
#include "app/Log.h"
#include "app/Paths.h"

int AcquireInstanceLock(const char* name, const char* defaultRelative) {
  const std::string owner = StringPrintf("%d Tessaron %s for Linux", int(getpid()), name);
  const std::string path = LockFilePath(defaultRelative);

  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    ConsolePrintf("Open file failed! errno = %d [%s]\r\n", err, strerror(err));
    return -1;
  }

  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = off_t(owner.size() + 1);
  if (::fcntl(fd, F_SETLK, &lock) != 0) {
    ConsolePrintf("\r\n%s already started!\r\n", name);
    ::close(fd);
    return 0;
  }

  size_t done = 0;
  while (done < owner.size()) {
    ssize_t n = ::pwrite(fd, owner.data() + done, owner.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the lock is what matters; the text is informative
    done += size_t(n);
  }
  return 1;  // fd intentionally kept open for the life of the process
}
