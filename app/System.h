// The process spine. CSystem holds what StartSystem and StopSystem run over
// (server list loader, receive module, product processors) as plain
// callables, so it knows none of the concrete classes; the entry point fills
// it in. RunMain is the whole start-up: banner, version file, migration, mode
// choice, then the daemon or the console path.
//
// Calling sequence: fill TSystemParts (products in start-table order), build
// a CSystem from it, call RunMain from main() and return its result.
// Thread safety: main thread only; the refresh thread calls only
// parts.loadServerList.
#ifndef APP_SYSTEM_H
#define APP_SYSTEM_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TProductEntry {
  std::string name;            // for the reader of the table; not printed
  std::function<int()> start;  // Start() of the product; result ignored
  std::function<int()> stop;   // Stop() of the product; result ignored
};

struct TSystemParts {
  std::function<void()> loadServerList;  // empty: nothing (CSystem() sets LoadServerList)
  std::function<bool()> startModule;     // empty: no receive module
  std::function<bool()> stopModule;
  std::vector<TProductEntry> products;   // start order; stopped in the same order
  int64_t refreshIntervalMs = 3600 * 1000;  // daemon server-list refresh
};

class CSystem {
 public:
  CSystem();  // LoadServerList, no module, no products
  explicit CSystem(TSystemParts parts);
  CSystem(const CSystem&) = delete;
  CSystem& operator=(const CSystem&) = delete;

  TSystemParts& Parts() { return parts_; }

  // LoadServerList, StartModule, then every product's start in table order.
  void StartSystem();
  // StopModule, then every product's stop in the same order (not reversed).
  void StopSystem();
  // Daemon refresh loop: sleep refreshIntervalMs, LoadServerList, print
  // "RunUpdate\r\n"; until keepGoing() is false (the daemon passes a
  // function that is always true).
  void ServerListRefreshThread(const std::function<bool()>& keepGoing);

 private:
  TSystemParts parts_;
};

// The entry point's body; returns the process exit status (1 daemon parent,
// 0 console end by ESC, -1 lock or fork failure, -2 setsid failure). The
// daemon child never returns. printStatistics runs on the 'p' key.
// Setting DV_NO_CLEAR=1 in the environment skips the "clear" command.
int RunMain(int argc, char** argv, CSystem& system, std::function<void()> printStatistics);

#endif  // APP_SYSTEM_H
