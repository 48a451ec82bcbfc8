// Menu product: merge a record's column items into "zxmenu.ini", deleting
// the files of renamed columns, with the level-3 trace lines of each step.
#include "products/zixun/ZixunMenuProduct.h"

#include <cerrno>
#include <vector>

#include "app/Log.h"
#include "products/zixun/ZixunMenu.h"
#include "utilib/MFile.h"

namespace {

constexpr size_t kColumnItemSize = 18;
constexpr size_t kColumnNameSize = 16;

TProductSpec MenuSpec() {
  TProductSpec spec;
  spec.productNo = 10;
  spec.settingsNo = 10;
  spec.secondInstallNo = 10;
  spec.dirKeys = {{"shpath", "sysdata/%s/"}, {"szpath", "sysdata/%s/"}};
  spec.checkLeadMarker = false;
  return spec;
}

// The whole content of an open file, however long.
bool ReadAll(MFile& file, std::string* out) {
  out->clear();
  // Reading starts at the beginning wherever the file position stands.
  if (file.Seek(0, SEEK_SET) != 0) return false;
  char buffer[4096];
  for (;;) {
    ssize_t n = file.ReadFull(buffer, sizeof buffer);
    if (n < 0) return false;
    out->append(buffer, size_t(n));
    // A short read means the end of the file. A file of exactly 4096 bytes takes a second round
    // that reads 0 bytes.
    if (size_t(n) < sizeof buffer) return true;
  }
}

}  // namespace

CZixun_MenuProduct::CZixun_MenuProduct() : CProductBase(MenuSpec()) {}

void CZixun_MenuProduct::ProcessItem(const uint8_t* item, size_t length) {
  TItemHead head;
  if (ParseItemHead(EItemHead::kStandard, item, length, &head))
    DoZixun_Menu(head.Data, head.DataLength);
}

// The menu is read into memory, merged with the column items and written back as a whole, even
// when no item changed anything.
int CZixun_MenuProduct::DoZixun_Menu(const uint8_t* content, size_t length) {
  const std::string& dir = MenuDir();
  WriteLog(3, "写文件");
  if (CreateDirectories(dir.c_str()) != 0) {
    ReportErrorf(-1, "DoZixun_Menu, InitCreatePath(%s) error! ", dir.c_str());
    return -1;
  }
  const std::string menuPath = dir + "zxmenu.ini";
  WriteLog(3, menuPath);
  MFile file;
  // Opens an existing menu or creates a missing one. The old content must survive this call, since
  // the merge starts from it.
  int opened = file.Create(menuPath.c_str());
  if (opened != 1) {
    ReportErrorf(-2, "DoZixun_Menu, mFile(%s) Open error(%d)! ", menuPath.c_str(), opened);
    return -2;
  }
  WriteLogf(3, "文件打开与否:%d", opened);
  WriteLogf(3, "文件有效与否1:%d", file.IsOpen() ? 1 : 0);

  std::string text;
  bool readOk = ReadAll(file, &text);
  file.Close();
  WriteLogf(3, "文件有效与否2:%d", readOk ? 1 : 0);
  std::vector<TZixunMenuEntry> entries;
  try {
    // A bad line is reported and skipped without ending the run; as the menu is rewritten from the
    // entries, the line is gone afterwards.
    entries = ParseZixunMenu(text, [this](const std::string& line, int r) {
      ReportErrorf(-3, "DoZixun_Menu, SplitLine(%s) error(%d) ! ", line.c_str(), r);
    });
  } catch (...) {
    ReportError("DoZixun_Menu, _splitpath or strtol catch error! ", -3);
  }
  WriteLogf(3, "文件有效与否3:%d", readOk ? 1 : 0);

  // Only whole items are taken: with 46 bytes the items at 0 and 18 are used and the last 10 bytes
  // are ignored.
  for (size_t at = 0; at + kColumnItemSize <= length; at += kColumnItemSize) {
    const uint8_t* p = content + at;
    TZixunMenuEntry item;
    item.column = int16_t(FieldInt(p, 2));
    item.name = FieldText(p + 2, kColumnNameSize);
    const std::string newName = TrimRight(item.name);
    bool known = false;
    // There is no break after a match, so if the menu lists a column twice, both lines are
    // compared and renamed.
    for (TZixunMenuEntry& e : entries) {
      if (e.column != item.column) continue;
      known = true;
      // Both names are compared trimmed; otherwise the padding of the 16-byte field would look
      // like a rename and cost the column its files.
      if (TrimRight(e.name) == newName) continue;
      // Renamed: the column starts afresh.
      e.name = item.name;
      const std::string base = dir + std::to_string(e.column);
      // The results are not checked, because a column need not have all three files.
      MFile::Remove((base + ".idx").c_str());
      MFile::Remove((base + ".txt").c_str());
      MFile::Remove((base + ".cnt").c_str());
    }
    // Appending keeps the order of the menu and lets later items of this record find the new
    // column.
    if (!known) entries.push_back(item);
  }

  WriteLog(3, "文件打开时，将内存数据写入文件，并打开新的文件写文件");
  WriteLog(3, dir);
  WriteLogf(3, "文件有效与否4:%d", 1);
  WriteLogf(3, "一共有%d条", int(entries.size()));
  WriteLog(3, "写ZXMENU.INI");
  std::string out;
  for (const TZixunMenuEntry& e : entries) {
    std::string line = ZixunMenuLine(e, dir);
    WriteLog(3, dir);
    // Logs the line from its comma on, without the name. ZixunMenuLine puts a comma into each
    // line, so find succeeds here.
    WriteLog(3, line.substr(line.find(',')));
    out += line;
  }
  if (ReplaceFileContent(menuPath, out.data(), out.size()) != 0) {
    ReportErrorf(-4, "DoZixun_Menu, mFile(%s) Write error(%d)! ", menuPath.c_str(), errno);
    return -4;
  }
  return 0;
}
