// Feed directories: written and loaded back in serial order; gaps, stray
// names and unreadable roots are reported, and a product keeps only the
// records before its first gap.
#include "download/FeedDirectory.h"

#include <gtest/gtest.h>

#include "tests/support/TestTree.h"

namespace {

class FeedDirectoryTest : public ::testing::Test {
 protected:
  std::string Feed() const { return tree.Path("feed/"); }
  void Put(const std::string& rel, const std::string& data) {
    const std::string path = Feed() + rel;
    TTestTree::Mkdirs(path.substr(0, path.rfind('/')));
    TTestTree::WriteFile(path, data);
  }
  TTestTree tree;
};

TEST_F(FeedDirectoryTest, WrittenFeedLoadsBackInSerialOrder) {
  TFeed feed;
  for (int s = 1; s <= 12; ++s) feed.records[7].push_back("seven-" + std::to_string(s));
  feed.records[24] = {std::string("\x01\x02\x03\x04\0x", 6)};
  std::string error;
  ASSERT_EQ(0, WriteFeedDirectory(Feed(), feed, &error)) << error;
  EXPECT_FALSE(TTestTree::Exists(Feed() + "P1"));  // products without records get no folder

  TFeed loaded;
  ASSERT_TRUE(LoadFeedDirectory(Feed(), &loaded)) << testing::PrintToString(loaded.problems);
  EXPECT_EQ(feed.records[7], loaded.records[7]);  // 10.dat after 9.dat, not after 1.dat
  EXPECT_EQ(feed.records[24], loaded.records[24]);
  EXPECT_EQ(13, loaded.Total());
  EXPECT_EQ(2, loaded.ProductsWithRecords());

  // A shorter feed written over it leaves no stale serials behind.
  feed.records[7].resize(3);
  ASSERT_EQ(0, WriteFeedDirectory(Feed(), feed, &error));
  ASSERT_TRUE(LoadFeedDirectory(Feed(), &loaded));
  EXPECT_EQ(feed.records[7], loaded.records[7]);
}

TEST_F(FeedDirectoryTest, ProblemsAreReportedAndRecordsStopAtTheFirstGap) {
  const struct {
    std::vector<std::string> files;  // below the feed directory
    int p3Records;                   // what product 3 keeps
    std::string problem;             // part of the one problem reported
  } cases[] = {
      {{"P3/1.dat", "P3/2.dat", "P3/4.dat", "P3/5.dat"}, 2, "P3: serial 3 missing; serving 1..2 only"},
      {{"P3/2.dat", "P3/3.dat"}, 0, "P3: serial 1 missing"},
      {{"P3/1.dat", "P3/5.dat"}, 1, "P3: serial 2..4 missing"},
      {{"P3/1.dat", "P3/02.dat"}, 1, "P3: unexpected entry 02.dat"},
      {{"P3/1.dat", "P3/0.dat"}, 1, "P3: unexpected entry 0.dat"},
      {{"P3/1.dat", "P3/notes.txt"}, 1, "P3: unexpected entry notes.txt"},
      {{"P3/1.dat", "P25/1.dat"}, 1, "unexpected entry P25"},
      {{"P3/1.dat", "P03/1.dat"}, 1, "unexpected entry P03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    (void)!system(("rm -rf '" + Feed() + "'").c_str());
    for (const auto& f : c.files) Put(f, f);
    TFeed feed;
    EXPECT_FALSE(LoadFeedDirectory(Feed(), &feed));
    ASSERT_EQ(1u, feed.problems.size()) << testing::PrintToString(feed.problems);
    EXPECT_NE(std::string::npos, feed.problems[0].find(c.problem)) << feed.problems[0];
    ASSERT_EQ(size_t(c.p3Records), feed.records[3].size());
    for (int s = 1; s <= c.p3Records; ++s) EXPECT_EQ("P3/" + std::to_string(s) + ".dat", feed.records[3][size_t(s) - 1]);
  }
}

TEST_F(FeedDirectoryTest, MissingDirectoryIsAProblemAndEmptyOneIsEmpty) {
  TFeed feed;
  EXPECT_FALSE(LoadFeedDirectory(tree.Path("nowhere"), &feed));
  ASSERT_EQ(1u, feed.problems.size());
  EXPECT_NE(std::string::npos, feed.problems[0].find("cannot read feed directory"));
  TTestTree::Mkdirs(Feed());
  EXPECT_TRUE(LoadFeedDirectory(Feed(), &feed));
  EXPECT_EQ(0, feed.Total());
}

}  // namespace
