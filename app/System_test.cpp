// Tests of the start and stop order of CSystem and of the daemon's server
// list refresh loop.
#include "app/System.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utilib/Clock.h"

namespace {

// Every callback appends its tag to the caller's log, so the log must outlive the system built
// from these parts. The product lambdas capture the name by value, a pointer to a string literal,
// which stays valid after the loop ends.
TSystemParts RecordingParts(std::vector<std::string>* log) {
  TSystemParts parts;
  parts.loadServerList = [log] { log->push_back("list"); };
  parts.startModule = [log] {
    log->push_back("module+");
    return false;  // a failing module must not stop the products
  };
  parts.stopModule = [log] {
    log->push_back("module-");
    return true;
  };
  for (const char* name : {"F10", "Express", "Info1"})
    parts.products.push_back({name,
                              [log, name] {
                                log->push_back(std::string(name) + "+");
                                // Start yields -1 and stop yields 1, yet the expected logs hold
                                // all three products, so neither result may cut the sequence
                                // short.
                                return -1;
                              },
                              [log, name] {
                                log->push_back(std::string(name) + "-");
                                return 1;
                              }});
  return parts;
}

TEST(SystemTest, StartAndStopRunInTableOrder) {
  std::vector<std::string> log;
  CSystem system(RecordingParts(&log));
  system.StartSystem();
  EXPECT_EQ(log, (std::vector<std::string>{"list", "module+", "F10+", "Express+", "Info1+"}));
  log.clear();
  system.StopSystem();  // same order as at start, not reversed
  EXPECT_EQ(log, (std::vector<std::string>{"module-", "F10-", "Express-", "Info1-"}));
}

TEST(SystemTest, MissingPartsAreSkipped) {
  TSystemParts parts;
  bool started = false;
  // The comma expression sets the flag and then returns 1. The stop callback is null and the list
  // and module callbacks are left unset, so both calls below must pass over the gaps.
  parts.products.push_back({"only start", [&] { return started = true, 1; }, nullptr});
  CSystem system(std::move(parts));
  system.StartSystem();
  system.StopSystem();
  EXPECT_TRUE(started);
}

TEST(SystemTest, RefreshLoadsTheListEveryIntervalAndSaysSo) {
  MScopedFakeClock clock;
  std::vector<std::string> log;
  CSystem system(RecordingParts(&log));
  const int64_t start = clock->MonotonicMs();
  ::testing::internal::CaptureStdout();
  // The predicate reads the log that the loop fills: it holds at 0 and 1 entries and fails at 2,
  // which ends the loop after the second load.
  system.ServerListRefreshThread([&] { return log.size() < 2; });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "RunUpdate\r\nRunUpdate\r\n");
  EXPECT_EQ(log, (std::vector<std::string>{"list", "list"}));
  // Two loads cost two full hours of fake time, 7,200,000 ms.
  EXPECT_EQ(clock->MonotonicMs() - start, 2 * 3600 * 1000);
}

}  // namespace
