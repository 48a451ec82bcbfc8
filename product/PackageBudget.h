// CPackageBudget: the process-wide budget of memory that the product workers
// may hold in package buffers at once. A worker asks for the size of the
// package it is about to load and gives it back when the package is done, so
// 24 workers that all meet packages near the 3 MB limit take turns instead of
// holding them all at once. A request that finds nothing in use is always
// granted (one package larger than the budget still gets through).
//
// Thread safety: every member may be called from any thread.
#ifndef PRODUCT_PACKAGEBUDGET_H
#define PRODUCT_PACKAGEBUDGET_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

class CPackageBudget {
 public:
  static constexpr size_t kDefaultLimit = 32u << 20;  // bytes

  static CPackageBudget& Instance();

  // Takes bytes from the budget. With wait set, waits (in short slices,
  // asking keepWaiting between them) until they fit; without it, takes them
  // at once. False only when keepWaiting ended the wait.
  bool Acquire(size_t bytes, bool wait, const std::function<bool()>& keepWaiting);
  void Release(size_t bytes);

  void SetLimit(size_t bytes);
  size_t InUse();
  size_t HighWater();  // most bytes in use at once since the last reset
  void ResetHighWater();

 private:
  CPackageBudget() = default;
  bool Fits(size_t bytes) const { return inUse_ == 0 || inUse_ + bytes <= limit_; }

  std::mutex mu_;
  std::condition_variable cv_;
  size_t limit_ = kDefaultLimit;  // guarded by mu_
  size_t inUse_ = 0;              // guarded by mu_
  size_t highWater_ = 0;          // guarded by mu_
};

#endif  // PRODUCT_PACKAGEBUDGET_H
