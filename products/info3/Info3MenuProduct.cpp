// CInfo3_MenuProduct: the per-stock "menu.ini" files.
#include "products/info3/Info3MenuProduct.h"

#include "product/SafeName.h"
#include "utilib/MFile.h"

namespace {

// Market (1), code (6), an unused byte, number (2) and date (8) add up to 18.
constexpr size_t kMenuItemSize = 18;
constexpr size_t kMinMenuFileSize = 3;

TProductSpec MakeSpec() {
  TProductSpec spec;
  spec.productNo = 4;
  spec.secondInstallNo = 4;
  spec.dirKeys = {{"shpath", "sysdata/tnzx/shase/info3/"}, {"szpath", "sysdata/tnzx/sznse/info3/"}};
  spec.checkLeadMarker = false;
  return spec;
}

}  // namespace

CInfo3_MenuProduct::CInfo3_MenuProduct() : CProductBase(MakeSpec()) {}

void CInfo3_MenuProduct::ProcessItem(const uint8_t* item, size_t length) {
  TItemHead head;
  if (!ParseItemHead(EItemHead::kStandard, item, length, &head)) return;
  DoInfo3_Menu(head);
}

// Groups neighbouring items of one stock so that its menu is read and written once per run. If
// items go A, B, A, the menu of A is written, then read again for the second run.
void CInfo3_MenuProduct::DoInfo3_Menu(const TItemHead& head) {
  TMenuState s;
  const size_t items = head.DataLength / kMenuItemSize;  // a shorter remainder is ignored
  for (size_t i = 0; i < items; ++i) {
    const uint8_t* p = head.Data + i * kMenuItemSize;
    const char market = static_cast<char>(p[0]);
    const std::string code = FieldText(p + 1, 6);
    // The any flag makes the first item open a stock even if its market and code equal the
    // defaults of an empty state. The flush must come first, because OpenStock overwrites the
    // state.
    if (!s.any || market != s.market || code != s.code) {
      FlushStock(s);
      OpenStock(s, market, code);
    }
    if (!s.usable) continue;  // the rest of this stock's items are skipped
    const int64_t number = FieldInt(p + 8, 2);
    ApplyItem(s, static_cast<int>(number), FieldText(p + 10, 8));
  }
  // The last run has no following stock to trigger its flush.
  FlushStock(s);
}

// Market and code are recorded before any check, and usable turns true only at the very end. A
// stock that fails is therefore reported once per run, its remaining items are skipped, and
// FlushStock writes nothing for it.
void CInfo3_MenuProduct::OpenStock(TMenuState& s, char market, const std::string& code) {
  s = TMenuState();
  s.any = true;
  s.market = market;
  s.code = code;
  if (market != '0' && market != '1') {
    ReportErrorf(-104, "DoInfo3_Menu, market(%d) error! ", market);
    return;
  }
  s.dir = PrimaryDir(market == '0' ? kDirSh : kDirSz) + code + "/";
  // A code that is not a single file name could reach outside the menu tree:
  // refused like a directory that cannot be made.
  if (!IsSafeFileName(code) || CreateDirectories(s.dir.c_str()) != 0) {
    ReportErrorf(-1, "DoInfo3_Menu, InitCreatePath(%s) error! ", s.dir.c_str());
    return;
  }
  const std::string path = s.dir + "menu.ini";
  MFile file;
  const int opened = file.Create(path.c_str());
  if (opened != 1) {
    ReportErrorf(-2, "DoInfo3_Menu, mFile(%s) Open Error(%d)! ", path.c_str(), opened);
    return;
  }
  file.Close();
  std::string text;
  if (ReadWholeFile(path, &text) != 0) {
    ReportErrorf(-2, "DoInfo3_Menu, mFile(%s) Open Error(%d)! ", path.c_str(), -1);
    return;
  }
  // Shorter content is taken as an empty menu, without a message.
  if (text.size() >= kMinMenuFileSize) {
    try {
      // The callback only reports a line that does not split. Such a line is not among the
      // entries, so it disappears when the menu is rewritten.
      s.entries = ParseMenuText(text, [this](const std::string& line, int r) {
        ReportErrorf(-3, "DoInfo3_Menu, SplitLine(%s) error(%d) ! ", line.c_str(), r);
      });
    } catch (...) {
      ReportError("DoInfo3_Menu, _splitpath or strtol catch error! ", -3);
      return;  // rewriting a menu that could not be read would lose its entries
    }
  }
  s.usable = true;
}

// Every entry with the number is updated, duplicates included. Dates are compared without trailing
// blanks, so padding alone deletes no files.
void CInfo3_MenuProduct::ApplyItem(TMenuState& s, int number, const std::string& date) {
  const std::string newDate = TrimRight(date);
  bool listed = false;
  for (TMenuEntry& e : s.entries) {
    if (e.number != number) continue;
    listed = true;
    if (TrimRight(e.name) == newDate) continue;
    e.name = date;
    // The number is written without padding: item "05" refers to "5.idx" and "5.txt".
    const std::string base = s.dir + std::to_string(number);
    MFile::Remove((base + ".idx").c_str());
    MFile::Remove((base + ".txt").c_str());
  }
  if (!listed) s.entries.push_back(TMenuEntry{number, date});
}

void CInfo3_MenuProduct::FlushStock(TMenuState& s) {
  if (!s.usable) return;
  // Cleared first, so a second flush of the same state does nothing.
  s.usable = false;
  const std::string path = s.dir + "menu.ini";
  const std::string text = MenuText(s.entries);
  // Replaced whole and atomically: a crash never leaves a half menu.
  if (ReplaceFileContent(path, text.data(), text.size()) != 0)
    ReportErrorf(-2, "DoInfo3_Menu, mFile(%s) Write Error(%d)! ", path.c_str(), -1);
}
