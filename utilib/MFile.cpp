// The file layer over POSIX descriptors: MFile, the record appender, the
// directory-chain creator, the atomic whole-file replacement and the
// whole-file reader. Every system call that can be interrupted is retried on
// EINTR; reads and writes that move fewer bytes than asked are continued.
#include "utilib/MFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "utilib/Clock.h"

namespace {

// Wraps the descriptor calls in loops and builds both the MFile class and the free functions on
// them. An MFile owns one descriptor: Open and Create close the previous one first, and while fd_
// is negative the other operations return a failure value without reaching the system. The path
// functions open their own descriptor and close it before they return. ReplaceFileContent writes a
// sibling temporary file and renames it over the target, and RemoveStaleReplacements recognises
// leftovers by that name pattern, so the two must change together.
int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Returns less than count only when write reports 0, so callers compare the result with the
// length. An error after some bytes have gone out still gives -1, not the partial count.
ssize_t WriteAll(int fd, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return ssize_t(done);
}

// A result below count means end of file; ReadWholeFile relies on that to stop.
ssize_t ReadAll(int fd, void* buffer, size_t count) {
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;  // end of file
    done += size_t(n);
  }
  return ssize_t(done);
}

// For error paths: close may set errno itself and hide the failure the caller has to report.
void CloseKeepingErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// Follows a chain of symbolic links to the path of the file they name (which
// need not exist yet). A path that is no link comes back unchanged.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  // The limit ends a cycle such as a -> b -> a, which would otherwise loop forever.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    // lstat gives the length of the link text, but some file systems report 0, hence the fallback
    // of 255. The extra byte exposes truncation: for a text of 5 the buffer holds 6, and a
    // readlink result of 6 means the link has grown, so following stops.
    std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || size_t(n) >= target.size()) return current;
    std::string next(target.data(), size_t(n));
    // A relative link counts from the directory of the link itself: "/a/l" naming "t" becomes
    // "/a/t".
    if (next[0] != '/') {
      size_t slash = current.rfind('/');
      if (slash != std::string::npos) next = current.substr(0, slash + 1) + next;
    }
    current = next;
  }
  return current;
}

}  // namespace

MFile::~MFile() { Close(); }

int MFile::Open(const char* path, unsigned mode) {
  static const int kAccess[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  unsigned access = mode & 3;
  // Must precede the kAccess lookup, which has three entries. The file already open, if there is
  // one, stays open here.
  if (access == 3) return -1;
  if (path == nullptr) {
    lastError_ = EFAULT;
    return -3;
  }
  // The old file goes before the new one is tried, so a failed open leaves the object closed.
  Close();
  int fd = OpenRetrying(path, kAccess[access], 0);
  if (fd < 0) {
    lastError_ = errno;
    return -3;
  }
  fd_ = fd;
  path_ = path;
  opened_ = true;
  return 1;
}

int MFile::Create(const char* path, unsigned mode) {
  (void)mode;  // the file is always opened for reading and writing
  if (path == nullptr) {
    lastError_ = EFAULT;
    return -3;
  }
  Close();
  int fd = OpenRetrying(path, O_RDWR | O_CREAT, 0777);
  if (fd < 0) {
    lastError_ = errno;
    return -3;
  }
  fd_ = fd;
  path_ = path;
  opened_ = true;
  return 1;
}

int MFile::Close() {
  // Descriptor 0 is a valid file, so only negative values count as closed.
  if (opened_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  opened_ = false;
  return 1;
}

ssize_t MFile::Read(void* buffer, size_t count) {
  if (fd_ < 0) return -1;
  // One plain call: it may move fewer bytes than asked or fail with EINTR, and the reason is in
  // errno, not in lastError_.
  return ::read(fd_, buffer, count);
}

ssize_t MFile::Write(const void* data, size_t count) {
  if (fd_ < 0) return -1;
  return ::write(fd_, data, count);
}

ssize_t MFile::ReadFull(void* buffer, size_t count) {
  if (fd_ < 0) return -1;
  return ReadAll(fd_, buffer, count);
}

ssize_t MFile::WriteFull(const void* data, size_t count) {
  if (fd_ < 0) return -1;
  return WriteAll(fd_, data, count);
}

off_t MFile::Seek(off_t offset, int whence) {
  if (fd_ < 0) {
    lastError_ = EBADF;
    return -1;
  }
  off_t pos = ::lseek(fd_, offset, whence);
  if (pos < 0) lastError_ = errno;
  return pos;
}

// Measures by seeking to the end and back, so it needs a seekable file; a pipe gives -1.
off_t MFile::GetLength() {
  if (fd_ < 0) return -2;
  off_t pos = Seek(0, SEEK_CUR);
  if (pos < 0) return -1;
  off_t end = Seek(0, SEEK_END);
  if (Seek(pos, SEEK_SET) != pos) return -1;
  return end;
}

int MFile::SetLength(off_t length) {
  if (fd_ < 0) return -2;
  off_t pos = Seek(0, SEEK_CUR);
  if (pos < 0) return -1;
  // A negative length already fails at this seek, before the file is touched. The old position is
  // restored afterwards even when it lies past the new end.
  if (Seek(length, SEEK_SET) < 0) return -1;
  int rc;
  do {
    rc = ::ftruncate(fd_, length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    lastError_ = errno;
    return -1;
  }
  return Seek(pos, SEEK_SET) == pos ? 1 : -1;
}

// 0 stands for a closed file or a failed fstat; the two other time getters do the same.
time_t MFile::GetAccessTime() {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return st.st_atime;
}

time_t MFile::GetModifyTime() {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return st.st_mtime;
}

time_t MFile::GetChangeTime() {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return st.st_ctime;
}

int MFile::Exists(const char* path) {
  if (path == nullptr) return -1;
  // access follows symbolic links, so a link to a missing file counts as absent.
  return ::access(path, F_OK) == 0 ? 0 : -1;
}

int MFile::Remove(const char* path) {
  if (path == nullptr) return -1;
  return ::remove(path) == 0 ? 1 : -1;
}

int MFile::Rename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return -1;
  return ::rename(from, to) == 0 ? 1 : -1;
}

int AppendToFile(const char* path, const void* data, size_t length) {
  if (path == nullptr) return -1;
  // One buffer, one write on an O_APPEND descriptor: concurrent appenders
  // (threads or processes) each land whole records at the current end.
  std::string record;
  record.reserve(length + 2);
  // Null data gives a record of just the line end, whatever length says.
  if (data != nullptr) record.append(static_cast<const char*>(data), length);
  record.append("\r\n");
  int fd = OpenRetrying(path, O_WRONLY | O_APPEND | O_CREAT, 0777);
  if (fd < 0) return -1;
  ssize_t written = WriteAll(fd, record.data(), record.size());
  ::close(fd);
  return written == ssize_t(record.size()) ? 0 : -1;
}

int CreateDirectories(const char* path) {
  if (path == nullptr) return -1;
  std::string full(path);
  size_t n = full.size();
  while (n > 1 && full[n - 1] == '/') --n;
  // Ends the recursion at the root: the parent of "/abc" is "", which counts as done.
  // One-character names such as "x/" stop here too.
  if (n < 2) return 0;
  if (MFile::Exists(path) == 0) return 0;
  if (::mkdir(path, 0777) == 0 || errno == EEXIST) return 0;
  // Searching from n - 1 passes over trailing slashes: in "a//d//" n is 4 and the slash found is
  // at 2, so the parent is "a/".
  size_t slash = full.rfind('/', n - 1);
  if (slash == std::string::npos) return -1;
  if (CreateDirectories(full.substr(0, slash).c_str()) != 0) return -1;
  // Another thread may have made it meanwhile: that counts as success.
  return (::mkdir(path, 0777) == 0 || errno == EEXIST) ? 0 : -1;
}

int TodayYmd() { return Clock().Local().Ymd(); }

int ReplaceFileContent(const std::string& path, const void* data, size_t length) {
  // Shared by all threads, so simultaneous calls on one path draw different numbers.
  static std::atomic<unsigned> sequence{0};
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // Renaming over the link's own name would replace the link and leave its file untouched.
  const std::string target = FollowLinks(path);
  struct stat old;
  bool hadTarget = ::stat(target.c_str(), &old) == 0;
  if (hadTarget && !S_ISREG(old.st_mode)) {
    errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    return -1;
  }

  // The temporary name is unique per process and call; O_EXCL makes sure we
  // never write into somebody else's file.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[64];
    snprintf(suffix, sizeof suffix, ".tmp%ld.%u", long(::getpid()), sequence.fetch_add(1));
    temp = target + suffix;
    fd = OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0777);
    // Only a name already taken, such as a leftover from an earlier process with the same id, is
    // worth another number.
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;

  bool ok = true;
  if (hadTarget) {
    // Same permissions (exactly, whatever the umask) and, where allowed, the
    // same owner as the file being replaced.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* not permitted: keep ours */ }
    // Comes after fchown, which may clear the set-user-ID and set-group-ID bits.
    ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  }
  if (ok && length > 0) ok = WriteAll(fd, data, length) == ssize_t(length);
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  if (ok) ok = ::fsync(fd) == 0;
  if (!ok) {
    CloseKeepingErrno(fd);
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return -1;
  }
  // A failed close skips the rename, so the target keeps its old content.
  if (::close(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return -1;
  }
  return 0;
}

int RemoveStaleReplacements(const std::string& path) {
  if (path.empty()) return 0;
  const std::string target = FollowLinks(path);
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  std::vector<std::string> stale;
  while (struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // The rest must read "<pid>.<sequence>", as ReplaceFileContent names it.
    const std::string rest = name.substr(prefix.size());
    const size_t dot = rest.find('.');
    // Accepts "123.4" but not ".4", "123", "123." or "1.2.3".
    if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size() ||
        rest.find_first_not_of("0123456789.") != std::string::npos || rest.find('.', dot + 1) != std::string::npos)
      continue;
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    // kill treats 0 and negative ids as process groups. Our own id is skipped because another
    // thread may be in the middle of a replacement.
    if (pid <= 0 || pid == long(::getpid())) continue;
    // Signal 0 only probes. EPERM means the process exists under another user, so ESRCH alone
    // proves it gone.
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(dir + name);
  }
  ::closedir(d);
  int removed = 0;
  for (const std::string& f : stale) removed += ::unlink(f.c_str()) == 0 ? 1 : 0;
  return removed;
}

int ReadWholeFile(const std::string& path, std::string* out) {
  if (out == nullptr) return -1;
  out->clear();
  int fd = OpenRetrying(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return -1;
  struct stat st;
  size_t hint = (::fstat(fd, &st) == 0 && st.st_size > 0) ? size_t(st.st_size) : 0;
  std::string data;
  // The size is only a hint, since the file may grow or report 0. The spare 4096 bytes let an
  // unchanged file finish in one round: 100000 bytes into 104096 is a short read.
  data.resize(hint + 4096);
  size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(data.size() * 2);
    ssize_t n = ReadAll(fd, &data[used], data.size() - used);
    if (n < 0) {
      CloseKeepingErrno(fd);
      return -1;
    }
    used += size_t(n);
    if (used < data.size()) break;  // short read: end of file
  }
  ::close(fd);
  data.resize(used);
  // Swapped in only on success, so after a failure out is empty rather than partly filled.
  out->swap(data);
  return 0;
}
