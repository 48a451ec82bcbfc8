// CIndex write operations on real files: new indexes, slot-mode updates with
// the older-item rule and the text placement, ordered insertion and key
// replacement, AppendFile, the empty-file helpers and the failure codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "product/Index.h"
#include "tests/support/IndexFiles.h"
#include "tests/support/TestTree.h"

namespace {

// The default time of 10:00:00 makes two items with the same date equal in age unless a test sets
// another time.
TIndexItem Item(uint32_t serial, uint32_t date, uint32_t time = 100000) {
  return MakeIndexItem(serial, date, time);
}
TIndexFile ReadIndex(const std::string& path) { return ReadIndexFile(path); }
std::string TextOf(const std::string& text, const TIndexItem& e) { return EntryText(text, e); }

// New and Write each run a full cycle of Attach, one operation and Reset on a.idx and a.txt in the
// test's directory, and the tests then check the raw files. Items are passed by value because the
// operations fill in their file name, offset and length, and a test's own item should not change.
class IndexTest : public testing::Test {
 protected:
  std::string Dir() const { return tree_.MainDir(); }
  std::string Idx() const { return Dir() + "a.idx"; }
  std::string Txt() const { return Dir() + "a.txt"; }

  void Attach(TIndexPolicy policy = {}, const char* code = "600000") {
    index_.Attach(Idx().c_str(), policy, code);
  }
  int New(TIndexItem item, int slot, const std::string& text, bool atStart = false) {
    Attach(policy_);
    int r = index_.WriteNewFile(Txt().c_str(), "a.txt", item, slot, text.data(),
                                static_cast<int>(text.size()), atStart);
    index_.Reset();
    return r;
  }
  int Write(TIndexItem item, int slot, const std::string& text, bool ordered) {
    Attach(policy_);
    int r = index_.WriteFile(Txt().c_str(), "a.txt", item, slot, text.data(),
                             static_cast<int>(text.size()), ordered);
    index_.Reset();
    return r;
  }
  std::vector<uint32_t> Serials() const {
    std::vector<uint32_t> s;
    TIndexFile f = ReadIndex(Idx());
    // Lists just the entries covered by the slot count; bytes beyond it in the file are not part
    // of the index.
    for (size_t i = 0; i < f.head.slotCount && i < f.entries.size(); ++i) s.push_back(f.entries[i].SerialId);
    return s;
  }

  TTestTree tree_;
  CIndex index_;
  TIndexPolicy policy_ = {};
};

// A new index with a slot has the full 16-slot size of 16 + 16 * 256 = 4112 bytes whichever slot
// is used. slotCount is 5 here because slot 5 is the highest in use, although the four before it
// are empty.
TEST_F(IndexTest, NewFileWithSlotLaysOutSixteenEmptySlots) {
  TTestTree::WriteFile(Txt(), "0123456789");
  ASSERT_EQ(New(Item(9, 20240301), 5, "abc", true), 0);
  TIndexFile f = ReadIndex(Idx());
  EXPECT_EQ(f.size, 4112u);
  EXPECT_EQ(std::string(f.head.signature, 8), "TESSARON");
  // The plus copies the packed field, which a reference must not bind to, and turns a uint8_t into
  // an int so that a failure prints a number, not a character.
  EXPECT_EQ(+f.head.formatA, 1);
  EXPECT_EQ(+f.head.formatB, 1);
  EXPECT_EQ(+f.head.slotCount, 5);
  const TIndexItem zero = {};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(memcmp(&f.entries[i], &zero, 256), 0) << i;
  EXPECT_STREQ(f.entries[4].FileName, "a.txt");
  EXPECT_EQ(+f.entries[4].Offset, 0);
  EXPECT_EQ(+f.entries[4].DataLen, 3);
  EXPECT_EQ(+f.entries[4].SerialId, 9u);
  EXPECT_STREQ(f.entries[4].Title, "t9");
  // Text at start overwrites the beginning without shortening the file.
  EXPECT_EQ(TTestTree::ReadFile(Txt()), "abc3456789");
}

// Slot 0 produces the smallest index, a header and one entry. Text not placed at the start goes
// behind what the file already holds, so the entry's offset is the old length, 3.
TEST_F(IndexTest, NewFileWithSlotZeroHoldsOneEntry) {
  TTestTree::WriteFile(Txt(), "old");
  ASSERT_EQ(New(Item(1, 20240301), 0, "new"), 0);
  TIndexFile f = ReadIndex(Idx());
  EXPECT_EQ(f.size, 16u + 256u);
  EXPECT_EQ(+f.head.slotCount, 1);
  EXPECT_EQ(+f.entries[0].Offset, 3);  // appended after the old text
  EXPECT_EQ(TTestTree::ReadFile(Txt()), "oldnew");
}

// The two codes tell which file failed: -1 the text, -2 the index. A missing directory makes the
// creation fail in each case, and the recorded error names the path concerned.
TEST_F(IndexTest, NewFileFailureCodes) {
  TIndexItem it = Item(1, 20240301);
  index_.Attach(Idx().c_str(), policy_, "");
  EXPECT_EQ(index_.WriteNewFile((Dir() + "no/such/a.txt").c_str(), "a.txt", it, 0, "x", 1, false), -1);
  EXPECT_EQ(index_.LastError(), "Text:" + Dir() + "no/such/a.txt open err\n");
  index_.Attach((Dir() + "no/such/a.idx").c_str(), policy_, "");
  EXPECT_EQ(index_.WriteNewFile(Txt().c_str(), "a.txt", it, 0, "x", 1, false), -2);
  EXPECT_EQ(index_.LastError(), "Index:" + Dir() + "no/such/a.idx open err\n");
}

// A slot accepts only a strictly newer item. An ignored one also returns 0, so the return value
// cannot tell the cases apart and the file contents have to.
TEST_F(IndexTest, SlotModeOlderItemRule) {
  struct Case {
    uint32_t date, time;
    bool replaced;
  };
  const Case cases[] = {
      {20240301, 100000, false},  // same date and time: nothing written
      {20240301, 95959, false},   // earlier time
      {20240229, 235959, false},  // earlier date
      {20240301, 100001, true},   // later time
      {20240302, 0, true},        // later date
  };
  for (const Case& c : cases) {
    // Both files are removed so that each case starts with "first" as the sole text and the same
    // stored date and time.
    MFile::Remove(Idx().c_str());
    MFile::Remove(Txt().c_str());
    ASSERT_EQ(New(Item(1, 20240301, 100000), 2, "first", true), 0);
    std::string idxBefore = TTestTree::ReadFile(Idx());
    EXPECT_EQ(Write(Item(2, c.date, c.time), 2, "second", false), 0);
    if (c.replaced) {
      TIndexFile f = ReadIndex(Idx());
      // Slot 2 is entries[1]. The serial differs from the stored one, which shows that slot mode
      // replaces by position and not by key.
      EXPECT_EQ(+f.entries[1].SerialId, 2u);
      EXPECT_EQ(TextOf(TTestTree::ReadFile(Txt()), f.entries[1]), "second");
    } else {
      EXPECT_EQ(TTestTree::ReadFile(Idx()), idxBefore) << c.date << " " << c.time;
      EXPECT_EQ(TTestTree::ReadFile(Txt()), "first");
    }
  }
}

// Follows one slot through texts of changing length. Every write to slot 1 has a later date than
// the one before, since an item that is not newer would be dropped without touching the text.
TEST_F(IndexTest, SlotModeTextPlacement) {
  // Slot 1 holds "aaaaaa" at 0, slot 2 "bbbb" at 6.
  ASSERT_EQ(New(Item(1, 20240301), 1, "aaaaaa", true), 0);
  ASSERT_EQ(Write(Item(2, 20240301), 2, "bbbb", false), 0);
  ASSERT_EQ(TTestTree::ReadFile(Txt()), "aaaaaabbbb");

  // Shorter text: reuses the block, the rest of the old text is zeroed.
  ASSERT_EQ(Write(Item(3, 20240302), 1, "xy", false), 0);
  // The length of 10 is given because the literal contains zero bytes, at which a plain C string
  // would end.
  EXPECT_EQ(TTestTree::ReadFile(Txt()), std::string("xy\0\0\0\0bbbb", 10));
  EXPECT_EQ(+ReadIndex(Idx()).entries[0].Offset, 0);

  // Longer than the old text but the gap to the next block fits it: reused.
  ASSERT_EQ(Write(Item(4, 20240303), 1, "cccccc", false), 0);
  EXPECT_EQ(TTestTree::ReadFile(Txt()), "ccccccbbbb");

  // Longer than the gap: appended, old block zero-filled.
  ASSERT_EQ(Write(Item(5, 20240304), 1, "ddddddd", false), 0);
  EXPECT_EQ(TTestTree::ReadFile(Txt()), std::string(6, '\0') + "bbbb" + "ddddddd");
  TIndexFile f = ReadIndex(Idx());
  EXPECT_EQ(+f.entries[0].Offset, 10);
  EXPECT_EQ(+f.entries[0].DataLen, 7);
  EXPECT_EQ(+f.head.slotCount, 2);

  // The last block growing has no later block: appended as well.
  ASSERT_EQ(Write(Item(6, 20240305), 1, "eeeeeeee", false), 0);
  f = ReadIndex(Idx());
  EXPECT_EQ(+f.entries[0].Offset, 17);
  EXPECT_EQ(TextOf(TTestTree::ReadFile(Txt()), f.entries[0]), "eeeeeeee");
}

// Writing slot 4 into an index of one entry must give empty slots 2 and 3, even when the file
// already has bytes at those places.
TEST_F(IndexTest, SlotModeNewSlotBeyondTheEndLeavesEmptySlots) {
  ASSERT_EQ(New(Item(1, 20240301), 0, "a"), 0);
  // A stale entry beyond the slot count must not reappear in the gap.
  std::string bytes = TTestTree::ReadFile(Idx()) + std::string(256, 'Z');
  TTestTree::WriteFile(Idx(), bytes);
  ASSERT_EQ(Write(Item(2, 20240301), 4, "b", false), 0);
  TIndexFile f = ReadIndex(Idx());
  EXPECT_EQ(+f.head.slotCount, 4);
  const TIndexItem zero = {};
  EXPECT_EQ(memcmp(&f.entries[1], &zero, 256), 0);
  EXPECT_EQ(memcmp(&f.entries[2], &zero, 256), 0);
  EXPECT_EQ(+f.entries[3].SerialId, 2u);
}

// The place is found by scanning from the end for the first strictly older entry. For serial 4
// that is serial 2, so it lands between 2 and 1, in front of its equal.
TEST_F(IndexTest, OrderedInsertionGoesBeforeEqualDateAndTime) {
  TIndexPolicy p = {};
  policy_ = p;
  // WriteFile fails when the index does not exist, so an empty one is created first.
  ASSERT_EQ(index_.CreateEmptyIndex(Idx().c_str()), 0);
  ASSERT_EQ(Write(Item(1, 20240302), 0, "one", true), 0);  // into an empty index
  EXPECT_EQ(Serials(), (std::vector<uint32_t>{1}));
  ASSERT_EQ(Write(Item(2, 20240301), 0, "two", true), 0);
  ASSERT_EQ(Write(Item(3, 20240303), 0, "three", true), 0);
  ASSERT_EQ(Write(Item(4, 20240302), 0, "four", true), 0);  // equal to serial 1
  EXPECT_EQ(Serials(), (std::vector<uint32_t>{2, 4, 1, 3}));
  // 99999 stands for 9:99:99 as digits but compares simply as less than 100000, which puts serial
  // 5 ahead of serial 4.
  ASSERT_EQ(Write(Item(5, 20240302, 99999), 0, "five", true), 0);  // earlier time
  EXPECT_EQ(Serials(), (std::vector<uint32_t>{2, 5, 4, 1, 3}));
  // No entry is older, so the insertion point stays 0 and the whole table moves up by one.
  ASSERT_EQ(Write(Item(6, 20240101), 0, "six", true), 0);  // older than all
  EXPECT_EQ(Serials(), (std::vector<uint32_t>{6, 2, 5, 4, 1, 3}));

  // Every entry still points at its own text.
  TIndexFile f = ReadIndex(Idx());
  std::string text = TTestTree::ReadFile(Txt());
  const char* expected[] = {"six", "two", "five", "four", "one", "three"};
  // Texts are appended in order of writing while entries are sorted by date, so this fails if an
  // entry was shifted without its offset and length.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(TextOf(text, f.entries[i]), expected[i]);
}

// A matching key turns an ordered write into a replacement. The entry keeps its position even if
// its new date is later than those after it, so dates need not ascend after such a write.
TEST_F(IndexTest, OrderedReplacementBySerialIdKeepsItsPlace) {
  ASSERT_EQ(index_.CreateEmptyIndex(Idx().c_str()), 0);
  ASSERT_EQ(Write(Item(1, 20240301), 0, "one", true), 0);
  ASSERT_EQ(Write(Item(2, 20240302), 0, "two", true), 0);
  ASSERT_EQ(Write(Item(3, 20240303), 0, "three", true), 0);
  // Serial 1 again with a later date: replaced in place, not moved.
  ASSERT_EQ(Write(Item(1, 20240309), 0, "uno", true), 0);
  EXPECT_EQ(Serials(), (std::vector<uint32_t>{1, 2, 3}));
  TIndexFile f = ReadIndex(Idx());
  EXPECT_EQ(+f.head.slotCount, 3);
  EXPECT_EQ(+f.entries[0].Date, 20240309u);
  EXPECT_EQ(TextOf(TTestTree::ReadFile(Txt()), f.entries[0]), "uno");
}

TEST_F(IndexTest, AppendFileAddsOrReplacesWithoutReordering) {
  ASSERT_EQ(index_.CreateEmptyIndex(Idx().c_str()), 0);
  auto append = [&](TIndexItem it, const std::string& text) {
    // The lambda attaches again for each call because Reset clears the index path.
    Attach();
    int r = index_.AppendFile(Txt().c_str(), "a.txt", it, 0, text.data(), static_cast<int>(text.size()));
    index_.Reset();
    return r;
  };
  ASSERT_EQ(append(Item(1, 20240305), "one"), 0);
  ASSERT_EQ(append(Item(2, 20240301), "two"), 0);  // older, still appended at the end
  // Serial 1 is found by its key, so the count stays 2 and position 0 is rewritten.
  ASSERT_EQ(append(Item(1, 20240306), "ONE!"), 0);
  EXPECT_EQ(Serials(), (std::vector<uint32_t>{1, 2}));
  TIndexFile f = ReadIndex(Idx());
  EXPECT_EQ(+f.head.slotCount, 2);
  EXPECT_EQ(std::string(f.head.signature, 8), "TESSARON");
  // The replaced text stays where it was; the new one is appended.
  EXPECT_EQ(TTestTree::ReadFile(Txt()), "onetwoONE!");
  // The new text starts at 6, behind "one" and "two". AppendFile does not zero or reuse the old
  // block as WriteFile does.
  EXPECT_EQ(+f.entries[0].Offset, 6);
  EXPECT_EQ(+f.entries[0].DataLen, 4);

  index_.Attach((Dir() + "missing.idx").c_str(), policy_, "");
  TIndexItem it = Item(3, 20240301);
  // The index is loaded before any text is written, so a missing index ends the call at once with
  // -1.
  EXPECT_EQ(index_.AppendFile(Txt().c_str(), "a.txt", it, 0, "x", 1), -1);
}

TEST_F(IndexTest, EmptyFileHelpers) {
  // Both files start out longer than the result, which shows that the helpers cut existing files
  // and do not merely write over the beginning.
  TTestTree::WriteFile(Idx(), std::string(1000, 'x'));
  TTestTree::WriteFile(Txt(), "some text");
  EXPECT_EQ(index_.CreateEmptyIndex(Idx().c_str()), 0);
  EXPECT_EQ(index_.CreateEmptyText(Txt().c_str()), 0);
  TIndexFile f = ReadIndex(Idx());
  EXPECT_EQ(f.size, 16u);
  EXPECT_EQ(+f.head.slotCount, 0);
  EXPECT_EQ(std::string(f.head.signature, 8), "TESSARON");
  EXPECT_EQ(TTestTree::ReadFile(Txt()), "");
  // The helpers have their own codes, -2 for the index and -1 for the text, and their own wording
  // in the recorded error.
  EXPECT_EQ(index_.CreateEmptyIndex((Dir() + "no/x.idx").c_str()), -2);
  EXPECT_EQ(index_.LastError(), "Empty Index:" + Dir() + "no/x.idx error\n");
  EXPECT_EQ(index_.CreateEmptyText((Dir() + "no/x.txt").c_str()), -1);
  EXPECT_EQ(index_.LastError(), "Empty Txt:" + Dir() + "no/x.txt error\n");
}

// Each failure comes before the index is written: the text file is opened or created first, so the
// index must be unchanged byte for byte.
TEST_F(IndexTest, TextFileThatCannotBeOpenedIsAFailure) {
  // Existing entry, text file gone: the replacement cannot be made.
  ASSERT_EQ(New(Item(1, 20240301), 1, "one", true), 0);
  MFile::Remove(Txt().c_str());
  std::string before = TTestTree::ReadFile(Idx());
  EXPECT_EQ(Write(Item(2, 20240302), 1, "two", false), -1);
  EXPECT_EQ(TTestTree::ReadFile(Idx()), before);
  // New entry whose text file cannot be created.
  Attach();
  TIndexItem it = Item(3, 20240303);
  // Serial 3 is not in the index, so this takes the adding path, which would create a missing text
  // file but cannot create its directory.
  EXPECT_EQ(index_.WriteFile((Dir() + "no/a.txt").c_str(), "a.txt", it, 0, "x", 1, true), -1);
  EXPECT_EQ(TTestTree::ReadFile(Idx()), before);
  // No index at all.
  index_.Attach((Dir() + "none.idx").c_str(), policy_, "");
  EXPECT_EQ(index_.WriteFile(Txt().c_str(), "a.txt", it, 0, "x", 1, true), -1);
  EXPECT_EQ(index_.LastError(), "Index:" + Dir() + "none.idx open err\n");
}

// A file shorter than a header counts as an empty index. The first write must then supply the
// whole header, signature included, and not just patch the slot count.
TEST_F(IndexTest, ZeroByteIndexLoadsAsEmpty) {
  TTestTree::WriteFile(Idx(), "");
  ASSERT_EQ(Write(Item(7, 20240301), 0, "seven", true), 0);
  TIndexFile f = ReadIndex(Idx());
  EXPECT_EQ(+f.head.slotCount, 1);
  EXPECT_EQ(std::string(f.head.signature, 8), "TESSARON");
  EXPECT_EQ(Serials(), (std::vector<uint32_t>{7}));

  TTestTree::WriteFile(Idx(), "");
  // Slot mode on the same empty file: positions 0 and 1 are cleared, the item goes to position 2,
  // and the count becomes 3.
  ASSERT_EQ(Write(Item(8, 20240301), 3, "eight", false), 0);
  f = ReadIndex(Idx());
  EXPECT_EQ(+f.head.slotCount, 3);
  EXPECT_EQ(+f.entries[2].SerialId, 8u);
}

}  // namespace
