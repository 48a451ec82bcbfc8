// The switches and days of the news product's two extra feeds, kept in
// "././dvparam.ini": "INFO74" is the broker-information feed, "INFO77" the
// general-news feed; "Enable" turns a feed on (1) and is written as "1" when
// missing, "LastDate" (YYYYMMDD) is the day the feed was last started. A
// missing "././dvparam.ini" is never created: the defaults then stand.
//
// Thread safety: an object belongs to the product's worker thread.
#ifndef PRODUCTS_ZIXUN_ZIXUNFEEDS_H
#define PRODUCTS_ZIXUN_ZIXUNFEEDS_H

struct TZixunFeedSettings {
  bool brokerOn = true;
  bool generalOn = true;
  int brokerDay = 20070101;
  int generalDay = 20070101;

  // Reads all four values; a day that reads as 0 sets both days to today and
  // writes them back.
  void Load(int today);
  // Writes both "LastDate" values.
  void SaveDays() const;
};

#endif  // PRODUCTS_ZIXUN_ZIXUNFEEDS_H
