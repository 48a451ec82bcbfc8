// Package cutting and the readers of item heads and delete items. Every read
// stays inside the bytes the caller hands over: a field that would reach past
// the item is never looked at, so a short or hostile item reads as empty.
#include "product/Package.h"

#include <cstring>
#include <limits>

namespace {

// The bound is tested first, so memcmp does not read past the end: with length 6, i = 3 would need
// 7 bytes and gives false.
bool MarkerAt(const uint8_t* data, size_t length, size_t i) {
  return i + 4 <= length && memcmp(data + i, kItemMarker, 4) == 0;
}

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A plain cast would wrap, turning a field of "-1" into 4294967295; clamping gives 0 instead.
uint32_t ToU32(int64_t v) {
  if (v < 0) return 0;
  if (v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

int ToInt(int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Field offsets of one head layout; kNone marks a field the layout lacks.
constexpr size_t kNone = static_cast<size_t>(-1);
// Offsets count from the item's first byte. Serial, market character and code start at 0, 12 and
// 13 in all three layouts, so just the code's width is stored. The 24 extra code bytes of the
// long-code head shift what follows, for example titleId from 19 to 43.
struct THeadLayout {
  size_t codeWidth, titleId, date1, time1, date2, time2, title, classCode, dataLen, size;
};
constexpr THeadLayout kStandard = {6, 19, 21, 29, 35, 43, 49, kNone, 113, kStandardHeadSize};
constexpr THeadLayout kLongCode = {30, 43, 45, 53, 59, 67, 73, kNone, 137, kLongCodeHeadSize};
// The 13-byte class code at 113 pushes dataLen to 126, and its 12 bytes end at the head size, 138.
constexpr THeadLayout kExtended = {6, 19, 21, 29, 35, 43, 49, 113, 126, kExtendedHeadSize};

}  // namespace

bool CutPackage(const uint8_t* data, size_t length,
                const std::function<void(const uint8_t* item, size_t length)>& onItem,
                const std::function<bool()>& keepGoing) {
  // Too little data for a lead marker counts as a finished cut with no items. The first four bytes
  // are skipped without being compared; HasLeadMarker is the separate check for them.
  if (data == nullptr || length < 4) return true;
  if (length > kPackageLimit) length = kPackageLimit;
  size_t start = 4;
  for (size_t i = 4; i < length; ++i) {
    // Asked before the marker test, so a stop raised inside onItem takes effect before another
    // item is cut.
    if (keepGoing && !keepGoing()) return false;
    if (MarkerAt(data, length, i)) {
      if (onItem) onItem(data + start, i - start);
      start = i + 4;
      // Together with the loop's ++i this lands on the new start: a marker at i = 5 sets start to
      // 9 and i to 8, then 9.
      i += 3;  // the marker cannot overlap itself
    }
  }
  // A stop raised while the item before a trailing marker was handled has no further byte to be
  // noticed at, so it is asked for once more before the last item.
  if (keepGoing && !keepGoing()) return false;
  // MarkerAt guarantees i + 4 <= length, so start can reach length but not pass it and the
  // subtraction cannot wrap.
  if (onItem) onItem(data + start, length - start);
  return true;
}

bool HasLeadMarker(const uint8_t* data, size_t length) {
  return data != nullptr && MarkerAt(data, length, 0);
}

int64_t FieldInt(const uint8_t* field, size_t width) {
  if (field == nullptr) return 0;
  size_t i = 0;
  while (i < width && field[i] != 0 && IsBlank(field[i])) ++i;
  bool negative = false;
  if (i < width && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  bool saturated = false;
  for (; i < width && field[i] >= '0' && field[i] <= '9'; ++i) {
    int digit = field[i] - '0';
    if (saturated) continue;
    // Tested before multiplying, since signed overflow is undefined. With value 922337203685477580
    // a digit 7 still fits and gives exactly kMax, while a digit 8 saturates.
    if (value > (kMax - digit) / 10) {
      saturated = true;
      continue;
    }
    value = value * 10 + digit;
  }
  // The int64 minimum has no positive counterpart, so it is reached through saturation; the
  // negation below works on at most kMax and cannot overflow.
  if (saturated) return negative ? std::numeric_limits<int64_t>::min() : kMax;
  return negative ? -value : value;
}

std::string FieldText(const uint8_t* field, size_t width) {
  if (field == nullptr) return std::string();
  size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

size_t HeadSize(EItemHead head) {
  switch (head) {
    case EItemHead::kLongCode: return kLongCodeHeadSize;
    case EItemHead::kExtended: return kExtendedHeadSize;
    case EItemHead::kStandard: break;
  }
  return kStandardHeadSize;
}

bool ParseItemHead(EItemHead head, const uint8_t* item, size_t length, TItemHead* out) {
  if (item == nullptr || out == nullptr) return false;
  const THeadLayout& l =
      head == EItemHead::kLongCode ? kLongCode : head == EItemHead::kExtended ? kExtended : kStandard;
  // All field offsets lie below l.size, so this one test covers every read that follows.
  bool full = head == EItemHead::kExtended ? length >= l.size : length > l.size;
  if (!full) return false;
  // Filled locally and moved out at the end: a failed call leaves *out untouched, and a class code
  // from an earlier extended item does not survive in a reused struct.
  TItemHead h;
  h.SerialId = FieldInt(item, 12);
  h.MarketChar = static_cast<char>(item[12]);
  h.StockCode = FieldText(item + 13, l.codeWidth);
  h.TitleIdText = FieldText(item + l.titleId, 2);
  h.TitleId = ToInt(FieldInt(item + l.titleId, 2));
  h.Date1 = ToU32(FieldInt(item + l.date1, 8));
  h.Time1 = ToU32(FieldInt(item + l.time1, 6));
  h.Date2 = ToU32(FieldInt(item + l.date2, 8));
  h.Time2 = ToU32(FieldInt(item + l.time2, 6));
  h.RawTitle = FieldText(item + l.title, 64);
  if (l.classCode != kNone) {
    h.ClassCodeText = FieldText(item + l.classCode, 13);
    h.ClassCode = FieldInt(item + l.classCode, 13);
  }
  h.DataLen = FieldInt(item + l.dataLen, 12);
  // Points into the caller's bytes without copying, so it is valid only while that buffer lives.
  h.Data = item + l.size;
  h.DataLength = length - l.size;
  *out = std::move(h);
  return true;
}

bool ParseDeleteItem(const uint8_t* item, size_t length, TDeleteItem* out) {
  if (item == nullptr || out == nullptr) return false;
  TDeleteItem d;
  switch (length) {
    // This form carries no serial or market character; both keep their zero defaults.
    case 8:
      d.StockCode = FieldText(item, 6);
      d.TitleIdText = FieldText(item + 6, 2);
      d.TitleId = ToInt(FieldInt(item + 6, 2));
      break;
    case 21:
    case 23:
    case 45: {
      size_t codeWidth = length == 45 ? 30 : 6;
      // The title id fills the last two bytes in each form: 19 of 21, 21 of 23, 43 of 45.
      size_t titleAt = length == 23 ? 21 : 13 + codeWidth;
      d.SerialId = FieldInt(item, 12);
      d.MarketChar = static_cast<char>(item[12]);
      d.StockCode = FieldText(item + 13, codeWidth);
      if (length == 23) d.KeyPrefix = FieldText(item + 19, 2);
      d.TitleIdText = FieldText(item + titleAt, 2);
      d.TitleId = ToInt(FieldInt(item + titleAt, 2));
      break;
    }
    default:
      return false;
  }
  *out = std::move(d);
  return true;
}

namespace {
// Trailing blanks and NULs, then leading blanks, removed.
std::string TrimTitle(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}
}  // namespace

// The cut comes before the trim, so leading blanks use up part of the 63 characters.
std::string IndexTitle(const std::string& rawTitle) { return TrimTitle(rawTitle.substr(0, 63)); }

std::string PrefixedTitle(const std::string& rawTitle) {
  // Also keeps substr from throwing, which it does when the start lies beyond the string's end.
  if (rawTitle.size() <= 2) return std::string();
  return TrimTitle(rawTitle.substr(2, 62));
}

uint32_t PrefixedSerial(const std::string& prefix, int64_t serial) {
  constexpr int64_t kMax = 2147483647;
  // Reading the prefix as a number drops its leading zeros: "03" becomes 3 before the digits are
  // joined.
  int64_t p = FieldInt(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size());
  // The number written as the prefix's value followed by the serial's value.
  std::string text = std::to_string(p) + std::to_string(serial);
  int64_t v = FieldInt(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (v < 0) return 0;
  return static_cast<uint32_t>(v > kMax ? kMax : v);
}

void CopyField(char* field, size_t size, const std::string& text) {
  if (field == nullptr || size == 0) return;
  // The zero size was turned away above; otherwise size - 1 would wrap to a huge limit.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(field, text.data(), n);
  field[n] = '\0';
}
