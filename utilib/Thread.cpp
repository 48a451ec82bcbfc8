// CMyThread start/stop on POSIX threads and the MWaitEvent wake-up signal.
// All sleeping and timed waiting goes through the clock seam.
#include "utilib/Thread.h"

#include <algorithm>

#include "utilib/Clock.h"

CMyThread::~CMyThread() { Stop(); }

int CMyThread::Start() {
  if (handle_ != 0) return 0;  // already running: nothing new is created
  stop_.store(false, std::memory_order_release);
  pthread_t handle;
  if (pthread_create(&handle, nullptr, &CMyThread::Entry, this) != 0) {
    stop_.store(true, std::memory_order_release);
    return 0;
  }
  handle_ = handle;
  return 1;
}

void CMyThread::Stop() {
  stop_.store(true, std::memory_order_release);
  Clock().SleepMs(1);
  if (handle_ == 0) return;
  pthread_t handle = handle_;
  handle_ = 0;
  if (pthread_equal(handle, pthread_self())) {
    pthread_detach(handle);  // stopping from inside: the thread ends on its own
    return;
  }
  pthread_join(handle, nullptr);
}

void CMyThread::Run() {
  while (!StopRequested()) Clock().SleepMs(50);
}

void* CMyThread::Entry(void* self) {
  if (self != nullptr) static_cast<CMyThread*>(self)->Run();
  return nullptr;
}

void MWaitEvent::Set() {
  std::lock_guard<std::mutex> guard(mu_);
  ++generation_;
  cv_.notify_all();
}

int MWaitEvent::Wait(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t seen = generation_;
  // The deadline is a whole second of wall time: now, cut to the second,
  // plus at least one second.
  const int64_t nowMs = Clock().NowMs();
  const int64_t deadlineMs = (nowMs / 1000 + std::max(1, ms / 1000)) * 1000;
  bool woken = Clock().WaitFor(cv_, lock, deadlineMs - nowMs,
                               [&] { return generation_ != seen; });
  return woken ? 1 : -1;
}

int MWaitEvent::WaitMs(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t seen = generation_;
  bool woken = Clock().WaitFor(cv_, lock, std::max(0, ms), [&] { return generation_ != seen; });
  return woken ? 1 : -1;
}
