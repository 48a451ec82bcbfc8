// System clock and the hand-driven test clock behind the clock seam.
#include "utilib/Clock.h"

#include <sys/time.h>

#include <atomic>
#include <thread>  // also brings steady_clock; <chrono> itself does not build with -fexec-charset=GBK

namespace {

class MSystemClock : public MClock {
 public:
  time_t Now() override { return time(nullptr); }
  int64_t NowMs() override {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
  }
  int64_t MonotonicMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepMs(int64_t ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& pred) override {
    return cv.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), pred);
  }
};

// Never destroyed: objects of other files (the program's process-wide
// objects) still sleep and wait through the clock while they are destroyed
// at exit, and the order of destruction across files is not fixed.
union TSystemClockHolder {
  constexpr TSystemClockHolder() : clock() {}
  ~TSystemClockHolder() {}
  MSystemClock clock;
};
constinit TSystemClockHolder gSystemClockHolder;
std::atomic<MClock*> gClock{&gSystemClockHolder.clock};

}  // namespace

MClock& Clock() { return *gClock.load(std::memory_order_acquire); }

void SetClock(MClock* clock) {
  gClock.store(clock ? clock : &gSystemClockHolder.clock, std::memory_order_release);
}

TLocalTime MClock::ToLocal(time_t t) {
  struct tm tmv;
  localtime_r(&t, &tmv);
  TLocalTime lt;
  lt.year = tmv.tm_year + 1900;
  lt.month = tmv.tm_mon + 1;
  lt.day = tmv.tm_mday;
  lt.hour = tmv.tm_hour;
  lt.minute = tmv.tm_min;
  lt.second = tmv.tm_sec;
  return lt;
}

TLocalTime MClock::Local() { return ToLocal(Now()); }

MFakeClock::MFakeClock(time_t start) : wallMs_(int64_t(start) * 1000) {}

time_t MFakeClock::Now() {
  std::lock_guard<std::mutex> g(mu_);
  return time_t(wallMs_ / 1000);
}

int64_t MFakeClock::NowMs() {
  std::lock_guard<std::mutex> g(mu_);
  return wallMs_;
}

int64_t MFakeClock::MonotonicMs() {
  std::lock_guard<std::mutex> g(mu_);
  return monoMs_;
}

void MFakeClock::AdvanceMs(int64_t ms) {
  if (ms <= 0) return;
  std::lock_guard<std::mutex> g(mu_);
  wallMs_ += ms;
  monoMs_ += ms;
}

void MFakeClock::SleepMs(int64_t ms) {
  AdvanceMs(ms);
  std::this_thread::yield();
}

bool MFakeClock::WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         int64_t ms, const std::function<bool()>& pred) {
  (void)cv;
  if (pred()) return true;
  // Let the other threads run for a moment of real time, then count the
  // whole wait as passed unless the condition came true meanwhile.
  lock.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  lock.lock();
  if (pred()) return true;
  AdvanceMs(ms);
  return pred();
}

void MFakeClock::SetNow(time_t t) {
  std::lock_guard<std::mutex> g(mu_);
  int64_t ms = int64_t(t) * 1000;
  if (ms > wallMs_) monoMs_ += ms - wallMs_;
  wallMs_ = ms;
}

void MFakeClock::SetLocal(int year, int month, int day, int hour, int minute, int second) {
  struct tm tmv = {};
  tmv.tm_year = year - 1900;
  tmv.tm_mon = month - 1;
  tmv.tm_mday = day;
  tmv.tm_hour = hour;
  tmv.tm_min = minute;
  tmv.tm_sec = second;
  tmv.tm_isdst = -1;
  SetNow(mktime(&tmv));
}
