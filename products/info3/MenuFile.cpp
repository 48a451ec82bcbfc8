// Parsing and writing "menu.ini".
#include "products/info3/MenuFile.h"

#include "product/Package.h"
#include "product/ProductBase.h"

namespace {
constexpr int kNameCapacity = 20;
constexpr int kReferenceCapacity = 255;
constexpr size_t kWrittenNameLength = 8;
}  // namespace

int MenuNumberOf(const std::string& reference) {
  // Both slash kinds count as separators on any platform. Without one the whole reference is the
  // base name.
  size_t start = reference.find_last_of("/\\");
  start = start == std::string::npos ? 0 : start + 1;
  std::string base = reference.substr(start);
  const size_t dot = base.find_last_of('.');
  // Only the last extension goes: "12.a.idx" leaves "12.a" for FieldInt.
  if (dot != std::string::npos) base.resize(dot);
  const int64_t v = FieldInt(reinterpret_cast<const uint8_t*>(base.data()), base.size());
  // The limits are tested on the 64-bit value, because a bare cast would wrap 4294967297 to 1.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

std::vector<TMenuEntry> ParseMenuText(
    const std::string& text, const std::function<void(const std::string&, int)>& onBadLine) {
  std::vector<TMenuEntry> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    // Steps over one terminator. The LF of a CR LF pair then yields an empty line, skipped below;
    // after a last line without terminator, pos is size + 1 and the loop ends.
    pos = end + 1;
    if (line.empty()) continue;
    char first[kNameCapacity + 1] = {};
    char rest[kReferenceCapacity + 1] = {};
    const int r = CProductBase::SplitLine(line.c_str(), ',', first, kNameCapacity, rest,
                                          kReferenceCapacity);
    if (r != 0) {
      // The callback is optional; calling an empty std::function would throw.
      if (onBadLine) onBadLine(line, r);
      continue;
    }
    TMenuEntry e;
    e.name = first;
    e.number = MenuNumberOf(rest);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string MenuText(const std::vector<TMenuEntry>& entries) {
  std::string text;
  for (const TMenuEntry& e : entries) {
    std::string name = CProductBase::TrimRight(e.name);
    // A longer name does not survive a round trip: "20240301 0900" is written as "20240301".
    if (name.size() > kWrittenNameLength) name.resize(kWrittenNameLength);
    text += name + "," + std::to_string(e.number) + ".idx\r\n";
  }
  return text;
}
