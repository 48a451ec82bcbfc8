// The configuration migration: Z = ZixunIniFile(), T = ZixunTmpIniFile(),
// P = ProductIniFile(). With P missing, Z is renamed to T, empty Z and P are
// created and the keys of the two tables below are copied from T, then T is
// deleted. A run that stopped half way leaves T and no P behind; the next run
// resumes from T rather than moving the new Z over the saved settings.
// Thread safety: main thread only, at start.
#include "app/Migration.h"

#include <cstdio>
#include <string>

#include "app/ConsoleOut.h"
#include "app/Paths.h"
#include "utilib/IniFile.h"
#include "utilib/MFile.h"

namespace {

struct TProductKey {
  const char* key;
  bool number;  // read as an integer and written back in decimal
  const char* def;
};

const TProductKey kProductKeys[] = {
    {"lastdate", false, "00000000"}, {"lasttime", false, "00000000"}, {"index", true, "0"},
    {"shpath", false, "00000000"},   {"szpath", false, "00000000"},   {"Enable", true, "0"},
    {"Findex", true, "0"},
};

struct TSectionKeys {
  const char* section;
  const char* keys[8];  // nullptr-terminated
};

// Copied after "SERVERIP" (COUNT and the IP0%d entries), in this order.
const TSectionKeys kZixunKeys[] = {
    {"INFO", {"CLIENT", "PASSWORD", "SERVERIP", "SERVERPORT", "REPEATTIME", "VIEWTIME", nullptr}},
    {"Proxy", {"Enable", "IP", "Port", "User", "Psw", nullptr}},
    {"PRODUCTMAIN", {"mlpath", "temppath", nullptr}},
    {"RequestTime1", {"BusyInterval", "FreeInterval", "begin", "end", nullptr}},
    {"RequestTime2", {"BusyInterval", "FreeInterval", "begin", "end", nullptr}},
    {"RequestTime3", {"Interval", "begin0", "end0", "begin1", "end1", "begin2", "end2", nullptr}},
    {"RequestTime4", {"Interval", "begin", "end", nullptr}},
    {"RequestTime5", {"BusyInterval", "FreeInterval", "begin", "end", nullptr}},
    {"N2PRODUCT1", {"enable", "shpath", "szpath", nullptr}},
    {"INFO74", {"Enable", nullptr}},
};

const char kMissing[] = "000000";

void CopyText(const std::string& from, const std::string& to, const char* section, const char* key,
              const char* def) {
  WriteIniText(to, section, key, ReadIniText(from, section, key, def, 99));
}

int CopyNumber(const std::string& from, const std::string& to, const char* section,
               const char* key, int def) {
  int value = ReadIniNumber(from, section, key, def);
  WriteIniText(to, section, key, std::to_string(value));
  return value;
}

void CopyProductKeys(const std::string& t, const std::string& p) {
  for (int i = 1; i <= 11; ++i) {
    const std::string section = "PRODUCT" + std::to_string(i);
    for (const TProductKey& k : kProductKeys) {
      if (k.number)
        CopyNumber(t, p, section.c_str(), k.key, std::stoi(k.def));
      else
        CopyText(t, p, section.c_str(), k.key, k.def);
    }
  }
}

void CopyZixunKeys(const std::string& t, const std::string& z) {
  int count = CopyNumber(t, z, "SERVERIP", "COUNT", 0);
  for (int i = 0; i < count; ++i) {
    char key[32];
    snprintf(key, sizeof key, "IP0%d", i);
    CopyText(t, z, "SERVERIP", key, kMissing);
  }
  for (const TSectionKeys& s : kZixunKeys)
    for (const char* const* key = s.keys; *key != nullptr; ++key)
      CopyText(t, z, s.section, *key, kMissing);
}

// Creates path when missing; an existing file keeps its content.
bool Touch(const std::string& path) {
  MFile file;
  if (file.Create(path.c_str()) != 1) return false;
  file.Close();
  return true;
}

}  // namespace

void MigrateConfig() {
  const std::string z = ZixunIniFile();
  const std::string t = ZixunTmpIniFile();
  const std::string p = ProductIniFile();
  if (MFile::Exists(p.c_str()) == 0) return;

  // T present and P missing: an earlier run stopped after moving Z aside.
  // The settings are in T; resume from there.
  if (MFile::Exists(t.c_str()) != 0 && MFile::Rename(z.c_str(), t.c_str()) != 1) {
    ConsolePrintf("change config file failed\r\n");
    ConsolePrintf("[%s] to [%s] error.  \r\n", z.c_str(), t.c_str());
    return;
  }
  if (!Touch(z)) {
    ConsolePrintf("change config file failed\r\n");
    return;
  }
  if (!Touch(p)) {
    ConsolePrintf("change config file failed\r\n");
    return;
  }
  CopyProductKeys(t, p);
  CopyZixunKeys(t, z);
  if (MFile::Remove(t.c_str()) != 1) ConsolePrintf("change config file fail\r\n");
}
