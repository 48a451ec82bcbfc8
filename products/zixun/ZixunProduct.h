// CZixunProduct (product 9): files market news by column. Every content
// record goes into the index of its column number in the market's column
// directory; records of column 1 also go to the broker-information feed
// ("qsxx", started empty each day) and records of columns 1 and 4 to the
// general-news feed (one index per day, yesterday's files purged). Indexes
// are kept in date order and cut to their newest 500 entries when they reach
// 600. 23-byte records delete a column entry by key.
//
// Thread safety: used only by the product's own worker thread.
#ifndef PRODUCTS_ZIXUN_ZIXUNPRODUCT_H
#define PRODUCTS_ZIXUN_ZIXUNPRODUCT_H

#include <map>
#include <string>

#include "product/ProductBase.h"
#include "products/zixun/ZixunFeeds.h"

class CZixunProduct : public CProductBase {
 public:
  CZixunProduct();

  // Feed directories (full paths ending in '/'): 0 Shanghai, 1 Shenzhen.
  const std::string& FeedDir(int market) const { return mFeedDir[market ? 1 : 0]; }
  const TZixunFeedSettings& Feeds() const { return mFeeds; }

 protected:
  void ProcessItem(const uint8_t* item, size_t length) override;

 private:
  int DoZixun(const TItemHead& head);
  void DoDelete(const TDeleteItem& del);
  // 0 for market '0', 1 for '1'; -1 after logging -804.
  int MarketSlot(char marketChar);
  // Attach, write (new index or ordered insert), report, Reset.
  // Index dir + base + ".idx", text dir + base + textExt.
  void StoreInFeed(const std::string& dir, const std::string& base, const char* textExt,
                   TIndexItem& item, const uint8_t* data, int length, bool emptyFirst);
  // Broker feed of dir: true when it must start empty for today's first item.
  bool StartBrokerDay(const std::string& dir, int today);
  void StartGeneralDay(int today);

  std::string mFeedDir[2];
  TZixunFeedSettings mFeeds;
  // Day each broker feed directory was last emptied; sh and sz may share one.
  std::map<std::string, int> mBrokerEmptied;
};

#endif  // PRODUCTS_ZIXUN_ZIXUNPRODUCT_H
