// CSystem: the start and stop order of the server list, the receive module
// and the product processors, and the daemon's hourly server-list refresh.
// Results of the parts are ignored: one failing part never stops the others.
// Thread safety: main thread, apart from the refresh loop (see System.h).
#include "app/System.h"

#include "app/ConsoleOut.h"
#include "app/ServerList.h"
#include "utilib/Clock.h"

CSystem::CSystem() { parts_.loadServerList = LoadServerList; }

CSystem::CSystem(TSystemParts parts) : parts_(std::move(parts)) {}

void CSystem::StartSystem() {
  if (parts_.loadServerList) parts_.loadServerList();
  if (parts_.startModule) parts_.startModule();
  for (const TProductEntry& p : parts_.products)
    if (p.start) p.start();
}

void CSystem::StopSystem() {
  if (parts_.stopModule) parts_.stopModule();
  for (const TProductEntry& p : parts_.products)
    if (p.stop) p.stop();
}

void CSystem::ServerListRefreshThread(const std::function<bool()>& keepGoing) {
  while (keepGoing()) {
    Clock().SleepMs(parts_.refreshIntervalMs);
    if (parts_.loadServerList) parts_.loadServerList();
    ConsolePrintf("RunUpdate\r\n");
  }
}
