// CFrameQueue (FrameQueue.h): heap copies in a deque under one mutex; the
// overflow is logged outside the lock.
#include "transport/FrameQueue.h"

#include <new>

#include "app/Log.h"

// Hands heap copies of frames from the threads that put to the threads that take, giving up the
// oldest when full. Put copies before it takes the mutex, Get copies out after releasing it, and
// Clear swaps the deque away so that the frames are freed unlocked.
bool CFrameQueue::Put(const TDataFrame& frame) {
  std::unique_ptr<TDataFrame> copy(new (std::nothrow) TDataFrame(frame));
  if (!copy) return false;
  bool overflow = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The empty check matters for capacity 0: nothing is popped and the queue still holds one
    // frame.
    if (frames_.size() >= capacity_ && !frames_.empty()) {
      frames_.pop_front();
      overflow = true;
    }
    try {
      frames_.push_back(std::move(copy));
    } catch (...) {
      return false;
    }
  }
  cv_.notify_all();
  if (overflow) WriteLog(2, overflowMessage_);
  return true;
}

bool CFrameQueue::Get(TDataFrame& out) {
  std::unique_ptr<TDataFrame> front;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (frames_.empty()) return false;
    front = std::move(frames_.front());
    frames_.pop_front();
  }
  out = *front;
  return true;
}

void CFrameQueue::Clear() {
  std::deque<std::unique_ptr<TDataFrame>> old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    old.swap(frames_);
  }
}

size_t CFrameQueue::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frames_.size();
}
