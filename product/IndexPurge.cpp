// The index store's purge of date-named files ("YYYYMMDD.ext") in the
// directories it writes into: per market once a day (kind 6) or per directory
// once a day (kind 7), and the age of a YYYYMMDD date through the clock seam.
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "product/Index.h"
#include "utilib/Clock.h"
#include "utilib/FindFile.h"

// Local midnight of the date is subtracted from the clock and divided by 86400. At 10:00 on 20
// March 2024, 20240319 lies 34 hours back and gives 1. Dates up to 18999999 and dates mktime
// rejects get fixed large ages, so they count as old.
int AgeInDays(uint32_t ymd) {
  if (ymd <= 18999999) return 36500;
  struct tm t = {};
  t.tm_year = static_cast<int>(ymd / 10000) - 1900;
  t.tm_mon = static_cast<int>(ymd / 100 % 100) - 1;
  t.tm_mday = static_cast<int>(ymd % 100);
  t.tm_isdst = 0;
  time_t midnight = mktime(&t);
  if (midnight == static_cast<time_t>(-1)) return 73000;
  // Integer division truncates toward zero, so tomorrow's date still gives 0; the clamps below
  // keep the cast to int in range.
  int64_t days = (static_cast<int64_t>(Clock().Now()) - midnight) / 86400;
  if (days > 2147483647) return 2147483647;
  if (days < -2147483647) return -2147483647;
  return static_cast<int>(days);
}

// The limit is inclusive: a file whose age equals days is removed.
void PurgeDatedFiles(const char* a, const char* b, const char* pattern, int days) {
  std::string dir = std::string(a ? a : "") + (b ? b : "");
  if (dir.empty()) return;
  if (dir.back() != '/') dir += '/';
  MFindFile find;
  MFindData data;
  for (int r = find.FindFirst((dir + (pattern ? pattern : "")).c_str(), &data); r == 1;
       r = find.FindNext(&data)) {
    if (data.Attributes & MFindFile::kDirectory) continue;
    // An empty FullName falls back to Name; the reference keeps the temporary string alive for
    // this pass.
    const std::string& name = data.FullName.empty() ? std::string(data.Name) : data.FullName;
    if (name.size() < 8) continue;
    // The wildcard ? matches letters too, so the digits are checked here.
    bool digits = true;
    for (int i = 0; i < 8; ++i) digits = digits && isdigit(static_cast<unsigned char>(name[i]));
    if (!digits) continue;
    uint32_t ymd = static_cast<uint32_t>(strtoul(name.substr(0, 8).c_str(), nullptr, 10));
    if (AgeInDays(ymd) >= days) MFile::Remove((dir + name).c_str());
  }
}

void CIndex::PurgeByKind(int market, const std::string& textDir) {
  CMyEventGuard guard(lock_, 1000);
  if (policy_.kind == 6) {
    if (market == 0) {
      PurgeDatedFiles(textDir.c_str(), "", "????????.idx", policy_.specialDays);
      PurgeDatedFiles(textDir.c_str(), "", "????????.txt", policy_.keepDays);
    } else if (market == 1 || market == 2) {
      // today_ is the date taken by Attach. The stamp is set before the deletes, so a file that
      // could not be removed waits for the next day.
      if (stamps_[market] == today_) return;
      stamps_[market] = today_;
      PurgeDatedFiles(textDir.c_str(), "", "????????.int", policy_.specialDays);
      PurgeDatedFiles(textDir.c_str(), "", "????????.cnt", policy_.keepDays);
    }
  } else if (policy_.kind == 7) {
    // The first directory seen keeps stamp 1; every other one shares stamp 3.
    if (rememberedDir_.empty()) rememberedDir_ = textDir;
    int stamp = textDir == rememberedDir_ ? 1 : 3;
    if (stamps_[stamp] == today_) return;
    stamps_[stamp] = today_;
    // textDir must end in a slash, since the name is joined to it directly.
    MFile::Remove((textDir + "sysblk.ini").c_str());
    PurgeDatedFiles(textDir.c_str(), "", "????????.idx", policy_.specialDays);
    PurgeDatedFiles(textDir.c_str(), "", "????????.cnt", policy_.specialDays);
    PurgeDatedFiles(textDir.c_str(), "", "????????.txt", policy_.specialDays);
  }
}
