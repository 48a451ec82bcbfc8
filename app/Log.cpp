// Logging: one record per call into the s, e or t file of the day in LogDir(),
// level-0 events also into the dated file. The local time is read once per
// WriteLog call and dates both the file name and the record. Names and
// records are built in std::string, so nothing is ever cut; AppendToFile
// appends each record with one O_APPEND write and adds CR LF.
// Thread safety: no shared state; callable from any thread.
#include "app/Log.h"

#include <cstdarg>
#include <cstdio>

#include "app/Paths.h"
#include "utilib/Clock.h"
#include "utilib/MFile.h"

namespace {

// "%s<letter>%02d%02d%02d.log" with the two-digit year, month and day.
std::string ShortLogName(char letter, const TLocalTime& t) {
  return StringPrintf("%s%c%02d%02d%02d.log", LogDir().c_str(), letter, t.year % 100, t.month,
                      t.day);
}

int WriteTagged(char letter, const char* text, const TLocalTime& t) {
  std::string record =
      StringPrintf("[%s]%02d:%02d:%02d %s\n", "SYS", t.hour, t.minute, t.second, text ? text : "");
  return AppendToFile(ShortLogName(letter, t), record);
}

int WriteDaily(const char* text, int level, const TLocalTime& t) {
  std::string name = StringPrintf("%s%s%04d%02d%02d.log", LogDir().c_str(), "", t.year, t.month,
                                  t.day);
  std::string record = StringPrintf("◇(%04d-%02d-%02d %02d:%02d:%02d)[%d]%s", t.year, t.month,
                                    t.day, t.hour, t.minute, t.second, level, text ? text : "");
  return AppendToFile(name, record);
}

}  // namespace

std::string StringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (n < 0) {
    va_end(copy);
    return out;
  }
  if (size_t(n) < sizeof small) {
    out.assign(small, size_t(n));
  } else {
    out.resize(size_t(n) + 1);
    vsnprintf(&out[0], out.size(), format, copy);
    out.resize(size_t(n));
  }
  va_end(copy);
  return out;
}

int WriteSysLog(int level, const char* text) {
  (void)level;
  return WriteTagged('s', text, Clock().Local());
}

int WriteErrLog(int level, const char* text) {
  (void)level;
  return WriteTagged('e', text, Clock().Local());
}

int WriteTraceLog(int level, const char* text) {
  (void)level;
  return WriteTagged('t', text, Clock().Local());
}

int WriteDailyLog(const char* text, int level) { return WriteDaily(text, level, Clock().Local()); }

int WriteLog(int level, const char* text) {
  const TLocalTime now = Clock().Local();
  switch (level) {
    case 0:
      WriteDaily(text, 0, now);
      return WriteTagged('s', text, now);
    case 1:
    case 2:
    case 3:
      return WriteTagged('e', text, now);
    case 4:
      return WriteTagged('t', text, now);
    default:
      return 1;
  }
}

int WriteLogf(int level, const char* format, ...) {
  if (level < 0 || level > 4) return 1;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (n > 0) {
    text.resize(size_t(n) + 1);
    vsnprintf(&text[0], text.size(), format, copy);
    text.resize(size_t(n));
  }
  va_end(copy);
  return WriteLog(level, text.c_str());
}
