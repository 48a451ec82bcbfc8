// Package files and their items. A package is one downloaded record: the item
// marker 01 02 03 04, then items separated by the same marker; the last item
// runs to the end. Items start with fixed-width character heads (standard
// 125 bytes, long-code 149, extended 138), or are short delete items told by
// their exact length, or (product 13) one file item. This header holds the
// cutter, the head layouts and the field readers every processor shares.
//
// Thread safety: plain functions on caller-owned bytes.
#ifndef PRODUCT_PACKAGE_H
#define PRODUCT_PACKAGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

constexpr uint8_t kItemMarker[4] = {0x01, 0x02, 0x03, 0x04};
constexpr size_t kPackageLimit = 3210240;  // bytes beyond are ignored

// Cuts data[4..length) into items and calls onItem for each, in order (empty
// items included; processors skip them by length). keepGoing is consulted at
// every scanned byte; when it returns false the cut stops at once and the
// unfinished rest is NOT handed out. Returns false when stopped early.
bool CutPackage(const uint8_t* data, size_t length,
                const std::function<void(const uint8_t* item, size_t length)>& onItem,
                const std::function<bool()>& keepGoing = nullptr);

bool HasLeadMarker(const uint8_t* data, size_t length);

// Leading-integer conversion of a fixed-width field: leading blanks skipped,
// optional sign, digits up to the first non-digit; no digits gives 0. Only the
// width bytes are looked at (a NUL ends the field early). Saturates instead of
// overflowing.
int64_t FieldInt(const uint8_t* field, size_t width);
// The field's characters up to the first NUL, at most width of them.
std::string FieldText(const uint8_t* field, size_t width);

enum class EItemHead { kStandard, kLongCode, kExtended };

constexpr size_t kStandardHeadSize = 125;
constexpr size_t kLongCodeHeadSize = 149;
constexpr size_t kExtendedHeadSize = 138;
size_t HeadSize(EItemHead head);

// A full item's head fields, read within the item's bytes only.
struct TItemHead {
  int64_t SerialId = 0;
  char MarketChar = 0;
  std::string StockCode;    // up to the first NUL, at most 6 (30 long-code)
  std::string TitleIdText;  // the two raw characters (up to a NUL)
  int TitleId = 0;
  uint32_t Date1 = 0, Time1 = 0, Date2 = 0, Time2 = 0;
  std::string RawTitle;     // the 64 title bytes up to the first NUL
  int64_t ClassCode = 0;    // extended head only
  std::string ClassCodeText;
  int64_t DataLen = 0;      // as declared; the data length that counts is below
  const uint8_t* Data = nullptr;
  size_t DataLength = 0;    // item length minus head size
};

// True and *out filled when the item is a full item of that head: length >
// 125 (standard), > 149 (long-code), >= 138 (extended).
bool ParseItemHead(EItemHead head, const uint8_t* item, size_t length, TItemHead* out);

// Delete items. Length 21: SerialId(12) MarketChar(1) StockCode(6) TitleId(2);
// 45: the same with a 30-character code; 23: code then 2 unread characters
// then TitleId at 21; 8: StockCode(6) + 2 characters.
struct TDeleteItem {
  int64_t SerialId = 0;
  char MarketChar = 0;
  std::string StockCode;  // as received (no trimming)
  std::string KeyPrefix;  // the two characters at 19 of a 23-byte item
  std::string TitleIdText;
  int TitleId = 0;
};
bool ParseDeleteItem(const uint8_t* item, size_t length, TDeleteItem* out);  // 21, 23, 45, 8

// The index title: the first 63 characters of the raw title, then trailing
// blanks/NULs and leading blanks removed (tabs, CR, LF stay).
std::string IndexTitle(const std::string& rawTitle);
// The "prefixed" title of the Info3/notice/zixun layouts: the 62 characters
// after the two-digit prefix, trimmed of leading and trailing spaces.
std::string PrefixedTitle(const std::string& rawTitle);
// The decimal number written as prefix followed by serial ("03" and 1234 give
// 31234), saturating at 2147483647.
uint32_t PrefixedSerial(const std::string& prefix, int64_t serial);

// Copies text into a fixed char field, NUL-terminated, cut to fit.
void CopyField(char* field, size_t size, const std::string& text);

#endif  // PRODUCT_PACKAGE_H
