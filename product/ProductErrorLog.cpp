// The daily product error log: one ".cnt" file per day in the log directory,
// shared by all products. Each entry is two appends (the package path, then
// the stamped message) made under the file's process-wide lock, so entries of
// different workers never interleave. The first entry of a processor prunes
// log files older than 45 days.
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "app/Paths.h"
#include "product/ProductBase.h"
#include "utilib/Clock.h"
#include "utilib/FileLock.h"
#include "utilib/FindFile.h"
#include "utilib/MFile.h"

void CProductBase::ReportError(const char* text, int code) {
  if (!logDirReady_) {
    logDir_ = LogDir();
    if (!logDir_.empty() && logDir_.back() != '/') logDir_ += '/';
    CreateDirectories(logDir_.c_str());
    // The resolved directory names the day's file the same way before and
    // after it exists, so every worker takes the same per-file lock.
    char resolved[PATH_MAX];
    if (realpath(logDir_.c_str(), resolved) != nullptr) logDir_ = std::string(resolved) + "/";
    DeleteDatedFiles(logDir_.c_str(), 45, "cnt");
    logDirReady_ = true;
  }
  TLocalTime t = Clock().Local();
  char name[32];
  snprintf(name, sizeof name, "%04d%02d%02d.cnt", t.year, t.month, t.day);
  const std::string path = logDir_ + name;

  std::string head = currentPackagePath_ + " -1000\n";
  char stamp[64];
  snprintf(stamp, sizeof stamp, "◇(%04d-%02d-%02d %02d:%02d:%02d)[%d]", t.year, t.month, t.day,
           t.hour, t.minute, t.second, code);
  std::string entry = std::string(stamp) + (text ? text : "");

  MFileLockGuard lock(path);
  AppendToFile(path, head);
  AppendToFile(path, entry);
}

void CProductBase::ReportErrorf(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    vsnprintf(buf.data(), buf.size(), format, args);
    text.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(args);
  ReportError(text.c_str(), code);
}
