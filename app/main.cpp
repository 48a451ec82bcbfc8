// The program dovizovu: the process-wide system parts and the entry point.
// All logic lives in the library (app/System.h); this file only wires the
// parts together.
#include <cstdio>

#include "app/Statistics.h"
#include "app/System.h"

namespace {

CSystem gSystem;  // server list only for now: no receive module, no products

}  // namespace

int main(int argc, char** argv) {
  return RunMain(argc, argv, gSystem, [] { PrintStatistics(0, 0, 0, 0, stdout); });
}
