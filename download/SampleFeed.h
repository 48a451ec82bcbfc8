// The sample feed: a small but complete set of records for every one of the
// 24 products, as an information server would hand them out, for the demo
// installation and for trying an installation out. Every record is a
// package (lead marker, items separated by the marker) whose items have the
// fixed-width heads the product's processor reads: F10 texts for Shanghai,
// Shenzhen, NEEQ, Hong Kong and option codes, express F10, Info1 to Info5
// items (with deletions), announcements and special news, notices, news
// columns and their menu, report forms and terminal configuration files.
// Texts are GBK (the program's code page). Every item is dated with the day
// given, so the day-based retention of the index store keeps them.
//
// Thread safety: plain functions.
#ifndef DOWNLOAD_SAMPLEFEED_H
#define DOWNLOAD_SAMPLEFEED_H

#include <string>
#include <utility>
#include <vector>

#include "download/FeedDirectory.h"

// Head fields of one item as text, as the server sends them: numbers
// left-aligned and blank-padded, texts NUL-padded.
struct TFeedItem {
  long serial = 1;
  char market = '0';
  std::string code;
  std::string titleId = "01";
  std::string date, time = "093000";  // date YYYYMMDD, time HHMMSS (both pairs)
  std::string title;
  std::string classCode = "0";  // extended head only
  std::string data;
};

// Standard head (125 bytes; long-code head of 149 with a 30-character code).
std::string FeedStandardItem(const TFeedItem& item, bool longCode = false);
// Extended head (138 bytes) with the class code.
std::string FeedExtendedItem(const TFeedItem& item);
// Delete item of 21 bytes (45 with a long code).
std::string FeedDeleteItem(long serial, char market, const std::string& code,
                           const std::string& titleId = "01", bool longCode = false);
// Etc-file item: name and target directory (relative to the main directory,
// '\' separators) and the file content.
std::string FeedFileItem(const std::string& name, const std::string& dir, const std::string& content);
// Lead marker, then the items separated by the marker.
std::string FeedPackage(const std::vector<std::string>& items);

// The sample records of every product, dated ymd (YYYYMMDD).
TFeed BuildSampleFeed(int ymd);

// Files the terminal itself keeps and the sample feed refers to: the delete
// list of one Info1 stock, from which the feed's Info1 deletion removes a
// record. Pairs of (path relative to the main directory, content).
std::vector<std::pair<std::string, std::string>> SampleTerminalFiles(int ymd);

// Items of a record as the processors see them (cut at the marker; product
// 13: the whole rest is one item).
std::vector<std::string> FeedItems(int product, const std::string& record);

#endif  // DOWNLOAD_SAMPLEFEED_H
