// libFuzzer entry point of the etcmenu target; the body is shared with the
// replay test (targets/EtcMenu.h).
#include <fcntl.h>
#include <unistd.h>

#include "tests/fuzz/targets/EtcMenu.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The program's console output would drown the fuzzer's report.
  int fd = open("/dev/null", O_WRONLY);
  if (fd >= 0) dup2(fd, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEtcMenu(data, size);
  return 0;
}
