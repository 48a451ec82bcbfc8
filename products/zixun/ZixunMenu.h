// The news column menu "zxmenu.ini": one CR LF line per column, the column's
// name, ",", then the full path of the column's index (directory, column
// number, ".idx"). Reading splits the text into entries; writing builds the
// text back. Texts of any length are handled whole.
//
// Thread safety: plain functions on caller-owned data.
#ifndef PRODUCTS_ZIXUN_ZIXUNMENU_H
#define PRODUCTS_ZIXUN_ZIXUNMENU_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TZixunMenuEntry {
  int16_t column = 0;
  std::string name;  // up to 20 characters as read, or a column item's name
};

constexpr int kMenuNameLimit = 20;   // left of the comma
constexpr int kMenuPathLimit = 255;  // right of the comma
constexpr size_t kMenuShownName = 16;

// Splits text at CR and LF (empty lines vanish) and each line at its first
// ','. A line that cannot be split is passed to onBadLine with the SplitLine
// result (-1 no comma, -2 a part too long) and left out. The column number is
// the right part's file name without directory and extension, as a number.
std::vector<TZixunMenuEntry> ParseZixunMenu(
    const std::string& text, const std::function<void(const std::string&, int)>& onBadLine);

// One line: the name without trailing blanks, tabs, CR and LF, cut to 16
// characters, then "," + dir + column + ".idx" + CR LF.
std::string ZixunMenuLine(const TZixunMenuEntry& entry, const std::string& dir);

// The column number a menu path names ("/x/sysdata/kfinfo/12.idx" gives 12).
int16_t ZixunMenuColumnOf(const std::string& path);

#endif  // PRODUCTS_ZIXUN_ZIXUNMENU_H
