// Fuzz body: the INI parser and its rewrite. The input is split at the first
// NUL into the file text and the material for one SetString. Parse, then
// Serialize and Parse again must give the same sections, keys and values,
// and the text must be stable from then on; a value set and written back
// must be read back (for names and values the format can hold).
#ifndef TESTS_FUZZ_TARGETS_INI_H
#define TESTS_FUZZ_TARGETS_INI_H

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utilib/IniFile.h"

namespace fuzz_ini {

inline bool SameSection(const MIniSection& a, const MIniSection& b) {
  if (a.name != b.name || a.keys.size() != b.keys.size()) return false;
  for (size_t i = 0; i < a.keys.size(); ++i)
    if (a.keys[i].name != b.keys[i].name || a.keys[i].value != b.keys[i].value) return false;
  return true;
}

inline bool SameContent(const MIniFile& a, const MIniFile& b) {
  if (!SameSection(a.Root(), b.Root()) || a.Sections().size() != b.Sections().size()) return false;
  for (size_t i = 0; i < a.Sections().size(); ++i)
    if (!SameSection(a.Sections()[i], b.Sections()[i])) return false;
  return true;
}

// Keeps the characters a name or value can hold: no line ends, no
// characters that end or start an element (value: ';' and tab end it), no
// blanks at either end, at most 255 characters.
inline std::string Representable(const std::string& s, const char* banned) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n' && c != '\0' && strchr(banned, c) == nullptr) out += c;
  out = out.substr(0, 255);
  size_t b = out.find_first_not_of(" \t");
  size_t e = out.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : out.substr(b, e - b + 1);
}

}  // namespace fuzz_ini

inline void FuzzIni(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const void* nul = memchr(data, 0, size);
  size_t textLen = nul ? size_t(static_cast<const uint8_t*>(nul) - data) : size;
  std::string rest = nul ? std::string(text + textLen + 1, size - textLen - 1) : std::string();

  MIniFile first;
  if (first.Parse(text, textLen) != 1) abort();
  const std::string s1 = first.Serialize();
  MIniFile second;
  if (second.Parse(s1.data(), s1.size()) != 1) abort();
  if (!fuzz_ini::SameContent(first, second)) abort();
  if (second.Serialize() != s1) abort();

  // The SetString material: section, key and value separated by '\x01'.
  size_t a = rest.find('\x01');
  size_t b = a == std::string::npos ? std::string::npos : rest.find('\x01', a + 1);
  if (b == std::string::npos) return;
  std::string section = fuzz_ini::Representable(rest.substr(0, a), "[];=");
  std::string key = fuzz_ini::Representable(rest.substr(a + 1, b - a - 1), "[];=");
  std::string value = fuzz_ini::Representable(rest.substr(b + 1), ";\t");
  if (key.empty()) return;
  if (second.SetString(section.c_str(), key.c_str(), value.c_str()) != 1) abort();
  const std::string s2 = second.Serialize();
  MIniFile third;
  if (third.Parse(s2.data(), s2.size()) != 1) abort();
  if (third.GetString(section.c_str(), key.c_str(), "\x01missing") != value) abort();
  // Everything else is still there.
  for (const MIniSection* sec : {&first.Root()}) {
    for (const MIniKey& k : sec->keys)
      if (!(section.empty() && strcasecmp(k.name.c_str(), key.c_str()) == 0) &&
          third.GetString("", k.name.c_str(), "\x01missing") != k.value)
        abort();
  }
  for (const MIniSection& sec : first.Sections()) {
    if (sec.name.empty()) continue;  // "" names the root section in lookups
    for (const MIniKey& k : sec.keys) {
      bool changed = strcasecmp(sec.name.c_str(), section.c_str()) == 0 &&
                     strcasecmp(k.name.c_str(), key.c_str()) == 0;
      if (!changed && third.GetString(sec.name.c_str(), k.name.c_str(), "\x01missing") !=
                          second.GetString(sec.name.c_str(), k.name.c_str(), "\x01missing"))
        abort();
    }
  }
}

#endif  // TESTS_FUZZ_TARGETS_INI_H
