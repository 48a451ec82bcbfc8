// File item reading and the etc-file target rules.
#include "products/etcfile/EtcFileItem.h"

#include <cstring>

#include "product/Package.h"
#include "product/SafeName.h"

namespace {

// name is compared with the lower-cased file name; dir replaces the whole target directory, so the
// configured base plays no part.
struct TRedirect {
  const char* name;
  const char* dir;
};
constexpr TRedirect kRedirects[] = {
    {"tnxxzx.ini", "../../sysdata/tnzx/"},
    {"xsstk.ini", "../../syscfg/cfg/"},
    {"holiday.ini", "../../syscfg/cfg/"},
    {"level2.ini", "../../syscfg/cfg/"},
    {"gggl.ini", "../../service/market/cfg/"},
};

constexpr int kEtcClimbLimit = 2;  // levels above the main directory

}  // namespace

// Changes only the bytes 'A' to 'Z', whatever the locale; bytes of 0x80 and above pass through.
std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// On success out->content points into item, so it is valid only as long as the caller keeps the
// package bytes.
EEtcParse ParseEtcFileItem(const uint8_t* item, size_t length, TEtcFileItem* out) {
  if (item == nullptr || out == nullptr || length <= 12) return EEtcParse::kIgnored;
  *out = TEtcFileItem();
  const int64_t n = FieldInt(item, 6);
  const int64_t m = FieldInt(item + 6, 6);
  // What can be read of the name, for the log of a refused item.
  size_t shown = n < 0 ? 0 : length - 12;
  // The claimed length is cut to the bytes present after the two length fields, and then to the
  // field limit, so a refused item can still be logged.
  if (n >= 0 && size_t(n) < shown) shown = size_t(n);
  if (shown > kEtcFieldLimit) shown = kEtcFieldLimit;
  out->name = FieldText(item + 12, shown);
  // Both limits are tested before the sum, which keeps it small. The 24 is the two length fields
  // plus the 12 unread bytes: a name of 5 and a directory of 3 need 32 bytes.
  if (n < 0 || m < 0 || size_t(n) > kEtcFieldLimit || size_t(m) > kEtcFieldLimit ||
      length < 24 + size_t(n) + size_t(m))
    return EEtcParse::kMalformed;

  const char* name = reinterpret_cast<const char*>(item + 12);
  const char* dir = name + n;
  out->name.assign(name, size_t(n));
  out->directory.assign(dir, size_t(m));
  out->content = item + 24 + n + m;
  out->contentLength = length - 24 - size_t(n) - size_t(m);
  if (memchr(name, 0, size_t(n)) != nullptr || memchr(dir, 0, size_t(m)) != nullptr) {
    out->name = FieldText(item + 12, size_t(n));
    return EEtcParse::kUnsafe;
  }
  if (!IsSafeFileName(out->name)) return EEtcParse::kUnsafe;
  // The directory may climb out of the main directory as far as the
  // terminal's layout reaches ("..\..\system\cfg\"), never further: a
  // server must not be able to write anywhere on the machine.
  int depth = 0;
  size_t at = 0;
  while (at <= out->directory.size()) {
    size_t end = out->directory.find_first_of("/\\", at);
    if (end == std::string::npos) end = out->directory.size();
    const std::string part = out->directory.substr(at, end - at);
    if (part == "..") {
      // The running depth is tested at each "..", not just at the end: "\a\..\..\..\..\esc\" goes
      // 1, 0, -1, -2, -3 and is refused there, although "esc" would raise it again.
      if (--depth < -kEtcClimbLimit) return EEtcParse::kUnsafe;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    at = end + 1;
  }
  return EEtcParse::kOk;
}

std::string EtcTargetDirectory(const std::string& base, const std::string& itemDirectory) {
  // substr(1) throws on an empty string, hence the separate case; the target is then the base
  // alone.
  std::string dir = itemDirectory.empty() ? itemDirectory : itemDirectory.substr(1);
  for (char& c : dir)
    if (c == '\\') c = '/';
  std::string target = base + LowerAscii(dir);
  // The comparison covers base and directory together, so it can match with an empty base or with
  // a base of "../../".
  if (LowerAscii(target) == "../../system/cfg/") target = "../../syscfg/cfg/";
  return target;
}

// The match is exact, so the caller has to lower-case the name first.
std::string EtcRedirect(const std::string& lowerName, const std::string& dir) {
  for (const TRedirect& r : kRedirects)
    if (lowerName == r.name) return r.dir;
  return dir;
}

void RewriteMenuPaths(std::string* content) {
  if (content == nullptr) return;
  std::string& s = *content;
  const size_t n = s.size();
  for (size_t p = 0; p < n; ++p) {
    if (s[p] == '\\') s[p] = '/';
    // Five bytes replace five, so n stays valid during the scan. In ",C:\AB\menu" the bytes
    // "C:\AB" become "../..", giving ",../../menu"; a comma among the replaced bytes is lost with
    // them.
    if (s[p] == ',' && p + 5 < n) s.replace(p + 1, 5, "../..");
  }
}
