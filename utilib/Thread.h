// Synchronisation and threads: thin non-copyable mutex wrappers, CMyThread
// (base of the long-running service threads), MWaitEvent (a wake-up signal
// with a timed wait, no stored state) and CMyEvent with its guard (the index
// store's lock object, which never blocks).
//
// Thread safety: CMyThread::Start/Stop belong to the controlling thread; the
// stop flag is atomic. MWaitEvent::Set and Wait may be called from any thread.
#ifndef UTILIB_THREAD_H
#define UTILIB_THREAD_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class MMutex {
 public:
  MMutex() = default;
  MMutex(const MMutex&) = delete;
  MMutex& operator=(const MMutex&) = delete;
  void Lock() { mu_.lock(); }
  void Unlock() { mu_.unlock(); }
  std::mutex& Native() { return mu_; }

 private:
  std::mutex mu_;
};

class MMutexLock {
 public:
  explicit MMutexLock(MMutex& m) : m_(m) { m_.Lock(); }
  ~MMutexLock() { m_.Unlock(); }
  MMutexLock(const MMutexLock&) = delete;
  MMutexLock& operator=(const MMutexLock&) = delete;

 private:
  MMutex& m_;
};
// Turns the classic mistake "MMutexLock(mu);" (a temporary) into an error.
#define MMutexLock(x) static_assert(false, "missing guard variable name")

class CMyThread {
 public:
  CMyThread() = default;
  virtual ~CMyThread();
  CMyThread(const CMyThread&) = delete;
  CMyThread& operator=(const CMyThread&) = delete;

  // 1 when the thread was created; 0 otherwise (the object stays stopped).
  int Start();
  // Sets the stop flag, sleeps 1 ms, joins. Safe when nothing runs.
  void Stop();
  bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
  bool Running() const { return handle_ != 0; }

 protected:
  // Base form: sleep 50 ms until stopped. Subclasses repeat one pass of their
  // owner's step function until the stop flag is set.
  virtual void Run();

 private:
  static void* Entry(void* self);
  pthread_t handle_ = 0;
  std::atomic<bool> stop_{true};
};

class MWaitEvent {
 public:
  MWaitEvent() = default;
  virtual ~MWaitEvent() = default;
  MWaitEvent(const MWaitEvent&) = delete;
  MWaitEvent& operator=(const MWaitEvent&) = delete;

  // Wakes the threads waiting now; a Set with nobody waiting is lost.
  void Set();
  // Waits until Set or the deadline: whole seconds of now plus
  // max(1, ms / 1000) seconds. 1 when woken by Set, -1 at the deadline.
  int Wait(int ms);
  // Waits at most ms milliseconds (shorter waits for callers that want them).
  int WaitMs(int ms);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t generation_ = 0;  // guarded by mu_
};

class CMyEvent {
 public:
  CMyEvent() = default;
  virtual ~CMyEvent() = default;
  int Lock(uint16_t timeoutMs) { return timeoutMs; }  // never blocks
  void Unlock() {}
};

class CMyEventGuard {
 public:
  CMyEventGuard(CMyEvent& event, uint16_t timeoutMs)
      : event_(event), locked_(event.Lock(timeoutMs) > 0) {}
  ~CMyEventGuard() {
    if (locked_) event_.Unlock();
  }
  CMyEventGuard(const CMyEventGuard&) = delete;
  CMyEventGuard& operator=(const CMyEventGuard&) = delete;

 private:
  CMyEvent& event_;
  bool locked_;
};

#endif  // UTILIB_THREAD_H
