// CApplyThread: the data receive module's decision thread. Each pass runs the
// module's ApplyOnce and then waits up to about one second on the unit for a
// received frame (a frame already queued ends the wait at once).
// Thread safety: Start/Stop belong to the module's controlling thread.
#ifndef DOWNLOAD_APPLYTHREAD_H
#define DOWNLOAD_APPLYTHREAD_H

#include <atomic>

#include "utilib/Thread.h"

class CDataRecvModule;

class CApplyThread : public CMyThread {
 public:
  void SetModule(CDataRecvModule* module) { module_.store(module); }

 protected:
  void Run() override;

 private:
  std::atomic<CDataRecvModule*> module_{nullptr};
};

#endif  // DOWNLOAD_APPLYTHREAD_H
