// CMyThread start/stop and the MWaitEvent signal: lost sets, wake-ups and
// the whole-second deadline.
#include "utilib/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "utilib/Clock.h"

namespace {

// Drives real threads on the real clock for start, stop and wake-up, and switches to a scoped fake
// clock where a wait must be measured exactly. Real-time checks set only upper limits, so
// scheduling delays do not easily fail them. Values passed between a worker and the test are
// atomic, because both sides touch them while the worker runs.
class TCountingThread : public CMyThread {
 public:
  // Stopping here joins the thread while passes still exists; leaving it to the base destructor
  // would let Run use destroyed members.
  ~TCountingThread() override { Stop(); }
  std::atomic<int> passes{0};
  std::atomic<bool> started{false};

 protected:
  void Run() override {
    started = true;
    while (!StopRequested()) {
      ++passes;
      Clock().SleepMs(1);
    }
  }
};

TEST(CMyThread, StopWithoutStartReturnsAtOnce) {
  CMyThread t;
  int64_t before = Clock().MonotonicMs();
  t.Stop();
  t.Stop();
  EXPECT_LT(Clock().MonotonicMs() - before, 500);
  EXPECT_FALSE(t.Running());
  EXPECT_TRUE(t.StopRequested());
}

TEST(CMyThread, StopRightAfterStartEndsTheThread) {
  // Stop may come before the new thread enters Run. Start clears the flag before creating the
  // thread, so a late thread still sees the stop request, possibly after zero passes.
  for (int i = 0; i < 20; ++i) {
    TCountingThread t;
    ASSERT_EQ(t.Start(), 1);
    EXPECT_TRUE(t.Running());
    EXPECT_FALSE(t.StopRequested());
    t.Stop();  // joins: returns only once the thread has ended
    EXPECT_FALSE(t.Running());
    int passes = t.passes;
    // Five times the 1 ms pass, so a thread that outlived Stop would raise the count.
    Clock().SleepMs(5);
    EXPECT_EQ(t.passes, passes);
  }
}

TEST(CMyThread, RunsUntilStoppedAndCanRestart) {
  TCountingThread t;
  ASSERT_EQ(t.Start(), 1);
  while (t.passes < 3) Clock().SleepMs(1);
  EXPECT_EQ(t.Start(), 0);  // already running: no second thread
  t.Stop();
  ASSERT_EQ(t.Start(), 1);
  t.Stop();
}

TEST(CMyThread, BaseRunEndsOnStop) {
  CMyThread t;
  ASSERT_EQ(t.Start(), 1);
  int64_t before = Clock().MonotonicMs();
  t.Stop();
  // The base Run looks at the flag between 50 ms sleeps, so the join may take about that long.
  EXPECT_LT(Clock().MonotonicMs() - before, 1000);
}

TEST(MWaitEvent, WaitWithoutSetTimesOutWithinASecond) {
  MWaitEvent event;
  int64_t before = Clock().MonotonicMs();
  EXPECT_EQ(event.Wait(10), -1);
  int64_t waited = Clock().MonotonicMs() - before;
  // Only an upper limit fits: the deadline is the next whole second, which may be 1 ms or 1000 ms
  // away.
  EXPECT_LE(waited, 1100);
}

TEST(MWaitEvent, DeadlineIsTheNextWholeSecond) {
  struct TCase {
    int64_t startMs;
    int ms;
    int64_t waitedMs;
  } cases[] = {
      {1700000000250, 10, 750},    // Wait(10): up to the next whole second
      {1700000000999, 10, 1},
      {1700000000000, 0, 1000},
      {1700000000400, 2500, 1600},  // two seconds from the whole second
      {1700000000400, -5, 600},
  };
  // For start ...400 and 2500 ms, the start is cut to ...000, 2500 / 1000 gives 2 seconds, and
  // 2000 - 400 leaves 1600. For -5 the minimum of one second applies: 1000 - 400 = 600.
  for (const TCase& c : cases) {
    MScopedFakeClock clock;
    clock->SetNow(c.startMs / 1000);
    clock->AdvanceMs(c.startMs % 1000);
    MWaitEvent event;
    EXPECT_EQ(event.Wait(c.ms), -1);
    EXPECT_EQ(clock->NowMs() - c.startMs, c.waitedMs) << c.startMs << " " << c.ms;
  }
}

TEST(MWaitEvent, SetWithNobodyWaitingIsLost) {
  MScopedFakeClock clock;
  MWaitEvent event;
  // Each wait notes the generation when it begins, so an earlier Set changes nothing for it.
  event.Set();
  EXPECT_EQ(event.Wait(10), -1);
  event.Set();
  EXPECT_EQ(event.WaitMs(50), -1);
}

TEST(MWaitEvent, SetWhileWaitingWakesTheWaiter) {
  MWaitEvent event;
  std::atomic<bool> waiting{false};
  std::atomic<int> result{0};
  std::thread waiter([&] {
    waiting = true;
    result = event.WaitMs(10000);
  });
  // Keep signalling until the waiter is woken (a Set before it waits is lost).
  int64_t start = Clock().MonotonicMs();
  // Zero means still waiting, as WaitMs returns only 1 or -1.
  while (result == 0 && Clock().MonotonicMs() - start < 5000) {
    if (waiting) event.Set();
    Clock().SleepMs(1);
  }
  waiter.join();
  EXPECT_EQ(result, 1);
  EXPECT_LT(Clock().MonotonicMs() - start, 5000);

  std::atomic<int> second{0};
  std::thread waiter2([&] { second = event.Wait(5000); });
  start = Clock().MonotonicMs();
  while (second == 0 && Clock().MonotonicMs() - start < 5000) {
    event.Set();
    Clock().SleepMs(1);
  }
  waiter2.join();
  EXPECT_EQ(second, 1);
}

TEST(CMyEvent, GuardNestsAndNeverBlocks) {
  CMyEvent event;
  EXPECT_EQ(event.Lock(65535), 65535);
  CMyEventGuard outer(event, 65535);
  CMyEventGuard inner(event, 65535);
  // A zero timeout returns 0, which a guard would take as not locked.
  EXPECT_EQ(event.Lock(0), 0);
}

}  // namespace
