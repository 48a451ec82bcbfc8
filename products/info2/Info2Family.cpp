// CInfo2Family: record dispatch, the content processors, DoDeleteFile and the
// daily announcement rebuild hook.
#include "products/info2/Info2Family.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/Paths.h"
#include "product/SafeName.h"
#include "products/info2/AnnouncementRebuild.h"
#include "products/info2/NewsStore.h"
#include "products/info2/RidDelete.h"
#include "utilib/Clock.h"
#include "utilib/IniFile.h"
#include "utilib/MFile.h"

namespace {

// Turns package records into index entries and texts, or deletes them. ProcessItem separates
// delete records from news, DispatchContent picks one or two processors by type, code, market and
// class code, and each processor chooses a directory, passes CheckRecord, fills an entry and hands
// it to StoreNewsItem. The variant drives these choices, and the extra directories exist just for
// the variant with market news. OnPackageLoaded runs apart from that path and cleans both
// announcement indexes at most once per date.
constexpr uint8_t kStockNewsType = 3;
constexpr uint8_t kSpecialNewsType = 5;
constexpr uint8_t kHkMarket = 8;
// Counted from the start of the entry the stamp sits at byte 199; ProductArea begins at 163, which
// leaves 36.
constexpr size_t kStampOffset = 199 - 163;  // processing time, inside ProductArea

// Takes the variant as an argument because the base class is constructed before variant_ is bound.
TProductSpec MakeSpec(const TInfo2Variant& v) {
  TProductSpec spec;
  spec.productNo = v.productNo;
  spec.secondInstallNo = 7;
  spec.dirKeys = v.dirKeys;
  spec.policy = TIndexPolicy{v.policyKind, 0, 0, 1, 0, 10};
  return spec;
}

bool IsCodeBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* kShMsgIndex = "shmsg1.idx";
const char* kSzMsgIndex = "szmsg1.idx";

}  // namespace

CInfo2Family::CInfo2Family(const TInfo2Variant& variant)
    : CProductBase(MakeSpec(variant)), variant_(variant) {
  // Other variants leave the four directories empty; DispatchContent and OnPackageLoaded test the
  // same flag before anything uses them.
  if (!variant_.marketNews) return;
  char section[32];
  snprintf(section, sizeof section, "PRODUCT%d", variant_.productNo);
  // Announcements are on when the key is absent, and 0 turns them off. The value is read once, so
  // a changed ini file takes effect with the next object.
  ggxx_ = ReadIniNumber(ProductIniFile(), section, "GGXX", 1) != 0;
  specialDir_ = MainPath() + "sysdata/tnzx/";
  hkDir_ = MainPath() + "sysdata/tnzx/hkse/info2/";
  shAnnounceDir_ = MainPath() + "sysdata/ggxx/shase/";
  szAnnounceDir_ = MainPath() + "sysdata/ggxx/sznse/";
  for (const std::string* dir : {&specialDir_, &hkDir_, &shAnnounceDir_, &szAnnounceDir_})
    CreateDirectories(dir->c_str());
}

void CInfo2Family::OnPackageLoaded() {
  if (!variant_.marketNews) return;
  const uint32_t today = static_cast<uint32_t>(Clock().Local().Ymd());
  // Dates compare as yyyymmdd numbers, so 20240301 follows 20240229. A clock set back to an
  // earlier day starts no rebuild.
  if (lastRebuild_ >= today) return;
  lastRebuild_ = today;
  RebuildAnnouncementIndex(shAnnounceDir_, kShMsgIndex, today);
  RebuildAnnouncementIndex(szAnnounceDir_, kSzMsgIndex, today);
}

// For " 6001\t", kBothEnds gives "6001", kTrailing gives " 6001" and kNone leaves it as it is. A
// code made of blanks becomes empty in the two trimming modes, and the b and e bounds stop the
// loops there.
std::string CInfo2Family::TrimCode(const std::string& code) const {
  size_t b = 0, e = code.size();
  if (variant_.codeTrim == ECodeTrim::kNone) return code;
  while (e > b && IsCodeBlank(code[e - 1])) --e;
  if (variant_.codeTrim == ECodeTrim::kBothEnds)
    while (b < e && IsCodeBlank(code[b])) ++b;
  return code.substr(b, e - b);
}

void CInfo2Family::ProcessItem(const uint8_t* item, size_t length) {
  try {
    // The length alone marks a delete record, so this test has to come before the head is parsed.
    if (length == variant_.deleteLength) {
      TDeleteItem record;
      if (ParseDeleteItem(item, length, &record)) DoDeleteFile(record);
      return;
    }
    TItemHead head;
    if (!ParseItemHead(variant_.head, item, length, &head)) return;  // other lengths
    DispatchContent(head, TrimCode(head.StockCode));
  } catch (...) {
    ReportError("DoInfo2, mDBHead Copy to mIndex catch error! ", -300);
  }
}

void CInfo2Family::DispatchContent(const TItemHead& head, const std::string& code) {
  if (!variant_.marketNews) {
    DoInfo2(head, code);
    return;
  }
  // The first character decides: "1234" is an announcement, "987" is not.
  const bool announcement = ggxx_ && !head.ClassCodeText.empty() && head.ClassCodeText[0] == '1';
  // Type 01 is routed without looking at the code, so an empty code reaches CheckRecord and is
  // reported as -303. For the other types an empty code is passed over silently below.
  if (head.TitleIdText == "01") {
    announcement ? DoAnnouncement(head, code) : DoInfo2(head, code);
    return;
  }
  if (!code.empty()) {
    // Market '2' is tested before the announcement flag, so Hong Kong news with class code 1 still
    // goes to DoHkNews.
    if (head.MarketChar == '2')
      DoHkNews(head, code);
    else if (announcement)
      DoAnnouncement(head, code);
    else
      DoInfo2(head, code);
  }
  // Comes in addition to the branch above: a type 09 record with a code is stored twice, one
  // without a code just here.
  if (head.TitleIdText == "09") DoSpecialNews(head, code);
}

// An empty market table accepts any market character and yields the first directory with market 0.
// Otherwise an unlisted character returns ok false, which the callers report as -304.
CInfo2Family::TTarget CInfo2Family::StockTarget(char marketChar) const {
  TTarget t;
  if (variant_.markets.empty()) {
    t.ok = true;
    t.dir = PrimaryDir(kDirSh);
    return t;
  }
  for (const TInfo2Market& m : variant_.markets) {
    if (m.marketChar != marketChar) continue;
    t.ok = true;
    t.dir = PrimaryDir(m.dir);
    t.market = m.market;
  }
  return t;
}

// The first failing check decides the report: serial -302, then code -303, then market -304. A
// limit of 7 admits codes of up to six characters.
bool CInfo2Family::CheckRecord(const TItemHead& head, const std::string& code,
                               const TTarget& target, bool codeIsName, uint32_t* serialId) {
  if (!ToSerialId(head.SerialId, serialId)) {
    ReportErrorf(-302, "DoInfo2, SerialId(%" PRId64 ") is error! ", head.SerialId);
    return false;
  }
  // A code that would not be a single file name is refused like an
  // over-long one: nothing may be written outside the news directory.
  if (code.size() >= variant_.codeLimit || (codeIsName && !IsSafeFileName(code))) {
    ReportErrorf(-303, "DoInfo2, mStockCode length(%d) is too large! ",
                 static_cast<int>(code.size()));
    return false;
  }
  if (!target.ok) {
    ReportErrorf(-304, "DoInfo2, market(%d) error! ", head.MarketChar);
    return false;
  }
  return true;
}

// Returns -1 when the record is refused. A 0 means it was handed to StoreNewsItem, whose outcome
// is not passed on.
int CInfo2Family::DoInfo2(const TItemHead& head, const std::string& code) {
  const TTarget target = StockTarget(head.MarketChar);
  uint32_t serialId = 0;
  if (!CheckRecord(head, code, target, true, &serialId)) return -1;
  // Other record heads store 0 here in place of a class code.
  const int64_t extra = variant_.head == EItemHead::kExtended ? head.ClassCode : 0;
  TIndexItem item = MakeNewsItem(kStockNewsType, target.market, head.Date1, head.Time1,
                                 IndexTitle(head.RawTitle), serialId, extra);
  TNewsTarget w;
  w.who = "DoInfo2";
  // The index stays per code even where the text name is changed below.
  w.indexPath = target.dir + code + ".rid";
  w.textName = code + ".txt";
  // The two market-index codes keep their news in one text file per day.
  if (variant_.marketNews && ((target.market == 1 && code.compare(0, 6, "000001") == 0) ||
                              (target.market == 2 && code.compare(0, 6, "399001") == 0))) {
    // Code and market must match as a pair: 000001 in market 1 dated 20240301 goes to
    // 20240301.int, while 000001 in market 2 keeps 000001.txt.
    w.textName = std::to_string(head.Date1) + ".int";
  }
  w.textPath = target.dir + w.textName;
  StoreNewsItem(*this, mIndex, mPolicy, code, w, item, head.Data, head.DataLength);
  return 0;
}

int CInfo2Family::DoAnnouncement(const TItemHead& head, const std::string& code) {
  // Stays not ok for markets other than '0' and '1', so CheckRecord refuses them with -304.
  TTarget target;
  if (head.MarketChar == '0' || head.MarketChar == '1') {
    target.ok = true;
    target.dir = head.MarketChar == '0' ? shAnnounceDir_ : szAnnounceDir_;
    target.market = head.MarketChar == '0' ? 1 : 2;
  }
  uint32_t serialId = 0;
  if (!CheckRecord(head, code, target, true, &serialId)) return -1;
  TIndexItem item = MakeNewsItem(kStockNewsType, target.market, head.Date1, head.Time1,
                                 IndexTitle(head.RawTitle), serialId, head.ClassCode);
  // Taken once, so that all parts of the stamp belong to the same moment.
  const TLocalTime now = Clock().Local();
  char stamp[32];
  // Four digits of year and five pairs make the 14 characters copied below, as in 20240301090000.
  snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day,
           now.hour, now.minute, now.second);
  memcpy(item.ProductArea + kStampOffset, stamp, 14);  // the NUL after it is already there
  TNewsTarget w;
  w.who = "DoInfo2";
  // One index serves the whole market, while the texts are kept per code.
  w.indexPath = target.dir + (target.market == 1 ? kShMsgIndex : kSzMsgIndex);
  w.textName = code + ".txt";
  w.textPath = target.dir + w.textName;
  // Appending keeps arrival order, even when a later record carries an earlier time.
  w.mode = ENewsWriteMode::kAppend;
  w.reportAllAsNew = true;
  StoreNewsItem(*this, mIndex, mPolicy, code, w, item, head.Data, head.DataLength);
  return 0;
}

// Both file names come from the record's date, so the code may be empty or unfit as a name; its
// length is still limited. The target is preset to ok, so no market is refused.
int CInfo2Family::DoSpecialNews(const TItemHead& head, const std::string& code) {
  TTarget target{true, specialDir_, 0};
  uint32_t serialId = 0;
  if (!CheckRecord(head, code, target, false, &serialId)) return -1;
  TIndexItem item = MakeNewsItem(kSpecialNewsType, 0, head.Date1, head.Time1,
                                 IndexTitle(head.RawTitle), serialId, head.ClassCode);
  const std::string day = std::to_string(head.Date1);
  TNewsTarget w;
  w.who = "DoInfo2";
  w.indexPath = specialDir_ + day + ".idx";
  w.textName = day + ".txt";
  w.textPath = specialDir_ + w.textName;
  StoreNewsItem(*this, mIndex, mPolicy, code, w, item, head.Data, head.DataLength);
  return 0;
}

// Shares type 5 with special news; market 8 tells the two apart in the entry.
int CInfo2Family::DoHkNews(const TItemHead& head, const std::string& code) {
  TTarget target{true, hkDir_, kHkMarket};
  uint32_t serialId = 0;
  if (!CheckRecord(head, code, target, true, &serialId)) return -1;
  TIndexItem item = MakeNewsItem(kSpecialNewsType, kHkMarket, head.Date1, head.Time1,
                                 IndexTitle(head.RawTitle), serialId, head.ClassCode);
  TNewsTarget w;
  w.who = "DoInfo2";
  w.indexPath = hkDir_ + code + ".rid";
  w.textName = code + ".txt";
  w.textPath = hkDir_ + w.textName;
  StoreNewsItem(*this, mIndex, mPolicy, code, w, item, head.Data, head.DataLength);
  return 0;
}

// Works on the stock index alone: entries in the announcement, special and Hong Kong indexes are
// not touched, and the text file stays. The market is checked first here, so a record with a bad
// market and a bad code reports -304.
int CInfo2Family::DoDeleteFile(const TDeleteItem& record) {
  const TTarget target = StockTarget(record.MarketChar);
  if (!target.ok) {
    ReportErrorf(-304, "DoInfo2, market(%d) error! ", record.MarketChar);
    return -304;
  }
  const std::string code = TrimCode(record.StockCode);
  // The code becomes part of a path, so names such as ".." are refused with the same report as
  // long ones.
  if (code.size() >= variant_.codeLimit || !IsSafeFileName(code)) {
    ReportErrorf(-303, "DoInfo2, mStockCode length(%d) is too large! ",
                 static_cast<int>(code.size()));
    return -303;
  }
  uint32_t serialId = 0;
  if (!ToSerialId(record.SerialId, &serialId)) return 0;  // no entry can carry that key
  const std::string path = target.dir + code + ".rid";
  int openResult = 0;
  // A serial that is not in the index is neither of the two failures below and ends as 0.
  const ERidDelete r = DeleteRidEntry(path, serialId, &openResult);
  if (r == kRidOpenFailed) {
    ReportErrorf(-701, "DoDeleteFile, mFile(%s) Open error(%d)! ", path.c_str(), openResult);
    return -701;
  }
  if (r == kRidWriteFailed) {
    ReportErrorf(-701, "DoDeleteFile, mFile(%s) Write error(%d)! ", path.c_str(), -1);
    return -701;
  }
  return 0;
}
