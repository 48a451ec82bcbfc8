// The file item of the etc-file product and where it goes: NameLen (6) and
// DirLen (6) as decimal text, the name, the directory, 12 unread bytes, then
// the content. Also the target rules: directory normalisation, the
// "../../system/cfg/" rewrite, the redirection table by file name, and the
// path rewrite of the news menu "zxmenu.ini".
//
// Thread safety: plain functions on caller-owned data.
#ifndef PRODUCTS_ETCFILE_ETCFILEITEM_H
#define PRODUCTS_ETCFILE_ETCFILEITEM_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kEtcFieldLimit = 255;  // longest name or directory accepted

struct TEtcFileItem {
  std::string name;       // as received
  std::string directory;  // as received
  const uint8_t* content = nullptr;
  size_t contentLength = 0;
};

enum class EEtcParse {
  kOk,
  kIgnored,    // 12 bytes or fewer: not a file item
  kMalformed,  // lengths negative, above the limit, or beyond the item
  kUnsafe,     // a NUL in name or directory, or a name that is no single file name
};

// Reads the item within its length bytes. For kMalformed/kUnsafe, out->name
// holds what could be read of the name (for the error log).
EEtcParse ParseEtcFileItem(const uint8_t* item, size_t length, TEtcFileItem* out);

// Target directory: base + the item's directory with its leading character
// ('\' or '/') dropped, '\' turned to '/', and lower-cased; a result of
// "../../system/cfg/" becomes "../../syscfg/cfg/". The base directory is an
// installation path and keeps its letter case.
std::string EtcTargetDirectory(const std::string& base, const std::string& itemDirectory);

// The fixed redirection of a few files (lower-case name): their own target
// directory, or dir unchanged.
std::string EtcRedirect(const std::string& lowerName, const std::string& dir);

// The "zxmenu.ini" rewrite: every '\' becomes '/', and the five bytes after
// each ',' (that has five bytes after it) become "../..", turning the
// server's "C:\AB" drive prefix into a path relative to the terminal.
void RewriteMenuPaths(std::string* content);

std::string LowerAscii(std::string text);

#endif  // PRODUCTS_ETCFILE_ETCFILEITEM_H
