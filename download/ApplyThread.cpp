// The apply thread's loop: one ApplyOnce, then a wait for the next frame.
#include "download/ApplyThread.h"

#include "download/DataRecvModule.h"
#include "utilib/Clock.h"

void CApplyThread::Run() {
  while (!StopRequested()) {
    CDataRecvModule* module = module_.load();
    if (module == nullptr) {
      Clock().SleepMs(50);
      continue;
    }
    module->ApplyOnce();
    if (StopRequested()) break;
    module->WaitForFrames();
  }
}
