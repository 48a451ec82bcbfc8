// LoadServerList: copies "COUNT", "PORT%02d"/"IP%02d" of the chosen network
// and the random "FIRST_SERVER" into "srvlist.ini". All changes go into one
// in-memory copy written back by one atomic replace, under the file's lock,
// so a reader holding the lock never sees a list half rebuilt. A missing
// "srvlist.ini" means network choice 5: nothing changes, nothing is created.
// Thread safety: serialised by FileMutex("././srvlist.ini").
#include "app/ServerList.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "utilib/Clock.h"
#include "utilib/FileLock.h"
#include "utilib/IniFile.h"

namespace {

const char kServerList[] = "././srvlist.ini";
const size_t kValueLimit = 29;

const char* NetworkFile(int net) {
  switch (net) {
    case 0: return "././dxnet.ini";
    case 1: return "././wtnet.ini";
    case 2: return "././selfnet.ini";
    default: return nullptr;
  }
}

}  // namespace

void LoadServerList() {
  srand(unsigned(Clock().Now()));
  const int r = rand();

  MFileLockGuard guard(kServerList);
  MIniFile list;
  if (list.Open(kServerList) != 1) return;  // missing: choice 5, no change
  const char* chosen = NetworkFile(list.GetInt("SERVERCHOICE", "NET", 5));
  if (chosen == nullptr) {
    list.Close();
    return;
  }
  const std::string net(chosen);

  list.SetString("SERVERIP", "COUNT",
                 ReadIniText(net, "SERVERIP", "COUNT", "", kValueLimit).c_str());
  const int n = ReadIniNumber(net, "SERVERIP", "COUNT", -1);
  for (int i = 0; i < n; ++i) {
    char portKey[32], ipKey[32];
    snprintf(portKey, sizeof portKey, "PORT%02d", i);
    snprintf(ipKey, sizeof ipKey, "IP%02d", i);
    const std::string port = ReadIniText(net, "SERVERIP", portKey, "8008", kValueLimit);
    const std::string ip = ReadIniText(net, "SERVERIP", ipKey, "", kValueLimit);
    list.SetString("SERVERIP", portKey, port.c_str());
    list.SetString("SERVERIP", ipKey, ip.c_str());
    if (r % n != i) continue;
    list.SetString("FIRST_SERVER", "SERVERIP", ip.c_str());
    if (ReadIniNumber(net, "SERVERIP", portKey, -1) == -1)
      list.SetString("FIRST_SERVER", "SERVERPORT",
                     ReadIniText(net, "SERVERIP", "PORT", "8008", kValueLimit).c_str());
    else
      list.SetString("FIRST_SERVER", "SERVERPORT", port.c_str());
  }
  list.Close();
}
