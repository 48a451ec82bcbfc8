// Reading and writing the lines of "zxmenu.ini".
#include "products/zixun/ZixunMenu.h"

#include <limits>

#include "product/Package.h"
#include "product/ProductBase.h"

int16_t ZixunMenuColumnOf(const std::string& path) {
  // The directory is cut off before the extension, so the dot in "/a/b.c/12.idx" cannot be taken
  // for the start of the extension.
  size_t start = path.find_last_of("/\\");
  start = start == std::string::npos ? 0 : start + 1;
  std::string name = path.substr(start);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  int64_t v = FieldInt(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  // Clamped before the cast, which would otherwise wrap: 99999999 gives 32767.
  if (v > std::numeric_limits<int16_t>::max()) v = std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) v = std::numeric_limits<int16_t>::min();
  return int16_t(v);
}

std::vector<TZixunMenuEntry> ParseZixunMenu(
    const std::string& text, const std::function<void(const std::string&, int)>& onBadLine) {
  std::vector<TZixunMenuEntry> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // Only one line-end character is skipped; the LF of a CR LF pair then yields an empty line,
    // which is dropped.
    pos = end + 1;
    if (line.empty()) continue;
    // One byte more than the limit leaves room for the closing NUL.
    char name[kMenuNameLimit + 1] = {};
    char path[kMenuPathLimit + 1] = {};
    int r = CProductBase::SplitLine(line.c_str(), ',', name, kMenuNameLimit, path, kMenuPathLimit);
    if (r != 0) {
      if (onBadLine) onBadLine(line, r);
      continue;
    }
    TZixunMenuEntry e;
    e.name = name;
    e.column = ZixunMenuColumnOf(path);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string ZixunMenuLine(const TZixunMenuEntry& entry, const std::string& dir) {
  std::string name = CProductBase::TrimRight(entry.name);
  // The cut comes after the trim, so a blank that happens to be the 16th character stays in the
  // written name.
  if (name.size() > kMenuShownName) name.resize(kMenuShownName);
  return name + "," + dir + std::to_string(entry.column) + ".idx\r\n";
}
