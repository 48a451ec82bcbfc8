// The process-wide product objects: built in their fixed construction order,
// started and stopped (after the receive module) in the start-table order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AllProducts.h"
#include "tests/support/TestTree.h"
#include "utilib/Clock.h"

TEST(SystemOrder, ProductsAreBuiltInConstructionOrder) {
  TTestTree tree;
  CAllProducts all;
  std::vector<int> numbers;
  for (CProductBase* p : all.InConstructionOrder()) numbers.push_back(p->ProductNo());
  EXPECT_EQ(numbers, std::vector<int>(kProductConstructionOrder.begin(),
                                       kProductConstructionOrder.end()));
}

TEST(SystemOrder, StartAndStopRunTheModuleFirstThenTheStartTable) {
  TTestTree tree;
  CAllProducts all;
  std::vector<std::string> calls;
  TSystemParts parts = BuildSystemParts(nullptr, all.InConstructionOrder());
  parts.loadServerList = [&] { calls.push_back("servers"); };
  parts.startModule = [&] { calls.push_back("module start"); return true; };
  parts.stopModule = [&] { calls.push_back("module stop"); return true; };
  ASSERT_EQ(parts.products.size(), 24u);
  for (TProductEntry& e : parts.products) {
    std::string name = e.name;
    e.start = [&calls, name] { calls.push_back(name + " start"); return 0; };
    e.stop = [&calls, name] { calls.push_back(name + " stop"); return 0; };
  }
  CSystem system(std::move(parts));
  system.StartSystem();
  system.StopSystem();

  std::vector<std::string> expected = {"servers", "module start"};
  for (int n : kProductStartOrder) expected.push_back("product " + std::to_string(n) + " start");
  expected.push_back("module stop");
  for (int n : kProductStartOrder) expected.push_back("product " + std::to_string(n) + " stop");
  EXPECT_EQ(calls, expected);
  // The zixun menu product (10) starts before the zixun news product (9).
  EXPECT_EQ(kProductStartOrder[9], 10);
  EXPECT_EQ(kProductConstructionOrder[9], 9);
}

TEST(SystemOrder, RealProductsStartAndStopQuickly) {
  TTestTree tree;
  CAllProducts all;
  TSystemParts parts = BuildSystemParts(nullptr, all.InConstructionOrder());
  parts.loadServerList = nullptr;
  CSystem system(std::move(parts));
  int64_t begin = Clock().MonotonicMs();
  system.StartSystem();
  Clock().SleepMs(50);
  system.StopSystem();
  // Every worker waits up to 5 s for packages; a stop must wake them all.
  EXPECT_LT(Clock().MonotonicMs() - begin, 2000);
}
