// Process-wide locks per file. Every read-modify-write cycle of a shared file
// (the product settings file, "srvlist.ini", the daily error log) runs under
// the lock of that file, so cycles of different threads never interleave.
// Files are told apart by their resolved path (symbolic links and "./" steps
// resolved when the file exists), so two spellings of one file share a lock.
//
// Thread safety: FileMutex may be called from any thread; the mutexes live as
// long as the process.
#ifndef UTILIB_FILELOCK_H
#define UTILIB_FILELOCK_H

#include <mutex>
#include <string>

std::mutex& FileMutex(const std::string& path);

class MFileLockGuard {
 public:
  explicit MFileLockGuard(const std::string& path) : lock_(FileMutex(path)) {}

 private:
  std::lock_guard<std::mutex> lock_;
};

#endif  // UTILIB_FILELOCK_H
