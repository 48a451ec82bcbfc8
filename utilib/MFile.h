// A thin file layer over POSIX descriptors: MFile with small integer result
// codes, static path helpers, and free functions to append a record, create a
// directory chain, replace a whole file atomically, and read today's date.
// Paths are byte strings; nothing here converts encodings or letter case.
//
// Thread safety: an MFile object belongs to one thread at a time. The free
// functions may be called from any thread; AppendToFile appends atomically
// (O_APPEND, one write per record) so concurrent appenders never overwrite
// each other.
#ifndef UTILIB_MFILE_H
#define UTILIB_MFILE_H

#include <sys/types.h>

#include <cstdint>
#include <string>

class MFile {
 public:
  // Open modes: bits 0-1 select access (0 read, 1 write, 2 read-write, 3 is
  // invalid); bits 2-3 are a sharing request that is accepted and ignored.
  enum { kRead = 0, kWrite = 1, kReadWrite = 2 };

  MFile() = default;
  ~MFile();
  MFile(const MFile&) = delete;
  MFile& operator=(const MFile&) = delete;

  // Opens an existing file; never creates. 1, -1 for access bits 3, -3 when
  // the system refuses (GetLastError() holds errno).
  int Open(const char* path, unsigned mode);
  // Opens read-write, creating the file with mode 0777 (before umask) when
  // missing; an existing file keeps its content. 1 or -3.
  int Create(const char* path, unsigned mode = 0);
  int Close();  // always 1
  bool IsOpen() const { return fd_ >= 0; }

  ssize_t Read(void* buffer, size_t count);
  ssize_t Write(const void* data, size_t count);
  // Loops over short reads/writes and EINTR; the count actually moved, or -1.
  ssize_t ReadFull(void* buffer, size_t count);
  ssize_t WriteFull(const void* data, size_t count);
  off_t Seek(off_t offset, int whence);
  off_t GetPosition() { return Seek(0, SEEK_CUR); }
  off_t GetLength();               // -2 when not opened
  int SetLength(off_t length);     // 1, -1, -2 when not opened
  time_t GetAccessTime();
  time_t GetModifyTime();
  time_t GetChangeTime();
  int GetLastError() const { return lastError_; }
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }

  static int Exists(const char* path);  // 0 when present (!), -1 otherwise
  static int Remove(const char* path);  // 1 or -1
  static int Rename(const char* from, const char* to);  // 1 or -1

 private:
  int fd_ = -1;
  std::string path_;
  int lastError_ = 0;
  bool opened_ = false;
};

// Appends data followed by CR LF; creates the file when missing. 0 or -1.
int AppendToFile(const char* path, const void* data, size_t length);
inline int AppendToFile(const std::string& path, const std::string& data) {
  return AppendToFile(path.c_str(), data.data(), data.size());
}

// Creates a directory and its missing parents (mode 0777 before umask).
// 0 when the directory exists afterwards or there was nothing to do, else -1.
int CreateDirectories(const char* path);

// Today's local date as YYYYMMDD (through the clock seam).
int TodayYmd();

// Replaces the whole content of path so that no reader and no crash ever sees
// half of it: writes a temporary file in the same directory, then renames it
// over the target. Keeps the target's permissions; when path is a symbolic
// link the file it points to is replaced. 0 on success, -1 on failure (the
// target is then unchanged and the temporary file removed).
int ReplaceFileContent(const std::string& path, const void* data, size_t length);

// Removes the temporary files that ReplaceFileContent calls of processes that
// no longer run left beside path (a process killed between writing and
// renaming). Files of running processes are kept. Returns how many went.
int RemoveStaleReplacements(const std::string& path);

// Reads a whole file into out. 0, or -1 when it cannot be opened or read.
int ReadWholeFile(const std::string& path, std::string* out);

#endif  // UTILIB_MFILE_H
