// The clock seam. Every read of the time and every wait in the program goes
// through the process-wide MClock returned by Clock(): wall time (seconds and
// milliseconds since 1970), local time of day, monotonic time, sleeps and timed
// waits on a condition variable. The program runs on the system clock; tests
// install an MFakeClock with SetClock() and move time by hand, so timing rules
// (every 30 s, 60 s, past midnight, 45 days) are tested without waiting.
//
// Thread safety: Clock() and every MClock operation may be called from any
// thread. SetClock() is for test set-up, while no other thread uses the clock.
#ifndef UTILIB_CLOCK_H
#define UTILIB_CLOCK_H

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>

// A broken-down local time, as the program uses it everywhere.
struct TLocalTime {
  int year = 1970;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;

  int SecondsOfDay() const { return hour * 3600 + minute * 60 + second; }
  int Ymd() const { return year * 10000 + month * 100 + day; }
};

class MClock {
 public:
  virtual ~MClock() = default;

  virtual time_t Now() = 0;           // wall clock, seconds since 1970
  virtual int64_t NowMs() = 0;        // wall clock, milliseconds since 1970
  virtual int64_t MonotonicMs() = 0;  // never jumps; only differences count
  virtual void SleepMs(int64_t ms) = 0;

  // Waits on cv (lock held by the caller) until pred() is true or ms have
  // passed; returns pred() at the end. Spurious wake-ups are absorbed.
  virtual bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       int64_t ms, const std::function<bool()>& pred) = 0;

  // Local time of Now() (or of the given time), through localtime_r.
  TLocalTime Local();
  static TLocalTime ToLocal(time_t t);
};

// The clock in force: the system clock unless a test installed another.
MClock& Clock();
// Installs a clock for tests; nullptr restores the system clock.
void SetClock(MClock* clock);

// A hand-driven clock for tests. Time stands still until Advance/Set moves it;
// SleepMs and WaitFor do not block: they move the fake time forward by the
// requested amount (WaitFor first gives other threads a chance to run and
// returns early when pred() becomes true).
class MFakeClock : public MClock {
 public:
  explicit MFakeClock(time_t start = 1700000000);

  time_t Now() override;
  int64_t NowMs() override;
  int64_t MonotonicMs() override;
  void SleepMs(int64_t ms) override;
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
               const std::function<bool()>& pred) override;

  void AdvanceMs(int64_t ms);
  void Advance(int64_t seconds) { AdvanceMs(seconds * 1000); }
  // Sets the wall clock to a local date and time (monotonic time moves on by
  // the same amount, or not at all when the jump goes backwards).
  void SetLocal(int year, int month, int day, int hour, int minute, int second);
  void SetNow(time_t t);

 private:
  std::mutex mu_;
  int64_t wallMs_;
  int64_t monoMs_ = 0;
};

// Installs a fake clock for the lifetime of the object (test helper).
class MScopedFakeClock {
 public:
  explicit MScopedFakeClock(time_t start = 1700000000) : clock_(start) { SetClock(&clock_); }
  ~MScopedFakeClock() { SetClock(nullptr); }
  MFakeClock* operator->() { return &clock_; }
  MFakeClock& operator*() { return clock_; }

 private:
  MFakeClock clock_;
};

#endif  // UTILIB_CLOCK_H
