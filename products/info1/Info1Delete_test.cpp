// Tests of ".rid" record removal through the Info1 products' delete items:
// the last matching record goes, the only record takes the file with it, a
// missing list is logged, counts beyond the file read only what is there, and
// unknown markets or unsafe codes remove nothing.
#include <gtest/gtest.h>

#include <memory>

#include "products/info1/Info1Products.h"
#include "products/info1/RidList.h"
#include "tests/support/ProductFileChecks.h"

namespace {

// Writes .rid lists into a test tree, sends delete items through the Info1 products and compares
// the bytes before and after. MakeInfo1 picks the product and DeleteItem packs the item in the
// form that product reads. A list is a 16-byte header followed by records of 256 bytes, so a
// removal shows as a shorter file, a lower count and later records moved up by one. The last test
// calls RemoveRidRecord directly to see its result code.
std::unique_ptr<CInfo1FamilyProduct> MakeInfo1(int no) {
  switch (no) {
    case 17: return std::make_unique<COptionInfo1Product>();
    case 20: return std::make_unique<CNeeqInfo1Product>();
    case 23: return std::make_unique<CHk2ShInfo1Product>();
    default: return std::make_unique<CInfo1Product>();
  }
}

// ProcessItem knows a delete item by its exact length, 45 bytes for product 17 and 21 for the
// standard form. In the wrong form it would be taken for a full item that is too short, and be
// ignored.
std::string DeleteItem(int no, const std::string& serial, char market, const std::string& code) {
  return MakeDeleteItem(serial, market, code, "01", no == 17);
}

TEST(Info1Delete, RemovesTheMatchingRecordInEveryVariant) {
  struct TCase {
    int no;
    char market;
    const char* dir;
  } cases[] = {
      {6, '0', "sysdata/kfinfo/shase/info1/"},
      {6, '1', "sysdata/kfinfo/sznse/info1/"},
      {20, '7', "sysdata/kfinfo/neeq/info1/"},
      {23, '3', "sysdata/kfinfo/hkse/info1/"},
      {17, '6', "sysdata/kfinfo/cffopt/info1/"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.no) + " " + c.market);
    TTestTree tree;
    auto product = MakeInfo1(c.no);
    const std::string rid = tree.MainDir() + c.dir + "600000.rid";
    const std::string before = MakeRidList({5, 7, 9});
    TTestTree::WriteFile(rid, before);
    ASSERT_TRUE(RunProductPackage(tree, *product, {DeleteItem(c.no, "7", c.market, "600000")}));

    const std::string after = TTestTree::ReadFile(rid);
    // Three records make 784 bytes; with one gone, 528 must remain.
    ASSERT_EQ(16u + 2 * 256, after.size());
    EXPECT_EQ(before.substr(0, 10), after.substr(0, 10));  // header bytes kept
    // Bytes 10 and 11 hold the record count and are the only header bytes that may change, so they
    // are left out of both comparisons.
    EXPECT_EQ(before.substr(12, 4), after.substr(12, 4));
    EXPECT_EQ(2, +ReadIndexFileView(rid).head.slotCount);
    EXPECT_EQ(RidRecord(before, 0), RidRecord(after, 0));
    // Serial 9 was the third record and must close the gap left by 7.
    EXPECT_EQ(RidRecord(before, 2), RidRecord(after, 1));
    EXPECT_EQ("", ReadProductErrorLog(tree));
  }
}

// With serials 7, 3, 7 the last record goes, so the two before it stay where they are. Removing
// the first one instead would leave 3, 7 and fail both record checks.
TEST(Info1Delete, OnlyTheLaterOfTwoEqualSerialsGoes) {
  TTestTree tree;
  CInfo1Product product;
  const std::string rid = tree.MainDir() + "sysdata/kfinfo/shase/info1/600000.rid";
  const std::string before = MakeRidList({7, 3, 7});
  TTestTree::WriteFile(rid, before);
  ASSERT_TRUE(RunProductPackage(tree, product, {MakeDeleteItem("7", '0', "600000")}));
  const std::string after = TTestTree::ReadFile(rid);
  ASSERT_EQ(16u + 2 * 256, after.size());
  EXPECT_EQ(RidRecord(before, 0), RidRecord(after, 0));
  EXPECT_EQ(RidRecord(before, 1), RidRecord(after, 1));
}

// An emptied list is not kept as a bare header; the file itself goes.
TEST(Info1Delete, OnlyRecordTakesTheFileWithIt) {
  TTestTree tree;
  CInfo1Product product;
  const std::string rid = tree.MainDir() + "sysdata/kfinfo/shase/info1/600000.rid";
  TTestTree::WriteFile(rid, MakeRidList({42}));
  ASSERT_TRUE(RunProductPackage(tree, product, {MakeDeleteItem("42", '0', "600000")}));
  EXPECT_FALSE(TTestTree::Exists(rid));
}

TEST(Info1Delete, NoMatchingRecordLeavesTheFileAlone) {
  TTestTree tree;
  CInfo1Product product;
  const std::string rid = tree.MainDir() + "sysdata/kfinfo/shase/info1/600000.rid";
  // The extra bytes lie beyond the two counted records. A rewrite of the list from its records
  // would lose them, so finding them again shows that the file was left as it was.
  const std::string before = MakeRidList({1, 2}) + "trailing";
  TTestTree::WriteFile(rid, before);
  ASSERT_TRUE(RunProductPackage(tree, product, {MakeDeleteItem("3", '0', "600000")}));
  EXPECT_EQ(before, TTestTree::ReadFile(rid));
  // A serial that is not in the list is no error, so nothing may be logged.
  EXPECT_EQ("", ReadProductErrorLog(tree));
}

TEST(Info1Delete, MissingListIsLoggedAsOpenError) {
  MScopedFakeClock clock;
  clock->SetLocal(2024, 3, 1, 9, 0, 0);
  TTestTree tree;
  CInfo1Product product;
  ASSERT_TRUE(RunProductPackage(tree, product, {MakeDeleteItem("3", '0', "600000")}));
  const std::string rid = tree.MainDir() + "sysdata/kfinfo/shase/info1/600000.rid";
  const std::string log = TTestTree::ReadFile(tree.LogDir() + "20240301.cnt");
  // The search text stops at the opening bracket, which leaves the number after it open.
  EXPECT_NE(std::string::npos, log.find("[-701]DoDeleteFile, mFile(" + rid + ") Open error(")) << log;
  // The failed open must not leave an empty list behind.
  EXPECT_FALSE(TTestTree::Exists(rid));
}

// The count in the header is not to be trusted beyond the size of the file. In the first row it
// claims 9 records where 2 exist; after the removal it must say 1, the number really left, and not
// 8.
TEST(Info1Delete, CountBeyondTheFileReadsOnlyTheRecordsPresent) {
  struct TCase {
    std::vector<uint32_t> serials;
    int count;
    uint32_t remove;
    size_t sizeAfter;  // 0: file deleted
  } cases[] = {
      {{5, 7}, 9, 7, 16 + 256},  // count says 9, two records present
      {{7}, 4, 7, 0},            // the one present record was the last
      {{5, 7}, 9, 8, 16 + 2 * 256 + 0},
  };
  for (const TCase& c : cases) {
    TTestTree tree;
    CInfo1Product product;
    const std::string rid = tree.MainDir() + "sysdata/kfinfo/shase/info1/600000.rid";
    const std::string before = MakeRidList(c.serials, c.count);
    TTestTree::WriteFile(rid, before);
    ASSERT_TRUE(RunProductPackage(tree, product,
                                  {MakeDeleteItem(std::to_string(c.remove), '0', "600000")}));
    if (c.sizeAfter == 0) {
      EXPECT_FALSE(TTestTree::Exists(rid));
      // The file is gone in this case, so there is nothing further to read.
      continue;
    }
    const std::string after = TTestTree::ReadFile(rid);
    EXPECT_EQ(c.sizeAfter, after.size());
    if (c.sizeAfter == 16 + 256) {
      EXPECT_EQ(1, +ReadIndexFileView(rid).head.slotCount);
      EXPECT_EQ(RidRecord(before, 0), RidRecord(after, 0));
    } else {
      EXPECT_EQ(before, after);  // nothing matched: unchanged, count and all
    }
  }
}

// DoDeleteFile does not trim the code, so "00700 " with its blank names the list "00700 .rid". A
// list stored under the trimmed name would not be found by this item.
TEST(Info1Delete, DeleteCodeIsUsedAsReceivedAndLengthDecidesTheKind) {
  TTestTree tree;
  CHk2ShInfo1Product hk;
  COptionInfo1Product option;
  const std::string hkRid = tree.MainDir() + "sysdata/kfinfo/hkse/info1/00700 .rid";
  const std::string optRid = tree.MainDir() + "sysdata/kfinfo/shopt/info1/10000001.rid";
  TTestTree::WriteFile(hkRid, MakeRidList({1}));
  TTestTree::WriteFile(optRid, MakeRidList({1}));
  // A 21-byte item is no delete item for product 17 (its length is 45).
  ASSERT_TRUE(RunProductPackage(tree, option, {MakeDeleteItem("1", '0', "100000")}));
  EXPECT_TRUE(TTestTree::Exists(optRid));
  ASSERT_TRUE(RunProductPackage(tree, option, {MakeDeleteItem("1", '0', "10000001", "01", true)}, 2));
  EXPECT_FALSE(TTestTree::Exists(optRid));
  ASSERT_TRUE(RunProductPackage(tree, hk, {MakeDeleteItem("1", '0', "00700 ")}));
  EXPECT_FALSE(TTestTree::Exists(hkRid));
}

// The message carries the market value even when the code is at fault: 53 and 50 are the unknown
// characters '5' and '2', while 48 is the valid '0' with an unsafe code.
TEST(Info1Delete, UnknownMarketOrUnsafeCodeRemovesNothing) {
  struct TCase {
    int no;
    char market;
    std::string code;
    const char* logged;
  } cases[] = {
      {6, '5', "600000", "[-304]DoInfo1, market(53) error! "},
      {17, '2', "600000", "[-304]DoInfo1, market(50) error! "},
      {6, '0', "../600", "[-304]DoInfo1, market(48) error! "},
      {20, '0', "..", "[-304]DoInfo1, market(48) error! "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.logged);
    TTestTree tree;
    auto product = MakeInfo1(c.no);
    const std::string rid = product->PrimaryDir(kDirSh) + "600000.rid";
    // This is the very file that code "../600" would name, so it must exist beforehand for its
    // survival to prove anything.
    const std::string parentRid = product->PrimaryDir(kDirSh) + "../600.rid";
    TTestTree::WriteFile(rid, MakeRidList({1}));
    TTestTree::WriteFile(parentRid, MakeRidList({1}));
    ASSERT_TRUE(RunProductPackage(tree, *product, {DeleteItem(c.no, "1", c.market, c.code)}));
    EXPECT_NE(std::string::npos, ReadProductErrorLog(tree).find(c.logged));
    EXPECT_TRUE(TTestTree::Exists(rid));
    EXPECT_TRUE(TTestTree::Exists(parentRid));
  }
}

// The list itself can be written but nothing can be created or replaced in its directory. The
// removal must then fail as a whole and leave the old list complete.
TEST(RidList, ListThatCannotBeRewrittenIsReportedAndKept) {
  TTestTree tree;
  const std::string dir = tree.Path("ro/");
  TTestTree::Mkdirs(dir);
  const std::string rid = dir + "1.rid";
  const std::string before = MakeRidList({1, 2});
  TTestTree::WriteFile(rid, before);
  chmod(dir.c_str(), 0555);  // the file stays writable, its directory does not
  // A user such as root can write in spite of the mode bits, and the failure this test needs would
  // not occur.
  if (access(dir.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore modes";
  int openResult = 0;
  EXPECT_EQ(ERidResult::kWriteFailed, RemoveRidRecord(rid, 2, &openResult));
  // The variable starts at 0, so the 1 comes from the call: the list was opened, and the failure
  // came later, in the writing.
  EXPECT_EQ(1, openResult);
  // Deleting a file needs write rights on its directory, so they are given back before the test
  // ends.
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(before, TTestTree::ReadFile(rid));
}

}  // namespace
