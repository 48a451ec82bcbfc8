// Process-wide file locks: one std::mutex per resolved file path, created on
// first use and kept for the life of the process (so a reference handed out
// never dangles). The map of mutexes is itself guarded by a mutex.
#include "utilib/FileLock.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

// The name under which a file is locked: its real path. A file that does
// not exist yet is named by the real path of its directory plus its own name,
// so the key does not change when the file comes into being; when even the
// directory is missing, the path as written, without leading "./" steps.
std::string LockKey(const std::string& path) {
  char resolved[PATH_MAX];
  if (path.empty()) return path;
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!name.empty() && ::realpath(dir.c_str(), resolved) != nullptr)
    return std::string(resolved) + "/" + name;
  std::string key = path;
  while (key.size() > 2 && key.compare(0, 2, "./") == 0) key.erase(0, 2);
  return key;
}

struct TLockTable {
  std::mutex mu;
  std::map<std::string, std::unique_ptr<std::mutex>> locks;  // guarded by mu
};

TLockTable& Table() {
  static TLockTable* table = new TLockTable;  // never destroyed: outlives all users
  return *table;
}

}  // namespace

std::mutex& FileMutex(const std::string& path) {
  std::string key = LockKey(path);
  TLockTable& table = Table();
  std::lock_guard<std::mutex> guard(table.mu);
  std::unique_ptr<std::mutex>& slot = table.locks[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}
