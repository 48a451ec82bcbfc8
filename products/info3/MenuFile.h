// The per-stock news menu "menu.ini": one CR LF line per menu entry, the
// entry's date, "," and the menu number followed by ".idx". Parsing and
// writing of the entry list; the text is handled whole in growing buffers,
// so a long menu loses nothing and is never cut.
//
// Thread safety: plain functions on caller-owned data.
#ifndef PRODUCTS_INFO3_MENUFILE_H
#define PRODUCTS_INFO3_MENUFILE_H

#include <functional>
#include <string>
#include <vector>

struct TMenuEntry {
  int number = 0;    // menu number: names the stock's "<number>.idx" / ".txt"
  std::string name;  // the date the numbered files belong to (at most 20 characters)
};

// Splits text into lines at CR and LF (empty lines vanish) and each line at
// its first ",". A line that does not split is handed to onBadLine with the
// SplitLine result (-1 no comma, -2 a part too long) and left out.
std::vector<TMenuEntry> ParseMenuText(
    const std::string& text, const std::function<void(const std::string&, int)>& onBadLine);

// The file text of the entry list: name (trailing blanks cut, at most 8
// characters) "," number ".idx" CR LF, for each entry in order.
std::string MenuText(const std::vector<TMenuEntry>& entries);

// The number a menu file reference names: the file name without directory and
// extension, read as a decimal number ("sub/12.idx" gives 12; saturating).
int MenuNumberOf(const std::string& reference);

#endif  // PRODUCTS_INFO3_MENUFILE_H
