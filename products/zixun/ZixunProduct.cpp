// News product: item building, the three feeds and the delete step.
#include "products/zixun/ZixunProduct.h"

#include <cstring>

#include "product/Index.h"
#include "products/zixun/ZixunIndexDelete.h"
#include "utilib/Clock.h"
#include "utilib/IniFile.h"
#include "utilib/MFile.h"

namespace {

const char kParamIni[] = "././dvparam.ini";
constexpr size_t kDeleteRecordSize = 23;
constexpr uint8_t kZixunType = 15;
// Ordered indexes, no purge, newest 500 kept once 600 are reached.
constexpr TIndexPolicy kZixunPolicy = {8, 0, 500, 0, 500, 0};

TProductSpec ZixunSpec() {
  TProductSpec spec;
  spec.productNo = 9;
  spec.settingsNo = 9;
  // "N2PRODUCT9" holds the feed directories of this product, read below
  // relative to mlpath; it is no second installation.
  spec.secondInstallNo = 0;
  spec.dirKeys = {{"shpath", "sysdata/%s/"}, {"szpath", "sysdata/%s/"}};
  spec.policy = kZixunPolicy;
  return spec;
}

// A directory setting as a full path: trailing '/', one leading '/' dropped,
// main directory in front.
std::string FullDir(const std::string& main, std::string value) {
  // The slash is added before the leading one is dropped: "/sysdata/news" becomes
  // "/sysdata/news/", then "sysdata/news/". A lone "/" ends up empty and so means the main
  // directory.
  if (!value.empty() && value.back() != '/') value += '/';
  if (!value.empty() && value.front() == '/') value.erase(0, 1);
  return main + value;
}

int Today() { return Clock().Local().Ymd(); }

}  // namespace

CZixunProduct::CZixunProduct() : CProductBase(ZixunSpec()) {
  mPolicy = kZixunPolicy;
  const char* keys[2] = {"shpath", "szpath"};
  for (int i = 0; i < 2; ++i) {
    std::string value = ReadIniText(kParamIni, "N2PRODUCT9", keys[i], "sysdata/news/", 255);
    mFeedDir[i] = FullDir(MainPath(), value);
    // An empty setting stands for the main directory itself, so nothing is created for it.
    if (!value.empty()) CreateDirectories(mFeedDir[i].c_str());
  }
  mFeeds.Load(Today());
  // Must follow Load, which supplies the day. After a restart on the same day the feeds therefore
  // count as already emptied and keep their content. Two equal directories share one map entry.
  for (const std::string& dir : mFeedDir) mBrokerEmptied[dir] = mFeeds.brokerDay;
}

void CZixunProduct::ProcessItem(const uint8_t* item, size_t length) {
  // The length alone decides: a 23-byte record is never tried as a content item, even when it does
  // not parse as a delete.
  if (length == kDeleteRecordSize) {
    TDeleteItem del;
    if (ParseDeleteItem(item, length, &del)) DoDelete(del);
    return;
  }
  TItemHead head;
  if (ParseItemHead(EItemHead::kStandard, item, length, &head)) DoZixun(head);
}

int CZixunProduct::MarketSlot(char marketChar) {
  if (marketChar == '0') return 0;
  if (marketChar == '1') return 1;
  uint8_t c = uint8_t(marketChar);
  ReportErrorf(-804, "DoZixun, market(%d) error! ", int(FieldInt(&c, 1)));
  return -1;
}

// Two states work together: the saved day survives a restart, while the map tracks each directory.
// With separate directories and a saved day of 20240229, the first Shanghai item on 20240301 saves
// the new day and returns true. The first Shenzhen item finds the day already set, but its own map
// entry is still old, so it gets true as well. Later items get false.
bool CZixunProduct::StartBrokerDay(const std::string& dir, int today) {
  if (today != mFeeds.brokerDay) {
    mFeeds.brokerDay = today;
    mFeeds.SaveDays();
  }
  int& emptied = mBrokerEmptied[dir];
  if (emptied == today) return false;
  emptied = today;
  return true;
}

void CZixunProduct::StartGeneralDay(int today) {
  if (today == mFeeds.generalDay) return;
  // Both feed directories: a day's first item may be of either market.
  for (int i = 0; i < 2; ++i) {
    // With a shared directory one purge is enough.
    if (i == 1 && mFeedDir[1] == mFeedDir[0]) break;
    // The eight question marks fit names made of a date, such as "20240229.idx", but not
    // "qsxx.idx", so the broker feed in the same directory is left alone.
    PurgeDatedFiles(mFeedDir[i].c_str(), "", "????????.idx", 1);
    PurgeDatedFiles(mFeedDir[i].c_str(), "", "????????.txt", 1);
  }
  // The day is saved after the purge, so a run stopped in between purges again next time.
  mFeeds.generalDay = today;
  mFeeds.SaveDays();
}

void CZixunProduct::StoreInFeed(const std::string& dir, const std::string& base,
                                const char* textExt, TIndexItem& item, const uint8_t* data,
                                int length, bool emptyFirst) {
  const std::string indexPath = dir + base + ".idx";
  const std::string textName = base + textExt;
  const std::string textPath = dir + textName;
  // mIndex serves each store in turn, up to three per item, so it is attached to this index first
  // and reset at the end.
  mIndex.Attach(indexPath.c_str(), mPolicy, " ");
  // A result other than 0 means there is no index yet. A new index starts empty anyway, so
  // emptyFirst matters only in the other branch.
  if (MFile::Exists(indexPath.c_str()) != 0) {
    int r = mIndex.WriteNewFile(textPath.c_str(), textName.c_str(), item, 0, data, length, true);
    if (r < 0)
      ReportErrorf(r, "DoZixun, WriteNewFile(%s) TitleId(%d) DataLen(%d) error(%d)! ",
                   textPath.c_str(), 0, length, r);
  } else {
    if (emptyFirst) {
      mIndex.CreateEmptyIndex(indexPath.c_str());
      mIndex.CreateEmptyText(textPath.c_str());
    }
    int r = mIndex.WriteFile(textPath.c_str(), textName.c_str(), item, 0, data, length, true);
    // A failure is logged but not returned, so the remaining stores of the same item still run.
    if (r < 0)
      ReportErrorf(r, "DoZixun, WriteFile(%s) TitleId(%d) DataLen(%d) error(%d)! ",
                   textPath.c_str(), 0, length, r);
  }
  mIndex.Reset();
}

int CZixunProduct::DoZixun(const TItemHead& head) {
  TIndexItem item;
  // Fields that are not set below go into the index as zero.
  memset(&item, 0, sizeof item);
  try {
    item.Type = kZixunType;
    item.Date = head.Date1;
    item.Time = head.Time1;
    CopyField(item.Title, sizeof item.Title, PrefixedTitle(head.RawTitle));
    // DoDelete builds its key with the same function from the record's prefix and number. Both
    // must stay in step, or deletes no longer find their entries.
    item.SerialId = PrefixedSerial(head.RawTitle.substr(0, 2), head.SerialId);
  } catch (...) {
    ReportError("DoZixun, mDBHead Copy to mIndex catch error! ", -800);
    return -800;
  }
  if (item.SerialId == 0) {
    ReportErrorf(-802, "DoZixun, SerialId(%d) is error! ", int(item.SerialId));
    return -802;
  }
  const int market = MarketSlot(head.MarketChar);
  if (market < 0) return -804;
  // The index stores the market as 1 or 2, one more than the slot number.
  item.Market = uint8_t(market + 1);

  const int column = head.TitleId;
  const int length = int(head.DataLength);
  const int today = Today();
  const std::string& feedDir = mFeedDir[market];

  // A column 1 item can be stored three times, a column 4 item twice, and other columns only here.
  StoreInFeed(PrimaryDir(market == 0 ? kDirSh : kDirSz), std::to_string(column), ".cnt", item,
              head.Data, length, false);
  if (column == 1 && mFeeds.brokerOn) {
    // Asked only when the item is about to be stored, because the call itself marks the directory
    // as emptied for today.
    bool fresh = StartBrokerDay(feedDir, today);
    StoreInFeed(feedDir, "qsxx", ".txt", item, head.Data, length, fresh);
  }
  if ((column == 1 || column == 4) && mFeeds.generalOn) {
    // Old files are purged before today's are written. The file name follows the clock, not the
    // item's own date.
    StartGeneralDay(today);
    StoreInFeed(feedDir, std::to_string(today), ".txt", item, head.Data, length, false);
  }
  return 0;
}

// Only the column index is changed; copies of the entry in the two feeds stay.
void CZixunProduct::DoDelete(const TDeleteItem& del) {
  const int market = MarketSlot(del.MarketChar);
  if (market < 0) return;
  const uint32_t key = PrefixedSerial(del.KeyPrefix, del.SerialId);
  const std::string indexPath =
      PrimaryDir(market == 0 ? kDirSh : kDirSz) + std::to_string(del.TitleId) + ".idx";
  // An unknown key or a missing index is not an error and leaves no log line.
  if (RemoveIndexEntry(indexPath, key) == EIndexDelete::kFailed)
    ReportErrorf(-806, "DoZixun, delete SerialId(%u) from (%s) error! ", key, indexPath.c_str());
}
