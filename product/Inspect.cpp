// Operator inspection of index, text, package and log files and of an
// installation's progress (see Inspect.h).
#include "product/Inspect.h"

#include <glob.h>
#include <iconv.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "app/Paths.h"
#include "product/IndexFormat.h"
#include "product/Package.h"
#include "utilib/Clock.h"
#include "utilib/FindFile.h"
#include "utilib/IniFile.h"
#include "utilib/MFile.h"

namespace {

// The result holds at most 1023 bytes, because vsnprintf cuts longer output to the buffer and
// reports no error here. The buffer is returned as a C string, so a NUL printed through %c would
// end the text at that point. The separate declaration carries the attribute that lets the
// compiler check the arguments against the format.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// Returns false so that LoadIndex can return it directly. The functions that return int write
// "Fail(...), -1" instead: the comma drops the false, which as an int would be 0, the value for
// success.
bool Fail(std::string* out, const std::string& why) {
  *out = why;
  return false;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The result keeps its final slash, so a file name can be appended as it is. A bare "a.idx" gives
// "./", the current directory.
std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// An empty name stays empty. Adding a slash to it would turn "not given" into the root directory.
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// A GBK text cut to at most max bytes without splitting a double-byte
// character; "..." marks the cut.
std::string CutGbk(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  size_t i = 0;
  while (i < max) {
    // A byte from 0x81 up leads a double-byte character and takes its second byte with it. With
    // max 240 and such a byte at offset 239, the step would end at 241, so the loop stops and 239
    // bytes are kept. The "..." comes on top of max.
    const size_t step = static_cast<unsigned char>(s[i]) >= 0x81 ? 2 : 1;
    if (i + step > max) break;
    i += step;
  }
  return s.substr(0, i) + "...";
}

// One line for a multi-line text: CR dropped, LF shown as " | ".
std::string OneLine(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '\r') continue;
    if (c == '\n') {
      r += " | ";
    } else if (c == '\0') {
      r += "\\0";
    } else {
      r += c;
    }
  }
  while (r.size() >= 3 && r.compare(r.size() - 3, 3, " | ") == 0) r.resize(r.size() - 3);
  return r;
}

// For fixed-size fields that are NUL-terminated only when the text is shorter than the field; a
// full field is taken to its last byte.
std::string FixedText(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

struct TIndexFile {
  TIndexHead head{};
  std::vector<TIndexItem> entries;  // the slots the header counts and the file holds
  size_t fileSize = 0;
};

// Fills index from the file, or puts the reason in *out and returns false. The number of entries
// is the smaller of the header's slot count and the whole entries the file has room for, so a
// wrong header cannot cause a read past the data. A file of 4112 bytes has room for (4112 - 16) /
// 256 = 16 entries; with a slot count of 10, ten are loaded.
bool LoadIndex(const std::string& path, TIndexFile* index, std::string* out) {
  std::string data;
  if (ReadWholeFile(path, &data) != 0) return Fail(out, "cannot read " + path + ": " + strerror(errno));
  index->fileSize = data.size();
  // A file shorter than the header leaves head zeroed, which makes the count 0; the load still
  // succeeds, with no entries.
  if (data.size() >= kIndexHeadSize) memcpy(&index->head, data.data(), kIndexHeadSize);
  const size_t inFile = data.size() >= kIndexHeadSize ? (data.size() - kIndexHeadSize) / kIndexItemSize : 0;
  const size_t count = std::min<size_t>(index->head.slotCount, inFile);
  index->entries.resize(count);
  for (size_t i = 0; i < count; ++i)
    memcpy(&index->entries[i], data.data() + kIndexHeadSize + i * kIndexItemSize, kIndexItemSize);
  return true;
}

// Returns the product number, or 0 when the path names none, and sets *head in either case.
int HeadFromPath(const std::string& path, EPackageHead* head) {
  // ".../P<n>/<serial>.dat": the product's head.
  const std::string dir = DirOf(path);
  // The search starts before the closing slash and runs backwards, so the last folder beginning
  // with P decides. For "/t/P7/3.dat" the directory is "/t/P7/", the match is at 2, the tag is
  // "P7/" and atoi reads 7. A relative "P7/3.dat" has no slash before the P and is caught by the
  // test of the directory's first letter.
  const size_t p = dir.rfind("/P", dir.size() >= 2 ? dir.size() - 2 : 0);
  const std::string tag = p == std::string::npos ? (dir.rfind("P", 0) == 0 ? dir : "") : dir.substr(p + 1);
  int product = 0;
  if (tag.size() >= 3 && tag[0] == 'P') product = atoi(tag.c_str() + 1);
  switch (product) {
    case 6: case 7: *head = EPackageHead::kExtended; break;
    case 15: case 16: case 17: *head = EPackageHead::kLongCode; break;
    case 13: *head = EPackageHead::kFile; break;
    default: *head = EPackageHead::kStandard; break;
  }
  return product;
}

// Shows an item whose head was parsed. The length the item declares and the bytes really present
// are printed side by side, because a head read in the wrong layout shows up as a mismatch between
// them.
std::string DescribeFullItem(const TItemHead& h, EPackageHead head) {
  std::string s = Fmt("  SerialId %lld  Market '%c'  StockCode \"%s\"  TitleId \"%s\"\n",
                      static_cast<long long>(h.SerialId), h.MarketChar ? h.MarketChar : ' ',
                      GbkToUtf8(h.StockCode).c_str(), h.TitleIdText.c_str());
  s += Fmt("  Date1 %u Time1 %06u  Date2 %u Time2 %06u", h.Date1, h.Time1, h.Date2, h.Time2);
  if (head == EPackageHead::kExtended) s += Fmt("  ClassCode %lld", static_cast<long long>(h.ClassCode));
  s += "\n  Title \"" + GbkToUtf8(h.RawTitle) + "\"\n";
  s += Fmt("  DataLen %lld declared, %zu bytes\n", static_cast<long long>(h.DataLen), h.DataLength);
  // The data is cut, then put on one line, then converted. Cutting first makes the limit of 240
  // count GBK bytes, and CutGbk and OneLine both depend on seeing the bytes before conversion.
  const std::string data(reinterpret_cast<const char*>(h.Data), h.DataLength);
  s += "  data: " + GbkToUtf8(OneLine(CutGbk(data, 240))) + "\n";
  return s;
}

std::string DescribeItem(const uint8_t* item, size_t length, EPackageHead head) {
  // A file item has two 6-byte length fields, the name, the directory, 12 more bytes that are not
  // shown, and the content. With a name of 10 bytes and a directory of 14, the content starts at
  // 24 + 10 + 14 = 48.
  if (head == EPackageHead::kFile) {
    if (length <= 12) return "  file item too short\n";
    // A negative length is raised to 0 before the cast; as a size_t it would become a huge number
    // and upset the bounds test below.
    const size_t n = size_t(std::max<int64_t>(0, FieldInt(item, 6)));
    const size_t m = size_t(std::max<int64_t>(0, FieldInt(item + 6, 6)));
    if (24 + n + m > length) return Fmt("  file item: NameLen %zu DirLen %zu exceed the item\n", n, m);
    const std::string name(reinterpret_cast<const char*>(item) + 12, n);
    const std::string dir(reinterpret_cast<const char*>(item) + 12 + n, m);
    const std::string content(reinterpret_cast<const char*>(item) + 24 + n + m, length - 24 - n - m);
    return Fmt("  file \"%s\"  directory \"%s\"  %zu bytes\n", GbkToUtf8(name).c_str(),
               GbkToUtf8(dir).c_str(), content.size()) +
           "  content: " + GbkToUtf8(OneLine(CutGbk(content, 240))) + "\n";
  }
  const EItemHead h = head == EPackageHead::kExtended   ? EItemHead::kExtended
                      : head == EPackageHead::kLongCode ? EItemHead::kLongCode
                                                        : EItemHead::kStandard;
  TItemHead fields;
  // The full layout is tried first, and only an item that does not parse as one is tried as a
  // delete item. What neither parser accepts is reported as empty or short.
  if (ParseItemHead(h, item, length, &fields)) return DescribeFullItem(fields, head);
  TDeleteItem del;
  if (ParseDeleteItem(item, length, &del)) {
    // The 8-byte form is shown by its stock code alone; longer delete items also show serial,
    // market and title id.
    if (length == 8) return "  delete item: StockCode \"" + del.StockCode + "\"\n";
    return Fmt("  delete item: SerialId %lld  Market '%c'  StockCode \"%s\"  TitleId \"%s\"\n",
               static_cast<long long>(del.SerialId), del.MarketChar ? del.MarketChar : ' ',
               GbkToUtf8(FixedText(del.StockCode.c_str(), del.StockCode.size())).c_str(),
               del.TitleIdText.c_str());
  }
  return length == 0 ? "  empty item (skipped)\n" : "  short item (skipped by the processors)\n";
}

// Product family names as the operator knows them.
const char* ProductName(int p) {
  // Slot 0 is blank so that the product number is the index. The range 1 to 24 is repeated in the
  // check below and in the table and error counters of InspectStatus, so a new product means
  // changing them together.
  static const char* const kNames[25] = {
      "",           "F10",          "Info3 files",   "Info3 index",  "Info3 menus", "F10 express",
      "Info1",      "Info2",        "notices",       "zixun",        "zixun menu",  "report forms",
      "Info5",      "etc files",    "Info4 HK",      "option F10",   "option Info2", "option Info1",
      "NEEQ F10",   "NEEQ Info2",   "NEEQ Info1",    "HK F10",       "HK Info2",    "HK Info1",
      "HK Info4"};
  return p >= 1 && p <= 24 ? kNames[p] : "";
}

// folder must end with a slash, since the pattern is appended directly and the file name is found
// by skipping folder.size() characters. *range becomes "" for no package, the serial for one, and
// "lowest..highest" for more; gaps between them are not shown.
int CountPackages(const std::string& folder, std::string* range) {
  glob_t g{};
  int n = 0;
  long lo = 0, hi = 0;
  if (glob((folder + "*.dat").c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) {
      const std::string name = g.gl_pathv[i] + folder.size();
      // atol stops at ".dat", and a name that does not start with a positive number is passed
      // over. Lowest and highest are compared as numbers because glob sorts as text, with "10.dat"
      // ahead of "9.dat": files 9, 10 and 12 give 3 and "9..12".
      const long serial = atol(name.c_str());
      if (serial <= 0) continue;
      lo = n == 0 ? serial : std::min(lo, serial);
      hi = n == 0 ? serial : std::max(hi, serial);
      ++n;
    }
  }
  globfree(&g);
  *range = n == 0 ? "" : n == 1 ? std::to_string(lo) : std::to_string(lo) + ".." + std::to_string(hi);
  return n;
}

// The current directory wins over the search, and two levels below root are tried before three.
// root must end with a slash. The result ends with one too, or is empty when nothing was found,
// which InspectStatus shows as not found.
std::string FindWorkDir(const std::string& root) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) && FileExists(std::string(cwd) + "/dvf10.ini")) return std::string(cwd) + "/";
  for (const char* pattern : {"*/*/dvf10.ini", "*/*/*/dvf10.ini"}) {
    glob_t g{};
    std::string found;
    if (glob((root + pattern).c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = DirOf(g.gl_pathv[0]);
    globfree(&g);
    if (!found.empty()) return found;
  }
  return "";
}

// A path from "dvf10.ini": absolute as is, else relative to the working
// directory.
std::string FromWorkDir(const std::string& workDir, const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : workDir + path;
}

// One failed package from the day's error log. product stays 0 when the package path has no "/P"
// folder.
struct TErrorEntry {
  int product = 0;
  std::string package, message;
};

// An entry is a line made of the package path and " -1000", followed by a line with the message.
// "/t/P1/9.dat -1000" gives package "/t/P1/9.dat" and product 1. Blank lines are dropped
// beforehand so that the two lines of an entry are neighbours. An unreadable file gives an empty
// list, the same as a day without errors.
std::vector<TErrorEntry> ReadErrorLog(const std::string& path) {
  std::vector<TErrorEntry> entries;
  std::string data;
  if (ReadWholeFile(path, &data) != 0) return entries;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const std::string suffix = " -1000";
    if (l.size() < suffix.size() || l.compare(l.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    TErrorEntry e;
    e.package = l.substr(0, l.size() - suffix.size());
    const size_t p = e.package.rfind("/P");
    if (p != std::string::npos) e.product = atoi(e.package.c_str() + p + 2);
    // Moving i on consumes the message, so it is not examined as the start of another entry. A log
    // that ends after the package line leaves the message empty.
    if (i + 1 < lines.size()) e.message = lines[++i];
    entries.push_back(e);
  }
  return entries;
}

// Keeps a window of at most n non-empty lines while reading forward, dropping the oldest as each
// new one arrives. With n of 0, or a file that cannot be read, the result is empty.
std::vector<std::string> LastLines(const std::string& path, size_t n) {
  std::string data;
  std::deque<std::string> last;
  if (ReadWholeFile(path, &data) != 0) return {};
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) last.push_back(line);
    if (last.size() > n) last.pop_front();
    start = end + 1;
  }
  return {last.begin(), last.end()};
}

}  // namespace

// Converts as far as iconv gets, writes the offending byte as \xNN and resumes one byte later. For
// the bytes of "a", FF, "b" the first call yields "a" and stops, "\xFF" is added, and the second
// call yields "b". A double-byte character cut off at the end is shown in the same way. Without a
// converter on the system the text comes back unconverted.
std::string GbkToUtf8(const std::string& gbk) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
  std::string out;
  // Four output bytes for each input byte is more than these characters need in UTF-8, so a
  // conversion stops because of its input and not for lack of room.
  std::vector<char> buf(gbk.size() * 4 + 16);
  size_t i = 0;
  while (i < gbk.size()) {
    char* in = const_cast<char*>(gbk.data()) + i;
    size_t inLeft = gbk.size() - i;
    char* o = buf.data();
    size_t oLeft = buf.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf.data(), size_t(o - buf.data()));
    i = gbk.size() - inLeft;
    if (r == static_cast<size_t>(-1) && i < gbk.size()) {
      // A byte that does not start a valid character: shown, then skipped.
      out += Fmt("\\x%02X", static_cast<unsigned char>(gbk[i]));
      ++i;
      // Returns the converter to its initial state, so the bytes after the bad one are read
      // afresh.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

int InspectIndex(const std::string& path, std::string* out) {
  TIndexFile index;
  if (!LoadIndex(path, &index, out)) return -1;
  // Counted again from the file size because index.entries is already limited by the slot count;
  // only this figure can show that the header promises more than the file holds.
  const size_t inFile =
      index.fileSize >= kIndexHeadSize ? (index.fileSize - kIndexHeadSize) / kIndexItemSize : 0;
  std::string s = "index " + path + "\n";
  s += Fmt("signature \"%s\"  format %u.%u  slot count %u  file %zu bytes (%zu entries in the file)\n",
           FixedText(index.head.signature, sizeof index.head.signature).c_str(), index.head.formatA,
           index.head.formatB, index.head.slotCount, index.fileSize, inFile);
  if (index.head.slotCount > inFile) s += "warning: the header counts more slots than the file holds\n";
  s += Fmt("%-4s %-4s %-6s %-8s %-6s %-10s %-8s %-7s %-14s %s\n", "#", "Type", "Market", "Date", "Time",
           "SerialId", "Offset", "DataLen", "FileName", "Title");
  for (size_t i = 0; i < index.entries.size(); ++i) {
    const TIndexItem& e = index.entries[i];
    // An unused slot still takes a line and a number. The numbers printed here are the ones
    // InspectText accepts, so skipping slots would shift all that follow.
    if (e.DataLen == 0 && e.FileName[0] == '\0' && e.SerialId == 0 && e.Date == 0) {
      s += Fmt("%-4zu (empty slot)\n", i + 1);
      continue;
    }
    s += Fmt("%-4zu %-4u %-6u %-8u %06u %-10u %-8d %-7d %-14s %s", i + 1, e.Type, e.Market, e.Date, e.Time,
             e.SerialId, e.Offset, e.DataLen, FixedText(e.FileName, sizeof e.FileName).c_str(),
             GbkToUtf8(FixedText(e.Title, sizeof e.Title)).c_str());
    if (e.Extra != 0) s += Fmt("  [Extra %lld]", static_cast<long long>(e.Extra));
    s += "\n";
  }
  *out = s;
  return 0;
}

int InspectText(const std::string& indexPath, int n, std::string* out) {
  TIndexFile index;
  if (!LoadIndex(indexPath, &index, out)) return -1;
  // The test for n < 1 has to come before the cast, and the upper bound is the number of loaded
  // entries, not the header's slot count.
  if (n < 1 || size_t(n) > index.entries.size())
    return Fail(out, Fmt("entry %d does not exist (the index holds %zu)", n, index.entries.size())), -1;
  const TIndexItem& e = index.entries[size_t(n) - 1];
  // Negative values have to be refused here, because the range check further down converts both
  // fields to size_t.
  if (e.DataLen <= 0 || e.Offset < 0) return Fail(out, Fmt("entry %d has no text", n)), -1;
  const std::string textPath = DirOf(indexPath) + FixedText(e.FileName, sizeof e.FileName);
  std::string data;
  if (ReadWholeFile(textPath, &data) != 0)
    return Fail(out, "cannot read " + textPath + ": " + strerror(errno)), -1;
  // Each field is widened before the addition, so two large 32-bit values cannot overflow an int.
  // An entry with offset 40 and length 44 needs a text file of at least 84 bytes; against one of 5
  // bytes the message reads "40+44 > 5".
  if (size_t(e.Offset) + size_t(e.DataLen) > data.size())
    return Fail(out, Fmt("entry %d points beyond %s (%d+%d > %zu bytes)", n, textPath.c_str(), e.Offset,
                         e.DataLen, data.size())),
           -1;
  std::string text = data.substr(size_t(e.Offset), size_t(e.DataLen));
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  *out = GbkToUtf8(text);
  if (!out->empty() && out->back() != '\n') *out += "\n";
  return 0;
}

// A missing lead marker only adds a warning, and the items are listed all the same, so a damaged
// package can still be looked into.
int InspectPackage(const std::string& path, EPackageHead head, std::string* out) {
  std::string data;
  if (ReadWholeFile(path, &data) != 0) return Fail(out, "cannot read " + path + ": " + strerror(errno)), -1;
  EPackageHead fromPath;
  const int product = HeadFromPath(path, &fromPath);
  // A head given by the caller overrides the one from the folder, while the product label in the
  // report still follows the folder.
  if (head == EPackageHead::kAuto) head = fromPath;
  // Indexed by the enum value, so the names must stay in the order of EPackageHead.
  static const char* const kHeadNames[] = {"auto", "standard", "long-code", "extended", "file"};
  std::string s = "package " + path + Fmt("  %zu bytes", data.size());
  if (product > 0) s += Fmt("  (product %d, %s)", product, ProductName(product));
  s += Fmt("  head %s\n", kHeadNames[int(head)]);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (!HasLeadMarker(bytes, data.size())) s += "warning: no lead marker 01 02 03 04\n";
  // The pointers refer to the buffer of data, which must not be changed or released before the
  // items have been described.
  std::vector<std::pair<const uint8_t*, size_t>> items;
  // A file package is a single item: everything after the 4 marker bytes. It is not passed to
  // CutPackage, which splits the other kinds into items.
  if (head == EPackageHead::kFile) {
    if (data.size() > 4) items.emplace_back(bytes + 4, data.size() - 4);
  } else {
    // Only the first kPackageLimit bytes are cut into items, although the size in the report is
    // that of the whole file.
    CutPackage(bytes, std::min(data.size(), kPackageLimit),
               [&](const uint8_t* item, size_t length) { items.emplace_back(item, length); });
  }
  s += Fmt("%zu items\n", items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    s += Fmt("item %zu: %zu bytes\n", i + 1, items[i].second);
    s += DescribeItem(items[i].first, items[i].second, head);
  }
  *out = s;
  return 0;
}

int InspectLog(const std::string& path, std::string* out) {
  std::string data;
  if (ReadWholeFile(path, &data) != 0) return Fail(out, "cannot read " + path + ": " + strerror(errno)), -1;
  data.erase(std::remove(data.begin(), data.end(), '\r'), data.end());
  *out = GbkToUtf8(data);
  if (!out->empty() && out->back() != '\n') *out += "\n";
  return 0;
}

// Works in stages: settle the program directory, derive the settings and log paths from it, find
// the working directory and from it the temporary folders, then build the report. A missing
// working directory is not a failure; the waiting column then shows "?".
int InspectStatus(const std::string& dir, const std::string& workDirIn, int lastErrors, std::string* out) {
  // The program's directory holds dovizovu; the root above it holds bin/
  // and Share/; a program directory without the binary still has Share/
  // beside it.
  std::string programDir = WithSlash(dir);
  if (!FileExists(programDir + "dovizovu")) {
    if (IsDir(programDir + "bin") && IsDir(programDir + "Share/ZA018001"))
      programDir += "bin/";
    else if (!IsDir(programDir + "../Share/ZA018001"))
      return Fail(out, "no installation at " + dir + " (want the directory of dovizovu or the root above bin/)"),
             -1;
  }
  // Locations as the program computes them from its own directory.
  SetProgramPathForTest(programDir + "dovizovu");
  // Both paths depend on the program path set just above, so they must be read before it is
  // cleared again two lines below.
  const std::string productIni = ProductIniFile();
  const std::string logDir = WithSlash(LogDir());
  SetProgramPathForTest("");

  // A directory given by the caller is taken as it is, without a check for "dvf10.ini" in it. The
  // search otherwise starts one level above the program directory.
  std::string workDir = workDirIn.empty() ? FindWorkDir(programDir + "../") : WithSlash(workDirIn);
  std::string tempRoot;
  if (!workDir.empty()) {
    tempRoot = ReadIniText(workDir + "dvf10.ini", "PRODUCTMAIN", "TempPath", "/home/tessaron/temp/", 255);
    // A relative TempPath counts from the program's working directory, not from the one this
    // inspection runs in.
    tempRoot = WithSlash(FromWorkDir(workDir, tempRoot));
  }

  const int today = TodayYmd();
  const std::string errorLog = logDir + Fmt("%08d.cnt", today);
  const std::vector<TErrorEntry> errors = ReadErrorLog(errorLog);
  // Slots 1 to 24 belong to the products, and slot 25 takes entries with any other number. Those
  // appear in no table row but are included in the total printed with the error log's name.
  int errorsOf[26] = {};
  for (const auto& e : errors) errorsOf[e.product >= 1 && e.product <= 24 ? e.product : 25]++;

  std::string s = "program directory  " + programDir + "\n";
  s += "product settings   " + productIni + (FileExists(productIni) ? "" : "  (missing)") + "\n";
  s += "working directory  " + (workDir.empty() ? std::string("(not found: give --work DIR)") : workDir) + "\n";
  if (!tempRoot.empty()) s += "temporary folders  " + tempRoot + "\n";
  s += "logs               " + logDir + "\n\n";
  s += Fmt("%-4s %-13s %-6s %-8s %-8s %-5s %-12s %s\n", "", "product", "Enable", "Index", "Findex", "lag",
           "waiting", "errors today");
  int enabled = 0, behind = 0, waitingTotal = 0;
  for (int p = 1; p <= 24; ++p) {
    const std::string section = Fmt("PRODUCT%d", p);
    const std::string enable = ReadIniText(productIni, section.c_str(), "Enable", "-");
    const std::string index = ReadIniText(productIni, section.c_str(), "Index", "-");
    const std::string findex = ReadIniText(productIni, section.c_str(), "Findex", "-");
    // A missing value, read as "-", counts as 0. Index 4 and Findex 3 give a lag of 1; no Index
    // and Findex 9 give -9.
    const long lag = (index == "-" ? 0 : atol(index.c_str())) - (findex == "-" ? 0 : atol(findex.c_str()));
    std::string range;
    const int waiting = tempRoot.empty() ? 0 : CountPackages(tempRoot + Fmt("P%d/", p), &range);
    const std::string waitText = tempRoot.empty() ? "?" : waiting == 0 ? "0" : Fmt("%d (%s)", waiting, range.c_str());
    s += Fmt("P%-3d %-13s %-6s %-8s %-8s %-5ld %-12s %d\n", p, ProductName(p), enable.c_str(), index.c_str(),
             findex.c_str(), lag, waitText.c_str(), errorsOf[p]);
    if (enable == "1") ++enabled;
    // A product counts once, even when it has both a lag and waiting packages.
    if (lag != 0 || waiting != 0) ++behind;
    waitingTotal += waiting;
  }
  s += Fmt("\n%d products enabled; %d behind (downloaded but not processed, or packages waiting); %d packages waiting\n",
           enabled, behind, waitingTotal);
  s += Fmt("error log %s: %zu entries\n", errorLog.c_str(), errors.size());
  // Picks the first entry to show: with 8 entries and lastErrors 5 it is 3, and with 3 entries it
  // is 0, which shows them all.
  const size_t from = errors.size() > size_t(std::max(0, lastErrors)) ? errors.size() - size_t(lastErrors) : 0;
  for (size_t i = from; i < errors.size(); ++i)
    s += "  " + GbkToUtf8(errors[i].message) + "\n    package " + errors[i].package + "\n";
  // The problem log's name uses two digits each for year, month and day, unlike the error log's
  // name, which is today's full date. lastErrors limits the lines shown from this file as well.
  TLocalTime t = Clock().Local();
  const std::string problems = logDir + Fmt("e%02d%02d%02d.log", t.year % 100, t.month, t.day);
  const std::vector<std::string> last = LastLines(problems, size_t(std::max(0, lastErrors)));
  s += Fmt("problem log %s: %s\n", problems.c_str(), FileExists(problems) ? "last lines" : "none today");
  for (const auto& l : last) s += "  " + GbkToUtf8(l) + "\n";
  *out = s;
  return 0;
}
