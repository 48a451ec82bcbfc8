// The program dovizovu: the process-wide objects and the entry point. The
// receive module is created first, then the 24 product processors (each
// reads its settings while it is being created); they are destroyed in
// reverse order at normal exit. All logic lives in the library.
#include <cstdio>

#include "app/AllProducts.h"
#include "app/Statistics.h"
#include "app/System.h"
#include "download/DataRecvModule.h"

namespace {

CDataRecvModule gReceiveModule;
CAllProducts gProducts;
CSystem gSystem(BuildSystemParts(&gReceiveModule, gProducts.InConstructionOrder()));

void PrintTraffic() {
  TTrafficSnapshot c = gReceiveModule.Unit().Counters();
  PrintStatistics(c.framesSent, c.bytesSent, c.framesRecv, c.bytesRecv, stdout);
}

}  // namespace

int main(int argc, char** argv) { return RunMain(argc, argv, gSystem, PrintTraffic); }
