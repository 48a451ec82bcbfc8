// The process-wide package memory budget of the product workers.
#include "product/PackageBudget.h"

#include <algorithm>

#include "utilib/Clock.h"

namespace {
constexpr int kWaitSliceMs = 50;  // how often a waiting worker asks keepWaiting
}

CPackageBudget& CPackageBudget::Instance() {
  static CPackageBudget* budget = new CPackageBudget();  // outlives every worker
  return *budget;
}

bool CPackageBudget::Acquire(size_t bytes, bool wait, const std::function<bool()>& keepWaiting) {
  std::unique_lock<std::mutex> lock(mu_);
  // keepWaiting runs with mu_ held, so it must not call back into this budget.
  while (wait && !Fits(bytes)) {
    if (keepWaiting && !keepWaiting()) return false;
    Clock().WaitFor(cv_, lock, kWaitSliceMs, [&] { return Fits(bytes); });
  }
  // Without wait the total may pass the limit: 30 MB held plus 4 MB makes 34 of 32, and waiting
  // requests stay blocked until enough is released.
  inUse_ += bytes;
  highWater_ = std::max(highWater_, inUse_);
  return true;
}

void CPackageBudget::Release(size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Capped because an unsigned inUse_ would wrap below zero and block waiters.
    inUse_ -= std::min(bytes, inUse_);
  }
  // Waiters ask for different sizes, so all are woken to test their own fit.
  cv_.notify_all();
}

void CPackageBudget::SetLimit(size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    limit_ = bytes;
  }
  cv_.notify_all();
}

size_t CPackageBudget::InUse() {
  std::lock_guard<std::mutex> lock(mu_);
  return inUse_;
}

size_t CPackageBudget::HighWater() {
  std::lock_guard<std::mutex> lock(mu_);
  return highWater_;
}

void CPackageBudget::ResetHighWater() {
  std::lock_guard<std::mutex> lock(mu_);
  highWater_ = inUse_;
}
