// Logging: WriteLog(level, text) picks one of three daily files in LogDir()
// (level 0 "s", levels 1-3 "e", level 4 "t") and also copies level-0 events
// into a dated file. Records are GBK text; logging never prints, never fails
// its caller and never blocks on anything but the file system. A missing log
// directory loses the record silently.
//
// Thread safety: every function may be called from any thread; each record is
// appended with one atomic write.
#ifndef APP_LOG_H
#define APP_LOG_H

#include <string>

// Result of the last file write (0 written, -1 not written), or 1 when the
// level writes nothing.
int WriteLog(int level, const char* text);
inline int WriteLog(int level, const std::string& text) { return WriteLog(level, text.c_str()); }
// printf-style convenience; the text is formatted whole, never cut.
int WriteLogf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

int WriteSysLog(int level, const char* text);
int WriteErrLog(int level, const char* text);
int WriteTraceLog(int level, const char* text);
int WriteDailyLog(const char* text, int level);

// printf into a std::string of whatever length the result needs.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // APP_LOG_H
