// CFrameQueue: a bounded first-in-first-out list of heap copies of TDataFrame.
// A put into a full queue logs the overflow message at level 2, drops the
// oldest frame and appends the new one. Waiters are woken on every put.
// Thread safety: every operation may be called from any thread (own mutex).
#ifndef TRANSPORT_FRAMEQUEUE_H
#define TRANSPORT_FRAMEQUEUE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "transport/Frame.h"

class CFrameQueue {
 public:
  CFrameQueue(size_t capacity, const char* overflowMessage)
      : capacity_(capacity), overflowMessage_(overflowMessage) {}
  CFrameQueue(const CFrameQueue&) = delete;
  CFrameQueue& operator=(const CFrameQueue&) = delete;

  // Copies frame in; false only when memory for the copy is lacking.
  bool Put(const TDataFrame& frame);
  // Copies the oldest frame out and frees it; false when empty.
  bool Get(TDataFrame& out);
  void Clear();
  size_t Size() const;
  // Waits up to ms (through the clock) until the queue is not empty or
  // stop() is true; true when not empty. Returns at once when not empty.
  template <class Stop>
  bool WaitNotEmpty(int ms, Stop stop);
  // Wakes every waiter (used when stopping).
  void WakeAll() { cv_.notify_all(); }

 private:
  const size_t capacity_;
  const char* const overflowMessage_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<TDataFrame>> frames_;  // guarded by mu_
};

#include "utilib/Clock.h"

template <class Stop>
bool CFrameQueue::WaitNotEmpty(int ms, Stop stop) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!frames_.empty()) return true;
  if (ms <= 0) return false;
  return Clock().WaitFor(cv_, lock, ms, [&] { return !frames_.empty() || stop(); }) &&
         !frames_.empty();
}

#endif  // TRANSPORT_FRAMEQUEUE_H
