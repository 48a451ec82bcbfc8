// Whole-file delivery: an openability check that never creates the target,
// then the atomic replace of the shared file helper.
#include "products/reportforms/DeliverFile.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utilib/MFile.h"

namespace {

// The directory a new file would be created in ("." for a bare name).
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// 1 when the file could be opened (or created) for writing, else the open
// result: an existing file is opened read-write and closed again; for a
// missing one its directory must exist and be writable. Nothing is created,
// so a failed delivery never leaves an empty file behind.
int ProbeOpen(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    MFile file;
    int r = file.Open(path.c_str(), MFile::kReadWrite);
    file.Close();
    return r;
  }
  std::string dir = DirectoryOf(path);
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -3;
  return ::access(dir.c_str(), W_OK | X_OK) == 0 ? 1 : -3;
}

}  // namespace

TDeliverOutcome DeliverWholeFile(const std::string& path, const void* data, size_t length) {
  TDeliverOutcome out;
  if (path.empty() || path.size() > kDeliverPathLimit) {
    out.result = EDeliverResult::kOpenFailed;
    out.code = -1;
    return out;
  }
  int r = ProbeOpen(path);
  if (r != 1) {
    out.result = EDeliverResult::kOpenFailed;
    out.code = r;
    return out;
  }
  static const char kNothing = 0;
  if (ReplaceFileContent(path, length > 0 ? data : &kNothing, length) != 0) {
    out.result = EDeliverResult::kWriteFailed;
    out.code = errno;
  }
  return out;
}
